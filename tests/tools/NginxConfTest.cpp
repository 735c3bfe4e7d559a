// The nginx site nginx-conf writes: what it refuses, what it serves from where, and (where nginx
// is installed) that nginx itself accepts both forms.
#include "tools/NginxConf.h"
#include "service/TestContentService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using service::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The search resumes one character after a hit, so overlapping occurrences count too: "aa" in
// "aaa" gives 2.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class NginxConfTest : public ::testing::Test {
protected:
    // Leaves a site that nginxConf accepts, with an existing storage folder and one plain http
    // service. A test that then changes a single field can blame that field for a refusal.
    void SetUp() override {
        fs::create_directories(dir.path() / "storage");
        site.storage = dir.path() / "storage";
        site.services = {"http://127.0.0.1:8080"};
    }
    TempDir dir;
    tools::NginxSite site;
};

TEST_F(NginxConfTest, RefusesWhatNginxWouldMisreadOrCannotServe) {
    // Both folders really exist, so the refusal has to come from the character in the path and not
    // from a missing folder.
    fs::create_directories(dir.path() / "a$b");
    fs::create_directories(dir.path() / "a\"b");
    struct Case {
        const char* what;
        // A plain function pointer is enough because these lambdas capture nothing; a case that
        // needs a local variable would not convert.
        void (*change)(tools::NginxSite&, const fs::path& dir);
        const char* option;
    };
    const Case cases[] = {
        {"no storage", [](auto& s, auto& d) { s.storage = d / "missing"; }, "--storage"},
        {"variable", [](auto& s, auto& d) { s.storage = d / "a$b"; }, "--storage"},
        {"quote", [](auto& s, auto& d) { s.storage = d / "a\"b"; }, "--storage"},
        {"no service", [](auto& s, auto&) { s.services.clear(); }, "--service"},
        {"https service", [](auto& s, auto&) { s.services = {"https://127.0.0.1:8443"}; },
         "--service"},
        {"service path", [](auto& s, auto&) { s.services = {"http://127.0.0.1:8080/api"}; },
         "--service"},
        {"service port", [](auto& s, auto&) { s.services = {"http://127.0.0.1:70000"}; },
         "--service"},
        {"injected host", [](auto& s, auto&) { s.services = {"http://a;b:80"}; }, "--service"},
        {"listen word", [](auto& s, auto&) { s.listen = "localhost"; }, "--listen"},
        {"listen port 0", [](auto& s, auto&) { s.listen = "127.0.0.1:0"; }, "--listen"},
        {"tls without key",
         [](auto& s, auto&) {
             // The key file is left as the fixture had it, and the refusal is expected under
             // --listen-tls, the option that makes the pair necessary.
             s.tlsListen = "8443";
             s.certFile = "server.pem";
         },
         "--listen-tls"},
        {"cert quote",
         [](auto& s, auto&) {
             // Certificate and key are both given here, so the quote in the certificate's name is
             // what remains to refuse.
             s.tlsListen = "8443";
             s.certFile = "x\".pem";
             s.keyFile = "server.key";
         },
         "--cert"},
    };
    for (auto& c : cases) {
        // Works on a copy, so the change of one case does not reach the next.
        tools::NginxSite changed = site;
        c.change(changed, dir.path());
        try {
            tools::nginxConf(changed);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            // rfind with position 0 can match at the very start and nowhere else, so the message
            // must begin with the option and a colon. An option named later in the text gives npos
            // and fails.
            EXPECT_EQ(std::string(e.what()).rfind(std::string(c.option) + ":", 0), 0u)
                << c.what << ": " << e.what();
        }
    }
}

TEST_F(NginxConfTest, ServesBothRoutesFromTheStorageAndChecksOnlyTheSignedOne) {
    // Three spellings of an address: bare, with a trailing slash, and IPv6 in brackets. The server
    // lines expected below carry no slash, so it has to be dropped from the second.
    site.services = {"http://10.0.0.1:8080", "http://10.0.0.2:8080/", "http://[::1]:9000"};
    site.tlsListen = "[::]:8443";
    site.certFile = "certs/server.pem";
    site.keyFile = "certs/server.key";
    std::string conf = tools::nginxConf(site);

    const std::string alias = "alias \"" + site.storage.string() + "/\";";
    // One alias for the signed route and one for the static route, both on the same folder.
    EXPECT_EQ(count(conf, alias), 2u) << conf;
    for (auto server : {"server 10.0.0.1:8080;", "server 10.0.0.2:8080;", "server [::1]:9000;"})
        EXPECT_EQ(count(conf, server), 1u) << server;
    // Relative files are taken from the working folder, as the other commands take them.
    EXPECT_EQ(count(conf, "\"" + (fs::current_path() / "certs/server.pem").string() + "\""), 1u);
    EXPECT_EQ(count(conf, "listen [::]:8443 ssl;"), 1u);
    EXPECT_EQ(count(conf, "auth_request "), 1u);
    // The two needles cannot be confused: after "^~ " one goes on with /signed and the other
    // directly with /VarnelApps.
    auto signedAt = conf.find("location ^~ /signed/VarnelApps/VarnelAR/ {");
    auto staticAt = conf.find("location ^~ /VarnelApps/VarnelAR/ {");
    ASSERT_NE(signedAt, std::string::npos);
    ASSERT_NE(staticAt, std::string::npos);
    // Cuts the block from its location line to the first closing brace. This holds as long as the
    // block has no nested braces; with some, the cut would end too early.
    EXPECT_NE(conf.substr(signedAt, conf.find('}', signedAt) - signedAt).find("auth_request"),
              std::string::npos);
    EXPECT_EQ(conf.substr(staticAt, conf.find('}', staticAt) - staticAt).find("auth_request"),
              std::string::npos);
    // Inside an auth_request subrequest $request_uri still holds the client's own URI with its
    // query, which is how the service gets to see the signed address.
    EXPECT_EQ(count(conf, "proxy_set_header X-Original-URI $request_uri;"), 1u);
    EXPECT_EQ(count(conf, "internal;"), 1u);
    EXPECT_EQ(count(conf, "disable_symlinks on from=$document_root;"), 1u);
    // The three services sit behind one upstream name, so this number follows the proxied
    // locations and does not grow with the services.
    EXPECT_EQ(count(conf, "proxy_pass http://varnelar_content_service;"), 4u);
    EXPECT_EQ(conf.find("worker_processes"), std::string::npos) << "a site, not a whole config";
}

TEST_F(NginxConfTest, NginxAcceptsTheSiteAndTheStandaloneConfig) {
    const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};
    std::string nginx;
    // The last hit wins, so /usr/bin/nginx is used when both are executable.
    for (auto* c : candidates)
        if (::access(c, X_OK) == 0) nginx = c;
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed";

    // Runs nginx in its test mode, which parses the config and exits without serving. The paths
    // stand in single quotes for the shell, so they must not hold one themselves.
    auto accepted = [&](const fs::path& conf, const fs::path& prefix) {
        std::string command = nginx + " -t -q -p '" + prefix.string() + "' -c '" + conf.string() +
                              "' > '" + (dir.path() / "nginx-t.log").string() + "' 2>&1";
        return std::system(command.c_str()) == 0;
    };

    // Setting this folder selects the standalone form. The test does not create it, so writing the
    // config has to.
    site.standalone = dir.path() / "standalone";
    site.workers = 2;
    tools::writeNginxConf(site, dir.path() / "standalone" / "nginx.conf");
    EXPECT_TRUE(accepted(dir.path() / "standalone" / "nginx.conf", site.standalone));

    // An empty standalone path goes back to the site form.
    site.standalone.clear();
    tools::writeNginxConf(site, dir.path() / "site.conf");
    fs::create_directories(dir.path() / "main");
    // A site alone is no complete config, so a small main file supplies the events and http blocks
    // around it. Streaming a path writes it in double quotes, which nginx reads as one word. The
    // temporary stream closes at the end of the statement, before nginx opens the file.
    std::ofstream(dir.path() / "main" / "nginx.conf")
        << "pid " << (dir.path() / "main" / "nginx.pid") << ";\nevents {}\nhttp {\n"
        << "    access_log off;\n    proxy_temp_path " << (dir.path() / "main") << ";\n"
        << "    client_body_temp_path " << (dir.path() / "main") << ";\n"
        << "    include " << (dir.path() / "site.conf") << ";\n}\n";
    EXPECT_TRUE(accepted(dir.path() / "main" / "nginx.conf", dir.path() / "main"));
}

} // namespace
