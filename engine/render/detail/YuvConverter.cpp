/*
 * Turns the picture in the bound read framebuffer into packed Y, U and V planes with a single
 * draw, then lets the caller read them. convert records the GL state, has prepare build or reuse
 * the program and the target, picks a source texture, draws, and runs the callback while the
 * target is bound for reading. The recorded state goes back when convert returns, by whichever
 * path. Program and targets are kept between calls, and the targets are rebuilt when the picture
 * size changes.
 */
#include "engine/render/detail/YuvConverter.h"

#include "engine/core/Log.h"
#include "engine/render/detail/GlRenderer.h"

#include <stdexcept>

namespace engine::detail {
namespace {

// Builds one triangle from the vertex number alone, without a vertex buffer: vertices 0, 1 and 2
// land at (-1, -1), (3, -1) and (-1, 3). That covers the whole clip square, and the parts outside
// it are clipped.
const char* FullScreenVertex = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
})";

// The target's rows, read bottom row first, are the planes in order: rows 0 .. h-1 the luma rows
// (four pixels a texel), then h/4 rows of U and h/4 of V, each holding two chroma rows (w/8
// texels each). Every texel finds its pixels from its own coordinates, without division, which
// a software GPU runs lane by lane.
const char* PlanesFragment = R"(#version 330 core
uniform sampler2D uSource;
uniform ivec2 uSize;
out vec4 fragColor;
const vec3 toY = vec3(0.2126, 0.7152, 0.0722) * (219.0 / 255.0);
const vec3 toU = vec3(-0.114572, -0.385428, 0.5) * (224.0 / 255.0);
const vec3 toV = vec3(0.5, -0.454153, -0.045847) * (224.0 / 255.0);

float luma(int x, int y) {
    return dot(texelFetch(uSource, ivec2(x, y), 0).rgb, toY) + 16.0 / 255.0;
}

// The mean of the 2x2 block at chroma column c: one filtered fetch at the corner its pixels share.
float chroma(int c, float y, vec3 to) {
    return dot(texture(uSource, vec2(float(2 * c + 1), y) / vec2(uSize)).rgb, to) + 128.0 / 255.0;
}

void main() {
    int x = int(gl_FragCoord.x), row = int(gl_FragCoord.y);
    int w = uSize.x, h = uSize.y;
    if (row < h) {
        int y = h - 1 - row, c = 4 * x;
        fragColor = vec4(luma(c, y), luma(c + 1, y), luma(c + 2, y), luma(c + 3, y));
        return;
    }
    int k = row - h;
    bool v = k >= h / 4;
    if (v) k -= h / 4;
    int cy = 2 * k, c = 4 * x;
    if (x >= w / 8) {
        cy += 1;
        c -= w / 2;
    }
    vec3 to = v ? toV : toU;
    float y = float(h - 1 - 2 * cy);
    fragColor = vec4(chroma(c, y, to), chroma(c + 1, y, to), chroma(c + 2, y, to),
                     chroma(c + 3, y, to));
})";

// Makes a texture with a framebuffer that draws into it, replacing what the two objects held. It
// leaves both bound, so it relies on a SavedState in the caller to put the earlier bindings back.
void makeTarget(GlObject& texture, GlObject& framebuffer, int width, int height, GLenum filter) {
    texture = GlObject::make(GlKind::Texture);
    framebuffer = GlObject::make(GlKind::Framebuffer);
    glBindTexture(GL_TEXTURE_2D, texture.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists, while GL's default minifying filter expects mip levels; without a plain
    // filter here the texture would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer.id());
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id(),
                           0);
}

// What the conversion changes, put back when it is done.
struct SavedState {
    GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, vao = 0, activeTexture = 0,
          texture = 0;
    GLint viewport[4] = {};
    GLboolean colorMask[4] = {};
    GLboolean blend = GL_FALSE, depth = GL_FALSE, scissor = GL_FALSE, cull = GL_FALSE,
              stencil = GL_FALSE;
    SavedState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // The texture binding belongs to the active unit, so unit 0 is selected before it is
        // queried. Unit 0 then stays active for the conversion, which matches the sampler value
        // set in prepare.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        blend = glIsEnabled(GL_BLEND);
        depth = glIsEnabled(GL_DEPTH_TEST);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        stencil = glIsEnabled(GL_STENCIL_TEST);
    }
    ~SavedState() {
        auto enable = [](GLenum what, GLboolean on) { on ? glEnable(what) : glDisable(what); };
        enable(GL_BLEND, blend);
        enable(GL_DEPTH_TEST, depth);
        enable(GL_SCISSOR_TEST, scissor);
        enable(GL_CULL_FACE, cull);
        enable(GL_STENCIL_TEST, stencil);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        // Unit 0 is still active here and gets its own texture back; only then is the caller's
        // unit selected. In the other order the texture would be bound to the wrong unit.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        glBindVertexArray(static_cast<GLuint>(vao));
        glUseProgram(static_cast<GLuint>(program));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    }
};

} // namespace

bool YuvConverter::prepare(int width, int height) {
    // One failed link is remembered, so later frames neither compile again nor repeat the warning.
    if (_broken) return false;
    if (!_program.alive()) {
        try {
            _program = linkProgram(FullScreenVertex, PlanesFragment);
        } catch (const std::exception& e) {
            _broken = true; // the read-back goes on in RGBA
            Log::warning(std::string("capture: no GPU colour conversion: ") + e.what());
            return false;
        }
        _sizeUniform = glGetUniformLocation(_program.id(), "uSize");
        // glUniform1i writes to the program in use, so the program has to be bound first. The
        // sampler's unit never changes and is set once, whereas uSize is set for each draw.
        glUseProgram(_program.id());
        glUniform1i(glGetUniformLocation(_program.id(), "uSource"), 0);
        // The vertex array holds no attributes, but a core profile context refuses to draw without
        // one bound.
        _vao = GlObject::make(GlKind::VertexArray);
        // A size of zero matches no picture that fits, so a new program also gets a new target
        // below.
        _width = _height = 0;
    }
    if (width != _width || height != _height || !_target.alive()) {
        // A 16x8 picture gets a 4x12 target: 8 rows of luma, 2 of U and 2 of V. Its 48 texels of 4
        // bytes make 192 bytes, which is 16 * 8 * 3 / 2.
        makeTarget(_target, _targetFramebuffer, targetWidth(width), targetHeight(height),
                   GL_NEAREST);
        // The copy has the old picture size; convert makes a new one when a source needs it.
        _copy.reset();
        _width = width, _height = height;
    }
    return true;
}

bool YuvConverter::convert(int width, int height, const std::function<void()>& read) {
    if (!fits(width, height)) return false;
    // Taken before prepare, which already changes bindings and the program, so that its early
    // return restores them too.
    SavedState saved;
    if (!prepare(width, height)) return false;
    // The source: the read framebuffer's colour texture, or a copy of it when it has none.
    GLint type = GL_NONE, name = 0;
    // The default framebuffer has no GL_COLOR_ATTACHMENT0 to ask about. The type then stays
    // GL_NONE, which leads to the copy.
    if (saved.readFramebuffer != 0) {
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_TEXTURE)
            glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    }
    GLuint source = static_cast<GLuint>(name);
    // The scissor would cut the blit below as well as the draw, so it is switched off ahead of
    // both.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (type != GL_TEXTURE) {
        if (!_copy.alive()) makeTarget(_copy, _copyFramebuffer, width, height, GL_LINEAR);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _copyFramebuffer.id());
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        source = _copy.id();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _targetFramebuffer.id());
    glViewport(0, 0, targetWidth(width), targetHeight(height));
    // Alpha carries the fourth sample of each texel, not opacity, so blending would corrupt the
    // planes.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(_program.id());
    glUniform2i(_sizeUniform, width, height);
    glBindTexture(GL_TEXTURE_2D, source);
    // The mean of a 2x2 block is one filtered fetch (a render target is sampled at its base
    // level only).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindVertexArray(_vao.id());
    // In a 16x8 picture, texel (1, 0) takes luma from pixels 4 to 7 of GL row 7, the top one.
    // Texel (2, 8) starts the second chroma row of U: its column wraps back to 0 and it samples at
    // y = 5, the edge between GL rows 5 and 4.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The source stays bound for reading until the draw is done, because the copy path blits from
    // it. The callback must issue its read before it returns, as the caller's read framebuffer is
    // bound again right after.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _targetFramebuffer.id());
    read();
    return true;
}

} // namespace engine::detail
