// The paint modifier end to end: strokes through the host's mouse (paint, erase, resize by keys), the
// brush preparation, the painted points in the evaluated mesh, the rollout's base-object check per host
// release, and the local data through the host's scene save and load, damaged chunks included.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/threads.h"
#include "runtime/interface/undo.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_file.h"
#include "support/local_data_chunks.h"
#include "support/meshes.h"
#include "support/paint_scene.h"

namespace {

using painttest::kCentre;
using painttest::PaintScene;

// Fixture on the shared paint scene; its TearDown resets the thread cap before the base teardown,
// so the 1 or 8 threads a test sets do not carry into the next test.
class SnowPaint : public PaintScene {
  protected:
    void TearDown() override {
        standin::SetMaxThreads(0);
        PaintScene::TearDown();
    }
    // Hands out a reference into the brush callback, so tests read and set the brush size (in
    // pixels) directly between strokes.
    static float& Radius() { return SnowPaintBrushCallback().radius; }
    // World point of Top-view pixel offset (dx, dy) from the centre, at height z.
    static Point3 AtPixel(float dx, float dy, float z = 0.0f) { return Point3(dx / 2, -dy / 2, z); }
};

// The modifier both reads and changes topology and geometry, since it appends the painted points
// to the mesh as vertices.
TEST_F(SnowPaint, IdentityAndChannels) {
    EXPECT_EQ(mod->ClassID(), Class_ID(0x1D957189, 0x63F64A7F));
    EXPECT_EQ(mod->ChannelsUsed(), TOPO_CHANNEL | GEOM_CHANNEL);
    EXPECT_EQ(mod->ChannelsChanged(), TOPO_CHANNEL | GEOM_CHANNEL);
}

// Each drag event casts `density` samples at most; all of them hit while the disc lies on the square,
// none off it, on 1 and 8 threads alike.
TEST_F(SnowPaint, EachDragEventAddsAtMostDensityPointsOnTheCollisionSurface) {
    // Both thread counts run the same stroke from a freshly started brush and an emptied point
    // list, so the count and the bounds below must hold however the sample casting is split.
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        standin::SetMaxThreads(threads);
        // Seeding std::rand the same way in each pass gives both runs the same random state at the
        // start of the stroke.
        std::srand(7);
        StartBrush();
        Points().clear();
        // Seven samples per drag event.
        mod->pblock->SetValue(SnowPaintMod::pb_density, 0, 7);
        Drag({kCentre, Off(0, -1), Off(0, -2)});
        // Worked: the press starts the stroke and the two later positions are two drag events, so
        // 2 × 7 = 14 when every sample hits; the press and the release add none.
        ASSERT_EQ(Points().size(), 14u);
        for (const Point3& p : Points()) {
            // Every hit lands on the collision square, which lies in the plane z = 0.
            EXPECT_EQ(p.z, 0.0f);
            // The radius is in pixels and the Top view shows 2 pixels per world unit, so the disc
            // spans kRadius / 2 units; the extra unit covers the stroke's 2-pixel move.
            EXPECT_LE(std::hypot(p.x, p.y), painttest::kRadius / 2 + 1);
        }
        const std::vector<Point3> first = Points();
        // Samples cast this far out hit nothing, so the list must be exactly the one from before,
        // not merely no longer.
        Drag({testsupport::TopPixel(150, 0), testsupport::TopPixel(150, 1)});  // off the square
        EXPECT_EQ(Points(), first);
        // Closing the panel ends the brush mode, so the next pass starts it afresh.
        standin::CloseModifyPanel();
    }
}

TEST_F(SnowPaint, EraseByStrengthAndStrictlyInsideTheRadius) {
    StartBrush();
    // 20 pixels, which is 10 world units in the Top view.
    Radius() = 20.0f;
    // Pixel offsets from the brush centre: inside, at distance 20 (stays) and outside.
    const std::vector<Point3> inside = {AtPixel(0, 0), AtPixel(19, 0), AtPixel(0, -19), AtPixel(11, 16, 40)};
    // Each lies exactly 20 pixels out (12² + 16² = 400 = 20², likewise for (−16, −12)); they
    // survive, so erasing takes only points strictly inside the radius.
    const std::vector<Point3> edge = {AtPixel(20, 0), AtPixel(12, 16), AtPixel(-16, -12)};
    const std::vector<Point3> outside = {AtPixel(25, 0), AtPixel(0, 30)};
    std::vector<Point3> all = inside;
    all.insert(all.end(), edge.begin(), edge.end());
    all.insert(all.end(), outside.begin(), outside.end());
    // Erasing keeps the survivors in their original order: the edge points, then the outside
    // points.
    std::vector<Point3> kept = edge;
    kept.insert(kept.end(), outside.begin(), outside.end());

    // Strength 1 removes every point strictly inside the disc, strength 0 none of them.
    const struct {
        float strength;
        std::vector<Point3> left;
    } cases[] = {{1.0f, kept}, {0.0f, all}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        mod->pblock->SetValue(SnowPaintMod::pb_clearStrength, 0, c.strength);
        Points() = all;
        // A press and one drag event at the centre with Ctrl held make one erase application.
        Drag({kCentre, kCentre}, MOUSE_CTRL);
        EXPECT_EQ(Points(), c.left);
    }
}

// A few rows of the key table, each through one drag event one pixel up from the press.
TEST_F(SnowPaint, KeysChooseThePaintEraseOrResize) {
    StartBrush();
    // Full clear strength, so an erasing row empties the list.
    mod->pblock->SetValue(SnowPaintMod::pb_clearStrength, 0, 1.0f);
    enum Want { kPaint, kErase, kResize };
    const struct {
        int keys;
        Want want;
    } rows[] = {{0, kPaint},
                {MOUSE_SHIFT | MOUSE_ALT, kPaint},
                {MOUSE_CTRL | MOUSE_SHIFT, kErase},
                {MOUSE_CTRL | MOUSE_ALT, kErase},
                {MOUSE_CTRL | MOUSE_SHIFT | MOUSE_ALT, kResize}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys);
        // Radius and list are reset for every row, so each row starts from one point at the centre
        // and the same radius.
        Radius() = painttest::kRadius;
        Points() = {Point3(0, 0, 0)};
        Drag({kCentre, Off(0, -1)}, row.keys);
        // 21 is the one point plus the samples of the single drag event; an erase row removes the
        // centre point; a resize row leaves it alone.
        EXPECT_EQ(Points().size(), row.want == kPaint ? 21u : row.want == kErase ? 0u : 1u);
        // One pixel up grows the radius by a factor of 1.1; only the row with all three keys
        // resizes.
        EXPECT_EQ(Radius(), row.want == kResize ? painttest::kRadius * 1.1f : painttest::kRadius);
    }
}

TEST_F(SnowPaint, ResizeFollowsTheVerticalMoveSinceTheLastEvent) {
    StartBrush();
    const int all = MOUSE_CTRL | MOUSE_SHIFT | MOUSE_ALT;
    Radius() = 50.0f;
    // The factor goes by direction, not distance: 3 pixels up gives × 1.1, 5 pixels down × 0.9, a
    // purely sideways move nothing, so 50 → 55 → 49.5.
    Drag({kCentre, Off(0, -3), Off(0, 2), Off(9, 2)}, all);  // up, down, sideways
    EXPECT_EQ(Radius(), 50.0f * 1.1f * 0.9f);
    // Resizing paints nothing.
    EXPECT_TRUE(Points().empty());
}

TEST_F(SnowPaint, ACollisionBoxOf300By300By30GivesRadius210) {
    INode* box = standin::TheScene().CreateNode(testsupport::SquareTriObject(0, 0.5f), L"box");
    TriObject* boxTri = static_cast<TriObject*>(box->GetObjectRef());
    // The unit box, scaled by (300, 300, 30) below, becomes a 300 × 300 × 30 collision box.
    boxTri->GetMesh() = testsupport::BoxSurface(1);  // [0, 1]^3
    Matrix3 tm = ScaleMatrix(Point3(300, 300, 30));
    box->SetNodeTM(0, tm);
    // Removes the square the scene lists first, leaving the box as the only listed mesh.
    mod->pblock->Delete(SnowPaintMod::pb_meshList, 0, 1);
    List(mod, box);
    StartBrush();
    // The starting radius is taken from the listed mesh when the brush starts; this box gives
    // exactly 210.
    EXPECT_FLOAT_EQ(Radius(), 210.0f);

    // With no listed mesh that has a vertex the brush is a point and paints nothing.
    standin::CloseModifyPanel();
    boxTri->GetMesh() = Mesh();
    // Notifying the dependents makes the emptied mesh visible to the next brush start.
    boxTri->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    StartBrush();
    // With no vertex in any listed mesh the radius is 0 and a stroke adds nothing.
    EXPECT_EQ(Radius(), 0.0f);
    Drag({kCentre, Off(0, -1)});
    EXPECT_TRUE(Points().empty());
}

// Points stay where they were painted in the world; the vertices follow the node's object transform,
// with or without an object offset.
TEST_F(SnowPaint, PaintedPointsKeepTheirWorldPlaceAsTheNodeMoves) {
    // Painted points are appended after the object's own vertices.
    const std::size_t own = Eval(particles).size();
    Points() = {Point3(1, 2, 3), Point3(-4, 5, 0)};
    for (bool offset : {false, true}) {
        SCOPED_TRACE(offset);
        // Once set, the object offset stays for the rest of the loop.
        if (offset) particles->SetObjOffsetPos(Point3(0, 0, 7));
        Matrix3 tm = TransMatrix(Point3(10, 0, 0));
        particles->SetNodeTM(0, tm);
        const std::vector<Point3> v = Eval(particles);
        ASSERT_EQ(v.size(), own + 2);
        const Matrix3 objectTM = particles->GetObjectTM(0);
        // Multiplying by the object transform gives back the painted world point, so each vertex
        // is its point through the inverse of that transform.
        EXPECT_EQ(v[own] * objectTM, Point3(1, 2, 3));
        EXPECT_EQ(v[own + 1] * objectTM, Point3(-4, 5, 0));
        // Worked: (1, 2, 3) minus the node's move (10, 0, 0) is (−9, 2, 3); the offset (0, 0, 7)
        // lowers z by 7 more, to −4.
        EXPECT_EQ(v[own], Point3(-9.0f, 2.0f, offset ? -4.0f : 3.0f));
    }
}

// Points are appended to any mesh; the validities narrow to the evaluation time only while collision
// meshes are listed.
TEST_F(SnowPaint, ValidityNarrowsOnlyWithAListedMesh) {
    // The context and its local data are built by hand, so ModifyObject runs without a scene node.
    ModContext mc;
    auto* data = new PaintModData;
    data->points = {Point3(1, 1, 1)};
    mc.localData = data;
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        if (!listed) mod->pblock->Delete(SnowPaintMod::pb_meshList, 0, 1);
        TriObject* tri = CreateNewTriObject();
        // A 2 × 2 grid has 4 vertices; with the one point that makes 5.
        tri->GetMesh() = testsupport::Grid(2);
        ObjectState os(tri);
        mod->ModifyObject(5, mc, &os, nullptr);
        EXPECT_EQ(tri->GetMesh().getNumVerts(), 5);
        // With a collision mesh listed, both channels hold only at time 5; without one they stay
        // valid forever.
        const Interval want = listed ? Interval(5, 5) : FOREVER;
        EXPECT_EQ(tri->ChannelValidity(5, GEOM_CHAN_NUM), want);
        EXPECT_EQ(tri->ChannelValidity(5, TOPO_CHAN_NUM), want);
        tri->DeleteThis();
    }
    // The modifier still reports the very data object put in the context, so neither call replaced
    // it.
    EXPECT_EQ(mod->LocalData(), data);
}

// The rollout on a particle object keeps every control; on any other base the build for 2017 and later
// disables seven controls and shows a left-aligned warning.
TEST_F(SnowPaint, BaseObjectCheck) {
    // A plain mesh node carrying its own paint modifier, for the non-particle case.
    INode* mesh = standin::TheScene().CreateNode(testsupport::SquareTriObject(0, 1), L"mesh");
    SnowPaintMod* onMesh = AddPaint(mesh);
    const int seven[] = {IDC_PAINT_START,
                         IDC_PAINT_ADD,
                         IDC_PAINT_REMOVE,
                         IDC_PAINT_DENSITY,
                         IDC_PAINT_DENSITY_SPIN,
                         IDC_PAINT_CLEAR_STRENGTH,
                         IDC_PAINT_CLEAR_STRENGTH_SPIN};
    for (bool particleBase : {true, false}) {
        SCOPED_TRACE(particleBase);
        // The default rollout belongs to the particle node; the other pass opens the mesh node's.
        HWND rollout = particleBase ? OpenRollout() : OpenRollout(mesh, onMesh);
        ASSERT_NE(rollout, nullptr);
#if FROSTMANTLE_HOST_RELEASE >= 2017
        const bool warned = !particleBase;
#else
        const bool warned = false;
#endif
        // Each of the seven controls is enabled exactly when no warning shows.
        for (int id : seven) EXPECT_EQ(Control(rollout, id)->enabled, !warned) << id;
        standin::Control* status = Control(rollout, IDC_PAINT_STATUS);
        EXPECT_EQ(status->text, warned ? L"-Invalid Baseobject-\n\nBase should be RF Particles" : L"");
        // The status is left-aligned only while it shows the warning; otherwise it is empty and
        // centred.
        EXPECT_EQ(status->textFormat, warned ? STATUSTEXT_LEFT : STATUSTEXT_CENTERED);
    }
    // The check stops nothing: the points still become vertices on any base.
    const std::size_t own = Eval(mesh).size();
    Points(onMesh) = {Point3(0, 0, 9)};
    // The painted point still becomes a vertex on the mesh base.
    EXPECT_EQ(Eval(mesh).size(), own + 1);
}

// ---- scene files ------------------------------------------------------------------------------------

using testsupport::Chunk;
using testsupport::Int32Bytes;
using testsupport::PointBytes;
using Writer = testsupport::ChunkFiller;

// Registers the paint modifier's and the particle object's class descriptors for each test and
// removes them before the base teardown, so saved scenes can be loaded back into objects of these
// classes.
class PaintScenes : public SnowPaint {
  protected:
    void SetUp() override {
        SnowPaint::SetUp();
        standin::TheClassDirectory().Add(GetSnowPaintModDesc());
        standin::TheClassDirectory().Add(GetRFParticleObjectDesc());
    }
    void TearDown() override {
        standin::TheClassDirectory().Remove(GetSnowPaintModDesc());
        standin::TheClassDirectory().Remove(GetRFParticleObjectDesc());
        SnowPaint::TearDown();
    }
    // The loaded particle node's painted points (after an evaluation); fails without local data.
    static std::vector<Point3> LoadedPoints() {
        return testsupport::ContextPoints<PaintModData>(L"particles");
    }
};

// Edge values for an exact round trip: a tiny 1e-7, negative zero and a value near the largest
// finite float; SameBits compares bits, so a lost sign on −0.0 would show.
const std::vector<Point3> kThree = {Point3(1.5f, -2.25f, 1e-7f), Point3(-0.0f, 3.4028235e38f, 7.0f),
                                    Point3(0.1f, 0.2f, 0.3f)};

TEST_F(PaintScenes, NoPointsAndThreePointsRoundTripExactly) {
    // No points at all, then the three edge values.
    for (const std::vector<Point3>& points : {std::vector<Point3>{}, kThree}) {
        SCOPED_TRACE(points.size());
        Eval(particles);
        Points() = points;
        // The scene is saved to bytes and loaded back at once, replacing its nodes.
        standin::LoadSceneBytes(standin::SaveSceneBytes());
        const std::vector<Point3> loaded = LoadedPoints();
        ASSERT_EQ(loaded.size(), points.size());
        EXPECT_TRUE(testsupport::SameBits(loaded, points));
        // The load brought new nodes and a new modifier, so the fixture's pointers are looked up
        // again before the next pass.
        particles = standin::TheScene().FindByName(L"particles");
        mod = static_cast<SnowPaintMod*>(standin::GetDerivedObject(particles)->GetModifier(0));
    }
}

// Two saves into one writer: the empty data writes only a count of 0, the full data a count of 3
// and then the points, three chunks in all.
TEST_F(PaintScenes, SavedChunksAreTheCountAndThenThePoints) {
    standin::ChunkWriter w;
    PaintModData data;
    EXPECT_EQ(mod->SaveLocalData(&w, &data), IO_OK);
    data.points = kThree;
    EXPECT_EQ(mod->SaveLocalData(&w, &data), IO_OK);
    standin::ChunkReader r(w.Bytes());
    const struct {
        USHORT id;
        std::vector<std::uint8_t> bytes;
    } want[] = {{kPaintCountChunk, Int32Bytes(0)},
                {kPaintCountChunk, Int32Bytes(3)},
                {kPaintPointsChunk, PointBytes(kThree)}};
    for (const auto& c : want) {
        ASSERT_EQ(r.OpenChunk(), IO_OK);
        EXPECT_EQ(r.CurChunkID(), c.id);
        // The buffer takes the chunk's whole length, so extra or missing bytes fail the
        // comparison.
        std::vector<std::uint8_t> got(static_cast<std::size_t>(r.CurChunkLength()));
        r.Read(got.data(), static_cast<ULONG>(got.size()), nullptr);
        EXPECT_EQ(got, c.bytes);
        r.CloseChunk();
    }
    // Nothing follows the three chunks.
    EXPECT_EQ(r.OpenChunk(), IO_END);
}

// Damaged local data loads what it really holds, and the rest of the scene loads with it.
TEST_F(PaintScenes, DamagedChunksLoadWhatTheyHoldAndTheRestOfTheScene) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Point3> two(kThree.begin(), kThree.begin() + 2);
    // The rule the cases trace: a count from 0 up to the points' number cuts the points to it, a
    // negative count or one above them limits nothing, a lone, short or late count loads none, a
    // trailing partial point and any point with a non-finite value are dropped, and unknown chunks
    // are skipped.
    const struct {
        const char* name;
        Writer paint;
        std::vector<Point3> want;
    } cases[] = {
        {"intact",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(3)), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         kThree},
        {"negative count",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(-1)), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         kThree},
        {"lowest count",
         [](auto& w) {
             // INT_MIN, whose negation does not fit in an int, still loads all three points.
             Chunk(w, kPaintCountChunk, Int32Bytes(INT_MIN)), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         kThree},
        {"count above the points",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(INT_MAX)), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         kThree},
        {"count below the points",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(2)), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         two},
        {"zero count",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(0)), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         {}},
        {"count alone", [](auto& w) { Chunk(w, kPaintCountChunk, Int32Bytes(1000000)); }, {}},
        {"points before the count",
         [](auto& w) {
             Chunk(w, kPaintPointsChunk, PointBytes(kThree)), Chunk(w, kPaintCountChunk, Int32Bytes(3));
         },
         {}},
        {"short count",
         [](auto& w) {
             // A count chunk of two bytes instead of a whole count loads no points.
             Chunk(w, kPaintCountChunk, {3, 0}), Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         {}},
        {"part of a point more",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(4)), Chunk(w, kPaintPointsChunk, PointBytes(kThree, 8));
         },
         kThree},
        {"points not finite",
         [&](auto& w) {
             // Count 4 over four points: the NaN and the −inf points are dropped and the two
             // finite ones keep their order, kThree[0] then kThree[1].
             Chunk(w, kPaintCountChunk, Int32Bytes(4)),
                 Chunk(w, kPaintPointsChunk,
                       PointBytes({kThree[0], Point3(nan, 0.0f, 0.0f), Point3(0.0f, 0.0f, -inf), kThree[1]}));
         },
         two},
        {"unknown chunk between",
         [](auto& w) {
             Chunk(w, kPaintCountChunk, Int32Bytes(3)), Chunk(w, 0x2222, {1, 2, 3}),
                 Chunk(w, kPaintPointsChunk, PointBytes(kThree));
         },
         kThree},
        {"no chunks", [](auto&) {}, {}},
    };
    // The scene is saved once with one painted point; each case swaps its own local data into
    // those bytes, so (9, 9, 9) must never come back.
    Eval(particles);
    Points() = {Point3(9, 9, 9)};
    const std::vector<std::uint8_t> saved = standin::SaveSceneBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading must not throw, whatever the local data holds.
        ASSERT_NO_THROW(standin::LoadSceneBytes(testsupport::WithLocalData(saved, c.paint)));
        const std::vector<Point3> loaded = LoadedPoints();
        ASSERT_EQ(loaded.size(), c.want.size());
        EXPECT_TRUE(testsupport::SameBits(loaded, c.want));
        // The rest of the scene: the collision square and the list naming it.
        INode* square = standin::TheScene().FindByName(L"ground");
        ASSERT_NE(square, nullptr);
        // The square still evaluates to its 4 vertices.
        EXPECT_EQ(Eval(square).size(), 4u);
        INode* node = standin::TheScene().FindByName(L"particles");
        auto* loadedMod = static_cast<SnowPaintMod*>(standin::GetDerivedObject(node)->GetModifier(0));
        ASSERT_EQ(loadedMod->pblock->Count(SnowPaintMod::pb_meshList), 1);
        // The list still names the loaded square, so the reference survives the damaged local
        // data.
        EXPECT_EQ(loadedMod->pblock->GetINode(SnowPaintMod::pb_meshList, 0, 0), square);
    }
}

}  // namespace
