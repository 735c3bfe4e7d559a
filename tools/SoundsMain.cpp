// varnelar-sounds DIR: writes the app's sample sounds (made by synthesis) into DIR; the build
// ships them with the app this way.
#include "cli/Checks.h"
#include "tools/SampleSounds.h"

#include <iostream>

#ifndef VARNELAR_VERSION
#define VARNELAR_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    CLI::App app{"varnelar-sounds: write the app's sample sounds (made by synthesis) into DIR",
                 "varnelar-sounds"};
    app.set_version_flag("--version", std::string("varnelar-sounds ") + VARNELAR_VERSION);
    std::string dir;
    app.add_option("DIR", dir, "folder to write the .ogg files into")->required();
    cli::addLogLevel(app);
    if (!cli::applyLogEnvironment("varnelar-sounds")) return 2;
    if (auto done = cli::parse(app, argc, argv)) return *done;
    try {
        for (const auto& file : tools::writeSampleSounds(dir))
            std::cout << file << "\n";
    } catch (const std::exception& e) {
        std::cerr << "varnelar-sounds: " << e.what() << "\n";
        return 1;
    }
}
