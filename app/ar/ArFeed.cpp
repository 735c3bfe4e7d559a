/*
 * Opens the one camera feed that a settings object asks for. openArFeed first checks the source
 * string with validFeedSource, then builds a NoFeed for an unknown kind, a table of printed marker
 * pages for "synthetic", or leaves the string to CameraFeed::open. The synthetic branch copies the
 * settings into the page feed and fills it from the marker folder's jpg files. arFeedSettings
 * holds the one settings object of the process, so changes to it count only for feeds opened
 * afterwards.
 */
#include "app/ar/ArFeed.h"

#include "engine/core/Log.h"
#include "engine/render/Screen.h"
#include "engine/storage/FileSystem.h"
#include "engine/tracking/SyntheticPage.h"

#include <algorithm>
#include <cmath>

namespace varnelar {

namespace {

constexpr int MaxSyntheticPageSide = 2048;

// A string shorter than the prefix compares unequal, so no length check is needed before the call.
bool startsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A feed for a --camera value that names nothing usable: it warns once and stays dark.
class NoFeed final : public engine::tracking::CameraFeed {
public:
    explicit NoFeed(std::string why) : CameraFeed("none") { engine::Log::warning(why); }
    bool read(engine::tracking::CameraFrame&) override { return false; }
    bool live() const override { return false; }
    int width() const override { return 0; }
    int height() const override { return 0; }
};

std::unique_ptr<engine::tracking::CameraFeed>
syntheticFeed(const ArFeedSettings& settings, std::uint32_t seed, const std::string& folder) {
    namespace tr = engine::tracking;
    tr::SyntheticPageSettings s;
    const bool portrait = engine::Screen::height() > engine::Screen::width();
    // Each side falls back on its own: a width of 640 alone on a landscape screen gives 640x720.
    s.width = settings.syntheticWidth ? settings.syntheticWidth : (portrait ? 720 : 1280);
    s.height = settings.syntheticHeight ? settings.syntheticHeight : (portrait ? 1280 : 720);
    s.frames = settings.syntheticFrames;
    s.seed = seed;
    s.loop = settings.syntheticLoop;
    s.path = settings.syntheticPath;
    s.asCamera = settings.syntheticAsCamera;
    std::vector<std::string> names;
    // The ending is matched in lower case only, and a file named just ".jpg" is left out because
    // its page would have no name.
    for (const std::string& file : engine::FileSystem::listFiles(folder))
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".jpg") == 0 &&
            (settings.syntheticPages.empty() ||
             std::find(settings.syntheticPages.begin(), settings.syntheticPages.end(),
                       file.substr(0, file.size() - 4)) != settings.syntheticPages.end()))
            names.push_back(file);
    for (const std::string& wanted : settings.syntheticPages)
        if (std::find(names.begin(), names.end(), wanted + ".jpg") == names.end())
            engine::Log::warning("Synthetic page not in the marker folder: " + wanted);
    // The pages lie in a grid on the table, a hand's width apart.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(names.size()))));
    const int rows = std::max(1, (static_cast<int>(names.size()) + columns - 1) / columns);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A page drawn on a 1280x720 table needs no more; a huge marker is never decoded whole.
        auto image = tr::readImageFile(folder + names[i], MaxSyntheticPageSide);
        // An unreadable image leaves a gap in the grid, since places are counted from the index in
        // names and not from the pages added.
        if (!image) continue;
        tr::PrintedPage page;
        page.name = names[i].substr(0, names[i].size() - 4);
        page.image = std::move(*image);
        const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        // The grid is centred on the origin, with row 0 at the largest y: for 3 columns and 2 rows
        // the first page lies at (-260, 140).
        page.centre = {260.0f * (col - (columns - 1) / 2.0f), 280.0f * ((rows - 1) / 2.0f - row)};
        s.pages.push_back(std::move(page));
    }
    return std::make_unique<tr::SyntheticPageFeed>(std::move(s));
}

} // namespace

ArFeedSettings& arFeedSettings() {
    static ArFeedSettings settings;
    return settings;
}

bool validFeedSource(const std::string& source) {
    if (source == "synthetic") return true;
    if (startsWith(source, "synthetic:")) {
        // The prefix with its colon is 10 characters long; "synthetic:" without digits is refused,
        // "synthetic:12" passes.
        const std::string seed = source.substr(10);
        return !seed.empty() && seed.find_first_not_of("0123456789") == std::string::npos;
    }
    return startsWith(source, "frames:") || startsWith(source, "video:") ||
           startsWith(source, "v4l2:");
}

std::unique_ptr<engine::tracking::CameraFeed> openArFeed(const ArFeedSettings& settings,
                                                         const std::string& markerFolder) {
    const std::string& source = settings.camera;
    std::unique_ptr<engine::tracking::CameraFeed> feed;
    if (!validFeedSource(source))
        feed = std::make_unique<NoFeed>("Camera feed kind not known: " + source);
    else if (startsWith(source, "synthetic"))
        feed = syntheticFeed(
            settings,
            source.size() > 10 ? static_cast<std::uint32_t>(std::stoul(source.substr(10))) : 1u,
            markerFolder);
    else
        feed = engine::tracking::CameraFeed::open(source);
    if (settings.intrinsics) feed->setIntrinsics(*settings.intrinsics);
    return feed;
}

} // namespace varnelar
