/*
 * Builds meshes from primitives and raw arrays and checks that indices, normals and bounds agree.
 * Triangles are lists of three indices per part, and each index must name an existing vertex.
 * Input that breaks this is refused as a whole, leaving an existing mesh and its revision as they
 * were.
 */
#include "engine/assets/Mesh.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Every front face (clockwise seen from the front) must face the way its vertex normals point.
int facesAgainstNormals(const Mesh& m) {
    int wrong = 0;
    const auto& v = m.vertices();
    const auto& n = m.normals();
    for (int s = 0; s < m.partCount(); ++s) {
        const auto& t = m.triangles(s);
        for (std::size_t i = 0; i < t.size(); i += 3) {
            // For (0,0,0), (0,1,0), (1,0,0), clockwise seen from -Z, the edges give the cross
            // product (0, 0, -1), which is the quad's normal.
            vec3 face = glm::cross(v[t[i + 1]] - v[t[i]], v[t[i + 2]] - v[t[i]]);
            // The sum stands for the average normal, as only its sign matters. A triangle with no
            // area gives 0 and counts as wrong too.
            if (glm::dot(face, n[t[i]] + n[t[i + 1]] + n[t[i + 2]]) <= 0) ++wrong;
        }
    }
    return wrong;
}

} // namespace

TEST(Mesh, PrimitivesHaveConsistentFacesNormalsAndBounds) {
    struct Case {
        const char* name;
        std::shared_ptr<Mesh> mesh;
        int vertices;
        std::size_t indices;
        vec3 size;
    } cases[] = {
        {"quad", Mesh::quad(), 4, 6, {1, 1, 0}},
        {"cube", Mesh::cube(), 24, 36, {1, 1, 1}},
        {"sphere", Mesh::sphere(8, 4), 45, 3 * 8 * (2 * 4 - 2), {1, 1, 1}},
        {"inward sphere", Mesh::sphere(8, 4, true), 45, 3 * 8 * (2 * 4 - 2), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mesh->vertexCount(), c.vertices);
        EXPECT_EQ(c.mesh->triangles().size(), c.indices);
        EXPECT_EQ(c.mesh->uvs().size(), std::size_t(c.vertices));
        EXPECT_EQ(facesAgainstNormals(*c.mesh), 0);
        EXPECT_NEAR(c.mesh->bounds().size().x, c.size.x, 1e-4f);
        EXPECT_NEAR(c.mesh->bounds().size().z, c.size.z, 1e-4f);
    }
    // The quad faces a camera that looks along +Z; the inward sphere faces its centre.
    EXPECT_EQ(Mesh::quad()->normals()[0], vec3(0, 0, -1));
    auto inward = Mesh::sphere(8, 4, true);
    // The sphere is centred on the origin, so a normal against its own position points inwards.
    EXPECT_LT(glm::dot(inward->normals()[20], inward->vertices()[20]), 0);
}

TEST(Mesh, RecalculatedNormalsPointOutOfFrontFaces) {
    auto cube = Mesh::cube();
    // A copy, not a reference: computeNormals() would otherwise overwrite what it is compared
    // with.
    auto expected = cube->normals();
    cube->computeNormals();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(glm::dot(cube->normals()[i], expected[i]), 1, 1e-5f);
}

TEST(Mesh, FromArraysChecksWhatImportersHandIn) {
    std::vector<vec3> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    auto ok = Mesh::fromArrays(v, {}, {}, {{0, 1, 2}, {2, 1, 0}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->partCount(), 2);
    EXPECT_EQ(ok->normals().size(), 3u) << "made when missing";

    struct Case {
        const char* name;
        std::vector<vec3> normals;
        std::vector<vec2> uvs;
        std::vector<std::vector<std::uint32_t>> submeshes;
    } bad[] = {
        {"normals short", {{0, 0, 1}}, {}, {{0, 1, 2}}},
        {"uvs long", {}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{0, 1, 2}}},
        {"index out of range", {}, {}, {{0, 1, 3}}},
        {"not triangles", {}, {}, {{0, 1}}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // One capture per case, so each refusal must log exactly one warning of its own.
        LogCapture log;
        EXPECT_EQ(Mesh::fromArrays(v, c.normals, c.uvs, c.submeshes), nullptr);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
}

TEST(Mesh, SetTrianglesKeepsTheOldListWhenBroken) {
    auto quad = Mesh::quad();
    auto before = quad->triangles();
    auto r = quad->revision();
    EXPECT_FALSE(quad->setIndices({0, 1, 9}));
    EXPECT_FALSE(quad->setIndices({0, 1}));
    EXPECT_EQ(quad->triangles(), before);
    EXPECT_EQ(quad->revision(), r);
    // Part 1 does not exist yet; setting its indices adds it.
    EXPECT_TRUE(quad->setIndices({0, 2, 3}, 1));
    EXPECT_EQ(quad->partCount(), 2);
    EXPECT_GT(quad->revision(), r);
    // Fewer vertices drop the triangles that no longer fit.
    quad->setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Index 3 is out of range once three vertices are left.
    EXPECT_TRUE(quad->triangles(0).empty());
    EXPECT_TRUE(quad->normals().empty());
}
