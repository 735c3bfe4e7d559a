#pragma once
// The directional light that lit materials use: it shines along its object's forward axis. The
// first active and enabled light counts; without one, a default white light from above-left-front
// is used.
#include "engine/assets/Color.h"
#include "engine/core/Component.h"

namespace engine {

class Light : public Behaviour<Light> {
public:
    Light() = default;
    Light(const Light& other);
    ~Light() override;

    // The light in use this frame, or nullptr.
    static Light* active();

    Color color() const { return _color; }
    void setColor(Color c) { _color = c; }
    float intensity() const { return _intensity; }
    void setIntensity(float i) { _intensity = i; }

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    Color _color = Color::white();
    float _intensity = 1;
};

} // namespace engine
