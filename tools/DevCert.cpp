/*
 * Creates a local certificate authority and a server certificate signed by it, and writes them as
 * PEM files. writeDevCert builds each certificate in a fixed order: key, basic fields from
 * newCert, issuer, extensions, and the signature last, because it covers everything before it. The
 * CA has to be finished first, since the server certificate takes its issuer name and authority
 * key identifier from it. The files are opened only after both signatures have succeeded.
 */
#include "tools/DevCert.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace tools {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("dev-cert: " + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key) fail("cannot generate an EC P-256 key");
    return key;
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// as critical. "hash" is computed from the public key of cert and "keyid" is read from issuer, so
// both must already be in place.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so ext still belongs to this function and is freed below.
    if (!ext || !X509_add_ext(cert, ext, -1)) fail(std::string("cannot add extension ") + value);
    X509_EXTENSION_free(ext);
}

// The result has no issuer, extensions or signature yet; the caller adds them in that order.
Cert newCert(EVP_PKEY* key, const char* commonName, int days) {
    Cert cert(X509_new(), &X509_free);
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // A first byte of 0x9c becomes 0x1c, so the encoded serial needs no extra leading zero byte
    // and stays within 16 bytes.
    serial[0] &= 0x7f; // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(days) * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("VarnelAR development"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

// Writes the certificate when there is one, otherwise the key; callers pass exactly one of them.
void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    // The key file is created private; the certificates are public.
    mode_t old = ::umask(key ? 077 : 022);
    // fopen asks for mode 0666, so the mask yields 0600 for a key and 0644 for a certificate. The
    // mask belongs to the whole process and is restored before anything can throw.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ::umask(old);
    if (!f) fail("cannot write " + path.string());
    if (key) ::fchmod(fileno(f), 0600); // an older file keeps its mode otherwise
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Buffered data may reach the disk only on close, so a full disk can first show here. fclose
    // stands on the left so that it runs even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) fail("cannot write " + path.string());
}

} // namespace

DevCertFiles writeDevCert(const std::filesystem::path& dir, int validDays) {
    std::filesystem::create_directories(dir);
    Key caKey = newKey();
    Cert ca = newCert(caKey.get(), "VarnelAR local development CA", validDays);
    // Issuer and subject are the same, which makes this a self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // pathlen:0 lets this CA sign server certificates but no further CA below it.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), caKey.get(), EVP_sha256())) fail("cannot sign the CA certificate");

    Key serverKey = newKey();
    Cert server = newCert(serverKey.get(), "localhost", validDays);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage,
                 "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients match the address they connect to against this list, so each spelling of the local
    // host needs its own entry.
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(server.get(), caKey.get(), EVP_sha256()))
        fail("cannot sign the server certificate");

    DevCertFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    writePem(files.ca, ca.get(), nullptr);
    writePem(files.cert, server.get(), nullptr);
    writePem(files.key, nullptr, serverKey.get());
    return files;
}

} // namespace tools
