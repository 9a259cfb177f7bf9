/*
 * Writes and reads the tags of ripped tracks. It builds Vorbis comment pairs and a base64 FLAC
 * picture block, writes a full ID3v2.4 tag into an MP3 through TagLib, patches a few fields of an
 * existing ID3v2 tag, and writes a cover image into a folder. Helpers in the anonymous namespace
 * convert text between std::string and TagLib strings, replace whole frames by id, and read a
 * cover's width, height and depth from its PNG or JPEG headers. Reading and patching first check
 * that the path is a regular file and that scan_id3v2_tag reports the tag safe; only then does
 * TagLib open it.
 */
#include "rip/tags.h"
#include "rip/id3v2_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>

#include "platform/files/files.h"
#include "rip/file_io.h"
#include "rip/genres.h"

namespace quillon {

namespace {

using TagLib::ByteVector;
using TagLib::String;
using TagLib::StringList;

constexpr const char* kMusicBrainzOwner = "http://musicbrainz.org";

// Both directions treat std::string as UTF-8: to8Bit(true) asks TagLib for UTF-8 bytes rather than
// Latin-1.
String utf8(const std::string& text) { return String(text, String::UTF8); }
std::string utf8(const String& text) { return text.to8Bit(true); }

// Empty texts are dropped, so {"", "Rock"} gives one value and a list of only empty texts gives an
// empty list, for which the callers write no frame.
StringList utf8_list(const std::vector<std::string>& texts) {
    StringList list;
    for (const std::string& t : texts) {
        if (!t.empty()) list.append(utf8(t));
    }
    return list;
}

// "n" or "n/total" (TRCK, TPOS).
std::string number_of(int n, int total) {
    // Example: number_of(3, 12) gives "3/12"; number_of(3, 0) gives "3".
    return total > 0 ? std::to_string(n) + "/" + std::to_string(total) : std::to_string(n);
}

// Replaces the text frames `id` of `tag` with one UTF-8 frame holding
// `text`; an empty text leaves none.
void set_text_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
    // Removing first means an empty text clears the field instead of keeping the old frame; the
    // tag takes ownership of the frame added below.
    tag.removeFrames(id);
    if (text.empty()) return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, String::UTF8);
    frame->setText(utf8(text));
    tag.addFrame(frame);
}

// Replaces the text frames `id` with one frame holding each text of
// `texts` as one value (ID3v2.4 keeps several values in one frame).
void set_text_list_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::vector<std::string>& texts) {
    tag.removeFrames(id);
    const StringList list = utf8_list(texts);
    if (list.isEmpty()) return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, String::UTF8);
    frame->setText(list);
    tag.addFrame(frame);
}

// The first genre leads and the further genres follow in their order; callers use this only when
// the first genre is set.
std::vector<std::string> genres_of(const TrackFields& f) {
    std::vector<std::string> all{f.genre};
    all.insert(all.end(), f.more_genres.begin(), f.more_genres.end());
    return all;
}

// The TXXX frame `description`, as the common taggers name the MusicBrainz
// ids; several values are one frame's list.
void set_user_text(TagLib::ID3v2::Tag& tag, const char* description, const std::vector<std::string>& values) {
    // A single-value call such as {f.barcode} with an empty barcode only removes, since utf8_list
    // drops empty texts.
    if (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description)) tag.removeFrame(old);
    const StringList list = utf8_list(values);
    if (list.isEmpty()) return;
    tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(description, list, String::UTF8));
}

ByteVector bytes_of(const std::vector<uint8_t>& bytes) {
    return ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

// Big-endian reads; the caller keeps at + 1 (or at + 3) inside b. Example: bytes 0x01 0x02 give
// 258.
uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// An all-zero geometry comes back unless the data starts with the PNG signature and an IHDR chunk.
// 33 bytes is the 8-byte signature plus length, type, the 13 IHDR bytes and CRC. Width sits at 16,
// height at 20, bit depth at 24 and colour type at 25.
PictureGeometry png_geometry(const std::vector<uint8_t>& b) {
    PictureGeometry g;
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin()) ||
        std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        return g;
    const uint32_t bits = b[24];
    const uint8_t color_type = b[25];
    g.width = be32(b, 16);
    g.height = be32(b, 20);
    // Depth is bits per sample times channels: grey 1, grey with alpha 2, RGB 3, RGBA 4. For
    // example, 8-bit RGBA gives 32.
    switch (color_type) {
        case 0: g.depth = bits; break;
        case 2: g.depth = bits * 3; break;
        case 4: g.depth = bits * 2; break;
        case 6: g.depth = bits * 4; break;
        case 3: {
            // Palette entries are 8-bit RGB whatever the index width; the
            // colours are the PLTE chunk's entries.
            g.depth = 24;
            // Walks the chunks after the signature; each is length, type, data and CRC, hence 12 +
            // length. A 768-byte PLTE gives 256 colours. The walk stops at IDAT or at a length
            // that runs past the end, leaving colors at 0.
            for (size_t at = 8; at + 12 <= b.size();) {
                const uint32_t length = be32(b, at);
                const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
                if (type == "PLTE") {
                    g.colors = length / 3;
                    break;
                }
                if (type == "IDAT" || length > b.size() - at - 12) break;
                at += 12 + length;
            }
            break;
        }
        // Any other colour type is not a PNG one, so every field is zero.
        default: return PictureGeometry{};
    }
    return g;
}

// Needs the SOI marker first, then walks the segments. Each segment is 0xFF plus a marker byte;
// most carry a big-endian length that counts its own two bytes but not the marker.
PictureGeometry jpeg_geometry(const std::vector<uint8_t>& b) {
    PictureGeometry g;
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return g;
    for (size_t at = 2; at + 4 <= b.size();) {
        if (b[at] != 0xFF) break;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // TEM, RST0–RST7 and SOI carry no length, so only the two marker bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        const uint32_t length = be16(b, at + 2);
        // A length under 2 cannot hold itself, and a segment running past the data ends the walk
        // with zeros.
        if (length < 2 || at + 2 + length > b.size()) break;
        // Start of frame: every 0xCn but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The frame header holds precision at +4, height at +5, width at +7 and the component
            // count at +9. Reading +9 needs length ≥ 8. Depth is precision times components, e.g.
            // 8 × 3 = 24.
            if (length < 8) break;
            g.height = be16(b, at + 5);
            g.width = be16(b, at + 7);
            g.depth = static_cast<uint32_t>(b[at + 4]) * b[at + 9];
            return g;
        }
        // A geometry is only returned from a frame header; without one all fields stay zero.
        if (marker == 0xDA) break;  // the image data starts: no frame header before it
        at += 2 + length;
    }
    return g;
}

// The first text of the frames `id` that is not empty (a value list may
// start with an empty one, or one its encoding made empty), or nullopt when
// there is no such frame or none TagLib could read as text (an encrypted or
// damaged one).
std::optional<std::string> frame_text(const TagLib::ID3v2::Tag& tag, const char* id) {
    // Only the first frame of the id that TagLib reads as text counts. If all its values are
    // empty, an empty string comes back, not nullopt, and later frames are not tried.
    for (TagLib::ID3v2::Frame* frame : tag.frameList(id)) {
        auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
        if (!text) continue;
        for (const String& field : text->fieldList()) {
            if (!field.isEmpty()) return utf8(field);
        }
        return std::string();
    }
    return std::nullopt;
}

// The comment the editor shows: the first COMM frame without a
// description. Those with one are players' own data (iTunNORM and the like).
TagLib::ID3v2::CommentsFrame* shown_comment(const TagLib::ID3v2::Tag& tag) {
    for (TagLib::ID3v2::Frame* f : tag.frameList("COMM")) {
        auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f);
        if (comment && comment->description().isEmpty()) return comment;
    }
    return nullptr;
}

// A genre as the ID3v1 table names it where the frame gives a number
// ("17", or "(17)" of older tags).
std::string genre_text(std::string text) {
    // Example: "(17)" is stripped to "17" and looked up. "Rock", "(1234)" with four digits, and a
    // number genre_name has no name for all come back unchanged. "()" is too short to strip.
    std::string digits = text;
    if (digits.size() > 2 && digits.front() == '(' && digits.back() == ')')
        digits = digits.substr(1, digits.size() - 2);
    if (!digits.empty() && digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const std::string_view name = genre_name(std::atoi(digits.c_str()));
        if (!name.empty()) return std::string(name);
    }
    return text;
}

}  // namespace

// The full release date is kept only when it looks like a date (4–10 digits or dashes) and starts
// with a four-digit year. Example: year "1994" with "1994-03-15" gives "1994-03-15"; with
// "1995-01-01" it gives "1994". An empty year gives empty whatever the date.
std::string tag_date(const std::string& year, const std::string& release_date) {
    if (year.empty()) return {};
    const bool shaped = release_date.size() >= 4 && release_date.size() <= 10 &&
                        std::all_of(release_date.begin(), release_date.end(),
                                    [](unsigned char c) { return std::isdigit(c) || c == '-'; });
    return shaped && release_date.compare(0, 4, year) == 0 && year.size() == 4 ? release_date : year;
}

std::vector<std::pair<std::string, std::string>> vorbis_comments(const TrackFields& f) {
    std::vector<std::pair<std::string, std::string>> out;
    // Empty values add no pair, so unset fields leave no comment. TRACKNUMBER is never empty and
    // is always written, even as "0".
    const auto add = [&out](const char* name, const std::string& value) {
        if (!value.empty()) out.emplace_back(name, value);
    };
    add("TITLE", f.title);
    add("ARTIST", f.artist);
    add("ALBUMARTIST", f.album_artist);
    add("ALBUM", f.album);
    add("DATE", f.date);
    add("ARTISTSORT", f.track_ids.artist_sort);
    add("ALBUMARTISTSORT", f.album_artist_sort);
    add("ORIGINALDATE", f.original_date);
    add("GENRE", f.genre);
    // Further genres are written only beside a first genre, as in the TCON frame written for MP3.
    if (!f.genre.empty())
        for (const std::string& g : f.more_genres) add("GENRE", g);
    add("TRACKNUMBER", std::to_string(f.number));
    if (f.total > 0) add("TRACKTOTAL", std::to_string(f.total));
    // The disc count goes under both DISCTOTAL and TOTALDISCS, and only when a disc number is set.
    if (f.disc_number > 0) {
        add("DISCNUMBER", std::to_string(f.disc_number));
        if (f.disc_count > 0) {
            add("DISCTOTAL", std::to_string(f.disc_count));
            add("TOTALDISCS", std::to_string(f.disc_count));
        }
    }
    add("DISCSUBTITLE", f.disc_subtitle);
    add("MEDIA", f.media);
    for (const std::string& label : f.labels) add("LABEL", label);
    for (const std::string& number : f.catalog_numbers) add("CATALOGNUMBER", number);
    add("BARCODE", f.barcode);
    add("RELEASECOUNTRY", f.release_country);
    add("RELEASESTATUS", f.release_status);
    for (const std::string& type : f.release_types) add("RELEASETYPE", type);
    add("SCRIPT", f.script);
    add("ISRC", f.track_ids.isrc);
    add("MUSICBRAINZ_ALBUMID", f.musicbrainz_album_id);
    add("MUSICBRAINZ_RELEASEGROUPID", f.musicbrainz_release_group_id);
    add("MUSICBRAINZ_TRACKID", f.track_ids.musicbrainz_recording_id);
    add("MUSICBRAINZ_RELEASETRACKID", f.track_ids.musicbrainz_track_id);
    for (const std::string& id : f.track_ids.musicbrainz_artist_ids) add("MUSICBRAINZ_ARTISTID", id);
    for (const std::string& id : f.musicbrainz_album_artist_ids) add("MUSICBRAINZ_ALBUMARTISTID", id);
    add("MUSICBRAINZ_DISCID", f.musicbrainz_disc_id);
    return out;
}

// Any MIME type other than image/png is parsed as JPEG; data that is neither gives zeros.
PictureGeometry picture_geometry(const CoverPicture& cover) {
    return cover.mime == "image/png" ? png_geometry(cover.bytes) : jpeg_geometry(cover.bytes);
}

// Geometry fields TagLib cannot take from the headers stay zero. The block is rendered as a FLAC
// picture and then base64-encoded, giving text fit for a comment value.
std::string metadata_block_picture(const CoverPicture& cover) {
    const PictureGeometry g = picture_geometry(cover);
    TagLib::FLAC::Picture picture;
    picture.setType(TagLib::FLAC::Picture::FrontCover);
    picture.setMimeType(utf8(cover.mime));
    picture.setWidth(static_cast<int>(g.width));
    picture.setHeight(static_cast<int>(g.height));
    picture.setColorDepth(static_cast<int>(g.depth));
    picture.setNumColors(static_cast<int>(g.colors));
    picture.setData(bytes_of(cover.bytes));
    const ByteVector encoded = picture.render().toBase64();
    return std::string(encoded.data(), encoded.size());
}

bool write_id3v2_tag(const std::string& path, const TrackFields& f) {
    // The false skips reading the audio properties; only the tag is needed.
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || file.readOnly()) return false;
    // ID3v2Tag(true) creates a tag when the file has none, so the dereference holds.
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    set_text_frame(tag, "TIT2", f.title);
    set_text_frame(tag, "TPE1", f.artist);
    set_text_frame(tag, "TALB", f.album);
    set_text_frame(tag, "TPE2", f.album_artist);
    set_text_frame(tag, "TRCK", number_of(f.number, f.total));
    // Without a disc number the empty text removes any TPOS frame.
    set_text_frame(tag, "TPOS", f.disc_number > 0 ? number_of(f.disc_number, f.disc_count) : std::string());
    set_text_frame(tag, "TDRC", f.date);
    // No first genre removes TCON even when more_genres holds values.
    set_text_list_frame(tag, "TCON", f.genre.empty() ? std::vector<std::string>{} : genres_of(f));
    set_text_frame(tag, "TSRC", f.track_ids.isrc);
    set_text_frame(tag, "TSOP", f.track_ids.artist_sort);
    set_text_frame(tag, "TSO2", f.album_artist_sort);
    set_text_frame(tag, "TDOR", f.original_date);
    set_text_frame(tag, "TSST", f.disc_subtitle);
    set_text_frame(tag, "TMED", f.media);
    set_text_list_frame(tag, "TPUB", f.labels);
    set_user_text(tag, "CATALOGNUMBER", f.catalog_numbers);
    set_user_text(tag, "BARCODE", {f.barcode});
    set_user_text(tag, "MusicBrainz Album Release Country", {f.release_country});
    set_user_text(tag, "MusicBrainz Album Status", {f.release_status});
    set_user_text(tag, "MusicBrainz Album Type", f.release_types);
    set_user_text(tag, "MusicBrainz Release Group Id", {f.musicbrainz_release_group_id});
    set_user_text(tag, "SCRIPT", {f.script});
    // All UFID frames are removed, then one is added whose identifier is the recording id's bytes
    // under kMusicBrainzOwner.
    tag.removeFrames("UFID");
    if (!f.track_ids.musicbrainz_recording_id.empty()) {
        tag.addFrame(new TagLib::ID3v2::UniqueFileIdentifierFrame(
            kMusicBrainzOwner, ByteVector(f.track_ids.musicbrainz_recording_id.data(),
                                          static_cast<unsigned>(f.track_ids.musicbrainz_recording_id.size()))));
    }
    set_user_text(tag, "MusicBrainz Album Id", {f.musicbrainz_album_id});
    set_user_text(tag, "MusicBrainz Artist Id", f.track_ids.musicbrainz_artist_ids);
    set_user_text(tag, "MusicBrainz Album Artist Id", f.musicbrainz_album_artist_ids);
    set_user_text(tag, "MusicBrainz Release Track Id", {f.track_ids.musicbrainz_track_id});
    set_user_text(tag, "MusicBrainz Disc Id", {f.musicbrainz_disc_id});
    // Every attached picture is replaced by at most one front cover.
    tag.removeFrames("APIC");
    if (f.cover) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setTextEncoding(String::UTF8);
        picture->setMimeType(utf8(f.cover->mime));
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(bytes_of(f.cover->bytes));
        tag.addFrame(picture);
    }
    // Only the ID3v2 tag: the ID3v1 tag is the caller's, with its own
    // encoding and limits.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

// nullopt means not a regular file, an unsafe scan, an unopenable file or no ID3v2 tag. A frame
// that is absent leaves its field unset.
std::optional<Id3v2Fields> read_id3v2_fields(const std::string& path) {
    if (!files::is_regular(path)) return std::nullopt;
    // A tag that would inflate past the caps is not handed to TagLib.
    if (scan_id3v2_tag(path) != Id3v2Scan::safe) return std::nullopt;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || !file.hasID3v2Tag()) return std::nullopt;
    const TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    Id3v2Fields f;
    f.title = frame_text(tag, "TIT2");
    f.artist = frame_text(tag, "TPE1");
    f.album = frame_text(tag, "TALB");
    f.year = frame_text(tag, "TDRC");
    if (const auto* comment = shown_comment(tag)) f.comment = utf8(comment->text());
    if (auto genre = frame_text(tag, "TCON")) f.genre = genre_text(std::move(*genre));
    // Example: "07/12" gives 7; "1234" and "/5" give 0.
    if (const auto track = frame_text(tag, "TRCK")) {
        // "n" or "n/total"; a number beyond any disc reads as none.
        size_t digits = 0;
        while (digits < track->size() && std::isdigit(static_cast<unsigned char>((*track)[digits]))) ++digits;
        f.track = digits > 0 && digits <= 3 ? std::atoi(track->substr(0, digits).c_str()) : 0;
    }
    return f;
}

// Only the fields set in `changes` touch the tag. A set but empty text removes that frame. The
// track frame is written from track_text. A file without an ID3v2 tag is refused rather than given
// one.
bool update_id3v2_fields(const std::string& path, const Id3v2Fields& changes) {
    if (!files::is_regular(path)) return false;
    if (scan_id3v2_tag(path) != Id3v2Scan::safe) return false;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || file.readOnly() || !file.hasID3v2Tag()) return false;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"TIT2", &changes.title}, {"TPE1", &changes.artist}, {"TALB", &changes.album},
        {"TDRC", &changes.year},  {"TCON", &changes.genre}, {"TRCK", &changes.track_text}};
    for (const auto& [id, value] : texts) {
        if (*value) set_text_frame(tag, id, **value);
    }
    if (changes.comment) {
        // The comments without a description (in any language) are the one
        // shown and replaced, with any TagLib could not read; those of other
        // descriptions (a player's own) stay.
        const TagLib::ID3v2::FrameList comments = tag.frameList("COMM");
        // The loop runs over the copy taken above, so removing frames from the tag does not
        // disturb it.
        for (TagLib::ID3v2::Frame* frame : comments) {
            const auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
            if (!comment || comment->description().isEmpty()) tag.removeFrame(frame);
        }
        // An empty comment removes the shown comments without adding one.
        if (!changes.comment->empty()) {
            auto* frame = new TagLib::ID3v2::CommentsFrame(String::UTF8);
            frame->setLanguage("eng");
            frame->setText(utf8(*changes.comment));
            tag.addFrame(frame);
        }
    }
    // The tag keeps its version: another tagger's ID3v2.3 tag stays one
    // (TagLib writes 2.3 and 2.4; a 2.2 tag becomes 2.4).
    const TagLib::ID3v2::Version version =
        tag.header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
}

// The name is appended to `folder` directly, so the folder needs its trailing separator. commit is
// only reached after the write and the close both succeeded.
bool write_cover_file(const std::string& folder, const CoverPicture& cover) {
    files::PendingFile pending;
    if (!pending.create(folder + "cover." + cover.extension())) return false;
    const int fd = open_retry(pending.path(), O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    const bool written = write_full(fd, cover.bytes.data(), cover.bytes.size());
    // errno is saved before close, which could overwrite it. A failed write returns with the
    // write's errno; a close failure after a good write returns false with close's errno.
    const int error = errno;
    if (::close(fd) != 0 && written) return false;
    if (!written) {
        errno = error;
        return false;
    }
    return pending.commit();
}

}  // namespace quillon
