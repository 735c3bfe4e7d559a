#pragma once
// What the renderer draws: cameras, mesh renderers and overlays register while enabled.
#include <vector>

namespace engine {
class Camera;
class Light;
class MeshView;
class Overlay;
} // namespace engine

namespace engine::detail {

struct RenderRegistry {
    std::vector<Camera*> cameras;
    std::vector<MeshView*> renderers;
    std::vector<Overlay*> overlays;
    std::vector<Light*> lights;

    static RenderRegistry& get();
};

// Cameras in drawing order (depth, then creation), into `out`.
void sortedCameras(std::vector<Camera*>& out);
void sortedOverlays(std::vector<Overlay*>& out);

// Screen facts kept by Screen.cpp, updated by the RenderSystem.
void setScreenSize(int width, int height);

} // namespace engine::detail
