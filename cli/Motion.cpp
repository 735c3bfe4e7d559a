/*
 * Registers --motion and points engine::DeviceRotation at one source of rotation: the loaded
 * recording, the window's look controls, or none.
 */
#include "cli/Motion.h"

#include "engine/sensors/DeviceRotation.h"
#include "engine/sensors/LookControls.h"
#include "engine/sensors/MotionFile.h"

#include <iostream>

namespace motion {

void add(CLI::App* sub, std::string& file) {
    sub->add_option("--motion", file,
                    "device rotation recorded as CSV: time_s,qx,qy,qz,qw or time_s,gx,gy,gz");
}

bool apply(const std::string& file, bool window) {
    if (file.empty()) {
        if (window)
            engine::DeviceRotation::use<engine::LookControls>();
        else
            engine::DeviceRotation::setSource(nullptr);
        return true;
    }
    // The recording is loaded in full before setSource is called, so a file that fails to load
    // leaves the earlier source in place.
    std::string error;
    auto recorded = engine::MotionFile::load(file, error);
    if (!recorded) {
        std::cerr << error << "\n";
        return false;
    }
    engine::DeviceRotation::setSource(std::move(recorded));
    return true;
}

} // namespace motion
