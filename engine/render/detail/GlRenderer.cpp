/*
 * Draws cameras, their backgrounds and a 2D overlay into an off-screen framebuffer, which can then
 * be read back or blitted to the window. A frame runs from beginFrame, which binds and sizes the
 * target, through drawCamera and drawOverlay to endFrame, which leaves a fence for a later
 * beginFrame to wait on. Meshes, textures and camera pictures keep their GL objects in slots on
 * the engine objects themselves and are sent again when their revision or picture number changes.
 * The methods share GL state, so the order of binds, masks and enables between them matters. The
 * context must be current throughout.
 */
#include "engine/render/detail/GlRenderer.h"

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/DrawList.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/SkinnedMeshView.h"
#include "engine/render/detail/Registry.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace engine::detail {
namespace {

// The attribute locations follow the order of the interleaved floats written by mesh(), and
// uJoints has as many entries as SkinnedMeshView::MaxJoints. For a skinned vertex the blended
// joint matrices replace uModel and uNormal altogether. Joint indices arrive as floats and are
// cast to int here.
const char* MeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aJoints;
layout(location = 4) in vec4 aWeights;
layout(location = 5) in vec4 aColor;
layout(location = 6) in vec2 aUv2;
uniform mat4 uViewProjection;
uniform mat4 uModel;
uniform mat3 uNormal;
uniform int uSkinned;
uniform mat4 uJoints[64];
out vec3 vNormal;
out vec2 vUv0;
out vec2 vUv1;
out vec4 vColor;
out vec3 vWorld;
void main() {
    mat4 model = uModel;
    mat3 normal = uNormal;
    if (uSkinned == 1) {
        model = aWeights.x * uJoints[int(aJoints.x)] + aWeights.y * uJoints[int(aJoints.y)] +
                aWeights.z * uJoints[int(aJoints.z)] + aWeights.w * uJoints[int(aJoints.w)];
        normal = mat3(model);
    }
    vec4 world = model * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    gl_Position = uViewProjection * world;
    vNormal = normal * aNormal;
    vUv0 = aUv;
    vUv1 = aUv2;
    vColor = aColor;
})";

// uLit: 0 unlit, 1 Lambert, 2 metallic-roughness (GGX specular, Lambert diffuse). The scene's
// directional light plus up to four punctual lights (uPunctual*), each with its own falloff.
// Textures: 0 base colour, 1 normal map, 2 emission, 3 occlusion, each with its own transform
// of one of the two coordinate sets.
const char* MeshFragment = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv0;
in vec2 vUv1;
in vec4 vColor;
in vec3 vWorld;
uniform sampler2D uTexture;
uniform sampler2D uNormalMap;
uniform sampler2D uEmissionMap;
uniform sampler2D uOcclusionMap;
uniform mat3 uTexMatrix[4];
uniform int uTexSet[4];
uniform vec4 uColor;
uniform int uLit;
uniform vec3 uLight; // towards the light
uniform vec3 uLightColor;
uniform int uPunctualCount;
uniform vec4 uPunctualPosition[4];  // xyz: position, or direction towards it; w: 0 directional
uniform vec4 uPunctualColor[4];     // rgb: colour × intensity; w: range (0: none)
uniform vec4 uPunctualSpot[4];      // xyz: direction it shines; w: 1 for a spot
uniform vec2 uPunctualCone[4];      // scale and offset of the cone falloff
uniform vec3 uCamera;
uniform float uMetallic;
uniform float uRoughness;
uniform vec3 uEmission;
uniform int uNormalMapped;
uniform float uOcclusion; // strength; negative: no occlusion map
uniform float uCutoff; // below it a fragment is dropped; negative: none
uniform int uOpaque;
out vec4 fragColor;

vec2 uvOf(int i) {
    vec2 uv = uTexSet[i] == 1 ? vUv1 : vUv0;
    return (uTexMatrix[i] * vec3(uv, 1.0)).xy;
}

// Normal mapping without stored tangents: the frame comes from screen-space derivatives. The
// sign of the surface's screen orientation keeps it right in the left-handed world.
vec3 mapNormal(vec3 n) {
    vec2 uv = uvOf(1);
    vec3 dp1 = dFdx(vWorld), dp2 = dFdy(vWorld);
    vec2 duv1 = dFdx(uv), duv2 = dFdy(uv);
    vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
    float orientation = sign(dot(n, cross(dp1, dp2)));
    vec3 t = (dp2perp * duv1.x + dp1perp * duv2.x) * orientation;
    vec3 b = (dp2perp * duv1.y + dp1perp * duv2.y) * orientation;
    float scale = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
    vec3 m = texture(uNormalMap, uv).xyz * 2.0 - 1.0;
    return normalize(mat3(t * scale, b * scale, n) * m);
}

// Direction towards punctual light i and what arrives of it here.
vec3 punctual(int i, out vec3 l) {
    vec4 p = uPunctualPosition[i];
    vec3 radiance = uPunctualColor[i].rgb;
    if (p.w == 0.0) {
        l = normalize(p.xyz);
        return radiance;
    }
    vec3 toLight = p.xyz - vWorld;
    float d2 = max(dot(toLight, toLight), 1e-8);
    l = toLight * inversesqrt(d2);
    float range = uPunctualColor[i].w;
    float attenuation = 1.0 / d2;
    if (range > 0.0) {
        float q = d2 / (range * range);
        attenuation *= clamp(1.0 - q * q, 0.0, 1.0);
    }
    if (uPunctualSpot[i].w > 0.0) {
        float cd = dot(uPunctualSpot[i].xyz, -l);
        float a = clamp(cd * uPunctualCone[i].x + uPunctualCone[i].y, 0.0, 1.0);
        attenuation *= a * a;
    }
    return radiance * attenuation;
}

vec3 brdf(vec3 base, vec3 n, vec3 v, vec3 l, vec3 radiance) {
    vec3 h = normalize(l + v);
    float nl = max(dot(n, l), 0.0), nv = max(dot(n, v), 1e-4);
    float nh = max(dot(n, h), 0.0), vh = max(dot(v, h), 0.0);
    float r = clamp(uRoughness, 0.04, 1.0), a = r * r, a2 = a * a;
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (3.14159265 * dd * dd);
    float k = (r + 1.0) * (r + 1.0) / 8.0;
    float G = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);
    vec3 f0 = mix(vec3(0.04), base, uMetallic);
    vec3 F = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
    vec3 specular = D * G * F / max(4.0 * nl * nv, 1e-4);
    vec3 diffuse = (1.0 - F) * (1.0 - uMetallic) * base;
    return (diffuse + specular * 3.14159265) * radiance * nl;
}

void main() {
    vec4 c = texture(uTexture, uvOf(0)) * uColor * vColor;
    if (c.a < uCutoff) discard;
    if (uLit == 1) {
        vec3 n = normalize(vNormal);
        vec3 lit = vec3(0.35 + 0.65 * max(dot(n, uLight), 0.0));
        for (int i = 0; i < uPunctualCount; ++i) {
            vec3 l;
            vec3 radiance = punctual(i, l);
            lit += 0.65 * radiance * max(dot(n, l), 0.0);
        }
        c.rgb *= lit;
    } else if (uLit == 2) {
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing) n = -n;
        if (uNormalMapped == 1) n = mapNormal(n);
        vec3 v = normalize(uCamera - vWorld);
        vec3 base = c.rgb;
        vec3 ambient = base * mix(0.3, 0.15, uMetallic);
        if (uOcclusion >= 0.0)
            ambient *= 1.0 + uOcclusion * (texture(uOcclusionMap, uvOf(3)).r - 1.0);
        c.rgb = ambient + brdf(base, n, v, uLight, uLightColor);
        for (int i = 0; i < uPunctualCount; ++i) {
            vec3 l;
            vec3 radiance = punctual(i, l);
            c.rgb += brdf(base, n, v, l, radiance);
        }
        c.rgb += uEmission * texture(uEmissionMap, uvOf(2)).rgb;
    }
    if (uOpaque == 1) c.a = 1.0;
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

// The overlay's fragment stage: the vertex colour tints the texture, so with the white texture
// bound the vertex colour comes out unchanged.
const char* TexturedFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv) * vColor; })";

// Alpha is forced to 1, whatever the texture holds, which is what lets drawBackground turn
// blending off and drawCamera leave out the colour clear.
const char* BackgroundFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vec4(texture(uTexture, vUv).rgb, 1.0); })";

// A camera picture is uploaded byte for byte as one-channel texels, three per pixel (a driver
// converts nothing then). At its own scale it is drawn straight from them (NEAREST: three fetches
// a pixel). Drawn at another scale it is filtered, four taps a pixel: its pixels are joined into
// RGBA at its own size once per new picture first, so that a tap reads one texel instead of
// three, which a software rasterizer drawing 2 Mpixels a frame feels.
const char* PictureJoinFragment = R"(#version 330 core
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    int x = int(gl_FragCoord.x) * 3, y = int(gl_FragCoord.y);
    fragColor = vec4(texelFetch(uTexture, ivec2(x, y), 0).r, texelFetch(uTexture, ivec2(x + 1, y), 0).r,
                     texelFetch(uTexture, ivec2(x + 2, y), 0).r, 1.0);
})";

// Builds one of two shaders from the same text. The smooth one reads the joined RGBA texture and
// mixes four neighbouring pixels by hand; the other reads three one-channel texels for a pixel, so
// pixel 5 comes from texels 15, 16 and 17. Both clamp to the edge, since texelFetch ignores the
// wrap mode and has no defined result outside the texture.
std::string pictureFragment(bool smooth) {
    return std::string("#version 330 core\n") + (smooth ? "#define SMOOTH\n" : "") + R"(
in vec2 vUv;
uniform sampler2D uTexture;
uniform ivec2 uSize;
out vec4 fragColor;
#ifdef SMOOTH
vec3 rgb(ivec2 p) { return texelFetch(uTexture, clamp(p, ivec2(0), uSize - 1), 0).rgb; }
#else
vec3 rgb(ivec2 p) {
    p = clamp(p, ivec2(0), uSize - 1);
    int x = p.x * 3;
    return vec3(texelFetch(uTexture, ivec2(x, p.y), 0).r,
                texelFetch(uTexture, ivec2(x + 1, p.y), 0).r,
                texelFetch(uTexture, ivec2(x + 2, p.y), 0).r);
}
#endif
void main() {
#ifdef SMOOTH
    vec2 t = vUv * vec2(uSize) - 0.5;
    ivec2 i = ivec2(floor(t));
    vec2 f = t - floor(t);
    vec3 c = mix(mix(rgb(i), rgb(i + ivec2(1, 0)), f.x),
                 mix(rgb(i + ivec2(0, 1)), rgb(i + ivec2(1, 1)), f.x), f.y);
#else
    vec3 c = rgb(ivec2(floor(vUv * vec2(uSize))));
#endif
    fragColor = vec4(c, 1.0);
})";
}

// Filtered only where the picture is drawn at another scale than its own.
bool drawnFiltered(const Camera::Picture& p, int viewportWidth, int viewportHeight) {
    // The larger ratio is the scale at which drawCovering fills the viewport. A 1280x720 picture
    // in a 1920x1080 viewport gives 1.5 and is filtered; a 1920x1080 one in 1920x1088 gives about
    // 1.007, within the 2 percent tolerance, and is drawn unfiltered.
    const float scale =
        std::max(float(viewportWidth) / float(p.width), float(viewportHeight) / float(p.height));
    return std::abs(scale - 1.0f) > 0.02f;
}

// Overlay positions are in pixels with the origin at the bottom left: at a width of 800, x = 200
// becomes 200 / 800 * 2 - 1 = -0.5 in clip space.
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

// Compiles one shader stage, or throws with the driver's log. The GlObject owns the shader from
// the start, so the throw does not leak it.
GlObject compile(GLenum type, const char* source) {
    // The shaders are written in GLSL 3.30, which OpenGL ES 3 reads under its own header.
    std::string es;
    constexpr std::string_view desktop = "#version 330 core\n";
    // Only the first line is exchanged, so a source has to begin with exactly this header to work
    // on ES. ES has no default float precision in fragment shaders, hence the precision lines.
    if (!epoxy_is_desktop_gl() && std::string_view(source).starts_with(desktop)) {
        es = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
        es += std::string_view(source).substr(desktop.size());
        // source now points into es, which is declared outside this block so that it lives until
        // glShaderSource has copied the text.
        source = es.c_str();
    }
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

// Compiles both stages and links them into a program, or throws with the linker's log. The two
// shader objects are needed only until the link is done.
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
    // A shader that is still attached outlives its deletion; detaching lets vs and fs really go
    // when they leave scope.
    glDetachShader(program.id(), vs.id());
    glDetachShader(program.id(), fs.id());
    return program;
}

// Depth clears take the stencil along, though nothing uses it: a depth-only clear of a
// depth-stencil buffer has to keep every pixel's stencil bits, which a software rasterizer does
// pixel by pixel instead of filling memory.
constexpr GLbitfield DepthClear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// The sum 3 + 3 + 2 + 4 + 4 + 4 + 2. It must agree with the sizes table and the insert in mesh(),
// and with the inputs of MeshVertex.
constexpr int VertexFloats = 22; // position, normal, uv, joints, weights, colour, uv2

// Kept in a Texture's GPU slot by texture(), which replaces it whole when its context is gone.
struct TextureGpu final : GpuResource {
    GlObject texture;
};

// A camera's picture on the GPU: its bytes, the pixels joined from them, and which picture.
struct PictureGpu final : GpuResource {
    // bytes is filled for every picture, while joined and framebuffer are made only once the
    // picture has to be drawn filtered.
    GlObject bytes, joined, framebuffer;
    int width = 0, height = 0;            // of `joined`
    const std::uint8_t* pixels = nullptr; // in `bytes`
    // The address and the number together identify a picture, because a buffer may be reused at
    // the same address for new content.
    long long number = -1;
    const std::uint8_t* joinedPixels = nullptr; // in `joined`
    long long joinedNumber = -1;
};

// Sends the pixels and sets filter and wrap for the texture id. It binds on whichever texture unit
// is active and leaves the texture bound there, so callers choose the unit first.
void upload(const Texture& t, GLuint id) {
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are packed without padding. With the default alignment of 4, a 3-pixel RGB row of 9
    // bytes would be read as if it took 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint internal = GL_RGBA8;
    GLenum format = GL_RGBA;
    switch (t.format()) {
    case PixelFormat::Alpha8: {
        internal = GL_R8, format = GL_RED;
        // The single channel is stored as red; the swizzle makes a sample read as white with that
        // value as alpha, so shaders need no special case for it.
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
        // The smaller levels are computed from level 0, so this has to follow glTexImage2D.
        glGenerateMipmap(GL_TEXTURE_2D);
        min = point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    }
    // Set even without mipmaps: GL's default minifying filter expects a full mip chain, and a
    // texture lacking one would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    GLint wrap = t.wrapMode() == Wrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

} // namespace

// Makes the file-local link() available to other sources, with the same throwing behaviour.
GlObject linkProgram(const char* vertex, const char* fragment) {
    return link(vertex, fragment);
}

// The GL side of one Mesh: a vertex array, its two buffers and where each submesh lies in the
// shared index buffer.
struct GlRenderer::MeshBuffers final : GpuResource {
    GlObject vao, vbo, ibo;
    struct Range {
        // A byte offset, as glDrawElements wants it, not an index count: after a first submesh of
        // 36 indices the second starts at 36 * 4 = 144.
        std::size_t first;
        GLsizei count;
    };
    std::vector<Range> submeshes;
};

// Builds everything that does not depend on the frame size: programs, uniform locations, the white
// texture and the overlay's vertex array. The target itself waits for beginFrame. Needs a current
// context and throws if that is too old or a shader fails.
GlRenderer::GlRenderer() {
    const bool es = !epoxy_is_desktop_gl();
    // epoxy gives the version as major * 10 + minor, so 33 stands for 3.3 and 30 for ES 3.0.
    if (epoxy_gl_version() < (es ? 30 : 33))
        throw std::runtime_error(std::string("renderer: OpenGL 3.3 or OpenGL ES 3.0 is needed, "
                                             "the driver offers ") +
                                 (es ? "OpenGL ES " : "OpenGL ") +
                                 std::to_string(epoxy_gl_version() / 10) + "." +
                                 std::to_string(epoxy_gl_version() % 10));
    _meshProgram.program = link(MeshVertex, MeshFragment);
    GLuint p = _meshProgram.program.id();
    // The field holds the view-projection matrix alone; the model matrix is applied separately in
    // the shader, which also needs the world position for lighting.
    _meshProgram.mvp = glGetUniformLocation(p, "uViewProjection");
    _meshProgram.model = glGetUniformLocation(p, "uModel");
    _meshProgram.normal = glGetUniformLocation(p, "uNormal");
    _meshProgram.color = glGetUniformLocation(p, "uColor");
    _meshProgram.texMatrix = glGetUniformLocation(p, "uTexMatrix");
    _meshProgram.texSet = glGetUniformLocation(p, "uTexSet");
    _meshProgram.occlusion = glGetUniformLocation(p, "uOcclusion");
    _meshProgram.punctualCount = glGetUniformLocation(p, "uPunctualCount");
    _meshProgram.punctualPosition = glGetUniformLocation(p, "uPunctualPosition");
    _meshProgram.punctualColor = glGetUniformLocation(p, "uPunctualColor");
    _meshProgram.punctualSpot = glGetUniformLocation(p, "uPunctualSpot");
    _meshProgram.punctualCone = glGetUniformLocation(p, "uPunctualCone");
    _meshProgram.lit = glGetUniformLocation(p, "uLit");
    _meshProgram.light = glGetUniformLocation(p, "uLight");
    _meshProgram.lightColor = glGetUniformLocation(p, "uLightColor");
    _meshProgram.camera = glGetUniformLocation(p, "uCamera");
    _meshProgram.metallic = glGetUniformLocation(p, "uMetallic");
    _meshProgram.roughness = glGetUniformLocation(p, "uRoughness");
    _meshProgram.emission = glGetUniformLocation(p, "uEmission");
    _meshProgram.normalMapped = glGetUniformLocation(p, "uNormalMapped");
    _meshProgram.cutoff = glGetUniformLocation(p, "uCutoff");
    _meshProgram.opaque = glGetUniformLocation(p, "uOpaque");
    _meshProgram.skinned = glGetUniformLocation(p, "uSkinned");
    _meshProgram.joints = glGetUniformLocation(p, "uJoints");
    // glUniform writes to the program in use, so it has to be bound for the sampler units below.
    // These units are the ones drawPart binds its textures to.
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "uTexture"), 0);
    glUniform1i(glGetUniformLocation(p, "uNormalMap"), 1);
    glUniform1i(glGetUniformLocation(p, "uEmissionMap"), 2);
    glUniform1i(glGetUniformLocation(p, "uOcclusionMap"), 3);
    glUseProgram(0);

    _backgroundProgram.program = link(BackgroundVertex, BackgroundFragment);
    _backgroundProgram.uv = glGetUniformLocation(_backgroundProgram.program.id(), "uUv");
    for (bool smooth : {false, true}) {
        Program& p = smooth ? _pictureSmoothProgram : _pictureProgram;
        p.program = link(BackgroundVertex, pictureFragment(smooth).c_str());
        p.uv = glGetUniformLocation(p.program.id(), "uUv");
        // For the two picture programs, screen holds the location of uSize, the picture's size in
        // pixels, and not a viewport size.
        p.screen = glGetUniformLocation(p.program.id(), "uSize");
    }
    // Its uTexture is not set, here or for the other small programs: a sampler uniform starts at
    // 0, which is the unit they are drawn with.
    _pictureJoinProgram.program = link(BackgroundVertex, PictureJoinFragment);

    _overlayProgram.program = link(OverlayVertex, TexturedFragment);
    _overlayProgram.screen = glGetUniformLocation(_overlayProgram.program.id(), "uScreen");

    // Stands in wherever a texture is missing. Being white it leaves the product with colour or
    // emission unchanged, so the shader needs no branch for it.
    _white = GlObject::make(GlKind::Texture);
    Texture white(1, 1, PixelFormat::RGBA32, false);
    white.fill(Color::white());
    upload(white, _white.id());

    // A core profile refuses to draw without a vertex array bound, even when the shader reads no
    // attributes, as for the full-viewport quad.
    _emptyVao = GlObject::make(GlKind::VertexArray);
    _overlayVao = GlObject::make(GlKind::VertexArray);
    _overlayVbo = GlObject::make(GlKind::Buffer);
    _overlayIbo = GlObject::make(GlKind::Buffer);
    glBindVertexArray(_overlayVao.id());
    glBindBuffer(GL_ARRAY_BUFFER, _overlayVbo.id());
    // The index buffer binding is recorded in the vertex array, so drawOverlay gets it back by
    // binding _overlayVao.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _overlayIbo.id());
    const auto stride = static_cast<GLsizei>(sizeof(DrawVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(DrawVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(DrawVertex, uv)));
    glEnableVertexAttribArray(2);
    // Normalised: colour bytes 0 to 255 reach the shader as 0 to 1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(DrawVertex, color)));
    glBindVertexArray(0);
}

// Fences are plain GLsync handles with no GlObject to free them, so they are deleted here and the
// context must still be current.
GlRenderer::~GlRenderer() {
    for (GLsync& fence : _frameDone)
        if (fence) glDeleteSync(std::exchange(fence, nullptr));
}

// Marks the end of the frame's commands with a fence and moves to the other of the two slots.
// Frames thus use slots 0, 1, 0, 1, and the fence set here is waited for by the beginFrame after
// the next one.
void GlRenderer::endFrame() {
    // beginFrame normally emptied this slot; a fence is still here only if endFrame ran without
    // it.
    if (_frameDone[_frameSlot]) glDeleteSync(_frameDone[_frameSlot]);
    _frameDone[_frameSlot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the fence to the GPU now, so that it can become signalled without a later call pushing
    // it out.
    glFlush();
    _frameSlot ^= 1;
}

// Counts the fences not yet reached, without waiting for them.
int GlRenderer::framesInFlight() const {
    int n = 0;
    for (GLsync fence : _frameDone) {
        if (!fence) continue;
        // Starts as signalled, so a query that writes nothing counts the frame as done.
        GLint status = GL_SIGNALED;
        glGetSynciv(fence, GL_SYNC_STATUS, 1, nullptr, &status);
        n += status != GL_SIGNALED;
    }
    return n;
}

std::string GlRenderer::deviceName() const {
    auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString gives null on an error, from which a std::string must not be built.
    return name ? name : "OpenGL";
}

// Waits until at most one earlier frame is still on the GPU, then binds the target, making it anew
// when the size or the context changed. Frame 2 waits for frame 0 here while frame 1 may still be
// running. Throws if the framebuffer is incomplete.
void GlRenderer::beginFrame(int width, int height) {
    // The slot endFrame fills next holds the frame before last: it must be done first.
    if (GLsync before = std::exchange(_frameDone[_frameSlot], nullptr)) {
        // Waits in steps of one second (the timeout is in nanoseconds) and repeats only on a
        // timeout, so a failed wait ends the loop instead of spinning forever.
        while (glClientWaitSync(before, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) ==
               GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(before);
    }
    if (width != _width || height != _height || !_framebuffer.alive()) {
        _width = width, _height = height;
        // Assigning a new GlObject releases the old one; if the old one belonged to an earlier
        // context, it is dropped without a GL call.
        _framebuffer = GlObject::make(GlKind::Framebuffer);
        // A texture rather than a renderbuffer: a video capture converts it on the GPU (it
        // samples it filtered, two by two pixels at once).
        _colorBuffer = GlObject::make(GlKind::Texture);
        _depthBuffer = GlObject::make(GlKind::Renderbuffer);
        glBindTexture(GL_TEXTURE_2D, _colorBuffer.id());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer.id());
        // Depth and stencil share one buffer, which is why DepthClear clears both.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               _colorBuffer.id(), 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  _depthBuffer.id());
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("renderer: the off-screen target of " + std::to_string(width) +
                                     "x" + std::to_string(height) + " is incomplete");
    }
    // Done on every frame, since other code may have left another framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that the target's alpha adds up as coverage. Half-transparent
    // over opaque gives 0.5 + 1 * 0.5 = 1; with the colour factors it would give 0.5 * 0.5 + 0.5 =
    // 0.75 and leave a hole in an opaque frame.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GlRenderer::clear(float r, float g, float b, float a) {
    // glClear obeys the scissor, so it is turned off to reach the whole target.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | DepthClear);
}

// Returns the GL texture for t, creating and uploading as needed, or the white one for null. An
// upload binds on the active unit, so call glActiveTexture before this.
GLuint GlRenderer::texture(const Texture* t) {
    if (!t) return _white.id();
    auto& slot = t->gpuSlot();
    // The cast of an empty slot is null too, so one test covers first use, a foreign resource and,
    // with alive(), a lost context.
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

// Returns the buffers of m, brought up to date with its revision. When it has to create or upload
// it leaves no vertex array bound, so bind the result's vao after the call, not before.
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
        const GLsizei stride = VertexFloats * sizeof(float);
        // Components per attribute, in location order. The running offset gives 0, 3, 6, 8, 12, 16
        // and 20 floats, in a stride of 22 floats or 88 bytes.
        const int sizes[] = {3, 3, 2, 4, 4, 4, 2};
        std::size_t offset = 0;
        for (GLuint a = 0; a < 7; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offset * sizeof(float)));
            offset += static_cast<std::size_t>(sizes[a]);
        }
        glBindVertexArray(0);
    }
    if (gpu->uploadedRevision != m.revision()) {
        const auto& v = m.vertices();
        const auto& n = m.normals();
        const auto& uv = m.uvs();
        const auto& joints = m.boneIndices();
        const auto& weights = m.boneWeights();
        const auto& colors = m.colors();
        const auto& uv2 = m.uvs2();
        std::vector<float> interleaved;
        interleaved.reserve(v.size() * VertexFloats);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Optional arrays may be shorter than the positions. Missing values become an upward
            // normal, zero uv, no joints or weights and white; a missing second uv repeats the
            // first.
            vec3 normal = i < n.size() ? n[i] : vec3(0, 1, 0);
            vec2 t = i < uv.size() ? uv[i] : vec2(0);
            vec4 j = i < joints.size() ? vec4(joints[i]) : vec4(0);
            vec4 w = i < weights.size() ? weights[i] : vec4(0);
            vec4 c = i < colors.size() ? colors[i] : vec4(1);
            vec2 t2 = i < uv2.size() ? uv2[i] : t;
            interleaved.insert(interleaved.end(),
                               {v[i].x, v[i].y, v[i].z, normal.x, normal.y, normal.z, t.x, t.y,
                                j.x,    j.y,    j.z,    j.w,      w.x,      w.y,      w.z, w.w,
                                c.x,    c.y,    c.z,    c.w,      t2.x,     t2.y});
        }
        // All submeshes go into one index buffer, one after another, so a whole mesh needs a
        // single vertex array and a part is just a range in it.
        std::vector<std::uint32_t> indices;
        gpu->submeshes.clear();
        for (int s = 0; s < m.partCount(); ++s) {
            const auto& tri = m.triangles(s);
            gpu->submeshes.push_back(
                {indices.size() * sizeof(std::uint32_t), static_cast<GLsizei>(tri.size())});
            indices.insert(indices.end(), tri.begin(), tri.end());
        }
        // Binding the vertex array also brings back its index buffer, so only the array buffer,
        // which is not part of that state, is bound by hand.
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

// Fills the viewport with a background texture. Blending is turned on again afterwards, because
// the rest of the frame relies on beginFrame having enabled it.
void GlRenderer::drawBackground(const Texture& t, int viewportWidth, int viewportHeight) {
    glDisable(GL_BLEND); // drawn with alpha 1 (as the picture)
    drawCovering(texture(&t), t.width(), t.height(), false, viewportWidth, viewportHeight,
                 _backgroundProgram);
    glEnable(GL_BLEND);
}

// Brings the camera's picture to the GPU and, if filtered, joins it into RGBA. It has to run
// before drawCamera sets viewport and scissor, since the join changes both and restores only the
// framebuffer and blending.
void GlRenderer::preparePicture(const Camera& camera, bool filtered) {
    const Camera::Picture& p = camera.backgroundPicture();
    auto& slot = camera.pictureGpuSlot();
    auto* gpu = dynamic_cast<PictureGpu*>(slot.get());
    if (!gpu || !gpu->bytes.alive()) {
        slot = std::make_unique<PictureGpu>();
        gpu = static_cast<PictureGpu*>(slot.get());
        gpu->bytes = GlObject::make(GlKind::Texture);
    }
    glActiveTexture(GL_TEXTURE0);
    if (gpu->pixels != p.rgb || gpu->number != p.number) {
        // Rows as they came, each byte a texel: the draw or the join puts pixels together, so
        // neither this thread nor the driver walks them.
        glBindTexture(GL_TEXTURE_2D, gpu->bytes.id());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Three times the width in one-channel texels: a 640-pixel row becomes 1920 texels.
        // Nearest filtering keeps the texture complete without mipmaps.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, p.width * 3, p.height, 0, GL_RED, GL_UNSIGNED_BYTE,
                     p.rgb);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gpu->pixels = p.rgb;
        gpu->number = p.number;
    }
    // An unfiltered draw reads bytes directly, and a picture already joined is not joined again
    // when several draws use it.
    if (!filtered || (gpu->joinedPixels == p.rgb && gpu->joinedNumber == p.number)) return;
    // A new size needs new storage; otherwise the texture and its framebuffer are reused for the
    // next picture.
    if (!gpu->joined.alive() || gpu->width != p.width || gpu->height != p.height) {
        gpu->joined = GlObject::make(GlKind::Texture);
        gpu->framebuffer = GlObject::make(GlKind::Framebuffer);
        glBindTexture(GL_TEXTURE_2D, gpu->joined.id());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, gpu->framebuffer.id());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               gpu->joined.id(), 0);
        gpu->width = p.width, gpu->height = p.height;
    }
    gpu->joinedPixels = p.rgb;
    gpu->joinedNumber = p.number;
    // Row y of the joined picture is row y of the bytes: still top to bottom.
    glBindFramebuffer(GL_FRAMEBUFFER, gpu->framebuffer.id());
    // One fragment for each picture pixel, so that gl_FragCoord in the join shader is the pixel's
    // own column and row.
    glViewport(0, 0, p.width, p.height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(_pictureJoinProgram.program.id());
    glBindTexture(GL_TEXTURE_2D, gpu->bytes.id());
    glBindVertexArray(_emptyVao.id());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_BLEND);
    // Back to the frame's target, or the camera would go on drawing into the joined picture.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
}

// Draws the picture that preparePicture made ready. It must be called after it with the same
// filtered value: the slot is cast without a check, and joined exists only if filtering was asked
// for.
void GlRenderer::drawPicture(const Camera& camera, bool filtered, int viewportWidth,
                             int viewportHeight) {
    const Camera::Picture& p = camera.backgroundPicture();
    const auto* gpu = static_cast<const PictureGpu*>(camera.pictureGpuSlot().get());
    const Program& program = filtered ? _pictureSmoothProgram : _pictureProgram;
    // Bound here already, because glUniform2i writes to the program in use.
    glUseProgram(program.program.id());
    glUniform2i(program.screen, p.width, p.height);
    // Every pixel is covered with alpha 1: blending would change nothing but cost a read of
    // each pixel (a software rasterizer feels it).
    glDisable(GL_BLEND);
    drawCovering(filtered ? gpu->joined.id() : gpu->bytes.id(), p.width, p.height, true,
                 viewportWidth, viewportHeight, program);
    glEnable(GL_BLEND);
}

// Draws a texture over the whole viewport with the given program. It leaves the depth test and
// culling off; drawCamera enables the test again and drawPart sets culling for each part.
void GlRenderer::drawCovering(GLuint textureId, int width, int height, bool topDown,
                              int viewportWidth, int viewportHeight, const Program& program) {
    // Cover the viewport, cropping the texture's longer side around its centre.
    float textureAspect = static_cast<float>(width) / static_cast<float>(height);
    float viewAspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
    // Scale in xy and offset in zw. A 1920x1080 texture in a square viewport gives uv.x = 1 /
    // 1.778 = 0.5625 and uv.z = 0.219, so the middle 56 percent of its width is shown.
    vec4 uv(1, 1, 0, 0);
    if (textureAspect > viewAspect)
        uv.x = viewAspect / textureAspect, uv.z = (1 - uv.x) * 0.5f;
    else
        uv.y = textureAspect / viewAspect, uv.w = (1 - uv.y) * 0.5f;
    // Rows stored top to bottom: v runs the other way.
    if (topDown) uv.y = -uv.y, uv.w = 1 - uv.w;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glUseProgram(program.program.id());
    glUniform4fv(program.uv, 1, glm::value_ptr(uv));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textureId);
    glBindVertexArray(_emptyVao.id());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // glClear obeys the depth mask, so leaving it off would make the next depth clear do nothing.
    glDepthMask(GL_TRUE);
}

// Draws one camera: clear, background, opaque and masked parts, then blended ones. All of it stays
// inside the camera's pixel rectangle, and the GL state that later passes expect is put back at
// the end.
void GlRenderer::drawCamera(const Camera& camera, const std::vector<MeshView*>& renderers) {
    Rect r = camera.pixelRect();
    const int x = static_cast<int>(std::lround(r.x)), y = static_cast<int>(std::lround(r.y));
    const int w = static_cast<int>(std::lround(r.width)),
              h = static_cast<int>(std::lround(r.height));
    // A rectangle that rounds to nothing is skipped, which also keeps the aspect and scale
    // divisions below from working with a zero height.
    if (w <= 0 || h <= 0) return;
    const bool picture = !camera.backgroundPicture().empty();
    const bool filtered = picture && drawnFiltered(camera.backgroundPicture(), w, h);
    if (picture) preparePicture(camera, filtered);
    glViewport(x, y, w, h);
    glScissor(x, y, w, h);
    // The viewport does not limit glClear; the scissor keeps this camera's clear out of the other
    // cameras' areas.
    glEnable(GL_SCISSOR_TEST);
    // A picture or background texture covers the viewport with alpha 1: a colour clear under it
    // would be drawn over at once.
    const bool covered = picture || camera.backgroundTexture();
    switch (camera.clearMode()) {
    case ClearMode::SolidColor: {
        Color c = camera.backgroundColor();
        glClearColor(c.r, c.g, c.b, c.a);
        // Depth is cleared even under a covering picture, because the background writes no depth
        // and old values would hide the meshes.
        glClear(covered ? DepthClear : GL_COLOR_BUFFER_BIT | DepthClear);
        break;
    }
    case ClearMode::Depth:
        glClear(DepthClear);
        break;
    case ClearMode::Nothing:
        break;
    }
    if (picture)
        drawPicture(camera, filtered, w, h);
    else if (const auto& bg = camera.backgroundTexture())
        drawBackground(*bg, w, h);

    const glm::mat4 viewProjection = camera.projectionMatrix() * camera.worldToCameraMatrix();
    // The light used when no Light is active: white and from above. Like uLight it points towards
    // the light, which is why the sun's forward is negated below.
    vec3 light = glm::normalize(vec3(0.3f, 0.8f, -0.5f));
    vec3 lightColor(1);
    const Light* sun = Light::active();
    if (sun) {
        light = -sun->transform().forward();
        Color c = sun->color();
        lightColor = vec3(c.r, c.g, c.b) * sun->intensity();
    }
    _punctual.clear();
    // The sun already has its own uniforms. A directional light with a scope joins the punctual
    // ones, where bindLights can test it for each object; other directional lights without a scope
    // add nothing.
    for (const Light* l : RenderRegistry::get().lights)
        if (l != sun && (l->type() != LightType::Directional || l->scope())) _punctual.push_back(l);
    const vec3 eye = camera.transform().position();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    // Stays in use until the end of this method, as bindObject, bindLights and drawPart all set
    // uniforms on it.
    glUseProgram(_meshProgram.program.id());
    glUniformMatrix4fv(_meshProgram.mvp, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform3fv(_meshProgram.light, 1, glm::value_ptr(light));
    glUniform3fv(_meshProgram.lightColor, 1, glm::value_ptr(lightColor));
    glUniform3fv(_meshProgram.camera, 1, glm::value_ptr(eye));

    // Opaque and masked parts draw at once, in order; blended ones afterwards, farthest first.
    _blended.clear();
    for (MeshView* renderer : renderers) {
        const SceneObject& object = renderer->sceneObject();
        // Layer 3 is drawn if bit 8 is set in the mask; the & 31 keeps the shift within the width
        // of an int.
        if (!renderer->mesh() || !(camera.layerMask() & (1 << (object.layer() & 31)))) continue;
        const Mesh& m = renderer->drawnMesh();
        if (m.vertexCount() == 0) continue;
        const auto& materials = renderer->commonMaterials();
        bool bound = false;
        // Submeshes and materials pair up by index. A submesh without a material is not drawn, and
        // surplus materials are ignored.
        for (std::size_t s = 0; s < materials.size() && s < static_cast<std::size_t>(m.partCount());
             ++s) {
            const Material* material = materials[s].get();
            if (!material) continue;
            if (material->alphaMode() == AlphaMode::Blend) {
                // Distance is taken to the centre of the mesh's bounds, so parts of one mesh share
                // the same value.
                const vec3 centre = object.transform().transformPoint(m.bounds().center);
                _blended.push_back({renderer, s, glm::length(centre - eye)});
                continue;
            }
            // Bound at its first opaque part, so an object with blended parts alone costs no
            // binding in this pass.
            if (!bound) bindObject(*renderer), bound = true;
            drawPart(*renderer, s);
        }
    }
    std::sort(_blended.begin(), _blended.end(),
              [](const BlendedPart& a, const BlendedPart& b) { return a.distance > b.distance; });
    // Blended parts are still tested against the opaque depth but do not write their own, so one
    // of them cannot cut away another drawn later.
    glDepthMask(GL_FALSE);
    const MeshView* last = nullptr;
    for (const BlendedPart& part : _blended) {
        // Neighbouring parts of the same object share one binding; last starts as null, so the
        // first part binds.
        if (part.renderer != last) bindObject(*part.renderer), last = part.renderer;
        drawPart(*part.renderer, part.submesh);
    }
    // Restored for the next camera's depth clear, which the mask would otherwise suppress.
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

// Sets everything that holds for a whole object: matrices, joints, winding, lights and vertex
// array. drawPart relies on it having run last for the same renderer, with the mesh program in
// use.
void GlRenderer::bindObject(const MeshView& renderer) {
    const glm::mat4 model = renderer.sceneObject().transform().localToWorldMatrix();
    // Keeps normals perpendicular under uneven scale: with a scale of (2, 1, 1) the normal's x is
    // halved, not doubled. The fragment shader normalises the length.
    const glm::mat3 normal = glm::inverseTranspose(glm::mat3(model));
    glUniformMatrix4fv(_meshProgram.model, 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix3fv(_meshProgram.normal, 1, GL_FALSE, glm::value_ptr(normal));
    const auto* skin = dynamic_cast<const SkinnedMeshView*>(&renderer);
    const Mesh& drawn = renderer.drawnMesh();
    // Needs both joints on the view and skin data in the mesh. The joint count also guards the
    // access to _jointScratch[0] below.
    const bool skinned = skin && skin->jointCount() > 0 && drawn.skinned();
    glUniform1i(_meshProgram.skinned, skinned ? 1 : 0);
    float determinant = glm::determinant(glm::mat3(model));
    if (skinned) {
        skin->jointMatrices(_jointScratch);
        glUniformMatrix4fv(_meshProgram.joints, static_cast<GLsizei>(_jointScratch.size()),
                           GL_FALSE, glm::value_ptr(_jointScratch[0]));
        // The object's own transform does not move a skinned mesh, so the winding is judged by a
        // joint. It is one setting for the whole draw, and the first joint decides it.
        determinant = glm::determinant(glm::mat3(_jointScratch[0]));
    }
    // A mirroring scale turns the winding around.
    _mirrored = determinant < 0;
    // Unmirrored front faces run clockwise here, the opposite of GL's default, which drawCamera
    // puts back when it is done.
    glFrontFace(_mirrored ? GL_CCW : GL_CW);
    bindLights(renderer.sceneObject());
    glBindVertexArray(mesh(drawn).vao.id());
}

// Collects the lights that reach this object, in list order, and stops when the slots are full.
// MaxPerDraw must not exceed the four entries of the uPunctual arrays in MeshFragment.
void GlRenderer::bindLights(const SceneObject& object) {
    vec4 position[Light::MaxPerDraw], color[Light::MaxPerDraw], spot[Light::MaxPerDraw];
    vec2 cone[Light::MaxPerDraw];
    int count = 0;
    for (const Light* l : _punctual) {
        if (count == Light::MaxPerDraw) break;
        if (!l->reaches(object)) continue;
        const Transform& t = l->transform();
        const Color c = l->color();
        const bool directional = l->type() == LightType::Directional;
        // w tells the shader how to read xyz: 0 for a direction towards the light, 1 for a
        // position.
        position[count] = directional ? vec4(-t.forward(), 0) : vec4(t.position(), 1);
        // A range of 0 means no range limit in the shader, and negative ranges are treated the
        // same way.
        color[count] = vec4(vec3(c.r, c.g, c.b) * l->intensity(), std::max(0.0f, l->range()));
        spot[count] = vec4(t.forward(), l->type() == LightType::Spot ? 1 : 0);
        // Full light within the inner cone, none past the outer, smooth between.
        const float cosOuter = std::cos(glm::radians(l->outerConeAngle()));
        const float cosInner = std::cos(glm::radians(l->innerConeAngle()));
        // For cones of 20 and 30 degrees the cosines are 0.940 and 0.866, so scale is 13.57 and
        // offset -11.76. A cosine of 0.9 then gives 0.46, which the shader squares to 0.21. The
        // lower bound avoids dividing by zero when both angles are equal and leaves a sharp edge.
        const float scale = 1.0f / std::max(0.001f, cosInner - cosOuter);
        cone[count] = vec2(scale, -cosOuter * scale);
        ++count;
    }
    // Sent even when 0, or the object would keep the lights of the one drawn before it.
    glUniform1i(_meshProgram.punctualCount, count);
    if (count == 0) return;
    glUniform4fv(_meshProgram.punctualPosition, count, glm::value_ptr(position[0]));
    glUniform4fv(_meshProgram.punctualColor, count, glm::value_ptr(color[0]));
    glUniform4fv(_meshProgram.punctualSpot, count, glm::value_ptr(spot[0]));
    glUniform2fv(_meshProgram.punctualCone, count, glm::value_ptr(cone[0]));
}

// Draws submesh s with its material. The object must be bound by bindObject, and the material must
// not be null; drawCamera checks that before it calls or queues a part.
void GlRenderer::drawPart(const MeshView& renderer, std::size_t s) {
    const MeshBuffers& buffers = mesh(renderer.drawnMesh());
    const Material* material = renderer.commonMaterials()[s].get();
    if (s >= buffers.submeshes.size() || buffers.submeshes[s].count == 0) return;
    Color c = material->color();
    glUniform4f(_meshProgram.color, c.r, c.g, c.b, c.a);
    // This order is the index into uTexMatrix and uTexSet in the shader, and also the texture unit
    // of each map.
    const std::string_view properties[4] = {Material::MainTex, Material::BumpMap,
                                            Material::EmissionMap, Material::OcclusionMap};
    glm::mat3 matrices[4];
    GLint sets[4];
    for (int i = 0; i < 4; ++i) {
        const vec2 scale = material->textureScale(properties[i]);
        const vec2 offset = material->textureOffset(properties[i]);
        const float r = material->textureRotation(properties[i]);
        const float cs = std::cos(r), sn = std::sin(r);
        // offset + rotate(r) * (scale * uv), as columns.
        matrices[i] = glm::mat3(vec3(cs * scale.x, sn * scale.x, 0),
                                vec3(-sn * scale.y, cs * scale.y, 0), vec3(offset, 1));
        sets[i] = material->textureCoordSet(properties[i]);
    }
    glUniformMatrix3fv(_meshProgram.texMatrix, 4, GL_FALSE, glm::value_ptr(matrices[0]));
    glUniform1iv(_meshProgram.texSet, 4, sets);
    const Shading shading = material->shading();
    // The numbers are the cases of uLit in MeshFragment; any other shading is drawn unlit.
    glUniform1i(_meshProgram.lit, shading == Shading::Lambert             ? 1
                                  : shading == Shading::MetallicRoughness ? 2
                                                                          : 0);
    glUniform1f(_meshProgram.metallic, material->metallic());
    glUniform1f(_meshProgram.roughness, material->roughness());
    const vec3 emission = material->emission();
    glUniform3fv(_meshProgram.emission, 1, glm::value_ptr(emission));
    glUniform1f(_meshProgram.cutoff,
                material->alphaMode() == AlphaMode::Mask ? material->alphaCutoff() : -1.0f);
    // Blending stays enabled during the opaque pass, so these parts write alpha 1; otherwise the
    // texture's alpha would let the background show through.
    glUniform1i(
        _meshProgram.opaque,
        shading == Shading::MetallicRoughness && material->alphaMode() != AlphaMode::Blend ? 1 : 0);
    if (material->doubleSided())
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    const Texture* normalMap = material->texture(Material::BumpMap).get();
    glUniform1i(_meshProgram.normalMapped, normalMap ? 1 : 0);
    const Texture* occlusion = material->texture(Material::OcclusionMap).get();
    // A negative strength makes the shader skip the occlusion lookup, so the white texture bound
    // in its place is not sampled.
    glUniform1f(_meshProgram.occlusion, occlusion ? material->occlusionStrength() : -1.0f);
    // Each unit is made active before texture() is called, because an upload inside binds there.
    // Going down from 3 ends with unit 0 active, the unit other code here draws with.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, texture(occlusion));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texture(material->texture(Material::EmissionMap).get()));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture(normalMap));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture(material->mainTexture().get()));
    // With an index buffer bound, the last argument is a byte offset into it and not an address in
    // memory.
    glDrawElements(GL_TRIANGLES, buffers.submeshes[s].count, GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(buffers.submeshes[s].first));
}

// Uploads ahead of the first draw, so that the cost does not fall into a frame. The result is kept
// in the mesh's slot, where later calls find it.
void GlRenderer::prepare(const Mesh& m) {
    mesh(m);
}

// The same for a texture; it ends up bound on the active unit if it had to be uploaded.
void GlRenderer::prepare(const Texture& t) {
    texture(&t);
}

// Draws the 2D list over the whole target, in command order and without depth, so later commands
// cover earlier ones. It counts on blending being enabled, as beginFrame leaves it.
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
        // At least doubles, so a slowly growing list does not reallocate every frame: from 1000
        // bytes a need of 1200 gives 2000, while a need of 2500 gives 2500.
        _overlayVboBytes = std::max(vbytes, _overlayVboBytes * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_overlayVboBytes), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), list.vertices().data());
    // No bind is needed for the indices, as _overlayVao is bound and carries its index buffer.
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
            // An empty clip shows nothing, so the command is skipped before its texture is looked
            // up.
            if (cmd.clip->empty()) continue;
            glEnable(GL_SCISSOR_TEST);
            glScissor(cmd.clip->x, cmd.clip->y, cmd.clip->width, cmd.clip->height);
        } else {
            // Each command sets the scissor state anew, or it would inherit the clip of the one
            // before.
            glDisable(GL_SCISSOR_TEST);
        }
        glBindTexture(GL_TEXTURE_2D, texture(cmd.texture));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(cmd.firstIndex * sizeof(std::uint32_t)));
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

// Copies a rectangle of the target into rgba, four bytes a pixel, lowest row first. An empty area
// or one reaching outside the target returns false and leaves rgba as it was. The call waits until
// the GPU has drawn the pixels.
bool GlRenderer::readPixels(RectInt area, std::vector<std::uint8_t>& rgba) const {
    if (area.empty() || area.x < 0 || area.y < 0 || area.xMax() > _width || area.yMax() > _height)
        return false;
    // The cast comes first so that the product is computed in size_t and not in int. An area of 10
    // by 5 takes 200 bytes.
    rgba.resize(static_cast<std::size_t>(area.width) * area.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer.id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return true;
}

// Copies the target's colour to the window's framebuffer, stretching it without filtering if the
// sizes differ.
void GlRenderer::blitToDefault(int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, _width, _height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Sets both the read and the draw binding back, so that drawing after this reaches the
    // off-screen target again.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer.id());
}

// Blocks until the GPU has completed all commands given so far, unlike endFrame, which only sends
// them.
void GlRenderer::finish() {
    glFinish();
}

} // namespace engine::detail
