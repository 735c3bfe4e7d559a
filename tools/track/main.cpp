// varnelar-track: runs the image tracker alone on a feed and prints what it tracks.
#include "cli/Checks.h"
#include "engine/core/Log.h"
#include "engine/tracking/CameraFeed.h"
#include "engine/tracking/SyntheticPage.h"
#include "engine/tracking/Tracker.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#ifndef VARNELAR_VERSION
// Fallback for builds that don't define the macro on the compiler command line; --version then
// prints 0.0.0.
#define VARNELAR_VERSION "0.0.0"
#endif

using namespace engine;
using namespace engine::tracking;
namespace fs = std::filesystem;

namespace {

// Returns the text quoted for JSON. The loop variable is unsigned so that bytes from 0x80 up are
// not taken for negative values below 0x20; they pass through unchanged, which keeps UTF-8 names
// intact.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Lists the regular files ending in exactly ".jpg"; the comparison is case-sensitive, so ".JPG" is
// skipped. A folder that can't be opened sets ec instead of throwing and gives an empty list,
// which callers treat like a folder without images.
std::vector<fs::path> markerFiles(const std::string& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".jpg") out.push_back(e.path());
    // Directory order is unspecified. Sorting keeps the page layout and the order in which targets
    // are added the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// Sample markers on a table along the default path, written as frames for trying the tool.
int writeSynthetic(const std::string& dir, const std::string& markerDir, std::uint32_t seed,
                   int frames, int width, int height) {
    SyntheticPageSettings s;
    s.width = width;
    s.height = height;
    s.frames = frames;
    s.seed = seed;
    std::vector<fs::path> files;
    if (!markerDir.empty()) files = markerFiles(markerDir);
    std::error_code ec;
    fs::create_directories(dir + "/markers", ec);
    // Samples are drawn both when no marker folder was given and when the given one held no
    // images, so at least one file exists from here on.
    if (files.empty()) {
        for (int i = 0; i < 2; ++i) {
            const std::string path = dir + "/markers/sample_" + std::to_string(i + 1) + ".jpg";
            // Each seed gets its own pair of sample numbers: seed 1 draws 10 and 11, seed 2 draws
            // 20 and 21.
            if (!writeImageFile(path, drawSampleMarker(seed * 10 + i))) {
                std::cerr << "cannot write " << path << "\n";
                return 1;
            }
            files.emplace_back(path);
        }
    }
    // Centres the row of pages on zero with 230 between neighbours: two files start at -115 and
    // 115, three at -230, 0 and 230.
    float x = -0.5f * 230 * float(files.size() - 1);
    for (const auto& f : files) {
        auto img = readImageFile(f.string());
        // An unreadable image is left out before x advances, so the next page takes its place in
        // the row.
        if (!img) continue;
        PrintedPage p;
        p.name = f.stem().string();
        p.image = std::move(*img);
        p.centre = {x, 0};
        // The seed picks one of seven tilts from -9 to 9 in steps of 3, shared by all pages; seed
        // 1 gives -6.
        p.rotation = float(seed % 7) * 3 - 9;
        x += 230;
        if (!fs::exists(dir + "/markers/" + f.filename().string()))
            fs::copy_file(f, dir + "/markers/" + f.filename().string(), ec);
        s.pages.push_back(std::move(p));
    }
    SyntheticPageFeed feed(s);
    if (!feed.writeTo(dir + "/frames")) return 1;
    const Intrinsics k = feed.intrinsics();
    // The intrinsics are printed in the fx,fy,cx,cy order that --intrinsics expects, so the
    // suggested command can be pasted as it is.
    std::cout << "wrote " << frames << " frames to " << dir
              << "/frames (ground truth in truth.json)\n"
              << "try: varnelar-track --markers " << dir << "/markers --frames " << dir
              << "/frames/%05d.png --intrinsics " << k.fx << "," << k.fy << "," << k.cx << ","
              << k.cy << " --json\n";
    return 0;
}

} // namespace

// Exits with 2 for unusable options or log environment, 1 when inputs can't be opened or output
// can't be written, and 0 after a finished run; cli::parse can also end the run with its own code.
int main(int argc, char** argv) {
    CLI::App app{"varnelar-track: the image tracker alone on a feed", "varnelar-track"};
    app.set_version_flag("--version", std::string("varnelar-track ") + VARNELAR_VERSION);
    std::string markers, dataset, video, frames, camera, intrinsics, synthetic;
    bool json = false;
    std::uint32_t seed = 1;
    int count = 240;
    std::string size = "1280x720";
    auto* m = app.add_option("--markers", markers, "folder of marker images (*.jpg)");
    app.add_option("--dataset", dataset,
                   "prepared target set NAME.dat and NAME.xml, instead of --markers")
        ->excludes(m);
    auto* v = app.add_option("--video", video, "video file");
    auto* f = app.add_option("--frames", frames, "printf-style image sequence, e.g. f/%05d.png");
    auto* c = app.add_option("--camera", camera, "V4L2 device, e.g. /dev/video0");
    // Together with the next line this covers all three pairs, so at most one feed can be given.
    v->excludes(f, c);
    f->excludes(c);
    app.add_option("--intrinsics", intrinsics, "fx,fy,cx,cy in frame pixels");
    app.add_flag("--json", json, "one JSON line per frame");
    app.add_option("--write-synthetic", synthetic,
                   "write a synthetic printed-page feed (frames, markers, ground truth) to DIR");
    app.add_option("--seed", seed, "seed of the synthetic feed");
    app.add_option("--count", count, "frames of the synthetic feed")
        ->check(cli::atLeast(1, 100000));
    app.add_option("--size", size, "frame size of the synthetic feed, WxH");
    cli::addLogLevel(app);
    if (!cli::applyLogEnvironment("varnelar-track")) return 2;
    if (auto done = cli::parse(app, argc, argv)) return *done;
    // The level is read before the echo is switched off and captured by value. From then on the
    // sink prints log lines to stderr, leaving stdout to the frame results.
    const engine::LogLevel echoLevel = Log::echoLevel();
    Log::setEcho(false);
    Log::addSink([echoLevel](const LogLine& l) {
        if (l.level < echoLevel) return;
        std::cerr << (l.level == LogLevel::Warning ? "warning: " : "") << l.text << "\n";
    });

    // Handled before the check for markers and a feed, because writing a synthetic feed needs
    // neither.
    if (!synthetic.empty()) {
        int w = 0, h = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || w > 8192 ||
            h > 8192) {
            std::cerr << "--size wants WxH\n";
            return 2;
        }
        return writeSynthetic(synthetic, markers, seed, count, w, h);
    }
    if ((markers.empty() && dataset.empty()) ||
        (video.empty() && frames.empty() && camera.empty())) {
        std::cerr << "usage: varnelar-track (--markers DIR | --dataset NAME) (--video FILE | "
                     "--frames PATTERN | --camera DEV) [--intrinsics fx,fy,cx,cy] [--json]\n"
                     "       varnelar-track --write-synthetic DIR [--markers DIR] [--seed N] "
                     "[--count N] [--size WxH]\n";
        return 2;
    }
    // Stays empty unless --intrinsics is given; the frame loop then falls back on the feed's own
    // values.
    std::optional<Intrinsics> k;
    if (!intrinsics.empty()) {
        k = Intrinsics::parse(intrinsics);
        if (!k) {
            std::cerr << "--intrinsics wants fx,fy,cx,cy (positive focal lengths)\n";
            return 2;
        }
    }

    Tracker tracker;
    // A prepared set loads without preparing anything.
    if (!dataset.empty() && tracker.loadDataset(dataset + ".dat", dataset + ".xml").empty())
        return 1;
    const auto files = dataset.empty() ? markerFiles(markers) : std::vector<fs::path>{};
    if (dataset.empty() && files.empty()) Log::warning("No marker images in: " + markers);
    for (const auto& p : files) {
        std::string name = p.filename().string();
        // Removes every ".jpg", not just the last: "page.jpg.jpg" becomes "page".
        for (auto at = name.find(".jpg"); at != std::string::npos; at = name.find(".jpg"))
            name.erase(at, 4);
        tracker.addTarget(name, p.string());
    }
    // Preparation is waited for before the feed is opened, so frames don't go by in the meantime.
    tracker.waitUntilPrepared();

    std::unique_ptr<CameraFeed> feed = !video.empty()    ? CameraFeed::openVideo(video)
                                       : !frames.empty() ? CameraFeed::openFrames(frames)
                                                         : CameraFeed::openWebcam(camera);
    if (!feed->live()) return 1;
    if (k) tracker.setIntrinsics(*k);

    int processed = 0, idle = 0;
    double totalMs = 0;
    CameraFrame frame;
    for (;;) {
        if (!feed->read(frame)) {
            // For a video or image sequence a failed read is the end of the run; only a camera
            // that is still live is retried.
            if (!feed->live() || camera.empty()) break;
            // A webcam delivers at its own pace; ten quiet seconds end the run.
            if (++idle > 2000) {
                Log::warning("Camera feed stopped delivering: " + feed->description());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Only consecutive misses count towards the limit: 2000 waits of 5 ms make the ten
        // seconds.
        idle = 0;
        // Without --intrinsics the feed is asked once, after its first frame was read and before
        // that frame is processed.
        if (!k && processed == 0) tracker.setIntrinsics(feed->intrinsics());
        FrameResult r = tracker.process(frame);
        ++processed;
        totalMs += r.ms;
        if (json) {
            // A fresh stream per frame keeps the two-decimal format away from std::cout. A frame
            // without targets still gets its line, with an empty list.
            std::ostringstream line;
            line.setf(std::ios::fixed);
            line.precision(2);
            line << "{\"frame\": " << r.frame << ", \"ms\": " << r.ms << ", \"targets\": [";
            for (std::size_t i = 0; i < r.poses.size(); ++i) {
                const auto& p = r.poses[i];
                line << (i ? ", " : "") << "{\"name\": " << jsonString(p.name)
                     << ", \"corners\": [";
                for (int j = 0; j < 4; ++j)
                    line << (j ? ", " : "") << "[" << p.corners[j].x << ", " << p.corners[j].y
                         << "]";
                line << "]}";
            }
            line << "]}";
            std::cout << line.str() << "\n";
        } else {
            // Text mode reports changes only, so a frame in which nothing is found or lost prints
            // nothing.
            for (const auto& e : r.events)
                std::cout << "frame " << e.frame << ": "
                          << (e.kind == TrackingEvent::Kind::Found ? "found " : "lost ") << e.name
                          << "\n";
        }
    }
    // Left out in JSON mode so that each line on stdout stays a JSON object. With no frames the
    // average is given as 0 instead of dividing by zero.
    if (!json)
        std::cout << processed << " frames, " << (processed ? totalMs / processed : 0)
                  << " ms per frame\n";
    return 0;
}
