#pragma once
// What the app does on its side of the protocol, written out here so that the tests send and
// read exactly that: the three request forms with their field order, the array text, the
// client's form encoding, and the URL rewriting before a download.
#include <string>
#include <utility>
#include <vector>

namespace service::testing {

using Form = std::vector<std::pair<std::string, std::string>>;

// Every byte but unreserved characters is percent-encoded, fields joined in order.
std::string encodeForm(const Form& fields);
// "[" + "\"" + prefix + name + "\"" joined by ", " + "]", names not escaped.
std::string arrayText(const std::vector<std::string>& names, const std::string& prefix = "");

Form singlePathForm(const std::string& key, const std::string& fileName);
Form markerForm(const std::string& key, const std::vector<std::string>& markerImages);
Form bulkForm(const std::string& key, const std::vector<std::string>& fileNames);

// URL + file name, the content CDN base replaced by the server path, cut at the first "?".
std::string downloadUrl(const std::string& url, const std::string& fileName,
                        const std::string& contentCdnHost, const std::string& serverPath);
// Cut at "?", the catalogue CDN replaced by the production storage host, then downloadUrl.
std::string catalogueUrl(const std::string& url, const std::string& catalogueCdnHost,
                         const std::string& productionStorageHost,
                         const std::string& contentCdnHost, const std::string& serverPath);

// Key segments: the last (marker images) and the fifth (content files).
std::string lastSegment(const std::string& key);
std::string fifthSegment(const std::string& key);

} // namespace service::testing
