#pragma once
// The OpenGL 3.3 core drawing code: an off-screen colour + depth target, the mesh, background
// and overlay shaders, and the GPU copies of textures and meshes (kept in their GpuSlots).
#include "engine/assets/Rect.h"
#include "engine/render/detail/GlObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Camera;
class DrawList;
class Mesh;
class MeshView;
class Texture;
} // namespace engine

namespace engine::detail {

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
    void finish();

private:
    struct Program {
        GlObject program;
        GLint mvp = -1, normal = -1, color = -1, uv = -1, lit = -1, light = -1, screen = -1;
    };
    struct MeshBuffers;

    GLuint texture(const Texture* texture);
    const MeshBuffers& mesh(const Mesh& mesh);
    void drawBackground(const Texture& texture, int viewportWidth, int viewportHeight);

    int _width = 0, _height = 0;
    GlObject _framebuffer, _colorBuffer, _depthBuffer;
    Program _meshProgram, _backgroundProgram, _overlayProgram;
    GlObject _white, _emptyVao, _overlayVao, _overlayVbo, _overlayIbo;
    std::size_t _overlayVboBytes = 0, _overlayIboBytes = 0;
};

} // namespace engine::detail
