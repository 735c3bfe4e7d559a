// varnelar-panoramas DIR: writes the viewer stations' panoramas as DIR/panorama_<station>.png,
// so that the app ships them (assets/Panoramas) and its first viewer entry only decodes them.
#include "scenes/Panorama.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnelar-panoramas DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using namespace varnelar::look;
    for (const auto& station : sampleStations()) {
        auto texture = engine::Texture::create(PanoramaWidth, PanoramaHeight);
        texture->setPixels(renderPanorama(station, PanoramaWidth, PanoramaHeight));
        const auto png = texture->encodeToPNG();
        const auto path = dir / (panoramaContentName(station.name) + ".png");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!out) {
            std::fprintf(stderr, "varnelar-panoramas: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
