#pragma once
// FFmpeg error codes as text, for log lines and exceptions.
#include <stdexcept>
#include <string>

namespace engine::detail {

std::string avErrorText(int code);

// Throws std::runtime_error("<what>: <FFmpeg's text>") when code < 0; returns code otherwise.
int avCheck(int code, const std::string& what);

} // namespace engine::detail
