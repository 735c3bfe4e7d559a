#pragma once
// Where the AR scene's camera picture comes from, chosen once per run (the command line sets it):
// "frames:PATTERN", "video:FILE", "v4l2:DEVICE" or "synthetic[:SEED]" (the marker images of the
// marker folder printed on pages on a table, seen along the default camera path), and optional
// intrinsics "fx,fy,cx,cy".
#include "engine/tracking/CameraFeed.h"
#include "engine/tracking/Intrinsics.h"
#include "engine/tracking/SyntheticPage.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelar {

struct ArFeedSettings {
    std::string camera = "synthetic";
    std::optional<engine::tracking::Intrinsics> intrinsics;
    int syntheticWidth = 0, syntheticHeight = 0; // 0: from the screen's orientation
    int syntheticFrames = 360;
    std::vector<std::string> syntheticPages; // the markers on the table; empty: all of them
    bool syntheticLoop = false;              // the camera path starts over at its end
    std::vector<engine::tracking::CameraKey> syntheticPath; // empty: the default path
    bool syntheticAsCamera = false; // frames drawn up front, handed out at 30 a second in real time
};

ArFeedSettings& arFeedSettings();

// True when the --camera value names a kind of feed this app knows.
bool validFeedSource(const std::string& source);

// Never null: a feed that cannot be opened warns once and delivers nothing.
std::unique_ptr<engine::tracking::CameraFeed> openArFeed(const ArFeedSettings& settings,
                                                         const std::string& markerFolder);

} // namespace varnelar
