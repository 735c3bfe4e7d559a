#pragma once
// Hashes and MACs used for ETags, content stamps and URL signatures (OpenSSL underneath).
#include <string>
#include <string_view>

namespace service {

std::string md5Hex(std::string_view data);
std::string sha256Hex(std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view message);
// MD5 of everything readable from an open file descriptor, from offset 0. Throws on a read error.
std::string md5HexOfFile(int fd);
// Compares in time that depends only on the lengths.
bool constantTimeEqual(std::string_view a, std::string_view b);

} // namespace service
