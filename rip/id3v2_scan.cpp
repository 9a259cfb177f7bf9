#include "rip/id3v2_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quillon {

namespace {

constexpr size_t kHeaderBytes = 10;

uint32_t syncsafe(const uint8_t* p) {
    return (uint32_t{p[0]} & 0x7F) << 21 | (uint32_t{p[1]} & 0x7F) << 14 | (uint32_t{p[2]} & 0x7F) << 7 |
           (uint32_t{p[3]} & 0x7F);
}

uint32_t big_endian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Undoes unsynchronisation: every 0xFF 0x00 pair stands for 0xFF.
std::vector<uint8_t> resynchronised(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
    }
    return out;
}

// Reads the whole of `fd` from its start up to `size` bytes; false on a
// read error or a file shorter than that.
bool read_exactly(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Inflates `data` a block at a time, counting what comes out; false as soon
// as more than `room` bytes would come. Data that is no zlib stream counts
// as nothing: a tag library gets nothing out of it either.
bool inflates_within(const uint8_t* data, size_t size, size_t room, size_t& produced) {
    produced = 0;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    std::array<uint8_t, 64 * 1024> block;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    bool within = true;
    for (;;) {
        stream.next_out = block.data();
        stream.avail_out = static_cast<uInt>(block.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += block.size() - stream.avail_out;
        if (produced > room) {
            within = false;
            break;
        }
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) break;  // broken, or the input ended: nothing more comes
        if (stream.avail_out != 0 && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    return within;
}

}  // namespace

Id3v2Scan scan_id3v2_tag(const std::string& path, size_t frame_cap, size_t tag_cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Id3v2Scan::none;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Id3v2Scan::none;

    uint8_t header[kHeaderBytes];
    if (!read_exactly(fd, header, kHeaderBytes)) return Id3v2Scan::none;
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] < 2 || header[3] > 4 ||
        header[4] == 0xFF)
        return Id3v2Scan::none;
    for (int i = 6; i < 10; ++i)
        if (header[i] & 0x80) return Id3v2Scan::none;
    const int version = header[3];
    const uint8_t flags = header[5];
    // ID3v2.2 frames are never compressed one by one.
    if (version == 2) return Id3v2Scan::safe;

    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    const uint64_t declared = syncsafe(header + 6);
    const size_t tag_size =
        static_cast<size_t>(std::min<uint64_t>(declared, file_size > kHeaderBytes ? file_size - kHeaderBytes : 0));
    std::vector<uint8_t> whole(kHeaderBytes + tag_size);
    if (!read_exactly(fd, whole.data(), whole.size())) return Id3v2Scan::none;
    std::vector<uint8_t> tag(whole.begin() + kHeaderBytes, whole.end());
    // Version 3 unsynchronises the whole tag, frame headers included.
    const bool tag_unsynchronised = (flags & 0x80) != 0;
    if (version == 3 && tag_unsynchronised) tag = resynchronised(tag.data(), tag.size());

    size_t pos = 0;
    if (flags & 0x40) {  // an extended header comes first
        if (tag.size() < 4) return Id3v2Scan::safe;
        pos = version == 3 ? 4 + size_t{big_endian(tag.data())} : size_t{syncsafe(tag.data())};
    }

    size_t total = 0;
    while (pos + kHeaderBytes <= tag.size()) {
        const uint8_t* frame = tag.data() + pos;
        if (frame[0] == 0) break;  // padding
        const size_t size = version == 3 ? big_endian(frame + 4) : syncsafe(frame + 4);
        const uint8_t format = frame[9];
        const size_t start = pos + kHeaderBytes;
        if (size > tag.size() - start) break;  // beyond the tag: a reader stops here too
        pos = start + size;

        bool compressed = false, encrypted = false;
        size_t skip = 0;  // bytes between the frame header and the compressed data
        bool frame_unsynchronised = false;
        size_t declared_size = 0;
        if (version == 3) {
            compressed = (format & 0x80) != 0;
            encrypted = (format & 0x40) != 0;
            if (compressed) {
                if (size < 4) continue;
                declared_size = big_endian(frame + kHeaderBytes);
                skip += 4;
            }
            if (encrypted) ++skip;
            if (format & 0x20) ++skip;  // group
        } else {
            compressed = (format & 0x08) != 0;
            encrypted = (format & 0x04) != 0;
            frame_unsynchronised = (format & 0x02) != 0 || tag_unsynchronised;
            if (format & 0x40) ++skip;  // group
            if (encrypted) ++skip;
            if (format & 0x01) {  // data length indicator
                if (size < skip + 4) continue;
                declared_size = syncsafe(frame + kHeaderBytes + skip);
                skip += 4;
            }
        }
        if (!compressed || encrypted || size <= skip) continue;
        if (declared_size > frame_cap) return Id3v2Scan::too_large;

        std::vector<uint8_t> resynced;
        const uint8_t* data = frame + kHeaderBytes + skip;
        size_t data_size = size - skip;
        if (frame_unsynchronised) {
            resynced = resynchronised(data, data_size);
            data = resynced.data();
            data_size = resynced.size();
        }
        size_t produced = 0;
        const size_t room = std::min(frame_cap, tag_cap - total);
        if (!inflates_within(data, data_size, room, produced)) return Id3v2Scan::too_large;
        total += produced;
    }
    return Id3v2Scan::safe;
}

}  // namespace quillon
