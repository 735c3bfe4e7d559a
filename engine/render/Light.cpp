/*
 * Keeps enabled lights in the render registry in the order they were enabled. The front one is the
 * active light, so a light switched off and on again moves behind the others.
 */
#include "engine/render/Light.h"

#include "engine/render/detail/Registry.h"

#include <algorithm>

namespace engine {

Light::Light(const Light& other)
    : Behaviour<Light>(other), _color(other._color), _intensity(other._intensity) {}

Light::~Light() {
    std::erase(detail::RenderRegistry::get().lights, this);
}

Light* Light::active() {
    auto& list = detail::RenderRegistry::get().lights;
    return list.empty() ? nullptr : list.front();
}

void Light::onEnabled() {
    auto& list = detail::RenderRegistry::get().lights;
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Light::onDisabled() {
    std::erase(detail::RenderRegistry::get().lights, this);
}

} // namespace engine
