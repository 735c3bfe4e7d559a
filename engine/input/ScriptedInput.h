#pragma once
// Input written ahead of time, for tests and demos: queue presses, moves, releases and keys for
// coming frames. What is queued goes to the next frame polled until nextFrame() moves on:
//
//   script.press({100, 200}).nextFrame().move({140, 200}).nextFrame().release({140, 200});
#include "engine/input/InputSource.h"

#include <deque>
#include <map>

namespace engine {

class ScriptedInput final : public InputSource {
public:
    ScriptedInput& press(vec2 position, int finger = 0);
    ScriptedInput& move(vec2 position, int finger = 0);
    // At the finger's last position.
    ScriptedInput& release(int finger = 0);
    ScriptedInput& release(vec2 position, int finger = 0);
    ScriptedInput& cancel(int finger = 0);
    ScriptedInput& hover(vec2 position);
    ScriptedInput& mouseButtonDown(int button);
    ScriptedInput& mouseButtonUp(int button);
    ScriptedInput& keyDown(Key key);
    ScriptedInput& keyUp(Key key);
    ScriptedInput& scroll(vec2 delta);
    // A press and, `frames` frames later, its release at the same place.
    ScriptedInput& tap(vec2 position, int frames = 1, int finger = 0);
    // Later calls queue for the frame after (or `frames` frames after) the current one.
    ScriptedInput& nextFrame(int frames = 1);

    // Nothing is queued any more.
    bool finished() const;

    void poll(std::vector<InputEvent>& out) override;

private:
    ScriptedInput& add(InputEvent e);

    std::deque<std::vector<InputEvent>> _frames; // front: the next frame polled
    std::size_t _writing = 0;                    // index into _frames that calls add to
    std::map<int, vec2> _last;                   // last position per finger
};

} // namespace engine
