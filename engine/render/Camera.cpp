#include "engine/render/Camera.h"

#include "engine/core/SceneObject.h"
#include "engine/render/Screen.h"
#include "engine/render/detail/Registry.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
std::uint64_t nextSequence() {
    static std::uint64_t n = 0;
    return ++n;
}
} // namespace

Camera::Camera() : _sequence(nextSequence()) {}

Camera::Camera(const Camera& other)
    : Behaviour<Camera>(other), _fieldOfView(other._fieldOfView), _nearPlane(other._nearPlane),
      _farPlane(other._farPlane), _orthographic(other._orthographic),
      _orthoHalfHeight(other._orthoHalfHeight), _clearMode(other._clearMode),
      _backgroundColor(other._backgroundColor), _depth(other._depth), _layerMask(other._layerMask),
      _rect(other._rect), _backgroundTexture(other._backgroundTexture), _sequence(nextSequence()) {}

Camera::~Camera() {
    std::erase(detail::RenderRegistry::get().cameras, this);
}

void Camera::onEnabled() {
    auto& list = detail::RenderRegistry::get().cameras;
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Camera::onDisabled() {
    std::erase(detail::RenderRegistry::get().cameras, this);
}

Camera* Camera::tagged(std::string_view tag) {
    std::vector<Camera*> order;
    detail::sortedCameras(order);
    for (Camera* c : order)
        if (c->sceneObject().hasTag(tag)) return c;
    return nullptr;
}

std::vector<Camera*> Camera::cameras() {
    std::vector<Camera*> order;
    detail::sortedCameras(order);
    return order;
}

Rect Camera::pixelRect() const {
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    float x0 = std::clamp(_rect.x, 0.0f, 1.0f), y0 = std::clamp(_rect.y, 0.0f, 1.0f);
    float x1 = std::clamp(_rect.xMax(), 0.0f, 1.0f), y1 = std::clamp(_rect.yMax(), 0.0f, 1.0f);
    return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

int Camera::pixelWidth() const {
    return static_cast<int>(std::lround(pixelRect().width));
}
int Camera::pixelHeight() const {
    return static_cast<int>(std::lround(pixelRect().height));
}

float Camera::aspect() const {
    Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

glm::mat4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    return glm::inverse(math::trs(t.position(), t.rotation(), vec3(1)));
}

glm::mat4 Camera::projectionMatrix() const {
    // Left-handed view space (+Z forward) straight into GL clip space: no mirroring needed.
    if (_orthographic) {
        float h = _orthoHalfHeight, w = h * aspect();
        return glm::orthoLH_NO(-w, w, -h, h, _nearPlane, _farPlane);
    }
    return glm::perspectiveLH_NO(glm::radians(_fieldOfView), aspect(), _nearPlane, _farPlane);
}

vec3 Camera::screenToWorldPoint(vec3 screen) const {
    Rect r = pixelRect();
    float nx = r.width > 0 ? (screen.x - r.x) / r.width * 2 - 1 : 0;
    float ny = r.height > 0 ? (screen.y - r.y) / r.height * 2 - 1 : 0;
    float halfH =
        _orthographic ? _orthoHalfHeight : screen.z * std::tan(glm::radians(_fieldOfView) * 0.5f);
    vec3 local(nx * halfH * aspect(), ny * halfH, screen.z);
    const Transform& t = transform();
    return t.position() + t.rotation() * local;
}

vec3 Camera::worldToScreenPoint(vec3 world) const {
    const Transform& t = transform();
    vec3 local = math::inverse(t.rotation()) * (world - t.position());
    Rect r = pixelRect();
    float halfH =
        _orthographic ? _orthoHalfHeight : local.z * std::tan(glm::radians(_fieldOfView) * 0.5f);
    if (std::abs(halfH) < 1e-12f) return {r.center(), local.z};
    float nx = local.x / (halfH * aspect()), ny = local.y / halfH;
    return {r.x + (nx + 1) * 0.5f * r.width, r.y + (ny + 1) * 0.5f * r.height, local.z};
}

Ray Camera::rayThroughPixel(vec2 screen) const {
    const Transform& t = transform();
    if (_orthographic) {
        vec3 origin = screenToWorldPoint({screen, _nearPlane});
        return {origin, t.forward()};
    }
    vec3 nearPoint = screenToWorldPoint({screen, _nearPlane});
    return {nearPoint, glm::normalize(nearPoint - t.position())};
}

} // namespace engine
