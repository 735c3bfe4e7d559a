/*
 * Keeps the enabled lights in the shared render registry and answers which of them is the scene's
 * directional light and which objects a light reaches.
 */
#include "engine/render/Light.h"

#include "engine/render/detail/Registry.h"

#include <algorithm>

namespace engine {

Light::Light(const Light& other)
    : BehaviourComponent<Light>(other), _type(other._type), _color(other._color),
      _intensity(other._intensity), _range(other._range), _inner(other._inner),
      _outer(other._outer), _scope(other._scope), _scoped(other._scoped) {}

Light::~Light() {
    std::erase(detail::RenderRegistry::get().lights, this);
}

Light* Light::active() {
    // The list is in enabling order, so a light that is disabled and enabled again goes behind the
    // others.
    for (Light* light : detail::RenderRegistry::get().lights)
        if (light->_type == LightType::Directional && !light->_scoped) return light;
    return nullptr;
}

bool Light::reaches(const SceneObject& object) const {
    if (!_scoped) return true;
    const SceneObject* scope = _scope.get();
    if (!scope) return false;
    // The walk starts at the object itself, so the scope object is lit too.
    for (const SceneObject* o = &object; o; o = o->parent())
        if (o == scope) return true;
    return false;
}

void Light::onCloned(const CloneMap& map) {
    _scope = map.map(_scope);
}

void Light::onEnabled() {
    auto& list = detail::RenderRegistry::get().lights;
    // Enabling twice must not leave two entries.
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Light::onDisabled() {
    std::erase(detail::RenderRegistry::get().lights, this);
}

} // namespace engine
