/*
 * Converts between world, camera and screen space for one viewport, with a field of view, a
 * picture lens or an orthographic view. pixelRect turns the fractional viewport into pixels, and
 * aspect and frustum build on it. The projection matrix and the point conversions use the same
 * edges, so a drawn point and a picked one agree. Results are computed afresh from the current
 * screen size and Transform. Enabling and disabling keep the camera in the shared registry from
 * which the drawing order is made.
 */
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

// The copy takes a new sequence number, so two cameras of equal depth still have a definite order.
// The GPU slot is left out and starts empty. A new setting must be added to this list, or copies
// silently get its default.
Camera::Camera(const Camera& other)
    : BehaviourComponent<Camera>(other), _fieldOfView(other._fieldOfView),
      _pictureLens(other._pictureLens), _nearPlane(other._nearPlane), _farPlane(other._farPlane),
      _orthographic(other._orthographic), _orthoHalfHeight(other._orthoHalfHeight),
      _clearMode(other._clearMode), _backgroundColor(other._backgroundColor), _depth(other._depth),
      _layerMask(other._layerMask), _rect(other._rect),
      _backgroundTexture(other._backgroundTexture), _backgroundPicture(other._backgroundPicture),
      _sequence(nextSequence()) {}

// Erasing a pointer that is not in the list does nothing, so this is fine after onDisabled and
// leaves no dangling entry without it.
Camera::~Camera() {
    std::erase(detail::RenderRegistry::get().cameras, this);
}

void Camera::onEnabled() {
    auto& list = detail::RenderRegistry::get().cameras;
    // The search keeps a camera from being listed, and so drawn, twice.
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

// Clamps the edges, not the size: a rect of x 0.5 and width 1 on an 800 pixel wide screen gives x
// 400 and width 400. A rect wholly off the screen shrinks to zero size.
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

float Camera::fieldOfView() const {
    if (!_pictureLens) return _fieldOfView;
    const Frustum f = frustum();
    // The bottom tangent is normally negative, so the two angles add up: edges of 1 and -1 give 90
    // degrees. With an off-centre lens the halves differ.
    return glm::degrees(std::atan(f.top) - std::atan(f.bottom));
}

void Camera::setFieldOfView(float degrees) {
    _fieldOfView = degrees;
    _pictureLens.reset();
}

void Camera::setPictureLens(std::optional<PictureLens> lens) {
    // Written as a negated "all positive" test so that NaN focal lengths are rejected too.
    if (lens && !(lens->fx > 0 && lens->fy > 0 && lens->width > 0 && lens->height > 0))
        lens.reset();
    _pictureLens = lens;
}

Camera::Frustum Camera::frustum() const {
    if (!_pictureLens) {
        // With 90 degrees and an aspect of 2, t is 1 and the edges are -2, 2, -1 and 1.
        const float t = std::tan(glm::radians(_fieldOfView) * 0.5f), r = t * aspect();
        return {-r, r, -t, t};
    }
    const PictureLens& k = *_pictureLens;
    const Rect view = pixelRect();
    const float w = static_cast<float>(k.width), h = static_cast<float>(k.height);
    // A viewport side without size falls back to the picture's, which avoids dividing by a zero
    // cover.
    const float vw = view.width > 0 ? view.width : w, vh = view.height > 0 ? view.height : h;
    // Half the visible part of the picture, in picture pixels, and the principal point's offset
    // from the picture's centre (pixel centres at integers: the centre is at (w-1)/2, (h-1)/2).
    const float cover = std::max(vw / w, vh / h);
    // A 640 × 480 picture in an 800 × 800 viewport has a cover of 1.667, so both halves are 240:
    // the full height shows and 80 pixels are cropped on the left and on the right.
    const float halfW = 0.5f * vw / cover, halfH = 0.5f * vh / cover;
    const float ox = k.cx - 0.5f * (w - 1), oy = k.cy - 0.5f * (h - 1);
    // Picture y runs down, camera y up.
    return {(-halfW - ox) / k.fx, (halfW - ox) / k.fx, (oy - halfH) / k.fy, (oy + halfH) / k.fy};
}

glm::mat4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    // Unit scale is used on purpose: the object's own scale must not stretch the view, and the
    // point conversions below ignore it as well.
    return glm::inverse(math::trs(t.position(), t.rotation(), vec3(1)));
}

glm::mat4 Camera::projectionMatrix() const {
    // Left-handed view space (+Z forward) straight into GL clip space: no mirroring needed.
    if (_orthographic) {
        float h = _orthoHalfHeight, w = h * aspect();
        return glm::orthoLH_NO(-w, w, -h, h, _nearPlane, _farPlane);
    }
    // An off-axis perspective (glm's left-handed frustum puts the off-axis terms the other way).
    const Frustum f = frustum();
    const float n = _nearPlane, far = _farPlane;
    glm::mat4 m(0);
    m[0][0] = 2 / (f.right - f.left);
    m[1][1] = 2 / (f.top - f.bottom);
    // Zero for a symmetric view. Otherwise it shifts the picture so that x = right · z still lands
    // on clip edge 1.
    m[2][0] = -(f.right + f.left) / (f.right - f.left);
    m[2][1] = -(f.top + f.bottom) / (f.top - f.bottom);
    // With w = z from the next line, a depth of n maps to -1 and a depth of far to 1. The two
    // planes must differ, or this divides by zero.
    m[2][2] = (far + n) / (far - n);
    m[2][3] = 1;
    m[3][2] = -2 * far * n / (far - n);
    return m;
}

vec3 Camera::screenToWorldPoint(vec3 screen) const {
    Rect r = pixelRect();
    // Not clamped: a pixel outside the viewport gives a point beyond the view's edges. A viewport
    // without size counts as its middle.
    float fx = r.width > 0 ? (screen.x - r.x) / r.width : 0.5f;
    float fy = r.height > 0 ? (screen.y - r.y) / r.height : 0.5f;
    vec3 local;
    if (_orthographic) {
        local = {(fx * 2 - 1) * _orthoHalfHeight * aspect(), (fy * 2 - 1) * _orthoHalfHeight,
                 screen.z};
    } else {
        const Frustum f = frustum();
        // The edges are tangents at unit distance, so they grow with depth; at depth 0 each pixel
        // gives the camera's position.
        local = {screen.z * (f.left + fx * (f.right - f.left)),
                 screen.z * (f.bottom + fy * (f.top - f.bottom)), screen.z};
    }
    const Transform& t = transform();
    return t.position() + t.rotation() * local;
}

vec3 Camera::worldToScreenPoint(vec3 world) const {
    const Transform& t = transform();
    vec3 local = math::inverse(t.rotation()) * (world - t.position());
    Rect r = pixelRect();
    if (_orthographic) {
        const float halfH = _orthoHalfHeight;
        if (std::abs(halfH) < 1e-12f) return {r.center(), local.z};
        const float nx = local.x / (halfH * aspect()), ny = local.y / halfH;
        return {r.x + (nx + 1) * 0.5f * r.width, r.y + (ny + 1) * 0.5f * r.height, local.z};
    }
    // A point in the camera's own plane has no finite projection, so the viewport's centre stands
    // in. Points behind the camera do get x and y, mirrored, so check that z is positive before
    // using them.
    if (std::abs(local.z) < 1e-12f) return {r.center(), local.z};
    const Frustum f = frustum();
    const float fx = (local.x / local.z - f.left) / (f.right - f.left);
    const float fy = (local.y / local.z - f.bottom) / (f.top - f.bottom);
    return {r.x + fx * r.width, r.y + fy * r.height, local.z};
}

Ray Camera::rayThroughPixel(vec2 screen) const {
    const Transform& t = transform();
    if (_orthographic) {
        vec3 origin = screenToWorldPoint({screen, _nearPlane});
        return {origin, t.forward()};
    }
    vec3 nearPoint = screenToWorldPoint({screen, _nearPlane});
    // The ray starts on the near plane, so distances along it count from there and not from the
    // camera. The near plane must not be 0, since no direction would be left to normalize.
    return {nearPoint, glm::normalize(nearPoint - t.position())};
}

} // namespace engine
