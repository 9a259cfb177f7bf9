#include "tageditor/tag_editor_dialog.h"

#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "toolkit/pictures.h"
#include "core/list_search.h"
#include "core/text_encoding.h"
#include "platform/shell/folders.h"
#include "platform/ui/ui.h"
#include "rip/genres.h"
#include "rip/id3.h"
#include "rip/tags.h"
#include "rip/text_limit.h"
#include "tageditor/folder_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <thread>
#include <vector>

namespace quillon {

// A folder being listed: sub-folders go to the tree and the list as they are
// read, MP3 files are kept and listed after the last sub-folder.
struct FolderListing {
    std::string folder;
    FolderReader reader;
    QTreeWidgetItem* parent;
    std::vector<FolderEntry> files;
    size_t next_file = 0;
    bool reading = true;
    bool expanded = false;

    FolderListing(const std::string& path, QTreeWidgetItem* item) : folder(path), reader(path), parent(item) {}
};

namespace {

using namespace tag_editor;

// Item data: the path and the name as the file system's bytes, and the kind.
constexpr int kPathRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;
enum ItemKind { kKindDisk, kKindFolder, kKindFile };

// Time one listing step may take before the window gets its turn.
constexpr qint64 kListingSliceMs = 20;

constexpr DialogControl kTagEditorRows[] = {
    {kTree, ControlKind::TreeView, 7, 7, 140, 166},
    {kList, ControlKind::ListBox, 152, 7, 241, 166},
    {-1, ControlKind::Label, 7, 182, 36, 9, "Path :", kNoWrap},
    {kPath, ControlKind::Edit, 45, 180, 348, 12, "", kReadOnly},
    {-1, ControlKind::GroupBox, 7, 196, 386, 78, "ID3 tags"},
    {-1, ControlKind::Label, 14, 210, 36, 9, "File :", kNoWrap},
    {kFile, ControlKind::Edit, 52, 208, 334, 12, "", kReadOnly},
    {-1, ControlKind::Label, 14, 226, 36, 9, "Title :", kNoWrap},
    {kTitle, ControlKind::Edit, 52, 224, 156, 12, "", kDisabled},
    {-1, ControlKind::Label, 215, 226, 32, 9, "Artist :", kNoWrap},
    {kArtist, ControlKind::Edit, 250, 224, 136, 12, "", kDisabled},
    {-1, ControlKind::Label, 14, 242, 36, 9, "Album :", kNoWrap},
    {kAlbum, ControlKind::Edit, 52, 240, 156, 12, "", kDisabled},
    {-1, ControlKind::Label, 215, 242, 32, 9, "Genre :", kNoWrap},
    {kGenre, ControlKind::DropDownList, 250, 240, 136, 120, "", kDisabled | kSorted},
    {-1, ControlKind::Label, 14, 258, 38, 9, "Comments :", kNoWrap},
    {kComment, ControlKind::Edit, 52, 256, 156, 12, "", kDisabled},
    {-1, ControlKind::Label, 215, 258, 32, 9, "Year :", kNoWrap},
    {kYear, ControlKind::Edit, 250, 256, 40, 12, "", kDisabled},
    {-1, ControlKind::Label, 297, 258, 27, 9, "Track :", kNoWrap},
    {kTrack, ControlKind::Edit, 326, 256, 60, 12, "", kDisabled | kNumber},
    {kApply, ControlKind::Button, 343, 279, 50, 14, "Apply", kDisabled},
    {kHiddenPath, ControlKind::Edit, 0, 0, 1, 1, "", kHidden | kReadOnly},
};

constexpr DialogTable kTagEditorTable{400, 299, kTitleBar, kTagEditorRows};

constexpr int kTagFields[] = {kTitle, kArtist, kAlbum, kYear, kComment, kGenre, kTrack};

QString shown(std::string_view bytes) { return QString::fromStdString(to_utf8(bytes)); }

std::string bytes_of(const QVariant& v) { return v.toByteArray().toStdString(); }
QByteArray data_of(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

QIcon folder_icon() {
    QIcon icon = pictures::icon(kIconFolder);
    icon.addPixmap(pictures::bitmap(kIconFolderSelected, QSize(16, 16)), QIcon::Selected);
    return icon;
}

bool is_ancestor_or_self(const QTreeWidgetItem* item, const QTreeWidgetItem* of) {
    for (const QTreeWidgetItem* p = of; p; p = p->parent()) {
        if (p == item) return true;
    }
    return false;
}

enum class Opened { File, NotAFile, Unreadable };

// Whether `path` opens for reading as a regular file. Non-blocking, so that
// a pipe named like an MP3 file never waits for a writer.
Opened try_open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return folder ? Opened::NotAFile : Opened::Unreadable;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? Opened::File : Opened::NotAFile;
}

// The largest track number an ID3v1 tag holds.
constexpr int kMaxTrack = 255;

}  // namespace

// What a worker found in a file, after writing it when asked to.
struct TagEditorDialog::FileTags {
    Opened opened = Opened::Unreadable;
    TagRecord record{};
    std::optional<Id3v2Fields> v2;
    bool written = true;
    bool write_protected = false;
};

// What Apply writes: the ID3v1 tag, and the changed fields of the ID3v2 tag
// when the file has one and a field changed.
struct TagEditorDialog::PendingWrite {
    TagRecord record{};
    std::optional<Id3v2Fields> changes;
};

namespace {

// The worker's part: the ID3v2 tag first (when it cannot be written, neither
// tag changes), then the ID3v1 tag; then what the file holds.
TagEditorDialog::FileTags work_on_file(const std::string& path, const TagEditorDialog::PendingWrite* write) {
    TagEditorDialog::FileTags tags;
    if (write) {
        const bool written = (!write->changes || update_id3v2_fields(path, *write->changes)) &&
                             Id3TagFile(path).write_tag(write->record);
        if (!written) {
            tags.written = false;
            tags.write_protected =
                ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
            return tags;
        }
    }
    tags.opened = try_open(path);
    if (tags.opened != Opened::File) return tags;
    // An unreadable tag (the file vanished meanwhile) shows as an empty one.
    // A file without a tag has no genre: the record keeps this number.
    tags.record.genre = kNoGenre;
    Id3TagFile(path).read_tag(tags.record);
    tags.v2 = read_id3v2_fields(path);
    return tags;
}

}  // namespace

TagEditorDialog::TagEditorDialog(QWidget* main_window) : main_window_(main_window) {
    build_dialog(this, kTagEditorTable, QString::fromUtf8(kCaption), kDialog);
    setWindowIcon(pictures::icon(kIconMp3));

    auto* tree = control<QTreeWidget>(this, kTree);
    tree->setIconSize(QSize(16, 16));
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAllColumnsShowFocus(true);
    tree->setMouseTracking(true);  // hot tracking
    tree->setDragEnabled(false);
    auto* list = control<QListWidget>(this, kList);
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setLayoutMode(QListView::Batched);
    list->setIconSize(QSize(16, 16));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragEnabled(false);

    auto* genre = control<QComboBox>(this, kGenre);
    add_sorted(genre, QString());
    for (std::string_view name : kGenreNames) add_sorted(genre, shown(name));
    genre->setCurrentIndex(kInitialGenrePosition);

    connect(tree, &QTreeWidget::currentItemChanged, this, &TagEditorDialog::open_tree_item);
    connect(list, &QListWidget::itemClicked, this, &TagEditorDialog::list_clicked);
    connect(list, &QListWidget::itemDoubleClicked, this, &TagEditorDialog::list_double_clicked);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
        // A click beside every item leaves nothing selected: nothing is chosen.
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty()) {
            clear_tag_fields();
            return;
        }
        // The selected file is the one shown and written, however the
        // selection moved (a click or the arrow keys).
        choose_file(selected.front());
        chosen_by_selection_ = selected.front();
    });
    connect(control<QPushButton>(this, kApply), &QPushButton::clicked, this, &TagEditorDialog::apply);
    control<QLineEdit>(this, kTrack)->setMaxLength(3);

    add_computer_root();
}

TagEditorDialog::~TagEditorDialog() = default;

void TagEditorDialog::add_computer_root() {
    auto* tree = control<QTreeWidget>(this, kTree);
    auto* root = new QTreeWidgetItem(tree, QStringList(QString::fromUtf8(kComputer)));
    root->setIcon(0, pictures::icon(kIconComputer));
    tree->setCurrentItem(root);  // opens it: the fixed disks are listed
}

void TagEditorDialog::list_fixed_drives(QTreeWidgetItem* parent) {
    auto* list = control<QListWidget>(this, kList);
    const QIcon disk = pictures::icon(kIconDisk);
    for (const std::string& point : shell::fixed_disk_mount_points()) {
        auto* child = new QTreeWidgetItem(parent, QStringList(shown(point)));
        child->setIcon(0, disk);
        child->setData(0, kPathRole, data_of(point));
        child->setData(0, kNameRole, data_of(point));
        auto* item = new QListWidgetItem(disk, shown(point), list);
        item->setData(kPathRole, data_of(point));
        item->setData(kNameRole, data_of(point));
        item->setData(kKindRole, kKindDisk);
    }
    parent->setExpanded(true);
    emit listing_finished();
}

void TagEditorDialog::list_folder(const std::string& folder, QTreeWidgetItem* parent) {
    listing_ = std::make_unique<FolderListing>(folder, parent);
    const unsigned generation = ++generation_;
    continue_listing(generation);
}

void TagEditorDialog::continue_listing(unsigned generation) {
    if (!listing_ || generation != generation_) return;
    FolderListing& l = *listing_;
    auto* list = control<QListWidget>(this, kList);
    const std::string& folder = l.folder;
    QList<QTreeWidgetItem*> children;
    const QIcon folder_pic = folder_icon();
    const QIcon mp3_pic = pictures::icon(kIconMp3);
    QElapsedTimer clock;
    clock.start();
    list->setUpdatesEnabled(false);
    while (clock.elapsed() < kListingSliceMs) {
        if (l.reading) {
            // First pass: sub-folders, as they come; MP3 files wait.
            std::optional<FolderEntry> entry = l.reader.next();
            if (!entry) {
                l.reading = false;
                continue;
            }
            if (entry->kind == EntryKind::File) {
                if (is_mp3_name(entry->name)) l.files.push_back(std::move(*entry));
                continue;
            }
            const std::string path = join_path(folder, entry->name);
            auto* child = new QTreeWidgetItem(QStringList(shown(entry->name)));
            child->setIcon(0, folder_pic);
            child->setData(0, kPathRole, data_of(path));
            child->setData(0, kNameRole, data_of(entry->name));
            children.push_back(child);
            auto* item = new QListWidgetItem(folder_pic, shown(entry->name), list);
            item->setData(kPathRole, data_of(path));
            item->setData(kNameRole, data_of(entry->name));
            item->setData(kKindRole, kKindFolder);
        } else if (l.next_file < l.files.size()) {
            // Second pass: the MP3 files.
            const FolderEntry& entry = l.files[l.next_file++];
            auto* item = new QListWidgetItem(mp3_pic, shown(entry.name), list);
            item->setData(kPathRole, data_of(join_path(folder, entry.name)));
            item->setData(kNameRole, data_of(entry.name));
            item->setData(kKindRole, kKindFile);
        } else {
            break;
        }
    }
    list->setUpdatesEnabled(true);
    if (!children.isEmpty()) {
        l.parent->addChildren(children);
        if (!l.expanded) {
            l.parent->setExpanded(true);
            l.expanded = true;
        }
    }
    if (l.reading || l.next_file < l.files.size()) {
        QTimer::singleShot(0, this, [this, generation] { continue_listing(generation); });
        return;
    }
    listing_.reset();
    emit listing_finished();
}

void TagEditorDialog::open_tree_item(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (!current) return;
    // Single expansion: the branch left behind closes.
    for (QTreeWidgetItem* p = previous; p; p = p->parent()) {
        if (!is_ancestor_or_self(p, current)) p->setExpanded(false);
    }
    listing_.reset();
    ++generation_;

    // Opening a folder always shows what it holds now.
    qDeleteAll(current->takeChildren());
    auto* list = control<QListWidget>(this, kList);
    list->clear();
    clear_tag_fields();

    if (!current->parent()) {
        current_folder_ = kComputer;
        set_control_text(this, kPath, QString::fromUtf8(kComputer));
        list_fixed_drives(current);
        return;
    }
    current_folder_ = bytes_of(current->data(0, kPathRole));
    set_control_text(this, kPath, shown(current_folder_));
    list_folder(current_folder_, current);
}

void TagEditorDialog::select_child_by_name(const std::string& name) {
    QTreeWidgetItem* current = control<QTreeWidget>(this, kTree)->currentItem();
    if (!current) return;
    for (int i = 0; i < current->childCount(); ++i) {
        QTreeWidgetItem* child = current->child(i);
        if (bytes_of(child->data(0, kNameRole)) == name) {
            control<QTreeWidget>(this, kTree)->setCurrentItem(child);
            return;
        }
    }
}

void TagEditorDialog::clear_tag_fields() {
    // A file still being read or written is no longer the one shown.
    ++file_generation_;
    busy_ = false;
    for (int id : {kTitle, kAlbum, kArtist, kYear, kFile, kComment, kTrack}) set_control_text(this, id, QString());
    control<QPushButton>(this, kApply)->setEnabled(false);
    // With nothing chosen there is nothing to edit, and Apply has nothing to
    // aim at.
    set_fields_enabled(false);
    chosen_path_.clear();
    chosen_by_selection_ = nullptr;
    set_control_text(this, kHiddenPath, QString());
}

void TagEditorDialog::set_fields_enabled(bool enabled) {
    for (int id : kTagFields) control<QWidget>(this, id)->setEnabled(enabled);
}

void TagEditorDialog::list_clicked(QListWidgetItem* item) {
    if (!item || !item->isSelected()) {
        clear_tag_fields();
        return;
    }
    // The click that selected the item has chosen it already; a click on the
    // item already selected reads its tag again.
    if (item == chosen_by_selection_) {
        chosen_by_selection_ = nullptr;
        return;
    }
    choose_file(item);
}

void TagEditorDialog::choose_file(QListWidgetItem* item) {
    clear_tag_fields();
    // A disk or folder: nothing to edit, and Apply never aims at it.
    if (item->data(kKindRole).toInt() != kKindFile) return;
    start_file_work(bytes_of(item->data(kPathRole)), item->text(), nullptr);
}

void TagEditorDialog::start_file_work(const std::string& path, const QString& name,
                                      std::shared_ptr<PendingWrite> write) {
    const unsigned generation = ++file_generation_;
    busy_ = true;
    set_fields_enabled(false);
    control<QPushButton>(this, kApply)->setEnabled(false);
    QPointer<TagEditorDialog> self(this);
    auto work = [self, path, name, write, generation] {
        auto tags = std::make_shared<const FileTags>(work_on_file(path, write.get()));
        ui::post_to_ui_thread([self, path, name, generation, tags] {
            if (!self || generation != self->file_generation_) return;  // another file was chosen since
            self->busy_ = false;
            if (!tags->written) {
                // The edit stays on the screen for another try.
                self->set_fields_enabled(true);
                control<QPushButton>(self.data(), kApply)->setEnabled(true);
                self->report_write_failure(tags->write_protected);
                emit self->file_shown();
                return;
            }
            self->show_file(path, name, *tags);
        });
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (...) {
        work();  // no thread to be had: the work runs here
    }
}

void TagEditorDialog::show_file(const std::string& path, const QString& name, const FileTags& tags) {
    switch (tags.opened) {
        case Opened::NotAFile:
            // A file replaced by a folder since it was listed: nothing to
            // edit, and Apply never aims at it.
            clear_tag_fields();
            emit file_shown();
            return;
        case Opened::Unreadable:
            clear_tag_fields();
            ui::message_box(this, kCannotRead, kCaption, ui::Icon::Warning, ui::Buttons::Ok);
            emit file_shown();
            return;
        case Opened::File:
            break;
    }
    clear_tag_fields();
    chosen_path_ = path;
    set_control_text(this, kHiddenPath, shown(path));
    control<QPushButton>(this, kApply)->setEnabled(true);

    const TagRecord& record = tags.record;
    // Players read the ID3v2 tag before the ID3v1 tag: where the file has
    // one, its values are the ones shown, field by field (a frame it lacks
    // shows the ID3v1 field).
    const std::optional<Id3v2Fields>& v2 = tags.v2;
    has_id3v2_ = v2.has_value();
    set_fields_enabled(true);

    const auto show = [this](int id, ShownText& kept, std::string stored, const std::optional<std::string>* v2_text) {
        kept.from_id3v2 = v2_text && v2_text->has_value();
        kept.shown = kept.from_id3v2 ? QString::fromStdString(**v2_text)
                                     : QString::fromStdString(latin1_to_utf8(stored));  // ID3v1 is ISO-8859-1
        kept.stored = std::move(stored);
        set_control_text(this, id, kept.shown);
    };
    set_control_text(this, kFile, name);
    show(kArtist, artist_, tag_text(record.artist), v2 ? &v2->artist : nullptr);
    show(kAlbum, album_, tag_text(record.album), v2 ? &v2->album : nullptr);
    show(kTitle, title_, tag_text(record.title), v2 ? &v2->title : nullptr);
    show(kYear, year_, tag_text(record.year), v2 ? &v2->year : nullptr);
    show(kComment, comment_, tag_text(record.comment), v2 ? &v2->comment : nullptr);
    // The ID3v1 tag takes the ID3v2 tag's track number where it can hold it.
    track_ = v2 && v2->track > 0 && v2->track <= kMaxTrack ? static_cast<uint16_t>(v2->track) : record.track;
    set_control_text(this, kTrack, track_ != 0 ? QString::number(track_) : QString());
    genre_ = record.genre;

    // The genre's entry as every drop-down list finds a stored text; a
    // number outside the table, or an ID3v2 genre the table lacks, selects
    // the empty entry.
    auto* genre = control<QComboBox>(this, kGenre);
    std::vector<std::string> entries;
    for (int i = 0; i < genre->count(); ++i) entries.push_back(genre->itemText(i).toStdString());
    const std::vector<std::string_view> views(entries.begin(), entries.end());
    std::string_view genre_text = genre_name(record.genre);
    if (v2 && v2->genre) {
        const int number = genre_number(*v2->genre);
        genre_text = genre_name(number);
        // Both tags then say the same genre, where the ID3v1 table has it.
        if (!genre_text.empty()) genre_ = static_cast<uint16_t>(number);
    }
    const int found = genre_text.empty() ? -1 : list_prefix_search(views, genre_text);
    genre->setCurrentIndex(found < 0 ? 0 : found);
    genre_position_ = genre->currentIndex();
    emit file_shown();
}

void TagEditorDialog::list_double_clicked(QListWidgetItem* item) {
    if (!item) return;
    const int kind = item->data(kKindRole).toInt();
    if (kind == kKindDisk || kind == kKindFolder) select_child_by_name(bytes_of(item->data(kNameRole)));
}

std::string TagEditorDialog::field_bytes(int id, const ShownText& kept, size_t limit) const {
    const QString text = control_text(const_cast<TagEditorDialog*>(this), id);
    // An untouched field shown from the ID3v1 tag writes back the bytes it
    // held; any other goes in as ISO-8859-1 ("?" for what it cannot hold),
    // cut in bytes of that encoding, so both tags say what was shown.
    const std::string bytes =
        text == kept.shown && !kept.from_id3v2 ? kept.stored : utf8_to_latin1(text.toStdString());
    return bytes.substr(0, limit);
}

std::optional<std::string> TagEditorDialog::edited_text(int id, const ShownText& kept) const {
    const QString text = control_text(const_cast<TagEditorDialog*>(this), id);
    if (text == kept.shown) return std::nullopt;
    return text.toStdString();
}

void TagEditorDialog::report_write_failure(bool write_protected) {
    ui::message_box(this, write_protected ? kWriteProtected : kWriteFailed, kCaption, ui::Icon::Error,
                    ui::Buttons::Ok);
}

void TagEditorDialog::apply() {
    if (chosen_path_.empty() || busy_) return;
    chosen_by_selection_ = nullptr;  // a later click on the item reads it again
    auto write = std::make_shared<PendingWrite>();
    TagRecord& record = write->record;
    set_tag_text(record.marker, "TAG");
    set_tag_bytes(record.title, field_bytes(kTitle, title_, kMaxTagText));
    set_tag_bytes(record.artist, field_bytes(kArtist, artist_, kMaxTagText));
    set_tag_bytes(record.album, field_bytes(kAlbum, album_, kMaxTagText));
    set_tag_bytes(record.year, field_bytes(kYear, year_, kMaxYear));
    // The track number the field shows (digits only; what an ID3v1 tag
    // cannot hold is no number).
    bool number_ok = false;
    const int typed_track = control_text(this, kTrack).trimmed().toInt(&number_ok);
    const uint16_t track = number_ok && typed_track > 0 && typed_track <= kMaxTrack ? static_cast<uint16_t>(typed_track) : 0;
    // With a track number the comment ends at byte 124: byte 125 must be
    // zero for readers to see the number. The comment is the one field whose
    // ID3v1 copy is made only when the user edited it: readers show an ID3v1
    // comment as a comment frame of its own ("ID3v1 Comment"), so a copy of
    // the ID3v2 comment (its letters beyond ISO-8859-1 as "?") would add a
    // comment nobody wrote. Unedited, the ID3v1 tag keeps its own.
    const size_t comment_max = track != 0 ? kMaxCommentWithTrack : kMaxTagText;
    set_tag_bytes(record.comment, edited_text(kComment, comment_) ? field_bytes(kComment, comment_, comment_max)
                                                                  : comment_.stored.substr(0, comment_max));
    record.track = track;
    // The genre the file held stays unless the user picked another entry.
    auto* genre = control<QComboBox>(this, kGenre);
    const bool genre_changed = genre->currentIndex() != genre_position_;
    if (!genre_changed) {
        record.genre = genre_;
    } else if (genre->currentText().isEmpty()) {
        record.genre = kNoGenre;
    } else {
        record.genre = static_cast<uint16_t>(genre_number(genre->currentText().toStdString()));
    }

    // A file with an ID3v2 tag gets the edited fields there too (UTF-8, its
    // other frames kept); a file without one keeps only its ID3v1 tag.
    if (has_id3v2_) {
        Id3v2Fields changes;
        changes.title = edited_text(kTitle, title_);
        changes.artist = edited_text(kArtist, artist_);
        changes.album = edited_text(kAlbum, album_);
        changes.year = edited_text(kYear, year_);
        changes.comment = edited_text(kComment, comment_);
        if (genre_changed) changes.genre = genre->currentText().toStdString();
        if (track != track_) changes.track_text = track != 0 ? std::to_string(track) : std::string();
        if (changes.title || changes.artist || changes.album || changes.year || changes.comment || changes.genre ||
            changes.track_text)
            write->changes = std::move(changes);
    }
    // The file stays chosen: once written, it shows what it now holds.
    start_file_work(chosen_path_, control_text(this, kFile), std::move(write));
}

void TagEditorDialog::done(int r) {
    listing_.reset();
    ++generation_;
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_tag_editor(QWidget* main_window) {
    WindowLock lock(main_window);
    TagEditorDialog dialog(main_window);
    run_dialog(dialog);
}

}  // namespace quillon
