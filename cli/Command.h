#pragma once
// Subcommands of the varnelar executable register themselves from their own source file:
//   static cli::Registration reg([](CLI::App& app) { auto* sub = app.add_subcommand(...); });
// A command reports failure by throwing CLI::RuntimeError(exitCode).
#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace cli {

using Setup = std::function<void(CLI::App&)>;

std::vector<Setup>& registry();

struct Registration {
    explicit Registration(Setup setup) { registry().push_back(std::move(setup)); }
};

} // namespace cli
