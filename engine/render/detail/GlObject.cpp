/*
 * Ties each GL name to the context generation it was made in, using a global counter and a live
 * flag. Creating and destroying a context both advance the counter, so older names stop counting
 * as alive and reset() forgets them without a GL call. This matters because a new context can hand
 * out the same numbers again.
 */
#include "engine/render/detail/GlObject.h"

#include <utility>

namespace engine::detail {
namespace {
std::uint32_t g_generation = 0;
bool g_live = false;
} // namespace

void GlObject::contextCreated() {
    ++g_generation;
    g_live = true;
}

void GlObject::contextDestroyed() {
    ++g_generation;
    g_live = false;
}

GlObject::GlObject(GlKind kind, GLuint id) : _kind(kind), _id(id), _generation(g_generation) {}

GlObject GlObject::make(GlKind kind) {
    GLuint id = 0;
    switch (kind) {
    case GlKind::Texture:
        glGenTextures(1, &id);
        break;
    case GlKind::Buffer:
        glGenBuffers(1, &id);
        break;
    case GlKind::VertexArray:
        glGenVertexArrays(1, &id);
        break;
    case GlKind::Framebuffer:
        glGenFramebuffers(1, &id);
        break;
    case GlKind::Renderbuffer:
        glGenRenderbuffers(1, &id);
        break;
    case GlKind::Program:
        id = glCreateProgram();
        break;
    // The id stays 0 here, so make(Shader) gives an object that is not alive; glCreateShader needs
    // a stage, which this function does not take.
    case GlKind::Shader:
        break; // made with a type by the caller
    }
    return GlObject(kind, id);
}

GlObject::~GlObject() {
    reset();
}

GlObject::GlObject(GlObject&& other) noexcept
    : _kind(other._kind), _id(std::exchange(other._id, 0)), _generation(other._generation) {}

GlObject& GlObject::operator=(GlObject&& other) noexcept {
    if (this != &other) {
        reset();
        _kind = other._kind;
        _id = std::exchange(other._id, 0);
        _generation = other._generation;
    }
    return *this;
}

bool GlObject::alive() const {
    // An object made in generation 1 is dead once the context goes (2) and stays dead under the
    // next one (3).
    return _id != 0 && g_live && _generation == g_generation;
}

void GlObject::reset() {
    if (alive()) {
        switch (_kind) {
        case GlKind::Texture:
            glDeleteTextures(1, &_id);
            break;
        case GlKind::Buffer:
            glDeleteBuffers(1, &_id);
            break;
        case GlKind::VertexArray:
            glDeleteVertexArrays(1, &_id);
            break;
        case GlKind::Framebuffer:
            glDeleteFramebuffers(1, &_id);
            break;
        case GlKind::Renderbuffer:
            glDeleteRenderbuffers(1, &_id);
            break;
        case GlKind::Program:
            glDeleteProgram(_id);
            break;
        case GlKind::Shader:
            glDeleteShader(_id);
            break;
        }
    }
    // The id is cleared even when nothing was deleted, so a second reset() has no effect.
    _id = 0;
}

} // namespace engine::detail
