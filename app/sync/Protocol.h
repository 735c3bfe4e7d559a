#pragma once
// The signed-URL protocol's pieces shared by the flows: forms, array text, URL rewriting, file
// names from keys.
#include "engine/net/FormData.h"
#include "engine/net/WebRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelar::protocol {

inline constexpr std::string_view AppName = "VarnelAR";
inline constexpr std::string_view Device = "Android";
inline constexpr std::string_view MarkerPrefix = "MarqenMarkers/";
// The largest JSON answer the chain reads (the marker list, signed-URL answers, the catalogue);
// a longer body is refused as it arrives. The answer for the service's limit of 1,024 files
// stays under 1 MiB.
inline constexpr std::int64_t MaxJsonAnswer = 4ll * 1024 * 1024;
// The largest content file or marker image the chain stores: the bundle loader refuses larger
// files, so a body running past it (an endless one included) is a failed download, whatever
// the listing says of its size.
inline constexpr std::int64_t MaxContentFile = 512ll * 1024 * 1024;

// "[" + "\"prefix+name\"" joined by ", " + "]"; names go in exactly as they are.
std::string arrayText(const std::vector<std::string>& names, std::string_view prefix);

// The single-path form: key, app, version, device, filepath (lower-cased).
engine::FormData singlePathForm(std::string_view apiKey, std::string_view version,
                                std::string_view fileName);

// url + fileName, the content CDN base replaced by the stage's server path, cut at the first "?".
std::string downloadUrl(std::string_view url, std::string_view fileName,
                        std::string_view contentCdnHost, std::string_view serverPath);
// Cut at the first "?", then "http://" + catalogue CDN host becomes "https://" + storage host.
std::string catalogueUrl(std::string_view url, std::string_view catalogueCdnHost,
                         std::string_view productionStorageHost);

// The last "/"-separated segment of a key (the whole key without "/").
std::string lastSegment(std::string_view key);
// The fifth "/"-separated segment (index 4); "" when the key has fewer segments.
std::string fifthSegment(std::string_view key);

// A name that stays inside its folder: not empty, ".", "..", no "/", "\" or NUL.
bool isSafeFileName(std::string_view name);
// Keeps only safe names; a warning line names each refused one.
bool checkFileName(std::string_view name, std::string_view where);

// "GET <url without query>: <what went wrong>", for the failure notice's record.
std::string failureOf(const engine::WebRequest& request);

// The MD5 that a plain ETag ("<32 hex>", quoted or not) names, lower-case; "" for multipart and
// other ETags, which are not digests.
std::string md5OfETag(std::string_view etag);

std::string toLower(std::string_view text);
std::string cutAtQuery(std::string_view url);
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

} // namespace varnelar::protocol
