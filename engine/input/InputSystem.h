#pragma once
// The input service: reads its sources once per frame (at Stage::Poll when attached) and keeps
// the state that Input's accessors read. One exists at a time.
//
// A finger or key changes phase at most once per frame: when a source reports a down and an up
// of the same finger (or key) in one poll, the up and everything after it wait for the next
// frame, so that every press is seen as Began before it is seen as Ended.
#include "engine/input/Input.h"
#include "engine/input/InputSource.h"

#include <array>
#include <bitset>
#include <memory>
#include <vector>

namespace engine {

class Runtime;

class InputSystem {
public:
    InputSystem();
    ~InputSystem();
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    static InputSystem* current();

    template <class T, class... Args> T& addSource(Args&&... args) {
        auto source = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *source;
        _sources.push_back(std::move(source));
        return ref;
    }

    // Polls at every Stage::Poll of `runtime` until detach().
    void attach(Runtime& runtime);
    void detach();

    // One frame of input: reads every source and updates the state.
    void poll();

    std::span<const Touch> touches() const { return _touches; }
    vec2 mousePosition() const { return _mousePosition; }
    bool mouseButton(int b) const { return valid(b) && _buttonHeld[b]; }
    bool mouseButtonDown(int b) const { return valid(b) && _buttonDown[b]; }
    bool mouseButtonUp(int b) const { return valid(b) && _buttonUp[b]; }
    vec2 scrollDelta() const { return _scroll; }
    bool key(Key k) const { return _keyHeld[index(k)]; }
    bool keyDown(Key k) const { return _keyDown[index(k)]; }
    bool keyUp(Key k) const { return _keyUp[index(k)]; }
    bool anyKeyHeld() const { return _keyHeld.any(); }
    bool anyKeyPressed() const { return _keyDown.any(); }

private:
    static constexpr int Buttons = 3;
    static constexpr std::size_t Keys = static_cast<std::size_t>(Key::Count);
    static bool valid(int b) { return b >= 0 && b < Buttons; }
    static std::size_t index(Key k) { return static_cast<std::size_t>(k); }

    void beginFrame();
    // False when the event must wait for the next frame.
    bool apply(const InputEvent& e);
    Touch* find(int finger);

    std::vector<std::unique_ptr<InputSource>> _sources;
    std::vector<InputEvent> _events; // this frame's, then those carried over
    std::vector<InputEvent> _carried;
    std::vector<int> _changedFingers; // fingers that changed phase this frame
    std::vector<Touch> _touches;
    vec2 _mousePosition{0};
    std::array<bool, Buttons> _buttonHeld{}, _buttonDown{}, _buttonUp{}, _buttonChanged{};
    std::bitset<Keys> _keyHeld, _keyDown, _keyUp, _keyChanged;
    vec2 _scroll{0};
    Runtime* _runtime = nullptr;
    int _hook = 0;
};

} // namespace engine
