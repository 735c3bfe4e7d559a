#pragma once
// How a surface looks: colour × main texture, lit or unlit, and per texture property an offset
// and scale of the texture coordinates. Materials are shared through std::shared_ptr; a copy is
// an independent material (see MeshView::material() for an object's own copy).
#include "engine/assets/Color.h"
#include "engine/assets/Texture.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// MetallicRoughness: base colour, metalness and roughness lit by the scene's directional light
// (and the punctual lights of its own content), with an optional normal map ("_BumpMap"),
// emission ("_EmissionMap" × emission colour) and ambient occlusion ("_OcclusionMap").
enum class Shading { Unlit, Lambert, MetallicRoughness };
// Opaque ignores alpha; Mask drops fragments below the cutoff; Blend is drawn after everything
// opaque, farthest first, without writing depth.
enum class AlphaMode { Opaque, Mask, Blend };

class Material {
public:
    static constexpr std::string_view MainTex = "_MainTex";
    static constexpr std::string_view BumpMap = "_BumpMap";
    static constexpr std::string_view EmissionMap = "_EmissionMap";
    // Ambient occlusion in its red channel, darkening the ambient light only.
    static constexpr std::string_view OcclusionMap = "_OcclusionMap";

    explicit Material(std::string name = "Material");
    static std::shared_ptr<Material> create(std::string name = "Material");
    // An independent copy with the same name and values.
    std::shared_ptr<Material> clone() const;

    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    Color color() const { return _color; }
    void setColor(Color color) { _color = color; }
    Shading shading() const { return _shading; }
    void setShading(Shading shading) { _shading = shading; }
    float metallic() const { return _metallic; }
    void setMetallic(float m) { _metallic = m; }
    float roughness() const { return _roughness; }
    void setRoughness(float r) { _roughness = r; }
    // Linear RGB added to the lit colour (times "_EmissionMap" when it is set).
    vec3 emission() const { return _emission; }
    void setEmission(vec3 e) { _emission = e; }
    AlphaMode alphaMode() const { return _alphaMode; }
    void setAlphaMode(AlphaMode mode) { _alphaMode = mode; }
    float alphaCutoff() const { return _alphaCutoff; }
    void setAlphaCutoff(float cutoff) { _alphaCutoff = cutoff; }
    // Drawn from both sides (no back-face culling).
    bool doubleSided() const { return _doubleSided; }
    void setDoubleSided(bool d) { _doubleSided = d; }

    // Texture properties by name; "_MainTex" is the one that is drawn. Unknown names read as no
    // texture, offset (0, 0) and scale (1, 1); setting one creates it.
    std::shared_ptr<Texture> texture(std::string_view property) const;
    void setTexture(std::string_view property, std::shared_ptr<Texture> texture);
    vec2 textureOffset(std::string_view property) const;
    void setTextureOffset(std::string_view property, vec2 offset);
    vec2 textureScale(std::string_view property) const;
    void setTextureScale(std::string_view property, vec2 scale);
    // Texture coordinates are transformed as offset + rotate(rotation) * (scale * uv), the
    // rotation counter-clockwise in radians; `set` picks the mesh's first (0) or second (1)
    // coordinate set.
    float textureRotation(std::string_view property) const;
    void setTextureRotation(std::string_view property, float radians);
    int textureCoordSet(std::string_view property) const;
    void setTextureCoordSet(std::string_view property, int set);
    bool hasProperty(std::string_view property) const;

    // How much "_OcclusionMap" darkens the ambient light (0: not at all, 1: fully).
    float occlusionStrength() const { return _occlusionStrength; }
    void setOcclusionStrength(float s) { _occlusionStrength = s; }

    std::shared_ptr<Texture> mainTexture() const { return texture(MainTex); }
    void setMainTexture(std::shared_ptr<Texture> t) { setTexture(MainTex, std::move(t)); }
    vec2 mainTextureOffset() const { return textureOffset(MainTex); }
    void setMainTextureOffset(vec2 offset) { setTextureOffset(MainTex, offset); }
    vec2 mainTextureScale() const { return textureScale(MainTex); }
    void setMainTextureScale(vec2 scale) { setTextureScale(MainTex, scale); }

private:
    struct TextureProperty {
        std::string name;
        std::shared_ptr<Texture> texture;
        vec2 offset{0};
        vec2 scale{1};
        float rotation = 0;
        int set = 0;
    };
    const TextureProperty* find(std::string_view property) const;
    TextureProperty& slot(std::string_view property);

    std::string _name;
    Color _color = Color::white();
    Shading _shading = Shading::Unlit;
    float _metallic = 0;
    float _roughness = 1;
    vec3 _emission{0};
    AlphaMode _alphaMode = AlphaMode::Opaque;
    float _alphaCutoff = 0.5f;
    bool _doubleSided = false;
    float _occlusionStrength = 1;
    std::vector<TextureProperty> _textures;
};

} // namespace engine
