#pragma once
// Turns every marker image in the marker folder into a target object when the AR scene starts:
// an image target attached to the scene's tracker, the found/lost handler and the content loader
// of that marker; every target is counted for the content pool.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/tracking/ImageTracker.h"

#include <string>
#include <vector>

namespace varnelar {

class MarqenMarkerLoader : public engine::BehaviourComponent<MarqenMarkerLoader> {
public:
    // Marker images smaller than this on a side are refused by the tracker.
    static constexpr int MinMarkerSide = 64;

    engine::Ref<engine::tracking::ImageTracker> _filter;
    std::vector<std::string> _images;

    // The marker names in the marker folder, in listing order.
    std::vector<std::string> GetAllMarkerImages() const;
    void GenerateObjectMarkers(const std::vector<std::string>& images);

protected:
    void beforeFirstFrame() override;

private:
    // Opens the AR screen once every start hook of the scene has run (the busy indicator is
    // shown by one of them).
    engine::Routine openEmpty();
    int _made = 0; // target objects made at this start

    ENGINE_FIELDS(_filter, _images)
};

} // namespace varnelar
