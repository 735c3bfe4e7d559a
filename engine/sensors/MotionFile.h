#pragma once
// A recorded motion played back at its own times: CSV, one sample a line, `#` lines and a header
// ignored. Five columns are orientation samples, four are gyroscope rates:
//
//   time_s,qx,qy,qz,qw     the device's world rotation (engine convention: left-handed, Y up),
//                          interpolated between samples
//   time_s,gx,gy,gz        angular rates in degrees per second about the device's own axes,
//                          integrated from the identity
//
// Time counts frame time since activation; after the last sample the last orientation holds.
#include "engine/sensors/DeviceRotation.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class MotionFile final : public RotationSource {
public:
    // nullptr with `error` naming the file and line when it cannot be read.
    static std::unique_ptr<MotionFile> load(const std::string& path, std::string& error);
    static std::unique_ptr<MotionFile> parse(const std::string& text, std::string& error);

    void activate() override;
    quat rotation() override;
    // The orientation `seconds` into the recording.
    quat at(float seconds) const;
    float duration() const { return _samples.empty() ? 0 : _samples.back().time; }

private:
    struct Sample {
        float time;
        quat orientation; // at `time`
        vec3 rate{0};     // degrees per second from `time` on (rate files)
    };
    std::vector<Sample> _samples;
    bool _rates = false;
    float _start = 0;
};

} // namespace engine
