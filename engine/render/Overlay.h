#pragma once
// Something drawn over all cameras in screen space (a UI uiRoot). Overlays register while they
// should be drawn; the renderer asks each, lowest order first, to add its triangles.
#include "engine/render/DrawList.h"

#include <vector>

namespace engine {

class Overlay {
public:
    Overlay();
    Overlay(const Overlay&);
    Overlay& operator=(const Overlay&) = delete;
    virtual ~Overlay();

    virtual int overlayOrder() const = 0;
    virtual void drawOverlay(DrawList& list) = 0;

    // Registered overlays in drawing order.
    static std::vector<Overlay*> all();
    static void all(std::vector<Overlay*>& out);

protected:
    void registerOverlay();
    void unregisterOverlay();
};

} // namespace engine
