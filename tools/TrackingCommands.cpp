/*
 * Rates marker images and turns a folder of them into a prepared pair of .dat and .xml files.
 * rateImages reports on its stream and keeps going past images that do not decode. writeDataset
 * builds the pair in a temporary folder beside the target, reads the list back to see that at
 * least one target came out, and only then renames the files into place.
 */
#include "tools/TrackingCommands.h"

#include "engine/tracking/MarkerRating.h"
#include "tools/MarkerRatings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace tools {

namespace fs = std::filesystem;

bool rateImages(const std::vector<std::string>& files, std::ostream& out) {
    bool allRead = true;
    for (const auto& file : files) {
        auto image = engine::tracking::readImageFile(file);
        if (!image) {
            out << file << ": does not decode\n";
            allRead = false;
            continue;
        }
        out << describeRating(file, engine::tracking::rateMarker(*image)) << "\n";
    }
    return allRead;
}

DatasetFiles writeDataset(const fs::path& markerDir, const fs::path& out) {
    std::error_code ec;
    if (!fs::is_directory(markerDir, ec))
        throw DatasetError("dataset: " + markerDir.string() + " is not a folder");
    // The path is made absolute first, so that a bare name such as sets still has a parent folder.
    // A trailing slash, as in sets/, leaves no file name and is refused.
    const fs::path target = fs::absolute(out).lexically_normal();
    if (!target.has_filename()) throw DatasetError("dataset: --out needs a file name");
    const std::string name = target.filename().string();
    fs::create_directories(target.parent_path(), ec);

    // Written beside the target under the final names (the ".xml" names its ".dat"), then moved
    // into place, so that a failure leaves an earlier pair whole.
    std::string pattern = (target.parent_path() / ("." + name + ".dataset-XXXXXX")).string();
    // mkdtemp overwrites the six X characters in the string itself, so the staging path is taken
    // from pattern only afterwards.
    if (!::mkdtemp(pattern.data()))
        throw DatasetError("dataset: cannot create a folder beside " + target.string() + ": " +
                           std::strerror(errno));
    const fs::path staging = pattern;
    DatasetFiles files{target.string() + ".dat", target.string() + ".xml", {}};
    const fs::path dat = staging / files.dat.filename(), xml = staging / files.xml.filename();
    try {
        if (!engine::tracking::writeDatasetFromFolder(markerDir.string(), dat.string(),
                                                      xml.string()))
            throw DatasetError("dataset: cannot write " + target.string() + ".dat");
        auto list = engine::tracking::readDatasetList(xml.string());
        if (!list || list->empty())
            throw DatasetError("dataset: no marker image in " + markerDir.string() +
                               " can be tracked (<name>.jpg)");
        files.targets = std::move(*list);
        fs::rename(dat, files.dat);
        fs::rename(xml, files.xml);
    } catch (const fs::filesystem_error& e) {
        // This overload reports trouble in ec instead of throwing, so a failed cleanup does not
        // hide the first error.
        fs::remove_all(staging, ec);
        throw DatasetError(std::string("dataset: ") + e.what());
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
    fs::remove_all(staging, ec);
    return files;
}

} // namespace tools
