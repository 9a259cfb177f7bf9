// The two CDDB URLs (query of a disc, read of one match) built from the
// section "CDDB" of the settings file, read fresh at every request.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Keys of the section "CDDB"; their defaults are in the settings table
// (core/settings.cpp). The configuration dialog edits the same keys.
inline constexpr const char* kCddbSection = "CDDB";
inline constexpr const char* kCddbKeyServer = "Serveur";
inline constexpr const char* kCddbKeyQuery = "Query";
inline constexpr const char* kCddbKeyUser = "user";
inline constexpr const char* kCddbKeySite = "site";
inline constexpr const char* kCddbKeyName = "nom";
inline constexpr const char* kCddbKeyVersion = "version";
inline constexpr const char* kCddbKeyAuto = "Auto";

// Level 6 has the layout of level 5 and carries its texts in UTF-8, so
// titles outside Latin-1 come through.
inline constexpr int kCddbProtocolLevel = 6;
// The greeting always names the program itself, whatever "nom" and "version"
// hold.
inline constexpr const char* kCddbClientName = "Quillon";
inline constexpr const char* kCddbClientVersion = "1.9";

struct CddbServer {
    std::string server;  // "Serveur", glued directly to "Query"
    std::string query;   // "Query"
    std::string user;    // "user"
    std::string site;    // "site"
};

// Reads the four keys with read-or-default (a missing key is written with
// its default); a key present but empty is used as the empty text.
CddbServer read_cddb_server();

// A field of a request as it goes into the URL: the unreserved characters
// (letters, digits, "-", ".", "_", "~") as they are, a blank as "%20" (as the
// download sends the blanks of a URL), every other byte as "%XX". A UTF-8
// text goes out byte by byte, so the server decodes the same text.
std::string cddb_url_encode(std::string_view field);

// An address a server can take for the user's e-mail: one "@" with text on
// both sides, a domain with a dot that neither starts nor ends it, and no
// blank or control character.
bool cddb_is_email_address(std::string_view user);

// server + query + "?cmd=" + query text + "&hello=" + user + "+" + site +
// "+Quillon+1.9&proto=6", every field encoded (cddb_url_encode), the parts of
// the greeting joined by "+" (a blank once the server decodes it).
std::string cddb_query_url(const CddbServer& server, std::string_view query_text);

// As the query URL with the command "cddb read <category> <disc id> ".
std::string cddb_read_url(const CddbServer& server, std::string_view category, std::string_view disc_id);

}  // namespace quillon
