/*
 * Makes and checks expiring signatures for object keys; query and verify both go through
 * signature, so the signed message is laid out in one place.
 */
#include "service/UrlSigner.h"

#include "service/Digest.h"

#include <charconv>
#include <chrono>

namespace service {

UrlSigner::UrlSigner(std::string signingKey, std::int64_t ttlSeconds)
    : _key(std::move(signingKey)), _ttl(ttlSeconds) {}

std::string UrlSigner::signature(std::string_view objectKey, std::int64_t expires) const {
    std::string message(objectKey);
    // Without the separator, key "a1" with expiry 2 and key "a" with expiry 12 would sign the same
    // text, "a12".
    message += '\n';
    message += std::to_string(expires);
    return hmacSha256Hex(_key, message);
}

std::string UrlSigner::query(std::string_view objectKey, std::int64_t now) const {
    std::int64_t expires = now + _ttl;
    return "expires=" + std::to_string(expires) + "&signature=" + signature(objectKey, expires);
}

bool UrlSigner::verify(std::string_view objectKey, std::string_view expires,
                       std::string_view signature, std::int64_t now) const {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 but leaves
    // end short and is refused.
    if (ec != std::errc() || end != expires.data() + expires.size() || expires.empty())
        return false;
    // Compare first, so that an expired URL costs the same as a forged one.
    bool good = constantTimeEqual(this->signature(objectKey, value), signature);
    // The expiry second itself still counts as valid.
    return good && value >= now;
}

std::int64_t UrlSigner::now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace service
