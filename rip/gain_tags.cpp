#include "rip/gain_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

#include <FLAC/metadata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "platform/files/files.h"
#include "rip/file_io.h"
#include "rip/ogg_comments.h"

namespace quillon {

namespace {

using TagLib::String;

// The comments of a gain, by name.
std::vector<std::pair<std::string, std::string>> replaygain_fields(const GainTags& g) {
    return {{"REPLAYGAIN_TRACK_GAIN", replaygain_gain_text(replaygain_gain(g.track))},
            {"REPLAYGAIN_TRACK_PEAK", replaygain_peak_text(g.track.peak)},
            {"REPLAYGAIN_ALBUM_GAIN", replaygain_gain_text(replaygain_gain(g.album))},
            {"REPLAYGAIN_ALBUM_PEAK", replaygain_peak_text(g.album.peak)}};
}

// FLAC: the VORBIS_COMMENT block edited through libFLAC's metadata chain,
// which keeps the comments in their order (a replaced one stays where it
// was, a new one comes last) and takes the room from the PADDING block, so
// the block is rewritten where it is.
bool tag_flac(const std::string& path, const GainTags& g) {
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (!chain) return false;
    bool ok = FLAC__metadata_chain_read(chain, path.c_str());
    FLAC__StreamMetadata* comments = nullptr;
    if (ok) {
        FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
        if (it) {
            FLAC__metadata_iterator_init(it, chain);
            do {
                if (FLAC__metadata_iterator_get_block_type(it) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
                    comments = FLAC__metadata_iterator_get_block(it);
                    break;
                }
            } while (FLAC__metadata_iterator_next(it));
            if (!comments) {
                // No comment block yet: one after STREAMINFO.
                FLAC__metadata_iterator_init(it, chain);
                comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
                if (comments && !FLAC__metadata_iterator_insert_block_after(it, comments)) {
                    FLAC__metadata_object_delete(comments);
                    comments = nullptr;
                }
            }
            FLAC__metadata_iterator_delete(it);
        }
        ok = comments != nullptr;
    }
    for (const auto& [name, value] : replaygain_fields(g)) {
        if (!ok) break;
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        ok = FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()) &&
             FLAC__metadata_object_vorbiscomment_replace_comment(comments, entry, true, false);
    }
    ok = ok && FLAC__metadata_chain_write(chain, true, false);
    FLAC__metadata_chain_delete(chain);
    return ok;
}

bool tag_mp3(const std::string& path, const GainTags& g) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid() || file.readOnly()) return false;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    for (const auto& [name, value] : replaygain_fields(g)) {
        // Taggers spell the description in either case; one frame stays.
        while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, String(name, String::UTF8)))
            tag.removeFrame(old);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, lower)) tag.removeFrame(old);
        tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(String(name, String::UTF8),
                                                                    String(value, String::UTF8), String::UTF8));
    }
    // The ID3v1 tag at the end stays as it is.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

// The Ogg comments of a file: the ReplayGain ones, or for Opus the R128
// gains, which Opus players read (the header's output gain stays 0).
std::vector<std::pair<std::string, std::string>> ogg_fields(bool opus, const GainTags& g) {
    if (!opus) return replaygain_fields(g);
    return {{"R128_TRACK_GAIN", std::to_string(r128_gain_q78(g.track))},
            {"R128_ALBUM_GAIN", std::to_string(r128_gain_q78(g.album))}};
}

// Copies what is left of `from` to `to` (open descriptors).
bool copy_file(int from, int to) {
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
        break;
    }
    // No copy in the kernel: through a buffer.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_full(to, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

}  // namespace

bool gain_tags_supported(std::string_view ext) {
    return ext == "flac" || ext == "ogg" || ext == "opus" || ext == "mp3";
}

bool write_gain_tags(const std::string& path, const GainTags& gains) {
    const size_t dot = path.rfind('.');
    const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(path).substr(dot + 1);
    const bool ogg = ext == "ogg" || ext == "opus";
    bool (*tag)(const std::string&, const GainTags&) = ext == "flac" ? tag_flac : ext == "mp3" ? tag_mp3 : nullptr;
    if (!ogg && !tag) {
        errno = EINVAL;
        return false;
    }
    files::PendingFile pending;
    if (!pending.create(path)) return false;
    // Gives up the temporary, keeping the reason for the caller.
    auto give_up = [&pending](int error) {
        pending.discard();
        errno = error != 0 ? error : EIO;
        return false;
    };
    {
        const UniqueFd in(files::open_regular(path));
        const UniqueFd out(open_retry(pending.path(), O_WRONLY | O_TRUNC));
        if (in.get() < 0 || out.get() < 0) return give_up(errno);
        // An Ogg stream is written anew with its new comment header; the
        // others are copied and their tags edited in the copy.
        errno = 0;
        if (ogg ? !copy_with_ogg_comments(in.get(), out.get(), ogg_fields(ext == "opus", gains))
                : !copy_file(in.get(), out.get()))
            return give_up(errno);
        // The new file keeps the old one's permissions.
        struct stat st {};
        if (::fstat(in.get(), &st) == 0) ::fchmod(out.get(), st.st_mode & 07777);
    }
    errno = 0;
    if (tag && !tag(pending.path(), gains)) return give_up(errno);
    return pending.commit();
}

}  // namespace quillon
