#pragma once
// How the device is turned, as the viewer reads it: a fused world rotation (the path phones with
// rotation-vector sensors take) and a gyroscope attitude (the other phone path). One source feeds
// both, so either path shows the same view. Without a source the device lies still: identity
// rotation, no gyroscope.
//
// Sources: ScriptedRotation (tests), MotionFile (a phone's recording, CSV), LookControls (keys
// and mouse in the desktop window).
#include "engine/core/Math.h"

#include <memory>

namespace engine {

class RotationSource {
public:
    virtual ~RotationSource() = default;
    // Starts the source; rotations before it read as identity.
    virtual void activate() { _active = true; }
    bool active() const { return _active; }
    virtual bool hasGyroscope() const { return true; }
    // The device's orientation as a world rotation in the engine's convention.
    virtual quat rotation() = 0;

private:
    bool _active = false;
};

class DeviceRotation {
public:
    // The source in use, or nullptr. Replacing it deactivates nothing: the new source starts
    // inactive until activated.
    static RotationSource* source();
    static void setSource(std::unique_ptr<RotationSource> source);
    template <class T, class... Args> static T& use(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        setSource(std::move(owned));
        return ref;
    }

    // Fused rotation: activate, then read the current rotation (identity before activation).
    static void activate();
    static quat fusedRotation();

    // Gyroscope: available, enable, attitude. The attitude is in the gyroscope's own frame, so
    // that the viewer's correction C = Ey(180)·Ex(90)·Ez(180)·A·Ez(180) turns it back into the
    // fused rotation.
    static bool gyroscopeAvailable();
    static void enableGyroscope();
    static quat attitude();

    // The attitude that the correction turns into `rotation`, and back.
    static quat attitudeFor(quat rotation);
    static quat correctedAttitude(quat attitude);
};

} // namespace engine
