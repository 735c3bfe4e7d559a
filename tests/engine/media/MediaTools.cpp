/*
 * Makes test pictures, runs ffprobe and ffmpeg on recorded files, and measures what comes back.
 * The tools are reached through runTool(), which returns everything the program wrote; probe(),
 * decodePictures() and decodeSound() turn that into JSON, pixels or samples. centreColour(),
 * nearestIndex() and tonePower() then reduce the decoded data to values a test can compare.
 * Failures mostly come back as empty or marked results, not exceptions.
 */
#include "MediaTools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace mediatest {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-media-XXXXXX");
    // mkdtemp replaces the XXXXXX in place, so the path is taken from `pattern` afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("TempFolder: mkdtemp failed");
    _path = pattern;
}

TempFolder::~TempFolder() {
    // With an error_code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    // MEDIA_KEEP=1 keeps the files for a look with ffprobe or a player.
    if (!std::getenv("MEDIA_KEEP")) std::filesystem::remove_all(_path, ignored);
}

// Reads the index as three base-6 digits, red lowest, with levels from 20 to 220. Index 43 is 1 +
// 1*6 + 1*36, so (60, 60, 60). Indices from 216 on wrap around.
Rgb indexColour(int index) {
    index %= 216;
    return {20 + 40 * (index % 6), 20 + 40 * (index / 6 % 6), 20 + 40 * (index / 36)};
}

// Returns the first match in index order. Levels are 40 apart, so below a tolerance of 20 at most
// one index can match; from 20 on, a colour halfway between two would go to the lower.
int nearestIndex(Rgb colour, int tolerance) {
    for (int i = 0; i < 216; ++i) {
        Rgb c = indexColour(i);
        if (std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
            std::abs(c.b - colour.b) <= tolerance)
            return i;
    }
    return -1;
}

std::vector<std::uint8_t> flatPicture(int width, int height, Rgb colour) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(colour.r);
        pixels[i + 1] = static_cast<std::uint8_t>(colour.g);
        pixels[i + 2] = static_cast<std::uint8_t>(colour.b);
        pixels[i + 3] = 255;
    }
    return pixels;
}

// `args` must hold at least the program name, which is looked up in PATH. Standard error is
// discarded.
std::string runTool(const std::vector<std::string>& args, int* status) {
    if (status) *status = -1;
    int out[2];
    // Close-on-exec keeps the child from inheriting both pipe ends; the copy that dup2 puts on
    // descriptor 1 stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv needs writable strings, and its pointers go into `copy`, which must stay unchanged
    // until the spawn.
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading, or the read would never see the end of the
    // output.
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[65536];
        // Drains the pipe before waiting. A child with more output than the pipe holds would
        // otherwise block while the parent waits for it.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        // 128 stands for a child that did not exit by itself, such as one ended by a signal.
        if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
    }
    close(out[0]);
    return text;
}

nlohmann::json probe(const std::string& path) {
    int status = 0;
    std::string text = runTool({"ffprobe", "-v", "error", "-count_frames", "-show_streams",
                                "-show_format", "-of", "json", path},
                               &status);
    if (text.empty()) return nlohmann::json::object();
    // With exceptions off, malformed text gives a discarded value instead of a throw.
    return nlohmann::json::parse(text, nullptr, false);
}

// The result points into `probed`, which must outlive it.
const nlohmann::json* stream(const nlohmann::json& probed, const std::string& type) {
    if (!probed.contains("streams")) return nullptr;
    for (const auto& s : probed["streams"])
        if (s.value("codec_type", "") == type) return &s;
    return nullptr;
}

double number(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // Rates come as fractions: "30000/1001" gives about 29.97. A zero denominator gives 0.
        auto slash = text.find('/');
        if (slash != std::string::npos) {
            double den = std::atof(text.c_str() + slash + 1);
            return den == 0 ? 0 : std::atof(text.substr(0, slash).c_str()) / den;
        }
        return std::atof(text.c_str());
    }
    return std::nan("");
}

std::vector<std::uint8_t> decodePictures(const std::string& path) {
    // Passthrough: the decoded frames as they are, none repeated or dropped to fit a rate.
    std::string bytes = runTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                                 "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    return {bytes.begin(), bytes.end()};
}

std::vector<float> decodeSound(const std::string& path) {
    std::string bytes = runTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f",
                                 "f32le", "-ar", "48000", "-ac", "2", "-"});
    // Rounds down, so a trailing partial sample is dropped.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

Rgb centreColour(const std::vector<std::uint8_t>& frames, int width, int height, int index) {
    std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    // A frame past the end gives a colour far outside any real one, so it fails a comparison
    // instead of reading beyond the data.
    if ((index + 1) * frameBytes > frames.size()) return {-1000, -1000, -1000};
    const std::uint8_t* frame = frames.data() + index * frameBytes;
    long sum[3] = {0, 0, 0};
    int count = 0;
    // Averages the middle half in each direction: for 64x48, x 16 to 47 and y 12 to 35, 768
    // pixels. Width and height must be at least 2, or `count` stays 0.
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum[c] += frame[(static_cast<std::size_t>(y) * width + x) * 3 + c];
    return {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
            static_cast<int>(sum[2] / count)};
}

// `first` and `count` are in samples per channel, not in values of the interleaved data. Over
// whole cycles a sine of amplitude A gives about A*A/4, so 0.5 gives 0.0625.
double tonePower(const std::vector<float>& samples, std::size_t first, std::size_t count,
                 int channels, int channel, double frequency, double rate) {
    double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    std::size_t n = 0;
    for (std::size_t i = first; i < first + count; ++i, ++n) {
        std::size_t at = i * channels + channel;
        // Stops at the end of the data; `n` counts what was read, so the result is still
        // normalised correctly.
        if (at >= samples.size()) break;
        double s = samples[at] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    if (n == 0) return 0;
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (static_cast<double>(n) * static_cast<double>(n));
}

std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream file(path, std::ios::binary);
    for (;;) {
        unsigned char header[16];
        if (!file.read(reinterpret_cast<char*>(header), 8)) break;
        std::uint64_t size =
            (std::uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        names.emplace_back(reinterpret_cast<char*>(header + 4), 4);
        std::uint64_t headerSize = 8;
        // Size 1 means the real size follows as 64 bits, which makes the header 16 bytes long.
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | header[i];
            headerSize = 16;
        }
        if (size == 0) break; // to the end of the file
        // A size smaller than its header would wrap around in the subtraction below.
        if (size < headerSize) break;
        file.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return names;
}

// The same starting seed gives the same pictures. It must not be 0, which xorshift maps to 0 for
// ever. Alpha is noise too.
std::vector<std::uint8_t> noisePicture(int width, int height, std::uint32_t& seed) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (auto& p : pixels) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        p = static_cast<std::uint8_t>(seed);
    }
    return pixels;
}

} // namespace mediatest
