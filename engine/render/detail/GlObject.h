#pragma once
// Move-only owner of one OpenGL object. Objects outlive neither their context nor a context
// switch: those made under an earlier context are dropped without a GL call (the context took
// them along), and alive() tells the renderer to make them again.
#include <epoxy/gl.h>

#include <cstdint>

namespace engine::detail {

enum class GlKind { Texture, Buffer, VertexArray, Framebuffer, Renderbuffer, Program, Shader };

class GlObject {
public:
    GlObject() = default;
    GlObject(GlKind kind, GLuint id);
    ~GlObject();
    GlObject(GlObject&& other) noexcept;
    GlObject& operator=(GlObject&& other) noexcept;
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    static GlObject make(GlKind kind);

    GLuint id() const { return _id; }
    bool alive() const;
    void reset();

    // The context generation changes when a context is made or destroyed.
    static void contextCreated();
    static void contextDestroyed();

private:
    GlKind _kind = GlKind::Texture;
    GLuint _id = 0;
    std::uint32_t _generation = 0;
};

} // namespace engine::detail
