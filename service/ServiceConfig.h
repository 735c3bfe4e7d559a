#pragma once
// Everything the content service needs to run. `load` reads the JSON config file and the key
// files it names; tests and embedding programs fill the struct directly.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace service {

// The host names that the URLs handed out are built from; the config's "hosts" object is the
// app's, so its other members are accepted and ignored.
struct ServiceHosts {
    std::string contentCdn;   // "content_cdn": host of every signed URL but the catalogue's
    std::string catalogueCdn; // "catalogue_cdn": host of the catalogue's (plain http) URL
};

struct ServiceConfig {
    std::filesystem::path storage;
    std::string http;  // "host:port" of the plain listener; port 0 picks one; empty: none
    std::string https; // the same for the TLS listener
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    std::vector<std::string> apiKeys;
    std::string signingKey;
    std::int64_t urlTtlSeconds = 900;
    ServiceHosts hosts;
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxFiles = 1024;
    int threads = 0; // I/O threads shared by both listeners; 0: one per core (at least 2)
    // A client has this long from connecting (or from the previous answer) to send a whole
    // request header, the TLS handshake included; the body then gets as long again.
    std::int64_t headerTimeoutMs = 10000;
    // Request-log lines waiting for a slow sink; more are dropped (and counted).
    std::size_t requestLogLines = 65536;
    std::string ownerDisplayName = "varnelar-content";
    std::string ownerId = "varnelar-content";

    // Relative file names in the config are taken from the config file's folder. Throws
    // std::runtime_error with a message that names the key or file at fault (never a secret).
    static ServiceConfig load(const std::filesystem::path& file);

    // Throws std::runtime_error when a value cannot work (no listener, short signing key, ...).
    void validate() const;
};

} // namespace service
