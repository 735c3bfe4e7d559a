#include "engine/render/detail/GlRenderer.h"

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/DrawList.h"
#include "engine/render/MeshView.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace engine::detail {
namespace {

const char* MeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uMvp;
uniform mat3 uNormal;
uniform vec4 uUv; // scale xy, offset zw
out vec3 vNormal;
out vec2 vUv;
void main() {
    gl_Position = uMvp * vec4(aPosition, 1.0);
    vNormal = uNormal * aNormal;
    vUv = aUv * uUv.xy + uUv.zw;
})";

const char* MeshFragment = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
uniform sampler2D uTexture;
uniform vec4 uColor;
uniform int uLit;
uniform vec3 uLight;
out vec4 fragColor;
void main() {
    vec4 c = texture(uTexture, vUv) * uColor;
    if (uLit == 1) {
        float d = max(dot(normalize(vNormal), uLight), 0.0);
        c.rgb *= 0.35 + 0.65 * d;
    }
    fragColor = c;
})";

// A full-viewport quad from gl_VertexID; no vertex buffer.
const char* BackgroundVertex = R"(#version 330 core
uniform vec4 uUv;
out vec2 vUv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    vUv = p * uUv.xy + uUv.zw;
})";

const char* TexturedFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv) * vColor; })";

const char* BackgroundFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uTexture, vUv).rgb, 1.0); })";

const char* OverlayVertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
    vUv = aUv;
    vColor = aColor;
})";

GlObject compile(GLenum type, const char* source) {
    GlObject shader(GlKind::Shader, glCreateShader(type));
    glShaderSource(shader.id(), 1, &source, nullptr);
    glCompileShader(shader.id());
    GLint ok = 0;
    glGetShaderiv(shader.id(), GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader.id(), sizeof log, nullptr, log);
        throw std::runtime_error(std::string("renderer: shader does not compile: ") + log);
    }
    return shader;
}

GlObject link(const char* vertex, const char* fragment) {
    GlObject vs = compile(GL_VERTEX_SHADER, vertex);
    GlObject fs = compile(GL_FRAGMENT_SHADER, fragment);
    GlObject program = GlObject::make(GlKind::Program);
    glAttachShader(program.id(), vs.id());
    glAttachShader(program.id(), fs.id());
    glLinkProgram(program.id());
    GLint ok = 0;
    glGetProgramiv(program.id(), GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program.id(), sizeof log, nullptr, log);
        throw std::runtime_error(std::string("renderer: shaders do not link: ") + log);
    }
    glDetachShader(program.id(), vs.id());
    glDetachShader(program.id(), fs.id());
    return program;
}

struct TextureGpu final : GpuResource {
    GlObject texture;
};

void upload(const Texture& t, GLuint id) {
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint internal = GL_RGBA8;
    GLenum format = GL_RGBA;
    switch (t.format()) {
    case PixelFormat::Alpha8: {
        internal = GL_R8, format = GL_RED;
        const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        break;
    }
    case PixelFormat::RGB24:
        internal = GL_RGB8, format = GL_RGB;
        break;
    case PixelFormat::RGBA32:
        break;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, internal, t.width(), t.height(), 0, format, GL_UNSIGNED_BYTE,
                 t.rawData().data());
    const bool point = t.filterMode() == Filter::Point;
    GLint mag = point ? GL_NEAREST : GL_LINEAR;
    GLint min = mag;
    if (t.mipChain()) {
        glGenerateMipmap(GL_TEXTURE_2D);
        min = point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    GLint wrap = t.wrapMode() == Wrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

} // namespace

struct GlRenderer::MeshBuffers final : GpuResource {
    GlObject vao, vbo, ibo;
    struct Range {
        std::size_t first;
        GLsizei count;
    };
    std::vector<Range> submeshes;
};

GlRenderer::GlRenderer() {
    if (epoxy_gl_version() < 33)
        throw std::runtime_error("renderer: OpenGL 3.3 or later is needed, the driver offers " +
                                 std::to_string(epoxy_gl_version() / 10) + "." +
                                 std::to_string(epoxy_gl_version() % 10));
    _meshProgram.program = link(MeshVertex, MeshFragment);
    GLuint p = _meshProgram.program.id();
    _meshProgram.mvp = glGetUniformLocation(p, "uMvp");
    _meshProgram.normal = glGetUniformLocation(p, "uNormal");
    _meshProgram.color = glGetUniformLocation(p, "uColor");
    _meshProgram.uv = glGetUniformLocation(p, "uUv");
    _meshProgram.lit = glGetUniformLocation(p, "uLit");
    _meshProgram.light = glGetUniformLocation(p, "uLight");

    _backgroundProgram.program = link(BackgroundVertex, BackgroundFragment);
    _backgroundProgram.uv = glGetUniformLocation(_backgroundProgram.program.id(), "uUv");

    _overlayProgram.program = link(OverlayVertex, TexturedFragment);
    _overlayProgram.screen = glGetUniformLocation(_overlayProgram.program.id(), "uScreen");

    _white = GlObject::make(GlKind::Texture);
    Texture white(1, 1, PixelFormat::RGBA32, false);
    white.fill(Color::white());
    upload(white, _white.id());

    _emptyVao = GlObject::make(GlKind::VertexArray);
    _overlayVao = GlObject::make(GlKind::VertexArray);
    _overlayVbo = GlObject::make(GlKind::Buffer);
    _overlayIbo = GlObject::make(GlKind::Buffer);
    glBindVertexArray(_overlayVao.id());
    glBindBuffer(GL_ARRAY_BUFFER, _overlayVbo.id());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _overlayIbo.id());
    const auto stride = static_cast<GLsizei>(sizeof(DrawVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(DrawVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(DrawVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(DrawVertex, color)));
    glBindVertexArray(0);
}

GlRenderer::~GlRenderer() = default;

std::string GlRenderer::deviceName() const {
    auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "OpenGL";
}

void GlRenderer::beginFrame(int width, int height) {
    if (width != _width || height != _height || !_framebuffer.alive()) {
        _width = width, _height = height;
        _framebuffer = GlObject::make(GlKind::Framebuffer);
        _colorBuffer = GlObject::make(GlKind::Renderbuffer);
        _depthBuffer = GlObject::make(GlKind::Renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer.id());
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer.id());
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  _colorBuffer.id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  _depthBuffer.id());
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("renderer: the off-screen target of " + std::to_string(width) +
                                     "x" + std::to_string(height) + " is incomplete");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GlRenderer::clear(float r, float g, float b, float a) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

GLuint GlRenderer::texture(const Texture* t) {
    if (!t) return _white.id();
    auto& slot = t->gpuSlot();
    auto* gpu = dynamic_cast<TextureGpu*>(slot.get());
    if (!gpu || !gpu->texture.alive()) {
        slot = std::make_unique<TextureGpu>();
        gpu = static_cast<TextureGpu*>(slot.get());
        gpu->texture = GlObject::make(GlKind::Texture);
    }
    if (gpu->uploadedRevision != t->revision()) {
        upload(*t, gpu->texture.id());
        gpu->uploadedRevision = t->revision();
    }
    return gpu->texture.id();
}

const GlRenderer::MeshBuffers& GlRenderer::mesh(const Mesh& m) {
    auto& slot = m.gpuSlot();
    auto* gpu = dynamic_cast<MeshBuffers*>(slot.get());
    if (!gpu || !gpu->vao.alive()) {
        slot = std::make_unique<MeshBuffers>();
        gpu = static_cast<MeshBuffers*>(slot.get());
        gpu->vao = GlObject::make(GlKind::VertexArray);
        gpu->vbo = GlObject::make(GlKind::Buffer);
        gpu->ibo = GlObject::make(GlKind::Buffer);
        glBindVertexArray(gpu->vao.id());
        glBindBuffer(GL_ARRAY_BUFFER, gpu->vbo.id());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->ibo.id());
        const GLsizei stride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(6 * sizeof(float)));
        glBindVertexArray(0);
    }
    if (gpu->uploadedRevision != m.revision()) {
        const auto& v = m.vertices();
        const auto& n = m.normals();
        const auto& uv = m.uvs();
        std::vector<float> interleaved;
        interleaved.reserve(v.size() * 8);
        for (std::size_t i = 0; i < v.size(); ++i) {
            vec3 normal = i < n.size() ? n[i] : vec3(0, 1, 0);
            vec2 t = i < uv.size() ? uv[i] : vec2(0);
            interleaved.insert(interleaved.end(),
                               {v[i].x, v[i].y, v[i].z, normal.x, normal.y, normal.z, t.x, t.y});
        }
        std::vector<std::uint32_t> indices;
        gpu->submeshes.clear();
        for (int s = 0; s < m.partCount(); ++s) {
            const auto& tri = m.triangles(s);
            gpu->submeshes.push_back(
                {indices.size() * sizeof(std::uint32_t), static_cast<GLsizei>(tri.size())});
            indices.insert(indices.end(), tri.begin(), tri.end());
        }
        glBindVertexArray(gpu->vao.id());
        glBindBuffer(GL_ARRAY_BUFFER, gpu->vbo.id());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)),
                     interleaved.data(), GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        gpu->uploadedRevision = m.revision();
    }
    return *gpu;
}

void GlRenderer::drawBackground(const Texture& t, int viewportWidth, int viewportHeight) {
    // Cover the viewport, cropping the texture's longer side around its centre.
    float textureAspect = static_cast<float>(t.width()) / static_cast<float>(t.height());
    float viewAspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
    vec4 uv(1, 1, 0, 0);
    if (textureAspect > viewAspect)
        uv.x = viewAspect / textureAspect, uv.z = (1 - uv.x) * 0.5f;
    else
        uv.y = textureAspect / viewAspect, uv.w = (1 - uv.y) * 0.5f;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glUseProgram(_backgroundProgram.program.id());
    glUniform4fv(_backgroundProgram.uv, 1, glm::value_ptr(uv));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture(&t));
    glBindVertexArray(_emptyVao.id());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDepthMask(GL_TRUE);
}

void GlRenderer::drawCamera(const Camera& camera, const std::vector<MeshView*>& renderers) {
    Rect r = camera.pixelRect();
    const int x = static_cast<int>(std::lround(r.x)), y = static_cast<int>(std::lround(r.y));
    const int w = static_cast<int>(std::lround(r.width)),
              h = static_cast<int>(std::lround(r.height));
    if (w <= 0 || h <= 0) return;
    glViewport(x, y, w, h);
    glScissor(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    switch (camera.clearMode()) {
    case ClearMode::SolidColor: {
        Color c = camera.backgroundColor();
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        break;
    }
    case ClearMode::Depth:
        glClear(GL_DEPTH_BUFFER_BIT);
        break;
    case ClearMode::Nothing:
        break;
    }
    if (const auto& bg = camera.backgroundTexture()) drawBackground(*bg, w, h);

    const glm::mat4 viewProjection = camera.projectionMatrix() * camera.worldToCameraMatrix();
    const vec3 light = glm::normalize(vec3(0.3f, 0.8f, -0.5f));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glUseProgram(_meshProgram.program.id());
    glUniform3fv(_meshProgram.light, 1, glm::value_ptr(light));
    glActiveTexture(GL_TEXTURE0);
    for (MeshView* renderer : renderers) {
        const SceneObject& object = renderer->sceneObject();
        if (!renderer->mesh() || !(camera.layerMask() & (1 << (object.layer() & 31)))) continue;
        const Mesh& m = *renderer->mesh();
        if (m.vertexCount() == 0) continue;
        const glm::mat4 model = object.transform().localToWorldMatrix();
        const glm::mat4 mvp = viewProjection * model;
        const glm::mat3 normal = glm::inverseTranspose(glm::mat3(model));
        // A mirroring scale turns the winding around.
        glFrontFace(glm::determinant(glm::mat3(model)) < 0 ? GL_CCW : GL_CW);
        glUniformMatrix4fv(_meshProgram.mvp, 1, GL_FALSE, glm::value_ptr(mvp));
        glUniformMatrix3fv(_meshProgram.normal, 1, GL_FALSE, glm::value_ptr(normal));
        const MeshBuffers& buffers = mesh(m);
        glBindVertexArray(buffers.vao.id());
        const auto& materials = renderer->commonMaterials();
        for (std::size_t s = 0; s < buffers.submeshes.size() && s < materials.size(); ++s) {
            const Material* material = materials[s].get();
            if (!material || buffers.submeshes[s].count == 0) continue;
            Color c = material->color();
            vec2 scale = material->mainTextureScale(), offset = material->mainTextureOffset();
            glUniform4f(_meshProgram.color, c.r, c.g, c.b, c.a);
            glUniform4f(_meshProgram.uv, scale.x, scale.y, offset.x, offset.y);
            glUniform1i(_meshProgram.lit, material->shading() == Shading::Lambert ? 1 : 0);
            glBindTexture(GL_TEXTURE_2D, texture(material->mainTexture().get()));
            glDrawElements(GL_TRIANGLES, buffers.submeshes[s].count, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(buffers.submeshes[s].first));
        }
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glFrontFace(GL_CCW);
}

void GlRenderer::drawOverlay(const DrawList& list, int width, int height) {
    if (list.empty()) return;
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(_overlayProgram.program.id());
    glUniform2f(_overlayProgram.screen, static_cast<float>(width), static_cast<float>(height));
    glBindVertexArray(_overlayVao.id());
    // Grow-only buffers, refilled each frame.
    const std::size_t vbytes = list.vertices().size() * sizeof(DrawVertex);
    const std::size_t ibytes = list.indices().size() * sizeof(std::uint32_t);
    glBindBuffer(GL_ARRAY_BUFFER, _overlayVbo.id());
    if (vbytes > _overlayVboBytes) {
        _overlayVboBytes = std::max(vbytes, _overlayVboBytes * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_overlayVboBytes), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), list.vertices().data());
    if (ibytes > _overlayIboBytes) {
        _overlayIboBytes = std::max(ibytes, _overlayIboBytes * 2);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_overlayIboBytes), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes),
                    list.indices().data());
    glActiveTexture(GL_TEXTURE0);
    for (const DrawCommand& cmd : list.commands()) {
        if (cmd.clip) {
            if (cmd.clip->empty()) continue;
            glEnable(GL_SCISSOR_TEST);
            glScissor(cmd.clip->x, cmd.clip->y, cmd.clip->width, cmd.clip->height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glBindTexture(GL_TEXTURE_2D, texture(cmd.texture));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(cmd.firstIndex * sizeof(std::uint32_t)));
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

bool GlRenderer::readPixels(RectInt area, std::vector<std::uint8_t>& rgba) const {
    if (area.empty() || area.x < 0 || area.y < 0 || area.xMax() > _width || area.yMax() > _height)
        return false;
    rgba.resize(static_cast<std::size_t>(area.width) * area.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer.id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return true;
}

void GlRenderer::blitToDefault(int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, _width, _height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
}

void GlRenderer::finish() {
    glFinish();
}

} // namespace engine::detail
