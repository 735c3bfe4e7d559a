/*
 * Inspects what writeDevCert leaves on disk, then has OpenSSL judge the certificates. The server
 * certificate must be no CA, must cover the loopback names and must chain to the CA written beside
 * it. A certificate from a second run is then tried against the first CA and has to fail.
 */
#include "tools/DevCert.h"

#include "service/TestContentService.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <sys/stat.h>

using service::testing::TempDir;

namespace {

// Gives null for a missing file or one without a PEM certificate. The caller owns the result and
// frees it with X509_free.
X509* readCert(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return cert;
}

} // namespace

TEST(DevCert, ServerCertificateVerifiesForLoopbackAgainstTheLocalCa) {
    TempDir dir;
    auto files = tools::writeDevCert(dir.path() / "certs");
    EXPECT_EQ(files.ca, dir.path() / "certs" / "ca.pem");
    EXPECT_EQ(files.cert, dir.path() / "certs" / "server.pem");
    EXPECT_EQ(files.key, dir.path() / "certs" / "server.key");
    int count = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path() / "certs"))
        ++count;
    EXPECT_EQ(count, 3); // no CA key left behind

    struct stat st {};
    ASSERT_EQ(::stat(files.key.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    X509* ca = readCert(files.ca);
    X509* server = readCert(files.cert);
    ASSERT_TRUE(ca && server);
    EXPECT_EQ(X509_check_ca(ca), 1);
    EXPECT_EQ(X509_check_ca(server), 0);
    EXPECT_EQ(X509_check_host(server, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(server, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_host(server, "example.com", 0, 0, nullptr), 0);
    EXPECT_EQ(X509_check_purpose(server, X509_PURPOSE_SSL_SERVER, 0), 1);

    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference, so `ca` is still freed separately below.
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // No intermediate certificates are passed, so the CA must have signed the server certificate
    // directly.
    X509_STORE_CTX_init(ctx, store, server, nullptr);
    EXPECT_EQ(X509_verify_cert(ctx), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    X509_STORE_CTX_free(ctx);

    // A second run makes another CA, which the first does not trust.
    auto other = tools::writeDevCert(dir.path() / "other");
    X509* otherServer = readCert(other.cert);
    X509_STORE_CTX* ctx2 = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx2, store, otherServer, nullptr);
    // X509_verify_cert may return 0 or a negative value on failure, hence the test against 1.
    EXPECT_NE(X509_verify_cert(ctx2), 1);
    X509_STORE_CTX_free(ctx2);

    X509_STORE_free(store);
    X509_free(otherServer);
    X509_free(server);
    X509_free(ca);
}
