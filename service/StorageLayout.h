#pragma once
// Where things live in a published storage and under which names the app asks for them.
// The publishing tool writes this layout; the service reads it.
#include <array>
#include <string_view>

namespace service::layout {

// The app's name in every signed-URL request.
inline constexpr std::string_view kAppName = "VarnelAR";

// Object keys are this prefix + the file's path in the storage; the static route serves the
// same path under "/" + prefix.
inline constexpr std::string_view kKeyPrefix = "VarnelApps/VarnelAR/";
inline constexpr std::string_view kServerPath = "/VarnelApps/VarnelAR/";
// Signed URLs are checked on this route: "/signed/" + key + "?expires=..&signature=..".
inline constexpr std::string_view kSignedRoute = "/signed/";
// A front that serves the storage itself (nginx with auth_request) asks here whether the
// request it holds may pass: the request's target, path and query as the client sent them, in
// the header below; 204 for a good signature on the signed route, 403 for anything else.
inline constexpr std::string_view kVerifyRoute = "/signed-url/verify";
inline constexpr std::string_view kOriginalUriHeader = "X-Original-URI";

inline constexpr std::string_view kCatalogue = "convertcsv.json";
inline constexpr std::string_view kMarkerList = "v1/MarkerData.json";
inline constexpr std::string_view kMarkerFolder = "MarqenMarkers/";
// Two folders deep, so that a content file's name is the fifth segment of its key.
inline constexpr std::string_view kContentFolder = "content/bundles/";

// The four signed-URL endpoints; each accepts every request form.
inline constexpr std::array<std::string_view, 4> kSignedUrlEndpoints = {
    "/api/v1/getFileSignedUrl",
    "/api/v2/getFileSignedUrl",
    "/vx/api/v1/get-file-signed-url",
    "/vx/api/v2/get-file-signed-url",
};

} // namespace service::layout
