/*
 * Builds the two CDDB request URLs from the server settings. read_cddb_server loads the four
 * fields, and cddb_query_url and cddb_read_url both hand their command to url_with_command. That
 * function appends the encoded command, the greeting and the protocol level. cddb_url_encode
 * percent-encodes each field byte by byte, and cddb_is_email_address checks the shape of the user
 * field.
 */
#include "cddb/urls.h"

#include "core/settings.h"

namespace quillon {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Server and query are glued as they are; only the command and the greeting parts are encoded. The
// "+" joiners are added after encoding, so they stay literal. A "+" inside a field would become
// "%2B".
std::string url_with_command(const CddbServer& s, std::string_view command) {
    std::string url = s.server + s.query + "?cmd=";
    url += cddb_url_encode(command);
    url += "&hello=" + cddb_url_encode(s.user) + "+" + cddb_url_encode(s.site) + "+" +
           cddb_url_encode(kCddbClientName) + "+" + cddb_url_encode(kCddbClientVersion);
    url += "&proto=" + cddb_url_encode(std::to_string(kCddbProtocolLevel));
    return url;
}

}  // namespace

std::string cddb_url_encode(std::string_view field) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(field.size() + field.size() / 2);
    for (const char ch : field) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            // High nibble, then low nibble: "@" (0x40) becomes "%40", and a UTF-8 byte 0xC3
            // becomes "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

bool cddb_is_email_address(std::string_view user) {
    for (const char ch : user) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, so a UTF-8 address is not rejected here.
        if (c <= 0x20 || c == 0x7f) return false;
    }
    const size_t at = user.find('@');
    if (at == std::string_view::npos || at == 0 || user.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view domain = user.substr(at + 1);
    const size_t dot = domain.find('.');
    // "a@.b", "a@b." and "a@b" all fail.
    return !domain.empty() && dot != std::string_view::npos && domain.front() != '.' && domain.back() != '.';
}

CddbServer read_cddb_server() {
    CddbServer s;
    s.server = read_setting(kCddbSection, kCddbKeyServer);
    s.query = read_setting(kCddbSection, kCddbKeyQuery);
    s.user = read_setting(kCddbSection, kCddbKeyUser);
    s.site = read_setting(kCddbSection, kCddbKeySite);
    return s;
}

std::string cddb_query_url(const CddbServer& server, std::string_view query_text) {
    return url_with_command(server, query_text);
}

std::string cddb_read_url(const CddbServer& server, std::string_view category, std::string_view disc_id) {
    // The blank after the disc id is kept, so the command goes out as
    // "cddb%20read%20rock%20<id>%20".
    std::string command = "cddb read ";
    command += category;
    command += ' ';
    command += disc_id;
    command += ' ';
    return url_with_command(server, command);
}

}  // namespace quillon
