#pragma once
// Test helpers: a temp folder, synthetic pictures and sound, and the ffprobe/ffmpeg tools to
// look at what was written.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

struct Rgb {
    int r, g, b;
};

// A distinct flat colour per index (216 of them, 40 levels apart per channel).
Rgb indexColour(int index);
// The index whose colour is nearest; -1 when none is within `tolerance` per channel.
int nearestIndex(Rgb colour, int tolerance = 18);

std::vector<std::uint8_t> flatPicture(int width, int height, Rgb colour);
// Pictures that barely compress (xorshift noise); `seed` moves on with each.
std::vector<std::uint8_t> noisePicture(int width, int height, std::uint32_t& seed);

// Runs a program, returns its standard output; `status` gets the exit status (-1: not run).
std::string runTool(const std::vector<std::string>& args, int* status = nullptr);

// ffprobe's streams and format, with frames counted by decoding.
nlohmann::json probe(const std::string& path);
const nlohmann::json* stream(const nlohmann::json& probed, const std::string& type);
double number(const nlohmann::json& value); // ffprobe writes numbers as text

// Every frame decoded to RGB (3 bytes a pixel), frames one after another.
std::vector<std::uint8_t> decodePictures(const std::string& path);
// The sound decoded to interleaved float at 48 kHz, 2 channels.
std::vector<float> decodeSound(const std::string& path);

// The average colour of the centre of frame `index`.
Rgb centreColour(const std::vector<std::uint8_t>& frames, int width, int height, int index);

// Power of `frequency` in a mono stretch of samples (Goertzel), normalised by length.
double tonePower(const std::vector<float>& samples, std::size_t first, std::size_t count,
                 int channels, int channel, double frequency, double rate);

// Top-level box names of an MP4 file, in order.
std::vector<std::string> topLevelBoxes(const std::string& path);

} // namespace mediatest
