// Diagnostics for support: where the app keeps its files, which version tag a config gives,
// and the preference store.
#include "app/foundation/Deployment.h"
#include "app/foundation/MainPath.h"
#include "cli/Command.h"
#include "engine/platform/Application.h"
#include "engine/storage/Preferences.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace {

using namespace varnelar;

// Registers two diagnostic commands: info, which prints the storage paths or the version tag, and
// prefs, which reads and changes the preference store. The path options are gathered in one struct
// and applied to the application's global settings at the start of a callback. That has to happen
// before paths are resolved or preferences are touched, since those calls take no folder of their
// own. The version subcommand needs only a config and leaves the settings alone.
struct PathOptions {
    std::string platform, persistentData, appData, config;
};

// Empty fields count as not given and change nothing. The config goes first and the single options
// after it, so that an option on the command line wins over the config's value.
void applyPathOptions(const PathOptions& o) {
    if (!o.config.empty()) {
        auto d = loadDeployment(o.config);
        if (!d) {
            std::cerr << d.error() << "\n";
            throw CLI::RuntimeError(1);
        }
        applyPlatformOverrides(d.value());
    }
    if (!o.platform.empty()) {
        auto p = engine::parsePlatform(o.platform);
        // A ValidationError is a parse error, which cli::parse reports with status 2 as misuse,
        // unlike the status 1 of an unreadable config.
        if (!p) throw CLI::ValidationError("--platform", "must be android, ios, macos or other");
        engine::Application::setPlatform(p);
    }
    if (!o.persistentData.empty()) engine::Application::setPersistentDataFolder(o.persistentData);
    if (!o.appData.empty()) engine::Application::setApplicationDataFolder(o.appData);
}

// Binds the options to the fields of o by reference, so o must live until parsing is over. Callers
// hold it in a shared pointer that their callbacks capture.
void addPathOptions(CLI::App* sub, PathOptions& o) {
    sub->add_option("--config", o.config, "deployment config (JSON) whose folders apply");
    sub->add_option("--platform", o.platform, "act as android, ios, macos or other");
    sub->add_option("--persistent-data", o.persistentData, "persistent data folder");
    sub->add_option("--app-data", o.appData, "application data folder");
}

cli::Registration info([](CLI::App& app) {
    auto* sub = app.add_subcommand("info", "Show where the app keeps its files and its version");
    sub->require_subcommand(1);

    auto paths = std::make_shared<PathOptions>();
    auto* p = sub->add_subcommand("paths", "storage root, its URL and the marker folder, as JSON");
    addPathOptions(p, *paths);
    p->callback([paths] {
        // Comes before resolve(), which takes no arguments and relies on the settings made here.
        applyPathOptions(*paths);
        auto resolved = MainPath::resolve();
        // The pairs form one object, and the ordered type prints them in this order.
        nlohmann::ordered_json out{
            {"storage_root", resolved.storageRoot},
            {"storage_root_url", resolved.storageRootUrl},
            {"marker_folder", MainPath::markerFolderOf(resolved.storageRoot)}};
        std::cout << out.dump() << "\n";
    });

    // Separate from the paths options: the deployment is only loaded to build its tag and is not
    // applied.
    auto config = std::make_shared<std::string>();
    auto* v = sub->add_subcommand("version", "the version tag a config builds");
    v->add_option("--config", *config, "deployment config (JSON)")->required();
    v->callback([config] {
        auto d = loadDeployment(*config);
        if (!d) {
            std::cerr << d.error() << "\n";
            throw CLI::RuntimeError(1);
        }
        std::cout << versionTagOf(d.value()) << "\n";
    });
});

cli::Registration prefs([](CLI::App& app) {
    // One set of options serves all four subcommands. They belong to prefs itself, so they can be
    // given before the subcommand's name.
    auto options = std::make_shared<PathOptions>();
    // Shared by get, set and delete, which is fine because exactly one subcommand runs per call.
    auto key = std::make_shared<std::string>(), value = std::make_shared<std::string>();
    auto* sub = app.add_subcommand("prefs", "Read or change the preference store");
    addPathOptions(sub, *options);
    sub->require_subcommand(1);
    auto* get = sub->add_subcommand("get", "print a key's text");
    get->add_option("KEY", *key)->required();
    get->callback([=] {
        applyPathOptions(*options);
        // Tested first so that a missing key is an error with status 1, while a key holding empty
        // text prints an empty line.
        if (!engine::Preferences::hasKey(*key)) {
            std::cerr << "varnelar prefs: no key '" << *key << "' in "
                      << engine::Preferences::filePath() << "\n";
            throw CLI::RuntimeError(1);
        }
        std::cout << engine::Preferences::getString(*key) << "\n";
    });
    auto* set = sub->add_subcommand("set", "set a key's text");
    set->add_option("KEY", *key)->required();
    set->add_option("VALUE", *value)->required();
    set->callback([=] {
        applyPathOptions(*options);
        // A failed write ends with status 1.
        if (!engine::Preferences::setString(*key, *value)) throw CLI::RuntimeError(1);
    });
    auto* del = sub->add_subcommand("delete", "delete a key");
    del->add_option("KEY", *key)->required();
    del->callback([=] {
        applyPathOptions(*options);
        // A key that is not there is no failure; a store that cannot be written is.
        if (engine::Preferences::hasKey(*key) && !engine::Preferences::deleteKey(*key)) {
            std::cerr << "varnelar prefs: cannot write " << engine::Preferences::filePath() << "\n";
            throw CLI::RuntimeError(1);
        }
    });
    // Takes no key and asks for no confirmation; the path options still decide which store is
    // emptied.
    sub->add_subcommand("clear", "delete every key")->callback([=] {
        applyPathOptions(*options);
        if (!engine::Preferences::deleteAll()) {
            std::cerr << "varnelar prefs: cannot write " << engine::Preferences::filePath() << "\n";
            throw CLI::RuntimeError(1);
        }
    });
});

} // namespace
