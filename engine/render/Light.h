#pragma once
// Lights. A directional light shines along its object's forward axis; a point light from its
// object's position in every direction, and a spot light along the forward axis within a cone.
// Point and spot light fade with the square of the distance, to nothing at their range (0: no
// range). The scene's light is the first active and enabled directional light without a scope;
// without one, a default white light from above-left-front is used. A light with a scope (the
// lights a content bundle brings) lights only the objects below its scope object; of those and
// of the unscoped point and spot lights, each draw takes the first MaxPerDraw that reach it.
#include "engine/assets/Color.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace engine {

enum class LightType { Directional, Point, Spot };

class Light : public BehaviourComponent<Light> {
public:
    static constexpr int MaxPerDraw = 4;

    Light() = default;
    Light(const Light& other);
    ~Light() override;

    // The scene's directional light this frame, or nullptr.
    static Light* active();

    LightType type() const { return _type; }
    void setType(LightType t) { _type = t; }
    Color color() const { return _color; }
    void setColor(Color c) { _color = c; }
    float intensity() const { return _intensity; }
    void setIntensity(float i) { _intensity = i; }
    float range() const { return _range; }
    void setRange(float r) { _range = r; }
    // Spot cone, degrees from the axis: full light within the inner angle, none past the outer.
    float innerConeAngle() const { return _inner; }
    float outerConeAngle() const { return _outer; }
    void setConeAngles(float inner, float outer) { _inner = inner, _outer = outer; }
    SceneObject* scope() const { return _scope.get(); }
    void setScope(SceneObject* scope) { _scope = Ref<SceneObject>(scope), _scoped = scope; }
    // Whether this light reaches `object` (its scope allows it).
    bool reaches(const SceneObject& object) const;

    void onCloned(const CloneMap& map) override;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    LightType _type = LightType::Directional;
    Color _color = Color::white();
    float _intensity = 1;
    float _range = 0;
    float _inner = 0, _outer = 45;
    Ref<SceneObject> _scope;
    bool _scoped = false; // a destroyed scope lights nothing rather than everything
};

} // namespace engine
