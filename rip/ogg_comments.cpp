#include "rip/ogg_comments.h"

#include <ogg/ogg.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "rip/file_io.h"

namespace quillon {

namespace {

constexpr std::string_view kVorbisMagic("\x03vorbis", 7);
constexpr std::string_view kOpusMagic("OpusTags", 8);

bool starts_with(const std::vector<unsigned char>& p, std::string_view magic) {
    return p.size() >= magic.size() && std::memcmp(p.data(), magic.data(), magic.size()) == 0;
}

// Reads the little-endian length at `at`, moving past it; nullopt past the end.
std::optional<uint32_t> read_u32(const std::vector<unsigned char>& p, size_t& at) {
    if (at > p.size() || p.size() - at < 4) return std::nullopt;
    const uint32_t v = p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
    at += 4;
    return v;
}

void put_u32(std::vector<unsigned char>& out, size_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i) & 0xFF));
}

void put_text(std::vector<unsigned char>& out, std::string_view text) {
    put_u32(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Whether the comment `c` ("NAME=value") has the name `name`, ignoring case.
bool has_name(std::string_view c, std::string_view name) {
    return c.size() > name.size() && c[name.size()] == '=' && strncasecmp(c.data(), name.data(), name.size()) == 0;
}

// Reads the stream's pages one by one.
class PageReader {
public:
    explicit PageReader(int fd) : fd_(fd) { ogg_sync_init(&sync_); }
    ~PageReader() { ogg_sync_clear(&sync_); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // 1: a page; 0: the end of the input, clean; -1: damage or a read error.
    int next(ogg_page& page) {
        for (;;) {
            const int r = ogg_sync_pageout(&sync_, &page);
            if (r == 1) return 1;
            if (r < 0) return -1;  // bytes skipped: not a clean stream
            char* buffer = ogg_sync_buffer(&sync_, kChunk);
            if (!buffer) return -1;
            ssize_t n;
            do n = ::read(fd_, buffer, kChunk);
            while (n < 0 && errno == EINTR);
            if (n < 0) return -1;
            if (n == 0) return sync_.fill > sync_.returned ? -1 : 0;  // a page cut short
            ogg_sync_wrote(&sync_, static_cast<long>(n));
        }
    }

private:
    static constexpr long kChunk = 1 << 16;
    int fd_;
    ogg_sync_state sync_{};
};

bool write_page(int out, const ogg_page& page) {
    return write_full(out, page.header, static_cast<size_t>(page.header_len)) &&
           write_full(out, page.body, static_cast<size_t>(page.body_len));
}

// Holds an ogg_stream_state for the length of a scope.
struct StreamState {
    ogg_stream_state state{};
    bool made = false;
    ~StreamState() {
        if (made) ogg_stream_clear(&state);
    }
    void init(int serial) {
        ogg_stream_init(&state, serial);
        made = true;
    }
};

}  // namespace

std::vector<unsigned char> rebuild_comment_packet(const std::vector<unsigned char>& packet,
                                                  const std::vector<std::pair<std::string, std::string>>& fields) {
    const bool vorbis = starts_with(packet, kVorbisMagic);
    const bool opus = starts_with(packet, kOpusMagic);
    if (!vorbis && !opus) return {};
    size_t at = vorbis ? kVorbisMagic.size() : kOpusMagic.size();
    const std::optional<uint32_t> vendor_size = read_u32(packet, at);
    if (!vendor_size || packet.size() - at < *vendor_size) return {};
    const std::string_view vendor(reinterpret_cast<const char*>(packet.data() + at), *vendor_size);
    at += *vendor_size;
    const std::optional<uint32_t> count = read_u32(packet, at);
    if (!count) return {};
    std::vector<std::string> comments;
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint32_t> size = read_u32(packet, at);
        if (!size || packet.size() - at < *size) return {};
        comments.emplace_back(reinterpret_cast<const char*>(packet.data() + at), *size);
        at += *size;
    }
    const std::vector<unsigned char> rest(packet.begin() + static_cast<long>(at), packet.end());
    if (vorbis && (rest.empty() || (rest[0] & 1) == 0)) return {};  // the framing bit

    for (const auto& [name, value] : fields) {
        const std::string comment = name + "=" + value;
        bool placed = false;
        for (auto it = comments.begin(); it != comments.end();) {
            if (!has_name(*it, name)) {
                ++it;
            } else if (!placed) {
                *it++ = comment;
                placed = true;
            } else {
                it = comments.erase(it);
            }
        }
        if (!placed) comments.push_back(comment);
    }

    std::vector<unsigned char> out(packet.begin(), packet.begin() + static_cast<long>(vorbis ? kVorbisMagic.size()
                                                                                            : kOpusMagic.size()));
    put_text(out, vendor);
    put_u32(out, comments.size());
    for (const std::string& c : comments) put_text(out, c);
    if (opus && !rest.empty() && (rest[0] & 1) == 0) {
        // Padding: as much of it as keeps the packet's size.
        const size_t used = out.size();
        const size_t room = packet.size() > used ? packet.size() - used : 0;
        out.insert(out.end(), std::min(room, rest.size()), 0);
    } else {
        out.insert(out.end(), rest.begin(), rest.end());  // Vorbis's framing bit, Opus's binary data
    }
    return out;
}

bool copy_with_ogg_comments(int in, int out, const std::vector<std::pair<std::string, std::string>>& fields) {
    PageReader reader(in);
    StreamState input;
    ogg_page page;
    int serial = 0;
    long header_pages = 0;
    size_t needed = 0;  // header packets: 3 for Vorbis, 2 for Opus
    std::vector<std::vector<unsigned char>> headers;

    // The header packets, from the pages that hold them.
    while (needed == 0 || headers.size() < needed) {
        if (reader.next(page) != 1) return false;
        if (header_pages == 0) {
            if (!ogg_page_bos(&page)) return false;
            serial = ogg_page_serialno(&page);
            input.init(serial);
        } else if (ogg_page_serialno(&page) != serial || ogg_page_bos(&page)) {
            return false;  // another stream: not one of our files
        }
        ++header_pages;
        if (ogg_stream_pagein(&input.state, &page) != 0) return false;
        ogg_packet packet;
        int r;
        while ((r = ogg_stream_packetout(&input.state, &packet)) != 0) {
            if (r < 0) return false;
            headers.emplace_back(packet.packet, packet.packet + packet.bytes);
            if (headers.size() == 1) {
                const auto& id = headers.front();
                if (starts_with(id, std::string_view("\x01vorbis", 7))) needed = 3;
                else if (starts_with(id, std::string_view("OpusHead", 8))) needed = 2;
                else return false;
            }
            if (needed != 0 && headers.size() > needed) return false;  // audio shares a header page
        }
    }
    const bool opus = needed == 2;
    std::vector<unsigned char> comments = rebuild_comment_packet(headers[1], fields);
    if (comments.empty()) return false;
    headers[1] = std::move(comments);

    // The new header pages: the identification header alone on the first,
    // the rest starting on a page of their own (Opus: the comment header
    // alone too), the audio on a fresh page as before.
    StreamState output;
    output.init(serial);
    long written_pages = 0;
    for (size_t i = 0; i < headers.size(); ++i) {
        ogg_packet packet{};
        packet.packet = headers[i].data();
        packet.bytes = static_cast<long>(headers[i].size());
        packet.b_o_s = i == 0 ? 1 : 0;
        packet.granulepos = 0;
        packet.packetno = static_cast<ogg_int64_t>(i);
        if (ogg_stream_packetin(&output.state, &packet) != 0) return false;
        if (i == 0 || (opus && i == 1) || i + 1 == headers.size()) {
            ogg_page made;
            while (ogg_stream_flush(&output.state, &made) != 0) {
                if (!write_page(out, made)) return false;
                ++written_pages;
            }
        }
    }

    // Every later page as it is, renumbered when the header's page count
    // changed.
    const long shift = written_pages - header_pages;
    bool first = true;
    for (;;) {
        const int r = reader.next(page);
        if (r == 0) return !first;  // a stream with no audio page is no file of ours
        if (r < 0) return false;
        if (ogg_page_serialno(&page) != serial || ogg_page_bos(&page)) return false;
        if (first && ogg_page_continued(&page)) return false;  // audio began in a header page
        first = false;
        if (shift != 0) {
            const auto number = static_cast<uint32_t>(ogg_page_pageno(&page) + shift);
            for (int i = 0; i < 4; ++i) page.header[18 + i] = static_cast<unsigned char>(number >> (8 * i) & 0xFF);
            ogg_page_checksum_set(&page);
        }
        if (!write_page(out, page)) return false;
    }
}

}  // namespace quillon
