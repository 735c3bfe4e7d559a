/*
 * Builds the text of an nginx configuration from an NginxSite and writes it to a file. siteText
 * makes the upstream and server blocks, passing listeners, service addresses and paths through
 * helpers that throw std::invalid_argument when the input has the wrong form. nginxConf returns
 * this text as it is, or indents it and wraps it into a whole configuration when a standalone
 * folder is set. writeNginxConf asks for the complete text before it touches the disk, so a bad
 * option leaves no new file or folder behind.
 */
#include "tools/NginxConf.h"

#include "service/StorageLayout.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace tools {
namespace {

namespace layout = service::layout;

std::invalid_argument bad(const std::string& option, const std::string& what) {
    return std::invalid_argument(option + ": " + what);
}

bool isPort(std::string_view text) {
    // Five digits at most keep std::stoi within an int; 99999 gets as far as the range test and
    // fails there.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int port = std::stoi(std::string(text));
    return port >= 1 && port <= 65535;
}

// A host name, an IPv4 address, "*" or a bracketed IPv6 address: nothing nginx would read as
// syntax.
bool isHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
                   std::string_view::npos;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' &&
            c != '*')
            return false;
    return true;
}

// "host:port", "[v6]:port" or a bare port.
std::string address(const std::string& text, const std::string& option) {
    if (isPort(text)) return text;
    // The last colon splits host and port, because an IPv6 address has colons of its own:
    // "[::1]:8081" gives "[::1]" and "8081".
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || !isHost(std::string_view(text).substr(0, colon)) ||
        !isPort(std::string_view(text).substr(colon + 1)))
        throw bad(option, "expected host:port or a port, not \"" + text + "\"");
    return text;
}

// "http://host[:port][/]" to "host:port".
std::string upstream(const std::string& url) {
    static constexpr std::string_view scheme = "http://";
    std::string_view rest(url);
    if (rest.substr(0, scheme.size()) != scheme)
        throw bad("--service",
                  "expected http://host:port of the service's plain listener, not \"" + url + "\"");
    rest.remove_prefix(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::size_t colon = rest.rfind(':');
    // A colon with a "]" after it belongs to the IPv6 address, not to a port: "[::1]" has none and
    // gets 80, "[::1]:9000" has 9000. A path ends up in the port or host text and fails the checks
    // there, as "80/x" does.
    bool hasPort = colon != std::string_view::npos && rest.find(']', colon) == rest.npos;
    std::string_view host = hasPort ? rest.substr(0, colon) : rest;
    if (!isHost(host) || host.find('*') != host.npos ||
        (hasPort && !isPort(rest.substr(colon + 1))))
        throw bad("--service", "expected http://host:port (no path), not \"" + url + "\"");
    return std::string(host) + ":" + (hasPort ? std::string(rest.substr(colon + 1)) : "80");
}

// A path as a quoted nginx string. Quotes, backslashes and "$" (a variable in most
// directives) have no safe spelling there, so such a path is refused.
std::string quoted(const std::filesystem::path& path, const std::string& option) {
    // Made absolute here because nginx would resolve a relative path against its own prefix, not
    // the current folder.
    std::string text = std::filesystem::absolute(path).lexically_normal().string();
    // Unsigned, so that the bytes of UTF-8 letters (0x80 and up) do not turn negative and pass for
    // control characters.
    for (unsigned char c : text)
        if (c == '"' || c == '\\' || c == '$' || c < 0x20 || c == 0x7f)
            throw bad(option, "nginx cannot take the path \"" + text +
                                  "\" (quote, backslash, \"$\" or control character)");
    return "\"" + text + "\"";
}

std::string folder(const std::filesystem::path& path, const std::string& option) {
    std::string text = quoted(path, option);
    text.pop_back(); // the closing quote
    // nginx's alias appends the rest of the URI to this text as it stands, so the folder has to
    // end in a slash; "/" itself does not get a second one.
    if (text.back() != '/') text += '/';
    return text + '"';
}

std::string siteText(const NginxSite& site) {
    std::error_code ec;
    if (!std::filesystem::is_directory(site.storage, ec))
        throw bad("--storage", "no folder " + site.storage.string() + " (publish into it first)");
    if (site.services.empty()) throw bad("--service", "give the service's address");
    const bool tls = !site.tlsListen.empty();
    if (tls && (site.certFile.empty() || site.keyFile.empty()))
        throw bad("--listen-tls", "needs --cert and --key");
    // The path has passed the test for control characters, so it cannot break out of the comment
    // line it is also written to.
    const std::string storage = folder(site.storage, "--storage");
    const std::string prefix(layout::kServerPath);
    const std::string signedPrefix = std::string(layout::kSignedRoute) + prefix.substr(1);

    std::string out;
    out += "# The content service's storage, served by nginx: " + storage + ".\n";
    out += "# Written by varnelar-content nginx-conf.\n\n";
    out += "upstream varnelar_content_service {\n";
    for (auto& url : site.services)
        out += "    server " + upstream(url) + ";\n";
    // Idle connections are reused only with HTTP/1.1 and an empty Connection header, which is why
    // the proxied locations below set both.
    out += "    keepalive 32;\n}\n\n";

    // The request line with its query would put every signature into the log.
    out += "# Requests are logged by path: a signed URL's query is its signature.\n";
    out += "log_format varnelar_paths '$remote_addr - $remote_user [$time_local] "
           "\"$request_method $uri $server_protocol\" $status $body_bytes_sent "
           "\"$http_user_agent\"';\n\n";
    out += "server {\n";
    out += "    listen " + address(site.listen, "--listen") + ";\n";
    out += "    access_log " +
           (site.standalone.empty() ? std::string("/var/log/nginx/access.log")
                                    : quoted(site.standalone / "access.log", "--standalone")) +
           " varnelar_paths;\n";
    if (tls) {
        out += "    listen " + address(site.tlsListen, "--listen-tls") + " ssl;\n";
        out += "    ssl_certificate " + quoted(site.certFile, "--cert") + ";\n";
        out += "    ssl_certificate_key " + quoted(site.keyFile, "--key") + ";\n";
        out += "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    }
    // In a location with alias, $document_root is the alias folder, so links on the way to the
    // storage are followed and those below it are not. Bundles are published without a file ending
    // and so go out with the default type.
    out += R"(    server_name _;
    server_tokens off;

    # Files go out from the kernel, whole or as one byte range (several ranges get the whole
    # file, as from the service). ETag is nginx's own ("mtime-size"): it changes whenever a
    # publish changes a file, and the app checks each body against the listing's MD5 anyway.
    sendfile on;
    tcp_nopush on;
    max_ranges 1;
    etag on;
    if_modified_since exact;
    # No link is followed below the storage folder, to a file or a folder, inside or out.
    disable_symlinks on from=$document_root;
    # Stored files keep their names across publishes: caches must revalidate before reuse.
    add_header Cache-Control "no-cache";
    types {
        application/json json;
        image/jpeg jpg jpeg;
        image/png png;
        model/gltf-binary glb;
    }
    default_type application/octet-stream;

)";
    out += "    # The static route: what the app fetches (it drops the query of its URLs).\n";
    out += "    location ^~ " + prefix + " {\n";
    out += "        alias " + storage + ";\n    }\n\n";
    out += "    # The signed route: served only when the service says the signature holds.\n";
    out += "    location ^~ " + signedPrefix + " {\n";
    // nginx makes a subrequest to that location first: a 2xx answer lets the file go out, 401 or
    // 403 is passed on as the refusal.
    out += "        auth_request /_varnelar_verify;\n";
    out += "        alias " + storage + ";\n    }\n\n";
    out += "    location = /_varnelar_verify {\n";
    out += "        internal;\n";
    out += "        proxy_pass http://varnelar_content_service" +
           std::string(layout::kVerifyRoute) + ";\n";
    out += "        proxy_pass_request_body off;\n";
    // The client's headers are not the service's business, and 20 KB of them would make the
    // check itself fail.
    out += "        proxy_pass_request_headers off;\n";
    // The body is not passed on, so the service must not be told a length to wait for.
    out += "        proxy_set_header Content-Length \"\";\n";
    // $request_uri is the URI as the client sent it, with the query that holds the signature; $uri
    // would lack it.
    out +=
        "        proxy_set_header " + std::string(layout::kOriginalUriHeader) + " $request_uri;\n";
    out += "        proxy_http_version 1.1;\n";
    out += "        proxy_set_header Connection \"\";\n    }\n\n";

    out += "    # The signed-URL API stays with the service.\n";
    for (auto endpoint : layout::kSignedUrlEndpoints) {
        out += "    location = " + std::string(endpoint) + " {\n";
        out += "        proxy_pass http://varnelar_content_service;\n";
        out += "        proxy_http_version 1.1;\n";
        out += "        proxy_set_header Connection \"\";\n    }\n";
    }
    out += "\n    location / {\n        return 404;\n    }\n}\n";
    return out;
}

} // namespace

std::string nginxConf(const NginxSite& site) {
    std::string text = siteText(site);
    if (site.standalone.empty()) return text;
    if (site.workers < 0) throw bad("--workers", "must not be negative");

    const std::string dir = folder(site.standalone, "--standalone");
    // dir ends in its closing quote: that is cut off, the name added and the quote put back, so
    // "/run/x/" and nginx.pid become "/run/x/nginx.pid".
    auto in = [&](const char* name) { return dir.substr(0, dir.size() - 1) + name + "\""; };
    std::string indented;
    // Relies on siteText ending with a line break: then find succeeds for the last line too.
    // Without it, end would be npos, at would wrap to 0 and the loop would start again.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        indented += (line.empty() ? "" : "    ") + line + "\n";
        at = end + 1;
    }
    std::string out = "# A whole nginx.conf for the content service's storage; run it with\n"
                      "#   nginx -p DIR -c FILE -g 'daemon off;'\n"
                      "# (as root, add 'user NAME;' for a user that can read the storage).\n";
    out += "worker_processes " + (site.workers ? std::to_string(site.workers) : "auto") + ";\n";
    out += "pid " + in("nginx.pid") + ";\nerror_log " + in("error.log") + " warn;\n";
    out += "events {\n    worker_connections 4096;\n}\n\nhttp {\n";
    // nginx's built-in places for these are often writable by root alone, and a standalone config
    // has to run for an ordinary user.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        out += "    " + std::string(temp) + "_temp_path " + in(temp) + ";\n";
    out += "\n" + indented + "}\n";
    return out;
}

void writeNginxConf(const NginxSite& site, const std::filesystem::path& out) {
    std::string text = nginxConf(site);
    if (!site.standalone.empty()) std::filesystem::create_directories(site.standalone);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    // The stream buffers its output, so a full disk may show only at the flush.
    if (!(file << text) || !file.flush()) throw std::runtime_error("cannot write " + out.string());
}

} // namespace tools
