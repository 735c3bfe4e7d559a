/*
 * Turns a parsed GLB model into templates of scene objects, cached by node name, in one blocking
 * call or spread over frames. The async path decodes on a worker; a Stage::Poll hook then passes
 * the data to startBuild, whose own hook uploads meshes and textures within a budget shared by the
 * loads. Both paths build with buildTemplate and keep the objects in _templates until unload(). A
 * mutex guards the list of open bundles, but the budget counters and the list of decodes have no
 * lock, so they belong to the thread that runs the hooks.
 */
#include "engine/bundles/Bundle.h"

#include "engine/animation/Animator.h"
#include "engine/bundles/BundleCheck.h"
#include "engine/bundles/ColliderShape.h"
#include "engine/bundles/Description.h"
#include "engine/bundles/detail/GltfImport.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Task.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/SkinnedMeshView.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <stdexcept>

namespace engine {

namespace {

// Bundles are parsed on workers, so the list of open ones is guarded.
std::mutex g_registryMutex;

// Hold g_registryMutex while using the returned list. Its weak pointers do not keep a bundle open,
// so entries may be expired.
std::vector<std::weak_ptr<Bundle>>& registry() {
    static std::vector<std::weak_ptr<Bundle>> list;
    return list;
}

// Uploads pause at whichever limit is reached first, the time or the bytes.
double g_frameBudgetMs = 4.0;
std::size_t g_frameBudgetBytes = 256 * 1024;
int g_budgetFrame = -1; // the frame whose spending is counted below
double g_spentMs = 0;
std::size_t g_spentBytes = 0;

// About what the GPU receives for a resource: vertices as the renderer lays them out (16 floats)
// plus indices; pixels plus a third for the mip chain.
std::size_t gpuBytes(const Mesh& m) {
    std::size_t indices = 0;
    for (int s = 0; s < m.partCount(); ++s)
        indices += m.triangles(s).size();
    // 16 floats take 64 bytes and an index 4, so 1000 vertices with 3000 indices count as 64000 +
    // 12000 = 76000 bytes.
    return static_cast<std::size_t>(m.vertexCount()) * 64 + indices * 4;
}
std::size_t gpuBytes(const Texture& t) {
    const std::size_t pixels = static_cast<std::size_t>(t.width()) * t.height() * t.bytesPerPixel();
    // A 256 x 256 texture of 4 bytes per pixel is 262144 bytes, or 349525 with mips, which alone
    // passes the default byte budget.
    return t.mipChain() ? pixels * 4 / 3 : pixels;
}
// One entry per tracked decode, returning true once it has finished. The entry also keeps the
// decode's task alive until decoding() drops it.
std::vector<std::function<bool()>> g_decodes;

// The child-index path from `from` down to `to` in a decoded template, or false when `to` is
// not below `from`.
bool pathBetween(const detail::TemplateData& data, int from, int to, std::vector<int>& path) {
    path.clear();
    // Climbs from `to` by parent, noting each node's place among its siblings, so the path comes
    // out bottom first and is reversed at the end. If `to` is child 0 of a node that is child 2 of
    // `from`, the loop collects 0, 2 and the result is 2, 0. When both are the same node the path
    // is empty and the answer is true.
    for (int at = to; at != from; at = data.parents[static_cast<std::size_t>(at)]) {
        if (at < 0) return false;
        const int parent = data.parents[static_cast<std::size_t>(at)];
        if (parent < 0) return false;
        const auto& siblings = data.nodes[static_cast<std::size_t>(parent)].children;
        path.push_back(
            static_cast<int>(std::find(siblings.begin(), siblings.end(), at) - siblings.begin()));
    }
    std::reverse(path.begin(), path.end());
    return true;
}

} // namespace

// Builds the objects in two passes: first the hierarchy, then the components. The nodes must list
// each parent before its children, since a child is created under made[parent], and only one node
// may lack a parent. That makes node 0 the root, which the light scope and the default animator
// place rely on.
std::unique_ptr<SceneObject> buildTemplate(const detail::TemplateData& data) {
    std::vector<SceneObject*> made(data.nodes.size(), nullptr);
    std::unique_ptr<SceneObject> root;
    for (std::size_t i = 0; i < data.nodes.size(); ++i) {
        const auto& n = data.nodes[i];
        const int parent = data.parents[i];
        SceneObject* o = nullptr;
        if (parent < 0) {
            root = std::make_unique<SceneObject>(n.name);
            o = root.get();
        } else {
            o = &SceneObject::create(n.name, made[static_cast<std::size_t>(parent)]->transform());
        }
        o->transform().setLocalPosition(n.translation);
        o->transform().setLocalRotation(n.rotation);
        o->transform().setLocalScale(n.scale);
        made[i] = o;
    }
    // Needs every object to exist already, because a skin can name joints that come later in the
    // node list.
    for (std::size_t i = 0; i < data.nodes.size(); ++i) {
        const auto& n = data.nodes[i];
        SceneObject& o = *made[i];
        if (n.mesh >= 0) {
            const auto& mesh = data.meshes[static_cast<std::size_t>(n.mesh)];
            std::vector<std::shared_ptr<Material>> materials;
            for (int m : mesh.materials)
                materials.push_back(data.materials[static_cast<std::size_t>(m)]);
            MeshView* view = nullptr;
            if (n.skin >= 0) {
                auto& skinned = o.add<SkinnedMeshView>();
                const auto& skin = data.skins[static_cast<std::size_t>(n.skin)];
                std::vector<Ref<SceneObject>> joints;
                // A missing joint keeps an empty slot, so that joint k still pairs with inverse
                // bind matrix k.
                for (int j : skin.joints)
                    joints.emplace_back(j >= 0 ? made[static_cast<std::size_t>(j)] : nullptr);
                skinned.setJoints(std::move(joints), skin.inverseBind);
                view = &skinned;
            } else {
                view = &o.add<MeshView>();
            }
            view->setMesh(mesh.mesh);
            view->setCommonMaterials(std::move(materials));
            if (!n.morphWeights.empty() || !mesh.defaultWeights.empty())
                view->setDefaultMorphWeights(n.morphWeights.empty() ? mesh.defaultWeights
                                                                    : n.morphWeights);
        }
        if (n.light) {
            // glTF lights shine along their node's -Z; the engine's along +Z of a child turned
            // about Y. They light only this content.
            auto& holder =
                SceneObject::create(n.light->name.empty() ? "light" : n.light->name, o.transform());
            holder.transform().setLocalRotation(glm::angleAxis(glm::pi<float>(), math::Up));
            auto& light = holder.add<Light>();
            light.setType(n.light->type == 0   ? LightType::Directional
                          : n.light->type == 1 ? LightType::Point
                                               : LightType::Spot);
            light.setColor(Color(n.light->color.x, n.light->color.y, n.light->color.z));
            light.setIntensity(n.light->intensity);
            light.setRange(n.light->range);
            light.setConeAngles(n.light->inner, n.light->outer);
            light.setScope(made[0]);
        }
        if (!n.description.empty()) o.add<Description>().setText(n.description);
        if (n.collider) {
            auto& collider = o.add<ColliderShape>();
            collider.setShape(*n.collider);
            if (n.collider->kind == ColliderKind::Mesh && n.mesh >= 0)
                collider.setMesh(data.meshes[static_cast<std::size_t>(n.mesh)].mesh);
        }
    }
    // The animator sits where the extras put it, else on the root when there are clips; it
    // plays the clips whose channels all move objects below it.
    int animatorNode = -1;
    for (std::size_t i = 0; i < data.nodes.size() && animatorNode < 0; ++i)
        if (!data.nodes[i].animatorJson.empty()) animatorNode = static_cast<int>(i);
    if (animatorNode < 0 && !data.clips.empty()) animatorNode = 0;
    if (animatorNode >= 0) {
        auto& animator = made[static_cast<std::size_t>(animatorNode)]->add<Animator>();
        std::vector<std::string> names;
        std::vector<int> path;
        for (const auto& c : data.clips) {
            // Copies the clip instead of sharing it, because channel paths are relative to the
            // animator's node. A channel whose node is neither that node nor below it is dropped;
            // the clip keeps its other channels and is left out only when none remain.
            auto clip = std::make_shared<AnimationClip>(c.clip->name());
            for (std::size_t k = 0; k < c.clip->channels().size(); ++k) {
                if (!pathBetween(data, animatorNode, c.channelNodes[k], path)) continue;
                ClipChannel channel = c.clip->channels()[k];
                channel.path = path;
                clip->addChannel(std::move(channel));
            }
            if (clip->channels().empty()) continue;
            names.push_back(clip->name());
            animator.addClip(std::move(clip));
        }
        const auto& json = data.nodes[static_cast<std::size_t>(animatorNode)].animatorJson;
        std::shared_ptr<const StateGraph> controller;
        if (!json.empty()) {
            std::string error;
            if (auto c = StateGraph::fromJson(json, &error))
                controller = std::make_shared<const StateGraph>(std::move(*c));
            else
                Log::warning("bundle: node \"" +
                             data.nodes[static_cast<std::size_t>(animatorNode)].name +
                             "\": " + error + "; its clips play one after another instead");
        }
        // Used both when the node has no JSON and when its JSON was rejected. With no usable clips
        // either, the animator gets a null controller.
        if (!controller && !names.empty())
            controller = std::make_shared<const StateGraph>(StateGraph::playAll(names));
        animator.setController(controller);
    }
    return root;
}

Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::fromBytes(std::span<const std::uint8_t> bytes, std::string name,
                                          std::string* error) {
    std::string why;
    auto model = detail::parseGlb(bytes, why);
    if (!model) {
        if (error) *error = why;
        return nullptr;
    }
    for (const auto& warning : detail::warnings(*model))
        Log::warning("bundle \"" + name + "\": " + warning);
    std::shared_ptr<Bundle> bundle(new Bundle());
    bundle->_name = std::move(name);
    bundle->_model = std::move(model);
    // Taken only after parsing, so bundles parsed on several workers wait for each other just
    // while the list is updated.
    std::lock_guard lock(g_registryMutex);
    auto& list = registry();
    // Sweeping here keeps the list from growing with bundles that are long gone.
    std::erase_if(list, [](auto& w) { return w.expired(); });
    list.push_back(bundle);
    return bundle;
}

std::vector<std::string> Bundle::nodeNames() const {
    return _model ? detail::nodeNames(*_model) : std::vector<std::string>{};
}

BundleInfo Bundle::info() const {
    BundleInfo info;
    if (!_model) return info;
    info.nodes = detail::nodeNames(*_model);
    const auto s = detail::summarize(*_model);
    info.meshes = s.meshes, info.primitives = s.primitives, info.triangles = s.triangles;
    info.skins = s.skins, info.joints = s.joints, info.colliders = s.colliders;
    for (auto& [name, duration] : s.animations)
        info.animations.push_back({name, duration});
    for (auto& [name, alpha] : s.materials)
        info.materials.push_back({name, alpha});
    for (auto& [w, h] : s.textures)
        info.textures.push_back({w, h});
    info.animatorStates = s.animatorStates;
    info.morphTargets = s.morphTargets;
    info.lights = s.lights;
    info.extensions = {s.extensionsUsed, s.extensionsRequired, s.extensionsUnsupported};
    info.warnings = detail::warnings(*_model);
    return info;
}

bool Bundle::contains(const std::string& node) const {
    return _model && detail::hasNode(*_model, node);
}

// The returned pointers are strong, so the bundles stay alive while the caller holds them. Expired
// entries and bundles that are not loaded are skipped.
std::vector<std::shared_ptr<Bundle>> Bundle::openBundles() {
    std::vector<std::shared_ptr<Bundle>> out;
    std::lock_guard lock(g_registryMutex);
    for (auto& w : registry())
        if (auto b = w.lock(); b && b->isLoaded()) out.push_back(b);
    return out;
}

namespace {
// With a count of 1, a second DecodeSlot blocks its thread until the first is destroyed. The
// blocking loadTemplate takes no slot.
std::counting_semaphore<1> g_decodeSlots{1};
} // namespace

Bundle::DecodeSlot::DecodeSlot() {
    g_decodeSlots.acquire();
}

Bundle::DecodeSlot::~DecodeSlot() {
    g_decodeSlots.release();
}

int Bundle::decoding() {
    // A finished decode's task holds its result: dropping it here lets that go too.
    std::erase_if(g_decodes, [](auto& done) { return done(); });
    return static_cast<int>(g_decodes.size());
}

void Bundle::trackDecode(std::function<bool()> done) {
    decoding();
    g_decodes.push_back(std::move(done));
}

// A negative time counts as 0. Even a zero budget does not stall loading: the limits are tested
// after an upload, so one item still goes through per frame.
void Bundle::setFrameBudget(double milliseconds, std::size_t bytes) {
    g_frameBudgetMs = std::max(0.0, milliseconds);
    g_frameBudgetBytes = bytes;
}

// Decoding is the first half and uploading the second: 2 of 8 items uploaded gives 0.5 + 0.5 *
// 0.25 = 0.625. With nothing to upload the second half counts as full, and a load that failed also
// reports 1.
float TemplateLoad::progress() const {
    if (_done) return 1;
    if (!_decoded) return 0;
    return 0.5f + 0.5f * (_toUpload ? float(_uploaded) / float(_toUpload) : 1.0f);
}

// Asking again for a node returns the same load, whether it is in flight, finished or failed in
// decoding; such a failure stays until unload(). The two early errors below are not stored, so
// those requests are checked afresh.
std::shared_ptr<TemplateLoad> Bundle::loadTemplateAsync(const std::string& node) {
    for (auto& e : _templates)
        if (e.node == node) return e.load;
    auto load = std::make_shared<TemplateLoad>();
    load->_name = node;
    if (!_model) {
        load->_error = "bundle \"" + _name + "\" is unloaded";
        load->_done = true;
        return load;
    }
    if (auto missing = detail::missingNodeError(detail::nodeNames(*_model), node);
        !missing.empty()) {
        load->_error = "bundle \"" + _name + "\": " + missing;
        load->_done = true;
        return load;
    }
    // Stored before the decode starts, so a second request finds this load and startBuild can
    // later find its entry.
    _templates.push_back({node, load, nullptr});
    // The worker holds its own reference, so unload() can reset _model while the import is still
    // reading the model.
    auto model = _model;
    auto decode = std::make_shared<Task<std::shared_ptr<detail::TemplateData>>>(
        runInBackground([model, node]() -> std::shared_ptr<detail::TemplateData> {
            DecodeSlot slot;
            std::string error;
            auto data = detail::importTemplate(*model, node, error);
            if (!data) throw std::runtime_error(error);
            return data;
        }));
    trackDecode([decode] { return decode->isDone(); });
    // Polled every frame until the decode is done; then the objects are built and uploaded.
    std::weak_ptr<Bundle> self = weak_from_this();
    Runtime& runtime = Runtime::current();
    // The hook must know its own id to remove itself, but addHook returns the id only after the
    // lambda is made. Both share this int, which is filled in before the hook's first run.
    auto hook = std::make_shared<int>(0);
    *hook = runtime.addHook(Stage::Poll, [self, load, decode, hook, &runtime] {
        if (!decode->isDone()) return;
        // Removed before the outcome is handled, so the result is taken once, on success and on
        // failure alike.
        runtime.removeHook(*hook);
        auto bundle = self.lock();
        if (!bundle || !bundle->_model || load->_done) {
            load->_error = "bundle unloaded while loading";
            load->_done = true;
            return;
        }
        try {
            bundle->startBuild(load, decode->result());
        } catch (const std::exception& e) {
            load->_error = "bundle \"" + bundle->_name + "\": " + e.what();
            load->_done = true;
        }
    });
    return load;
}

void Bundle::startBuild(const std::shared_ptr<TemplateLoad>& load,
                        std::shared_ptr<detail::TemplateData> data) {
    // No entry means the load was dropped by unload(), and there is nothing to build into.
    auto it = std::find_if(_templates.begin(), _templates.end(),
                           [&](const Entry& e) { return e.load == load; });
    if (it == _templates.end()) return;
    for (const auto& warning : data->warnings)
        Log::warning("bundle \"" + _name + "\": " + warning);
    // All objects are built in this one call, outside the frame budget; only the uploads are
    // spread out.
    it->object = buildTemplate(*data);
    load->_decoded = true;
    load->_toUpload = data->meshes.size() + data->textures.size();
    // GPU uploads a few milliseconds per frame; the template counts as loaded when all are in.
    Runtime& runtime = Runtime::current();
    auto hook = std::make_shared<int>(0);
    std::weak_ptr<Bundle> self = weak_from_this();
    // Stays valid when _templates grows, since only the owning pointer moves. unload() destroys
    // the object and resets _model together, and the hook checks _model before using this.
    SceneObject* object = it->object.get();
    *hook = runtime.addHook(Stage::Poll, [self, load, data, hook, object, &runtime] {
        auto bundle = self.lock();
        if (!bundle || !bundle->_model) {
            load->_error = "bundle unloaded while loading";
            load->_done = true;
            runtime.removeHook(*hook);
            return;
        }
        // One budget per frame, shared by every load in flight; each load still makes progress.
        RenderSystem* render = RenderSystem::current();
        const int frame = runtime.time().frameNumber;
        // The first load to run in a new frame resets the counters and uploads at least one item.
        // A load whose turn comes after the budget is spent waits for a later frame.
        if (frame != g_budgetFrame)
            g_budgetFrame = frame, g_spentMs = 0, g_spentBytes = 0;
        else if (g_spentMs >= g_frameBudgetMs || g_spentBytes >= g_frameBudgetBytes)
            return;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t meshes = data->meshes.size();
        std::size_t& bytes = g_spentBytes;
        double ms = 0;
        while (load->_uploaded < load->_toUpload) {
            // One counter covers meshes, then textures: with 3 meshes, item 3 is texture 0. It
            // advances before the upload, so the next frame resumes at the following item.
            const std::size_t i = load->_uploaded++;
            if (i < meshes) {
                if (render) render->upload(*data->meshes[i].mesh);
                bytes += gpuBytes(*data->meshes[i].mesh);
            } else {
                if (render) render->upload(*data->textures[i - meshes]);
                bytes += gpuBytes(*data->textures[i - meshes]);
            }
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
            // The limits are tested only while items remain, so the last upload completes the load
            // in the same frame. `bytes` is the shared counter itself, but `ms` is this call's own
            // time and must be added to g_spentMs on both ways out.
            if (load->_uploaded < load->_toUpload &&
                (g_spentMs + ms >= g_frameBudgetMs || bytes >= g_frameBudgetBytes)) {
                g_spentMs += ms;
                return; // the rest in later frames
            }
        }
        g_spentMs += ms;
        // Published only after the last upload, so the load never hands out a half-uploaded
        // template.
        load->_object = object;
        load->_done = true;
        runtime.removeHook(*hook);
    });
}

// Decodes and builds within the call, without the worker, the frame budget or an upload step. A
// node that an async load has finished is answered from that load, with its stored error if it
// failed, and is not tried again.
SceneObject* Bundle::loadTemplate(const std::string& node, std::string* error) {
    for (auto& e : _templates) {
        if (e.node != node) continue;
        if (!e.load->isDone()) {
            // Its objects are being built and uploaded; a second copy would pull them away.
            if (error) *error = "bundle \"" + _name + "\": \"" + node + "\" is loading";
            return nullptr;
        }
        if (error) *error = e.load->error();
        return e.load->object();
    }
    if (!_model) {
        if (error) *error = "bundle \"" + _name + "\" is unloaded";
        return nullptr;
    }
    std::string why = detail::missingNodeError(detail::nodeNames(*_model), node);
    // `why` is either the missing-node message or what the import writes on failure, so one error
    // branch serves both.
    auto data = why.empty() ? detail::importTemplate(*_model, node, why) : nullptr;
    if (!data) {
        if (error) *error = "bundle \"" + _name + "\": " + why;
        return nullptr;
    }
    auto load = std::make_shared<TemplateLoad>();
    load->_name = node;
    load->_decoded = load->_done = true;
    for (const auto& warning : data->warnings)
        Log::warning("bundle \"" + _name + "\": " + warning);
    auto object = buildTemplate(*data);
    load->_object = object.get();
    _templates.push_back({node, load, std::move(object)});
    return load->_object;
}

// Callers may still hold the TemplateLoad handles, so each is settled before its objects go: an
// unfinished one is marked done with an error, and its object pointer is cleared. Hooks still
// registered notice the missing model on their next run and remove themselves.
void Bundle::unload() {
    for (auto& e : _templates) {
        if (!e.load->_done) {
            e.load->_error = "bundle unloaded while loading";
            e.load->_done = true;
        }
        e.load->_object = nullptr;
    }
    _templates.clear();
    _model.reset();
}

AssetCounts releaseUnusedAssets() {
    // Finished decodes go first, because their results can hold the last references to meshes and
    // textures that should be gone before the trim and the counts.
    Bundle::decoding();
    std::lock_guard lock(g_registryMutex);
    std::erase_if(registry(), [](auto& w) { return w.expired(); });
    // Freed meshes and textures went at their last reference; hand their pages back.
    malloc_trim(0);
    return {Mesh::liveCount(), Texture::liveCount()};
}

} // namespace engine
