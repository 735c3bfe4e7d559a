#pragma once
// Input from the SDL window's events: the mouse acts as one finger (its left button is finger
// 0), right and middle buttons are mouse buttons 1 and 2, touch-screen fingers get ids from 1,
// keys map to Key. Closing the window asks the running Runtime to quit. Needs the window of
// a RenderSystem with the Window backend to see anything; without one it delivers nothing.
#include "engine/input/InputSource.h"

#include <map>

namespace engine {

class WindowInput final : public InputSource {
public:
    WindowInput();
    ~WindowInput() override;
    WindowInput(const WindowInput&) = delete;
    WindowInput& operator=(const WindowInput&) = delete;

    void poll(std::vector<InputEvent>& out) override;
    bool closeRequested() const { return _closeRequested; }

private:
    std::map<long long, int> _fingers; // SDL finger id -> our finger id
    bool _leftDown = false;
    bool _closeRequested = false;
};

} // namespace engine
