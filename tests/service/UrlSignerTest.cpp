/*
 * Checks the signed part of a URL, "expires=...&signature=...", in both directions. Queries made
 * by a signer are split into their two fields, compared with an HMAC computed separately, and
 * handed back to verify() with a chosen time. The current time is always a plain argument, so
 * expiry is tested to the second without waiting.
 */
#include "service/UrlSigner.h"

#include "service/Digest.h"
#include "service/Pattern.h"

#include <gtest/gtest.h>

using service::UrlSigner;

namespace {

struct Query {
    std::string expires, signature;
};

// Also checks the form: decimal digits, then exactly 64 lower-case hex digits. A mismatch is
// reported with ADD_FAILURE, because the ASSERT macros cannot be used in a function that returns a
// value.
Query split(const std::string& query) {
    std::vector<std::string> m;
    if (!service::testing::fullMatch(query, "expires=([0-9]+)&signature=([0-9a-f]{64})", &m)) {
        ADD_FAILURE() << query;
        return {};
    }
    return {m[0], m[1]};
}

const std::string kKey = "VarnelApps/VarnelAR/MarqenMarkers/a.jpg";

} // namespace

TEST(UrlSigner, QueryCarriesExpiryAndHmacOfKeyAndExpiry) {
    UrlSigner signer("0123456789abcdef0123456789abcdef", 900);
    auto q = split(signer.query(kKey, 1000));
    // Signed at 1000 with a lifetime of 900 seconds, so it expires at 1900.
    EXPECT_EQ(q.expires, "1900");
    EXPECT_EQ(q.signature,
              service::hmacSha256Hex("0123456789abcdef0123456789abcdef", kKey + "\n1900"));
    EXPECT_TRUE(signer.verify(kKey, q.expires, q.signature, 1000));
    EXPECT_TRUE(signer.verify(kKey, q.expires, q.signature, 1900)); // valid up to the second
}

TEST(UrlSigner, RefusesTamperedExpiredAndForeignSignatures) {
    UrlSigner signer("0123456789abcdef0123456789abcdef", 900);
    UrlSigner other("fedcba9876543210fedcba9876543210", 900);
    auto q = split(signer.query(kKey, 1000));
    std::string flipped = q.signature;
    // Picks a digit that differs from the present one, so the signature is changed whatever it
    // was.
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string key, expires, signature;
        std::int64_t now;
    } cases[] = {
        {"expired", kKey, q.expires, q.signature, 1901},
        {"other key", "VarnelApps/VarnelAR/MarqenMarkers/b.jpg", q.expires, q.signature, 1000},
        {"later expiry", kKey, "999999", q.signature, 1000},
        {"flipped digit", kKey, q.expires, flipped, 1000},
        {"upper case hex", kKey, q.expires,
         [&] {
             std::string s = q.signature;
             for (auto& c : s)
                 c = char(std::toupper(c));
             return s;
         }(),
         1000},
        {"short", kKey, q.expires, q.signature.substr(0, 63), 1000},
        {"empty signature", kKey, q.expires, "", 1000},
        {"empty expiry", kKey, "", q.signature, 1000},
        {"expiry with junk", kKey, q.expires + "x", q.signature, 1000},
        {"foreign signer", kKey, q.expires, split(other.query(kKey, 1000)).signature, 1000},
    };
    for (auto& c : cases)
        EXPECT_FALSE(signer.verify(c.key, c.expires, c.signature, c.now)) << c.what;
}

// The prepared key signs as a plain HMAC does, for keys shorter than, as long as and longer
// than the hash's block (which is hashed first).
TEST(UrlSigner, PreparedKeySignsAsHmacDoesForEveryKeyLength) {
    // SHA-256 works on blocks of 64 bytes: 63, 64 and 65 lie around that edge, and 200 is well
    // past it.
    for (std::size_t length : {32u, 63u, 64u, 65u, 200u}) {
        std::string key;
        for (std::size_t i = 0; i < length; ++i)
            key += char('a' + i % 26);
        UrlSigner signer(key, 900);
        // The last expiry is above 2147483647, so it would not survive a signed 32-bit integer.
        for (std::int64_t expires :
             {std::int64_t(0), std::int64_t(1900), std::int64_t(4102444800)}) {
            EXPECT_EQ(signer.signature(kKey, expires),
                      service::hmacSha256Hex(key, kKey + "\n" + std::to_string(expires)))
                << length << " " << expires;
        }
    }
}
