#pragma once
// Small text helpers of the HTTP side: dates, content types, ranges, log-safe text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service::detail {

std::string isoTime(std::int64_t unixSeconds);  // "2024-05-01T12:00:00.000Z"
std::string httpDate(std::int64_t unixSeconds); // "Wed, 01 May 2024 12:00:00 GMT"
std::string contentTypeFor(std::string_view name);
// Percent-encodes every byte but unreserved characters and "/".
std::string escapePath(std::string_view path);
void appendEscapedPath(std::string& out, std::string_view path);
// Value of one hex digit of a percent escape; -1 for anything else.
int hexValue(char c);
// Percent-decodes a request path once; a broken escape stays as it is.
std::string decodePath(std::string_view path);
// Printable ASCII only, cut at `limit`: request paths go to the log as they came.
std::string logSafe(std::string_view text, std::size_t limit = 256);
std::string statusText(int status);

struct ByteRange {
    std::int64_t first;
    std::int64_t length;
};
enum class RangeKind { None, Satisfiable, Unsatisfiable };
struct RangeRequest {
    RangeKind kind = RangeKind::None;
    ByteRange range{0, 0};
};
// One "bytes=" range against a file of `size` bytes. Several ranges, other units and
// malformed values count as no range (the whole file is sent), as HTTP allows.
RangeRequest parseRange(std::string_view header, std::int64_t size);

// Whether an If-Range value is the file's current validator: the strong `etag` itself, or
// exactly its Last-Modified date. Anything else (a weak or stale tag, another date) is not,
// and the whole file goes out.
bool ifRangeMatches(std::string_view ifRange, std::string_view etag, std::string_view lastModified);

// Whether an If-None-Match value names `etag` (or is "*").
bool etagMatches(std::string_view ifNoneMatch, std::string_view etag);

} // namespace service::detail
