// The mesher pipeline as its callers see it: prompts, the mesh it leaves, relaxation, the out-of-memory
// road (by the 64-bit size check, by allocations refused on purpose and beyond the commit limit), aliasing of
// input and output, non-finite points, and the shape of the surface (closed, consistently wound, outward).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/commit_limit.h"
#include "base/relax_calls.h"
#include "base/threads.h"
#include "mesher/BuildSnowMesh.h"
#include "mesher/SnowField.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/ui/dialogs_runtime.h"

// ---- allocation hooks: count large allocations, refuse chosen ones -----------------------------------

namespace {
// Allocations of at least 1 MiB are counted, so a test can check that no large buffer was made.
constexpr std::size_t kLarge = std::size_t(1) << 20;
// Counts since the program started; tests compare the value before and after a build.
std::atomic<long> largeAllocations{0};
std::atomic<std::size_t> refuseExactly{0};  // the first allocation of exactly this size fails (0: none)
std::atomic<std::size_t> refuseFrom{std::numeric_limits<std::size_t>::max()};  // and all from this size
}  // namespace

// Replaces the global operator new for the whole test binary. A request fails if it is at or above
// refuseFrom, or if its size equals refuseExactly. The compare-exchange clears refuseExactly on
// the first match, so only one allocation of that size fails.
void* operator new(std::size_t n) {
    if (n >= kLarge) largeAllocations.fetch_add(1, std::memory_order_relaxed);
    // compare_exchange_strong overwrites its expected argument on failure, so a copy of n is
    // passed instead of n.
    std::size_t exact = n;
    if (n >= refuseFrom.load(std::memory_order_relaxed) ||
        (n != 0 && refuseExactly.compare_exchange_strong(exact, 0)))
        throw std::bad_alloc();
    // Asking malloc for at least one byte keeps zero-size requests from yielding null and
    // throwing.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// GCC pairs the inlined library allocations with the C library's free and warns; they are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    // Pairs with the replaced new, which allocates with malloc.
    std::free(p);
}
// Sized delete frees the same way and ignores the size.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// The six progress prompts in the order a build pushes them. A test compares a prefix of them to
// see how far a build got before stopping.
const wchar_t* const kPrompts[6] = {
    L"[Rimefall][RF_Mesher] [1/6] Allocating memory...",
    L"[Rimefall][RF_Mesher] [2/6] Evaluating...",
    L"[Rimefall][RF_Mesher] [3/6] Filtering...",
    L"[Rimefall][RF_Mesher] [4/6] Generating...",
    L"[Rimefall][RF_Mesher] [5/6] Relaxing...",
    L"[Rimefall][RF_Mesher] [6/6] Completed Successfully...",
};

// The first n prompts, which are expected from a build that stops after stage n.
std::vector<std::wstring> FirstPrompts(int n) {
    return {kPrompts, kPrompts + n};
}

// A mesh with vertices and no faces, which is the point input the mesher takes.
Mesh PointMesh(const std::vector<Point3>& points) {
    Mesh m;
    m.setNumVerts(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) m.verts[i] = points[i];
    return m;
}

// Vertices are compared bytewise, so values that compare equal but differ in bits count as
// different. Faces are compared on their vertex indices, smoothing group and flags.
bool SameMesh(const Mesh& a, const Mesh& b) {
    if (a.getNumVerts() != b.getNumVerts() || a.getNumFaces() != b.getNumFaces()) return false;
    for (int i = 0; i < a.getNumVerts(); ++i)
        if (std::memcmp(&a.verts[i], &b.verts[i], sizeof(Point3)) != 0) return false;
    for (int i = 0; i < a.getNumFaces(); ++i) {
        const Face &f = a.faces[i], &g = b.faces[i];
        if (f.v[0] != g.v[0] || f.v[1] != g.v[1] || f.v[2] != g.v[2] || f.smGroup != g.smGroup ||
            f.flags != g.flags)
            return false;
    }
    return true;
}

struct Settings {
    // Defaults used by most tests, declared in the order BuildSnowMesh takes them after the two
    // meshes.
    int resolution = 32, relax = 0, thickness = 1, size = 2, gaussian = 1, threshold = 18;
};

void Build(Mesh* out, Mesh* points, const Settings& s) {
    // Passes resolution, relax, thickness, size, gaussian and threshold in that order.
    BuildSnowMesh(out, points, s.resolution, s.relax, s.thickness, s.size, s.gaussian, s.threshold);
}

Mesh BuildFrom(const std::vector<Point3>& points, const Settings& s) {
    Mesh in = PointMesh(points), out;
    Build(&out, &in, s);
    return out;
}

// The field's stages one at a time, as the driver runs them (relax aside), from `in` into `out`.
void RunStages(SnowField& f, const Settings& s, Mesh& in, Mesh* out) {
    f.gaussian = s.gaussian;
    f.threshold = s.threshold;
    f.smoothingGroup = 1;
    f.Allocate();
    f.Evaluate(in);
    f.Filter();
    f.Generate(out);
}

std::vector<std::wstring> Pushed() {
    // The texts of every prompt push recorded by the host, in order.
    return standin::TheInterface().PromptTexts(standin::PromptAction::Push);
}

// Checks for exactly one ownerless MB_OK box with the out-of-memory text. Depending on the host
// release macro, it comes either from the platform without a beep, or from one script command with
// beep:true that must have succeeded.
void ExpectOutOfMemoryShown() {
    const std::vector<standin::MessageBoxRecord> boxes = standin::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Out of memory!\nPlease try with lower resolution.");
    EXPECT_EQ(boxes[0].caption, L"RF Mesher Error");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].type, MB_OK);
#if FROSTMANTLE_HOST_RELEASE >= 2022
    EXPECT_EQ(boxes[0].source, standin::MessageBoxSource::Platform);
    EXPECT_FALSE(boxes[0].beep);
    EXPECT_TRUE(standin::ScriptCommands().empty());
#else
    EXPECT_EQ(boxes[0].source, standin::MessageBoxSource::Script);
    EXPECT_TRUE(boxes[0].beep);
    const std::vector<standin::ScriptRecord> scripts = standin::ScriptCommands();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].script,
              L"messageBox \"Out of memory!\\nPlease try with lower resolution.\" title:\"RF Mesher Error\" "
              L"beep:true");
    EXPECT_TRUE(scripts[0].result) << scripts[0].error;
#endif
}

// The eight corners of a cube of side 8.
std::vector<Point3> CubeCorners() {
    std::vector<Point3> pts;
    for (int i = 0; i < 8; ++i)
        pts.emplace_back(float(i & 1) * 8.0f, float(i >> 1 & 1) * 8.0f, float(i >> 2) * 8.0f);
    return pts;
}

// z is scaled by 0.4, so the cloud is a slab spreading over spread in x and y and 0.4 times spread
// in z.
std::vector<Point3> RandomCloud(std::mt19937& rng, int n, float spread) {
    std::uniform_real_distribution<float> u(0.0f, spread);
    std::vector<Point3> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(u(rng), u(rng), u(rng) * 0.4f);
    return pts;
}

class BuildSnowMeshTest : public testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    // Clears both refusal hooks and the thread limit, so a failing test cannot refuse allocations
    // or pin threads for the next one.
    void TearDown() override {
        refuseExactly = 0;
        refuseFrom = std::numeric_limits<std::size_t>::max();
        standin::SetMaxThreads(0);
        standin::ResetHost();
    }
};

// ---- prompts, counts, relaxation -----------------------------------------------------------------------

TEST_F(BuildSnowMeshTest, NullPointsChangeNothing) {
    Mesh out = PointMesh({Point3(1, 2, 3)});
    // With null points, out keeps its vertex, and no prompt is pushed and no relaxation runs.
    BuildSnowMesh(&out, nullptr, 64, 10, 1, 2, 1, 18);
    EXPECT_EQ(out.getNumVerts(), 1);
    EXPECT_TRUE(Pushed().empty());
    EXPECT_TRUE(standin::RelaxCalls().empty());
}

TEST_F(BuildSnowMeshTest, NoPointsPushAllSixPromptsAndGiveAnEmptyMesh) {
    Mesh points, out = PointMesh({Point3(1, 2, 3)});
    // An empty point mesh still goes through every stage and clears out.
    BuildSnowMesh(&out, &points, 64, 10, 1, 2, 1, 18);
    EXPECT_EQ(out.getNumVerts(), 0);
    EXPECT_EQ(out.getNumFaces(), 0);
    EXPECT_EQ(Pushed(), FirstPrompts(6));
    EXPECT_EQ(standin::TheInterface().CurrentPrompt(), kPrompts[5]);
    EXPECT_TRUE(standin::MessageBoxes().empty());
}

TEST_F(BuildSnowMeshTest, SinglePointGivesTheClosedBoxOfItsCapsule) {
    Settings s;
    s.gaussian = 0;
    s.relax = 3;
    // One point with no blur gives 68 vertices and 132 faces. Each quad is split into two
    // triangles whose shared diagonal has no edge flag.
    const Mesh m = BuildFrom({Point3(5, 5, 5)}, s);
    EXPECT_EQ(m.getNumFaces(), 132);
    EXPECT_EQ(m.getNumVerts(), 68);
    for (int i = 0; i < m.getNumFaces(); ++i) {
        EXPECT_EQ(m.faces[i].getSmGroup(), 1u);
        EXPECT_EQ(m.faces[i].getMatID(), 0);
        // The square's diagonal (the first face's edge 1, the second's edge 0) is hidden.
        const DWORD edges = m.faces[i].flags & EDGE_ALL;
        EXPECT_EQ(edges, i % 2 == 0 ? DWORD(EDGE_A | EDGE_C) : DWORD(EDGE_B | EDGE_C));
    }
    const std::vector<standin::RelaxCall> calls = standin::RelaxCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Strength 1.0, with the three requested passes plus two making five, no boundary or saddle
    // flags, on the whole 68-vertex, 132-face mesh.
    EXPECT_EQ(calls[0], (standin::RelaxCall{1.0f, 5, FALSE, FALSE, 68, 132}));
    EXPECT_EQ(Pushed(), FirstPrompts(6));
}

TEST_F(BuildSnowMeshTest, HighThresholdKeepsTheTwoMiddleVoxels) {
    Settings s;
    s.threshold = 70;
    // Two cubes sharing a face have 2 × 8 − 4 = 12 vertices and 12 − 2 = 10 outer quads, which
    // split into 20 triangles.
    const Mesh m = BuildFrom({Point3(0, 0, 0)}, s);
    EXPECT_EQ(m.getNumFaces(), 20);
    EXPECT_EQ(m.getNumVerts(), 12);
}

// A threshold below 2 is taken as 2: voxels a stamp touches only by a corner blur to 1 and stay empty.
TEST_F(BuildSnowMeshTest, ThresholdBelowTwoIsTakenAsTwo) {
    std::mt19937 rng(6);
    const std::vector<Point3> pts = RandomCloud(rng, 40, 12.0f);
    Settings s;
    s.threshold = 2;
    const Mesh two = BuildFrom(pts, s);
    ASSERT_GT(two.getNumFaces(), 0);
    // The list includes the most negative int, so the clamp to 2 is checked on an extreme value
    // too.
    for (int threshold : {1, 0, -5, std::numeric_limits<int>::min()}) {
        s.threshold = threshold;
        EXPECT_TRUE(SameMesh(BuildFrom(pts, s), two)) << "threshold " << threshold;
    }
}

TEST_F(BuildSnowMeshTest, SparsePointsBelowTheThresholdGiveAnEmptyMeshAndAllPrompts) {
    Settings s;
    s.size = 1;
    s.thickness = 0;
    s.gaussian = 1;
    s.threshold = 20;  // a lone voxel blurs to 16
    // Points 30 apart stamp two separate lone voxels, each of which falls below the threshold.
    const Mesh m = BuildFrom({Point3(0, 0, 0), Point3(30, 0, 0)}, s);
    EXPECT_EQ(m.getNumFaces(), 0);
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(Pushed(), FirstPrompts(6));
}

TEST_F(BuildSnowMeshTest, RelaxesTwoMoreTimesThanAsked) {
    const int cases[][2] = {
        {0, 2}, {1, 3}, {10, 12}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}};
    for (const auto& c : cases) {
        standin::ResetHost();
        // The call is still recorded with its arguments when relaxation is disabled.
        standin::SetRelaxEnabled(false);  // the largest count would take forever
        Settings s;
        s.relax = c[0];
        BuildFrom({Point3(0, 0, 0)}, s);
        const std::vector<standin::RelaxCall> calls = standin::RelaxCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].iterations, c[1]);
        EXPECT_EQ(calls[0].relax, 1.0f);
        EXPECT_EQ(calls[0].boundary, FALSE);
        EXPECT_EQ(calls[0].saddle, FALSE);
    }
}

TEST_F(BuildSnowMeshTest, OutputMayBeTheInput) {
    std::mt19937 rng(4);
    const std::vector<Point3> pts = RandomCloud(rng, 200, 20.0f);
    Settings s;
    s.relax = 2;
    const Mesh expected = BuildFrom(pts, s);
    ASSERT_GT(expected.getNumFaces(), 0);
    Mesh both = PointMesh(pts);
    // Passing one mesh as both input and output must give the same mesh as separate input and
    // output.
    Build(&both, &both, s);
    EXPECT_TRUE(SameMesh(both, expected));
}

// The driver runs the field's stages; with relaxation off its mesh is theirs.
TEST_F(BuildSnowMeshTest, MeshIsTheFieldsBeforeRelaxing) {
    // With relaxation off, the driver's mesh can be compared with the output of the stages run by
    // hand.
    standin::SetRelaxEnabled(false);
    std::mt19937 rng(9);
    const std::vector<Point3> pts = RandomCloud(rng, 300, 25.0f);
    Settings s;
    s.resolution = 48;
    s.gaussian = 2;
    s.threshold = 12;
    const Mesh built = BuildFrom(pts, s);
    Mesh in = PointMesh(pts), staged;
    // Built on the input's bounding box with the resolution, thickness and size the driver
    // received.
    SnowField f(in.getBoundingBox(), s.resolution, s.thickness, s.size);
    RunStages(f, s, in, &staged);
    ASSERT_GT(staged.getNumFaces(), 0);
    EXPECT_TRUE(SameMesh(built, staged));
}

TEST_F(BuildSnowMeshTest, ResultDoesNotDependOnTheThreadCount) {
    std::mt19937 rng(12);
    const std::vector<Point3> pts = RandomCloud(rng, 2000, 40.0f);
    Settings s;
    s.resolution = 96;
    s.relax = 4;
    s.gaussian = 2;
    s.threshold = 14;
    // The meshes from one and eight threads must match exactly, not just closely.
    standin::SetMaxThreads(1);
    const Mesh one = BuildFrom(pts, s);
    standin::SetMaxThreads(8);
    const Mesh eight = BuildFrom(pts, s);
    ASSERT_GT(one.getNumFaces(), 1000);
    EXPECT_TRUE(SameMesh(one, eight));
}

// ---- bad input -----------------------------------------------------------------------------------------

TEST_F(BuildSnowMeshTest, NonFinitePointsAreLeftOut) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::mt19937 rng(21);
    const std::vector<Point3> clean = RandomCloud(rng, 150, 15.0f);
    std::vector<Point3> dirty = clean;
    // A NaN point goes first, a -inf point at index 70, and an +inf point last. The build must
    // drop all three and give the clean cloud's mesh.
    dirty.insert(dirty.begin(), Point3(nan, 1.0f, 1.0f));
    dirty.insert(dirty.begin() + 70, Point3(1.0f, -inf, 1.0f));
    dirty.emplace_back(1e3f, 2.0f, inf);
    Settings s;
    s.relax = 1;
    const Mesh expected = BuildFrom(clean, s);
    const Mesh got = BuildFrom(dirty, s);
    ASSERT_GT(expected.getNumFaces(), 0);
    EXPECT_TRUE(SameMesh(got, expected));

    standin::ResetHost();
    // When every point is non-finite, the mesh is empty and all six prompts are still pushed.
    const Mesh none = BuildFrom({Point3(nan, nan, nan), Point3(inf, 0.0f, 0.0f)}, s);
    EXPECT_EQ(none.getNumVerts(), 0);
    EXPECT_EQ(Pushed(), FirstPrompts(6));
}

// The points' box is bounded in blocks of points: non-finite points opening and closing blocks, and the
// box's extremes in the last block, give the mesh of the field on the clean cloud's host box, on any
// number of threads.
TEST_F(BuildSnowMeshTest, NonFinitePointsAmongManyAreLeftOutOnAnyThreadCount) {
    standin::SetRelaxEnabled(false);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::mt19937 rng(33);
    std::vector<Point3> clean = RandomCloud(rng, 60000, 30.0f);
    // The two outermost points are appended last, so the box's extremes come at the end of the
    // point list.
    clean.emplace_back(-3.0f, 31.0f, 0.5f);
    clean.emplace_back(33.0f, -2.0f, 14.0f);
    std::vector<Point3> dirty = clean;
    // Inserted in ascending order, each insert shifting the later positions by one. This puts bad
    // points at the start, at two neighbouring indices and in the middle.
    for (std::size_t at : {std::size_t(0), std::size_t(16383), std::size_t(16384), std::size_t(40000)})
        dirty.insert(dirty.begin() + static_cast<std::ptrdiff_t>(at), Point3(nan, -inf, inf));
    dirty.emplace_back(inf, 0.0f, 0.0f);
    Settings s;
    s.resolution = 40;
    Mesh in = PointMesh(clean), expected;
    // The expected mesh uses the clean cloud's box, so any non-finite point that widened the box
    // would change the result.
    SnowField f(in.getBoundingBox(), s.resolution, s.thickness, s.size);
    RunStages(f, s, in, &expected);
    ASSERT_GT(expected.getNumFaces(), 0);
    for (int threads : {1, 8}) {
        standin::SetMaxThreads(threads);
        EXPECT_TRUE(SameMesh(BuildFrom(dirty, s), expected)) << threads << " threads";
        EXPECT_TRUE(SameMesh(BuildFrom(clean, s), expected)) << threads << " threads";
    }
}

// ---- the out-of-memory road ----------------------------------------------------------------------------

TEST_F(BuildSnowMeshTest, FieldPastTheInt32RangeShowsTheMessageAndAllocatesNothing) {
    Mesh points = PointMesh(CubeCorners());
    Mesh out = PointMesh({Point3(7, 8, 9)});
    const long before = largeAllocations.load();
    // At resolution 1278 the field's cell count passes the 32-bit range. The size check refuses it
    // before any large allocation, after the first prompt only, and out keeps its vertex.
    BuildSnowMesh(&out, &points, 1278, 10, 1, 2, 1, 18);
    EXPECT_EQ(largeAllocations.load(), before);
    ExpectOutOfMemoryShown();
    EXPECT_EQ(Pushed(), FirstPrompts(1));
    EXPECT_TRUE(standin::RelaxCalls().empty());
    ASSERT_EQ(out.getNumVerts(), 1);
    EXPECT_EQ(out.verts[0], Point3(7, 8, 9));
}

TEST_F(BuildSnowMeshTest, HugeSettingsTakeTheSameRoad) {
    Mesh points = PointMesh(CubeCorners()), out;
    // Every setting is enormous, and the threshold is 70.
    BuildSnowMesh(&out, &points, 10000, 10000, 10000, 10000, 10000, 70);
    ExpectOutOfMemoryShown();
    EXPECT_EQ(Pushed(), FirstPrompts(1));
}

// Allocations refused in each stage: the message, no further prompt, no relaxation; the next build works.
TEST_F(BuildSnowMeshTest, RefusedAllocationTakesTheOutOfMemoryRoad) {
    std::mt19937 rng(30);
    const std::vector<Point3> pts = RandomCloud(rng, 400, 30.0f);
    Settings s;
    s.resolution = 64;
    Mesh in = PointMesh(pts);
    // A probe run through Filter gives the cell, vertex and face counts of this build, so each of
    // its buffer sizes can be refused exactly.
    SnowField probe(in.getBoundingBox(), s.resolution, s.thickness, s.size);
    probe.gaussian = s.gaussian;
    probe.threshold = s.threshold;
    probe.Allocate();
    probe.Evaluate(in);
    probe.Filter();
    ASSERT_GT(probe.faceCount, 0);

    struct Case {
        const char* what;
        std::size_t bytes;
        int prompts;
        bool outUntouched;
    };
    // The size of each buffer and how many prompts the build pushes before that buffer is refused.
    // For the face array, out is not checked.
    const Case cases[] = {
        {"voxels", std::size_t(probe.cellCount) * sizeof(int32_t), 1, true},
        {"surface corners", std::size_t(probe.vertexCount) * sizeof(Point3), 3, true},
        {"mesh faces", std::size_t(probe.faceCount) * sizeof(Face), 4, false},
    };
    // Releases the probe's buffers before the builds run.
    probe.Free();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::ResetHost();
        Mesh out = PointMesh({Point3(7, 8, 9)});
        refuseExactly = c.bytes;
        Build(&out, &in, s);
        // The hook clears refuseExactly only when it refuses an allocation, so zero shows that the
        // refusal happened.
        EXPECT_EQ(refuseExactly.load(), 0u) << "the allocation was made";
        refuseExactly = 0;
        ExpectOutOfMemoryShown();
        EXPECT_EQ(Pushed(), FirstPrompts(c.prompts));
        EXPECT_TRUE(standin::RelaxCalls().empty());
        if (c.outUntouched) {
            ASSERT_EQ(out.getNumVerts(), 1);
            EXPECT_EQ(out.verts[0], Point3(7, 8, 9));
        }
    }

    // Everything from the voxels' size refused.
    standin::ResetHost();
    // Every allocation at least as large as the voxel buffer now fails.
    refuseFrom = cases[0].bytes;
    Mesh out;
    Build(&out, &in, s);
    refuseFrom = std::numeric_limits<std::size_t>::max();
    ExpectOutOfMemoryShown();

    standin::ResetHost();
    // Once the refusals are lifted, a normal build succeeds with no message and all six prompts.
    Build(&out, &in, s);
    EXPECT_GT(out.getNumFaces(), 0);
    EXPECT_TRUE(standin::MessageBoxes().empty());
    EXPECT_EQ(Pushed(), FirstPrompts(6));
}

// A field too large for what the machine can commit (about 575 MB of voxels against 64 MiB) is refused
// at its allocation, as on the host's platform, and takes the out-of-memory road; the next build fits.
TEST_F(BuildSnowMeshTest, FieldBeyondTheCommitLimitTakesTheOutOfMemoryRoad) {
    // Limits committable memory to 64 MiB while limit is in scope.
    standin::ScopedCommitLimit limit("64M");
    Mesh points = PointMesh(CubeCorners());
    const SnowField probe(points.getBoundingBox(), 512, 1, 2);
    // The field passes its own size check, but its voxels need more than 512 MiB, so only the
    // allocation can refuse it.
    ASSERT_TRUE(probe.Fits());
    ASSERT_GT(probe.CellCount64() * int64_t(sizeof(int32_t)), int64_t(512) << 20);
    Mesh out = PointMesh({Point3(7, 8, 9)});
    BuildSnowMesh(&out, &points, 512, 0, 1, 2, 1, 18);
    ExpectOutOfMemoryShown();
    EXPECT_EQ(Pushed(), FirstPrompts(1));
    EXPECT_TRUE(standin::RelaxCalls().empty());
    ASSERT_EQ(out.getNumVerts(), 1);
    EXPECT_EQ(out.verts[0], Point3(7, 8, 9));

    // Resolution 128 needs about 11 MB of voxels.
    standin::ResetHost();
    BuildSnowMesh(&out, &points, 128, 0, 1, 2, 1, 18);
    EXPECT_TRUE(standin::MessageBoxes().empty());
    EXPECT_EQ(Pushed(), FirstPrompts(6));
    EXPECT_GT(out.getNumFaces(), 0);
}

// ---- the shape of the surface --------------------------------------------------------------------------

struct EdgeReport {
    int unmatched = 0;   // a directed edge whose reverse is used a different number of times
    int degenerate = 0;  // an edge from a vertex to itself
    int overused = 0;    // a directed edge used more than twice
    std::vector<std::pair<DWORD, DWORD>> shared;  // undirected edges used by four faces (each listed once)
};

// Counts each directed edge of every face. On a closed, consistently wound surface, each directed
// edge and its reverse are used the same number of times. A count of two means four faces meet at
// that edge.
EdgeReport Edges(const Mesh& m) {
    std::map<std::pair<DWORD, DWORD>, int> directed;
    EdgeReport r;
    for (int i = 0; i < m.getNumFaces(); ++i)
        for (int e = 0; e < 3; ++e) {
            const DWORD a = m.faces[i].v[e], b = m.faces[i].v[(e + 1) % 3];
            if (a == b) ++r.degenerate;
            ++directed[{a, b}];
        }
    for (const auto& [edge, count] : directed) {
        const auto back = directed.find({edge.second, edge.first});
        if (back == directed.end() || back->second != count) ++r.unmatched;
        if (count > 2) ++r.overused;
        // Only one direction of each undirected edge is listed, the one whose first index is
        // smaller.
        if (count == 2 && edge.first < edge.second) r.shared.push_back(edge);
    }
    return r;
}

// Union-find over the vertices, with the path halved on each lookup. Each face joins its three
// vertices, and the roots are counted, so a vertex used by no face counts as its own piece.
int Components(const Mesh& m) {
    std::vector<int> parent(static_cast<size_t>(m.getNumVerts()));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[size_t(x)] != x) x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
        return x;
    };
    for (int i = 0; i < m.getNumFaces(); ++i)
        for (int e = 0; e < 3; ++e)
            parent[size_t(find(int(m.faces[i].v[e])))] = find(int(m.faces[i].v[(e + 1) % 3]));
    int roots = 0;
    for (int v = 0; v < m.getNumVerts(); ++v) roots += find(v) == v;
    return roots;
}

// On the field's voxels: every face's normal leaves a solid voxel into an empty one, and an edge shared by
// four faces is where two solid voxels touch only along it (the two other voxels around it are empty):
// both pairs of faces then share the edge's two lattice vertices.
void ExpectVoxelSurface(const std::vector<Point3>& pts, const Settings& s) {
    Mesh in = PointMesh(pts), out;
    SnowField f(in.getBoundingBox(), s.resolution, s.thickness, s.size);
    RunStages(f, s, in, &out);
    ASSERT_GT(out.getNumFaces(), 0);
    // Finds the voxel at a point by rounding its offset from the origin in cells, then indexes it
    // as x + y·nx + z·sliceSize.
    auto voxelAt = [&](const Point3& q) {
        const int x = int(std::lround((q.x - f.origin.x) / f.cellSize));
        const int y = int(std::lround((q.y - f.origin.y) / f.cellSize));
        const int z = int(std::lround((q.z - f.origin.z) / f.cellSize));
        return f.voxels[size_t(x + int64_t(y) * f.nx + int64_t(z) * f.sliceSize)];
    };
    // Half a cell: stepping h from a face's centre along its normal reaches the voxel in front,
    // and stepping against it reaches the voxel behind.
    const float h = f.cellSize / 2;
    int inward = 0;
    for (int i = 0; i < out.getNumFaces(); ++i) {
        const Point3 a = out.verts[out.faces[i].v[0]], b = out.verts[out.faces[i].v[1]];
        const Point3 c = out.verts[out.faces[i].v[2]];
        const Point3 n = ((b - a) ^ (c - a)).Normalize();
        const Point3 centre = (a + b + c) / 3.0f;
        // Counts faces whose front voxel is not 0 or whose back voxel is not 1.
        if (voxelAt(centre + n * h) != 0 || voxelAt(centre - n * h) != 1) ++inward;
    }
    EXPECT_EQ(inward, 0);

    const EdgeReport r = Edges(out);
    EXPECT_EQ(r.unmatched, 0);
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_EQ(r.overused, 0);
    int notDiagonal = 0;
    for (const auto& [va, vb] : r.shared) {
        const Point3 a = out.verts[va], b = out.verts[vb];
        const Point3 mid = (a + b) / 2.0f;
        const Point3 along = (b - a).Normalize();
        // The two axes across the edge.
        const Point3 u = std::fabs(along.x) > 0.5f ? Point3(0, 1, 0) : Point3(1, 0, 0);
        const Point3 w = along ^ u;
        const int32_t v00 = voxelAt(mid - u * h - w * h), v11 = voxelAt(mid + u * h + w * h);
        const int32_t v10 = voxelAt(mid + u * h - w * h), v01 = voxelAt(mid - u * h + w * h);
        // The four voxels around the edge must alternate: diagonal pairs equal, and neighbouring
        // voxels different.
        if (!(v00 == v11 && v10 == v01 && v00 != v10)) ++notDiagonal;
    }
    EXPECT_EQ(notDiagonal, 0);
}

// The sum of a·(b×c)/6 over all faces is the enclosed volume, accumulated in double. It is
// positive when the faces are wound outward.
float SignedVolume(const Mesh& m) {
    double v = 0;
    for (int i = 0; i < m.getNumFaces(); ++i) {
        const Point3 a = m.verts[m.faces[i].v[0]], b = m.verts[m.faces[i].v[1]], c = m.verts[m.faces[i].v[2]];
        v += double(a % (b ^ c)) / 6.0;
    }
    return float(v);
}

TEST_F(BuildSnowMeshTest, SurfaceIsClosedAndWoundOutward) {
    struct Cloud {
        const char* name;
        std::vector<Point3> points;
        Settings settings;
    };
    std::mt19937 rng(77);
    std::vector<Cloud> clouds = {
        {"one point", {Point3(0, 0, 0)}, {}},
        {"two merged capsules", {Point3(0, 0, 0), Point3(0.3f, 0.0f, 0.0f)}, {}},
        {"a row of capsules",
         {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0), Point3(3.0f, 0.5f, 0.2f)},
         {}},
    };
    // Five random clouds. Resolution runs 40 to 88 in steps of 12 and threshold 6 to 46 in steps
    // of 10, while blur, size and thickness cycle.
    for (int i = 0; i < 5; ++i) {
        Settings s;
        s.resolution = 40 + 12 * i;
        s.gaussian = i % 3;
        s.threshold = 6 + 10 * i;
        s.size = 1 + i % 3;
        s.thickness = i % 2;
        clouds.push_back({"random", RandomCloud(rng, 100 + 200 * i, 20.0f), s});
    }
    for (const Cloud& c : clouds) {
        SCOPED_TRACE(c.name);
        // The voxel-level check on the hand-run stages comes first, then the full build with and
        // without relaxation.
        ExpectVoxelSurface(c.points, c.settings);
        for (int relax : {0, 3}) {
            // Relaxation runs only for the nonzero relax count.
            standin::SetRelaxEnabled(relax != 0);
            Settings s = c.settings;
            s.relax = relax;
            const Mesh m = BuildFrom(c.points, s);
            const EdgeReport r = Edges(m);
            EXPECT_EQ(r.unmatched, 0);
            EXPECT_EQ(r.degenerate, 0);
            EXPECT_EQ(r.overused, 0);
            // Relaxation may shrink a lone voxel's box to nothing; the voxel surface encloses volume.
            if (relax == 0) {
                EXPECT_GT(SignedVolume(m), 0.0f);
            }
            // Only the hand-placed clouds are required to have no edge shared by four faces.
            if (std::string(c.name) != "random") {
                EXPECT_TRUE(r.shared.empty());
            }
        }
    }
}

TEST_F(BuildSnowMeshTest, FarPointsGiveSeparatePiecesNearOnesOnePiece) {
    Settings s;
    s.resolution = 40;  // cells of 0.5 on a 20-unit cloud
    // Points 20 units apart give two separate pieces.
    const Mesh apart = BuildFrom({Point3(0, 0, 0), Point3(20, 0, 0)}, s);
    EXPECT_EQ(Components(apart), 2);
    // The third point lies one cell from the second and merges with its piece, so there are still
    // two pieces but more vertices.
    const Mesh near = BuildFrom({Point3(0, 0, 0), Point3(20, 0, 0), Point3(20.5f, 0.0f, 0.0f)}, s);
    EXPECT_EQ(Components(near), 2);
    EXPECT_GT(near.getNumVerts(), apart.getNumVerts());
}

}  // namespace
