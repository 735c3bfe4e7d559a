// varnelar: the app and its support commands.
#include "cli/Checks.h"
#include "cli/Command.h"
#include "engine/core/Log.h"

#include <cstdlib>
#include <iostream>

namespace cli {
// Built on first use, so commands can register during static initialisation in whatever order
// their files come.
std::vector<Setup>& registry() {
    static std::vector<Setup> setups;
    return setups;
}

} // namespace cli

#ifndef VARNELAR_VERSION
#define VARNELAR_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    CLI::App app{"VarnelAR: the augmented-reality companion app for printed products", "varnelar"};
    app.set_version_flag("--version", std::string("varnelar ") + VARNELAR_VERSION);
    app.require_subcommand(0, 1);
    // Lets the app's own options follow a command's name; subcommands inherit this when created,
    // so it comes before the setups.
    app.fallthrough();
    cli::addLogLevel(app);
    for (auto& setup : cli::registry())
        setup(app);
    if (!cli::applyLogEnvironment("varnelar")) return 2;
    // A value means the run is over and holds its exit code.
    if (auto done = cli::parse(app, argc, argv)) return *done;
    if (app.get_subcommands().empty()) std::cout << app.help();
    return 0;
}
