// The icicle object as an artist meets it through the host: snow under its listed surfaces, the particles
// of listed particle objects, and the drips hanging from the snow. Its identity, block and rollout are rows
// of tests/plugin/classes_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/threads.h"
#include "core/ParticleGenerators.h"
#include "mesher/BuildSnowMesh.h"
#include "objects/RFIcicleObject.h"
#include "particles/RFParticleObject.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/objects/creation.h"
#include "runtime/objects/derived_object.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/noise.h"
#include "support/meshes.h"
#include "support/placed_object.h"
#include "support/scene_objects.h"

namespace {

using IO = RFIcicleObject;
using testsupport::AddQuad;
using testsupport::FaceList;
using testsupport::MakeMesh;
using testsupport::SameMesh;

// ---- scene helpers -----------------------------------------------------------------------------------

TriObject* MakeTri(const Mesh& m) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = m;
    return tri;
}

// A square plate of side `side` centred on the origin at height z, facing up.
Mesh Plate(float side, float z) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, -side / 2, -side / 2, side / 2, side / 2, z, false);
    return MakeMesh(v, f);
}

// Closed boxes between the corner pairs, faces outward.
Mesh Boxes(const std::vector<std::pair<Point3, Point3>>& boxes) {
    std::vector<Point3> v;
    FaceList f;
    for (const auto& [lo, hi] : boxes) {
        const DWORD base = static_cast<DWORD>(v.size());
        for (int i = 0; i < 8; ++i)
            v.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            f.push_back({base + q[0], base + q[1], base + q[2]});
            f.push_back({base + q[0], base + q[2], base + q[3]});
        }
    }
    return MakeMesh(v, f);
}

// Two shelves of the same size, the upper one 40 units higher. The snow on a shelf's underside reaches about
// 13 units down and 8 up, through the thin shelf.
const std::vector<std::pair<Point3, Point3>> kShelves = {{Point3(-40, -20, 0), Point3(40, 20, 2)},
                                                         {Point3(-40, -20, 40), Point3(40, 20, 42)}};

// Moves every vertex of the object flowing up the stack by a fixed offset; converts to a triangle mesh
// first when it must.
class ShiftMod : public Modifier {
  public:
    explicit ShiftMod(Point3 offset) : offset_(offset) {}
    ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*) override {
        TriObject* tri = NULL;
        if (os->obj->IsSubClassOf(triObjectClassID)) {
            tri = static_cast<TriObject*>(os->obj);
        } else {
            tri = static_cast<TriObject*>(os->obj->ConvertToType(t, triObjectClassID));
            os->obj = tri;
        }
        for (int i = 0; i < tri->mesh.getNumVerts(); ++i) tri->mesh.verts[i] += offset_;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

  private:
    Point3 offset_;
};

Box3 BoxOf(const Mesh& m) {
    return m.getBoundingBox();
}

int CountIn(const Mesh& m, float zLo, float zHi) {
    int n = 0;
    for (int i = 0; i < m.getNumVerts(); ++i) n += m.verts[i].z > zLo && m.verts[i].z < zHi;
    return n;
}

class Icicle : public testsupport::WithPlacedObject<IO> {
  protected:
    // A particle object over `surface`, its own node at the origin.
    INode* Particles(INode* surface, const MCHAR* name, int resolution = 64) {
        standin::CreationView view;
        INode* node = standin::CreateByClick(GetRFParticleObjectDesc(), &view, IPoint2(0, 0));
        node->SetName(name);
        Matrix3 m;
        node->SetNodeTM(0, m);
        IParamBlock2* pb = node->GetObjectRef()->GetParamBlock(0);
        pb->Append(RFParticleObject::pb_nodeList, 1, &surface);
        pb->SetValue(RFParticleObject::pb_resolution, 0, resolution);
        return node;
    }
};

// ---- empty and source-free lists ---------------------------------------------------------------------

TEST_F(Icicle, EmptyListBuildsNothingAndWhitensItsNode) {
    INode* node = Place();
    IO* obj = ObjectOf(node);
    const Mesh& m = Eval(node);
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    EXPECT_EQ(obj->ivalid, FOREVER);
    EXPECT_EQ(obj->OwnNode(), node);  // looked for before the list is read
    ASSERT_EQ(static_cast<standin::Node*>(node)->WireColorCalls().size(), 1u);
    EXPECT_EQ(static_cast<standin::Node*>(node)->WireColorCalls()[0], 0xFFFFFFu);
    EXPECT_TRUE(host().PromptStack().empty());  // neither the generator nor the mesher ran
}

// Entries that give nothing to cover, and particle sources without particles, leave the mesh empty.
TEST_F(Icicle, ListsWithoutSnowBuildNothing) {
    INode* node = Place();
    INode* gone = Source(MakeTri(Plate(50, 0)), L"gone");
    INode* light = Source(new testobjects::Unconvertible<LIGHT_CLASS_ID>(), L"light");
    INode* points = Source(MakeTri(MakeMesh({Point3(0, 0, 0), Point3(5, 5, 5)}, {})), L"points");
    INode* bare = Particles(Source(MakeTri(Mesh()), L"nothing"), L"bare");
    List(ObjectOf(node), {gone, light, points, bare});
    scene().DeleteNode(gone);
    const Mesh& m = Eval(node);
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
}

// ---- surfaces ----------------------------------------------------------------------------------------

// One plate facing up: with "occluded" on the snow lies along it, hanging further below than it rises
// above; with it off nothing faces down, so nothing is built. The object adds no prompt of its own.
TEST_F(Icicle, PlateGetsSnowOnlyWhileOccluded) {
    for (BOOL occluded : {TRUE, FALSE}) {
        SCOPED_TRACE(occluded);
        standin::ResetHost();
        INode* node = Place();
        IO* obj = ObjectOf(node);
        List(obj, {Source(MakeTri(Plate(100, 5)), L"plate")});
        obj->pblock2->SetValue(IO::pb_occluded, 0, occluded);
        obj->pblock2->SetValue(IO::pb_strength, 0, 0.0f);  // the slab alone
        const Mesh& m = Eval(node);
        if (!occluded) {
            EXPECT_EQ(m.getNumVerts(), 0);
            EXPECT_EQ(m.getNumFaces(), 0);
            continue;
        }
        ASSERT_GT(m.getNumFaces(), 100);
        const Box3 box = BoxOf(m);
        EXPECT_GT(box.pmax.z, 5.0f);
        EXPECT_LT(box.pmin.z, 5.0f);
        EXPECT_GT(5.0f - box.pmin.z, box.pmax.z - 5.0f);
        EXPECT_GT(box.pmax.x - box.pmin.x, 90.0f);
        const std::vector<std::wstring> generator = {L"Generating Particles", L"Building Accelerator",
                                                     L"Calculating positions", L"Generating Mesh",
                                                     L"Generated Particles"};
        std::vector<std::wstring> expected = generator;
        for (const wchar_t* stage :
             {L"[1/6] Allocating memory...", L"[2/6] Evaluating...", L"[3/6] Filtering...",
              L"[4/6] Generating...", L"[5/6] Relaxing...", L"[6/6] Completed Successfully..."})
            expected.push_back(std::wstring(L"[Rimefall][RF_Mesher] ") + stage);
        EXPECT_EQ(host().PromptStack(), expected);
    }
}

// Two shelves: "occluded" on covers only the underside of the lower one (the lowest surface wins per
// lattice point); off, every downward-facing crossing counts, so both undersides get snow.
TEST_F(Icicle, ShelvesGetSnowUnderTheLowestOrUnderEach) {
    struct Case {
        BOOL occluded;
        bool underUpper;
    };
    for (const Case& c : {Case{TRUE, false}, Case{FALSE, true}}) {
        SCOPED_TRACE(c.occluded);
        standin::ResetHost();
        INode* node = Place();
        IO* obj = ObjectOf(node);
        List(obj, {Source(MakeTri(Boxes(kShelves)), L"shelves")});
        obj->pblock2->SetValue(IO::pb_occluded, 0, c.occluded);
        const Mesh& m = Eval(node);
        ASSERT_GT(m.getNumFaces(), 0);
        EXPECT_GT(CountIn(m, -1e9f, 0.0f), 100) << "under the lower shelf";
        EXPECT_EQ(CountIn(m, 20.0f, 40.0f) > 100, c.underUpper) << "under the upper shelf";
        EXPECT_EQ(CountIn(m, 12.0f, 20.0f), 0) << "between the two";
        EXPECT_EQ(CountIn(m, 52.0f, 1e9f), 0) << "above the upper shelf";
    }
}

// Up and down are the object's own: turned over, the object covers the tops of its sources.
TEST_F(Icicle, TurningTheObjectOverCoversTheTops) {
    INode* node = Place(RotateXMatrix(3.14159265f) * TransMatrix(Point3(0, 0, 50)));
    List(ObjectOf(node), {Source(MakeTri(Boxes(kShelves)), L"shelves")});
    const Mesh& m = Eval(node);
    ASSERT_GT(m.getNumFaces(), 0);
    Matrix3 tm = node->GetObjectTM(0);
    const Box3 world = m.getBoundingBox(&tm);
    EXPECT_GT(world.pmin.z, 30.0f);  // only on the upper shelf, seen from the object its lowest
    EXPECT_GT(world.pmax.z, 50.0f);  // hanging up from its top
}

// The generator scatters at the object's resolution, the mesher works at half of it, rounded down; with
// both relax passes off and no drips the result is that pipeline, mirrored there and back.
TEST_F(Icicle, MesherGetsHalfTheResolution) {
    for (int resolution : {64, 65}) {
        SCOPED_TRACE(resolution);
        standin::ResetHost();
        INode* node = Place();
        IO* obj = ObjectOf(node);
        const Mesh plate = Plate(100, 5);
        List(obj, {Source(MakeTri(plate), L"plate")});
        obj->pblock2->SetValue(IO::pb_resolution, 0, resolution);
        obj->pblock2->SetValue(IO::pb_preRelax, 0, 0);
        obj->pblock2->SetValue(IO::pb_postRelax, 0, 0);
        obj->pblock2->SetValue(IO::pb_strength, 0, 0.0f);

        Mesh source = plate, expected;
        IO::MirrorZ(source);
        GenerateParticlesOccluded(&expected, &source, resolution);
        BuildSnowMesh(&expected, &expected, 32, 5, 2, 2, 2, 18);
        IO::MirrorZ(expected);
        ASSERT_GT(expected.getNumFaces(), 0);
        EXPECT_TRUE(SameMesh(Eval(node), expected));
    }
}

// ---- drips -------------------------------------------------------------------------------------------

// Against the same build without drips: only vertices whose normal points down move, straight down; with
// sharpness 0 each moves by exactly strength * N.z whatever the noise.
TEST_F(Icicle, DripsHangOnlyFromDownwardNormals) {
    struct Case {
        float sharpness;
        bool full;  // every downward vertex moves by the whole strength
    };
    for (const Case& c : {Case{1.5f, false}, Case{0.0f, true}}) {
        SCOPED_TRACE(c.sharpness);
        standin::ResetHost();
        INode* node = Place();
        IO* obj = ObjectOf(node);
        List(obj, {Source(MakeTri(Boxes(kShelves)), L"shelves")});
        obj->pblock2->SetValue(IO::pb_postRelax, 0, 0);
        obj->pblock2->SetValue(IO::pb_sharpness, 0, c.sharpness);
        obj->pblock2->SetValue(IO::pb_strength, 0, 0.0f);
        const Mesh plain = Eval(node);
        obj->pblock2->SetValue(IO::pb_strength, 0, 5.0f);
        const Mesh& dripped = Eval(node);
        ASSERT_EQ(dripped.getNumVerts(), plain.getNumVerts());
        ASSERT_GT(plain.getNumVerts(), 0);
        int down = 0, moved = 0;
        for (int i = 0; i < plain.getNumVerts(); ++i) {
            const Point3 n = dripped.getNormal(i);
            const Point3 a = plain.verts[i], b = dripped.verts[i];
            ASSERT_EQ(a.x, b.x);
            ASSERT_EQ(a.y, b.y);
            if (!(n.z < 0.0f)) {
                ASSERT_EQ(a.z, b.z) << i;
                continue;
            }
            ++down;
            ASSERT_LE(b.z, a.z) << i;
            moved += b.z < a.z;
            if (c.full) {
                ASSERT_EQ(b.z, a.z + 5.0f * n.z) << i;
            }
        }
        EXPECT_GT(down, 100);
        EXPECT_GT(moved, down / 2);
        if (!c.full) {
            EXPECT_LT(moved, down) << "some noise falls at or below zero";
        }
    }
}

// The drip depth: the fractal noise at the vertex's XY (scaled by 1 / "scale", shifted by half a cell) in
// the plane of the constant Perm(0), mapped to (f + 0.5) / 2, cut at 0, raised to "sharpness".
TEST(IcicleDrips, FollowTheNoiseAtEachVertexsXY) {
    // Three downward corners, two vertical ones and two of an upward face; the normals as built.
    Mesh m = MakeMesh({{3, 4, 0},
                       {13, 4, 0},
                       {3, 11, 0},  // down
                       {20, 0, 0},
                       {20, 5, 0},
                       {20, 0, 5},  // a wall
                       {40, 0, 0},
                       {45, 0, 0},
                       {40, 5, 0}},  // up
                      {{0, 2, 1}, {3, 5, 4}, {6, 7, 8}});
    struct Case {
        float scale, sharpness;
    };
    for (const Case& c : {Case{10.0f, 1.5f}, Case{0.0f, 2.0f}, Case{3.0f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.sharpness);
        Mesh out = m;
        out.buildNormals();
        IO::AddDrips(out, {.iterations = 6.0f, .strength = 7.0f, .scale = c.scale, .sharpness = c.sharpness});
        const float s = c.scale == 0.0f ? 0.00001f : 1.0f / c.scale;
        for (int i = 0; i < 9; ++i) {
            const Point3 v = m.verts[i];
            float want = v.z;
            if (i < 3) {
                const float f =
                    fBm1(Point3(v.x * s + 0.5f, v.y * s + 0.5f, float(Perm(0))), 1.0f, 2.0f, 6.0f);
                const float level = float((double(f) + 0.5) * 0.5);
                want = v.z - std::pow(std::max(0.0f, level), c.sharpness) * 7.0f;
            }
            EXPECT_EQ(out.verts[i], Point3(v.x, v.y, want)) << i;
        }
    }
}

// ---- particle sources --------------------------------------------------------------------------------

// A particle object's particles join the snow as they are; one whose stack moves them contributes the
// moved particles: the class test looks at the base object, the merge at the evaluated result.
TEST_F(Icicle, ParticleObjectsGiveTheirEvaluatedParticles) {
    INode* high = Source(MakeTri(Plate(60, 0)), L"high");
    INode* low = Source(MakeTri(Plate(60, -30)), L"low");
    INode* shifted = Particles(high, L"shifted");
    standin::AddModifier(shifted, new ShiftMod(Point3(0, 0, -30)));
    INode* plain = Particles(low, L"plain");
    ASSERT_NE(shifted->GetObjectRef(), shifted->GetObjectRef()->FindBaseObject());
    EXPECT_TRUE(IO::IsParticleSource(shifted));
    EXPECT_TRUE(IO::IsParticleSource(plain));
    EXPECT_FALSE(IO::IsParticleSource(high));

    INode* a = Place();
    List(ObjectOf(a), {shifted});
    INode* b = Place();
    List(ObjectOf(b), {plain});
    const Mesh& fromShifted = Eval(a);
    ASSERT_GT(fromShifted.getNumFaces(), 0);
    EXPECT_TRUE(SameMesh(fromShifted, Eval(b)));
    // The snow sits about the moved particles, not the plate the particles were made on.
    const Box3 box = BoxOf(fromShifted);
    EXPECT_LT(box.pmax.z, -20.0f);
    EXPECT_GT(box.pmin.z, -45.0f);
}

// ---- determinism and validity ------------------------------------------------------------------------

// Builds again give the same bytes, on one thread or eight.
TEST_F(Icicle, SameMeshEveryBuildAndOnAnyNumberOfThreads) {
    INode* node = Place(RotateZMatrix(0.4f) * TransMatrix(Point3(3, -2, 1)));
    IO* obj = ObjectOf(node);
    List(obj, {Source(MakeTri(Boxes(kShelves)), L"shelves"),
               Particles(Source(MakeTri(Plate(40, 30)), L"roof"), L"particles")});
    obj->pblock2->SetValue(IO::pb_occluded, 0, FALSE);
    standin::SetMaxThreads(1);
    const Mesh first = Eval(node);
    ASSERT_GT(first.getNumFaces(), 0);
    EXPECT_TRUE(SameMesh(Rebuild(node), first));
    standin::SetMaxThreads(8);
    EXPECT_TRUE(SameMesh(Rebuild(node), first));
}

TEST_F(Icicle, ValidityCoversTheBuildParametersOnly) {
    INode* node = Place();
    IO* obj = ObjectOf(node);
    List(obj, {Source(MakeTri(Plate(40, 0)), L"plate")});
    AnimateOn();
    obj->pblock2->SetValue(IO::pb_sharpness, 4800, 3.0f);
    obj->pblock2->SetValue(IO::pb_iconSize, 9600, 5.0f);
    AnimateOff();
    Eval(node, 2400);
    EXPECT_EQ(obj->ivalid, Interval(2400, 2400));
    Eval(node, 7200);
    EXPECT_EQ(obj->ivalid, Interval(4800, TIME_PosInfinity));
}

}  // namespace
