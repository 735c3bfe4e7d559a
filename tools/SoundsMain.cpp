// varnelar-sounds DIR: writes the app's sample sounds (made by synthesis) into DIR; the build
// ships them with the app this way.
#include "tools/SampleSounds.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: varnelar-sounds DIR\n";
        return 2;
    }
    try {
        for (const auto& file : tools::writeSampleSounds(argv[1]))
            std::cout << file << "\n";
    } catch (const std::exception& e) {
        std::cerr << "varnelar-sounds: " << e.what() << "\n";
        return 1;
    }
}
