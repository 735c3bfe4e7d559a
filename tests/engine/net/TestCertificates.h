#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 signed by it, made
// in memory for one test (P-256 keys: fast to generate).
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace nettest {

class TestCertificates {
public:
    TestCertificates();

    X509* serverCertificate() const { return _serverCert.get(); }
    EVP_PKEY* serverKey() const { return _serverKey.get(); }
    // Writes the authority's certificate as PEM, for WebRequest::setCaFile.
    void writeAuthority(const std::filesystem::path& file) const;

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertFree {
        void operator()(X509* cert) const { X509_free(cert); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> _caKey;
    std::unique_ptr<X509, CertFree> _caCert;
    std::unique_ptr<EVP_PKEY, KeyFree> _serverKey;
    std::unique_ptr<X509, CertFree> _serverCert;
};

} // namespace nettest
