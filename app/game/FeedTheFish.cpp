/*
 * Turns a short tap into a food drop. The first touch's start time and position are kept across
 * frames; a quick enough release turns that position into a world point, which is pulled in front
 * of a solid in the way and handed to the spawner. Frames in which ActiveGVR is set or the pointer
 * is over the UI are skipped entirely, so a release in one of them drops nothing.
 */
#include "app/game/FeedTheFish.h"

#include "app/ui/AudioFx.h"
#include "app/viewer/FeatureCamera.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/ui/PointerRouter.h"

#include <cstdio>

namespace varnelar {

using engine::Input;
using engine::TouchState;
using engine::vec3;
namespace math = engine::math;

namespace {

std::string text(engine::vec2 v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%.1f, %.1f)", v.x, v.y);
    return buffer;
}

// How far short of a solid surface a drop lands, so that it never starts inside a collider.
constexpr float SurfaceGap = 0.05f;

} // namespace

bool FeedTheFish::IsPointerOverUIObject() {
    auto* router = engine::PointerRouter::current();
    return router && router->pointerOverUi(Input::mousePosition());
}

void FeedTheFish::onFrame() {
    if (Input::touchCount() == 0) return;
    if (FeatureCamera::current && FeatureCamera::current->ActiveGVR) return;
    if (IsPointerOverUIObject()) return;
    const engine::Touch touch = Input::touch(0);
    if (touch.phase == TouchState::Began) {
        TouchTime = engine::Time::elapsed();
        StartTouch = touch.position;
        engine::Log::debug(text(StartTouch));
    }
    // A canceled touch counts like a lifted one. With a start at 10.0 s, an end at 10.15 s drops
    // food and one at 10.3 s does not.
    if ((touch.phase == TouchState::Ended || touch.phase == TouchState::Canceled) &&
        engine::Time::elapsed() - TouchTime <= TapSeconds)
        Drop();
}

void FeedTheFish::Drop() {
    // The upper bound is excluded, so the depth is 4 or 5.
    const float z = static_cast<float>(engine::Random::range(4, 6));
    const auto* camera = engine::Camera::tagged(engine::Camera::MainCameraTag);
    if (!camera || !foodSpawner) return;
    vec3 w = camera->screenToWorldPoint({StartTouch.x, StartTouch.y, z});
    // A rock or shell between the camera and the drop point takes the food in front of it.
    const auto ray = camera->rayThroughPixel(StartTouch);
    // Limits the ray to the drop point, so a surface behind it does not move the food.
    const float reach = math::distance(ray.origin, w);
    engine::RayQuery solids;
    solids.maxDistance = reach;
    solids.hitOverlapOnly = false;
    // A hit at 3.0 puts the food at 2.95. A hit at 0.03 would give a negative distance, so it is
    // held at 0, the ray's origin.
    if (auto hit = engine::Physics::rayCast(ray.origin, ray.direction, solids))
        w = ray.getPoint(std::max(0.0f, hit->distance - SurfaceGap));
    foodSpawner->touchPos(w);
    if (AudioFx::audioFx) AudioFx::audioFx->playSoundFx(FoodDropSound);
    foodSpawner->Spawn();
    engine::Log::debug("eat");
}

} // namespace varnelar
