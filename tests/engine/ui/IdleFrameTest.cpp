// A frame that changes nothing allocates nothing: counted with a replaced operator new.
#include "UiScene.h"
#include "engine/render/Offscreen.h"

#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// This executable's allocator, so that every allocation can be counted. All forms are replaced
// together, so that each allocation is freed by its own kind (sanitizers check the pairing).
namespace {
// Off except around the measured calls, so that start-up, scene building and the test framework
// don't count. Atomic because operator new may be called from any thread, and allocations on other
// threads count too.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

void* allocate(std::size_t size) {
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, but operator new must give a non-null pointer even for size zero,
    // so one byte is requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow form reports failure by null; an exception leaving a noexcept function would end
    // the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size is not needed, since free() finds the block from its pointer alone; a null pointer does
// nothing.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace engine;
using namespace testing_support;

TEST(IdleFrame, DrawingAnUnchangedSceneAllocatesNothing) {
    Offscreen off(640, 360);
    SceneObject::create("Camera").add<Camera>();
    auto& cube = SceneObject::create("Cube").add<MeshView>();
    cube.setMesh(Mesh::cube());
    cube.setCommonMaterial(Material::create());
    auto& uiRoot = pixelUiRoot();
    for (int i = 0; i < 10; ++i)
        image(uiRoot.sceneObject(), "Tile", {i * 40.0f, 10}, {30, 30});
    auto& fill = image(uiRoot.sceneObject(), "Fill", {100, 100}, {200, 200});
    fill.setType(ImageMode::Filled);
    fill.setFillAmount(0.4f);
    auto& label = element(uiRoot.sceneObject(), "Label", {0, 300}, {640, 60});
    // The dash and the tick lie outside ASCII, so the label also covers multi-byte characters.
    label.sceneObject().add<Text>().setText("Downloading 3 of 8 — ✓");
    InputSystem input;
    input.addSource<ScriptedInput>();
    input.attach(off.runtime);
    SceneObject::create("PointerRouter").add<PointerRouter>();
    // Work done once must happen before counting starts, or it would be taken for a cost of every
    // frame.
    off.runtime.step(2); // first frames: uploads, glyphs, buffers, start()

    g_allocations = 0;
    g_counting = true;
    // The three passes are called directly first, so a failure here points to them rather than to
    // the rest of the frame.
    off.render.renderFrame();
    input.poll();
    PointerRouter::current()->process();
    // Counting stops before the check, because building a failure message allocates.
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << "drawing, polling input and the UI's pointer pass";

    g_allocations = 0;
    g_counting = true;
    off.runtime.step(3);
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << "whole frames";
}
