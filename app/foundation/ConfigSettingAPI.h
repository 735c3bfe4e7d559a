#pragma once
// Where the content service is: the signed-URL endpoint, the API version, the server path of
// the stage, and the API key sent with every request.
#include "app/foundation/ServiceHosts.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelar {

class ConfigSettingAPI : public engine::BehaviourComponent<ConfigSettingAPI> {
public:
    enum class APIGETFILE {
        GET_FILE_DEV = 0,
        GET_MULT_DEV = 1,
        GET_FILE_PRD = 2,
        GET_MULT_PRD = 3
    };

    static inline engine::Ref<ConfigSettingAPI> configSet;

    APIGETFILE apiGetFile = APIGETFILE::GET_FILE_DEV;
    std::string VersionAPI = "v1";
    std::vector<std::string> apiAddresses;
    ServiceHosts hosts;

    // The endpoint constants, built from the configured hosts.
    std::string LINK_API_GET_FILE() const {
        return url("http://", hosts.dev_api, "/api/v1/getFileSignedUrl");
    }
    std::string LINK_API_GET_MULT() const {
        return url("http://", hosts.dev_api, "/api/v2/getFileSignedUrl");
    }
    std::string LINK_API_FILE_PROD() const {
        return url("https://", hosts.prod_api, "/vx/api/v1/get-file-signed-url");
    }
    std::string LINK_API_MULT_PROD() const {
        return url("https://", hosts.prod_api, "/vx/api/v2/get-file-signed-url");
    }
    std::string SERVER_PATH_PROD() const {
        return url("https://", hosts.prod_storage, "/VarnelApps/VarnelAR/");
    }
    std::string SERVER_PATH_DEV() const {
        return url("https://", hosts.dev_storage, "/VarnelApps/VarnelAR/");
    }
    // The four constants in the order of APIGETFILE: the default endpoint table.
    std::vector<std::string> defaultAddresses() const;

    // The entry of apiAddresses for apiGetFile; nullopt (with a warning) when the table has no
    // such entry, a configuration error.
    std::optional<std::string> getApiAddress() const;
    // Production storage in stage III, development storage in I and II.
    std::string getServerPath() const;

    // Sent in every signed-URL request and used nowhere else; never logged.
    const std::string& apiKey() const { return _apiKey; }
    void setApiKey(std::string key) { _apiKey = std::move(key); }

protected:
    void onCreate() override { configSet = this; }

private:
    static std::string url(std::string_view scheme, std::string_view host, std::string_view path) {
        std::string out(scheme);
        return out.append(host).append(path);
    }

    std::string _apiKey;

    // The API key is left out: dumps must never show it.
    ENGINE_FIELDS(apiGetFile, VersionAPI, apiAddresses, hosts)
};

} // namespace varnelar
