/*
 * Polls the touches each frame and applies them to transforms: one component steers the panorama
 * camera, the other scales and turns a model. The camera's drag is incremental, measured from the
 * position of the previous Moved frame, so the first such frame only sets the start and turns
 * nothing. The flag that marks a running drag is shared by all instances of the camera component.
 */
#include "app/viewer/CameraControl.h"

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Screen.h"
#include "engine/ui/PointerRouter.h"

#include <cmath>

namespace varnelar {

using engine::Input;
using engine::TouchState;

void CameraControl::beforeFirstFrame() {
    rotateCam = transform().rotation().x;
    Touchboolean = false;
}

void CameraControl::onFrame() {
    if (gyroBool || Input::touchCount() != 1) return;
    const engine::Touch touch = Input::touch(0);
    if (touch.phase == TouchState::Moved) {
        if (!Touchboolean) {
            jarakx = jarak = 0;
            Touchboolean = true;
            TouchBegin = touch.position.y;
            TouchBeginx = touch.position.x;
        }
        TouchMove = touch.position.y;
        TouchMovex = touch.position.x;
        jarak = TouchMove - TouchBegin;
        TouchBegin = touch.position.y;
        jarakx = TouchBeginx - TouchMovex;
        TouchBeginx = touch.position.x;
        if (jarakx != 0) jarakx /= 1.04f;
        if (jarak != 0) jarak /= 1.04f;

        const float step = engine::Time::frameTime() * movementSpeed;
        // Horizontal movement of 1 or less after the division is ignored: 1 pixel gives 0.96 and
        // turns nothing, 2 pixels give 1.92 and do. Vertical movement has no such threshold.
        if (jarakx > 1 || jarakx < -1)
            if (auto* parent = sceneObject().parent())
                parent->transform().rotate(engine::math::Up, jarakx * step);
        transform().rotate(engine::math::Right, jarak * step);

        const engine::quat q = transform().localRotation();
        rotateCam = q.x;
        // Here 0 means "within the limits", which works because neither limit is 0. An x of 0.65
        // gives a limit of 0.6.
        const float limit = rotateCam > TiltUp ? TiltUp : rotateCam < TiltDown ? TiltDown : 0;
        if (limit != 0) {
            // x held at the limit; w takes up the rest so the rotation stays a unit one.
            rotateCam = limit;
            // With x held at 0.6 and y and z at 0, rest is 0.64 and w becomes 0.8. The lower bound
            // of 0 keeps a negative number out of the square root, and w keeps its sign.
            const float rest = std::max(0.0f, 1 - limit * limit - q.y * q.y - q.z * q.z);
            transform().setLocalRotation(
                engine::quat(std::copysign(std::sqrt(rest), q.w), limit, q.y, q.z));
            jarak = 0;
        }
    }
    if (touch.phase == TouchState::Ended) Touchboolean = false;
}

bool ControllerModels::IsPointerOverUIObject() {
    auto* router = engine::PointerRouter::current();
    return router && !router->hitTestAll(Input::mousePosition()).empty();
}

void ControllerModels::onEnabled() {
    transform().setLocalScale({1, 1, 1});
    transform().setLocalEuler({0, 0, 0});
}

void ControllerModels::afterFrame() {
    // The earlier finger distance is rebuilt from the touch deltas, so no state is kept between
    // frames. On a screen 1080 wide k is 54: fingers going from 200 to 254 apart add 1 to the
    // scale.
    if (Input::touchCount() == 2) {
        const engine::Touch a = Input::touch(0), b = Input::touch(1);
        const float before =
            glm::length((a.position - a.deltaPosition) - (b.position - b.deltaPosition));
        const float now = glm::length(a.position - b.position);
        const float k = static_cast<float>(engine::Screen::width() / 20);
        transform().setLocalScale(transform().localScale() - engine::vec3((before - now) / k));
        if (!IsPointerOverUIObject()) {
            const float x = transform().localScale().x;
            if (x < 0.5f)
                transform().setLocalScale(engine::vec3(0.5f));
            else if (x > 3)
                transform().setLocalScale(engine::vec3(3));
        }
    }
    if (Input::touchCount() == 1 && Input::touch(0).phase == TouchState::Moved &&
        !IsPointerOverUIObject())
        transform().rotate(engine::math::Up, -(Input::touch(0).deltaPosition.x * rotationRate));
}

} // namespace varnelar
