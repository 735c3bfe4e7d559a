#pragma once
// Saving what the renderer drew, and the size option the rendering commands share.
#include <optional>
#include <string>
#include <utility>

namespace capture {

// Writes the last drawn frame as PNG; false (with a message on stderr) when nothing can be read.
bool saveScreenshot(const std::string& path);

// "1080x1920" → {1080, 1920}; nullopt for anything else.
std::optional<std::pair<int, int>> parseSize(const std::string& text);

} // namespace capture
