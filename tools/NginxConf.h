#pragma once
// An nginx site that serves a published storage folder itself, on the service's own paths, so
// that file bytes never pass through the content service: the static route as it is, the
// signed route after nginx asks the service (auth_request) whether the signature holds. The
// signing key stays with the service; the signed-URL endpoints are passed on to it.
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

struct NginxSite {
    std::filesystem::path storage;         // the published storage folder (must exist)
    std::vector<std::string> services;     // "http://host:port" of each copy of the service
    std::string listen = "127.0.0.1:8081"; // plain listener: "host:port" or a port
    std::string tlsListen;                 // TLS listener, with certFile and keyFile; "": none
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    // Non-empty: a whole nginx.conf that keeps its pid, logs and temporary files in this
    // folder, for `nginx -p DIR -c FILE` as an ordinary user. Empty: the site alone (an
    // `upstream` and a `server` block for the http context, e.g. /etc/nginx/sites-enabled/).
    std::filesystem::path standalone;
    int workers = 0; // worker processes of a standalone config; 0: one per core
};

// The config text. Throws std::invalid_argument naming the option at fault.
std::string nginxConf(const NginxSite& site);

// Writes nginxConf(site) to `out`, creating the standalone folder when one is asked for.
void writeNginxConf(const NginxSite& site, const std::filesystem::path& out);

} // namespace tools
