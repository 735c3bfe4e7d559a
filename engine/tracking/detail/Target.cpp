/*
 * Turns a marker image into what search and alignment read: a grey working image, ORB keypoints
 * with descriptors, corner points to follow and a tiny thumbnail. prepareFile reads the bytes,
 * decodeForWorking shrinks them while decoding, and prepare builds the target or gives a reason
 * for refusing it. Afterwards pack can swap the pixels for PNG bytes, and image() then gets them
 * back through one process-wide cache guarded by a mutex. The thumbnail is made from the pixels,
 * so it has to be filled before packing.
 */
#include "engine/tracking/detail/Target.h"
#include "engine/tracking/detail/Codec.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>

namespace engine::tracking::detail {

// The half-pixel terms keep pixel centres aligned: at a scale of 2, working pixel 0 maps to 0.5,
// midway between original pixels 0 and 1. Each axis has its own scale because the working size is
// rounded to whole pixels.
cv::Matx33d PreparedTarget::toImage() const {
    const double sx = double(imageWidth) / working.width, sy = double(imageHeight) / working.height;
    return {sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1};
}

cv::Size imageSize(const std::vector<unsigned char>& b) {
    const std::size_t n = b.size();
    if (n > 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        auto be32 = [&](std::size_t i) {
            return int((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
        };
        return {be32(16), be32(20)};
    }
    if (n > 4 && b[0] == 0xFF && b[1] == 0xD8) {
        std::size_t i = 2;
        // The furthest byte read below is i + 8, so this bound keeps a truncated file from being
        // read past its end.
        while (i + 9 < n) {
            if (b[i] != 0xFF) return {};
            const int marker = b[i + 1];
            // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            const std::size_t len = (b[i + 2] << 8) | b[i + 3];
            // C0 to CF are frame headers, which hold the size, except C4 (Huffman tables), C8
            // (reserved) and CC (arithmetic coding conditions).
            const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                             marker != 0xCC;
            if (sof) return {(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]};
            // The segment length counts its own two bytes but not the marker's two.
            i += 2 + len;
        }
    }
    return {};
}

void PreparedTarget::makeLook() {
    cv::Mat small;
    cv::resize(gray, small, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    small.convertTo(look, CV_32F);
    look -= cv::mean(look)[0];
    const double n = cv::norm(look);
    // A uniform image has norm 0 and stays all zeros, so it correlates 0 with everything and is
    // never reported as alike.
    if (n > 0) look /= n;
}

bool lookAlike(const PreparedTarget& a, const PreparedTarget& b) {
    if (a.look.empty() || b.look.empty()) return false;
    const double ra = double(a.imageWidth) / a.imageHeight,
                 rb = double(b.imageWidth) / b.imageHeight;
    if (std::abs(ra - rb) > 0.03 * std::max(ra, rb)) return false;
    // Correlation of the small copies: 40 distinct sample pages stay below 0.6 with each other.
    return a.look.dot(b.look) > 0.95;
}

namespace {

// The working images of packed targets decoded last, newest first.
class UnpackedImages {
public:
    static constexpr std::size_t Capacity = 48;

    // Decoding runs outside the lock so that one slow image does not hold up other threads. Two
    // threads missing the same id may both decode and insert it; the spare entry just ages out. A
    // failed decode is cached as an empty image and not retried while it stays in the list. The
    // returned Mat shares its pixels with the cache, so callers must not write to it.
    cv::Mat get(std::uint64_t id, const std::vector<unsigned char>& png) {
        {
            std::lock_guard lock(_mutex);
            for (auto it = _recent.begin(); it != _recent.end(); ++it)
                if (it->first == id) {
                    _recent.splice(_recent.begin(), _recent, it);
                    return it->second;
                }
        }
        cv::Mat image;
        try {
            image = detail::decodeImage(png, 1);
        } catch (const cv::Exception&) {
        }
        std::lock_guard lock(_mutex);
        _recent.emplace_front(id, image);
        if (_recent.size() > Capacity) _recent.pop_back();
        return image;
    }

private:
    std::mutex _mutex;
    std::list<std::pair<std::uint64_t, cv::Mat>> _recent;
};

UnpackedImages& unpacked() {
    static UnpackedImages* images = new UnpackedImages; // outlives every tracker thread
    return *images;
}

} // namespace

cv::Mat PreparedTarget::image() const {
    if (!gray.empty() || packed.empty()) return gray;
    return unpacked().get(packId, packed);
}

// Each call takes a fresh id, so a target packed again cannot be served its earlier image from the
// cache. The members are written without a lock: pack before sharing the target between threads.
void PreparedTarget::pack(std::vector<unsigned char> png) {
    static std::atomic<std::uint64_t> next{1};
    packed = std::move(png);
    packId = next++;
    gray.release();
}

cv::Mat decodeForWorking(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return {};
    try {
        // The header tells the size; JPEG decoders scale by 2, 4, 8 almost for free.
        int w = 0, h = 0;
        if (!imageSize(bytes, w, h)) return {};
        const int longSide = std::max(w, h);
        int denominator = 1;
        // Each step leaves the long side at or above WorkingSize, so prepare only ever shrinks
        // further: 3000 px is decoded at a quarter, giving 750.
        if (longSide >= WorkingSize * 8)
            denominator = 8;
        else if (longSide >= WorkingSize * 4)
            denominator = 4;
        else if (longSide >= WorkingSize * 2)
            denominator = 2;
        return decodeGrayReduced(bytes, denominator);
    } catch (const cv::Exception&) {
        return {};
    }
}

std::optional<PreparedTarget> prepare(const cv::Mat& image, int originalWidth, int originalHeight,
                                      std::string* why) {
    if (image.empty()) {
        if (why) *why = "does not decode";
        return std::nullopt;
    }
    if (std::min(originalWidth, originalHeight) < MinimumSize) {
        if (why)
            *why = "is too small to track (" + std::to_string(originalWidth) + "x" +
                   std::to_string(originalHeight) + ")";
        return std::nullopt;
    }
    PreparedTarget t;
    t.imageWidth = originalWidth;
    t.imageHeight = originalHeight;
    cv::Mat gray = image;
    if (gray.channels() == 3) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    // An image already smaller than WorkingSize is not enlarged, only cloned, so that the target
    // owns its pixels.
    const double f = double(WorkingSize) / std::max(gray.cols, gray.rows);
    if (f < 1)
        cv::resize(gray, t.gray, cv::Size(), f, f, cv::INTER_AREA);
    else
        t.gray = gray.clone();
    t.working = t.gray.size();

    // Features at several scales, each spread by keeping the strongest per grid cell, so that
    // a marker far from the camera still has features of its own size to match; the smaller
    // scales once more blurred, as a fast pan shows them.
    auto orb = cv::ORB::create(1200, 1.25f, 2, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    const std::pair<double, double> scales[] = {{1.0, 0},    {0.62, 0},   {0.38, 0},  {0.24, 0},
                                                {0.62, 2.5}, {0.38, 2.5}, {0.24, 2.5}};
    for (auto [s, blur] : scales) {
        cv::Mat level = t.gray;
        if (s < 1) cv::resize(t.gray, level, cv::Size(), s, s, cv::INTER_AREA);
        // A 640x160 image gives 61 px of height at 0.38 and is kept, but 38 px at 0.24 and is
        // skipped.
        if (std::min(level.cols, level.rows) < 48) continue;
        // This blurs in place. At scale 1 `level` still shares its pixels with t.gray, so a
        // blurred entry in the table needs a scale below 1.
        if (blur > 0) cv::GaussianBlur(level, level, cv::Size(), blur);
        std::vector<cv::KeyPoint> all;
        orb->detect(level, all);
        const int cells = 6;
        std::vector<std::vector<cv::KeyPoint>> grid(cells * cells);
        for (const auto& k : all) {
            int cx = std::min(cells - 1, int(k.pt.x * cells / level.cols));
            int cy = std::min(cells - 1, int(k.pt.y * cells / level.rows));
            grid[cy * cells + cx].push_back(k);
        }
        std::vector<cv::KeyPoint> kept;
        for (auto& cell : grid) {
            std::sort(cell.begin(), cell.end(),
                      [](const auto& a, const auto& b) { return a.response > b.response; });
            for (std::size_t i = 0; i < std::min<std::size_t>(cell.size(), 9); ++i)
                kept.push_back(cell[i]);
        }
        cv::Mat desc;
        // compute may drop keypoints too near the edge, and removes them from `kept` as well, so
        // rows and keypoints stay paired. It reads positions in level pixels, so it must run
        // before the rescaling below.
        orb->compute(level, kept, desc);
        for (auto& k : kept) {
            // Back to working pixels, by pixel centres: x = 11.5 at scale 0.24 becomes 12 / 0.24 -
            // 0.5 = 49.5.
            k.pt = (k.pt + cv::Point2f(0.5f, 0.5f)) / float(s) - cv::Point2f(0.5f, 0.5f);
            k.size /= float(s);
        }
        // Both are appended in the same order: descriptor row i belongs to keypoint i, which the
        // search relies on when it looks up a hit.
        t.keypoints.insert(t.keypoints.end(), kept.begin(), kept.end());
        t.descriptors.push_back(desc);
    }
    if (int(t.keypoints.size()) < MinimumFeatures) {
        if (why) *why = "has too few features to track";
        return std::nullopt;
    }

    cv::Mat mask(t.gray.size(), CV_8U, cv::Scalar(0));
    const int border = 10;
    // A short side under 48 px yields no keypoints and has returned above, so this rectangle is at
    // least 28 px each way.
    mask(cv::Rect(border, border, t.gray.cols - 2 * border, t.gray.rows - 2 * border)).setTo(255);
    // Spacing grows with the image: 14 px at a long side of 640, and never under 8.
    cv::goodFeaturesToTrack(t.gray, t.trackPoints, 300, 0.01,
                            std::max(8, std::max(t.gray.cols, t.gray.rows) / 45), mask, 7);
    if (int(t.trackPoints.size()) < MinimumFeatures) {
        if (why) *why = "has too few features to track";
        return std::nullopt;
    }
    t.makeLook();
    return t;
}

// An unreadable file leaves `bytes` empty, which ends in prepare's "does not decode"; the zero
// sizes are not looked at then.
std::optional<PreparedTarget> prepareFile(const std::string& path, std::string* why) {
    std::vector<unsigned char> bytes;
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    cv::Mat img = decodeForWorking(bytes);
    int w = 0, h = 0;
    if (!img.empty()) {
        // The reduced decode scales by a power of two; the header gives the true size.
        auto size = imageSize(bytes);
        w = size.width > 0 ? size.width : img.cols;
        h = size.height > 0 ? size.height : img.rows;
    }
    return prepare(img, w, h, why);
}

} // namespace engine::tracking::detail
