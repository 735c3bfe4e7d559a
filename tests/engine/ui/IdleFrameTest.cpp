// A frame that changes nothing allocates nothing: counted with a replaced operator new.
#include "UiScene.h"
#include "engine/render/Offscreen.h"

#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// This executable's allocator, so that every allocation can be counted. All forms are replaced
// together, so that each allocation is freed by its own kind (sanitizers check the pairing).
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

void* allocate(std::size_t size) {
    if (g_counting) ++g_allocations;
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
    SceneObject::create("Camera").addComponent<Camera>();
    auto& cube = SceneObject::create("Cube").addComponent<MeshRenderer>();
    cube.setMesh(Mesh::cube());
    cube.setSharedMaterial(Material::create());
    auto& canvas = pixelCanvas();
    for (int i = 0; i < 10; ++i)
        image(canvas.sceneObject(), "Tile", {i * 40.0f, 10}, {30, 30});
    auto& fill = image(canvas.sceneObject(), "Fill", {100, 100}, {200, 200});
    fill.setType(ImageType::Filled);
    fill.setFillAmount(0.4f);
    auto& label = element(canvas.sceneObject(), "Label", {0, 300}, {640, 60});
    label.sceneObject().addComponent<Text>().setText("Downloading 3 of 8 — ✓");
    InputSystem input;
    input.addSource<ScriptedInput>();
    input.attach(off.runtime);
    SceneObject::create("EventSystem").addComponent<EventSystem>();
    off.runtime.step(2); // first frames: uploads, glyphs, buffers, start()

    g_allocations = 0;
    g_counting = true;
    off.render.renderFrame();
    input.poll();
    EventSystem::current()->process();
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << "drawing, polling input and the UI's pointer pass";

    g_allocations = 0;
    g_counting = true;
    off.runtime.step(3);
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << "whole frames";
}
