/*
 * Builds a complete local setup in the constructor, in an order that matters: content is written
 * and published, certificates are made, and only then does the service start on them. Its ports
 * are known after that, so the deployment is filled in last, with the same key the service
 * accepts. Requests then trust the generated certificate authority, and the preferences are
 * reopened so that they land in the temporary device folder. Fixtures inherit from this and may
 * alter the deployment before starting the app.
 */
#pragma once
// The sample content published into a temporary folder and served by the real content service on
// 127.0.0.1 (HTTP and HTTPS on port 0), a Deployment that points the app at it, and the device's
// folders under the same temporary folder ("other" platform). Torn down in reverse.
#include "app/foundation/Deployment.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include <filesystem>
#include <memory>
#include <string>

namespace synctest {

inline const std::string ApiKey = "_0123456789abcdefABCDEF0123456789";

struct SampleService {
    // First member, hence destroyed last: the service and the platform override below go before
    // the folder they use.
    TempFolder tmp;
    std::filesystem::path src, storage;
    std::unique_ptr<service::ContentService> svc;
    varnelar::Deployment deployment;
    engine::ApplicationOverride platform;
    tools::DevCertFiles certs;

    SampleService() {
        src = std::filesystem::path(tmp.path()) / "src";
        storage = std::filesystem::path(tmp.path()) / "storage";
        tools::writeSampleContent(src);
        tools::publish(src, storage);
        certs = tools::writeDevCert(std::filesystem::path(tmp.path()) / "certs");

        service::ServiceConfig c;
        c.storage = storage;
        c.http = "127.0.0.1:0";
        c.https = "127.0.0.1:0";
        c.certFile = certs.cert;
        c.keyFile = certs.key;
        c.apiKeys = {ApiKey};
        c.signingKey = "0123456789abcdef0123456789abcdef";
        c.hosts.contentCdn = "cdn.varnelar.test";
        c.hosts.catalogueCdn = "catalogue.varnelar.test";
        svc = std::make_unique<service::ContentService>(c);
        // An empty handler keeps the service's request lines out of the test output.
        svc->setRequestLog([](std::string_view) {});
        svc->start();

        // Port 0 in the configuration lets the system choose, so the real numbers exist only after
        // `start`.
        const std::string https = "127.0.0.1:" + std::to_string(svc->httpsPort());
        deployment.hosts = {"127.0.0.1:" + std::to_string(svc->httpPort()),
                            "",
                            https,
                            https,
                            "cdn.varnelar.test",
                            "catalogue.varnelar.test"};
        deployment.apiGetFile = varnelar::ConfigSettingAPI::APIGETFILE::GET_MULT_DEV;
        deployment.apiKey = ApiKey;
        deployment.versionText = "v.1..1.1.I";
        engine::WebRequest::setCaFile(certs.ca.string());
        platform.platform(engine::Platform::Other)
            .applicationDataFolder(tmp / "app")
            .persistentDataFolder(tmp / "data");
        // Must follow the platform override, which decides where the store lies.
        engine::Preferences::reopen();
    }
    ~SampleService() {
        // Runs before any member is destroyed, so the store is closed while its folder still
        // exists.
        engine::Preferences::close();
        engine::WebRequest::setCaFile("");
    }
    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;
};

} // namespace synctest
