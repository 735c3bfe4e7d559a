#pragma once
// A real content service for tests: sample content published into a fresh temporary folder,
// a development CA and server certificate, one API key, and both listeners on 127.0.0.1 with
// ephemeral ports. The CDN host names are not resolvable on purpose: the app rewrites them to
// the storage server path before it downloads, and so must a test.
#include "service/ContentService.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include <filesystem>
#include <memory>
#include <string>

namespace service::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

inline constexpr const char* kContentCdn = "content-cdn.varnelar.test";
inline constexpr const char* kCatalogueCdn = "catalogue-cdn.varnelar.test";

class TestContentService {
public:
    // `tune` may change the config (limits, TTL) before the service starts.
    explicit TestContentService(void (*tune)(ServiceConfig&) = nullptr);
    ~TestContentService();

    ContentService& service() { return *_service; }
    const ServiceConfig& config() const { return _config; }
    const std::string& apiKey() const { return _apiKey; }
    const std::filesystem::path& root() const { return _dir.path(); }
    std::filesystem::path source() const { return _dir.path() / "source"; }
    std::filesystem::path storage() const { return _dir.path() / "storage"; }
    std::filesystem::path caFile() const { return _dir.path() / "certs" / "ca.pem"; }
    const tools::SampleSummary& sample() const { return _sample; }
    const tools::PublishResult& published() const { return _published; }

    // "127.0.0.1:<port>"
    std::string httpHost() const;
    std::string httpsHost() const;
    // The server path as the app builds it for the stage whose storage is this service.
    std::string serverPath() const { return "https://" + httpsHost() + "/VarnelApps/VarnelAR/"; }

private:
    TempDir _dir;
    std::string _apiKey;
    ServiceConfig _config;
    tools::SampleSummary _sample;
    tools::PublishResult _published;
    std::unique_ptr<ContentService> _service;
};

} // namespace service::testing
