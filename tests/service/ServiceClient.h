#pragma once
// A small HTTP(S) client for the service tests: full URLs, the dev CA trusted, JSON answers.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace service::testing {

struct Answer {
    int status = 0; // 0: no answer (connection or TLS failure)
    std::string body;
    httplib::Headers headers;
    httplib::Error error = httplib::Error::Success;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// GET or HEAD of a full "http(s)://host:port/path" URL.
Answer fetch(const std::string& url, const std::filesystem::path& ca,
             const httplib::Headers& headers = {}, bool head = false);
// A form POST of `body` exactly as given.
Answer postForm(const std::string& url, const std::string& body, const std::filesystem::path& ca,
                const std::string& contentType = "application/x-www-form-urlencoded");

} // namespace service::testing
