/*
 * Checks the mesh core with GoogleTest. It covers Face's packing of a material id and
 * edge-visibility bits into one flags word, and the vertex and face arrays through resizing,
 * copying, moving and FreeAll. It also covers bounding boxes bit for bit on several thread counts,
 * FlipNormal, and MeshDelta attachments. Most changes end with ExpectMirrorsStorage, which checks
 * that the public numVerts, numFaces, verts and faces fields stay in step with the getters.
 * Attachments take two steps: AttachMesh records against a mesh's counts, and Apply writes into a
 * mesh that still has those counts.
 */
#include "sdk/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "base/threads.h"
#include "support/meshes.h"

namespace {

using testsupport::MakeMesh;

// Counts must equal the getters, and pointers must be null exactly when empty. getVert must return
// a reference into verts itself, not into a separate copy.
void ExpectMirrorsStorage(const Mesh& m) {
    EXPECT_EQ(m.numVerts, m.getNumVerts());
    EXPECT_EQ(m.numFaces, m.getNumFaces());
    EXPECT_EQ(m.verts == nullptr, m.getNumVerts() == 0);
    EXPECT_EQ(m.faces == nullptr, m.getNumFaces() == 0);
    if (m.getNumVerts() > 0) {
        EXPECT_EQ(m.verts, &m.getVert(0));
    }
}

// ---- Face ------------------------------------------------------------------------------------------

TEST(Face, NewFaceHasNoSmoothingNoMaterialNoVisibleEdge) {
    // A default face is zero in every field, so every edge is invisible.
    Face f;
    EXPECT_EQ(f.getSmGroup(), 0u);
    EXPECT_EQ(f.getMatID(), 0);
    EXPECT_EQ(f.flags, 0u);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(f.getEdgeVis(e), EDGE_INVIS);
}

TEST(Face, MaterialIdAndEdgeBitsShareFlagsWithoutDisturbingEachOther) {
    Face f;
    f.setEdgeVisFlags(1, 0, 1);
    // 0xBEEF lies above FACE_MATID_SHIFT while the edge bits are low bits. The expected word is
    // built from both, so any overlap between them would show.
    f.setMatID(0xBEEF);
    EXPECT_EQ(f.flags, (0xBEEFu << FACE_MATID_SHIFT) | EDGE_A | EDGE_C);
    // Rewriting the id must clear 0xBEEF's bits while A and C stay set.
    f.setMatID(3);
    EXPECT_EQ(f.getMatID(), 3);
    EXPECT_EQ(f.flags & EDGE_ALL, DWORD(EDGE_A | EDGE_C));
    f.setEdgeVisFlags(0, 5, 0);  // any non-zero value shows the edge
    // Setting all three edges at once clears A and C, leaving exactly id 3 and EDGE_B.
    EXPECT_EQ(f.flags, (3u << FACE_MATID_SHIFT) | EDGE_B);
}

TEST(Face, SingleEdgeVisibility) {
    struct Case {
        int edge, vis;
        DWORD expectedEdgeBits;
    };
    // Edges -1 and 3 lie outside 0 to 2, so setEdgeVis sets no bit and getEdgeVis reports
    // invisible.
    const Case cases[] = {{0, 1, EDGE_A}, {1, 1, EDGE_B}, {2, 1, EDGE_C}, {-1, 1, 0}, {3, 1, 0}};
    for (const Case& c : cases) {
        Face f;
        // The id is set first so that each case can show the edge changes leave it alone.
        f.setMatID(7);
        f.setEdgeVis(c.edge, c.vis);
        EXPECT_EQ(f.flags & EDGE_ALL, c.expectedEdgeBits) << "edge " << c.edge;
        EXPECT_EQ(f.getEdgeVis(c.edge), c.expectedEdgeBits ? EDGE_VIS : EDGE_INVIS) << "edge " << c.edge;
        EXPECT_EQ(f.getMatID(), 7);
        f.setEdgeVis(c.edge, EDGE_INVIS);
        EXPECT_EQ(f.flags & EDGE_ALL, 0u);
    }
}

// ---- Mesh sizes and storage ------------------------------------------------------------------------

TEST(Mesh, SetNumVertsKeepsOrResets) {
    struct Case {
        int n;
        BOOL keep;
        std::vector<Point3> expected;
    };
    // o is the default point, which is what new elements read as.
    const Point3 a(1, 2, 3), b(4, 5, 6), c(7, 8, 9), o;
    // From three vertices a, b, c, keep TRUE holds the first min(n,3): n 5 gives a, b, c, o, o and
    // n 2 gives a, b. keep FALSE gives only o at any size.
    const Case cases[] = {
        {2, TRUE, {a, b}},  {5, TRUE, {a, b, c, o, o}},  {3, TRUE, {a, b, c}}, {0, TRUE, {}},
        {2, FALSE, {o, o}}, {5, FALSE, {o, o, o, o, o}}, {0, FALSE, {}},
    };
    for (const Case& c0 : cases) {
        Mesh m = MakeMesh({a, b, c}, {{0, 1, 2}});
        EXPECT_EQ(m.setNumVerts(c0.n, c0.keep), TRUE);
        ASSERT_EQ(m.getNumVerts(), c0.n);
        for (int i = 0; i < c0.n; ++i)
            EXPECT_EQ(m.verts[i], c0.expected[i]) << "n " << c0.n << " keep " << c0.keep << " i " << i;
        EXPECT_EQ(m.getNumFaces(), 1);  // faces are not touched
        ExpectMirrorsStorage(m);
    }
}

TEST(Mesh, SetNumFacesNewFacesAreDefault) {
    for (BOOL keep : {TRUE, FALSE}) {
        Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        // Face 0 is marked in every field, so that a kept face can be told from a default one.
        m.faces[0].setSmGroup(4);
        m.faces[0].setMatID(9);
        m.faces[0].setEdgeVisFlags(1, 1, 1);
        // Only face 0 with keep TRUE survives. Every other face must read as zero indices, zero
        // smoothing and zero flags.
        m.setNumFaces(3, keep);
        ASSERT_EQ(m.getNumFaces(), 3);
        for (int i = 0; i < 3; ++i) {
            const Face& f = m.faces[i];
            if (keep && i == 0) {
                EXPECT_EQ(f.v[2], 2u);
                EXPECT_EQ(f.getSmGroup(), 4u);
                EXPECT_EQ(f.getMatID(), 9);
                EXPECT_EQ(f.flags & EDGE_ALL, DWORD(EDGE_ALL));
            } else {
                EXPECT_EQ(f.v[0] | f.v[1] | f.v[2], 0u) << "keep " << keep << " face " << i;
                EXPECT_EQ(f.smGroup, 0u);
                EXPECT_EQ(f.flags, 0u);
            }
        }
        ExpectMirrorsStorage(m);
    }
}

TEST(Mesh, NegativeCountIsRefusedAndChangesNothing) {
    Mesh m = MakeMesh({{1, 1, 1}}, {{0, 0, 0}});
    // A refused count must leave the mesh as it was, vertex contents included.
    EXPECT_THROW(m.setNumVerts(-1, TRUE), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(m.setNumFaces(-5), MaxSDK::Util::OutOfRangeException);
    EXPECT_EQ(m.getNumVerts(), 1);
    EXPECT_EQ(m.getNumFaces(), 1);
    EXPECT_EQ(m.verts[0], Point3(1, 1, 1));
}

TEST(Mesh, VertexAccessors) {
    Mesh m;
    m.setNumVerts(2);
    m.setVert(0, Point3(1, 2, 3));
    m.setVert(1, 4.0f, 5.0f, 6.0f);
    EXPECT_EQ(m.getVert(1), Point3(4, 5, 6));
    EXPECT_EQ(m.getVertPtr(0), m.verts);
    m.getVert(0).z = 10;  // the reference writes the mesh
    EXPECT_EQ(m.verts[0], Point3(1, 2, 10));
    // -1, the count 2 and 1 << 30 all lie outside 0 to getNumVerts() - 1, and each accessor throws
    // rather than reading.
    for (int bad : {-1, 2, 1 << 30}) {
        EXPECT_THROW(m.getVert(bad), MaxSDK::Util::OutOfRangeException) << bad;
        EXPECT_THROW(m.setVert(bad, Point3()), MaxSDK::Util::OutOfRangeException) << bad;
        EXPECT_THROW(m.getVertPtr(bad), MaxSDK::Util::OutOfRangeException) << bad;
    }
}

TEST(Mesh, FreeAllEmpties) {
    Mesh m = MakeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    m.FreeAll();
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    ExpectMirrorsStorage(m);
    // With no vertices left, the box is empty.
    EXPECT_TRUE(m.getBoundingBox().IsEmpty());
}

TEST(Mesh, CopiesAreDeepAndIndependent) {
    const Mesh original = MakeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    Mesh copied(original);
    Mesh assigned;
    // assigned starts with seven vertices, so the assignment must replace a larger array with the
    // original's three.
    assigned.setNumVerts(7);
    assigned = original;
    for (Mesh* m : {&copied, &assigned}) {
        ASSERT_EQ(m->getNumVerts(), 3);
        ASSERT_EQ(m->getNumFaces(), 1);
        EXPECT_NE(m->verts, original.verts);
        EXPECT_NE(m->faces, original.faces);
        ExpectMirrorsStorage(*m);
        // Writing each copy and growing it to ten vertices must leave the original's vertex, face
        // and count unchanged.
        m->verts[0] = Point3(9, 9, 9);
        m->faces[0].setVerts(2, 2, 2);
        m->setNumVerts(10, TRUE);
    }
    EXPECT_EQ(original.getNumVerts(), 3);
    EXPECT_EQ(original.verts[0], Point3(1, 0, 0));
    EXPECT_EQ(original.faces[0].v[0], 0u);
    Mesh& alias = assigned;
    // The mesh keeps its ten vertices and the (9,9,9) written into it.
    assigned = alias;  // self-assignment keeps the mesh
    EXPECT_EQ(assigned.getNumVerts(), 10);
    EXPECT_EQ(assigned.verts[0], Point3(9, 9, 9));
}

TEST(Mesh, MoveLeavesSourceEmpty) {
    Mesh from = MakeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    // The source must be left empty, with null arrays, which ExpectMirrorsStorage checks on the
    // moved-from mesh.
    Mesh to(std::move(from));
    EXPECT_EQ(to.getNumVerts(), 3);
    ExpectMirrorsStorage(to);
    EXPECT_EQ(from.getNumVerts(), 0);  // NOLINT(bugprone-use-after-move): the state is specified
    ExpectMirrorsStorage(from);
    Mesh other;
    other = std::move(to);
    EXPECT_EQ(other.getNumFaces(), 1);
    ExpectMirrorsStorage(other);
    ExpectMirrorsStorage(to);  // NOLINT(bugprone-use-after-move)
}

// ---- bounding boxes --------------------------------------------------------------------------------

TEST(MeshBoundingBox, EmptyMeshGivesEmptyBoxWithOrWithoutTransform) {
    Mesh m;
    EXPECT_TRUE(m.getBoundingBox().IsEmpty());
    Matrix3 tm = TransMatrix(Point3(5, 5, 5));
    EXPECT_TRUE(m.getBoundingBox(&tm).IsEmpty());
    // The box comes from vertices alone, so faces without vertices add nothing.
    m.setNumFaces(2);  // faces without vertices still give no box
    EXPECT_TRUE(m.getBoundingBox().IsEmpty());
}

TEST(MeshBoundingBox, CoversEveryVertexIncludingUnusedOnes) {
    // Vertex 3 is used by no face; the face holds an index outside the mesh, which must not be read.
    Mesh m = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {-1, 4, 3}}, {{0, 1, 99}});
    const Box3 box = m.getBoundingBox();
    EXPECT_EQ(box.pmin, Point3(-1, 0, 0));
    EXPECT_EQ(box.pmax, Point3(2, 4, 3));
}

TEST(MeshBoundingBox, TransformAppliesToEachVertex) {
    // Rotating the points and boxing them is tighter than rotating the box: a diagonal pair of points
    // turned by 45 degrees lines up on one axis.
    Mesh m = MakeMesh({{1, 1, 0}, {-1, -1, 0}}, {});
    // 0.78539816 radians is 45 degrees. Turning both points puts them on one x, which the
    // translation carries to 10.
    Matrix3 tm = RotateZMatrix(0.78539816f);
    tm.SetTrans(Point3(10, 0, 0));
    const Box3 box = m.getBoundingBox(&tm);
    const Point3 p0 = Point3(1, 1, 0) * tm, p1 = Point3(-1, -1, 0) * tm;
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(box.pmin[k], std::min(p0[k], p1[k])) << k;
        EXPECT_FLOAT_EQ(box.pmax[k], std::max(p0[k], p1[k])) << k;
    }
    EXPECT_NEAR(box.pmax.x - box.pmin.x, 0.0f, 1e-5f);  // the points now share x
    EXPECT_NEAR(box.Center().x, 10.0f, 1e-5f);
}

// The box is bounded in blocks on many threads. It must still be, bit for bit, what growing a box by each
// point in turn gives, including where order shows: a NaN coordinate (kept when the first point has it,
// passed over later, also as the first of a block), -0 against +0 (the first seen wins) and infinities.
TEST(MeshBoundingBox, EqualsPointByPointGrowthBitForBitOnAnyThreadCount) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr int kN = 300000;            // several blocks
    constexpr int kBlockStart = 1 << 16;  // a block boundary (the first point's index is 0)
    // The fixed seed gives the same points on each call, so the altered copies below differ from
    // plain random only where written.
    const auto random = [] {
        std::vector<Point3> v(kN);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-50.0f, 50.0f);
        for (Point3& p : v) p = Point3(d(rng), d(rng), d(rng));
        return v;
    };
    struct Case {
        const char* name;
        std::vector<Point3> points;
    };
    std::vector<Case> cases;
    cases.push_back({"one point", {{1, -2, 3}}});
    cases.push_back({"random", random()});
    {
        auto v = random();
        v[0].x = kNaN;                                             // stays
        v[kBlockStart + 1].y = kNaN, v[kBlockStart + 1].z = kNaN;  // a block's first point: passed over
        v[kN - 1].z = kNaN;
        // Infinities far from the first block must still end up as the bounds on their axes.
        v[1000].y = -kInf, v[2 * kBlockStart + 1].z = kInf;
        cases.push_back({"NaN and infinities", v});
    }
    {
        // Zeros of both signs, the first block starting with -0, the later ones all +0; the first point
        // bounds only the other sides. Of the equal bounds, the first seen must win.
        std::vector<Point3> v(kN, Point3(0, 0, 0));
        // The first point gives max x, max y and min z, so the zeros bound only the other sides,
        // and which zero sign the box keeps depends on order.
        v[0] = Point3(1, 1, -1);
        // The odd indices 1 to 65535 of the first block hold -0, while index kBlockStart and every
        // later point stay +0.
        for (int i = 1; i <= kBlockStart; i += 2) v[i] = Point3(-0.0f, -0.0f, -0.0f);
        // Index 7 mixes in a NaN x and gives the new min y of -1.
        v[7] = Point3(kNaN, -1.0f, 0.0f);
        cases.push_back({"-0 before +0", v});
        // Negating every point swaps the zeros' signs, so +0 now comes first and -0 later.
        for (Point3& p : v) p = -p;
        cases.push_back({"+0 before -0", v});
    }
    {
        // The first point is all NaN, which the rule keeps, and only the last point has numbers.
        std::vector<Point3> v(kN, Point3(kNaN, kNaN, kNaN));
        v[kN - 1] = Point3(4, 5, 6);
        cases.push_back({"NaN first, numbers only at the end", v});
        // With numbers in the first point, whole blocks of NaN lie between the two numbered points
        // and must be passed over.
        v[0] = Point3(1, 2, 3);
        cases.push_back({"whole blocks of NaN", v});
    }
    Matrix3 tm = RotateZMatrix(0.3f);
    tm.SetTrans(Point3(3, -1, 2));
    // Compares raw bits, so that -0 against +0 and NaN bounds are told apart, which == on floats
    // cannot do.
    const auto bits = [](const Box3& b) {
        std::array<std::uint32_t, 6> out;
        std::memcpy(out.data(), &b.pmin, sizeof(Point3));
        std::memcpy(out.data() + 3, &b.pmax, sizeof(Point3));
        return out;
    };
    for (const Case& c : cases) {
        const Mesh m = MakeMesh(c.points, {});
        for (Matrix3* t : {static_cast<Matrix3*>(nullptr), &tm}) {
            Box3 grown;
            // The reference is a Box3 grown one point at a time in order, transformed the same way
            // when t is set.
            for (const Point3& p : c.points) grown += t ? p * *t : p;
            for (int threads : {1, 8}) {
                standin::SetMaxThreads(threads);
                EXPECT_EQ(bits(m.getBoundingBox(t)), bits(grown))
                    << c.name << (t ? ", transformed" : "") << ", " << threads << " threads";
            }
            // Back to the default thread count, so that later tests are not affected.
            standin::SetMaxThreads(0);
        }
    }
}

// ---- FlipNormal ------------------------------------------------------------------------------------

// Every combination of visible edges: each edge keeps its bit under its new number, so the same segments
// show before and after; the material id, smoothing groups and the other face stay.
TEST(MeshFlipNormal, ReversesTheFaceAndKeepsEachEdgesVisibility) {
    for (int bits = 0; bits < 8; ++bits) {
        SCOPED_TRACE(bits);
        Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {1, 3, 2}});
        // Bits 0, 1 and 2 switch edges A, B and C, giving all eight combinations.
        m.faces[0].setEdgeVisFlags(bits & 1, bits & 2, bits & 4);
        m.faces[0].setMatID(0xBEEF);
        m.faces[0].setSmGroup(0x80000001u);
        const Face other = m.faces[1];
        const Point3 before = m.FaceNormal(0);

        // FlipNormal swaps corners 1 and 2, so (0,1,2) becomes (0,2,1) and the face normal
        // reverses.
        m.FlipNormal(0);
        const Face& f = m.faces[0];
        EXPECT_EQ(f.v[0], 0u);
        EXPECT_EQ(f.v[1], 2u);
        EXPECT_EQ(f.v[2], 1u);
        EXPECT_EQ(m.FaceNormal(0), -before);
        // Old edge 0 (v0-v1) is new edge 2, old edge 2 (v2-v0) is new edge 0, edge 1 keeps its number.
        EXPECT_EQ(f.getEdgeVis(2), (bits & 1) ? EDGE_VIS : EDGE_INVIS);
        EXPECT_EQ(f.getEdgeVis(1), (bits & 2) ? EDGE_VIS : EDGE_INVIS);
        EXPECT_EQ(f.getEdgeVis(0), (bits & 4) ? EDGE_VIS : EDGE_INVIS);
        EXPECT_EQ(f.getMatID(), 0xBEEF);
        EXPECT_EQ(f.getSmGroup(), 0x80000001u);
        EXPECT_EQ(m.faces[1].flags, other.flags);
        EXPECT_EQ(m.faces[1].v[1], other.v[1]);

        m.FlipNormal(0);  // twice is the face as it was
        EXPECT_EQ(f.v[1], 1u);
        EXPECT_EQ(f.v[2], 2u);
        // The edge bits are exactly the original combination again.
        EXPECT_EQ(f.flags & EDGE_ALL, DWORD(bits));
    }
}

TEST(MeshFlipNormal, FaceOutsideTheMeshIsRefusedAndChangesNothing) {
    Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // -1, one past the single face, and 1 << 30 are each refused.
    for (int i : {-1, 1, 1 << 30}) {
        EXPECT_THROW(m.FlipNormal(i), MaxSDK::Util::OutOfRangeException) << i;
    }
    EXPECT_EQ(m.faces[0].v[1], 1u);
    Mesh empty;
    EXPECT_THROW(empty.FlipNormal(0), MaxSDK::Util::OutOfRangeException);
}

// A face from bad input is reordered without its indices being read; the normals stay as last built.
TEST(MeshFlipNormal, MovesBadIndicesAsTheyAreAndLeavesTheNormals) {
    // Face 1 holds 99 and 0xFFFFFFFF, both outside the three vertices.
    Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 99, 0xFFFFFFFFu}});
    m.buildNormals();
    m.FlipNormal(1);
    EXPECT_EQ(m.faces[1].v[1], 0xFFFFFFFFu);
    EXPECT_EQ(m.faces[1].v[2], 99u);
    // Flipping face 0 reverses its winding, yet getNormal still gives the +z built before. Only a
    // second buildNormals gives -z.
    m.FlipNormal(0);
    EXPECT_EQ(m.getNormal(0), Point3(0, 0, 1));
    m.buildNormals();
    EXPECT_EQ(m.getNormal(0), Point3(0, 0, -1));
}

// ---- MeshDelta ---------------------------------------------------------------------------------------

class MeshAttach : public ::testing::Test {
  protected:
    // A triangle with material 2, smoothing group 5 and edges A and C visible.
    static Mesh Triangle() {
        Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        m.faces[0].setMatID(2);
        m.faces[0].setSmGroup(5);
        m.faces[0].setEdgeVisFlags(1, 0, 1);
        return m;
    }
    // Two triangles over four vertices, materials 0 and 1.
    static Mesh Quad() {
        Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
        m.faces[1].setMatID(1);
        return m;
    }
    // Records and applies with the caller's delta, so that one delta can serve several
    // attachments.
    static void Attach(Mesh& into, Mesh& part, Matrix3 tm, int matOffset, MeshDelta& delta) {
        delta.AttachMesh(into, part, tm, matOffset);
        delta.Apply(into);
    }
};

TEST_F(MeshAttach, TwoMeshesInOrderWithTransformsAndMaterialOffset) {
    Mesh acc, tri = Triangle(), quad = Quad();
    MeshDelta delta;  // one delta reused for every attachment
    Attach(acc, tri, TransMatrix(Point3(10, 0, 0)), 0, delta);
    // Scaling before translating takes (1,1,0) to (2,2,0) and then (2,2,1). Offset 3 turns the
    // quad's ids 0 and 1 into 3 and 4, and its faces move up by the three vertices already
    // present.
    Attach(acc, quad, ScaleMatrix(Point3(2, 2, 2)) * TransMatrix(Point3(0, 0, 1)), 3, delta);

    const std::vector<Point3> expectedVerts = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {0, 0, 1},
                                               {2, 0, 1},  {2, 2, 1},  {0, 2, 1}};
    ASSERT_EQ(acc.getNumVerts(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(acc.verts[i], expectedVerts[i]) << i;

    struct FaceCase {
        DWORD v0, v1, v2;
        MtlID mat;
        DWORD sm;
        DWORD edges;
    };
    // Face 0 keeps the triangle's id 2, group 5 and edges A and C, with offset 0.
    const FaceCase expectedFaces[] = {
        {0, 1, 2, 2, 5, EDGE_A | EDGE_C}, {3, 4, 5, 3, 0, 0}, {3, 5, 6, 4, 0, 0}};
    ASSERT_EQ(acc.getNumFaces(), 3);
    for (int i = 0; i < 3; ++i) {
        const Face& f = acc.faces[i];
        const FaceCase& e = expectedFaces[i];
        EXPECT_EQ(f.v[0], e.v0) << i;
        EXPECT_EQ(f.v[1], e.v1) << i;
        EXPECT_EQ(f.v[2], e.v2) << i;
        EXPECT_EQ(f.getMatID(), e.mat) << i;
        EXPECT_EQ(f.getSmGroup(), e.sm) << i;
        EXPECT_EQ(f.flags & EDGE_ALL, e.edges) << i;
    }
    ExpectMirrorsStorage(acc);
    // The attachments are untouched.
    EXPECT_EQ(tri.verts[1], Point3(1, 0, 0));
    EXPECT_EQ(quad.faces[1].getMatID(), 1);
}

TEST_F(MeshAttach, VertexOnlyAndEmptyAttachments) {
    Mesh particles = MakeMesh({{1, 2, 3}, {4, 5, 6}}, {});
    Mesh empty;
    struct Case {
        const char* name;
        Mesh* part;
        int addedVerts;
    };
    const Case cases[] = {{"vertex-only", &particles, 2}, {"empty", &empty, 0}};
    for (const Case& c : cases) {
        for (bool startEmpty : {true, false}) {
            Mesh acc = startEmpty ? Mesh() : Triangle();
            const int v0 = acc.getNumVerts(), f0 = acc.getNumFaces();
            MeshDelta delta;
            // (4,5,6) moved by -1 in z gives (4,5,5). Offset 7 applies only to attached faces, of
            // which there are none.
            Attach(acc, *c.part, TransMatrix(Point3(0, 0, -1)), 7, delta);
            EXPECT_EQ(acc.getNumVerts(), v0 + c.addedVerts) << c.name;
            EXPECT_EQ(acc.getNumFaces(), f0) << c.name;
            if (c.addedVerts) {
                EXPECT_EQ(acc.verts[v0 + 1], Point3(4, 5, 5)) << c.name;
            }
            if (!startEmpty) {
                EXPECT_EQ(acc.faces[0].getMatID(), 2) << c.name;  // the base keeps its ids
            }
            ExpectMirrorsStorage(acc);
        }
    }
}

TEST_F(MeshAttach, MeshAttachedToItselfDoublesIt) {
    Mesh m = Triangle();
    MeshDelta delta;
    // Attaching m to itself appends a copy raised by 1 in z. Face 1 is (3,4,5), with material 2 +
    // 1 = 3.
    Attach(m, m, TransMatrix(Point3(0, 0, 1)), 1, delta);
    ASSERT_EQ(m.getNumVerts(), 6);
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.verts[5], Point3(0, 1, 1));
    EXPECT_EQ(m.faces[1].v[2], 5u);
    EXPECT_EQ(m.faces[1].getMatID(), 3);
}

TEST_F(MeshAttach, MaterialIdsStayInSixteenBits) {
    struct Case {
        MtlID id;
        int offset;
        MtlID expected;
    };
    // Ids wrap modulo 65536: 0 - 1 gives 0xFFFF and 0xFFFF + 1 gives 0. 5 + 0x7FFFFFFF is
    // 0x80000004, whose low sixteen bits are 4.
    const Case cases[] = {{2, 0, 2}, {2, -2, 0}, {0, -1, 0xFFFF}, {0xFFFF, 1, 0}, {5, 0x7FFFFFFF, 4}};
    for (const Case& c : cases) {
        Mesh acc, tri = Triangle();
        tri.faces[0].setMatID(c.id);
        MeshDelta delta;
        Attach(acc, tri, Matrix3(), c.offset, delta);
        EXPECT_EQ(acc.faces[0].getMatID(), c.expected) << c.id << " + " << c.offset;
        // The wrap leaves the edge bits as they were.
        EXPECT_EQ(acc.faces[0].flags & EDGE_ALL, DWORD(EDGE_A | EDGE_C));
    }
}

TEST_F(MeshAttach, BadFaceIndicesStayOutsideTheCombinedMesh) {
    Mesh acc = Quad();
    // Face 0 uses vertex 2 of a two-vertex mesh, and face 1 uses 0xFFFFFFFE.
    Mesh bad = MakeMesh({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 2}, {0, 0xFFFFFFFEu, 1}});
    MeshDelta delta;
    Attach(acc, bad, Matrix3(), 0, delta);
    ASSERT_EQ(acc.getNumVerts(), 6);
    EXPECT_EQ(acc.faces[2].v[2], 6u);           // moved by the same offset, still out of range
    // 0xFFFFFFFE + 4 is 2 modulo 2^32, so the index is held at 0xFFFFFFFF, still outside the six
    // vertices.
    EXPECT_EQ(acc.faces[3].v[1], 0xFFFFFFFFu);  // would have wrapped onto a valid vertex
    EXPECT_EQ(acc.faces[3].v[2], 5u);
    EXPECT_NO_THROW(acc.getBoundingBox());
}

TEST_F(MeshAttach, ApplyRefusesAMeshOfOtherCounts) {
    Mesh acc = Quad(), tri = Triangle();
    MeshDelta delta;
    Matrix3 id;
    delta.AttachMesh(acc, tri, id, 0);
    // The delta records counts: 4 vertices in, 4 + 3 = 7 out, and 2 + 1 = 3 faces.
    EXPECT_EQ(delta.inVNum(), 4);
    EXPECT_EQ(delta.outVNum(), 7);
    EXPECT_EQ(delta.outFNum(), 3);

    Mesh other = Triangle();
    // other has 3 vertices, not the recorded 4, so Apply throws and other stays at 3.
    EXPECT_THROW(delta.Apply(other), MaxSDK::Util::RunTimeException);
    EXPECT_EQ(other.getNumVerts(), 3);

    delta.Apply(acc);
    EXPECT_THROW(delta.Apply(acc), MaxSDK::Util::RunTimeException);  // a second apply would duplicate
    EXPECT_EQ(acc.getNumVerts(), 7);
    EXPECT_EQ(acc.getNumFaces(), 3);

    // Counts, not identity, tie a delta: a copy of the mesh it was recorded against accepts it.
    Mesh copy = Quad();
    delta.Apply(copy);
    EXPECT_EQ(copy.getNumFaces(), 3);
    // The triangle's vertex 0 is offset by the quad's four vertices.
    EXPECT_EQ(copy.faces[2].v[0], 4u);
}

TEST_F(MeshAttach, ApplyOnMeshWhoseFacesChangedIsRefused) {
    Mesh acc = Quad(), tri = Triangle();
    MeshDelta delta;
    Matrix3 id;
    delta.AttachMesh(acc, tri, id, 0);
    // The vertex count still matches, but one face instead of two is refused, and the vertices
    // stay at four.
    acc.setNumFaces(1, TRUE);
    EXPECT_THROW(delta.Apply(acc), MaxSDK::Util::RunTimeException);
    EXPECT_EQ(acc.getNumVerts(), 4);
}

}  // namespace
