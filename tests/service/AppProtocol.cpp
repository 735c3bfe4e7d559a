/*
 * Builds the app's request forms and rewrites the URLs it gets back, as plain string work with no
 * network access. A form builder returns ordered name and value pairs, and encodeForm turns them
 * into a POST body. On the way back, downloadUrl or catalogueUrl turns an answered URL into the
 * address to fetch.
 */
#include "service/AppProtocol.h"

#include <algorithm>
#include <cctype>

namespace service::testing {
namespace {

std::string escape(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes above 127 keep isalnum defined and both digit indexes within 0 to
    // 15; "/" (0x2F) becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text can't loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string beforeQuery(const std::string& url) {
    return url.substr(0, url.find('?'));
}

} // namespace

std::string encodeForm(const Form& fields) {
    std::string body;
    for (auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += escape(name) + "=" + escape(value);
    }
    return body;
}

std::string arrayText(const std::vector<std::string>& names, const std::string& prefix) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + prefix + names[i] + "\"";
    }
    return text + "]";
}

Form singlePathForm(const std::string& key, const std::string& fileName) {
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return {{"key", key},
            {"app", "VarnelAR"},
            {"version", "v1"},
            {"device", "Android"},
            {"filepath", lower}};
}

// Unlike the other two forms, this one has no device field.
Form markerForm(const std::string& key, const std::vector<std::string>& markerImages) {
    return {{"key", key},
            {"app", "VarnelAR"},
            {"version", "v1"},
            {"filepath", arrayText(markerImages, "MarqenMarkers/")}};
}

// Device comes before version here, the reverse of the single-path form.
Form bulkForm(const std::string& key, const std::vector<std::string>& fileNames) {
    return {{"key", key},
            {"app", "VarnelAR"},
            {"device", "Android"},
            {"version", "v1"},
            {"filepath", arrayText(fileNames)}};
}

std::string downloadUrl(const std::string& url, const std::string& fileName,
                        const std::string& contentCdnHost, const std::string& serverPath) {
    // On a URL with a query the name lands behind the "?" and is cut off with it; it counts only
    // for a URL without one.
    std::string out = url + fileName;
    replaceAll(out, "https://" + contentCdnHost + "/VarnelApps/VarnelAR/", serverPath);
    return beforeQuery(out);
}

std::string catalogueUrl(const std::string& url, const std::string& catalogueCdnHost,
                         const std::string& productionStorageHost,
                         const std::string& contentCdnHost, const std::string& serverPath) {
    std::string out = beforeQuery(url);
    replaceAll(out, "http://" + catalogueCdnHost, "https://" + productionStorageHost);
    return downloadUrl(out, "", contentCdnHost, serverPath);
}

std::string lastSegment(const std::string& key) {
    auto slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

std::string fifthSegment(const std::string& key) {
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        start = key.find('/', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    // For a last segment find gives npos, and substr clamps the huge count to the end: "a/b/c/d/e"
    // yields "e".
    return key.substr(start, key.find('/', start) - start);
}

} // namespace service::testing
