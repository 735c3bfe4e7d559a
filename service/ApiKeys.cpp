/*
 * Keeps digests of the accepted keys in place of the keys, checks candidates against them, and
 * reads a key list from a text file.
 */
#include "service/ApiKeys.h"

#include "service/Digest.h"

#include <fstream>
#include <stdexcept>

namespace service {

ApiKeys::ApiKeys(const std::vector<std::string>& keys) {
    for (auto& key : keys)
        _digests.push_back(sha256Hex(key));
}

bool ApiKeys::accepts(std::string_view candidate) const {
    // Hashing first makes every comparison the same length, whatever the candidate's.
    std::string digest = sha256Hex(candidate);
    // Goes through the whole list even after a match, so the work done does not depend on the
    // key's position.
    bool found = false;
    for (auto& d : _digests)
        found |= constantTimeEqual(d, digest);
    // An empty candidate is refused even if the list holds an empty key.
    return found && !candidate.empty();
}

std::vector<std::string> ApiKeys::readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the API keys file " + file.string());
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
        auto first = line.find_first_not_of(" \t\r");
        // The test is on the first visible character, so an indented "#" also starts a comment.
        if (first == std::string::npos || line[first] == '#') continue;
        auto last = line.find_last_not_of(" \t\r");
        keys.push_back(line.substr(first, last - first + 1));
    }
    if (keys.empty())
        throw std::runtime_error("the API keys file " + file.string() + " holds no key");
    return keys;
}

} // namespace service
