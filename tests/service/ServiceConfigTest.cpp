/*
 * Writes real configuration files into a temporary directory, loads them with ServiceConfig::load,
 * and checks either the resulting values or the text of the exception. The fixture puts the key
 * files beside service.json, because relative file names are expected to resolve against the
 * directory of the configuration. Each write replaces the same service.json, so table rows run one
 * after another without leftovers from the previous row.
 */
#include "service/ServiceConfig.h"

#include "service/TestContentService.h"

#include <gtest/gtest.h>

#include <fstream>

using service::ServiceConfig;
using service::testing::TempDir;

namespace {

// Has 39 characters, above the minimum of 32 that one error row checks. The same constant is
// written to the file, expected after loading and searched for in error messages.
const char* kSigningKey = "s3cret-signing-key-0123456789abcdef0123";

class ServiceConfigFile : public ::testing::Test {
protected:
    // Both files end in a newline that the loaded keys must not contain, as the first test
    // compares them exactly.
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "etc");
        std::ofstream(dir.path() / "etc" / "keys.txt") << "_Key0123456789abcdefABCDEF0123456\n";
        std::ofstream(dir.path() / "etc" / "signing.key") << kSigningKey << "\n";
    }
    std::filesystem::path write(const std::string& json) {
        auto file = dir.path() / "etc" / "service.json";
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before load opens it.
        std::ofstream(file, std::ios::trunc) << json;
        return file;
    }
    // `extra` lands inside the top-level object, after "hosts", and so has to begin with a comma.
    // It may repeat a key: the row with "url_ttl_seconds": "300" relies on the later value
    // replacing the 300 above it.
    std::string full(const std::string& extra = "") {
        return R"({"http": "127.0.0.1:8080", "https": "127.0.0.1:8443",
                   "cert_file": "server.pem", "key_file": "/abs/server.key",
                   "api_keys_file": "keys.txt", "signing_key_file": "signing.key",
                   "url_ttl_seconds": 300,
                   "hosts": {"content_cdn": "cdn.example", "catalogue_cdn": "cat.example",
                             "dev_api": "dev.example", "prod_storage": "store.example"})" +
               extra + "}";
    }
    // A load that succeeds gives "", which contains none of the expected fragments, so a wrongly
    // accepted configuration fails the test. Exceptions not derived from std::runtime_error pass
    // through.
    std::string errorOf(const std::string& json) {
        try {
            ServiceConfig::load(write(json));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
    TempDir dir;
};

} // namespace

TEST_F(ServiceConfigFile, ReadsKeysAndResolvesFilesBesideTheConfig) {
    auto config = ServiceConfig::load(
        write(full(R"(, "max_body_bytes": 1000, "threads": 4, "header_timeout_seconds": 30)")));
    EXPECT_EQ(config.http, "127.0.0.1:8080");
    EXPECT_EQ(config.https, "127.0.0.1:8443");
    // A relative name is joined to the configuration's directory while the absolute one below
    // stays unchanged. SetUp creates no server.pem, so loading must not depend on that file being
    // there.
    EXPECT_EQ(config.certFile, dir.path() / "etc" / "server.pem");
    EXPECT_EQ(config.keyFile, std::filesystem::path("/abs/server.key"));
    EXPECT_EQ(config.apiKeys, std::vector<std::string>{"_Key0123456789abcdefABCDEF0123456"});
    EXPECT_EQ(config.signingKey, kSigningKey);
    EXPECT_EQ(config.urlTtlSeconds, 300);
    EXPECT_EQ(config.hosts.contentCdn, "cdn.example");
    EXPECT_EQ(config.hosts.catalogueCdn, "cat.example");
    EXPECT_EQ(config.maxBodyBytes, 1000u);
    // The JSON does not mention this limit, so 1024 is the default.
    EXPECT_EQ(config.maxFiles, 1024u);
    EXPECT_EQ(config.threads, 4);
    // Given in seconds but kept in milliseconds: 30 * 1000 = 30000.
    EXPECT_EQ(config.headerTimeoutMs, 30000);
}

TEST_F(ServiceConfigFile, NamesWhatIsWrongAndNeverASecret) {
    // Eight characters, too few for a signing key, and a word distinctive enough to search for in
    // the messages.
    std::ofstream(dir.path() / "etc" / "short.key") << "tooshort";
    struct Case {
        std::string json;
        // A fragment of the message rather than all of it, enough to show that the offending key
        // or file is named.
        std::string mentions;
    } cases[] = {
        {"not json", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {full(R"(, "htps": "x")"), "unknown key \"htps\""},
        {R"({"http": "127.0.0.1:1", "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "hosts": {"content_cdn": "a", "catalogue_cdn": "b"}})",
         "missing \"url_ttl_seconds\""},
        {R"({"http": "127.0.0.1:1", "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 5})",
         "missing \"hosts\""},
        {R"({"http": "127.0.0.1:1", "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 5, "hosts": {"content_cdn": "a"}})",
         "\"catalogue_cdn\""},
        {R"({"https": "127.0.0.1:1", "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 5, "hosts": {"content_cdn": "a", "catalogue_cdn": "b"}})",
         "missing \"cert_file\""},
        {R"({"api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 5, "hosts": {"content_cdn": "a", "catalogue_cdn": "b"}})",
         "needs a listener"},
        {R"({"http": "127.0.0.1:1", "api_keys_file": "nokeys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 5, "hosts": {"content_cdn": "a", "catalogue_cdn": "b"}})",
         "nokeys.txt"},
        {R"({"http": "127.0.0.1:1", "api_keys_file": "keys.txt", "signing_key_file": "short.key", "url_ttl_seconds": 5, "hosts": {"content_cdn": "a", "catalogue_cdn": "b"}})",
         "at least 32 characters"},
        {R"({"http": "127.0.0.1:1", "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 0, "hosts": {"content_cdn": "a", "catalogue_cdn": "b"}})",
         "\"url_ttl_seconds\" must be positive"},
        {full(R"(, "url_ttl_seconds": "300")"), "must be an integer"},
        {full(R"(, "owner": {"id": 5})"), "\"owner\".\"id\" must be a string"},
        {full(R"(, "header_timeout_seconds": 0)"), "\"header_timeout_seconds\" must be positive"},
    };
    for (auto& c : cases) {
        std::string error = errorOf(c.json);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.json << "\n-> " << error;
        // The secrets are looked for in every row's message, not just in those about keys. For the
        // API key its first characters suffice, which also catches a shortened quotation.
        EXPECT_EQ(error.find("tooshort"), std::string::npos) << error;
        EXPECT_EQ(error.find(kSigningKey), std::string::npos) << error;
        EXPECT_EQ(error.find("_Key0123"), std::string::npos) << error;
    }
}
