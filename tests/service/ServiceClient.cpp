/*
 * Makes one-shot HTTP requests: split cuts the URL, client sets up a new httplib client for that
 * origin, and answer copies the outcome into a plain struct. A failed request comes back as status
 * 0 with the error set, whereas a URL without "://" throws.
 */
#include "service/ServiceClient.h"

#include <stdexcept>

namespace service::testing {
namespace {

struct Split {
    std::string origin, path;
};

Split split(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) throw std::invalid_argument("not a URL: " + url);
    auto slash = url.find('/', scheme + 3);
    if (slash == std::string::npos) return {url, "/"};
    return {url.substr(0, slash), url.substr(slash)};
}

httplib::Client client(const std::string& origin, const std::filesystem::path& ca) {
    httplib::Client c(origin);
    if (origin.rfind("https://", 0) == 0) {
        c.set_ca_cert_path(ca.string());
        c.enable_server_certificate_verification(true);
    }
    c.set_connection_timeout(10);
    c.set_read_timeout(10);
    return c;
}

Answer answer(httplib::Result result) {
    Answer a;
    a.error = result.error();
    // A failed Result holds no response to dereference, so status keeps its default of 0.
    if (result) {
        a.status = result->status;
        a.body = result->body;
        a.headers = result->headers;
    }
    return a;
}

} // namespace

Answer fetch(const std::string& url, const std::filesystem::path& ca,
             const httplib::Headers& headers, bool head) {
    auto [origin, path] = split(url);
    auto c = client(origin, ca);
    return answer(head ? c.Head(path.c_str(), headers) : c.Get(path.c_str(), headers));
}

Answer postForm(const std::string& url, const std::string& body, const std::filesystem::path& ca,
                const std::string& contentType) {
    auto [origin, path] = split(url);
    auto c = client(origin, ca);
    return answer(c.Post(path.c_str(), body, contentType.c_str()));
}

} // namespace service::testing
