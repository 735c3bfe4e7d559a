/*
 * Plays back a recorded device motion from comma-separated text. parse() turns each row into a
 * timed sample with an orientation, either read directly from a quaternion or integrated from
 * turning rates. activate() sets the playback start, and rotation() looks up the orientation for
 * the time elapsed since then.
 */
#include "engine/sensors/MotionFile.h"

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace engine {

namespace {
float now() {
    return Runtime::tryCurrent() ? Time::elapsed() : 0.0f;
}

// Rotation by `rate` degrees per second held for `seconds`, about the device's own axes.
quat turned(quat from, vec3 rate, float seconds) {
    // The length of rate * seconds is the angle and its direction the axis: (0, 0, 90) for 0.5 s
    // gives 45° about z. Multiplying on the right applies the turn in the device's own frame. Tiny
    // angles return early, as the division would have no usable axis.
    const vec3 delta = rate * seconds;
    const float degrees = glm::length(delta);
    if (degrees < 1e-6f) return from;
    return math::normalize(from * math::angleAxis(degrees, delta / degrees));
}

bool numbers(const std::string& line, std::vector<float>& out) {
    out.clear();
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) {
        std::size_t used = 0;
        try {
            out.push_back(std::stof(cell, &used));
        } catch (...) {
            return false;
        }
        // Only blanks may follow the number, so "1.5x" fails although stof accepts its start. An
        // empty cell between commas fails too, because stof throws.
        if (cell.find_first_not_of(" \t\r", used) != std::string::npos) return false;
    }
    return true;
}
} // namespace

std::unique_ptr<MotionFile> MotionFile::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "motion file " + path + ": cannot be opened";
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto file = parse(text.str(), error);
    if (!file) error = "motion file " + path + ": " + error;
    return file;
}

std::unique_ptr<MotionFile> MotionFile::parse(const std::string& text, std::string& error) {
    auto file = std::make_unique<MotionFile>();
    std::stringstream in(text);
    std::string line;
    std::vector<float> v;
    int lineNumber = 0, columns = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        if (!numbers(line, v)) {
            // Any number of non-numeric lines may come before the first data row; after it they
            // are errors.
            if (file->_samples.empty() && columns == 0) continue; // a header
            error = "line " + std::to_string(lineNumber) + ": not a list of numbers";
            return nullptr;
        }
        // The first data row fixes the column count for the whole file: five for quaternions, four
        // for rates.
        if (columns == 0) columns = static_cast<int>(v.size());
        if (static_cast<int>(v.size()) != columns || (columns != 4 && columns != 5)) {
            error = "line " + std::to_string(lineNumber) +
                    ": expected time,qx,qy,qz,qw or time,gx,gy,gz";
            return nullptr;
        }
        // Equal times are allowed; at() relies on this order for its binary search.
        if (!file->_samples.empty() && v[0] < file->_samples.back().time) {
            error = "line " + std::to_string(lineNumber) + ": time goes backwards";
            return nullptr;
        }
        Sample s{v[0], math::Identity};
        if (columns == 5) {
            // The constructor takes w first, while the file has it last.
            const quat q(v[4], v[1], v[2], v[3]);
            if (glm::length(glm::vec4(q.x, q.y, q.z, q.w)) < 1e-6f) {
                error = "line " + std::to_string(lineNumber) + ": zero quaternion";
                return nullptr;
            }
            s.orientation = math::normalize(q);
        } else {
            s.rate = vec3(v[1], v[2], v[3]);
            if (!file->_samples.empty()) {
                const Sample& p = file->_samples.back();
                // The previous row's rate holds until this row's time. A rate of 90° per second at
                // time 0 followed by a row at time 2 gives 180° here.
                s.orientation = turned(p.orientation, p.rate, s.time - p.time);
            }
        }
        file->_samples.push_back(s);
    }
    if (file->_samples.empty()) {
        error = "no samples";
        return nullptr;
    }
    file->_rates = columns == 4;
    return file;
}

void MotionFile::activate() {
    RotationSource::activate();
    _start = now();
}

quat MotionFile::rotation() {
    return at(now() - _start);
}

quat MotionFile::at(float seconds) const {
    // Finds the first sample later than the requested time, so the one before it is the last at or
    // before that time. Of samples with equal times, the last one counts.
    auto next = std::upper_bound(_samples.begin(), _samples.end(), seconds,
                                 [](float t, const Sample& s) { return t < s.time; });
    if (next == _samples.begin()) return _samples.front().orientation;
    const Sample& p = *(next - 1);
    // Between samples a rate file continues the turn from the earlier sample. Past the end the
    // last orientation is held and its rate is not applied.
    if (_rates)
        return next == _samples.end() ? p.orientation
                                      : turned(p.orientation, p.rate, seconds - p.time);
    if (next == _samples.end()) return p.orientation;
    const float span = next->time - p.time;
    // Blends by the elapsed share of the interval: for samples at 1 s and 3 s, a time of 1.5 s
    // gives 0.25.
    return math::slerp(p.orientation, next->orientation, span > 0 ? (seconds - p.time) / span : 1);
}

} // namespace engine
