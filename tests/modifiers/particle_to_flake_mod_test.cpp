// The particle-to-flake modifier: the quads it makes of the incoming vertices (checked against the quad
// builder fed the same positions with the vertex index as id), what it drops of the input, its material
// ids, how long its result holds, and the look-at target's space, alone and instanced on several nodes.
// Its block and rollout are a row of tests/plugin/classes_test.cpp; the quads themselves are tested in
// tests/objects/flake_quads_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <set>
#include <vector>

#include "base/threads.h"
#include "modifiers/ParticleToFlakeMod.h"
#include "objects/FlakeQuads.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "support/meshes.h"
#include "support/modifier_fixture.h"
#include "support/scene_objects.h"

namespace {

using PF = ParticleToFlakeMod;
using standin::TheScene;

// n scattered points (no faces), the shape of a particle mesh.
std::vector<Point3> Scatter(int n) {
    std::vector<Point3> p;
    for (int i = 0; i < n; ++i) {
        const float k = static_cast<float>(i);
        p.emplace_back(std::fmod(k * 3.7f, 11.0f) - 5.0f, std::fmod(k * 5.3f, 7.0f) - 3.0f, 0.25f * k);
    }
    return p;
}

// The quads the builder makes of `positions`, flake i keyed by i.
Mesh Expected(const std::vector<Point3>& positions, const FlakeQuadSettings& s) {
    std::vector<int> ids(positions.size());
    std::iota(ids.begin(), ids.end(), 0);
    Mesh m;
    BuildFlakeQuads(m, positions, ids, s);
    return m;
}

template <class T>
bool SameBytes(const T* a, const T* b, int n) {
    return n == 0 || std::memcmp(a, b, sizeof(T) * static_cast<std::size_t>(n)) == 0;
}

// The mesh holds exactly the quads of `want`: vertices, faces and channel 1, and no other channel.
void ExpectQuadsOnly(const Mesh& got, const Mesh& want) {
    ASSERT_EQ(got.getNumVerts(), want.getNumVerts());
    ASSERT_EQ(got.getNumFaces(), want.getNumFaces());
    EXPECT_TRUE(SameBytes(got.verts, want.verts, got.getNumVerts()));
    EXPECT_TRUE(SameBytes(got.faces, want.faces, got.getNumFaces()));
    EXPECT_EQ(got.getNumMaps(), 2);
    EXPECT_FALSE(got.mapSupport(0));
    EXPECT_EQ(got.getNumVertCol(), 0);
    ASSERT_TRUE(got.mapSupport(1));
    ASSERT_EQ(got.Map(1).getNumVerts(), want.Map(1).getNumVerts());
    ASSERT_EQ(got.Map(1).getNumFaces(), want.Map(1).getNumFaces());
    EXPECT_TRUE(SameBytes(got.Map(1).tv, want.Map(1).tv, got.Map(1).getNumVerts()));
    EXPECT_TRUE(SameBytes(got.Map(1).tf, want.Map(1).tf, got.Map(1).getNumFaces()));
}

// The four corners of quad j relative to its centre.
std::vector<Point3> Shape(const Mesh& m, int j, const Point3& centre) {
    std::vector<Point3> s;
    for (int k = 0; k < 4; ++k) s.push_back(m.verts[4 * j + k] - centre);
    return s;
}

bool SameShape(const std::vector<Point3>& a, const std::vector<Point3>& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (Length(a[k] - b[k]) > 1e-4f) return false;
    }
    return true;
}

Matrix3 Placed(const Point3& at, float turnZ) {
    Matrix3 m = RotateZMatrix(turnZ);
    m.SetTrans(at);
    return m;
}

class ParticleToFlake : public testsupport::WithModifier<PF> {
  protected:
    // `mesh` through the modifier at t on a TriObject whose channels hold `valid`; the object comes back
    // (the caller deletes it).
    TriObject* Run(const Mesh& mesh, TimeValue t = 0, Interval valid = FOREVER) {
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = mesh;
        tri->SetChannelValidity(GEOM_CHAN_NUM, valid);
        tri->SetChannelValidity(TOPO_CHAN_NUM, valid);
        ObjectState os(tri);
        ModContext mc;
        mod->ModifyObject(t, mc, &os, nullptr);
        EXPECT_EQ(os.obj, tri);
        return tri;
    }
    // The mesh the modifier makes of `mesh` at t.
    Mesh Flakes(const Mesh& mesh, TimeValue t = 0) {
        TriObject* tri = Run(mesh, t);
        Mesh out = tri->GetMesh();
        tri->DeleteThis();
        return out;
    }
    // The builder's settings for the modifier's parameters at t (look-at left off).
    FlakeQuadSettings Settings(TimeValue t = 0) {
        FlakeQuadSettings s;
        s.size = mod->pblock->GetFloat(PF::pb_size, t);
        s.variation = mod->pblock->GetFloat(PF::pb_variation, t);
        s.matIdCount = mod->pblock->GetInt(PF::pb_matIdCount, t);
        return s;
    }
    void SetSizes(float size, float variation) {
        mod->pblock->SetValue(PF::pb_size, 0, size);
        mod->pblock->SetValue(PF::pb_variation, 0, variation);
    }
    // A camera placed at `at`, picked as the look-at node; the look-at switch set to `on`.
    INode* PickCamera(const Point3& at, bool on = true) {
        INode* cam = TheScene().CreateNode(new testobjects::TestCamera, L"camera");
        Matrix3 tm = Placed(at, 0.0f);
        cam->SetNodeTM(0, tm);
        mod->pblock->SetValue(PF::pb_lookAtNode, 0, cam);
        mod->pblock->SetValue(PF::pb_lookAt, 0, on ? 1 : 0);
        return cam;
    }
};

// Any input mesh, with faces, vertex colours and other channels, comes out as the builder's quads of its
// vertices keyed by index, and nothing else of it; the same with one thread and with eight.
TEST_F(ParticleToFlake, EveryVertexBecomesOneQuadAndNothingElseStays) {
    SetSizes(3.0f, 0.8f);
    Mesh in = testsupport::Swell(12);
    in.setMapSupport(0);
    in.setNumVertCol(5);
    in.setMapSupport(3);
    in.Map(3).setNumVerts(7);
    for (int f = 0; f < in.getNumFaces(); ++f) in.faces[f].setMatID(5);
    const Mesh want = Expected(testsupport::Verts(in), Settings());
    ASSERT_GT(in.getNumFaces(), 0);
    ASSERT_EQ(want.getNumVerts(), 4 * in.getNumVerts());
    ASSERT_EQ(want.getNumFaces(), 2 * in.getNumVerts());
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        standin::SetMaxThreads(threads);
        ExpectQuadsOnly(Flakes(in), want);
    }
}

// An input without vertices comes out empty with channel 1 switched on, also when it had faces.
TEST_F(ParticleToFlake, NoVerticesGiveAnEmptyMeshWithChannelOneOn) {
    Mesh in;
    in.setNumFaces(3);
    in.setMapSupport(2);
    const Mesh out = Flakes(in);
    EXPECT_EQ(out.getNumVerts(), 0);
    EXPECT_EQ(out.getNumFaces(), 0);
    EXPECT_EQ(out.getNumMaps(), 2);
    ASSERT_TRUE(out.mapSupport(1));
    EXPECT_EQ(out.Map(1).getNumVerts(), 0);
    EXPECT_EQ(out.Map(1).getNumFaces(), 0);
}

// A quad's size and turn belong to its vertex index: moving the vertices keeps every quad's shape, while
// reordering them hands the shapes out by the new order.
TEST_F(ParticleToFlake, LooksFollowTheVertexIndex) {
    SetSizes(10.0f, 1.0f);
    const int n = 40;
    const std::vector<Point3> p = Scatter(n);
    std::vector<Point3> moved, reversed(p.rbegin(), p.rend());
    for (const Point3& q : p) moved.push_back(q + Point3(2.0f, -1.0f, 0.5f));
    const Mesh first = Flakes(testsupport::MakeMesh(p, {}), 0);
    const Mesh later = Flakes(testsupport::MakeMesh(moved, {}), 4800);
    const Mesh swapped = Flakes(testsupport::MakeMesh(reversed, {}), 0);
    int reshuffled = 0;
    for (int j = 0; j < n; ++j) {
        SCOPED_TRACE(j);
        const std::vector<Point3> own = Shape(first, j, p[j]);
        EXPECT_TRUE(SameShape(Shape(later, j, moved[j]), own));
        EXPECT_TRUE(SameShape(Shape(swapped, j, reversed[j]), own));
        if (!SameShape(Shape(swapped, j, reversed[j]), Shape(first, n - 1 - j, p[n - 1 - j]))) ++reshuffled;
    }
    EXPECT_GT(reshuffled, n / 2);
}

// One material-id count writes no ids; two to twenty give both faces of quad j the builder's id for j.
TEST_F(ParticleToFlake, MaterialIdsByCount) {
    const int n = 64;
    Mesh in = testsupport::MakeMesh(Scatter(n), {});
    for (int count : {1, 2, 7, 20}) {
        SCOPED_TRACE(count);
        mod->pblock->SetValue(PF::pb_matIdCount, 0, count);
        const Mesh out = Flakes(in);
        ASSERT_EQ(out.getNumFaces(), 2 * n);
        std::set<MtlID> seen;
        for (int j = 0; j < n; ++j) {
            const MtlID want = count > 1 ? FlakeMaterialId(j, count) : 0;
            EXPECT_EQ(out.faces[2 * j].getMatID(), want) << j;
            EXPECT_EQ(out.faces[2 * j + 1].getMatID(), want) << j;
            seen.insert(out.faces[2 * j].getMatID());
        }
        if (count == 20) {
            EXPECT_GT(seen.size(), 3u);  // the ids really vary with the index
        }
    }
}

// The result holds while the input and the parameters read hold: as the input came with nothing
// animated, else narrowed by the animated parameter's validity at t.
TEST_F(ParticleToFlake, ValidityIsTheInputsNarrowedByTheParameters) {
    const struct {
        const char* name;
        ParamID animated;  // pb_lookAtNode: nothing animated
        TimeValue t;
    } cases[] = {
        {"nothing animated", PF::pb_lookAtNode, 800},
        {"size animated, between keys", PF::pb_size, 800},
        {"size animated, after the last key", PF::pb_size, 3200},
        {"variation animated", PF::pb_variation, 800},
        {"material-id count animated", PF::pb_matIdCount, 800},
    };
    const Interval input(-4800, 9600);
    const Mesh in = testsupport::MakeMesh(Scatter(5), {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.animated != PF::pb_lookAtNode) {
            AnimateOn();
            if (c.animated == PF::pb_matIdCount) {
                mod->pblock->SetValue(c.animated, 1600, 9);
            } else {
                mod->pblock->SetValue(c.animated, 1600, 0.7f);
            }
            AnimateOff();
        }
        Interval want = input;
        if (c.animated != PF::pb_lookAtNode) {
            Interval param = FOREVER;
            float v;
            int k;
            if (c.animated == PF::pb_matIdCount) {
                mod->pblock->GetValue(c.animated, c.t, k, param);
            } else {
                mod->pblock->GetValue(c.animated, c.t, v, param);
            }
            ASSERT_NE(param, FOREVER);
            want &= param;
            ASSERT_NE(want, input);
        }
        TriObject* tri = Run(in, c.t, input);
        EXPECT_EQ(tri->ChannelValidity(c.t, GEOM_CHAN_NUM), want);
        EXPECT_EQ(tri->ChannelValidity(c.t, TOPO_CHAN_NUM), want);
        EXPECT_EQ(tri->GetMesh().getNumVerts(), 20);
        tri->DeleteThis();
    }
}

// The quads face the picked node only while look-at is on and a node is picked; without a node of its
// own the modifier takes the target in world space.
TEST_F(ParticleToFlake, LookAtNeedsTheSwitchAndANode) {
    const std::vector<Point3> p = Scatter(30);
    const Mesh in = testsupport::MakeMesh(p, {});
    const Point3 camAt(40.0f, -25.0f, 60.0f);
    const struct {
        const char* name;
        bool pick, on, facing;
    } cases[] = {
        {"on with a node", true, true, true},
        {"on without a node", false, true, false},
        {"off with a node", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.pick) {
            PickCamera(camAt, c.on);
        } else {
            mod->pblock->SetValue(PF::pb_lookAt, 0, 1);
        }
        FlakeQuadSettings s = Settings();
        s.lookAt = c.facing;
        s.target = camAt;
        ExpectQuadsOnly(Flakes(in), Expected(p, s));
        EXPECT_EQ(mod->OwnNode(), nullptr);
    }
}

// Instanced on two nodes, the modifier carries the target into the object space of the first node found
// for both of them, whichever is evaluated first; once that node is deleted, the other one's space.
TEST_F(ParticleToFlake, InstancedLookAtUsesTheFirstNodesSpace) {
    const std::vector<Point3> pa = Scatter(12), pb = Scatter(17);
    auto* triA = CreateNewTriObject();
    triA->GetMesh() = testsupport::MakeMesh(pa, {});
    auto* triB = CreateNewTriObject();
    triB->GetMesh() = testsupport::MakeMesh(pb, {});
    INode* a = TheScene().CreateNode(triA, L"a");
    INode* b = TheScene().CreateNode(triB, L"b");
    Matrix3 tmA = Placed(Point3(10, 0, 0), 0.5f), tmB = Placed(Point3(-30, 20, 5), 2.0f);
    a->SetNodeTM(0, tmA);
    b->SetNodeTM(0, tmB);
    standin::AddModifier(a, mod);
    standin::AddModifier(b, mod);
    const Point3 camAt(5.0f, 50.0f, 30.0f);
    PickCamera(camAt);

    auto evaluated = [](INode* node) {
        const ObjectState& os = node->EvalWorldState(0);
        if (!os.obj || !os.obj->IsSubClassOf(triObjectClassID)) {
            ADD_FAILURE() << "no mesh";
            return Mesh();
        }
        return static_cast<TriObject*>(os.obj)->GetMesh();
    };
    auto facing = [&](const std::vector<Point3>& p, INode* space) {
        FlakeQuadSettings s = Settings();
        s.lookAt = true;
        s.target = camAt * Inverse(space->GetObjectTM(0));
        return Expected(p, s);
    };
    const Mesh outB = evaluated(b);  // b first: the first node found is a all the same
    const Mesh outA = evaluated(a);
    EXPECT_EQ(mod->OwnNode(), a);
    ExpectQuadsOnly(outA, facing(pa, a));
    ExpectQuadsOnly(outB, facing(pb, a));
    // The two spaces really differ: b's own would turn its quads otherwise.
    const Mesh inOwnSpace = facing(pb, b);
    int turned = 0;
    for (int j = 0; j < static_cast<int>(pb.size()); ++j) {
        if (!SameShape(Shape(outB, j, pb[j]), Shape(inOwnSpace, j, pb[j]))) ++turned;
    }
    EXPECT_GT(turned, static_cast<int>(pb.size()) / 2);

    TheScene().DeleteNode(a);
    mod->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    const Mesh alone = evaluated(b);
    EXPECT_EQ(mod->OwnNode(), b);
    ExpectQuadsOnly(alone, facing(pb, b));
    mod = static_cast<PF*>(PF::Descriptor()->Create(FALSE));  // the scene keeps the shared one
}

// An input that is not a TriObject is converted and turned into quads in the same evaluation; one that
// cannot become a mesh passes unchanged.
TEST_F(ParticleToFlake, ConvertedInputIsFlakedAtOnceAndUnconvertibleInputPasses) {
    const std::vector<Point3> p = Scatter(9);
    auto* input = new testobjects::ConvertibleMesh(testsupport::MakeMesh(p, {{0, 1, 2}}));
    ObjectState os(input);
    ModContext mc;
    mod->ModifyObject(0, mc, &os, nullptr);
    ASSERT_NE(os.obj, input);
    ASSERT_TRUE(os.obj->IsSubClassOf(triObjectClassID));
    ExpectQuadsOnly(static_cast<TriObject*>(os.obj)->GetMesh(), Expected(p, Settings()));
    EXPECT_EQ(input->conversions, 1);
    EXPECT_EQ(input->mesh.getNumFaces(), 1);
    os.obj->DeleteThis();
    input->DeleteThis();

    testsupport::ExpectUnconvertiblePassesUnchanged(*mod);
}

}  // namespace
