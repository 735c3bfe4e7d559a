#pragma once
// Standard URI-string escaping: every byte that is neither an unreserved nor a reserved URI
// character (a space, "%", a non-ASCII byte, '"', "<", ">", "\", "^", "`", "{", "|", "}") becomes
// %XX with upper-case hex. Applying it twice turns an existing "%" into "%25".
#include <string>
#include <string_view>

namespace varnelar {

std::string escapeUriString(std::string_view text);

} // namespace varnelar
