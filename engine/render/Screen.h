#pragma once
// Facts about the screen the app draws to: its size in pixels, its orientation and whether it
// may go to sleep. They follow the running RenderSystem; without one they are plain values that
// tests (and the platform layer) set.
namespace engine {

enum class ScreenOrientation {
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    AutoRotation
};
enum class SleepTimeout { SystemSetting, NeverSleep };

class Screen {
public:
    static int width();
    static int height();
    // Resizes the render target when a RenderSystem runs.
    static void setResolution(int width, int height);

    // Switching between a portrait and a landscape orientation swaps width and height when the
    // current size does not already match, as a phone turning its screen does.
    static ScreenOrientation orientation();
    static void setOrientation(ScreenOrientation orientation);

    // On the desktop NeverSleep holds off the screen saver while a window is open.
    static SleepTimeout sleepTimeout();
    static void setSleepTimeout(SleepTimeout timeout);

    // Dots per inch; 0 when unknown.
    static float dpi();
    static void setDpi(float dpi);
};

} // namespace engine
