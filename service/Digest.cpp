/*
 * Turns bytes into lowercase hex digests with OpenSSL, and compares strings without revealing
 * where they differ. Both MD5 functions run the same EVP sequence: newContext, updates, then
 * finish, which hands the raw bytes to toHex. SHA-256 and HMAC bypass that sequence and share only
 * toHex. Nothing is kept between calls.
 */
#include "service/Digest.h"

// The SHA256_* calls are marked deprecated in OpenSSL 3; see sha256Hex.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace service {
namespace {

// High nibble first, two characters per byte: 0x0a becomes "0a", so leading zeros survive and the
// length is 2 * n.
std::string toHex(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

MdContext newContext(const EVP_MD* md) {
    MdContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw std::runtime_error("digest: cannot initialise OpenSSL digest");
    return ctx;
}

// Ends the computation, so the context takes no more updates afterwards. OpenSSL reports the
// digest length: 16 bytes for MD5, hence 32 characters.
std::string finish(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, out, &len) != 1) throw std::runtime_error("digest: final failed");
    return toHex(out, len);
}

std::string digestHex(const EVP_MD* md, std::string_view data) {
    auto ctx = newContext(md);
    EVP_DigestUpdate(ctx.get(), data.data(), data.size());
    return finish(ctx.get());
}

} // namespace

std::string md5Hex(std::string_view data) {
    return digestHex(EVP_md5(), data);
}
std::string sha256Hex(std::string_view data) {
    // Hashed for every API key check: EVP (and SHA256(), which goes through it) looks the
    // algorithm up under a lock all threads share and allocates a context each time.
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data.data(), data.size());
    SHA256_Final(out, &ctx);
    return toHex(out, sizeof out);
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &len))
        throw std::runtime_error("digest: HMAC-SHA256 failed");
    return toHex(out, len);
}

std::string md5HexOfFile(int fd) {
    auto ctx = newContext(EVP_md5());
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        // Reading at an explicit offset leaves the descriptor's own file position where it was.
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            // The offset moves only after a successful read, so a retry repeats the same range.
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("digest: read failed: ") + std::strerror(errno));
        }
        if (got == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    return finish(ctx.get());
}

// The length test must come first: CRYPTO_memcmp reads a.size() bytes from both sides.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace service
