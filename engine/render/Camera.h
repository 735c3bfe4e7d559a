#pragma once
// A view into the scene. The renderer draws every active and enabled camera each frame, in order
// of depth (lower first; equal depths in order of creation): clear, the background texture, then
// the mesh renderers whose layer is in the culling mask. Camera space is left-handed like the
// world: X right, Y up, looking along +Z. Screen points are pixels from the lower-left corner.
#include "engine/assets/Color.h"
#include "engine/assets/Rect.h"
#include "engine/assets/Texture.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

enum class ClearMode { SolidColor, Depth, Nothing };

struct Ray {
    vec3 origin{0};
    vec3 direction{0, 0, 1}; // unit length
    vec3 getPoint(float distance) const { return origin + direction * distance; }
};

// A pinhole lens in the pixels of a `width` × `height` picture (x right, y down, pixel centres at
// integers): focal lengths and principal point.
struct PictureLens {
    float fx = 0, fy = 0, cx = 0, cy = 0;
    int width = 0, height = 0;
};
ENGINE_FIELD_RECORD(PictureLens, fx, fy, cx, cy, width, height)

class Camera : public BehaviourComponent<Camera> {
public:
    static constexpr const char* MainCameraTag = "MainCamera";

    Camera();
    Camera(const Camera& other);
    ~Camera() override;

    // The first active and enabled camera (in drawing order) whose object has `tag`, or nullptr.
    static Camera* tagged(std::string_view tag);
    // Active and enabled cameras in drawing order.
    static std::vector<Camera*> cameras();

    float fieldOfView() const; // vertical, degrees
    // Drops a picture lens.
    void setFieldOfView(float degrees);
    // The lens of the camera that took the background picture: while set (and the camera is not
    // orthographic), the projection is that lens's as the picture is drawn, cropped around its
    // centre to cover the viewport, so that scene points land on the picture's pixels, an
    // off-centre principal point and unequal focal lengths included. Nothing or a lens without
    // positive focal lengths and size: the field of view again.
    void setPictureLens(std::optional<PictureLens> lens);
    const std::optional<PictureLens>& pictureLens() const { return _pictureLens; }
    float nearPlane() const { return _nearPlane; }
    void setNearPlane(float d) { _nearPlane = d; }
    float farPlane() const { return _farPlane; }
    void setFarPlane(float d) { _farPlane = d; }
    bool orthographic() const { return _orthographic; }
    void setOrthographic(bool o) { _orthographic = o; }
    float orthoHalfHeight() const { return _orthoHalfHeight; } // half the view height
    void setOrthoHalfHeight(float s) { _orthoHalfHeight = s; }

    ClearMode clearMode() const { return _clearMode; }
    void setClearMode(ClearMode f) { _clearMode = f; }
    Color backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(Color c) { _backgroundColor = c; }
    float depth() const { return _depth; }
    void setDepth(float d) { _depth = d; }
    // Bit i set: objects on layer i are drawn.
    int layerMask() const { return _layerMask; }
    void setLayerMask(int mask) { _layerMask = mask; }
    // Viewport as fractions of the screen (0..1).
    Rect rect() const { return _rect; }
    void setRect(Rect r) { _rect = r; }

    // Drawn behind the 3D content over the whole viewport, cropped to keep its aspect (the AR
    // camera image goes here). None: nothing is drawn.
    const std::shared_ptr<Texture>& backgroundTexture() const { return _backgroundTexture; }
    void setBackgroundTexture(std::shared_ptr<Texture> t) { _backgroundTexture = std::move(t); }

    // A camera's picture as it came (the AR camera image), drawn like the background texture and
    // in its place while it has pixels. Shared, not copied: the renderer uploads from `rgb` when
    // `number` changes, so the main thread never walks its pixels.
    struct Picture {
        std::shared_ptr<const void> owner; // keeps `rgb` alive
        const std::uint8_t* rgb = nullptr; // 8-bit RGB, rows top to bottom, no padding
        int width = 0, height = 0;
        long long number = -1; // other pixels at the same address come with another number
        bool empty() const { return !rgb || width <= 0 || height <= 0; }
    };
    const Picture& backgroundPicture() const { return _backgroundPicture; }
    void setBackgroundPicture(Picture picture) { _backgroundPicture = std::move(picture); }
    void clearBackgroundPicture() { _backgroundPicture = {}; }
    // The renderer's copy of the picture.
    detail::GpuSlot& pictureGpuSlot() const { return _pictureGpu; }

    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    glm::mat4 worldToCameraMatrix() const;
    glm::mat4 projectionMatrix() const; // to OpenGL clip space

    // screen.z is the distance in front of the camera, in world units.
    vec3 screenToWorldPoint(vec3 screen) const;
    // The result's z is the distance in front of the camera.
    vec3 worldToScreenPoint(vec3 world) const;
    Ray rayThroughPixel(vec2 screen) const;

    // Order among cameras of equal depth.
    std::uint64_t sequence() const { return _sequence; }

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    // The view's edges at unit distance in front of the camera, as tangents.
    struct Frustum {
        float left, right, bottom, top;
    };
    Frustum frustum() const;

    float _fieldOfView = 60;
    std::optional<PictureLens> _pictureLens;
    float _nearPlane = 0.3f;
    float _farPlane = 1000;
    bool _orthographic = false;
    float _orthoHalfHeight = 5;
    ClearMode _clearMode = ClearMode::SolidColor;
    Color _backgroundColor = Color::black();
    float _depth = 0;
    int _layerMask = ~0;
    Rect _rect{0, 0, 1, 1};
    std::shared_ptr<Texture> _backgroundTexture;
    Picture _backgroundPicture;
    mutable detail::GpuSlot _pictureGpu;
    std::uint64_t _sequence;

    ENGINE_SETTINGS(_fieldOfView, _pictureLens, _nearPlane, _farPlane, _orthographic,
                    _orthoHalfHeight, _clearMode, _backgroundColor, _depth, _layerMask, _rect,
                    _backgroundTexture)
};

} // namespace engine
