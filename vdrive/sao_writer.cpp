#include "vdrive/sao_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "vdrive/sub_channel.h"

namespace quillon::vdrive {

bool parse_cue_sheet(const uint8_t* data, size_t length, int capacity, SaoLayout* out, Asc* why) {
    *why = kInvalidFieldInParameterList;
    // The longest sheet: the catalogue number, lead-in and lead-out, and 99
    // tracks of an ISRC and 100 index points each.
    constexpr size_t kMaxEntries = 2 + 2 + 99 * (2 + 100);
    if (length % 8 != 0 || length < 24 || length > 8 * kMaxEntries) {
        *why = kParameterListLengthError;
        return false;
    }
    SaoLayout layout;
    bool lead_in = false, lead_out = false;
    int last_track = 0, last_index = -1, last_lba = -1000000;
    int isrc_track = 0;  // the track whose ISRC entries came last, until its first entry
    for (size_t at = 0; at < length; at += 8) {
        const uint8_t* e = data + at;
        const int adr = e[0] & 0x0F;
        const uint8_t control = static_cast<uint8_t>(e[0] >> 4);
        if (adr == 2 || adr == 3) {
            // Text in two entries: the catalogue number's 13 digits, or a
            // track's ISRC of 12 letters and digits.
            if (lead_out || at + 16 > length || (data[at + 8] & 0x0F) != adr) return false;
            const uint8_t* second = data + at + 8;
            std::string text;
            if (adr == 2) {
                if (!layout.catalog.empty() || second[7] != 0) return false;
                text.assign(e + 1, e + 8);
                text.append(second + 1, second + 7);
                for (char c : text) {
                    if (c < '0' || c > '9') return false;
                }
                layout.catalog = text;
            } else {
                const int tno = e[1];
                if (second[1] != tno || tno != last_track + 1 || tno > 99 || isrc_track == tno) return false;
                text.assign(e + 2, e + 8);
                text.append(second + 2, second + 8);
                for (char c : text) {
                    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
                }
                layout.isrc[static_cast<size_t>(tno)] = text;
                isrc_track = tno;
            }
            at += 8;
            continue;
        }
        if (adr != 1 || lead_out) return false;
        if (isrc_track != 0 && e[1] != isrc_track) return false;  // an ISRC belongs right before its track
        isrc_track = 0;
        const int tno = e[1], index = e[2], form = e[3];
        const int m = e[5], s = e[6], f = e[7];
        if (s > 59 || f > 74) return false;
        const int lba = msf_to_lba(m, s, f);
        if (!lead_in) {
            if (tno != 0) return false;
            lead_in = true;
            layout.cd_text = form == 0x41;
            continue;
        }
        if (tno == kLeadOutTrack) {
            if (last_track == 0 || lba <= last_lba || lba > capacity) return false;
            layout.leadout = lba;
            lead_out = true;
            continue;
        }
        if (tno < 1 || tno > 99) return false;
        if (form != 0x00 || (control & 0x4) != 0) return false;  // CD-DA, 2352 bytes from the host
        if (tno == last_track) {
            if (index != last_index + 1) return false;
        } else {
            if (tno != last_track + 1 && last_track != 0) return false;
            if (index > 1) return false;
        }
        if (lba < last_lba || (index == 1 && lba < 0)) return false;
        if (layout.points.empty()) layout.first_lba = lba;
        layout.points.push_back({tno, index, lba, control});
        last_track = tno;
        last_index = index;
        last_lba = lba;
    }
    if (!lead_out) return false;
    if (layout.cd_text) layout.first_lba = kLeadInStartLba;
    // Every track needs its INDEX 01.
    for (size_t i = 0; i < layout.points.size(); ++i) {
        const int t = layout.points[i].track;
        bool has_start = false;
        for (const auto& p : layout.points) has_start |= p.track == t && p.index == 1;
        if (!has_start) return false;
    }
    *out = std::move(layout);
    return true;
}

namespace {

// The private burn folders of this process, removed when it ends.
class PrivateBurnFolders {
public:
    ~PrivateBurnFolders() { remove_all(); }
    void add(const std::string& folder) {
        std::lock_guard lock(mutex_);
        folders_.push_back(folder);
    }
    void remove_all() {
        std::lock_guard lock(mutex_);
        for (const std::string& folder : folders_) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
        folders_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> folders_;
};

PrivateBurnFolders& private_burn_folders() {
    static PrivateBurnFolders folders;
    return folders;
}

}  // namespace

std::string default_burn_base() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-burn-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    PrivateBurnFolders& folders = private_burn_folders();
    if (!::mkdtemp(buf.data())) return {};
    folders.add(buf.data());
    return std::string(buf.data()) + "/disc";
}

void remove_private_burn_folders() { private_burn_folders().remove_all(); }

std::unique_ptr<SaoWriter> SaoWriter::start(const SaoLayout& layout, const std::string& base,
                                            bool test_write, std::string* error) {
    std::unique_ptr<SaoWriter> w(new SaoWriter(layout, base, test_write));
    if (test_write) return w;
    std::string pattern = base + ".bin.part-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    w->fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (w->fd_ < 0) {
        *error = "cannot create " + pattern + ": " + std::strerror(errno);
        return nullptr;
    }
    w->temp_path_ = buf.data();
    return w;
}

SaoWriter::~SaoWriter() { abort(); }

void SaoWriter::abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

bool SaoWriter::write(int lba, int count, const uint8_t* data, Asc* why, uint8_t* sense_key) {
    *sense_key = sense::kIllegalRequest;
    if (lba != next_) {
        *why = kInvalidAddressForWrite;
        return false;
    }
    if (count > layout_.leadout - next_) {
        *why = kLbaOutOfRange;
        return false;
    }
    const size_t bytes = write_bytes(lba, count);
    if (bytes == 0) {
        *why = kInvalidAddressForWrite;
        return false;
    }
    if (layout_.cd_text && lba < -kLeadInFrames) {
        // The lead-in's sub-channel: kept to read its CD-Text at the end.
        if (!test_write_) lead_in_.insert(lead_in_.end(), data, data + bytes);
        next_ += count;
        return true;
    }
    if (!test_write_) {
        // Sectors before LBA 0 are the first track's pre-gap in the lead-in area,
        // which no drive reads back; they are not kept.
        const int skip = lba < 0 ? std::min(count, -lba) : 0;
        const int keep = count - skip;
        // Each write goes to the file as it comes, straight from the
        // request's buffer: gathering it first would only copy it once more.
        if (keep > 0 && !write_at(data + static_cast<size_t>(skip) * kRawSectorBytes,
                                  static_cast<size_t>(keep) * kRawSectorBytes,
                                  static_cast<off_t>(lba + skip) * kRawSectorBytes, why, sense_key))
            return false;
    }
    next_ += count;
    return true;
}

size_t SaoWriter::write_bytes(int lba, int count) const {
    if (count <= 0) return 0;
    if (!layout_.cd_text || lba >= -kLeadInFrames) return static_cast<size_t>(count) * kRawSectorBytes;
    if (lba + count > -kLeadInFrames) return 0;  // lead-in and pre-gap in one write
    return static_cast<size_t>(count) * kLeadInSubChannelBytes;
}

bool SaoWriter::write_at(const uint8_t* p, size_t left, off_t pos, Asc* why, uint8_t* sense_key) {
    while (left > 0) {
        ssize_t n = ::pwrite(fd_, p, left, pos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *sense_key = sense::kMediumError;
            *why = kWriteError;
            return false;
        }
        p += n;
        pos += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// The CD-Text of block 0 in a lead-in's R-W sub-channel: per pack type (title,
// performer, songwriter) the texts of the album (element 0) and of tracks 1
// to 99, UTF-8. Each sector's 96 bytes hold four packs of 24 six-bit
// symbols; packs whose CRC is wrong are left out, and every pack counts once
// by its sequence number however often the lead-in repeats it.
std::array<std::vector<std::string>, 3> lead_in_text(const std::vector<uint8_t>& sub) {
    std::array<std::vector<std::string>, 3> texts;
    for (auto& t : texts) t.assign(100, std::string());
    std::array<std::array<uint8_t, kCdTextPackBytes>, 256> by_sequence{};
    std::array<bool, 256> have{};
    for (size_t at = 0; at + 24 <= sub.size(); at += 24) {
        std::array<uint8_t, kCdTextPackBytes> pack{};
        for (size_t g = 0; g < 6; ++g) {
            uint32_t bits = 0;
            for (size_t s = 0; s < 4; ++s) bits = bits << 6 | (sub[at + 4 * g + s] & 0x3Fu);
            pack[3 * g] = static_cast<uint8_t>(bits >> 16);
            pack[3 * g + 1] = static_cast<uint8_t>(bits >> 8);
            pack[3 * g + 2] = static_cast<uint8_t>(bits);
        }
        if (sub_channel_crc(pack.data(), 16) != (pack[16] << 8 | pack[17])) continue;
        if ((pack[3] & 0x70) != 0 || have[pack[2]]) continue;  // another block, or seen before
        have[pack[2]] = true;
        by_sequence[pack[2]] = pack;
    }
    for (int k = 0; k < 3; ++k) {
        std::vector<std::string>& out = texts[static_cast<size_t>(k)];
        int track = -1;
        std::string current;
        for (size_t q = 0; q < 256; ++q) {
            const auto& pack = by_sequence[q];
            if (!have[q] || pack[0] != 0x80 + k) continue;
            if (track < 0) track = pack[1];
            for (size_t i = 4; i < 16; ++i) {
                if (pack[i] != 0) {
                    current += static_cast<char>(pack[i]);
                    continue;
                }
                if (track >= 0 && track < 100) {
                    std::string utf8;
                    for (char c : current) {
                        const auto b = static_cast<unsigned char>(c);
                        if (b < 0x80) {
                            utf8 += c;
                        } else {
                            utf8 += static_cast<char>(0xC0 | b >> 6);
                            utf8 += static_cast<char>(0x80 | (b & 0x3F));
                        }
                    }
                    // A text of one TAB repeats the previous track's.
                    out[static_cast<size_t>(track)] = current == "\t" && track > 0 ? out[static_cast<size_t>(track) - 1] : utf8;
                }
                current.clear();
                ++track;
            }
        }
    }
    return texts;
}

// A cue file's TITLE, PERFORMER or SONGWRITER line, or "" for no text; a
// double quote inside becomes a single one.
std::string text_line(const char* indent, const char* key, std::string value) {
    if (value.empty()) return "";
    for (char& c : value) {
        if (c == '"') c = '\'';
        if (c == '\r' || c == '\n') c = ' ';
    }
    return std::string(indent) + key + " \"" + value + "\"\r\n";
}

bool write_file(const std::string& path, const std::string& text) {
    std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool SaoWriter::finish(std::string* cue_path, std::string* error) {
    if (test_write_ || !complete() || fd_ < 0) {
        *error = "the session is not complete";
        return false;
    }
    const std::string bin = base_ + ".bin";
    const std::string cue = base_ + ".cue";
    // The bin holds every sector from LBA 0 to the lead-out, also where nothing
    // was written (silence). A virtual disc needs no flush to the storage
    // device: it only has to be whole when the drive reads it back.
    if (::ftruncate(fd_, static_cast<off_t>(layout_.leadout) * kRawSectorBytes) != 0) {
        *error = "cannot write " + temp_path_ + ": " + std::strerror(errno);
        return false;
    }
    std::string name = bin.substr(bin.rfind('/') + 1);
    std::string text;
    if (!layout_.catalog.empty()) text += "CATALOG " + layout_.catalog + "\r\n";
    // The CD-Text the lead-in carried, as a pressed disc's cue sheet has it.
    const std::array<std::vector<std::string>, 3> cd_text = lead_in_text(lead_in_);
    const auto& [titles, performers, songwriters] = cd_text;
    text += text_line("", "PERFORMER", performers[0]);
    text += text_line("", "TITLE", titles[0]);
    text += text_line("", "SONGWRITER", songwriters[0]);
    text += "FILE \"" + name + "\" BINARY\r\n";
    int track = 0;
    for (size_t i = 0; i < layout_.points.size(); ++i) {
        const auto& p = layout_.points[i];
        if (p.track != track) {
            track = p.track;
            char line[32];
            std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\r\n", track);
            text += line;
            const auto t = static_cast<size_t>(track);
            text += text_line("    ", "TITLE", titles[t]);
            text += text_line("    ", "PERFORMER", performers[t]);
            text += text_line("    ", "SONGWRITER", songwriters[t]);
            std::string flags;
            if (p.control & 0x8) flags += " 4CH";
            if (p.control & 0x2) flags += " DCP";
            if (p.control & 0x1) flags += " PRE";
            if (!flags.empty()) text += "    FLAGS" + flags + "\r\n";
            const std::string& isrc = layout_.isrc[static_cast<size_t>(track)];
            if (!isrc.empty()) text += "    ISRC " + isrc + "\r\n";
        }
        if (p.lba < 0) {
            // The first track's pre-gap in the lead-in area is not in the bin;
            // audio kept before its INDEX 01 (hidden audio) is.
            const bool hidden = i + 1 < layout_.points.size() && layout_.points[i + 1].track == p.track &&
                                layout_.points[i + 1].lba > 0;
            if (p.index == 0 && hidden) text += "    INDEX 00 " + msf_text(0) + "\r\n";
            continue;
        }
        char line[32];
        std::snprintf(line, sizeof line, "    INDEX %02d ", p.index);
        text += line + msf_text(p.lba) + "\r\n";  // the bin starts at LBA 0
    }
    ::close(fd_);
    fd_ = -1;
    if (std::rename(temp_path_.c_str(), bin.c_str()) != 0) {
        *error = "cannot rename " + temp_path_ + " to " + bin + ": " + std::strerror(errno);
        return false;
    }
    temp_path_.clear();
    if (!write_file(cue, text)) {
        *error = "cannot write " + cue;
        return false;
    }
    *cue_path = cue;
    return true;
}

}  // namespace quillon::vdrive
