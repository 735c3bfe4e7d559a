#include "service/UrlSigner.h"

#include "service/Digest.h"

// The SHA-256 calls below are marked deprecated in OpenSSL 3 in favour of EVP, whose contexts
// cost an allocation and shared reference counts per copy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace service {

namespace {

constexpr std::size_t kBlock = SHA256_CBLOCK;
constexpr std::size_t kDigest = SHA256_DIGEST_LENGTH;

void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string("url signer: ") + what);
}

} // namespace

// Plain hash states rather than EVP contexts: copying one is a copy of a small struct, where an
// EVP copy allocates and counts references on objects every thread shares.
struct UrlSigner::Prepared {
    SHA256_CTX inner{};
    SHA256_CTX outer{};
};

UrlSigner::UrlSigner(std::string signingKey, std::int64_t ttlSeconds)
    : _prepared(std::make_unique<Prepared>()), _ttl(ttlSeconds) {
    // HMAC (RFC 2104): a key longer than a block is hashed first, then padded with zeros.
    unsigned char key[kBlock] = {};
    if (signingKey.size() > kBlock) {
        SHA256(reinterpret_cast<const unsigned char*>(signingKey.data()), signingKey.size(), key);
    } else {
        std::memcpy(key, signingKey.data(), signingKey.size());
    }
    unsigned char pad[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x36;
    check(SHA256_Init(&_prepared->inner), "init");
    check(SHA256_Update(&_prepared->inner, pad, kBlock), "inner pad");
    for (std::size_t i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x5c;
    check(SHA256_Init(&_prepared->outer), "init");
    check(SHA256_Update(&_prepared->outer, pad, kBlock), "outer pad");
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
}

UrlSigner::~UrlSigner() {
    if (_prepared) OPENSSL_cleanse(_prepared.get(), sizeof(Prepared));
}
UrlSigner::UrlSigner(UrlSigner&&) noexcept = default;
UrlSigner& UrlSigner::operator=(UrlSigner&&) noexcept = default;

void UrlSigner::appendSignature(std::string& out, std::string_view objectKey,
                                std::int64_t expires) const {
    char number[24];
    auto [end, ec] = std::to_chars(number, number + sizeof number, expires);
    (void)ec;
    unsigned char digest[kDigest];
    SHA256_CTX work = _prepared->inner;
    SHA256_Update(&work, objectKey.data(), objectKey.size());
    SHA256_Update(&work, "\n", 1);
    SHA256_Update(&work, number, std::size_t(end - number));
    SHA256_Final(digest, &work);
    work = _prepared->outer;
    SHA256_Update(&work, digest, kDigest);
    SHA256_Final(digest, &work);
    OPENSSL_cleanse(&work, sizeof work);
    static constexpr char digits[] = "0123456789abcdef";
    const std::size_t at = out.size();
    out.resize(at + kDigest * 2);
    for (std::size_t i = 0; i < kDigest; ++i) {
        out[at + 2 * i] = digits[digest[i] >> 4];
        out[at + 2 * i + 1] = digits[digest[i] & 0x0f];
    }
}

std::string UrlSigner::signature(std::string_view objectKey, std::int64_t expires) const {
    std::string hex;
    appendSignature(hex, objectKey, expires);
    return hex;
}

void UrlSigner::appendQuery(std::string& out, std::string_view objectKey, std::int64_t now) const {
    std::int64_t expires = now + _ttl;
    char number[24];
    auto [end, ec] = std::to_chars(number, number + sizeof number, expires);
    (void)ec;
    out += "expires=";
    out.append(number, end);
    out += "&signature=";
    appendSignature(out, objectKey, expires);
}

std::string UrlSigner::query(std::string_view objectKey, std::int64_t now) const {
    std::string out;
    appendQuery(out, objectKey, now);
    return out;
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
