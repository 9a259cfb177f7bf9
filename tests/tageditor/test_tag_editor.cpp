// The tag editor (dialog 159) on temporary folder trees below the test's
// home folder, which the dialog lists first under "My Computer": the listing
// and its filter, walking the tree, the tag round trip through Apply, the
// mends, and folders and files that change under the dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "toolkit/dialog_builder.h"
#include "platform/shell/folders.h"
#include "platform/ui/ui.h"
#include "rip/genres.h"
#include "rip/id3.h"
#include "rip/id3v2_scan.h"
#include "rip/tags.h"
#include "tageditor/folder_reader.h"
#include "tageditor/tag_editor_dialog.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

using namespace tag_editor;
namespace fs = std::filesystem;

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 128-byte ID3v1.1 block.
std::string tag_block(const std::string& title, const std::string& artist, int track, int genre) {
    std::string b(128, '\0');
    b.replace(0, 3, "TAG");
    b.replace(3, title.size(), title);
    b.replace(33, artist.size(), artist);
    b.replace(93, 4, "1999");
    b[126] = static_cast<char>(track);
    b[127] = static_cast<char>(genre);
    return b;
}

class TagEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_.setEnabled(false);  // the opening command disables it
        ui::set_message_box_handler([this](const ui::MessageBoxRequest& r) {
            boxes_.push_back(r.text);
            return ui::kIdOk;
        });
        folder_ = test::make_temp_dir("tags");
    }
    void TearDown() override { ui::set_message_box_handler(nullptr); }

    static bool wait_listed(TagEditorDialog& dlg) {
        return QTest::qWaitFor([&] { return !dlg.is_listing(); }, 60000);
    }

    // Walks from "My Computer" to `folder` (below the home folder) through
    // the tree, one level at a time.
    static void open(TagEditorDialog& dlg, const std::string& folder) {
        const std::string home = test::temp_home();
        ASSERT_TRUE(folder == home || folder.rfind(home + "/", 0) == 0) << folder;
        auto* tree = control<QTreeWidget>(&dlg, kTree);
        tree->setCurrentItem(tree->topLevelItem(0));
        ASSERT_TRUE(wait_listed(dlg));
        dlg.select_child_by_name(home);
        ASSERT_TRUE(wait_listed(dlg));
        std::istringstream parts(folder.substr(std::min(folder.size(), home.size() + 1)));
        std::string part;
        while (std::getline(parts, part, '/')) {
            dlg.select_child_by_name(part);
            ASSERT_TRUE(wait_listed(dlg));
        }
        ASSERT_EQ(control_text(&dlg, kPath).toStdString(), folder);
    }

    static QListWidget* list(TagEditorDialog& dlg) { return control<QListWidget>(&dlg, kList); }
    static std::vector<std::string> list_texts(TagEditorDialog& dlg) {
        std::vector<std::string> texts;
        for (int i = 0; i < list(dlg)->count(); ++i) texts.push_back(list(dlg)->item(i)->text().toStdString());
        return texts;
    }
    static std::vector<std::string> tree_children(TagEditorDialog& dlg) {
        std::vector<std::string> texts;
        QTreeWidgetItem* current = control<QTreeWidget>(&dlg, kTree)->currentItem();
        for (int i = 0; i < current->childCount(); ++i) texts.push_back(current->child(i)->text(0).toStdString());
        return texts;
    }
    static QListWidgetItem* item(TagEditorDialog& dlg, const std::string& text) {
        const auto found = list(dlg)->findItems(QString::fromStdString(text), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Files are read and written on a worker: these wait for its answer.
    static void settled(TagEditorDialog& dlg) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.is_busy(); }, 60000));
    }
    static void click(TagEditorDialog& dlg, const std::string& text) {
        QListWidgetItem* it = item(dlg, text);
        ASSERT_NE(it, nullptr) << text;
        list(dlg)->scrollToItem(it);
        QTest::mouseClick(list(dlg)->viewport(), Qt::LeftButton, {}, list(dlg)->visualItemRect(it).center());
        settled(dlg);
    }
    static void apply(TagEditorDialog& dlg) {
        control<QPushButton>(&dlg, kApply)->click();
        settled(dlg);
    }
    static void double_click(TagEditorDialog& dlg, const std::string& text) {
        QListWidgetItem* it = item(dlg, text);
        ASSERT_NE(it, nullptr) << text;
        list(dlg)->scrollToItem(it);
        // The widget form of mouseDClick sends the second press alone; the
        // first click comes before it, as from a mouse.
        const QPoint at = list(dlg)->visualItemRect(it).center();
        QTest::mouseClick(list(dlg)->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list(dlg)->viewport(), Qt::LeftButton, {}, at);
    }
    static bool enabled(TagEditorDialog& dlg, int id) { return control<QWidget>(&dlg, id)->isEnabled(); }
    static void expect_nothing_chosen(TagEditorDialog& dlg) {
        EXPECT_FALSE(enabled(dlg, kApply));
        EXPECT_TRUE(dlg.chosen_path().empty());
        for (int id : {kTitle, kArtist, kAlbum, kYear, kComment, kFile}) EXPECT_EQ(control_text(&dlg, id), "") << id;
        for (int id : {kTitle, kArtist, kAlbum, kYear, kComment, kGenre}) EXPECT_FALSE(enabled(dlg, id)) << id;
    }

    QWidget main_;
    std::vector<std::string> boxes_;
    std::string folder_;
};

TEST(TagEditorNames, Mp3FilterAndPaths) {
    struct Case {
        const char* name;
        bool mp3;
    } const cases[] = {{"song.mp3", true}, {"songmp3", true}, {"SONG.MP3", true}, {"x.Mp3", true},
                       {"mp3", true},      {"song.mp4", false}, {"song.mp3.txt", false}, {"p3", false},
                       {"", false}};
    for (const Case& c : cases) EXPECT_EQ(is_mp3_name(c.name), c.mp3) << c.name;
    EXPECT_EQ(join_path("/", "x"), "/x");
    EXPECT_EQ(join_path("/home/u", "x"), "/home/u/x");
    EXPECT_FALSE(FolderReader("").is_open());
    EXPECT_FALSE(FolderReader("/nonexistent/folder").is_open());
}

TEST_F(TagEditorTest, OpensOnMyComputerWithTheFixedDisks) {
    TagEditorDialog dlg(&main_);
    EXPECT_EQ(dlg.objectName(), "dialog159");
    EXPECT_EQ(dlg.windowTitle(), "Quillon - Mp3 Tag Editor");
    EXPECT_FALSE(dlg.windowIcon().isNull());
    auto* tree = control<QTreeWidget>(&dlg, kTree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "My Computer");
    EXPECT_EQ(control_text(&dlg, kPath), "My Computer");

    const std::vector<std::string> disks = shell::fixed_disk_mount_points();
    ASSERT_FALSE(disks.empty());
    EXPECT_EQ(disks.front(), test::temp_home()) << "the home folder comes first";
    EXPECT_EQ(list_texts(dlg), disks);
    EXPECT_EQ(tree_children(dlg), disks);
    EXPECT_FALSE(list(dlg)->item(0)->icon().isNull());

    auto* genre = control<QComboBox>(&dlg, kGenre);
    ASSERT_EQ(genre->count(), 149);
    EXPECT_EQ(genre->itemText(0), "");
    EXPECT_EQ(genre->currentIndex(), kInitialGenrePosition);
    for (int id : {kTitle, kArtist, kAlbum, kYear, kComment, kGenre, kApply}) EXPECT_FALSE(enabled(dlg, id)) << id;
    EXPECT_FALSE(control<QWidget>(&dlg, kHiddenPath)->isVisibleTo(&dlg));

    // A disk is no file: clicking it chooses nothing.
    dlg.show();
    click(dlg, disks.front());
    expect_nothing_chosen(dlg);
    EXPECT_TRUE(boxes_.empty());

    dlg.reject();
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(TagEditorTest, ListsSubFoldersFirstThenMp3Files) {
    for (const char* name : {"song.mp3", "songmp3", "song.mp4", "LOUD.MP3", "notes.txt", "caf\xe9.mp3"})
        write_bytes(folder_ + "/" + name, "x");
    fs::create_directory(folder_ + "/Sub");
    fs::create_directory(folder_ + "/Other.mp3");
    fs::create_directory_symlink(folder_ + "/Sub", folder_ + "/linkdir");
    fs::create_symlink("selfloop.mp3", folder_ + "/selfloop.mp3");  // a link loop
    fs::create_symlink("missing", folder_ + "/dangling.mp3");
    ASSERT_EQ(::mkfifo((folder_ + "/pipe.mp3").c_str(), 0644), 0);

    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    const std::vector<std::string> texts = list_texts(dlg);
    const std::set<std::string> folders{"Sub", "Other.mp3", "linkdir"};
    const std::set<std::string> files{"song.mp3",     "songmp3",      "LOUD.MP3", "caf\xc3\xa9.mp3",
                                      "selfloop.mp3", "dangling.mp3", "pipe.mp3"};
    ASSERT_EQ(texts.size(), folders.size() + files.size());
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.begin() + 3), folders) << "folders come first";
    EXPECT_EQ(std::set<std::string>(texts.begin() + 3, texts.end()), files);
    const std::vector<std::string> children = tree_children(dlg);
    EXPECT_EQ(std::set<std::string>(children.begin(), children.end()), folders);

    // Things named like MP3 files that are none: chosen, they give no tag
    // and never hang the window.
    for (const char* name : {"pipe.mp3", "Other.mp3"}) {
        click(dlg, name);
        expect_nothing_chosen(dlg);
    }
    EXPECT_TRUE(boxes_.empty());
    for (const char* name : {"selfloop.mp3", "dangling.mp3"}) {
        boxes_.clear();
        click(dlg, name);
        expect_nothing_chosen(dlg);
        EXPECT_EQ(boxes_, std::vector<std::string>{kCannotRead}) << name;
    }

    // A name that is not UTF-8 is shown in its Windows-1252 reading and
    // chosen by its real bytes.
    click(dlg, "caf\xc3\xa9.mp3");
    EXPECT_EQ(dlg.chosen_path(), folder_ + "/caf\xe9.mp3");
    EXPECT_TRUE(enabled(dlg, kApply));
}

TEST_F(TagEditorTest, WalkingTheTreeAndReopeningAFolder) {
    fs::create_directories(folder_ + "/Artist/Album");
    write_bytes(folder_ + "/Artist/Album/01.mp3", "x");
    write_bytes(folder_ + "/top.mp3", "x");
    fs::create_directory_symlink(".", folder_ + "/cycle");  // a link back to its own folder

    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    QTreeWidgetItem* folder_item = control<QTreeWidget>(&dlg, kTree)->currentItem();

    double_click(dlg, "Artist");
    ASSERT_TRUE(wait_listed(dlg));
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), folder_ + "/Artist");
    double_click(dlg, "Album");
    ASSERT_TRUE(wait_listed(dlg));
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), folder_ + "/Artist/Album");
    double_click(dlg, "01.mp3");  // a file: nothing happens
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), folder_ + "/Artist/Album");
    EXPECT_EQ(list_texts(dlg), std::vector<std::string>{"01.mp3"});

    // Opening the folder again shows what it holds now, children once.
    fs::create_directory(folder_ + "/New");
    write_bytes(folder_ + "/new.mp3", "x");
    fs::remove(folder_ + "/top.mp3");
    control<QTreeWidget>(&dlg, kTree)->setCurrentItem(folder_item);
    ASSERT_TRUE(wait_listed(dlg));
    std::vector<std::string> children = tree_children(dlg);
    std::sort(children.begin(), children.end());
    EXPECT_EQ(children, (std::vector<std::string>{"Artist", "New", "cycle"}));
    std::vector<std::string> texts = list_texts(dlg);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Artist", "New", "cycle", "new.mp3"}));

    // The link loop opens as deep as the user goes; each level is listed.
    for (int depth = 1; depth <= 3; ++depth) {
        dlg.select_child_by_name("cycle");
        ASSERT_TRUE(wait_listed(dlg));
        EXPECT_EQ(list(dlg)->count(), 4) << depth;
    }
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), folder_ + "/cycle/cycle/cycle");

    // A folder that vanished while shown: its files cannot be read any more,
    // and opening it again shows an empty list.
    control<QTreeWidget>(&dlg, kTree)->setCurrentItem(folder_item);
    ASSERT_TRUE(wait_listed(dlg));
    fs::remove_all(folder_);
    click(dlg, "new.mp3");
    EXPECT_EQ(boxes_, std::vector<std::string>{kCannotRead});
    expect_nothing_chosen(dlg);
    dlg.select_child_by_name("Artist");
    ASSERT_TRUE(wait_listed(dlg));
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), folder_ + "/Artist");
    EXPECT_EQ(list(dlg)->count(), 0) << "a folder that cannot be listed shows an empty list";
    QTreeWidgetItem* home_item = folder_item->parent();
    control<QTreeWidget>(&dlg, kTree)->setCurrentItem(home_item);
    ASSERT_TRUE(wait_listed(dlg));
    EXPECT_EQ(item(dlg, fs::path(folder_).filename().string()), nullptr) << "the folder is gone";
    dlg.select_child_by_name(fs::path(folder_).filename().string());
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), test::temp_home());
}

TEST_F(TagEditorTest, TagRoundTripThroughApply) {
    const std::string audio(1000, 'a');
    const std::string title35 = "A title of thirty-five characters!!";
    ASSERT_EQ(title35.size(), 35u);
    struct Case {
        const char* name;
        std::string content;
        std::string title;  // field text to type; "" leaves it alone
        std::string year;
        std::string artist;
        int genre_pick;  // -1: leave the genre list alone; else a genre number (255: the empty entry)
        // Expected on screen after the click.
        const char* shown_title;
        const char* shown_genre;
        // Expected in the file after Apply.
        size_t size;
        std::string title_bytes;  // 30 bytes
        std::string year_bytes;   // 4 bytes
        std::string artist_bytes;
        int track;
        int genre;
    };
    const auto field30 = [](std::string s) { return s.append(30 - s.size(), '\0'); };
    const Case cases[] = {
        {"35-character title and 6-digit year; track and genre 255 kept", audio + tag_block("Old", "Band", 7, 255),
         title35, "123456", "", -1, "Old", "", 1128, field30(title35.substr(0, 29)), "1234", field30("Band"), 7, 255},
        {"a file without a tag shows no genre and gets one appended without", audio, "", "", "", -1, "", "", 1128,
         field30(""), std::string(4, '\0'), field30(""), 0, 255},
        {"0 bytes", "", "T", "", "", -1, "", "", 128, field30("T"), std::string(4, '\0'), field30(""), 0, 255},
        {"127 bytes", std::string(127, 'z'), "T", "", "", -1, "", "", 255, field30("T"), std::string(4, '\0'),
         field30(""), 0, 255},
        {"128 bytes that begin with TAG are a tag", tag_block("Only", "", 3, 12), "", "", "", -1, "Only", "Other",
         128, field30("Only"), "1999", field30(""), 3, 12},
        {"another genre", audio + tag_block("Old", "", 1, 17), "", "", "", 8, "Old", "Rock", 1128, field30("Old"),
         "1999", field30(""), 1, 8},
        {"the empty genre entry is no genre", audio + tag_block("Old", "", 1, 17), "", "", "", 255, "Old", "Rock",
         1128, field30("Old"), "1999", field30(""), 1, 255},
        // ID3v1 texts are ISO-8859-1: read so, typed text written so.
        {"untouched ISO-8859-1 text is written back as it was, typed text in that encoding",
         audio + tag_block("Caf\xe9", "x", 2, 0), "", "", "Zo\xc3\xab", -1, "Caf\xc3\xa9", "Blues", 1128,
         field30("Caf\xe9"), "1999", field30("Zo\xeb"), 2, 0},
        {"bytes that look like UTF-8 are ISO-8859-1 too, and kept", audio + tag_block("Bj\xc3\xb6rk", "x", 2, 0), "",
         "", "\xe6\x97\xa5\xe6\x9c\xac \xc3\x84rger", -1, "Bj\xc3\x83\xc2\xb6rk", "Blues", 1128,
         field30("Bj\xc3\xb6rk"), "1999", field30("?? \xc4rger"), 2, 0},
        {"the limit counts ISO-8859-1 bytes: 29 accented letters", audio + tag_block("Old", "x", 2, 0),
         [] {
             std::string e;
             for (int i = 0; i < 35; ++i) e += "\xc3\xa9";
             return e;
         }(),
         "", "", -1, "Old", "Blues", 1128, field30(std::string(29, '\xe9')), "1999", field30("x"), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = test::make_temp_dir("round");
        const std::string path = dir + "/track.mp3";
        write_bytes(path, c.content);
        TagEditorDialog dlg(&main_);
        dlg.show();
        open(dlg, dir);
        click(dlg, "track.mp3");
        ASSERT_EQ(dlg.chosen_path(), path);
        EXPECT_TRUE(enabled(dlg, kApply));
        for (int id : {kTitle, kArtist, kAlbum, kYear, kComment, kGenre}) EXPECT_TRUE(enabled(dlg, id)) << id;
        EXPECT_EQ(control_text(&dlg, kFile), "track.mp3");
        EXPECT_EQ(control_text(&dlg, kTitle).toStdString(), c.shown_title);
        auto* genre = control<QComboBox>(&dlg, kGenre);
        EXPECT_EQ(genre->currentText().toStdString(), c.shown_genre);

        if (!c.title.empty()) set_control_text(&dlg, kTitle, QString::fromStdString(c.title));
        if (!c.year.empty()) set_control_text(&dlg, kYear, QString::fromStdString(c.year));
        if (!c.artist.empty()) set_control_text(&dlg, kArtist, QString::fromStdString(c.artist));
        if (c.genre_pick == 255) genre->setCurrentIndex(0);
        if (c.genre_pick >= 0 && c.genre_pick < 255)
            genre->setCurrentIndex(genre->findText(QString::fromUtf8(genre_name(c.genre_pick).data())));
        apply(dlg);

        EXPECT_TRUE(boxes_.empty());
        // The file stays chosen and shows what it now holds.
        EXPECT_EQ(dlg.chosen_path(), path);
        EXPECT_TRUE(enabled(dlg, kApply));
        for (int id : {kTitle, kArtist, kAlbum, kYear, kComment, kGenre, kTrack}) EXPECT_TRUE(enabled(dlg, id)) << id;
        EXPECT_EQ(control_text(&dlg, kTitle), QString::fromLatin1(c.title_bytes.c_str()));
        EXPECT_EQ(control_text(&dlg, kArtist), QString::fromLatin1(c.artist_bytes.c_str()));
        EXPECT_EQ(control_text(&dlg, kTrack), c.track != 0 ? QString::number(c.track) : QString());
        const std::string bytes = read_bytes(path);
        ASSERT_EQ(bytes.size(), c.size);
        const std::string block = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(bytes.substr(0, std::min(c.content.size(), c.size - 128)),
                  c.content.substr(0, std::min(c.content.size(), c.size - 128)))
            << "the audio stays";
        EXPECT_EQ(block.substr(0, 3), "TAG");
        EXPECT_EQ(block.substr(3, 30), c.title_bytes);
        EXPECT_EQ(block.substr(33, 30), c.artist_bytes);
        EXPECT_EQ(block.substr(93, 4), c.year_bytes);
        EXPECT_EQ(static_cast<unsigned char>(block[126]), c.track);
        EXPECT_EQ(static_cast<unsigned char>(block[127]), c.genre);
    }
}

// What `id3v2 -l` (id3lib, a reader nobody here wrote) says of a file.
std::string id3v2_listing(const std::string& path) {
    std::string out;
    if (FILE* p = ::popen(("id3v2 -l '" + path + "' 2>&1").c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST_F(TagEditorTest, TheFileTheArrowKeysSelectIsEditedAndKeepsItsReadableTrack) {
    const std::string audio(1000, 'a');
    write_bytes(folder_ + "/a.mp3", audio + tag_block("A", "", 5, 17));
    write_bytes(folder_ + "/b.mp3", audio + tag_block("B", "", 5, 17));
    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    const std::string first = list(dlg)->item(0)->text().toStdString();
    const std::string second = list(dlg)->item(1)->text().toStdString();
    click(dlg, first);
    ASSERT_EQ(dlg.chosen_path(), folder_ + "/" + first);

    // The arrow key shows the next file, and that file is the one written.
    QTest::keyClick(list(dlg), Qt::Key_Down);
    settled(dlg);
    ASSERT_EQ(dlg.chosen_path(), folder_ + "/" + second);
    EXPECT_EQ(control_text(&dlg, kTitle).toStdString(), second.substr(0, 1) == "a" ? "A" : "B");
    set_control_text(&dlg, kComment, "twenty-nine characters here!!");
    apply(dlg);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(read_bytes(folder_ + "/" + first), audio + tag_block(first.substr(0, 1) == "a" ? "A" : "B", "", 5, 17));

    // The kept track number needs byte 125 zero: the comment stops at 28.
    const std::string block = read_bytes(folder_ + "/" + second).substr(1000);
    EXPECT_EQ(block.substr(97, 29), std::string("twenty-nine characters here!") + '\0');
    EXPECT_EQ(block[126], 5);
    const std::string listing = id3v2_listing(folder_ + "/" + second);
    EXPECT_NE(listing.find("Track: 5"), std::string::npos) << listing;

    // A click on the file the keys chose, after Apply, opens it again.
    click(dlg, second);
    EXPECT_TRUE(enabled(dlg, kApply));
}

// Runs a command; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    status = ::pclose(p);
    return out;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The tags of an MP3 file as mutagen reads them (tests/rip/dump_tags.py), with
// the system's Python, for which Debian's python3-mutagen is installed.
nlohmann::json mutagen_tags(const std::string& path) {
    int status = 0;
    const std::string out =
        run("/usr/bin/python3 " QUILLON_SOURCE_DIR "/tests/rip/dump_tags.py " + quoted(path), status);
    EXPECT_EQ(status, 0) << out;
    nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << out;
    return j;
}

// Samples mpg123 decodes from a file that `mpg123 -t` accepts.
size_t decoded_bytes(const std::string& path) {
    int status = 0;
    run("mpg123 -q -t " + quoted(path), status);
    EXPECT_EQ(status, 0) << "mpg123 -t " << path;
    const std::string pcm = run("mpg123 -q -s " + quoted(path), status);
    EXPECT_EQ(status, 0);
    return pcm.size();
}

// Players read the ID3v2 tag first: a file with both tags shows the ID3v2
// values (another tagger's ID3v2.3 tag, UTF-16, a numeric genre), and Apply
// writes the edited fields into the ID3v2 tag, which stays ID3v2.3 (its
// cover, MusicBrainz ids, comments and year frame kept as they were), and
// the fields into the ID3v1 tag, so that both say the same; the comment,
// which the user did not edit, is not copied into the ID3v1 tag (readers
// would show it as a comment of its own, its Cyrillic letters as "?"). The
// audio stays whole. A file with only an ID3v1 tag keeps only that.
TEST_F(TagEditorTest, BothTagsShowTheId3v2ValuesAndApplyMakesThemAgree) {
    int status = 0;
    const std::string raw = folder_ + "/tone.raw";
    write_bytes(raw, std::string(44100 * 4, '\0'));
    const std::string both = folder_ + "/both.mp3", v1_only = folder_ + "/v1only.mp3";
    for (const std::string& mp3 : {both, v1_only}) {
        run("lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 " + quoted(raw) + " " +
                quoted(mp3) + " 2>&1",
            status);
        ASSERT_EQ(status, 0) << "lame";
    }
    const std::string cover = folder_ + "/cover.jpg";
    run("convert -size 8x6 gradient:red-blue " + quoted(cover) + " 2>&1", status);
    ASSERT_EQ(status, 0) << "convert";
    const std::string fixture = run("/usr/bin/python3 " QUILLON_SOURCE_DIR "/tests/tageditor/tag_with_mutagen.py " +
                                        quoted(both) + " " + quoted(cover) + " 2>&1",
                                    status);
    ASSERT_EQ(status, 0) << fixture;
    for (const std::string& mp3 : {both, v1_only}) {
        write_bytes(mp3, read_bytes(mp3) + tag_block("Old v1 title", "Old v1 artist", 9, 17));
    }
    const size_t samples = decoded_bytes(both);
    ASSERT_GT(samples, 0u);
    const nlohmann::json before = mutagen_tags(both);
    ASSERT_EQ(before["id3v2_version"], nlohmann::json({2, 3, 0}));

    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    click(dlg, "both.mp3");
    ASSERT_EQ(dlg.chosen_path(), both);
    const std::string bjork_tokyo = "Bj\xC3\xB6rk \xE6\x9D\xB1\xE4\xBA\xAC";  // "Björk 東京"
    const struct {
        int id;
        std::string text;
    } shown[] = {{kTitle, "V2 Title"}, {kArtist, bjork_tokyo}, {kAlbum, "V2 Album"},
                 {kYear, "2021"},      {kComment, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 v2"}};
    for (const auto& f : shown) EXPECT_EQ(control_text(&dlg, f.id).toStdString(), f.text) << f.id;
    auto* genre = control<QComboBox>(&dlg, kGenre);
    EXPECT_EQ(genre->currentText().toStdString(), "Jazz");

    const std::string new_title = "Neuer Titel \xC3\xBC \xE6\x9D\xB1";  // "Neuer Titel ü 東"
    set_control_text(&dlg, kTitle, QString::fromStdString(new_title));
    apply(dlg);
    EXPECT_TRUE(boxes_.empty());

    nlohmann::json after = mutagen_tags(both);
    EXPECT_EQ(after["id3v2_version"], nlohmann::json({2, 3, 0}));
    EXPECT_EQ(after["frames"]["TIT2"], nlohmann::json({new_title}));
    EXPECT_EQ(after["encodings"]["TIT2"], 1);  // UTF-16: ID3v2.3 has no UTF-8
    for (const char* id : {"TPE1", "TALB", "TRCK", "TYER", "TCON"})
        EXPECT_EQ(after["frames"][id], before["frames"][id]) << id;
    EXPECT_FALSE(after["frames"].contains("TDRC"));
    for (const char* kept : {"pictures", "txxx", "ufid", "comments"}) EXPECT_EQ(after[kept], before[kept]) << kept;
    // The ID3v1 tag says the same as far as ISO-8859-1 and its widths let it:
    // the shown values, the ID3v2 tag's track and genre; its own (empty)
    // comment stays.
    const nlohmann::json v1 = {{"title", "Neuer Titel \xC3\xBC ?"}, {"artist", "Bj\xC3\xB6rk ??"},
                               {"album", "V2 Album"},               {"year", "2021"},
                               {"comment", ""},                     {"track", 4},
                               {"genre", 8}};
    EXPECT_EQ(after["id3v1"], v1);
    EXPECT_EQ(decoded_bytes(both), samples);

    // Again: another genre, the comment emptied. The player's own comment
    // stays; the one shown goes from both tags.
    click(dlg, "v1only.mp3");
    click(dlg, "both.mp3");
    EXPECT_EQ(control_text(&dlg, kTitle).toStdString(), new_title);
    genre->setCurrentIndex(genre->findText("Rock"));
    set_control_text(&dlg, kComment, "");
    apply(dlg);
    EXPECT_TRUE(boxes_.empty());
    after = mutagen_tags(both);
    EXPECT_EQ(after["id3v2_version"], nlohmann::json({2, 3, 0}));
    EXPECT_EQ(after["frames"]["TCON"], nlohmann::json({"Rock"}));
    EXPECT_EQ(after["comments"], nlohmann::json({{"iTunNORM", {" 0000"}}}));
    EXPECT_EQ(after["id3v1"]["genre"], 17);
    EXPECT_EQ(after["id3v1"]["comment"], "");
    EXPECT_EQ(after["id3v1"]["title"], "Neuer Titel \xC3\xBC ?");
    EXPECT_EQ(decoded_bytes(both), samples);

    // Only an ID3v1 tag: shown and written as before, no ID3v2 tag made.
    click(dlg, "v1only.mp3");
    EXPECT_EQ(control_text(&dlg, kTitle).toStdString(), "Old v1 title");
    set_control_text(&dlg, kTitle, "New v1 title");
    apply(dlg);
    after = mutagen_tags(v1_only);
    EXPECT_TRUE(after["id3v2_version"].is_null()) << after;
    EXPECT_EQ(after["id3v1"]["title"], "New v1 title");
    EXPECT_EQ(after["id3v1"]["track"], 9);
    EXPECT_NE(read_bytes(v1_only).substr(0, 3), "ID3");
}

TEST_F(TagEditorTest, ApplyNeverAimsAtAFolderOrAFileGoneAway) {
    write_bytes(folder_ + "/a.mp3", std::string(300, 'a'));
    write_bytes(folder_ + "/b.mp3", std::string(300, 'b'));
    write_bytes(folder_ + "/c.mp3", std::string(300, 'c'));
    write_bytes(folder_ + "/d.mp3", std::string(300, 'd'));
    fs::create_directory(folder_ + "/Sub");
    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);

    // A folder clicked after a file clears the fields and disables Apply.
    click(dlg, "a.mp3");
    set_control_text(&dlg, kTitle, "typed");
    EXPECT_TRUE(enabled(dlg, kApply));
    click(dlg, "Sub");
    expect_nothing_chosen(dlg);
    EXPECT_EQ(control_text(&dlg, kHiddenPath), "");

    // A file replaced by a folder between the listing and the click counts
    // as a folder.
    fs::remove(folder_ + "/b.mp3");
    fs::create_directory(folder_ + "/b.mp3");
    click(dlg, "b.mp3");
    expect_nothing_chosen(dlg);
    EXPECT_TRUE(boxes_.empty());

    // Replaced by a folder, or deleted, between the click and Apply: Apply
    // says it failed and creates nothing.
    click(dlg, "c.mp3");
    fs::remove(folder_ + "/c.mp3");
    fs::create_directory(folder_ + "/c.mp3");
    apply(dlg);
    EXPECT_EQ(boxes_, std::vector<std::string>{kWriteFailed});
    EXPECT_TRUE(fs::is_empty(folder_ + "/c.mp3"));
    boxes_.clear();
    click(dlg, "d.mp3");
    fs::remove(folder_ + "/d.mp3");
    apply(dlg);
    EXPECT_EQ(boxes_, std::vector<std::string>{kWriteFailed});
    EXPECT_FALSE(fs::exists(folder_ + "/d.mp3"));
    EXPECT_TRUE(enabled(dlg, kApply)) << "the fields stay for another try";

    EXPECT_EQ(read_bytes(folder_ + "/a.mp3"), std::string(300, 'a')) << "never written";
}

TEST_F(TagEditorTest, WriteProtectedFileShowsItsTagAndApplySaysSo) {
    const std::string path = folder_ + "/ro.mp3";
    const std::string content = std::string(500, 'r') + tag_block("Protected", "Someone", 4, 17);
    write_bytes(path, content);
    ::chmod(path.c_str(), 0444);
    if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file modes";
    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    click(dlg, "ro.mp3");
    EXPECT_EQ(control_text(&dlg, kTitle), "Protected");
    EXPECT_EQ(control_text(&dlg, kArtist), "Someone");
    EXPECT_TRUE(enabled(dlg, kApply));
    set_control_text(&dlg, kTitle, "Changed");
    apply(dlg);
    EXPECT_EQ(boxes_, std::vector<std::string>{kWriteProtected});
    EXPECT_EQ(read_bytes(path), content);
}

// The track number has a field: shown, edited, written into the ID3v1 tag
// (and TRCK where the file has an ID3v2 tag); an empty field is no number.
TEST_F(TagEditorTest, TheTrackNumberFieldIsShownAndWritten) {
    const std::string audio(1000, 'a');
    write_bytes(folder_ + "/t.mp3", audio + tag_block("Song", "", 5, 17));
    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    click(dlg, "t.mp3");
    EXPECT_EQ(control_text(&dlg, kTrack), "5");
    set_control_text(&dlg, kTrack, "12");
    apply(dlg);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(read_bytes(folder_ + "/t.mp3").substr(1000 + 126, 1), std::string(1, '\x0c'));
    EXPECT_EQ(control_text(&dlg, kTrack), "12") << "shown as written";
    set_control_text(&dlg, kTrack, "");
    apply(dlg);
    EXPECT_EQ(read_bytes(folder_ + "/t.mp3").substr(1000 + 126, 1), std::string(1, '\0'));
    EXPECT_EQ(control_text(&dlg, kTrack), "");
}

// An ID3v2.3 tag whose one compressed frame (a few kilobytes) inflates far
// past the cap (whatever its header says): the tag is not read (the ID3v1 fields show), and the file is
// read on a worker, the window running meanwhile. A frame compressed within
// the cap is read as usual.
std::string id3v23_with_compressed_title(size_t inflated_bytes, char fill, std::optional<size_t> declared = {}) {
    const std::string text = std::string(1, '\0') + std::string(inflated_bytes, fill);  // encoding byte, text
    uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(packed_size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                        reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9),
              Z_OK);
    packed.resize(packed_size);
    const auto be32 = [](size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Frame: id, size, flags (compression), the inflated size, the zlib data.
    const std::string frame = "TIT2" + be32(4 + packed.size()) + std::string{'\0', static_cast<char>(0x80)} +
                              be32(declared.value_or(text.size())) + packed;
    const size_t tag = frame.size() + 16;  // some padding
    const std::string size{static_cast<char>((tag >> 21) & 0x7F), static_cast<char>((tag >> 14) & 0x7F),
                           static_cast<char>((tag >> 7) & 0x7F), static_cast<char>(tag & 0x7F)};
    return "ID3" + std::string{'\3', '\0', '\0'} + size + frame + std::string(16, '\0');
}

TEST_F(TagEditorTest, ACompressedFrameThatInflatesTooFarIsNotRead) {
    const std::string audio(1000, 'a');
    const std::string bomb = folder_ + "/bomb.mp3", small = folder_ + "/small.mp3";
    // Its header says 100 bytes: only inflating tells.
    write_bytes(bomb, id3v23_with_compressed_title(size_t{48} << 20, 'x', 100) + audio + tag_block("V1 title", "", 3, 17));
    write_bytes(small, id3v23_with_compressed_title(40, 'y') + audio + tag_block("V1 title", "", 3, 17));
    ASSERT_LT(fs::file_size(bomb), 400000u);
    EXPECT_EQ(scan_id3v2_tag(bomb), Id3v2Scan::too_large);
    EXPECT_EQ(scan_id3v2_tag(small), Id3v2Scan::safe);
    EXPECT_EQ(scan_id3v2_tag(folder_ + "/none.mp3"), Id3v2Scan::none);
    EXPECT_FALSE(read_id3v2_fields(bomb).has_value());
    const std::optional<Id3v2Fields> read = read_id3v2_fields(small);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->title, std::string(40, 'y'));

    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, folder_);
    QListWidgetItem* it = item(dlg, "bomb.mp3");
    ASSERT_NE(it, nullptr);
    QTest::mouseClick(list(dlg)->viewport(), Qt::LeftButton, {}, list(dlg)->visualItemRect(it).center());
    EXPECT_TRUE(dlg.is_busy()) << "the click returns before the file is read";
    settled(dlg);
    EXPECT_EQ(dlg.chosen_path(), bomb);
    EXPECT_EQ(control_text(&dlg, kTitle), "V1 title");
    EXPECT_TRUE(boxes_.empty());
    // Apply writes the ID3v1 tag only and leaves the ID3v2 tag as it was.
    const std::string front = read_bytes(bomb).substr(0, 3000);
    set_control_text(&dlg, kTitle, "New");
    apply(dlg);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(read_bytes(bomb).substr(0, 3000), front);
    EXPECT_EQ(control_text(&dlg, kTitle), "New");
}

// A folder of 20 000 entries is listed a slice at a time: the event loop
// runs between the slices, and every entry arrives once.
TEST_F(TagEditorTest, LargeFolderKeepsTheWindowResponsive) {
    constexpr int kFiles = 19000, kFolders = 1000;
    for (int i = 0; i < kFiles; ++i) write_bytes(folder_ + "/t" + std::to_string(i) + ".mp3", "");
    for (int i = 0; i < kFolders; ++i) fs::create_directory(folder_ + "/d" + std::to_string(i));
    TagEditorDialog dlg(&main_);
    dlg.show();
    open(dlg, fs::path(folder_).parent_path().string());

    int turns_while_listing = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (dlg.is_listing()) ++turns_while_listing;
    });
    ticker.start(0);
    dlg.select_child_by_name(fs::path(folder_).filename().string());
    EXPECT_TRUE(dlg.is_listing()) << "the first slice returns before the end";
    ASSERT_TRUE(wait_listed(dlg));
    ticker.stop();
    EXPECT_GT(turns_while_listing, 0);
    EXPECT_EQ(list(dlg)->count(), kFiles + kFolders);
    EXPECT_EQ(control<QTreeWidget>(&dlg, kTree)->currentItem()->childCount(), kFolders);
    const std::vector<std::string> texts = list_texts(dlg);
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size()) << "each entry once";
    EXPECT_EQ(texts[kFolders - 1].front(), 'd');
    EXPECT_EQ(texts[kFolders].front(), 't');

    // Opening another folder in the middle of a listing stops it.
    control<QTreeWidget>(&dlg, kTree)->setCurrentItem(control<QTreeWidget>(&dlg, kTree)->currentItem()->parent());
    ASSERT_TRUE(wait_listed(dlg));
    dlg.select_child_by_name(fs::path(folder_).filename().string());
    ASSERT_TRUE(dlg.is_listing());
    control<QTreeWidget>(&dlg, kTree)->setCurrentItem(control<QTreeWidget>(&dlg, kTree)->currentItem()->parent());
    ASSERT_TRUE(wait_listed(dlg));
    EXPECT_EQ(control_text(&dlg, kPath).toStdString(), fs::path(folder_).parent_path().string());
    EXPECT_EQ(list(dlg)->findItems(QStringLiteral("t0.mp3"), Qt::MatchExactly).size(), 0);
}

}  // namespace
}  // namespace quillon
