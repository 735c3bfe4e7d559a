#pragma once
// Command-line checks shared by every executable: numbers in range with a short message, and
// unknown options named before any "--x is required" hides them.
#include "engine/core/Log.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace cli {

// A number of at least `min` (and at most `max`): "must be 1 or more, not 0".
inline CLI::Validator atLeast(double min, double max = 1e15) {
    auto text = [](double v) {
        std::string s = std::to_string(v);
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    };
    return CLI::Validator(
        [=](std::string& input) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(input.c_str(), &end);
            if (input.empty() || *end != '\0' || !std::isfinite(v)) return "not a number: " + input;
            if (v < min) return "must be " + text(min) + " or more, not " + input;
            if (v > max) return "must be at most " + text(max) + ", not " + input;
            return {};
        },
        "NUMBER>=" + text(min));
}

inline bool looksNumeric(const std::string& arg) {
    char* end = nullptr;
    std::strtod(arg.c_str(), &end);
    return !arg.empty() && *end == '\0';
}

// Throws CLI::ExtrasError naming the first option that neither the command in use nor its
// parents know, so that it is reported before missing required options are.
inline void rejectUnknownOptions(CLI::App& app, int argc, const char* const* argv) {
    CLI::App* current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return;
        if (arg.size() > 1 && arg[0] == '-' && !looksNumeric(arg)) {
            std::string name = arg.substr(0, arg.find('='));
            if (name.size() > 2 && name[1] != '-') name = name.substr(0, 2); // -abc: flag a
            bool known = false;
            for (CLI::App* at = current; at && !known; at = at->get_parent())
                known = at->get_option_no_throw(name) != nullptr;
            if (!known) throw CLI::ExtrasError({arg});
            continue;
        }
        for (CLI::App* sub : current->get_subcommands([](CLI::App*) { return true; }))
            if (sub->check_name(arg)) {
                current = sub;
                break;
            }
    }
}

// Parses the command line the same way in every tool: unknown options first, then CLI11's own
// checks, then the commands' callbacks. Returns the exit status when the run ends here (0 after
// --help or --version, 2 for misuse with the message printed, a command's own status when its
// callback throws CLI::RuntimeError), or nullopt to go on.
inline std::optional<int> parse(CLI::App& app, int argc, const char* const* argv) {
    try {
        rejectUnknownOptions(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) { // a command's own failure, with its own status
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return std::nullopt;
}

// --log-level LEVEL on `app`, and $VARNELAR_LOG before it (false, with the reason printed, when
// the variable holds no level).
inline void addLogLevel(CLI::App& app) {
    // Set before the subcommands run: their callbacks log.
    app.add_option_function<std::string>(
           "--log-level",
           [](const std::string& name) {
               engine::Log::setEchoLevel(engine::parseLogLevel(name).value());
           },
           "lines to print: error, warn, info or debug (default $VARNELAR_LOG, else info)")
        ->check(CLI::IsMember({"error", "warn", "info", "debug"}))
        ->trigger_on_parse();
}

inline bool applyLogEnvironment(const char* program) {
    const char* env = std::getenv("VARNELAR_LOG");
    if (!env || !*env) return true;
    auto level = engine::parseLogLevel(env);
    if (!level) {
        std::cerr << program << ": VARNELAR_LOG must be error, warn, info or debug, not '" << env
                  << "'\n";
        return false;
    }
    engine::Log::setEchoLevel(*level);
    return true;
}
} // namespace cli
