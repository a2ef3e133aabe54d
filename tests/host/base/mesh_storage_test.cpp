// Mesh storage at sizes on both sides of its switch from heap arrays to mapped ones (about 1 MiB): a mesh
// must behave exactly like a plain array model through any sequence of sizes, copies and attachments,
// with one thread and with many, and refuse room beyond what the machine can commit.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "base/commit_limit.h"
#include "base/threads.h"
#include "sdk/mesh.h"

namespace {

// Vertex and face counts below 1 MiB of elements, above it, and above several huge pages.
constexpr int kSmall = 7, kHeap = 40000, kMapped = 120000, kLarge = 400000;

Point3 VertValue(int step, int i) {
    return Point3(float(step + 1), float(i), -1.0f);
}

Face FaceValue(int step, int i) {
    Face f;
    f.setVerts(DWORD(i), DWORD(step + 1), DWORD(i + 2));
    f.setSmGroup(DWORD(1) << (i % 32));
    f.setMatID(MtlID(step + 1));
    f.setEdgeVisFlags(1, i % 2, 1);
    return f;
}

bool SameFaces(const Face* a, const std::vector<Face>& b) {
    return b.empty() || std::memcmp(a, b.data(), b.size() * sizeof(Face)) == 0;
}

bool SameVerts(const Point3* a, const std::vector<Point3>& b) {
    return b.empty() || std::memcmp(a, b.data(), b.size() * sizeof(Point3)) == 0;
}

// The model of a resize: kept elements stay, every other one is value-initialised.
template <class T>
void ModelResize(std::vector<T>& model, int n, bool keep) {
    if (!keep) model.clear();
    model.resize(static_cast<std::size_t>(n));
}

class MeshStorage : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { standin::SetMaxThreads(GetParam()); }
    void TearDown() override { standin::SetMaxThreads(0); }
};

// After each size change every element is compared with the model; then all are overwritten, so that a
// later growth shows whether elements dropped before come back as new ones.
TEST_P(MeshStorage, SizeSequencesMatchTheArrayModel) {
    constexpr int kFreeAll = -1;
    struct Op {
        int n;
        bool keep;
    };
    const Op ops[] = {
        {kHeap, false},       // fresh heap arrays
        {kHeap + 100, true},  // growth on the heap (the faces' doubled room is mapped)
        {kMapped, true},      // growth from the heap into mappings
        {kLarge, true},       // growth into new mappings
        {kHeap, true},        // shrinking keeps them, written elements beyond the size
        {kLarge, true},       // growth within them: the dropped elements must read as new
        {kMapped, false},     // no keep within them: all new
        {kFreeAll, false},
        {kSmall, false},  // and the same on the heap
        {kSmall * 3, true},
        {kSmall, true},
        {kSmall * 2, true},
        {kSmall, false},
        {kFreeAll, false},
        {kLarge, false},  // fresh mappings
        // Mixed changes, empty meshes among them.
        {0, true},
        {kMapped, true},
        {0, false},
        {kLarge, false},
        {kHeap, false},
        {kSmall, true},
    };
    Mesh m;
    std::vector<Point3> verts;
    std::vector<Face> faces;
    int step = 0;
    for (Op op : ops) {
        SCOPED_TRACE(testing::Message() << "step " << step << ": n " << op.n << " keep " << op.keep);
        if (op.n == kFreeAll) {
            m.FreeAll();
            verts.clear();
            faces.clear();
            op.n = 0;
        } else {
            m.setNumVerts(op.n, op.keep);
            ModelResize(verts, op.n, op.keep);
            m.setNumFaces(op.n, op.keep);
            ModelResize(faces, op.n, op.keep);
        }
        ASSERT_EQ(m.numVerts, op.n);
        ASSERT_EQ(m.numFaces, op.n);
        ASSERT_EQ(m.getNumVerts(), op.n);
        ASSERT_EQ(m.getNumFaces(), op.n);
        ASSERT_EQ(m.verts == nullptr, op.n == 0);
        ASSERT_EQ(m.faces == nullptr, op.n == 0);
        EXPECT_TRUE(SameVerts(m.verts, verts));
        EXPECT_TRUE(SameFaces(m.faces, faces));
        for (int i = 0; i < op.n; ++i) {
            m.verts[i] = verts[i] = VertValue(step, i);
            m.faces[i] = faces[i] = FaceValue(step, i);
        }
        ++step;
    }
}

Mesh Filled(int verts, int faces, int step) {
    Mesh m;
    m.setNumVerts(verts);
    m.setNumFaces(faces);
    for (int i = 0; i < verts; ++i) m.verts[i] = VertValue(step, i);
    for (int i = 0; i < faces; ++i) m.faces[i] = FaceValue(step, i);
    return m;
}

bool SameMesh(const Mesh& a, const Mesh& b) {
    return a.numVerts == b.numVerts && a.numFaces == b.numFaces &&
           SameVerts(a.verts, std::vector<Point3>(b.verts, b.verts + b.numVerts)) &&
           SameFaces(a.faces, std::vector<Face>(b.faces, b.faces + b.numFaces));
}

TEST_P(MeshStorage, CopiesAndMovesOfLargeMeshes) {
    const Mesh original = Filled(kLarge, kMapped, 1);
    const Mesh same = Filled(kLarge, kMapped, 1);

    Mesh copied(original);
    EXPECT_TRUE(SameMesh(copied, same));
    EXPECT_NE(copied.verts, original.verts);

    // Assignment over meshes larger, smaller and of the other storage kind.
    for (int size : {kSmall, kHeap, kLarge + 1000}) {
        Mesh assigned = Filled(size, size, 2);
        assigned = original;
        EXPECT_TRUE(SameMesh(assigned, same)) << size;
        assigned.verts[0] = Point3(9, 9, 9);
        assigned.setNumVerts(kLarge + 10, TRUE);
        EXPECT_EQ(assigned.verts[kLarge + 9], Point3()) << size;
    }
    EXPECT_TRUE(SameMesh(original, same));

    Mesh moved(std::move(copied));
    EXPECT_TRUE(SameMesh(moved, same));
    EXPECT_EQ(copied.numVerts, 0);  // NOLINT(bugprone-use-after-move): the state is specified
    EXPECT_EQ(copied.verts, nullptr);
    Mesh target = Filled(kHeap, kHeap, 3);
    target = std::move(moved);
    EXPECT_TRUE(SameMesh(target, same));
    EXPECT_EQ(moved.faces, nullptr);  // NOLINT(bugprone-use-after-move)

    target.FreeAll();
    EXPECT_EQ(target.verts, nullptr);
    target.setNumFaces(kMapped, TRUE);
    EXPECT_TRUE(SameFaces(target.faces, std::vector<Face>(kMapped)));
}

// Large attachments, appended to a large mesh and to an empty one, against a serial computation.
TEST_P(MeshStorage, LargeAttachmentsMatchSerialAppend) {
    Matrix3 tm = ScaleMatrix(Point3(2, 2, 2)) * TransMatrix(Point3(0, 0, 5));
    for (int base : {0, kMapped}) {
        Mesh acc = Filled(base, base, 4);
        Mesh part = Filled(kLarge, kLarge, 5);
        std::vector<Point3> verts(acc.verts, acc.verts + base);
        std::vector<Face> faces(acc.faces, acc.faces + base);
        for (int i = 0; i < kLarge; ++i) verts.push_back(part.verts[i] * tm);
        for (int i = 0; i < kLarge; ++i) {
            Face f = part.faces[i];
            for (DWORD& v : f.v) v += DWORD(base);
            f.setMatID(MtlID(f.getMatID() + 3));
            faces.push_back(f);
        }

        MeshDelta delta;
        delta.AttachMesh(acc, part, tm, 3);
        delta.Apply(acc);
        ASSERT_EQ(acc.numVerts, base + kLarge) << base;
        ASSERT_EQ(acc.numFaces, base + kLarge) << base;
        EXPECT_TRUE(SameVerts(acc.verts, verts)) << base;
        EXPECT_TRUE(SameFaces(acc.faces, faces)) << base;

        // A copy of the delta applies alike; clearing it forgets the attachment.
        Mesh again = Filled(base, base, 4);
        MeshDelta copy(delta);
        copy.Apply(again);
        EXPECT_TRUE(SameMesh(again, acc)) << base;
        copy.ClearAllOps();
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_EQ(copy.outVNum(), base);
    }
}

// Room beyond what the machine can commit is refused as the mesh documents: std::bad_alloc, the mesh as
// it was.
TEST_P(MeshStorage, GrowthBeyondTheCommitLimitThrowsAndChangesNothing) {
    Mesh m = Filled(kMapped, kMapped, 6);
    const Mesh same = Filled(kMapped, kMapped, 6);
    standin::ScopedCommitLimit limit("4M");  // below kLarge vertices (4.8 MB) and faces (8 MB)
    for (BOOL keep : {TRUE, FALSE}) {
        EXPECT_THROW(m.setNumVerts(kLarge, keep), std::bad_alloc);
        EXPECT_THROW(m.setNumFaces(kLarge, keep), std::bad_alloc);
        EXPECT_TRUE(SameMesh(m, same));
    }
    Mesh fresh;
    EXPECT_THROW(fresh.setNumFaces(kLarge), std::bad_alloc);
    EXPECT_EQ(fresh.numFaces, 0);
    EXPECT_EQ(fresh.faces, nullptr);
    // Within the limit a mapped array is still had.
    fresh.setNumVerts(kMapped);
    EXPECT_EQ(fresh.verts[kMapped - 1], Point3());
}

INSTANTIATE_TEST_SUITE_P(Threads, MeshStorage, testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param) + "threads";
                         });

}  // namespace
