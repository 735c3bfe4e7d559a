// The bundle loader under a fuzzer: whatever bytes arrive, parsing and loading every template
// must end in a bundle or a refusal, never in a crash or a read out of bounds (run it under
// ASan), and what it accepts must hold together the way the renderer relies on. Built as a
// libFuzzer target with clang (bundle_glb_fuzzer); the tests replay deterministic mutations of
// real files through the same function.
#include "engine/bundles/Bundle.h"
#include "engine/render/Light.h"
#include "engine/render/SkinnedMeshView.h"

#include <cmath>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bundletest {

namespace {

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "an accepted bundle breaks: %s\n", what);
    std::abort();
}
#define CHECK(condition) check(condition, #condition)

// What the renderer takes for granted of every mesh view a template holds.
void checkInvariants(engine::SceneObject& root) {
    for (auto* view : root.findAllInTree<engine::MeshView>(true)) {
        const auto& mesh = view->mesh();
        CHECK(mesh != nullptr);
        const auto vertices = static_cast<std::size_t>(mesh->vertexCount());
        CHECK(mesh->normals().empty() || mesh->normals().size() == vertices);
        CHECK(mesh->uvs().empty() || mesh->uvs().size() == vertices);
        CHECK(mesh->colors().empty() || mesh->colors().size() == vertices);
        CHECK(mesh->uvs2().empty() || mesh->uvs2().size() == vertices);
        for (const auto& target : mesh->morphTargets()) {
            CHECK(target.positions.empty() || target.positions.size() == vertices);
            CHECK(target.normals.empty() || target.normals.size() == vertices);
        }
        for (int k = 0; k < view->morphTargetCount(); ++k)
            CHECK(std::isfinite(view->morphWeight(k)));
        // What is drawn (morph weights applied) holds together like the mesh itself.
        CHECK(static_cast<std::size_t>(view->drawnMesh().vertexCount()) == vertices);
        CHECK(mesh->boneIndices().size() == mesh->boneWeights().size());
        CHECK(mesh->boneIndices().empty() || mesh->boneIndices().size() == vertices);
        for (int s = 0; s < mesh->partCount(); ++s) {
            CHECK(mesh->triangles(s).size() % 3 == 0);
            for (auto i : mesh->triangles(s))
                CHECK(i < vertices);
        }
        for (const auto& material : view->commonMaterials()) {
            CHECK(material != nullptr);
            for (auto property : {engine::Material::MainTex, engine::Material::BumpMap,
                                  engine::Material::EmissionMap, engine::Material::OcclusionMap}) {
                if (auto t = material->texture(property))
                    CHECK(t->width() > 0 && t->height() > 0 && t->width() <= 8192 &&
                          t->height() <= 8192);
                const int set = material->textureCoordSet(property);
                CHECK(set == 0 || set == 1);
                CHECK(std::isfinite(material->textureRotation(property)));
            }
        }
        if (auto* skin = dynamic_cast<engine::SkinnedMeshView*>(view)) {
            CHECK(skin->jointCount() <= engine::SkinnedMeshView::MaxJoints);
            for (const auto& joints : mesh->boneIndices())
                for (int c = 0; c < 4; ++c)
                    CHECK(joints[c] < static_cast<unsigned>(skin->jointCount()));
        }
    }
    for (auto* light : root.findAllInTree<engine::Light>(true)) {
        CHECK(light->scope() == &root); // a bundle's lights light only its own content
        CHECK(light->intensity() >= 0 && light->range() >= 0);
        CHECK(light->type() != engine::LightType::Spot ||
              (light->innerConeAngle() >= 0 && light->innerConeAngle() < light->outerConeAngle() &&
               light->outerConeAngle() <= 90.0001f));
    }
}

} // namespace

void fuzzBundle(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto bundle = engine::Bundle::fromBytes({data, size}, "fuzz", &error);
    if (!bundle) {
        if (error.empty()) std::abort(); // a refusal always says why
        return;
    }
    int tried = 0;
    for (const auto& name : bundle->nodeNames()) {
        if (++tried > 8) break;
        engine::SceneObject* t = bundle->loadTemplate(name, &error);
        if (!t && error.empty()) std::abort();
        if (t && t->name() != name) std::abort();
        if (t) checkInvariants(*t);
    }
    bundle->unload();
}

} // namespace bundletest

#ifdef BUNDLE_FUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bundletest::fuzzBundle(data, size);
    return 0;
}
#endif
