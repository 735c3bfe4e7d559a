#pragma once
// Content bundles: glTF 2.0 binary files (GLB) whose template object named X is the file's node
// named X with its subtree. Everything a template holds comes in converted to the engine's
// left-handed space: meshes (one submesh per primitive, vertex colours, two UV sets, morph
// targets), lit or unlit materials with their textures, texture transforms and alpha modes,
// skins, animation clips (morph weights too) with an Animator, the bundle's own lights, and the
// colliders of the extras format (EXTRAS.md beside this header). Draco- and meshopt-compressed
// meshes are decoded with the parse.
//
//   auto request = BundleRequest::get(storageUrl + name);   // file:// or http(s)://
//   co_await *request;
//   auto bundle = request->bundle();                       // nullptr: request->error() says why
//   auto load = bundle->loadTemplateAsync(name);
//   co_await *load;
//   SceneObject& copy = copyObject(*load->object());
//   bundle->unload();                                      // copies keep what they use
//   releaseUnusedAssets();
//
// Decoding runs on a worker thread; making the objects and the GPU uploads run on the main
// thread, a few milliseconds' worth per frame, so that no frame stalls. Meshes, textures and
// materials are reference-counted: copies share them with their template, and the last copy
// to go frees them and their GPU memory.
#include "engine/core/SceneObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

namespace detail {
struct ParsedModel;
struct TemplateData;
} // namespace detail

class Bundle;

// What a bundle file holds, for tools (a summary per bundle, `bundle info`).
struct BundleInfo {
    std::vector<std::string> nodes; // names, in file order
    int meshes = 0, primitives = 0, triangles = 0, skins = 0, joints = 0;
    struct Animation {
        std::string name;
        float duration = 0; // seconds
    };
    std::vector<Animation> animations;
    struct MaterialInfo {
        std::string name;
        std::string alpha; // "opaque", "mask" or "blend"
    };
    std::vector<MaterialInfo> materials;
    struct TextureInfo {
        int width = 0, height = 0;
    };
    std::vector<TextureInfo> textures;
    int colliders = 0;
    std::vector<std::string> animatorStates; // of every animator, in file order
    int morphTargets = 0;                    // morph targets of the primitive that has the most
    int lights = 0;                          // punctual lights
    struct Extensions {
        std::vector<std::string> used, required;
        std::vector<std::string> unsupported; // used, but ignored (never required: refused)
    } extensions;
    std::vector<std::string> warnings; // what was ignored or noted while parsing
};

// A template load in progress. Wait for it with co_await; object() is the template then, or
// nullptr with error() saying why.
class TemplateLoad {
public:
    bool isDone() const { return _done; }
    // 0..1: decoding counts for half, building and uploads for the rest.
    float progress() const;
    SceneObject* object() const { return _object; }
    const std::string& error() const { return _error; }
    const std::string& name() const { return _name; }

private:
    friend class Bundle;
    std::string _name;
    bool _done = false;
    bool _decoded = false;
    std::string _error;
    SceneObject* _object = nullptr;
    std::size_t _uploaded = 0, _toUpload = 0;
};

class Bundle : public std::enable_shared_from_this<Bundle> {
public:
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Parses a GLB now (on this thread). nullptr with `error` set when the bytes are no GLB,
    // anything in them is out of range or they require a glTF extension the loader does not
    // support. What is ignored (optional extensions it does not read) is logged as one warning
    // each and kept in info().warnings.
    static std::shared_ptr<Bundle> fromBytes(std::span<const std::uint8_t> bytes, std::string name,
                                             std::string* error = nullptr);

    const std::string& name() const { return _name; }
    bool isLoaded() const { return _model != nullptr; }
    std::vector<std::string> nodeNames() const;
    // Empty once unloaded.
    BundleInfo info() const;
    bool contains(const std::string& node) const;

    // Loads the template named `node` (once: later calls give the finished or running load).
    // Needs the running Runtime. An unloaded bundle gives a load that is done and failed.
    std::shared_ptr<TemplateLoad> loadTemplateAsync(const std::string& node);
    // The same, finished before it returns (tools, tests).
    SceneObject* loadTemplate(const std::string& node, std::string* error = nullptr);

    // Drops the file and the templates; copies made from them keep their meshes, materials and
    // textures. Loads still running end failed.
    void unload();

    // Bundles currently open (loaded) in the process.
    static std::vector<std::shared_ptr<Bundle>> openBundles();

    // Decodes still running on workers. The Runtime must outlive them: step frames until this
    // reads 0 before destroying it.
    static int decoding();
    // Main thread: counts `done` as a running decode until it returns true.
    static void trackDecode(std::function<bool()> done);
    // Worker side: at most one decode works at a time, so that decoding several bundles does
    // not crowd the main thread (and a software renderer's threads) off the cores.
    class DecodeSlot {
    public:
        DecodeSlot();
        ~DecodeSlot();
        DecodeSlot(const DecodeSlot&) = delete;
        DecodeSlot& operator=(const DecodeSlot&) = delete;
    };

    // What a frame may spend on uploads: main-thread milliseconds (default 4) and bytes handed
    // to the GPU (default 256 KiB; drivers do much of the work later, at the frame's end). At
    // least one upload happens per frame.
    static void setFrameBudget(double milliseconds, std::size_t bytes = 256 * 1024);

private:
    Bundle() = default;
    struct Entry {
        std::string node;
        std::shared_ptr<TemplateLoad> load;
        std::unique_ptr<SceneObject> object;
    };
    void startBuild(const std::shared_ptr<TemplateLoad>& load,
                    std::shared_ptr<detail::TemplateData> data);

    std::string _name;
    std::shared_ptr<const detail::ParsedModel> _model;
    std::vector<Entry> _templates;
};

// Gives back to the system the memory of assets that nothing references any more, and returns
// how many meshes and textures are still alive.
struct AssetCounts {
    int meshes = 0;
    int textures = 0;
};
AssetCounts releaseUnusedAssets();

// Builds the scene objects of a decoded template at once (no GPU work), for tools and tests.
std::unique_ptr<SceneObject> buildTemplate(const detail::TemplateData& data);

} // namespace engine
