#pragma once
// Host names (each "host" or "host:port") of the content service's endpoints.
#include "engine/json/Json.h"

#include <string>

namespace varnelar {

struct ServiceHosts {
    std::string dev_api;
    std::string prod_api;
    std::string dev_storage;
    std::string prod_storage;
    std::string content_cdn;
    std::string catalogue_cdn;
};
ENGINE_JSON_RECORD(ServiceHosts, dev_api, prod_api, dev_storage, prod_storage, content_cdn,
                   catalogue_cdn)

} // namespace varnelar
