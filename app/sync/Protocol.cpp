/*
 * Builds and takes apart the strings the signed-URL flows exchange: request forms, rewritten
 * download addresses and file names cut from storage keys. The functions keep no state between
 * calls, so they need no set order. Names from the catalogue or from a key go through
 * checkFileName before a caller joins them to a folder.
 */
#include "app/sync/Protocol.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <cctype>

namespace varnelar::protocol {

std::string arrayText(const std::vector<std::string>& names, std::string_view prefix) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out.append("\"").append(prefix).append(names[i]).append("\"");
    }
    return out + "]";
}

engine::FormData singlePathForm(std::string_view apiKey, std::string_view version,
                                std::string_view fileName) {
    engine::FormData form;
    form.addField("key", apiKey);
    form.addField("app", AppName);
    form.addField("version", version);
    form.addField("device", Device);
    form.addField("filepath", toLower(fileName));
    return form;
}

std::string md5OfETag(std::string_view etag) {
    // The size test keeps a lone quote from counting as both ends; 34 quoted characters come down
    // to the 32 that the hex test expects.
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    const bool hex =
        etag.size() == 32 && etag.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return hex ? toLower(etag) : std::string();
}

std::string toLower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string failureOf(const engine::WebRequest& request) {
    return request.method() + " " + cutAtQuery(request.url()) + ": " + request.error();
}

std::string cutAtQuery(std::string_view url) {
    return std::string(url.substr(0, url.find('?')));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty from would match at the same position forever.
    if (from.empty()) return text;
    std::string out;
    std::size_t at = 0;
    // The search resumes behind the match in the source text, so a replacement that itself
    // contains from is not replaced again.
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
        out.append(text, at, hit - at).append(to);
    return out.append(text, at);
}

std::string downloadUrl(std::string_view url, std::string_view fileName,
                        std::string_view contentCdnHost, std::string_view serverPath) {
    std::string full = std::string(url) + std::string(fileName);
    std::string cdnBase = "https://" + std::string(contentCdnHost) + "/VarnelApps/VarnelAR/";
    return cutAtQuery(replaceAll(std::move(full), cdnBase, serverPath));
}

std::string catalogueUrl(std::string_view url, std::string_view catalogueCdnHost,
                         std::string_view productionStorageHost) {
    return replaceAll(cutAtQuery(url), "http://" + std::string(catalogueCdnHost),
                      "https://" + std::string(productionStorageHost));
}

std::string lastSegment(std::string_view key) {
    auto slash = key.rfind('/');
    return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

std::string fifthSegment(std::string_view key) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        auto slash = key.find('/', at);
        if (slash == std::string_view::npos) return "";
        at = slash + 1;
    }
    // For "a/b/c/d/file.bin/x" at is 8 and the next slash is at 16, giving the eight characters
    // "file.bin". Without a further slash, npos minus at is a huge count, which substr cuts at the
    // end of key.
    return std::string(key.substr(at, key.find('/', at) - at));
}

bool isSafeFileName(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set; without it the view would end just before
    // it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool checkFileName(std::string_view name, std::string_view where) {
    if (isSafeFileName(name)) return true;
    engine::Log::warning(std::string(where) + ": refused file name \"" + std::string(name) +
                         "\": it would leave its folder");
    return false;
}

} // namespace varnelar::protocol
