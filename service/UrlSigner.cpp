#include "service/UrlSigner.h"

#include "service/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace service {

namespace {

struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Md = std::unique_ptr<EVP_MD_CTX, MdFree>;

constexpr std::size_t kBlock = 64; // SHA-256's block size
constexpr std::size_t kDigest = 32;

Md newMd() {
    Md ctx(EVP_MD_CTX_new());
    if (!ctx) throw std::runtime_error("url signer: out of memory");
    return ctx;
}

void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string("url signer: ") + what);
}

} // namespace

struct UrlSigner::Prepared {
    Md inner = newMd();
    Md outer = newMd();
};

UrlSigner::UrlSigner(std::string signingKey, std::int64_t ttlSeconds)
    : _prepared(std::make_unique<Prepared>()), _ttl(ttlSeconds) {
    // HMAC (RFC 2104): a key longer than a block is hashed first, then padded with zeros.
    unsigned char key[kBlock] = {};
    if (signingKey.size() > kBlock) {
        unsigned int n = 0;
        check(EVP_Digest(signingKey.data(), signingKey.size(), key, &n, EVP_sha256(), nullptr),
              "hashing the key");
    } else {
        std::memcpy(key, signingKey.data(), signingKey.size());
    }
    unsigned char pad[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x36;
    check(EVP_DigestInit_ex(_prepared->inner.get(), EVP_sha256(), nullptr), "init");
    check(EVP_DigestUpdate(_prepared->inner.get(), pad, kBlock), "inner pad");
    for (std::size_t i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x5c;
    check(EVP_DigestInit_ex(_prepared->outer.get(), EVP_sha256(), nullptr), "init");
    check(EVP_DigestUpdate(_prepared->outer.get(), pad, kBlock), "outer pad");
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
}

UrlSigner::~UrlSigner() = default;
UrlSigner::UrlSigner(UrlSigner&&) noexcept = default;
UrlSigner& UrlSigner::operator=(UrlSigner&&) noexcept = default;

std::string UrlSigner::signature(std::string_view objectKey, std::int64_t expires) const {
    // One working context per thread, reused: no allocation per signature.
    thread_local Md work = newMd();
    char number[24];
    auto [end, ec] = std::to_chars(number, number + sizeof number, expires);
    (void)ec;
    unsigned char digest[kDigest];
    unsigned int n = 0;
    EVP_MD_CTX* w = work.get();
    check(EVP_MD_CTX_copy_ex(w, _prepared->inner.get()), "copy");
    check(EVP_DigestUpdate(w, objectKey.data(), objectKey.size()), "update");
    check(EVP_DigestUpdate(w, "\n", 1), "update");
    check(EVP_DigestUpdate(w, number, std::size_t(end - number)), "update");
    check(EVP_DigestFinal_ex(w, digest, &n), "final");
    check(EVP_MD_CTX_copy_ex(w, _prepared->outer.get()), "copy");
    check(EVP_DigestUpdate(w, digest, kDigest), "update");
    check(EVP_DigestFinal_ex(w, digest, &n), "final");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(kDigest * 2, '0');
    for (std::size_t i = 0; i < kDigest; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    return hex;
}

std::string UrlSigner::query(std::string_view objectKey, std::int64_t now) const {
    std::int64_t expires = now + _ttl;
    std::string out = "expires=" + std::to_string(expires) + "&signature=";
    out += signature(objectKey, expires);
    return out;
}

bool UrlSigner::verify(std::string_view objectKey, std::string_view expires,
                       std::string_view signature, std::int64_t now) const {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(expires.data(), expires.data() + expires.size(), value);
    if (ec != std::errc() || end != expires.data() + expires.size() || expires.empty())
        return false;
    // Compare first, so that an expired URL costs the same as a forged one.
    bool good = constantTimeEqual(this->signature(objectKey, value), signature);
    return good && value >= now;
}

std::int64_t UrlSigner::now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace service
