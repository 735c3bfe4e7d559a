// varnelar bundle info FILE [--json]       what a content bundle holds, read with the app's loader
// varnelar bundle preview FILE --out PNG   its template rendered headless, framed to fit
// Both refuse what the app refuses, with the same reason (the loader's checks), and exit 1.
#include "app/ar/ContentFrame.h"
#include "cli/Command.h"
#include "engine/animation/Animator.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleCheck.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/SkinnedMeshView.h"
#include "engine/storage/FileSystem.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

namespace {

using namespace engine;

// The page of --on-page: one unit wide (the marker's width), this deep.
constexpr float PageDepth = 0.75f;

// Registers the bundle command, whose two subcommands print what a GLB holds or render it to a
// PNG. Both take the same path first: the node name is worked out, the bytes are read and checked,
// and the bundle is built from those same bytes. The preview then sets up a scene with an instance
// of the template, poses it, measures it, places the camera from those bounds, steps the runtime
// once and reads the pixels back. Measuring has to follow posing, because the pose changes the
// bounds. Failures go to stderr and are thrown as CLI::RuntimeError carrying the exit status.
struct BundleOptions {
    std::string file, out, node, clip, size = "640x480";
    float time = 0, yaw = 35;
    bool json = false, onPage = false;
};

// The template's node: `node`, or the file's name without a ".glb" ending.
std::string templateNode(const BundleOptions& o) {
    if (!o.node.empty()) return o.node;
    // "models/fox.glb" becomes "fox.glb". Without a slash, find_last_of gives npos, and npos + 1
    // wraps to 0, so the whole name is kept.
    std::string name = o.file.substr(o.file.find_last_of('/') + 1);
    // The length test keeps a file called just ".glb" from ending up with an empty node name. The
    // comparison is case-sensitive: "fox.glb" gives "fox", but "fox.GLB" stays as it is.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".glb") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The loader's verdict on the file; exits 1 with the reason when it is refused.
engine::BundleVerdict check(const BundleOptions& o, std::vector<std::uint8_t>& bytes,
                            std::string& node) {
    // Set before the file is read, because the check below needs it and the caller gets it back
    // through the reference.
    node = templateNode(o);
    auto read = FileSystem::readAllBytes(o.file);
    if (!read) {
        std::cerr << o.file << ": cannot be read\n";
        throw CLI::RuntimeError(1);
    }
    // Handed to the caller so that open() builds the bundle from exactly the bytes that were
    // checked, without a second read of the file.
    bytes = std::move(*read);
    auto verdict = engine::checkBundle(bytes, node);
    if (!verdict.ok()) {
        std::cerr << o.file << ": " << verdict.error << "\n";
        throw CLI::RuntimeError(1);
    }
    return verdict;
}

// The bundle named like its file (or `node`), checked first.
std::shared_ptr<Bundle> open(const BundleOptions& o, std::string& node,
                             engine::BundleVerdict* verdict = nullptr) {
    std::vector<std::uint8_t> bytes;
    auto v = check(o, bytes, node);
    // info() wants the verdict for its size, front and warnings; preview() passes no pointer.
    if (verdict) *verdict = v;
    std::string error;
    auto bundle = Bundle::fromBytes(bytes, node, &error);
    // Passing the check does not replace this test: building the bundle can still fail, with its
    // own reason.
    if (!bundle) {
        std::cerr << o.file << ": " << error << "\n";
        throw CLI::RuntimeError(1);
    }
    return bundle;
}

// Draws on two sources: the counts and lists come from the bundle, while the size, front and
// warnings come from the verdict of the check. The JSON branch returns early, so its output is
// never mixed with the text lines.
void info(const BundleOptions& o) {
    std::string node;
    engine::BundleVerdict verdict;
    const auto bundle = open(o, node, &verdict);
    const BundleInfo i = bundle->info();
    if (o.json) {
        // The ordered type prints keys in the order they are added here; the plain json type would
        // sort them by name.
        nlohmann::ordered_json j;
        j["nodes"] = i.nodes;
        j["meshes"] = i.meshes;
        j["primitives"] = i.primitives;
        j["skins"] = i.skins;
        j["joints"] = i.joints;
        // Made an array before the loop, so that a bundle without clips prints [] and not null.
        // The materials and textures below do the same.
        j["animations"] = nlohmann::ordered_json::array();
        for (auto& a : i.animations)
            j["animations"].push_back({{"name", a.name}, {"duration", a.duration}});
        j["materials"] = nlohmann::ordered_json::array();
        for (auto& m : i.materials)
            j["materials"].push_back({{"name", m.name}, {"alpha", m.alpha}});
        j["textures"] = nlohmann::ordered_json::array();
        for (auto& t : i.textures)
            j["textures"].push_back({{"width", t.width}, {"height", t.height}});
        // A list of plain numbers becomes a JSON array in the order x, y, z, while the list of
        // name and value pairs after it becomes an object.
        j["size"] = {verdict.size.x, verdict.size.y, verdict.size.z};
        j["extensions"] = {{"used", i.extensions.used},
                           {"required", i.extensions.required},
                           {"unsupported", i.extensions.unsupported}};
        j["morphTargets"] = i.morphTargets;
        j["lights"] = i.lights;
        j["warnings"] = verdict.warnings;
        std::cout << j.dump() << "\n";
        return;
    }
    std::cout << o.file << ": " << i.nodes.size() << " nodes, " << i.meshes << " meshes ("
              << i.primitives << " primitives, " << i.triangles << " triangles), " << i.skins
              << " skins (" << i.joints << " joints), " << i.textures.size() << " textures, "
              << i.animations.size() << " clips, " << i.animatorStates.size()
              << " animator states, " << i.colliders << " colliders\n";
    // One glTF unit is a page's width; +Y stands up from the page.
    std::printf(
        "  on a page: %.3g wide, %.3g tall, %.3g deep (page widths); its front (+Z) faces %s\n",
        verdict.size.x, verdict.size.y, verdict.size.z,
        engine::facingOnPage(verdict.front).c_str());
    // printf and std::cout are mixed in this report. The lines keep their order as long as the C++
    // streams stay synchronized with stdio, which is the default.
    for (auto& a : i.animations)
        std::printf("  clip %s %.2f s\n", a.name.c_str(), a.duration);
    for (auto& m : i.materials)
        std::cout << "  material " << m.name << " " << m.alpha << "\n";
    for (auto& t : i.textures)
        std::cout << "  texture " << t.width << "x" << t.height << "\n";
    if (i.morphTargets) std::cout << "  morph targets " << i.morphTargets << "\n";
    if (i.lights) std::cout << "  lights " << i.lights << "\n";
    // Lists each extension the file uses and marks those that also appear in the unsupported list.
    for (auto& e : i.extensions.used)
        std::cout << "  extension " << e
                  << (std::count(i.extensions.unsupported.begin(), i.extensions.unsupported.end(),
                                 e)
                          ? " (ignored)"
                          : "")
                  << "\n";
    for (auto& w : verdict.warnings)
        std::cout << "  warning: " << w << "\n";
}

// The order matters: the scene is built, then posed, then measured, then framed, and only then
// stepped and read back.
void preview(const BundleOptions& o) {
    int width = 0, height = 0;
    // Both numbers have to convert, so "640" alone is refused. This runs before the bundle is
    // opened, and a bad size exits with 2 where a refused bundle exits with 1.
    if (std::sscanf(o.size.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 ||
        width > 8192 || height > 8192) {
        std::cerr << "bundle preview: --size must be WxH, 16..8192 each\n";
        throw CLI::RuntimeError(2);
    }
    std::string node;
    const auto bundle = open(o, node);
    Runtime runtime(std::make_unique<ManualClock>());
    // Declared after the runtime it is attached to, so it is destroyed first when the function
    // ends.
    RenderSystem render(
        RenderSettings{.backend = RenderBackend::Headless, .width = width, .height = height});
    render.attach(runtime);
    std::string error;
    SceneObject* templ = bundle->loadTemplate(node, &error);
    if (!templ) {
        std::cerr << o.file << ": " << error << "\n";
        throw CLI::RuntimeError(1);
    }
    // On a page: the content object the app places on a target, on a page one unit wide.
    SceneObject* page = nullptr;
    SceneObject* shown = nullptr;
    if (o.onPage) {
        page = &SceneObject::create("Page");
        auto& paper = SceneObject::create("Paper", page->transform());
        // The quad is scaled along its own X and Y and then turned flat, which is why PageDepth
        // goes into Y. The sheet ends up spanning -0.5 to 0.5 in x and -0.375 to 0.375 in z.
        paper.transform().setLocalEuler({90, 0, 0});
        paper.transform().setLocalScale({1, PageDepth, 1});
        auto& view = paper.add<MeshView>();
        view.setMesh(Mesh::quad());
        auto white = Material::create("Paper");
        white->setColor({0.93f, 0.92f, 0.88f, 1});
        view.setMaterial(white);
        // The bottom edge, where the reader stands.
        auto& edge = SceneObject::create("BottomEdge", page->transform());
        // Lifted by 0.001 so that the strip does not fight with the paper for the same depth. With
        // a depth of 0.04 and its centre at -0.375 + 0.02 = -0.355, it covers z from -0.375 to
        // -0.335, flush with the page's edge.
        edge.transform().setLocalPosition({0, 0.001f, -PageDepth / 2 + 0.02f});
        edge.transform().setLocalEuler({90, 0, 0});
        edge.transform().setLocalScale({1, 0.04f, 1});
        auto& edgeView = edge.add<MeshView>();
        edgeView.setMesh(Mesh::quad());
        auto dark = Material::create("Edge");
        dark->setColor({0.2f, 0.3f, 0.45f, 1});
        edgeView.setMaterial(dark);
        auto& content = varnelar::standOnPage(*templ, node);
        // Parented first, because the local position and rotation set next are relative to the
        // page.
        content.transform().setParent(&page->transform(), true);
        content.transform().setLocalPosition({0, 0, 0});
        content.transform().setLocalEuler({-90, 0, 0});
        shown = &content;
    } else {
        // A copy is shown, so posing it and disabling its animators leaves the loaded template
        // alone.
        shown = &copyObject(*templ);
    }
    SceneObject& copy = *shown;
    // Without a clip, the time option has no effect and the animators stay enabled.
    if (!o.clip.empty()) {
        auto animators = copy.findAllInTree<Animator>(true);
        std::vector<std::string> names;
        bool posed = false;
        for (auto* a : animators) {
            for (auto& c : a->clips())
                names.push_back(c->name());
            // The |= form calls poseAt on every animator, even after one has succeeded; a
            // short-circuiting || would leave the later ones unposed.
            posed |= a->poseAt(o.clip, o.time);
            // Held at that pose: the frame below would otherwise play the animator on.
            a->setEnabled(false);
        }
        // It is an error only when no animator at all knew the clip. The names gathered above are
        // then joined for the message, for example "idle, walk".
        if (!posed) {
            std::string list;
            for (auto& n : names)
                list += (list.empty() ? "" : ", ") + n;
            std::cerr << o.file << ": no clip named \"" << o.clip
                      << "\" (its clips: " << (list.empty() ? "none" : list) << ")\n";
            throw CLI::RuntimeError(1);
        }
    }

    // World bounds of every mesh (skinned ones at their root joint's pose), for the framing.
    vec3 lo(1e9f), hi(-1e9f);
    for (auto* view : copy.findAllInTree<MeshView>(true)) {
        if (!view->mesh()) continue;
        const Bounds b = view->drawnMesh().bounds(); // with the pose's morph weights
        glm::mat4 m = view->transform().localToWorldMatrix();
        // A skinned mesh is placed by its joints and not by its own node, so the first joint's
        // matrix replaces the node's. The jointCount() test also ensures that joints[0] exists.
        if (auto* s = dynamic_cast<SkinnedMeshView*>(view); s && s->jointCount()) {
            std::vector<glm::mat4> joints;
            s->jointMatrices(joints);
            m = joints[0];
        }
        // The three bits of c choose the signs of a corner: c = 5 (binary 101) gives +x, -y, +z.
        // All eight corners are transformed, because after a rotation any of them can be the
        // outermost.
        for (int c = 0; c < 8; ++c) {
            const vec3 p =
                b.center + b.extents * vec3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1);
            const vec3 w = vec3(m * glm::vec4(p, 1));
            lo = glm::min(lo, w), hi = glm::max(hi, w);
        }
    }
    if (page)
        for (float x : {-0.5f, 0.5f})
            for (float z : {-PageDepth / 2, PageDepth / 2}) {
                // The page's corners count too, so that the framing covers the whole sheet even
                // under a small model.
                const vec3 w = page->transform().transformPoint({x, 0, z});
                lo = glm::min(lo, w), hi = glm::max(hi, w);
            }
    // lo starts at 1e9 and hi at -1e9, so they are still crossed only if nothing was measured. The
    // bounds then collapse to the origin.
    if (lo.x > hi.x) lo = hi = vec3(0);
    const vec3 centre = (lo + hi) * 0.5f;
    // Half the box's diagonal, the radius of a sphere around it, so the framing does not depend on
    // the yaw. A bare page of 1 by 0.75 has a diagonal of 1.25 and a radius of 0.625. The minimum
    // keeps the near plane and the distance above zero when the box is a point.
    const float radius = std::max(glm::length(hi - lo) * 0.5f, 1e-3f);
    auto& camObject = SceneObject::create("Camera");
    auto& cam = camObject.add<Camera>();
    cam.setBackgroundColor(Color(0.12f, 0.2f, 0.28f));
    // Both planes scale with the radius, so tiny and huge models get the same relative depth
    // range.
    cam.setNearPlane(radius * 0.05f);
    cam.setFarPlane(radius * 20);
    // At radius / sin(half the field of view) the sphere just touches the view cone, and 5% is
    // added as a margin. With a 60 degree field and a radius of 0.625 that is 0.625 / 0.5 * 1.05 =
    // 1.3125.
    const float distance = radius / std::sin(glm::radians(cam.fieldOfView() * 0.5f)) * 1.05f;
    // On a page the camera looks down at it from the reader's side (its bottom edge).
    const vec3 dir = math::euler(o.onPage ? 35.0f : 20.0f, o.yaw, 0) * math::Forward;
    // dir is the direction the camera looks in, so it is moved backwards along it from the centre.
    // lookAt comes afterwards because it depends on the position.
    camObject.transform().setPosition(centre - dir * distance);
    camObject.transform().lookAt(centre);
    SceneObject::create("Sun").add<Light>().transform().setEuler({50, -30, 0});
    // Draws the frame that readPixels fetches, so everything in the scene has to be in place by
    // now.
    runtime.step();

    std::vector<std::uint8_t> rgba;
    render.readPixels({0, 0, width, height}, rgba);
    Texture shot(width, height, PixelFormat::RGBA32, false);
    // Copies as many bytes as were read back, so the texture must have the same size and four
    // bytes per pixel: 640x480 needs 1,228,800.
    std::memcpy(shot.rawData().data(), rgba.data(), rgba.size());
    if (!FileSystem::replaceFile(o.out, shot.encodeToPNG())) {
        std::cerr << "bundle preview: cannot write " << o.out << "\n";
        throw CLI::RuntimeError(1);
    }
}

// A namespace-scope object whose constructor adds this setup to the registry during static
// initialization. The options are bound to fields of o, and parsing happens after the lambda
// returns; the callbacks hold copies of the shared pointer, which keep those fields alive.
cli::Registration bundle([](CLI::App& app) {
    auto o = std::make_shared<BundleOptions>();
    auto* sub = app.add_subcommand("bundle", "Look into a content bundle (GLB)");
    sub->require_subcommand(1);
    auto* i = sub->add_subcommand("info", "nodes, meshes, skins, clips, materials and textures");
    i->add_option("FILE", o->file)->required();
    i->add_flag("--json", o->json, "one JSON object");
    i->add_option("--node", o->node, "template node (default: the file's name without .glb)");
    i->callback([o] { info(*o); });
    auto* p = sub->add_subcommand("preview", "render the template headless into a PNG");
    p->add_option("FILE", o->file)->required();
    p->add_option("--out", o->out, "PNG file to write")->required();
    p->add_option("--node", o->node, "template node (default: the file's name without .glb)");
    p->add_option("--clip", o->clip, "pose the template at a time of this clip (skins too)");
    p->add_option("--time", o->time, "seconds into the clip");
    // capture_default_str puts the preset value into the help text.
    p->add_option("--size", o->size, "image size WxH")->capture_default_str();
    p->add_option("--yaw", o->yaw, "camera angle around the template, degrees")
        ->capture_default_str();
    p->add_flag("--on-page", o->onPage,
                "stand it on a page one unit wide, as the AR scene shows it (the dark strip is "
                "the page's bottom edge, where the reader stands)");
    p->callback([o] { preview(*o); });
});

} // namespace
