/*
 * Plays back queued input, one list of events per poll. The builder methods append to the frame at
 * _writing and return the object for chaining, nextFrame() moves that index ahead, and poll()
 * hands out the front frame and shifts the index to match. Positions are remembered per finger so
 * that a release or cancel can omit them.
 */
#include "engine/input/ScriptedInput.h"

namespace engine {

using Type = InputEvent::Type;

// Frames are created on demand, since poll() may have removed the one that _writing refers to.
ScriptedInput& ScriptedInput::add(InputEvent e) {
    while (_frames.size() <= _writing)
        _frames.emplace_back();
    _frames[_writing].push_back(e);
    return *this;
}

ScriptedInput& ScriptedInput::press(vec2 position, int finger) {
    _last[finger] = position;
    return add({Type::PointerDown, finger, position});
}

ScriptedInput& ScriptedInput::move(vec2 position, int finger) {
    _last[finger] = position;
    return add({Type::PointerMove, finger, position});
}

ScriptedInput& ScriptedInput::release(int finger) {
    return release(_last[finger], finger);
}

ScriptedInput& ScriptedInput::release(vec2 position, int finger) {
    _last[finger] = position;
    return add({Type::PointerUp, finger, position});
}

ScriptedInput& ScriptedInput::cancel(int finger) {
    return add({Type::PointerCancel, finger, _last[finger]});
}

ScriptedInput& ScriptedInput::hover(vec2 position) {
    return add({Type::Hover, 0, position});
}

ScriptedInput& ScriptedInput::mouseButtonDown(int button) {
    InputEvent e{Type::MouseButtonDown};
    e.button = button;
    return add(e);
}

ScriptedInput& ScriptedInput::mouseButtonUp(int button) {
    InputEvent e{Type::MouseButtonUp};
    e.button = button;
    return add(e);
}

ScriptedInput& ScriptedInput::keyDown(Key key) {
    InputEvent e{Type::KeyDown};
    e.key = key;
    return add(e);
}

ScriptedInput& ScriptedInput::keyUp(Key key) {
    InputEvent e{Type::KeyUp};
    e.key = key;
    return add(e);
}

ScriptedInput& ScriptedInput::scroll(vec2 delta) {
    InputEvent e{Type::Scroll};
    e.scroll = delta;
    return add(e);
}

// Leaves the write index on the release frame, so later calls join the release. With frames = 0
// both events share a poll, and InputSystem delays the release by one frame.
ScriptedInput& ScriptedInput::tap(vec2 position, int frames, int finger) {
    press(position, finger);
    nextFrame(frames);
    return release(position, finger);
}

// Zero or a negative count stays on the current frame. Skipped frames are stored empty, and each
// still uses up one poll.
ScriptedInput& ScriptedInput::nextFrame(int frames) {
    if (frames > 0) _writing += static_cast<std::size_t>(frames);
    while (_frames.size() <= _writing)
        _frames.emplace_back();
    return *this;
}

// Trailing empty frames do not count as queued. Events already handed over may still be waiting
// inside InputSystem.
bool ScriptedInput::finished() const {
    for (auto& frame : _frames)
        if (!frame.empty()) return false;
    return true;
}

void ScriptedInput::poll(std::vector<InputEvent>& out) {
    if (_frames.empty()) return;
    out.insert(out.end(), _frames.front().begin(), _frames.front().end());
    _frames.pop_front();
    // Removing the front moves every index down by one. With _writing at 2, the same frame is now
    // at 1; at 0 the frame was just delivered, and later calls go to the next one.
    if (_writing > 0) --_writing;
}

} // namespace engine
