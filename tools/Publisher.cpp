/*
 * Turns a source folder with markers/ and bundles/ into a storage folder and puts it in the place
 * of the published one. publish reads the pictures and bundles into memory, collects what is wrong
 * with them in one list and throws the whole list before it writes anything. From the same bytes
 * it then builds the marker list and the catalogue, writes the files durably into a staging folder
 * beside the target and lets swapIn move that folder into place. Until the swap the published
 * storage stays untouched, so a failed run leaves it as it was.
 */
#include "tools/Publisher.h"

#include "engine/core/Log.h"
#include "service/Digest.h"
#include "service/StorageLayout.h"
#include "tools/ContentCheck.h"
#include "tools/FeatureEntries.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace tools {
namespace {

namespace fs = std::filesystem;
namespace layout = service::layout;

// A marker or bundle held in memory. The name is without its .jpg or .glb ending, and the bytes
// are what will be written, already scaled for a bundle that was fitted.
struct Source {
    std::string name;
    std::string bytes;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PublishError("publish: cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Entries of a source folder, sorted, without hidden files (editors and file managers leave them).
std::vector<fs::directory_entry> listFolder(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().front() != '.') entries.push_back(e);
    // Folder iteration has no fixed order, while the lists and the stamp of publish depend on it.
    // Sorting also puts "reef" before "reef.glb", so the latter is the one reported as the second
    // file.
    std::sort(entries.begin(), entries.end(),
              [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// Returns only once the bytes are flushed to disk, so that swapIn does not put a storage in place
// whose files could still be lost in a crash.
void writeDurably(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw PublishError("publish: cannot create " + path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    // write may take only part: of 10000 bytes it may accept 4096, and the next round goes on from
    // there. A call interrupted by a signal (EINTR) is just tried again.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw PublishError("publish: cannot write " + path.string() + ": " +
                               std::strerror(errno));
        }
        done += std::size_t(n);
    }
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw PublishError("publish: cannot flush " + path.string());
}

// Makes the names in a folder durable, as fsync on a file covers its contents and not its entry in
// the folder. Best effort: a folder that cannot be opened or flushed is passed over.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A file that is byte for byte the one already published keeps its time stamp, so that its
// Last-Modified (and ETag) do not change when other content does.
void keepTimeIfUnchanged(const fs::path& fresh, const fs::path& previous, std::string_view bytes) {
    std::error_code ec;
    // On a first publish there is no previous file and the fresh time stays. The size is compared
    // first, which saves reading a file that must differ.
    if (!fs::is_regular_file(previous, ec) || fs::file_size(previous, ec) != bytes.size()) return;
    if (readAll(previous) != bytes) return;
    auto when = fs::last_write_time(previous, ec);
    if (!ec) fs::last_write_time(fresh, when, ec);
}

fs::path normalTarget(const fs::path& out) {
    fs::path target = fs::absolute(out).lexically_normal();
    // With a trailing slash, "/srv/store/" has no file name and its parent is "/srv/store".
    // Without this step publish would put the staging folder inside the storage instead of beside
    // it.
    if (!target.has_filename()) target = target.parent_path();
    return target;
}

// Accepts a missing path, an empty folder or one that holds a catalogue. This matters because
// swapIn deletes the whole previous folder.
void checkTarget(const fs::path& target) {
    std::error_code ec;
    if (!fs::exists(target, ec)) return;
    if (!fs::is_directory(target, ec))
        throw PublishError("publish: " + target.string() + " exists and is not a folder");
    bool empty = fs::directory_iterator(target, ec) == fs::directory_iterator();
    if (!empty && !fs::exists(target / std::string(layout::kCatalogue), ec))
        throw PublishError("publish: " + target.string() +
                           " is neither empty nor a published storage (no " +
                           std::string(layout::kCatalogue) + "); refusing to replace it");
}

void swapIn(const fs::path& staging, const fs::path& target) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        fs::rename(staging, target);
        return;
    }
    // After the exchange the staging path holds the previous storage, so this is the folder to
    // delete; the fallback below names another one.
    fs::path old = staging;
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        // Without an atomic exchange (some file systems) there is a moment with no storage.
        old = staging.string() + ".old";
        fs::rename(target, old);
        try {
            fs::rename(staging, target);
        } catch (...) {
            // Puts the previous storage back. The error_code form keeps a second failure from
            // replacing the exception in flight.
            fs::rename(old, target, ec);
            throw;
        }
    }
    fs::remove_all(old, ec);
}

} // namespace

// Hashes a text of two lines per file, the name and the digest of its bytes, so a change of name,
// content or order gives another stamp. publish passes the bundles in sorted file order, which
// makes the stamp the same for the same source.
std::string catalogueStamp(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string text;
    for (auto& [name, bytes] : files)
        text += name + '\n' + service::sha256Hex(bytes) + '\n';
    return service::sha256Hex(text);
}

PublishResult publish(const fs::path& src, const fs::path& out, const PublishOptions& options) {
    const fs::path markerDir = src / "markers", bundleDir = src / "bundles";
    std::error_code ec;
    if (!fs::is_directory(markerDir, ec) || !fs::is_directory(bundleDir, ec))
        throw PublishError("publish: " + src.string() +
                           " is not a content source: it needs the folders markers/ "
                           "(<name>.jpg) and bundles/ (<name>)");
    const fs::path target = normalTarget(out);
    checkTarget(target);

    std::vector<std::string> problems;
    std::vector<Source> markers, bundles;
    std::vector<fs::path> featureFiles;
    std::map<std::string, nlohmann::ordered_json> features; // by marker
    // Markers come before bundles because the bundle loop looks up their names to decide on
    // scaling and size warnings.
    for (auto& e : listFolder(markerDir)) {
        std::string file = e.path().filename().string();
        std::string where = "markers/" + file;
        // A link could pull any file of the machine into the storage.
        if (e.is_symlink()) {
            problems.push_back(where + ": a symbolic link (publish takes plain files only)");
            continue;
        }
        // is_regular_file follows links, so it would accept a link to a file; the link test has to
        // come first.
        if (!e.is_regular_file()) {
            problems.push_back(where + ": not a file");
            continue;
        }
        if (file.size() > 5 && file.substr(file.size() - 5) == ".json") {
            featureFiles.push_back(e.path());
            continue;
        }
        if (file.size() <= 4 || file.substr(file.size() - 4) != ".jpg") {
            problems.push_back(where + ": marker images must be JPEG files named <name>.jpg");
            continue;
        }
        std::string name = file.substr(0, file.size() - 4);
        if (auto p = contentNameProblem(name)) {
            problems.push_back(where + ": " + *p);
            continue;
        }
        std::string bytes = readAll(e.path());
        if (auto p = jpegProblem(bytes)) {
            problems.push_back(where + ": " + *p);
            continue;
        }
        markers.push_back({name, std::move(bytes)});
    }
    std::vector<std::string> refused; // bundles with a problem said already
    for (auto& e : listFolder(bundleDir)) {
        const std::string file = e.path().filename().string();
        std::string where = "bundles/" + file;
        // A link could pull any file of the machine into the storage.
        if (e.is_symlink()) {
            problems.push_back(where + ": a symbolic link (publish takes plain files only)");
            continue;
        }
        if (!e.is_regular_file()) {
            problems.push_back(where + ": not a file");
            continue;
        }
        // What glTF tools write: NAME.glb is the bundle NAME.
        std::string name = file;
        const bool glb = name.size() > 4 && name.compare(name.size() - 4, 4, ".glb") == 0;
        if (glb) name.resize(name.size() - 4);
        if (auto p = contentNameProblem(name)) {
            problems.push_back(where + ": " + *p);
            // Remembered so that the marker and --fit checks further down do not add a second
            // complaint about this bundle.
            refused.push_back(name);
            continue;
        }
        if (std::any_of(bundles.begin(), bundles.end(), [&](auto& b) { return b.name == name; }) ||
            std::find(refused.begin(), refused.end(), name) != refused.end()) {
            problems.push_back(where + ": a second file for the bundle \"" + name + "\" (bundles/" +
                               name + " and bundles/" + name + ".glb)");
            continue;
        }
        std::string bytes = readAll(e.path());
        // Panoramas are stored and listed like bundles but are pictures, so they skip the glTF
        // verdict, the scaling and the size warning.
        if (isPanoramaFile(name)) {
            if (auto p = panoramaProblem(bytes))
                problems.push_back(where + ": " + *p);
            else
                bundles.push_back({name, std::move(bytes)});
            continue;
        }
        auto verdict = bundleVerdict(bytes, name);
        if (!verdict.ok()) {
            problems.push_back(where + ": " + verdict.error);
            refused.push_back(name);
            continue;
        }
        const bool onPage =
            std::any_of(markers.begin(), markers.end(), [&](auto& m) { return m.name == name; });
        // A width given for this name wins; fitAll reaches only bundles that have a marker.
        std::optional<float> fit;
        if (auto it = options.fit.find(name); it != options.fit.end())
            fit = it->second;
        else if (onPage)
            fit = options.fitAll;
        if (fit && verdict.largestSide() > 0) {
            // With a largest side of 4 page widths and a fit of 1 the factor is 0.25. The test for
            // a side above 0 keeps the division defined.
            const float factor = *fit / verdict.largestSide();
            auto scaled = scaleGlbRoot(bytes, name, factor);
            if (!scaled) {
                problems.push_back(where + ": its root cannot be scaled");
                refused.push_back(name);
                continue;
            }
            bytes = std::move(*scaled);
            // Taken again so that the size and warnings below are those of the scaled bytes.
            verdict = bundleVerdict(bytes, name);
            char said[96];
            std::snprintf(said, sizeof said, ": scaled by %.3g to %.3g page widths", factor, *fit);
            engine::Log::info(where + said);
        }
        if (onPage &&
            (verdict.largestSide() < SmallestOnPage || verdict.largestSide() > LargestOnPage)) {
            char size[96];
            std::snprintf(size, sizeof size, "%.3g x %.3g x %.3g", verdict.size.x, verdict.size.y,
                          verdict.size.z);
            engine::Log::warning(where + ": " + size +
                                 " page widths on its page (one glTF unit is the printed "
                                 "page's width); publish --fit " +
                                 name + "=1 makes its largest side one page width");
        }
        for (const auto& w : verdict.warnings)
            engine::Log::warning(where + ": " + w);
        if (glb) engine::Log::info(where + ": published as the bundle \"" + name + "\"");
        bundles.push_back({name, std::move(bytes)});
    }
    for (auto& m : markers) {
        bool has =
            std::any_of(bundles.begin(), bundles.end(), [&](auto& b) { return b.name == m.name; });
        // A refused bundle was reported with its own reason.
        bool said = std::find(refused.begin(), refused.end(), m.name) != refused.end();
        if (!has && !said)
            problems.push_back("marker \"" + m.name + "\" has no bundle (bundles/" + m.name +
                               " or bundles/" + m.name + ".glb)");
    }
    for (auto& [name, width] : options.fit)
        if (std::none_of(bundles.begin(), bundles.end(), [&](auto& b) { return b.name == name; }) &&
            std::find(refused.begin(), refused.end(), name) == refused.end())
            problems.push_back("--fit " + name + ": there is no bundle \"" + name + "\"");
    for (auto& path : featureFiles) {
        const std::string name = path.stem().string();
        const std::string where = "markers/" + path.filename().string();
        if (std::none_of(markers.begin(), markers.end(), [&](auto& m) { return m.name == name; })) {
            problems.push_back(where + ": features of no marker (markers/" + name + ".jpg)");
            continue;
        }
        // features[name] creates the entry that the check fills. A partly filled one is never
        // used, because its problem stops the publish.
        if (auto p = featuresProblem(readAll(path), features[name]))
            problems.push_back(where + ": " + *p);
    }
    if (markers.empty() && problems.empty()) problems.push_back("markers/ holds no marker image");
    // Flat or repetitive pictures are never found in a camera's view: say so before they are
    // printed.
    std::vector<engine::tracking::MarkerRating> ratings;
    // One rating per marker in marker order, so result.ratings and result.markers share their
    // indices. Markers are rated even when there are problems already, so that weak pictures
    // appear in the same report.
    for (auto& m : markers) {
        ratings.push_back(rateMarkerBytes(m.bytes));
        const auto& rating = ratings.back();
        const std::string what = "marker \"" + m.name + "\"";
        // A minimum of 40 refuses a score of 39 and lets 40 through; the milder warning is used
        // only if the marker was not refused.
        if (options.minRating && rating.score < *options.minRating)
            problems.push_back(describeRating(what, rating) + " (the minimum is " +
                               std::to_string(*options.minRating) + ")");
        else if (rating.score < options.warnBelow)
            engine::Log::warning(describeRating(what, rating) + "; it may be hard to find");
    }
    if (!problems.empty()) {
        std::string message = "publish: " + src.string() + " cannot be published:";
        for (auto& p : problems)
            message += "\n  " + p;
        throw PublishError(message);
    }

    PublishResult result;
    result.storage = target;
    result.ratings = std::move(ratings);
    std::vector<std::pair<std::string, std::string>> listed;
    for (auto& b : bundles) {
        listed.emplace_back(b.name, b.bytes);
        result.bundles.push_back(b.name);
    }
    // Taken over the bytes after scaling, so another --fit width changes the stamp too.
    result.update = catalogueStamp(listed);

    nlohmann::ordered_json markerList{{"images", nlohmann::ordered_json::array()}};
    for (auto& m : markers) {
        markerList["images"].push_back(m.name + ".jpg");
        result.markers.push_back(m.name);
    }
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (auto& b : bundles) {
        nlohmann::ordered_json item{{"assets_name", b.name}};
        if (auto f = features.find(b.name); f != features.end()) item["features"] = f->second;
        items.push_back(std::move(item));
    }
    // Gives {"data": [{"items": [...], "update": "..."}]}: a list holding one object.
    nlohmann::ordered_json catalogue{
        {"data", nlohmann::ordered_json::array({{{"items", items}, {"update", result.update}}})}};

    std::map<std::string, std::string> files; // storage-relative path -> bytes
    files[std::string(layout::kMarkerList)] = markerList.dump();
    files[std::string(layout::kCatalogue)] = catalogue.dump();
    for (auto& m : markers)
        files[std::string(layout::kMarkerFolder) + m.name + ".jpg"] = m.bytes;
    for (auto& b : bundles)
        files[std::string(layout::kContentFolder) + b.name] = b.bytes;

    fs::create_directories(target.parent_path());
    // Beside the target, since rename works only within one file system. mkdtemp replaces the six
    // X, so "/srv/store" is staged in a folder such as "/srv/.store.publish-a1B2c3".
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".publish-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw PublishError("publish: cannot create a folder beside " + target.string() + ": " +
                           std::strerror(errno));
    fs::path staging = pattern;
    try {
        // mkdtemp makes the folder for its owner alone (0700), but it becomes the storage itself,
        // which a server under another user has to read.
        fs::permissions(staging, fs::perms(0755));
        for (auto& [relative, bytes] : files) {
            writeDurably(staging / relative, bytes);
            // Comes after the write, which would set the time anew.
            keepTimeIfUnchanged(staging / relative, target / relative, bytes);
        }
        // Inner folders are flushed before the ones that hold them, and before the swap; the
        // target's parent follows after it to make the rename itself last.
        for (auto& folder : {staging / "MarqenMarkers", staging / "content" / "bundles",
                             staging / "content", staging / "v1", staging})
            syncFolder(folder);
        swapIn(staging, target);
        syncFolder(target.parent_path());
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(staging, ec);
        throw PublishError(std::string("publish: ") + e.what());
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
    return result;
}

} // namespace tools
