#include "cddb/urls.h"

#include "core/settings.h"

namespace quillon {
namespace {

std::string url_with_command(const CddbServer& s, std::string_view command) {
    std::string url = s.server + s.query + "?cmd=";
    url += command;
    url += "&hello=" + s.user + "+" + s.site + "+" + kCddbClientName + "+" + kCddbClientVersion;
    url += "&proto=" + std::to_string(kCddbProtocolLevel);
    return url;
}

}  // namespace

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
    std::string command = "cddb read ";
    command += category;
    command += ' ';
    command += disc_id;
    command += ' ';
    return url_with_command(server, command);
}

}  // namespace quillon
