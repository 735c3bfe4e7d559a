#pragma once
// A local certificate authority and a server certificate for 127.0.0.1 and localhost, for
// running the service's HTTPS listener on a development machine or in tests.
#include <filesystem>

namespace tools {

struct DevCertFiles {
    std::filesystem::path ca;   // ca.pem: the CA certificate that clients trust
    std::filesystem::path cert; // server.pem
    std::filesystem::path key;  // server.key (mode 0600)
};

// Writes the three files into `dir` (created when missing), replacing earlier ones. The CA's
// private key is never written: nothing else can be signed with this CA afterwards.
DevCertFiles writeDevCert(const std::filesystem::path& dir, int validDays = 825);

} // namespace tools
