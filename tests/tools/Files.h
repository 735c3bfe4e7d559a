#pragma once
// Whole files in and out, for tests that lay out content folders.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace toolstest {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes the folders on the way.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace toolstest
