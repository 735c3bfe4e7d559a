#pragma once
// How the device turns in a run: --motion FILE plays a recorded motion (CSV, see
// engine/sensors/MotionFile.h); without it a window turns by the arrow keys and right-button
// mouse-look, and a headless run lies still.
#include <CLI/CLI.hpp>

#include <string>

namespace motion {

void add(CLI::App* sub, std::string& file);
// Prints the reason and returns false when the file cannot be used.
bool apply(const std::string& file, bool window);

} // namespace motion
