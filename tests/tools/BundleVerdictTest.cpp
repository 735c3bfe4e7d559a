// One verdict on a bundle: broken files are refused by publish, `bundle info`, `bundle preview`
// and the app's loader alike, with the same reason, and a refused publish leaves the storage as
// it was. Also what publish does for makers: NAME.glb, the size on a page, --fit.
#include "engine/bundles/BundleCheck.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "service/TestContentService.h"
#include "tools/ContentCheck.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"
#include "tools/detail/GlbWriter.h"
#include "tools/detail/Mesh.h"

#include "Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using service::testing::TempDir;

namespace {

using toolstest::readFile;
using toolstest::writeFile;

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = readFile(e.path());
    return out;
}

// A PNG header that claims a picture of this size (the loader reads no further).
std::vector<unsigned char> pngHeader(std::uint32_t w, std::uint32_t h) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<unsigned char>(v >> s));
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// A small textured pole, its root node named `root`; `picture` is its texture.
std::string pole(const std::string& root, const std::vector<unsigned char>& picture,
                 float height = 1) {
    tools::detail::GlbWriter w;
    const float radius = std::min(0.05f, height / 10);
    const int texture = w.addTexture(picture, "image/png");
    const int material = w.addMaterial("paint", {1, 1, 1, 1}, 0, 1, texture);
    const int node = w.addNode(root, -1, -1);
    w.addNode(
        "shaft",
        w.addMesh("shaft", tools::detail::ellipsoid({radius, height / 2, radius}, 8, 6), material),
        node, {{0, height / 2, 0}});
    return w.write();
}

std::vector<unsigned char> goodPng() {
    // One white pixel.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
        0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
        0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return {std::begin(png), std::end(png)};
}

// The GLB with its JSON changed by `edit` (the binary chunk kept).
std::string editJson(const std::string& glb, const std::function<void(json&)>& edit) {
    std::uint32_t length = 0;
    std::memcpy(&length, glb.data() + 12, 4);
    json doc = json::parse(glb.substr(20, length));
    edit(doc);
    std::string text = doc.dump();
    while (text.size() % 4)
        text += ' ';
    std::string out = glb.substr(0, 12);
    const auto n = static_cast<std::uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    out += "JSON" + text + glb.substr(20 + length);
    const auto total = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + 8, &total, 4);
    return out;
}

int positionAccessor(const json& doc) {
    return doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>();
}

struct Run {
    int status = -1;
    std::string output;
};

Run run(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    Run r;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        r.output.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!r.output.empty() && r.output.back() == '\n')
        r.output.pop_back();
    return r;
}

// The app's read path: the bundle read from its file, then its template loaded.
std::string appLoads(const fs::path& file, const std::string& node) {
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    auto request = engine::BundleRequest::get("file://" + file.string());
    while (!request->isDone())
        rt.step();
    std::string error = request->error();
    if (auto bundle = request->bundle()) {
        auto load = bundle->loadTemplateAsync(node);
        while (!load->isDone())
            rt.step();
        error = load->error();
    }
    while (engine::Bundle::decoding() > 0)
        rt.step();
    return error;
}

} // namespace

TEST(BundleVerdict, BrokenFilesAreRefusedByEveryToolWithTheSameReason) {
    const std::string good = pole("pole", goodPng());
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason; // a part of the loader's reason
    };
    const Case cases[] = {
        {"an accessor past its buffer view",
         editJson(good, [](json& d) { d["accessors"][positionAccessor(d)]["count"] = 100000; }),
         "past its buffer view"},
        {"indices past the vertex count",
         editJson(good,
                  [](json& d) {
                      auto& a = d["accessors"][positionAccessor(d)];
                      a["count"] = 3;
                      for (auto& [k, v] : d["meshes"][0]["primitives"][0]["attributes"].items())
                          d["accessors"][v.get<int>()]["count"] = 3;
                  }),
         "index"},
        {"a 100000x100000 picture", pole("pole", pngHeader(100000, 100000)), "100000x100000"},
        {"no node named after the file", pole("stick", goodPng()),
         "no node named \"pole\" (its nodes: \"stick\", \"shaft\")"},
        {"a picture in a file of its own",
         editJson(good,
                  [](json& d) {
                      d["images"][0] = {{"uri", "paint.png"}};
                  }),
         "paint.png"},
    };
    TempDir tmp;
    const fs::path src = tmp.path() / "src", storage = tmp.path() / "storage";
    writeFile(src / "markers/pole.jpg", [] {
        auto j = tools::sampleMarker("pole", 0, 3, 320, 240);
        return std::string(j.begin(), j.end());
    }());
    writeFile(src / "bundles/pole", good);
    ASSERT_TRUE(engine::checkBundle(
                    {reinterpret_cast<const std::uint8_t*>(good.data()), good.size()}, "pole")
                    .ok());
    tools::publish(src, storage);
    const auto published = snapshot(storage);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto verdict = engine::checkBundle(
            {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, "pole");
        ASSERT_FALSE(verdict.ok());
        EXPECT_NE(verdict.error.find(c.reason), std::string::npos) << verdict.error;
        EXPECT_EQ(verdict.error.find('\n'), std::string::npos) << "one line";
        const fs::path file = tmp.path() / "cases" / "pole";
        writeFile(file, c.bytes);

        // publish: refused with that reason, no second error for the marker, storage untouched.
        writeFile(src / "bundles/pole", c.bytes);
        try {
            tools::publish(src, storage);
            ADD_FAILURE() << "published";
        } catch (const tools::PublishError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("bundles/pole: " + verdict.error), std::string::npos) << message;
            EXPECT_EQ(message.find("has no bundle"), std::string::npos) << message;
        }
        EXPECT_EQ(snapshot(storage), published);

        // bundle info and bundle preview: the same line, exit 1, no picture.
        const std::string line = file.string() + ": " + verdict.error;
        const auto info = run({VARNELAR_EXE, "bundle", "info", file.string()});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.output, line);
        const fs::path png = tmp.path() / "look.png";
        const auto preview =
            run({VARNELAR_EXE, "bundle", "preview", file.string(), "--out", png.string()});
        EXPECT_EQ(preview.status, 1);
        EXPECT_EQ(preview.output, line);
        EXPECT_FALSE(fs::exists(png));

        // The app's loader comes to the same reason.
        const std::string app = appLoads(file, "pole");
        EXPECT_NE(app.find(verdict.error), std::string::npos) << app;
    }
}

TEST(BundleVerdict, PublishTakesGlbNamesSaysHowBigContentStandsAndFitsIt) {
    TempDir tmp;
    const fs::path src = tmp.path() / "src", storage = tmp.path() / "storage";
    auto marker = [&](const std::string& name) {
        auto j = tools::sampleMarker(name, 1, 7, 320, 240);
        writeFile(src / "markers" / (name + ".jpg"), std::string(j.begin(), j.end()));
    };
    marker("tall"), marker("tiny"), marker("fine");
    writeFile(src / "bundles/tall.glb", pole("tall", goodPng(), 9)); // from a glTF tool
    writeFile(src / "bundles/tiny", pole("tiny", goodPng(), 0.01f));
    writeFile(src / "bundles/fine", pole("fine", goodPng(), 0.5f));
    {
        engine::LogCapture log;
        const auto result = tools::publish(src, storage);
        EXPECT_EQ(result.bundles, (std::vector<std::string>{"fine", "tall", "tiny"}));
        std::vector<std::string> warned;
        for (auto& w : log.warnings())
            if (w.find("page widths on its page") != std::string::npos)
                warned.push_back(w.substr(0, w.find(':')));
        EXPECT_EQ(warned, (std::vector<std::string>{"bundles/tall.glb", "bundles/tiny"}));
        bool said = false;
        for (auto& t : log.texts())
            said |=
                t.find("bundles/tall.glb: published as the bundle \"tall\"") != std::string::npos;
        EXPECT_TRUE(said);
    }
    auto size = [&](const std::string& name) {
        const std::string bytes = readFile(storage / "content/bundles" / name);
        return tools::bundleVerdict(bytes, name).size;
    };
    EXPECT_NEAR(size("tall").y, 9, 1e-3);
    EXPECT_NEAR(size("fine").y, 0.5, 1e-3);

    // --fit: every bundle on a page to one page width, one of them to a half.
    tools::PublishOptions fit;
    fit.fitAll = 1;
    fit.fit["fine"] = 0.5f;
    {
        engine::LogCapture log;
        tools::publish(src, storage, fit);
        for (auto& w : log.warnings())
            EXPECT_EQ(w.find("page widths on its page"), std::string::npos) << w;
    }
    EXPECT_NEAR(size("tall").y, 1, 1e-3);
    EXPECT_NEAR(size("tiny").y, 1, 1e-3);
    EXPECT_NEAR(size("fine").y, 0.5, 1e-3);
    // The scale is on the root: the app's loader reads the fitted file as it reads any other.
    const std::string fitted = readFile(storage / "content/bundles/tall");
    EXPECT_TRUE(tools::bundleVerdict(fitted, "tall").ok());

    fit.fit = {{"nosuch", 1.0f}};
    EXPECT_THROW(tools::publish(src, storage, fit), tools::PublishError);
}

// A 3D tool's usual skinned export: the rig at the root, the mesh and the bones below it. Named
// after the mesh instead of the root, the bundle loads without the clip and the bones: said by
// the check, by publish and by the app's loader, and not said when the root carries the name.
TEST(BundleVerdict, WhatANodeBelowTheRootLeavesOutIsSaid) {
    tools::detail::GlbWriter w;
    const int rig = w.addNode("rig", -1, -1);
    const int bone = w.addNode("bone", -1, rig);
    const auto body = tools::detail::ellipsoid({0.3f, 0.05f, 0.05f}, 8, 6);
    const std::vector<tools::detail::VertexSkin> skin(body.positions.size());
    const int eel = w.addNode(
        "eel", w.addMesh("eel", {{&body, w.addMaterial("skin", {1, 1, 1, 1}, 0, 1)}}, skin), rig);
    w.addSkin(eel, {bone}, {glm::mat4(1)});
    const int swim = w.addAnimation("swim");
    w.addRotationChannel(swim, bone, {0, 1}, {glm::quat(1, 0, 0, 0), glm::quat(0.9f, 0, 0.43f, 0)});
    const std::string glb = w.write();

    const auto below = tools::bundleVerdict(glb, "eel");
    ASSERT_TRUE(below.ok()) << below.error;
    ASSERT_EQ(below.warnings.size(), 2u);
    for (const auto& line : below.warnings)
        EXPECT_NE(line.find("\"eel\" is a child of \"rig\"; name the root node \"eel\""),
                  std::string::npos)
            << line;
    EXPECT_NE(below.warnings[0].find("1 of 1 joints are outside \"eel\""), std::string::npos);
    EXPECT_NE(below.warnings[1].find("clip \"swim\" moves only nodes outside \"eel\""),
              std::string::npos);
    EXPECT_TRUE(tools::bundleVerdict(glb, "rig").warnings.empty());

    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    auto j = tools::sampleMarker("eel", 1, 7, 320, 240);
    writeFile(src / "markers/eel.jpg", std::string(j.begin(), j.end()));
    writeFile(src / "bundles/eel.glb", glb);
    engine::LogCapture log;
    tools::publish(src, tmp.path() / "storage");
    int said = 0;
    for (auto& line : log.warnings())
        said +=
            line.rfind("bundles/eel.glb: ", 0) == 0 && line.find("\"rig\"") != std::string::npos;
    EXPECT_EQ(said, 2);

    log.clear();
    EXPECT_EQ(appLoads(src / "bundles/eel.glb", "eel"), "");
    said = 0;
    for (auto& line : log.warnings())
        said += line.find("\"eel\" is a child of \"rig\"") != std::string::npos;
    EXPECT_EQ(said, 2);
}

// A bundle larger than any web-request body held in memory (32 MiB) is read from its file: the
// loader's own limit is what bounds it.
TEST(BundleVerdict, ABundleOver32MiBIsReadFromItsFile) {
    TempDir tmp;
    std::string glb = pole("big", goodPng());
    // 40 MiB more in the binary chunk, which the buffer then claims: data no view uses.
    std::uint32_t jsonLength = 0, binLength = 0;
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    std::memcpy(&binLength, glb.data() + 20 + jsonLength, 4);
    const std::uint32_t extra = 40u << 20;
    glb.append(extra, '\0');
    binLength += extra;
    std::memcpy(glb.data() + 20 + jsonLength, &binLength, 4);
    glb = editJson(glb, [&](json& d) { d["buffers"][0]["byteLength"] = binLength; });
    ASSERT_GT(glb.size(), std::size_t(engine::WebRequest::MaxMemoryBody));
    const fs::path file = tmp.path() / "big";
    writeFile(file, glb);
    EXPECT_EQ(appLoads(file, "big"), "");
}
