/*
 * Reads generated sample content back from disk and checks it. One set of markers and bundles is
 * written to a temporary folder before the first test; the tests share that folder and its summary
 * of names and only read them, so they can run in any order. Marker pictures are decoded with
 * OpenCV, then measured for features, texture and symmetry and found again in a slanted view.
 * Bundles go from bytes to a tinygltf model, whose nodes, accessors and embedded images are
 * inspected. The repeatability test writes a second set to its own folder and compares the bytes.
 */
#include "tools/SampleContent.h"

#include "service/TestContentService.h"
#include "tools/ContentCheck.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using service::testing::TempDir;

namespace {

// A file that cannot be opened gives an empty string, not an error, so a comparison of two files
// means something only if at least one is known to hold data.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The members are static because the content is written once for the whole suite, not once for
// each test. A test that changed the folder would change what the others see.
class SampleContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder must exist first, since the writer on the next line is given its path.
        dir = new TempDir();
        summary = tools::writeSampleContent(dir->path());
    }
    static void TearDownTestSuite() {
        delete dir;
        // Cleared so that no pointer to the deleted folder object is left if the suite is set up
        // again in the same process.
        dir = nullptr;
    }
    static TempDir* dir;
    static tools::SampleSummary summary;
};

TempDir* SampleContentTest::dir = nullptr;
tools::SampleSummary SampleContentTest::summary;

// A parse failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The caller then still gets a model, perhaps an empty one, so it must check sizes or
// pointers before it indexes.
tinygltf::Model load(const std::string& bytes) {
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            unsigned(bytes.size())))
        << err;
    return model;
}

// Every node below `root`, root included.
std::vector<int> subtree(const tinygltf::Model& model, int root) {
    // The result is also the work queue: the loop reads out.size() afresh on each pass, so
    // children appended here are visited later. With root 0 holding 1 and 2, and 1 holding 3, the
    // order is 0, 1, 2, 3. The nodes must form a tree, as a cycle would never end.
    std::vector<int> out{root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int child : model.nodes[std::size_t(out[i])].children)
            out.push_back(child);
    return out;
}

// An accessor's elements as floats (from float or unsigned short data).
std::vector<std::vector<float>> readAccessor(const tinygltf::Model& model, int index) {
    const auto& a = model.accessors[std::size_t(index)];
    const auto& view = model.bufferViews[std::size_t(a.bufferView)];
    // Two offsets add up: where the view starts in its buffer, and where the accessor starts in
    // that view.
    const auto* base =
        model.buffers[std::size_t(view.buffer)].data.data() + view.byteOffset + a.byteOffset;
    const int count = tinygltf::GetNumComponentsInType(std::uint32_t(a.type));
    const int size = tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType));
    // A stride of 0 means the elements are packed tightly, so the step is the element's own size:
    // three floats of 4 bytes give 12.
    const std::size_t stride = view.byteStride ? view.byteStride : std::size_t(count * size);
    std::vector<std::vector<float>> out;
    for (std::size_t i = 0; i < a.count; ++i) {
        std::vector<float> v;
        for (int c = 0; c < count; ++c) {
            const auto* at = base + i * stride + std::size_t(c * size);
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
                float f;
                // Copied byte by byte because the address inside the buffer need not be aligned
                // for a float.
                std::memcpy(&f, at, sizeof f);
                v.push_back(f);
            } else {
                // Any other component type fails the test here instead of passing as wrong
                // numbers. Shorts are converted without scaling, so joint 3 comes out as 3.0.
                EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
                std::uint16_t u;
                std::memcpy(&u, at, sizeof u);
                v.push_back(float(u));
            }
        }
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST_F(SampleContentTest, HasTheProductsAndAVrBundleForTheOceanPuzzle) {
    // As a set, a name listed twice counts once, so the size check below counts distinct markers.
    std::set<std::string> markers(summary.markers.begin(), summary.markers.end());
    EXPECT_TRUE(markers.count("varnelar_tidegrid"));
    EXPECT_TRUE(markers.count("varnelar_sampletidegrid"));
    EXPECT_GE(markers.size(), 3u);
    std::set<std::string> bundles(summary.bundles.begin(), summary.bundles.end());
    for (auto& m : markers) {
        // These checks return a problem or nothing, so a false result is the good one.
        EXPECT_FALSE(tools::contentNameProblem(m)) << m;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir->path() / "markers" / (m + ".jpg"))) << m;
        // Each marker needs a bundle of exactly its own name; the names ending in _vr are asked
        // for separately below.
        EXPECT_TRUE(bundles.count(m)) << m;
    }
    EXPECT_TRUE(bundles.count("varnelar_tidegrid_vr"));
    EXPECT_TRUE(bundles.count("varnelar_sampletidegrid_vr"));
    for (auto& b : bundles)
        EXPECT_TRUE(std::filesystem::is_regular_file(dir->path() / "bundles" / b)) << b;
}

TEST_F(SampleContentTest, MarkersAreTrackableAndUnambiguous) {
    // The cap of 2000 must stay above the 1500 features required below; ORB's default cap of 500
    // could never meet that.
    auto orb = cv::ORB::create(2000);
    for (auto& name : summary.markers) {
        std::string bytes = readFile(dir->path() / "markers" / (name + ".jpg"));
        EXPECT_FALSE(tools::jpegProblem(bytes)) << name;
        cv::Mat gray = cv::imdecode(std::vector<unsigned char>(bytes.begin(), bytes.end()),
                                    cv::IMREAD_GRAYSCALE);
        // ASSERT, because the steps below divide by the picture's size and read its pixels.
        ASSERT_FALSE(gray.empty()) << name;
        EXPECT_GE(std::min(gray.cols, gray.rows), 512) << name;
        EXPECT_LE(std::max(gray.cols, gray.rows), 1024) << name;

        // Many features, and corners in every part of the picture.
        std::vector<cv::KeyPoint> points;
        cv::Mat descriptors;
        orb->detectAndCompute(gray, cv::noArray(), points, descriptors);
        EXPECT_GE(points.size(), 1500u) << name;
        std::vector<cv::KeyPoint> corners;
        cv::FAST(gray, corners, 20);
        int cells[4][4] = {};
        // Counts corners in a 4 by 4 grid. In a picture 512 wide, x = 300 gives 300 * 4 / 512 =
        // 2.3, so column 2. The min keeps a point at the far edge in the last cell.
        for (auto& p : corners)
            ++cells[std::min(3, int(p.pt.y * 4 / gray.rows))]
                   [std::min(3, int(p.pt.x * 4 / gray.cols))];
        for (auto& row : cells)
            for (int count : row)
                EXPECT_GE(count, 300) << name;

        // Found again when seen at a slant from further away: matching recovers the view.
        std::vector<cv::Point2f> page = {{0, 0},
                                         {float(gray.cols), 0},
                                         {float(gray.cols), float(gray.rows)},
                                         {0, float(gray.rows)}};
        // The corners follow the same order as in page, clockwise from the top left, because they
        // are paired by index. At a width of 512 the top edge runs from x = 80 to about 317, less
        // than half its full length, and the quad stays inside the picture, so no corner is cut
        // off.
        std::vector<cv::Point2f> seen = {{80, 60},
                                         {float(gray.cols) * 0.62f, 110},
                                         {float(gray.cols) * 0.66f, float(gray.rows) * 0.7f},
                                         {50, float(gray.rows) * 0.62f}};
        cv::Mat truth = cv::getPerspectiveTransform(page, seen);
        cv::Mat view;
        cv::warpPerspective(gray, view, truth, gray.size());
        std::vector<cv::KeyPoint> viewPoints;
        cv::Mat viewDescriptors;
        orb->detectAndCompute(view, cv::noArray(), viewPoints, viewDescriptors);
        std::vector<std::vector<cv::DMatch>> knn;
        // The flat marker is the query and the slanted view the train side, which decides the
        // index used for each point list below. Hamming distance fits ORB's binary descriptors.
        cv::BFMatcher(cv::NORM_HAMMING).knnMatch(descriptors, viewDescriptors, knn, 2);
        std::vector<cv::Point2f> from, to;
        for (auto& m : knn)
            if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
                from.push_back(points[std::size_t(m[0].queryIdx)].pt);
                to.push_back(viewPoints[std::size_t(m[0].trainIdx)].pt);
            }
        ASSERT_GE(from.size(), 50u) << name;
        cv::Mat inliers;
        // RANSAC counts a pair as an inlier when it lands within 3 pixels, so wrong matches that
        // passed the ratio test do not bend the result.
        cv::Mat found = cv::findHomography(from, to, cv::RANSAC, 3.0, inliers);
        ASSERT_FALSE(found.empty()) << name;
        EXPECT_GE(cv::countNonZero(inliers), 50) << name;
        std::vector<cv::Point2f> expected, estimated;
        cv::perspectiveTransform(page, expected, truth);
        cv::perspectiveTransform(page, estimated, found);
        // Compares where the page corners land, in pixels, because matrix entries would not show
        // how large an error is on the picture.
        for (std::size_t i = 0; i < page.size(); ++i)
            EXPECT_LT(cv::norm(expected[i] - estimated[i]), 4.0) << name << " corner " << i;

        // No flat area: every 32 x 32 block has texture.
        double flattest = 1e9;
        // Looks at whole blocks only. With 600 rows the last block starts at 544, and the
        // remaining 24 rows are not measured.
        for (int y = 0; y + 32 <= gray.rows; y += 32)
            for (int x = 0; x + 32 <= gray.cols; x += 32) {
                cv::Scalar mean, dev;
                cv::meanStdDev(gray(cv::Rect(x, y, 32, 32)), mean, dev);
                flattest = std::min(flattest, dev[0]);
            }
        EXPECT_GT(flattest, 6.0) << name;

        // Not symmetric: mirrored or turned, the picture is another picture.
        for (int flip : {0, 1, -1}) {
            // Code 0 flips top to bottom, 1 left to right, and -1 does both, which is a half turn.
            // All three keep the size, so the pictures can be subtracted pixel by pixel.
            cv::Mat turned, diff;
            cv::flip(gray, turned, flip);
            cv::absdiff(gray, turned, diff);
            EXPECT_GT(cv::mean(diff)[0], 30.0) << name << " flip " << flip;
        }
    }
}

TEST_F(SampleContentTest, BundlesAreGltfBinariesWithTheirNamedRootModelsMaterialsAndMotion) {
    // Gathered over all the bundles, so a mesh looked for at the end may sit in any one of them.
    std::set<std::string> meshNames;
    int animated = 0;
    for (auto& name : summary.bundles) {
        std::string bytes = readFile(dir->path() / "bundles" / name);
        EXPECT_FALSE(tools::bundleProblem(bytes, name)) << name;
        EXPECT_GT(bytes.size(), 2u * 1024) << name;
        EXPECT_LT(bytes.size(), 1024u * 1024) << name;
        auto model = load(bytes);
        ASSERT_EQ(model.scenes.size(), 1u);
        ASSERT_EQ(model.scenes[0].nodes.size(), 1u) << name;
        int root = model.scenes[0].nodes[0];
        EXPECT_EQ(model.nodes[std::size_t(root)].name, name);
        // Taken from the scene's single root, so meshes and animation targets are checked against
        // what the scene really shows.
        auto nodes = subtree(model, root);
        int meshes = 0;
        for (int n : nodes) {
            auto& node = model.nodes[std::size_t(n)];
            // tinygltf gives -1 to a node without a mesh, such as a joint or a group.
            if (node.mesh < 0) continue;
            ++meshes;
            auto& mesh = model.meshes[std::size_t(node.mesh)];
            meshNames.insert(mesh.name);
            for (auto& p : mesh.primitives) {
                EXPECT_GE(p.material, 0) << name;
                EXPECT_TRUE(p.attributes.count("POSITION") && p.attributes.count("NORMAL")) << name;
            }
        }
        EXPECT_GT(meshes, 0) << name;
        EXPECT_FALSE(model.materials.empty()) << name;
        for (auto& a : model.animations) {
            ++animated;
            EXPECT_FALSE(a.channels.empty());
            // A channel aimed at a node outside the root's tree would move nothing that is shown.
            for (auto& c : a.channels)
                EXPECT_NE(std::find(nodes.begin(), nodes.end(), c.target_node), nodes.end())
                    << name;
        }
    }
    for (const char* mesh : {"fish_body", "fish_dorsal_fin", "coral_branches", "shell", "seabed"})
        EXPECT_TRUE(meshNames.count(mesh)) << mesh;
    EXPECT_GE(animated, 1);
}

// A masked fin shows only the texels that pass the cutoff: where the tail fin meets the body, the
// texture must be solid, the root must lie within the body's tip, and the whole fin must ride on
// the tail joint, or a gap opens between the body and the fin in every pose.
TEST_F(SampleContentTest, TheFishsTailFinIsVisibleWhereItMeetsTheBodyAndSwingsWithTheTailJoint) {
    for (const char* name : {"varnelar_tidegrid", "varnelar_reefcards"}) {
        SCOPED_TRACE(name);
        auto model = load(readFile(dir->path() / "bundles" / name));
        const tinygltf::Mesh* fish = nullptr;
        for (auto& m : model.meshes)
            if (m.name == "fish_body") fish = &m;
        ASSERT_NE(fish, nullptr);
        // The order is relied on below: primitive 0 is the body and primitive 1 the tail fin.
        ASSERT_EQ(fish->primitives.size(), 2u);
        const auto& body = fish->primitives[0];
        const auto& tail = fish->primitives[1];
        const auto& material = model.materials[std::size_t(tail.material)];
        ASSERT_EQ(material.alphaMode, "MASK");

        // The rear is the body's smallest x. The fin's root, found below, is its vertex with the
        // largest x, so a root at or above this value overlaps the body: with a rear at -0.50, a
        // root at -0.45 passes and one at -0.55 would leave a gap.
        float bodyRear = 1e9f;
        for (auto& p : readAccessor(model, body.attributes.at("POSITION")))
            bodyRear = std::min(bodyRear, p[0]);
        auto positions = readAccessor(model, tail.attributes.at("POSITION"));
        auto uvs = readAccessor(model, tail.attributes.at("TEXCOORD_0"));
        auto joints = readAccessor(model, tail.attributes.at("JOINTS_0"));
        auto weights = readAccessor(model, tail.attributes.at("WEIGHTS_0"));
        std::size_t root = 0;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (positions[i][0] > positions[root][0]) root = i;
            // Full weight on joint 3 in the first slot makes the vertex follow that joint alone. A
            // share for another joint would let the fin bend away from the tail.
            EXPECT_EQ(joints[i][0], 3.0f) << "vertex " << i;
            EXPECT_FLOAT_EQ(weights[i][0], 1.0f) << "vertex " << i;
        }
        EXPECT_GE(positions[root][0], bodyRear) << "the fin's root is behind the body";

        int texture = material.pbrMetallicRoughness.baseColorTexture.index;
        ASSERT_GE(texture, 0);
        // The picture is embedded: the texture names an image, the image a buffer view, and the
        // view a range of the binary buffer.
        const auto& image = model.images[std::size_t(model.textures[std::size_t(texture)].source)];
        const auto& view = model.bufferViews[std::size_t(image.bufferView)];
        const auto* bytes = model.buffers[std::size_t(view.buffer)].data.data() + view.byteOffset;
        // The matrix only wraps the model's bytes without copying them; the cast is needed because
        // its constructor takes a non-const pointer. IMREAD_UNCHANGED keeps the alpha channel that
        // the cutoff test needs.
        cv::Mat rays =
            cv::imdecode(cv::Mat(1, int(view.byteLength), CV_8U, const_cast<unsigned char*>(bytes)),
                         cv::IMREAD_UNCHANGED);
        ASSERT_EQ(rays.channels(), 4);
        auto texel = [&](const std::vector<float>& uv) {
            // A coordinate of exactly 1 would fall one past the end, as 64 does in a picture 64
            // wide, so it is clamped to 63. Rows need no flip, since glTF counts v from the top as
            // OpenCV counts rows.
            int x = std::clamp(int(uv[0] * float(rays.cols)), 0, rays.cols - 1);
            int y = std::clamp(int(uv[1] * float(rays.rows)), 0, rays.rows - 1);
            return rays.at<cv::Vec4b>(y, x)[3] / 255.0;
        };
        // In MASK mode a texel is drawn when its alpha is at least the cutoff, so equality passes.
        EXPECT_GE(texel(uvs[root]), material.alphaCutoff)
            << "the fin is cut away where it meets the body";
        // The rays are drawn red; a file written with red and blue swapped shows them blue.
        const auto& ray = rays.at<cv::Vec4b>(rays.rows - 1, rays.cols / 2); // BGRA
        EXPECT_GT(ray[2], 2 * ray[0]) << "the fin's rays are red";
    }
}

TEST_F(SampleContentTest, SameArgumentsGiveTheSameFiles) {
    TempDir again;
    tools::writeSampleContent(again.path());
    // The names come from the first set, so a file absent from the second reads as empty and shows
    // up as a difference.
    for (auto& name : summary.bundles)
        EXPECT_EQ(readFile(again.path() / "bundles" / name),
                  readFile(dir->path() / "bundles" / name))
            << name;
    for (auto& name : summary.markers)
        EXPECT_EQ(readFile(again.path() / "markers" / (name + ".jpg")),
                  readFile(dir->path() / "markers" / (name + ".jpg")))
            << name;
    // Only the last argument differs, so the bundle's bytes must depend on it.
    EXPECT_NE(tools::sampleBundle("x", tools::SampleModel::Fish, 1),
              tools::sampleBundle("x", tools::SampleModel::Fish, 2));
}
