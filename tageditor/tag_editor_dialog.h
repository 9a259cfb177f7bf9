// The MP3 tag editor (dialog 159): a folder tree rooted at "My Computer" with
// the fixed disks below it, a list of the chosen folder's sub-folders and MP3
// files, and the tag fields of the chosen file: those of its ID3v2 tag where
// it has one (players read it first), else its ID3v1 tag. Apply writes the
// same fields into both tags; a file without an ID3v2 tag keeps only its
// ID3v1 tag (no tag is added that the file did not have). Files are read
// and written on a worker; after Apply the file stays chosen and shows what
// it now holds.
//
// A folder is listed a batch at a time from the event loop, so a folder of
// tens of thousands of entries never stops the window. The tree and list keep
// every path as the file system's bytes; the texts shown are their readable
// form. Nothing is written except by Apply, and only to the file chosen in the
// list.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QListWidgetItem;
class QTreeWidgetItem;

namespace quillon {

struct FolderListing;

namespace tag_editor {
inline constexpr int kDialog = 159;
inline constexpr int kTree = 1047;
inline constexpr int kList = 1036;
inline constexpr int kPath = 1056;
inline constexpr int kFile = 1059;
inline constexpr int kTitle = 1049;
inline constexpr int kArtist = 1051;
inline constexpr int kAlbum = 1052;
inline constexpr int kYear = 1053;
inline constexpr int kComment = 1054;
inline constexpr int kGenre = 1055;
inline constexpr int kApply = 1057;
inline constexpr int kHiddenPath = 1058;
inline constexpr int kTrack = 1060;

// Pictures by resource number.
inline constexpr int kIconDisk = 160;
inline constexpr int kIconFolder = 161;
inline constexpr int kIconFolderSelected = 162;
inline constexpr int kIconComputer = 163;
inline constexpr int kIconMp3 = 112;

inline constexpr const char* kComputer = "My Computer";
// Position selected in the sorted genre list when the dialog opens.
inline constexpr int kInitialGenrePosition = 117;
// Bytes Apply takes from each field.
inline constexpr size_t kMaxTagText = 29;
inline constexpr size_t kMaxYear = 4;
inline constexpr size_t kMaxCommentWithTrack = 28;
// The ID3v1 genre number of "no genre", written when the user picks the
// empty entry.
inline constexpr uint16_t kNoGenre = 255;

// Fixed messages.
inline constexpr const char* kCaption = "Quillon - Mp3 Tag Editor";
inline constexpr const char* kWriteProtected = "This file is write-protected: its tag was not changed.";
inline constexpr const char* kWriteFailed = "The tag could not be written to this file.";
inline constexpr const char* kCannotRead = "This file cannot be read; it may have been moved or deleted.";
}  // namespace tag_editor

class TagEditorDialog : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog, lists the fixed disks under "My Computer" and fills
    // the genre list; `main_window` (which the caller disabled) is enabled and
    // raised when the dialog closes.
    explicit TagEditorDialog(QWidget* main_window);
    ~TagEditorDialog() override;

    // Among the children of the selected tree item, selects the first whose
    // name is `name` (the file system's bytes), which opens it; nothing
    // happens when there is none.
    void select_child_by_name(const std::string& name);

    // True while a folder is still being listed.
    bool is_listing() const { return listing_ != nullptr; }

    // The full path of the chosen file (empty when none is chosen).
    const std::string& chosen_path() const { return chosen_path_; }

    // True while a file's tags are being read or written: files are read and
    // written on a worker, so the window never waits on a file.
    bool is_busy() const { return busy_; }

    void done(int r) override;

    // What Apply hands the worker, and what the worker finds in the file.
    struct PendingWrite;
    struct FileTags;

signals:
    // A folder (or the disk list) has been listed completely.
    void listing_finished();
    // A file's tags have been read (or written and read again) and shown.
    void file_shown();

private:
    // A text field as the file's tags held it: the ID3v1 bytes, to write
    // them back when the user did not change a field shown from them, and
    // the text shown (from the ID3v2 tag when `from_id3v2`).
    struct ShownText {
        std::string stored;
        QString shown;
        bool from_id3v2 = false;
    };

    void add_computer_root();
    void list_fixed_drives(QTreeWidgetItem* parent);
    void list_folder(const std::string& folder, QTreeWidgetItem* parent);
    void continue_listing(unsigned generation);
    void open_tree_item(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void clear_tag_fields();
    void set_fields_enabled(bool enabled);
    void list_clicked(QListWidgetItem* item);
    void list_double_clicked(QListWidgetItem* item);
    void choose_file(QListWidgetItem* item);
    // Reads the file's tags on a worker (after writing `write`, when given)
    // and shows them; a later choice makes the answer stale.
    void start_file_work(const std::string& path, const QString& name, std::shared_ptr<PendingWrite> write);
    void show_file(const std::string& path, const QString& name, const FileTags& tags);
    void apply();
    // The ID3v1 bytes of a field.
    std::string field_bytes(int id, const ShownText& shown, size_t limit) const;
    // The field's text (UTF-8) when the user changed it, else nullopt.
    std::optional<std::string> edited_text(int id, const ShownText& shown) const;
    void report_write_failure(bool write_protected);

    QWidget* main_window_;
    std::unique_ptr<FolderListing> listing_;
    unsigned generation_ = 0;
    std::string current_folder_;  // the chosen folder, or "My Computer"
    std::string chosen_path_;
    // The item the last selection change chose, until the click that made
    // it arrives (compared, never used).
    const QListWidgetItem* chosen_by_selection_ = nullptr;

    // What the chosen file's tag held.
    ShownText title_, artist_, album_, year_, comment_;
    bool has_id3v2_ = false;
    bool busy_ = false;
    unsigned file_generation_ = 0;  // the file work whose answer is awaited
    uint16_t track_ = 0;
    uint16_t genre_ = 0;
    int genre_position_ = 0;
};

// Disables the main window and runs the dialog modally (command 40011).
void run_tag_editor(QWidget* main_window);

}  // namespace quillon
