/*
 * Accepts a typed server address only when no byte is at or below space, DEL, '?', '#' or a
 * backslash, and when the text parses strictly as an http or https URL that is written with "://"
 * and has a host.
 */
#include "toolkit/web_address.h"

#include <QString>
#include <QUrl>

#include <string_view>

namespace quillon {

bool is_web_server_address(const std::string& server) {
    constexpr std::string_view forbidden = "?#\\";
    for (char c : server) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || forbidden.find(c) != std::string_view::npos) return false;
    }
    const QUrl url(QString::fromStdString(server), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const auto length = static_cast<size_t>(scheme.size());
    const bool web = server.size() > length + 3 && server.compare(length, 3, "://") == 0;  // not "http:host"
    return url.isValid() && web && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace quillon
