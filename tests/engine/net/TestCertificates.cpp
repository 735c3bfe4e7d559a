/*
 * Builds a two-level certificate chain in memory with OpenSSL: a self-signed authority, and a
 * server certificate signed with the authority's key. The constructor makes the keys first and the
 * authority next, because the server certificate takes its issuer name and signature from it. Only
 * the authority's certificate is written to a file, which is all a client needs to verify the
 * server.
 */
#include "TestCertificates.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace nettest {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("TestCertificates: ") + what + " failed");
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    // The context supplies the certificates from which "hash" and "keyid" are computed, so the
    // public key must be set before extensions are added.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    // The certificate stores a copy, so the local extension is still ours to free.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer == nullptr: self-signed.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                      EVP_PKEY* issuerKey) {
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be filled in before
    // it is read back here.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // The host is an address, so it is listed as an IP entry; a DNS entry would not match it.
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers everything set above. The call returns the
    // signature's size, or 0 on failure.
    check(X509_sign(cert, issuer ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

} // namespace

TestCertificates::TestCertificates() {
    _caKey.reset(EVP_EC_gen("P-256"));
    _serverKey.reset(EVP_EC_gen("P-256"));
    check(_caKey && _serverKey, "EVP_EC_gen");
    _caCert.reset(makeCertificate(_caKey.get(), "Loopback Test Authority", 1, nullptr, nullptr));
    _serverCert.reset(
        makeCertificate(_serverKey.get(), "127.0.0.1", 2, _caCert.get(), _caKey.get()));
}

void TestCertificates::writeAuthority(const std::filesystem::path& file) const {
    std::FILE* out = std::fopen(file.c_str(), "w");
    check(out != nullptr, "opening the authority file");
    // The result is checked only after fclose, so a failed write does not leave the file open.
    bool written = PEM_write_X509(out, _caCert.get()) == 1;
    std::fclose(out);
    check(written, "PEM_write_X509");
}

} // namespace nettest
