#pragma once
// The found/lost handler of one target object: shows its content and, for the ocean puzzle, the
// music and the feature buttons when the printed marker is found; undoes it when it is lost.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"
#include "engine/tracking/ImageTarget.h"

#include <string>

namespace varnelar {

class MarqenImageTrackableEventHandler
    : public engine::BehaviourComponent<MarqenImageTrackableEventHandler> {
public:
    engine::Ref<engine::SceneObject> MyObject; // the content, once it is placed
    engine::Event<> OnTargetFound;
    engine::Event<> OnTargetLost;
    engine::Ref<engine::tracking::ImageTarget> _imageTarget;

    // The content is in place or the screen is ready: a find that came before, while content
    // was missing or still loading, gets its found steps now, once, if the page is still in view.
    void contentArrived();

protected:
    // The image target must already be on the object.
    void onCreate() override;

private:
    void OnTracked();
    void OnUntracked();

    bool _findPending = false; // found while its content could not be shown yet

    ENGINE_FIELDS(MyObject, OnTargetFound, OnTargetLost, _imageTarget)
};

// The found steps shared by the handlers: scan pointer off, the marker logged and, unless content
// is still loading, recorded as the last found one, its content shown, and for the ocean puzzle
// the music and the feature buttons (and, with `recordInView`, the marker in view). False when
// the content could not be shown: still loading, or not placed yet.
bool foundSteps(const std::string& marker, engine::SceneObject* content, bool recordInView);
// The lost steps shared by the handlers: scan pointer back, content, feature buttons and music
// off (pointer and music left alone while a browser is open).
void lostSteps(engine::SceneObject* content);

// True while any page of the scene is tracked: the scan pointer and its hint show only while
// none is.
bool anyPageTracked();

// Renderers, colliders and UI roots of the subtree, inactive objects included, on or off.
void enableTargetParts(engine::SceneObject& root, bool enabled);

} // namespace varnelar
