/*
 * Builds a disposable service: the constructor writes sample content, publishes it to storage,
 * creates certificates and hands the finished config to ContentService. Starting it is left to the
 * test. The host functions ask the service for its actual ports, since the config only says port
 * 0.
 */
#include "service/TestContentService.h"

#include "tools/DevCert.h"

#include <cstdlib>
#include <stdexcept>

namespace service::testing {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varnelar-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` then holds the real folder name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    _path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

TestContentService::TestContentService(void (*tune)(ServiceConfig&)) {
    _sample = tools::writeSampleContent(source());
    _published = tools::publish(source(), storage());
    auto certs = tools::writeDevCert(_dir.path() / "certs");
    _apiKey = "_TestKey0123456789abcdefABCDEF012"; // "_" + 32 letters and digits, as the app's
    _config.storage = storage();
    _config.http = "127.0.0.1:0";
    _config.https = "127.0.0.1:0";
    _config.certFile = certs.cert;
    _config.keyFile = certs.key;
    _config.apiKeys = {"_Another0123456789abcdefABCDEF01", _apiKey};
    _config.signingKey = "test-signing-key-0123456789abcdef0123456789";
    _config.urlTtlSeconds = 600;
    _config.hosts = {kContentCdn, kCatalogueCdn};
    _config.threads = 8;
    // Runs last, so it can override any default above.
    if (tune) tune(_config);
    _service = std::make_unique<ContentService>(_config);
}

TestContentService::~TestContentService() = default;

std::string TestContentService::httpHost() const {
    return "127.0.0.1:" + std::to_string(_service->httpPort());
}

std::string TestContentService::httpsHost() const {
    return "127.0.0.1:" + std::to_string(_service->httpsPort());
}

} // namespace service::testing
