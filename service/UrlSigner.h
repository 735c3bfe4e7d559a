#pragma once
// Signs object keys for a limited time: the query "expires=<unix seconds>&signature=<hex>",
// where the signature is HMAC-SHA256 over key + "\n" + expires.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace service {

class UrlSigner {
public:
    UrlSigner(std::string signingKey, std::int64_t ttlSeconds);
    ~UrlSigner();
    UrlSigner(UrlSigner&&) noexcept;
    UrlSigner& operator=(UrlSigner&&) noexcept;

    std::string query(std::string_view objectKey, std::int64_t now) const;
    void appendQuery(std::string& out, std::string_view objectKey, std::int64_t now) const;
    std::string signature(std::string_view objectKey, std::int64_t expires) const;
    void appendSignature(std::string& out, std::string_view objectKey, std::int64_t expires) const;
    // False for a malformed or past expiry, or a signature that does not match.
    bool verify(std::string_view objectKey, std::string_view expires, std::string_view signature,
                std::int64_t now) const;

    static std::int64_t now();

private:
    // The HMAC's inner and outer hash states after the padded key, prepared once: a
    // signature then costs two copies of a hash state and two short hashes.
    struct Prepared;
    std::unique_ptr<Prepared> _prepared;
    std::int64_t _ttl;
};

} // namespace service
