#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace engine::detail {

// "recording_" + local time "yyyy_MM_dd_HH_mm_ss_fff" + ".mp4".
std::string recordingFileName(std::chrono::system_clock::time_point when);

// Creates the file for a recording started at `when` in `folder` (which must exist) and returns
// its full path. A name already taken (two recordings in one millisecond, by any process) moves
// on to the next millisecond, so the name stays a time stamp. nullopt when nothing could be
// created; `error` then says why.
std::optional<std::string> claimRecordingFile(const std::string& folder,
                                              std::chrono::system_clock::time_point when,
                                              std::string& error);

} // namespace engine::detail
