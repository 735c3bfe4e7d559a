#pragma once
// The accepted API keys. A candidate is compared with every key in constant time, so neither
// the position of a first wrong character nor which key matched shows in the timing.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace service {

class ApiKeys {
public:
    explicit ApiKeys(const std::vector<std::string>& keys);

    bool accepts(std::string_view candidate) const;
    std::size_t size() const { return _digests.size(); }

    // One key per line; blank lines and lines starting with "#" are skipped, surrounding
    // white space is dropped. Throws std::runtime_error naming the file (never a key).
    static std::vector<std::string> readFile(const std::filesystem::path& file);

private:
    std::vector<std::string> _digests; // SHA-256 of each key, all the same length
};

} // namespace service
