// varnelar config init: writes a config for the user's content service where the app looks for
// one ($XDG_CONFIG_HOME/varnelar/config.json), every key with a comment line saying what it does.
#include "cli/Command.h"
#include "cli/Session.h"
#include "engine/storage/FileSystem.h"

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// Registers the config command, whose init subcommand writes a commented config file. The service
// URL is split into a scheme and a host, and these two decide the stage, the endpoint kind and the
// host table. The whole text is built in memory, one key at a time, and written in a single call
// once the target path is known to be free or may be replaced. Errors come back as an exit status,
// which the callback turns into CLI::RuntimeError.
struct InitOptions {
    std::string service; // URL of the signed-URL API
    std::string storage; // host[:port] of the file storage; default: the service's host
    std::string keyFile;
    std::string caFile;
    std::string out;
    bool force = false;
};

// What is kept of the service URL: whether it is https, and its host with the port if one was
// given.
struct Endpoint {
    bool tls = false;
    std::string host; // host[:port]
};

std::optional<Endpoint> parseService(const std::string& url) {
    Endpoint e;
    std::string rest;
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the string.
    if (url.rfind("https://", 0) == 0) {
        e.tls = true;
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    // Cuts off any path: HOST:8443/api gives HOST:8443. Without a slash, find returns npos and
    // substr keeps everything.
    e.host = rest.substr(0, rest.find('/'));
    if (e.host.empty()) return std::nullopt;
    return e;
}

// Paths are resolved against the current folder now, so that the config still works when the app
// is started from elsewhere. An empty path stays empty, because in the config it stands for the
// default, and a path that cannot be resolved is returned unchanged.
std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    auto p = std::filesystem::absolute(path, error);
    return error ? path : p.lexically_normal().string();
}

// One key: its comment lines, then the key and value as JSON.
void key(std::string& out, const std::string& comment, const std::string& name,
         const nlohmann::ordered_json& value, bool last = false) {
    // dump() quotes and escapes the name and the value and keeps them on one line. Line breaks
    // inside a value are escaped as well, so the removal of empty comment lines in configText()
    // cannot hit a value. The last key gets no comma, as JSON allows none before the closing
    // brace.
    out += "  // " + comment + "\n  " + nlohmann::ordered_json(name).dump() + ": " + value.dump() +
           (last ? "\n" : ",\n");
}

// Builds the whole file as text, because a JSON library would not write the comment lines.
// Whatever reads it has to accept // comments.
std::string configText(const InitOptions& o, const Endpoint& api) {
    const std::string storage = o.storage.empty() ? api.host : o.storage;
    // The dev and prod entries get the same host, so the config names the user's service whichever
    // stage is chosen.
    nlohmann::ordered_json hosts{{"dev_api", api.host},
                                 {"prod_api", api.host},
                                 {"dev_storage", storage},
                                 {"prod_storage", storage},
                                 {"content_cdn", "cdn.varnelar.test"},
                                 {"catalogue_cdn", "catalogue.varnelar.test"}};
    std::string out = "// VarnelAR app config, written by `varnelar config init`. Lines starting "
                      "with // are comments.\n{\n";
    key(out, "Deployment stage: I and II use the *_storage dev host, III the prod host.", "stage",
        api.tls ? "III" : "I");
    key(out,
        "Signed-URL endpoint kind: GET_MULT_DEV (http://dev_api/api/v2/…) or GET_MULT_PRD "
        "(https://prod_api/vx/api/v2/…).",
        "api_get_file", api.tls ? "GET_MULT_PRD" : "GET_MULT_DEV");
    key(out,
        "The service's hosts (host[:port]); content_cdn and catalogue_cdn: as in the service's "
        "config, the hosts it writes into the URLs it hands out.",
        "hosts", hosts);
    // Only the path of the key file is written; the key itself is neither read nor copied into the
    // config.
    key(out,
        "File holding the API key (an underscore and 32 letters or digits); $VARNELAR_API_KEY "
        "overrides it.",
        "api_key_file", absolute(o.keyFile));
    key(out, "PEM file of the CA that signed the service's certificate; empty: the system's.",
        "ca_file", absolute(o.caFile));
    key(out, "Application version shown in the version tag; a new tag resets the preferences.",
        "app_version", "1.0");
    key(out, "Version numbers of the two service APIs, shown in the version tag.",
        "version_parlune_api", 1);
    // Shares the comment of the key before it. Its own empty comment line is removed at the end.
    key(out, "", "version_get_file_api", 2);
    key(out,
        "Where downloads and preferences live; empty: $XDG_DATA_HOME/varnelar "
        "(~/.local/share/varnelar).",
        "persistent_data", "");
    key(out, "The application data folder (holds StreamingAssets/); empty: as persistent_data.",
        "app_data", "");
    key(out, "Where photos and videos go; empty: the user's Pictures and Videos folders.",
        "gallery_folder", "");
    key(out, "The text that \"Safety notes\" shows on the start screen.", "safety_notes",
        std::string(varnelar::SampleSafetyNotes), true);
    out += "}\n";
    // The empty comment of version_get_file_api says nothing: drop it.
    for (std::size_t at; (at = out.find("  // \n")) != std::string::npos;)
        out.erase(at, 6);
    return out;
}

// Returns the exit status: 0 when the file was written, 1 with a message otherwise. The service is
// parsed before the disk is touched, so a bad URL leaves no folder behind.
int init(const InitOptions& o) {
    auto api = parseService(o.service);
    if (!api) {
        std::cerr
            << "config init: --service must be http://HOST[:PORT] or https://HOST[:PORT], not '"
            << o.service << "'\n";
        return 1;
    }
    const std::string path = o.out.empty() ? session::userConfigPath() : o.out;
    if (std::filesystem::exists(path) && !o.force) {
        std::cerr << "config init: " << path << " exists; --force replaces it\n";
        return 1;
    }
    std::error_code error;
    // The error is not tested here, since a folder that could not be made shows up when the write
    // below fails. A bare file name has an empty parent path and needs no folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (!engine::FileSystem::replaceFile(path, configText(o, *api))) {
        std::cerr << "config init: cannot write " << path << "\n";
        return 1;
    }
    std::cout << "wrote " << path << "\n";
    return 0;
}

cli::Registration reg([](CLI::App& app) {
    auto* sub = app.add_subcommand("config", "Write the app's config");
    sub->require_subcommand(1);
    // Shared with the callback, which runs during parsing, after this lambda has returned.
    auto o = std::make_shared<InitOptions>();
    auto* initCmd =
        sub->add_subcommand("init", "write a commented config for your content service to " +
                                        std::string("$XDG_CONFIG_HOME/varnelar/config.json"));
    initCmd->add_option("--service", o->service, "the service's API: http(s)://HOST[:PORT]")
        ->required();
    initCmd->add_option("--storage", o->storage,
                        "HOST[:PORT] of the file storage (default: the service's)");
    initCmd->add_option("--key", o->keyFile, "file holding the API key")->check(CLI::ExistingFile);
    initCmd->add_option("--ca-file", o->caFile, "PEM file of the service's CA")
        ->check(CLI::ExistingFile);
    initCmd->add_option("--out", o->out, "write here instead");
    initCmd->add_flag("--force", o->force, "replace an existing file");
    initCmd->callback([o] {
        // Success returns normally; any other status is thrown, which is how a command reports
        // failure.
        if (int code = init(*o)) throw CLI::RuntimeError(code);
    });
});

} // namespace
