#pragma once
// The OpenGL 3.3 core drawing code: an off-screen colour + depth target, the mesh, background
// and overlay shaders, and the GPU copies of textures and meshes (kept in their GpuSlots).
#include "engine/assets/Rect.h"
#include "engine/render/detail/GlObject.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Camera;
class DrawList;
class Light;
class SceneObject;
class Mesh;
class MeshView;
class Texture;
} // namespace engine

namespace engine::detail {

// A program of the renderer's GLSL 3.30 shaders (read as GLSL ES 3.00 on OpenGL ES); throws
// std::runtime_error with the compiler's log when they do not build.
GlObject linkProgram(const char* vertex, const char* fragment);

class GlRenderer {
public:
    GlRenderer(); // needs a current context; throws std::runtime_error on a broken driver
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    std::string deviceName() const;

    // Binds the off-screen target at this size (remade when the size changes).
    void beginFrame(int width, int height);
    void clear(float r, float g, float b, float a);
    void drawCamera(const Camera& camera, const std::vector<MeshView*>& renderers);
    void drawOverlay(const DrawList& list, int width, int height);
    bool readPixels(RectInt area, std::vector<std::uint8_t>& rgba) const;
    void blitToDefault(int width, int height);
    // Uploads now what the next draw would upload (spreads loading over frames).
    void prepare(const Mesh& mesh);
    void prepare(const Texture& texture);
    void finish();
    // Marks the end of the frame's GPU work. beginFrame waits for the frame before last, so that
    // at most two frames are queued: off-screen nothing else holds the driver back.
    void endFrame();
    // Frames queued whose GPU work has not finished yet.
    int framesInFlight() const;

private:
    struct Program {
        GlObject program;
        GLint mvp = -1, normal = -1, color = -1, uv = -1, lit = -1, light = -1, screen = -1;
        GLint model = -1, lightColor = -1, camera = -1, metallic = -1, roughness = -1,
              emission = -1, normalMapped = -1, cutoff = -1, opaque = -1, skinned = -1, joints = -1;
        GLint texMatrix = -1, texSet = -1, occlusion = -1, punctualCount = -1,
              punctualPosition = -1, punctualColor = -1, punctualSpot = -1, punctualCone = -1;
    };
    struct MeshBuffers;

    GLuint texture(const Texture* texture);
    const MeshBuffers& mesh(const Mesh& mesh);
    void bindObject(const MeshView& renderer);
    void bindLights(const SceneObject& object);
    void drawPart(const MeshView& renderer, std::size_t submesh);
    void drawBackground(const Texture& texture, int viewportWidth, int viewportHeight);
    // Uploads a new camera picture (and joins its pixels when it is drawn filtered), before the
    // camera's own drawing.
    void preparePicture(const Camera& camera, bool filtered);
    void drawPicture(const Camera& camera, bool filtered, int viewportWidth, int viewportHeight);
    void drawCovering(GLuint texture, int width, int height, bool topDown, int viewportWidth,
                      int viewportHeight, const Program& program);

    int _width = 0, _height = 0;
    GLsync _frameDone[2] = {nullptr, nullptr}; // fences of the last two frames
    int _frameSlot = 0;
    GlObject _framebuffer, _colorBuffer, _depthBuffer;
    Program _meshProgram, _backgroundProgram, _pictureJoinProgram, _pictureProgram,
        _pictureSmoothProgram, _overlayProgram;
    GlObject _white, _emptyVao, _overlayVao, _overlayVbo, _overlayIbo;
    std::size_t _overlayVboBytes = 0, _overlayIboBytes = 0;
    struct BlendedPart {
        const MeshView* renderer;
        std::size_t submesh;
        float distance;
    };
    std::vector<BlendedPart> _blended; // kept so that a frame like the last allocates nothing
    std::vector<glm::mat4> _jointScratch;
    std::vector<const Light*> _punctual; // this frame's lights other than the scene's own
    bool _mirrored = false;
};

} // namespace engine::detail
