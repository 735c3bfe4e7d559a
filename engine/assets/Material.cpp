/*
 * Stores a material's texture properties as a short list searched by name. Getters go through
 * find, which leaves the list alone and lets them answer with defaults, while setters go through
 * slot, which adds a missing entry first. Reading an unknown name therefore never makes it exist.
 */
#include "engine/assets/Material.h"

namespace engine {

Material::Material(std::string name) : _name(std::move(name)) {
    // Creates both entries up front, so hasProperty is true for them before a texture is set.
    slot(MainTex);
    slot(BumpMap);
}

std::shared_ptr<Material> Material::create(std::string name) {
    return std::make_shared<Material>(std::move(name));
}

std::shared_ptr<Material> Material::clone() const {
    // Entries are copied but their texture pointers are shared, so both materials refer to the
    // same Texture objects.
    return std::make_shared<Material>(*this);
}

const Material::TextureProperty* Material::find(std::string_view property) const {
    for (auto& t : _textures)
        if (t.name == property) return &t;
    return nullptr;
}

// The returned reference lasts until another property is added, because the vector may then
// reallocate.
Material::TextureProperty& Material::slot(std::string_view property) {
    for (auto& t : _textures)
        if (t.name == property) return t;
    _textures.push_back({std::string(property), nullptr, vec2(0), vec2(1), 0, 0});
    return _textures.back();
}

std::shared_ptr<Texture> Material::texture(std::string_view property) const {
    auto* t = find(property);
    return t ? t->texture : nullptr;
}

void Material::setTexture(std::string_view property, std::shared_ptr<Texture> texture) {
    slot(property).texture = std::move(texture);
}

vec2 Material::textureOffset(std::string_view property) const {
    auto* t = find(property);
    return t ? t->offset : vec2(0);
}

void Material::setTextureOffset(std::string_view property, vec2 offset) {
    slot(property).offset = offset;
}

vec2 Material::textureScale(std::string_view property) const {
    auto* t = find(property);
    return t ? t->scale : vec2(1);
}

void Material::setTextureScale(std::string_view property, vec2 scale) {
    slot(property).scale = scale;
}

float Material::textureRotation(std::string_view property) const {
    auto* t = find(property);
    return t ? t->rotation : 0;
}

void Material::setTextureRotation(std::string_view property, float radians) {
    slot(property).rotation = radians;
}

int Material::textureCoordSet(std::string_view property) const {
    auto* t = find(property);
    return t ? t->set : 0;
}

void Material::setTextureCoordSet(std::string_view property, int set) {
    // Anything but 1 selects the first set, so 2 or -1 is stored as 0.
    slot(property).set = set == 1 ? 1 : 0;
}

bool Material::hasProperty(std::string_view property) const {
    return find(property) != nullptr;
}

} // namespace engine
