/*
 * Stores prepared marker targets as a pair of files, a binary one with the image, keypoints,
 * descriptors and track points of each target and an XML list of names and sizes, and loads them
 * back. The folder route prepares each marker image and passes the set to writeDataset;
 * readDataset takes the XML list first and then walks the binary in step with it. The two must
 * agree in count, order and names. Writer and Reader share a layout without field tags, so a
 * change to the order of writes needs the same change in the reads.
 */
#include "engine/tracking/detail/Dataset.h"
#include "engine/core/Log.h"
#include "engine/tracking/detail/Codec.h"
#include "engine/tracking/vision/Vision.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace engine::tracking {

namespace detail {

namespace {

constexpr char Magic[8] = {'V', 'A', 'R', 'N', 'T', 'R', 'K', '1'};

// Collects the whole file in memory. Values go in as they lie in memory, so the file has the byte
// order of the machine that wrote it, and the type named at each pod call fixes the field's width.
class Writer {
public:
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const char*>(p);
        data.insert(data.end(), c, c + n);
    }
    template <class T> void pod(T v) { bytes(&v, sizeof v); }
    void str(const std::string& s) {
        pod<std::uint32_t>(std::uint32_t(s.size()));
        bytes(s.data(), s.size());
    }
    std::vector<char> data;
};

// A cursor over bytes it does not own: the vector must outlive the Reader. pos never passes
// data.size(), so the subtraction in the bounds checks cannot wrap.
class Reader {
public:
    explicit Reader(const std::vector<char>& d) : data(d) {}
    bool bytes(void* p, std::size_t n) {
        if (n > data.size() - pos) return false;
        std::memcpy(p, data.data() + pos, n);
        pos += n;
        return true;
    }
    template <class T> bool pod(T& v) { return bytes(&v, sizeof v); }
    // Checks the length against the limit and the bytes left before it copies, so a corrupt length
    // cannot cause a huge allocation. On failure the length itself may already be consumed, so
    // callers give up rather than retry.
    bool str(std::string& s, std::size_t limit = 4096) {
        std::uint32_t n;
        if (!pod(n) || n > limit || n > data.size() - pos) return false;
        s.assign(data.data() + pos, n);
        pos += n;
        return true;
    }
    std::size_t left() const { return data.size() - pos; }
    const std::vector<char>& data;
    std::size_t pos = 0;
};

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s)
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    return out;
}

// Works in a single pass, so the result of a replacement is not looked at again: "&amp;lt;"
// becomes "&lt;" and not "<". An ampersand that starts none of the five entities stays as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        static const std::pair<const char*, char> table[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (auto [e, c] : table)
            if (s.compare(i, std::strlen(e), e) == 0) {
                out += c;
                i += std::strlen(e) - 1;
                done = true;
                break;
            }
        if (!done) out += '&';
    }
    return out;
}

} // namespace

bool writeDataset(const std::string& datPath, const std::string& xmlPath,
                  const std::vector<std::shared_ptr<const PreparedTarget>>& targets) {
    Writer w;
    w.bytes(Magic, sizeof Magic);
    w.pod<std::uint32_t>(std::uint32_t(targets.size()));
    for (const auto& t : targets) {
        w.str(t->name);
        w.pod<float>(t->scale);
        w.pod<std::int32_t>(t->imageWidth);
        w.pod<std::int32_t>(t->imageHeight);
        std::vector<unsigned char> png = t->packed;
        if (png.empty()) png = detail::encodePng(t->gray);
        w.pod<std::uint32_t>(std::uint32_t(png.size()));
        w.bytes(png.data(), png.size());
        w.pod<std::uint32_t>(std::uint32_t(t->keypoints.size()));
        for (const auto& k : t->keypoints) {
            for (float f : {k.pt.x, k.pt.y, k.size, k.angle, k.response})
                w.pod<float>(f);
            w.pod<std::int32_t>(k.octave);
        }
        // No row count is stored: readDataset takes one 32-byte row per keypoint, so the
        // descriptors must have as many rows as there are keypoints.
        for (int r = 0; r < t->descriptors.rows; ++r)
            w.bytes(t->descriptors.ptr(r), 32);
        w.pod<std::uint32_t>(std::uint32_t(t->trackPoints.size()));
        for (const auto& p : t->trackPoints) {
            w.pod<float>(p.x);
            w.pod<float>(p.y);
        }
    }
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TargetSet version=\"1\" data=\""
        << escape(std::filesystem::path(datPath).filename().string()) << "\">\n";
    for (const auto& t : targets) {
        // The height follows from the width and the pixel ratio: scale 0.2 with 1000 by 1500 px
        // gives size="0.2 0.3".
        xml << "  <ImageTarget name=\"" << escape(t->name) << "\" size=\"" << t->scale << " "
            << t->scale * float(t->imageHeight) / float(t->imageWidth) << "\" pixels=\""
            << t->imageWidth << " " << t->imageHeight << "\"/>\n";
    }
    xml << "</TargetSet>\n";
    std::ofstream dat(datPath, std::ios::binary | std::ios::trunc);
    dat.write(w.data.data(), std::streamsize(w.data.size()));
    std::ofstream x(xmlPath, std::ios::trunc);
    x << xml.str();
    // Buffered bytes may be written out only on close, so the streams are closed before their
    // state is tested; a failed open shows up here as well.
    dat.close();
    x.close();
    if (!dat || !x) {
        Log::warning("Dataset cannot be written: " + datPath);
        return false;
    }
    return true;
}

std::optional<std::vector<PreparedTarget>> readDataset(const std::string& datPath,
                                                       const std::string& xmlPath) {
    auto list = vision::readDatasetList(xmlPath);
    if (!list) return std::nullopt;
    std::ifstream in(datPath, std::ios::binary);
    std::vector<char> bytes;
    // A file that does not open leaves bytes empty and is then rejected by the magic check.
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    auto bad = [&] {
        Log::warning("Dataset file is malformed: " + datPath);
        return std::nullopt;
    };
    Reader r(bytes);
    char magic[8];
    std::uint32_t count;
    if (!r.bytes(magic, 8) || std::memcmp(magic, Magic, 8) != 0 || !r.pod(count)) return bad();
    if (count != list->size()) {
        Log::warning("Dataset files disagree: " + datPath + " and " + xmlPath);
        return std::nullopt;
    }
    std::vector<PreparedTarget> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        PreparedTarget t;
        std::uint32_t pngSize, nk, nt;
        std::int32_t w, h;
        if (!r.str(t.name) || !r.pod(t.scale) || !r.pod(w) || !r.pod(h) || !r.pod(pngSize) ||
            pngSize > r.left())
            return bad();
        if (t.name != (*list)[i].name) {
            Log::warning("Dataset files disagree: " + datPath + " and " + xmlPath);
            return std::nullopt;
        }
        // The width in the XML list wins over the scale stored in the binary, so a size edited in
        // the XML takes effect without rewriting the binary.
        t.scale = (*list)[i].width;
        std::vector<unsigned char> png(pngSize);
        r.bytes(png.data(), pngSize);
        t.gray = detail::decodeImage(png, 1);
        if (t.gray.empty() || w < MinimumSize || h < MinimumSize || w > 1 << 20 || h > 1 << 20)
            return bad();
        t.imageWidth = w;
        t.imageHeight = h;
        t.working = t.gray.size();
        // A keypoint takes 6 values of 4 bytes plus a 32-byte descriptor, 56 in all, so with 5600
        // bytes left at most 100 are accepted. This bound covers the reads in both loops below,
        // which is why their results go unchecked.
        if (!r.pod(nk) || nk > r.left() / (6 * 4 + 32)) return bad();
        t.keypoints.resize(nk);
        for (auto& k : t.keypoints) {
            float f[5];
            std::int32_t octave;
            for (float& v : f)
                r.pod(v);
            r.pod(octave);
            k = cv::KeyPoint(f[0], f[1], f[2], f[3], f[4], octave);
        }
        t.descriptors.create(int(nk), 32, CV_8U);
        for (std::uint32_t k = 0; k < nk; ++k)
            r.bytes(t.descriptors.ptr(int(k)), 32);
        if (!r.pod(nt) || nt > r.left() / 8) return bad();
        t.trackPoints.resize(nt);
        for (auto& p : t.trackPoints) {
            r.pod(p.x);
            r.pod(p.y);
        }
        // Keypoints are in pixels of the decoded image. The negated test also rejects NaN, for
        // which these comparisons are false.
        for (const auto& k : t.keypoints)
            if (!(k.pt.x >= 0 && k.pt.y >= 0 && k.pt.x < t.gray.cols && k.pt.y < t.gray.rows))
                return bad();
        if (int(nk) < MinimumFeatures || int(nt) < MinimumFeatures) return bad();
        t.makeLook();
        // A set of many targets would hold every working image: keep them as read.
        t.pack(std::move(png));
        out.push_back(std::move(t));
    }
    if (r.left() != 0) return bad();
    return out;
}

} // namespace detail

namespace vision {

// Scans the text with a pattern instead of parsing XML: name and size must come first and in this
// order, as writeDataset writes them. An element in another form is passed over without a warning,
// and a list without elements comes back empty.
std::optional<std::vector<DatasetEntry>> readDatasetList(const std::string& xmlPath) {
    std::ifstream in(xmlPath);
    if (!in) {
        Log::warning("Dataset file cannot be read: " + xmlPath);
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("<TargetSet") == std::string::npos) {
        Log::warning("Dataset file is malformed: " + xmlPath);
        return std::nullopt;
    }
    std::vector<DatasetEntry> out;
    static const std::regex element(
        R"re(<ImageTarget\s+name="([^"]*)"\s+size="([^" ]+) ([^"]+)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
         it != std::sregex_iterator(); ++it) {
        DatasetEntry e;
        e.name = detail::unescape((*it)[1]);
        try {
            e.width = std::stof((*it)[2]);
            e.height = std::stof((*it)[3]);
        } catch (const std::exception&) {
            Log::warning("Dataset file is malformed: " + xmlPath);
            return std::nullopt;
        }
        if (!(e.width > 0 && e.height > 0)) {
            Log::warning("Dataset file is malformed: " + xmlPath);
            return std::nullopt;
        }
        out.push_back(e);
    }
    return out;
}

bool writeDatasetFromFolder(const std::string& markerDir, const std::string& datPath,
                            const std::string& xmlPath) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(markerDir, ec))
        if (e.path().extension() == ".jpg") files.push_back(e.path());
    // Directory order is unspecified; sorting gives the same target order for the same files.
    std::sort(files.begin(), files.end());
    std::vector<std::shared_ptr<const detail::PreparedTarget>> set;
    for (const auto& f : files) {
        std::string why;
        auto t = detail::prepareFile(f.string(), &why);
        if (!t) {
            Log::warning("Marker image " + why + ", no target made: " + f.string());
            continue;
        }
        t->name = f.stem().string();
        // The folder gives no sizes, so each target gets width 1 and a height from its pixel
        // ratio, 1.5 for 1000 by 1500 px.
        t->scale = 1;
        set.push_back(std::make_shared<const detail::PreparedTarget>(std::move(*t)));
    }
    return detail::writeDataset(datPath, xmlPath, set);
}

} // namespace vision

} // namespace engine::tracking
