/*
 * Builds a ServiceConfig from a JSON file and checks that its values can work together. load
 * parses the document, refuses unknown top-level keys, reads the values through small typed
 * helpers, then reads the API keys and the signing key from the files it names, and ends with
 * validate. validate looks only at the struct, so it serves configs filled in by code as well.
 * Problems surface as exceptions, and load puts the config file's name in front of the message.
 */
#include "service/ServiceConfig.h"

#include "service/ApiKeys.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace service {
namespace {

using nlohmann::json;

// Returns the exception instead of throwing it, so each caller writes the throw and the end of
// that path is visible there.
std::runtime_error configError(const std::filesystem::path& file, const std::string& what) {
    return std::runtime_error("config " + file.string() + ": " + what);
}

// Strips newlines, carriage returns and spaces from the end only, so a key file written with a
// final newline gives the bare key. Leading and inner characters stay part of the secret. An empty
// file gives an empty string, which validate refuses as too short.
std::string readSecret(const std::filesystem::path& file, const char* what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read the ") + what + " " + file.string());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

ServiceConfig ServiceConfig::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw configError(file, "cannot be read");
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::parse_error& e) {
        throw configError(file, std::string("not valid JSON: ") + e.what());
    }
    if (!doc.is_object()) throw configError(file, "must be a JSON object");

    static const std::set<std::string> known = {"http",
                                                "https",
                                                "cert_file",
                                                "key_file",
                                                "api_keys_file",
                                                "signing_key_file",
                                                "url_ttl_seconds",
                                                "hosts",
                                                "max_body_bytes",
                                                "max_files",
                                                "threads",
                                                "header_timeout_seconds",
                                                "owner",
                                                "storage"};
    // A misspelt optional key such as "thread" is refused here; otherwise its default would apply
    // unnoticed. Only the top level is checked this way.
    for (auto& [k, v] : doc.items())
        if (!known.count(k)) throw configError(file, "unknown key \"" + k + "\"");

    // Empty when the config is given as a bare file name, which leaves relative paths to the
    // working directory.
    const auto base = file.parent_path();
    auto text = [&](const char* key, bool required) -> std::string {
        if (!doc.contains(key)) {
            if (required) throw configError(file, std::string("missing \"") + key + "\"");
            return {};
        }
        if (!doc[key].is_string())
            throw configError(file, std::string("\"") + key + "\" must be a string");
        return doc[key].get<std::string>();
    };
    auto path = [&](const char* key, bool required) -> std::filesystem::path {
        std::string value = text(key, required);
        // An empty value must stay an empty path: joined to the folder "conf" it would become
        // "conf/", and the empty() tests in validate would no longer catch it.
        if (value.empty()) return {};
        std::filesystem::path p(value);
        return p.is_absolute() ? p : base / p;
    };
    auto number = [&](const char* key, std::int64_t fallback) -> std::int64_t {
        // The fallback covers only an absent key; one present with another type, such as "8" in
        // quotes or 8.5, is an error.
        if (!doc.contains(key)) return fallback;
        if (!doc[key].is_number_integer())
            throw configError(file, std::string("\"") + key + "\" must be an integer");
        return doc[key].get<std::int64_t>();
    };

    ServiceConfig config;
    config.http = text("http", false);
    config.https = text("https", false);
    // The certificate and key become required once an https address is set, so https has to be
    // read before them.
    config.certFile = path("cert_file", !config.https.empty());
    config.keyFile = path("key_file", !config.https.empty());
    config.storage = path("storage", false);
    // Required in the file even though the struct has a default, so the fallback of 0 on the next
    // line is not reached.
    if (!doc.contains("url_ttl_seconds")) throw configError(file, "missing \"url_ttl_seconds\"");
    config.urlTtlSeconds = number("url_ttl_seconds", 0);
    std::int64_t maxBody = number("max_body_bytes", std::int64_t(config.maxBodyBytes));
    std::int64_t maxFiles = number("max_files", std::int64_t(config.maxFiles));
    // Checked while still signed: a value of -1 converted to std::size_t would turn into an
    // enormous limit.
    if (maxBody <= 0 || maxFiles <= 0)
        throw configError(file, "\"max_body_bytes\" and \"max_files\" must be positive");
    config.maxBodyBytes = std::size_t(maxBody);
    config.maxFiles = std::size_t(maxFiles);
    config.threads = int(number("threads", 0));
    // The file gives seconds and the struct holds milliseconds. An absent key goes through 10000 /
    // 1000 = 10 and comes back as 10000.
    config.headerTimeoutMs = 1000 * number("header_timeout_seconds", config.headerTimeoutMs / 1000);

    if (!doc.contains("hosts") || !doc["hosts"].is_object())
        throw configError(file, "missing \"hosts\" object");
    auto host = [&](const char* key) {
        auto& hosts = doc["hosts"];
        // contains comes first because operator[] on a non-const json object would insert a null
        // member for a missing key.
        if (!hosts.contains(key) || !hosts[key].is_string())
            throw configError(file, std::string("\"hosts\" needs the string \"") + key + "\"");
        return hosts[key].get<std::string>();
    };
    config.hosts.contentCdn = host("content_cdn");
    config.hosts.catalogueCdn = host("catalogue_cdn");

    if (doc.contains("owner")) {
        auto& owner = doc["owner"];
        if (!owner.is_object()) throw configError(file, "\"owner\" must be an object");
        auto ownerText = [&](const char* key, std::string& out) {
            // A missing member keeps the struct's default, while an empty string replaces it.
            if (!owner.contains(key)) return;
            if (!owner[key].is_string())
                throw configError(file, std::string("\"owner\".\"") + key + "\" must be a string");
            out = owner[key].get<std::string>();
        };
        ownerText("display_name", config.ownerDisplayName);
        ownerText("id", config.ownerId);
    }

    // Errors from readSecret and validate do not name the config file, so they are caught and
    // rethrown with it in front.
    try {
        config.apiKeys = ApiKeys::readFile(path("api_keys_file", true));
        config.signingKey = readSecret(path("signing_key_file", true), "signing key file");
        config.validate();
    } catch (const std::runtime_error& e) {
        throw configError(file, e.what());
    }
    return config;
}

// Throws at the first rule broken, so a config with several problems reports them one at a time.
// It changes nothing and opens no files: a certificate path is only tested for being set.
void ServiceConfig::validate() const {
    if (http.empty() && https.empty())
        throw std::runtime_error(
            "set \"http\" or \"https\" (or both): the service needs a listener");
    if (!https.empty() && (certFile.empty() || keyFile.empty()))
        throw std::runtime_error("\"https\" needs \"cert_file\" and \"key_file\"");
    if (apiKeys.empty()) throw std::runtime_error("no API key is configured");
    // Counts characters of the text, not decoded bytes: 31 are refused and 32 pass, and the
    // suggested command gives 64.
    if (signingKey.size() < 32)
        throw std::runtime_error("the signing key must be at least 32 characters (for example "
                                 "`openssl rand -hex 32`)");
    if (urlTtlSeconds <= 0) throw std::runtime_error("\"url_ttl_seconds\" must be positive");
    if (hosts.contentCdn.empty() || hosts.catalogueCdn.empty())
        throw std::runtime_error("\"hosts\" needs non-empty \"content_cdn\" and \"catalogue_cdn\"");
    // Zero is allowed, as it asks for the automatic thread count.
    if (threads < 0) throw std::runtime_error("\"threads\" must not be negative");
    if (headerTimeoutMs <= 0)
        throw std::runtime_error("\"header_timeout_seconds\" must be positive");
}

} // namespace service
