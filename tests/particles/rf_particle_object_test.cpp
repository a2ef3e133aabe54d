// The particle object as an artist meets it through the host: its builds from listed sources, the
// track-view watch that rebuilds it when its node moves, and the dots it shows while open in the command
// panel. Its identity, block and rollout are rows of tests/plugin/classes_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/threads.h"
#include "core/ParticleGenerators.h"
#include "particles/RFParticleObject.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/interface/trackview_runtime.h"
#include "runtime/interface/undo.h"
#include "runtime/modules/module_loader.h"
#include "runtime/objects/creation.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/scene_file.h"
#include "runtime/viewport/viewport_runtime.h"
#include "sdk/interface.h"
#include "support/paths.h"
#include "support/placed_object.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, ULONG, LPVOID);

namespace {

using PO = RFParticleObject;
using standin::GWCall;
using standin::GWCallKind;

// ---- scene helpers -----------------------------------------------------------------------------------

struct Plate {
    float x0, y0, x1, y1, z;
};

// Horizontal plates facing up, two triangles each.
TriObject* MakePlates(const std::vector<Plate>& plates) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(4 * static_cast<int>(plates.size()));
    m.setNumFaces(2 * static_cast<int>(plates.size()));
    for (int p = 0; p < static_cast<int>(plates.size()); ++p) {
        const Plate& q = plates[static_cast<size_t>(p)];
        m.setVert(4 * p + 0, q.x0, q.y0, q.z);
        m.setVert(4 * p + 1, q.x1, q.y0, q.z);
        m.setVert(4 * p + 2, q.x1, q.y1, q.z);
        m.setVert(4 * p + 3, q.x0, q.y1, q.z);
        m.faces[2 * p].setVerts(4 * p, 4 * p + 1, 4 * p + 2);
        m.faces[2 * p + 1].setVerts(4 * p, 4 * p + 2, 4 * p + 3);
    }
    return tri;
}

// What the object should build: the sources merged into `own`'s object space (world space without
// one), then the generator the "occluded" switch picks.
Mesh Expected(const std::vector<INode*>& sources, INode* own, int resolution, bool occluded,
              TimeValue t = 0) {
    Matrix3 toOwn;
    if (own) toOwn = Inverse(own->GetObjectTM(t));
    Mesh merged;
    MeshDelta delta;
    for (INode* n : sources) {
        Matrix3 rel = n->GetObjectTM(t) * toOwn;
        delta.AttachMesh(merged, static_cast<TriObject*>(n->GetObjectRef())->GetMesh(), rel, 0);
        delta.Apply(merged);
    }
    Mesh out;
    if (occluded) {
        GenerateParticlesOccluded(&out, &merged, resolution);
    } else {
        GenerateParticlesLayered(&out, &merged, resolution);
    }
    return out;
}

bool SameParticles(const Mesh& a, const Mesh& b) {
    if (a.getNumVerts() != b.getNumVerts() || a.getNumFaces() != 0 || b.getNumFaces() != 0) return false;
    for (int i = 0; i < a.getNumVerts(); ++i)
        if (!(a.getVert(i) == b.getVert(i))) return false;
    return true;
}

// The particles' heights in the world, rounded to a thousandth.
std::vector<float> WorldHeights(const Mesh& m, INode* own) {
    const Matrix3 tm = own->GetObjectTM(0);
    std::vector<float> z;
    for (int i = 0; i < m.getNumVerts(); ++i)
        z.push_back(std::round((m.getVert(i) * tm).z * 1000.0f) / 1000.0f);
    return z;
}

int CountAt(const std::vector<float>& z, float h) {
    return static_cast<int>(std::count(z.begin(), z.end(), h));
}

const std::vector<Plate> kFloor = {{0, 0, 100, 50, 0}};
const std::vector<Plate> kTwoStoreys = {{0, 0, 100, 50, 0}, {0, 0, 100, 50, 10}};

class Particles : public testsupport::WithPlacedObject<PO> {
  protected:
    // The library's strings and rollouts come from the loaded module, as in the host.
    static void SetUpTestSuite() {
        module_ = standin::PluginModule::Load(testsupport::ModulePath()).release();
        DllMain(module_->Handle(), DLL_PROCESS_ATTACH, nullptr);
    }
    static void TearDownTestSuite() {
        hInstance = NULL;
        delete module_;
        module_ = nullptr;
    }

    // A new node holding the plates, placed by `tm`.
    INode* Source(const std::vector<Plate>& plates, const MCHAR* name, const Matrix3& tm = Matrix3()) {
        return WithPlacedObject::Source(MakePlates(plates), name, tm);
    }

    static ITrackViewNode* Global() {
        return GetCOREInterface()->GetTrackViewRootNode()->GetNode(GLOBAL_TRACKS_TV_CLASS_ID);
    }
    static ITrackViewNode* Group() { return Global()->GetNode(PARTICLES_TV_GROUP_CLASS_ID); }

    static standin::PluginModule* module_;
};
standin::PluginModule* Particles::module_ = nullptr;

// A tilted, moved object: its own space is far from the world's.
const Matrix3 kOwnTM = RotateXMatrix(0.3f) * RotateZMatrix(0.7f) * TransMatrix(Point3(20, -5, 3));

// ---- a fresh object ----------------------------------------------------------------------------------

// Its identity, block and rollout are rows of tests/plugin/classes_test.cpp. What a fresh object holds of
// its own: no node, no watch, a notify of its own, nothing to draw.
TEST_F(Particles, FreshObjectHoldsOnlyItsOwnNotify) {
    PO* obj = ObjectOf(Place());
    EXPECT_EQ(obj->OwnNode(), nullptr);
    EXPECT_EQ(obj->TrackNode(), nullptr);
    ASSERT_NE(obj->NodeNotify(), nullptr);
    EXPECT_EQ(obj->NodeNotify()->object, obj);
    EXPECT_EQ(obj->Visualizer().mesh, nullptr);
    EXPECT_EQ(obj->Visualizer().node, nullptr);
    auto* other = static_cast<PO*>(GetRFParticleObjectDesc()->Create(FALSE));
    EXPECT_NE(other->NodeNotify(), obj->NodeNotify());
    other->DeleteThis();
}

// ---- builds ------------------------------------------------------------------------------------------

TEST_F(Particles, EmptyListBuildsNothingAndMakesNoTrackViewNodes) {
    const long nodesBefore = (Global(), standin::TrackViewNodesAlive());
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    EXPECT_EQ(Eval(node).getNumVerts(), 0);
    EXPECT_EQ(obj->ivalid, FOREVER);
    // The list is read before the node is looked for: nothing of the watch exists.
    EXPECT_EQ(obj->OwnNode(), nullptr);
    EXPECT_EQ(obj->TrackNode(), nullptr);
    EXPECT_EQ(obj->Visualizer().node, nullptr);
    EXPECT_EQ(Global()->NumItems(), 0);
    EXPECT_EQ(standin::TrackViewNodesAlive(), nodesBefore);
    EXPECT_TRUE(host().PromptStack().empty());  // no generator ran
}

// The sources, in the object's own space, scattered by the occluded generator; skipped entries give
// nothing; the node's wire colour is left alone.
TEST_F(Particles, BuildsOverItsSourcesInItsOwnSpace) {
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    INode* gone = Source(kFloor, L"gone");
    INode* a = Source(kFloor, L"a", TransMatrix(Point3(0, 0, 4)));
    INode* b = Source({{0, 0, 30, 30, 0}}, L"b", RotateZMatrix(1.0f) * TransMatrix(Point3(-40, 10, 7)));
    INode* light = scene().CreateNode(nullptr, L"nothing to convert");
    List(obj, {gone, a, light, b});
    scene().DeleteNode(gone);

    const Mesh expected = Expected({a, b}, node, 64, true);
    ASSERT_GT(expected.getNumVerts(), 1000);
    host().Reset();  // only the object's own build on the prompt line
    const Mesh& built = Eval(node);
    EXPECT_TRUE(SameParticles(built, expected));
    EXPECT_EQ(obj->ivalid, FOREVER);
    EXPECT_EQ(obj->OwnNode(), node);
    EXPECT_EQ(obj->Visualizer().node, node);
    EXPECT_TRUE(static_cast<standin::Node*>(node)->WireColorCalls().empty());
    EXPECT_EQ(
        host().PromptStack(),
        (std::vector<std::wstring>{L"Generating Particles", L"Building Accelerator", L"Calculating positions",
                                   L"Generating Mesh", L"Generated Particles"}));

    // In the world the particles lie on the two plates.
    const std::vector<float> z = WorldHeights(built, node);
    EXPECT_EQ(CountAt(z, 4.0f) + CountAt(z, 7.0f), static_cast<int>(z.size()));
    EXPECT_GT(CountAt(z, 7.0f), 0);

    // Evaluated again at another time, the object keeps its particles.
    EXPECT_EQ(host().PromptTexts(standin::PromptAction::Push).size(), 5u);
    Eval(node, 4800);
    EXPECT_EQ(host().PromptTexts(standin::PromptAction::Push).size(), 5u);
}

// "occluded" on: only the upper storey receives snow; off: every upward-facing surface does.
TEST_F(Particles, OccludedDecidesWhichStoreysGetSnow) {
    struct Case {
        BOOL occluded;
        bool lower, upper;
    };
    for (const Case& c : {Case{TRUE, false, true}, Case{FALSE, true, true}}) {
        SCOPED_TRACE(c.occluded);
        standin::ResetHost();
        INode* node = Place(TransMatrix(Point3(0, 0, 2)));
        PO* obj = ObjectOf(node);
        INode* house = Source(kTwoStoreys, L"house");
        List(obj, {house});
        obj->pblock2->SetValue(PO::pb_occluded, 0, c.occluded);
        obj->pblock2->SetValue(PO::pb_resolution, 0, 32);
        const Mesh& built = Eval(node);
        EXPECT_TRUE(SameParticles(built, Expected({house}, node, 32, c.occluded)));
        const std::vector<float> z = WorldHeights(built, node);
        EXPECT_EQ(CountAt(z, 0.0f) + CountAt(z, 10.0f), static_cast<int>(z.size()));
        EXPECT_EQ(CountAt(z, 0.0f) > 0, c.lower);
        EXPECT_EQ(CountAt(z, 10.0f) > 0, c.upper);
        // Both generators sample the same 33 x 17 lattice.
        EXPECT_LE(CountAt(z, 10.0f), 33 * 17);
    }
}

TEST_F(Particles, ValidityCoversTheParametersOnly) {
    INode* node = Place();
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    AnimateOn();
    obj->pblock2->SetValue(PO::pb_resolution, 4800, 100);
    AnimateOff();
    struct Case {
        TimeValue t;
        Interval valid;
    };
    for (const Case& c : {Case{2400, Interval(2400, 2400)}, Case{9600, Interval(4800, TIME_PosInfinity)},
                          Case{-10, Interval(TIME_NegInfinity, 0)}}) {
        Eval(node, c.t);
        EXPECT_EQ(obj->ivalid, c.valid) << c.t;
    }
    // The icon settings take no part in the build.
    standin::ResetHost();
    node = Place();
    obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    AnimateOn();
    obj->pblock2->SetValue(PO::pb_iconSize, 4800, 5.0f);
    AnimateOff();
    Eval(node, 2400);
    EXPECT_EQ(obj->ivalid, FOREVER);
}

TEST_F(Particles, SameParticlesWithOneThreadOrMany) {
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    std::vector<Plate> steps;
    for (int i = 0; i < 12; ++i) steps.push_back({i * 8.0f, 0, i * 8.0f + 12.0f, 60, i * 1.5f});
    List(obj, {Source(steps, L"steps")});
    obj->pblock2->SetValue(PO::pb_resolution, 0, 300);
    std::unique_ptr<Mesh> first;
    for (int threads : {1, 8}) {
        standin::SetMaxThreads(threads);
        obj->ivalid = NEVER;
        const Mesh& built = Eval(node);
        ASSERT_GT(built.getNumVerts(), 10000);
        if (!first) {
            first = std::make_unique<Mesh>(built);
        } else {
            EXPECT_TRUE(SameParticles(built, *first)) << threads << " threads";
        }
    }
}

// ---- the track-view watch ----------------------------------------------------------------------------

// Two objects: one group under the global tracks, one hidden item per object, each watching its own node.
TEST_F(Particles, TwoObjectsShareOneGroup) {
    INode* floor = Source(kFloor, L"floor");
    INode* n1 = Place();
    INode* n2 = Place(TransMatrix(Point3(5, 0, 0)));
    n1->SetName(L"first");
    n2->SetName(L"second");
    List(ObjectOf(n1), {floor});
    List(ObjectOf(n2), {floor});
    Eval(n1);
    Eval(n2);

    ITrackViewNode* global = Global();
    ASSERT_EQ(global->NumItems(), 1);
    EXPECT_STREQ(global->GetName(0), L"Spin");
    ITrackViewNode* group = Group();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(static_cast<standin::TrackViewNode*>(group)->Hidden());
    ASSERT_EQ(group->NumItems(), 2);
    INode* owners[] = {n1, n2};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PO* obj = ObjectOf(owners[i]);
        EXPECT_STREQ(group->GetName(i), L"Spin");
        EXPECT_EQ(static_cast<standin::TrackViewNode*>(group)->ItemClassID(i), PARTICLES_TV_ITEM_CLASS_ID);
        auto* item = static_cast<standin::TrackViewNode*>(group->GetNode(i));
        ASSERT_EQ(item, obj->TrackNode());
        EXPECT_TRUE(item->Hidden());
        EXPECT_TRUE(item->ChildrenHidden());
        EXPECT_EQ(item->Notifies(), std::vector<TVNodeNotify*>{obj->NodeNotify()});
        ASSERT_EQ(item->NumItems(), 1);
        EXPECT_EQ(item->GetController(0), owners[i]->GetTMController());
        EXPECT_STREQ(item->GetName(0), owners[i]->GetName());
        EXPECT_EQ(item->ItemClassID(0), PARTICLES_TV_CONTROLLER_CLASS_ID);
    }

    // Destroying one object removes its item only; the group stays for the others.
    ITrackViewNode* second = ObjectOf(n2)->TrackNode();
    const long alive = standin::TrackViewNodesAlive();
    scene().DeleteNode(n1);
    ASSERT_EQ(group->NumItems(), 1);
    EXPECT_EQ(group->GetNode(0), second);
    EXPECT_EQ(standin::TrackViewNodesAlive(), alive - 1);
    scene().DeleteNode(n2);
    EXPECT_EQ(Group(), group);
    EXPECT_EQ(group->NumItems(), 0);
}

// A clone watches its own node with its own notify and item.
TEST_F(Particles, CloneWatchesItsOwnNode) {
    INode* node = Place();
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    Eval(node);
    RemapDir remap;
    auto* clone = static_cast<PO*>(remap.CloneRef(obj));
    EXPECT_EQ(clone->ivalid, NEVER);
    EXPECT_EQ(clone->OwnNode(), nullptr);
    EXPECT_EQ(clone->TrackNode(), nullptr);
    EXPECT_NE(clone->NodeNotify(), obj->NodeNotify());
    EXPECT_EQ(clone->NodeNotify()->object, clone);
    INode* copy = scene().CreateNode(clone, L"copy");
    Matrix3 tm = TransMatrix(Point3(0, 0, 9));
    copy->SetNodeTM(0, tm);
    EXPECT_TRUE(SameParticles(Eval(copy), Expected({scene().FindByName(L"floor")}, copy, 64, true)));
    EXPECT_EQ(clone->OwnNode(), copy);
    EXPECT_EQ(obj->OwnNode(), node);
    ASSERT_EQ(Group()->NumItems(), 2);
    EXPECT_EQ(Group()->GetNode(1), clone->TrackNode());
    EXPECT_EQ(clone->TrackNode()->GetController(0), copy->GetTMController());
}

// Moving the object's node rebuilds its particles in the new space: they stay on the sources in the world.
TEST_F(Particles, MovingTheNodeRebuildsInTheNewSpace) {
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    INode* floor = Source(kFloor, L"floor", TransMatrix(Point3(0, 0, 4)));
    List(obj, {floor});
    const Mesh before = Eval(node);
    ASSERT_EQ(obj->ivalid, FOREVER);

    Matrix3 moved = RotateYMatrix(-0.4f) * TransMatrix(Point3(-7, 30, 12));
    node->SetNodeTM(0, moved);
    EXPECT_EQ(obj->ivalid, NEVER);
    const Mesh& after = Eval(node);
    EXPECT_TRUE(SameParticles(after, Expected({floor}, node, 64, true)));
    EXPECT_FALSE(SameParticles(after, before));
    const std::vector<float> z = WorldHeights(after, node);
    EXPECT_EQ(CountAt(z, 4.0f), static_cast<int>(z.size()));

    // Undoing the move rebuilds as well.
    theHold.Begin();
    Matrix3 again = TransMatrix(Point3(1, 1, 1));
    node->SetNodeTM(0, again);
    theHold.Accept(L"move");
    Eval(node);
    standin::Undo();
    EXPECT_EQ(obj->ivalid, NEVER);
    EXPECT_TRUE(SameParticles(Eval(node), Expected({floor}, node, 64, true)));
}

// The watch is set up by the first build only: later rebuilds, by a move or by a parameter, keep the one
// item holding the node's controller once, with one notify.
TEST_F(Particles, RebuildsKeepTheOneWatch) {
    INode* node = Place();
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    Eval(node);
    auto* item = static_cast<standin::TrackViewNode*>(obj->TrackNode());
    ASSERT_NE(item, nullptr);
    const long alive = standin::TrackViewNodesAlive();
    for (int k = 1; k <= 3; ++k) {
        Matrix3 moved = TransMatrix(Point3(0.0f, 0.0f, static_cast<float>(k)));
        node->SetNodeTM(0, moved);
        ASSERT_EQ(obj->ivalid, NEVER);
        Eval(node);
        obj->pblock2->SetValue(PO::pb_resolution, 0, 64 + k);
        Eval(node);
        ASSERT_EQ(obj->ivalid, FOREVER);
    }
    EXPECT_EQ(obj->TrackNode(), item);
    ASSERT_EQ(Group()->NumItems(), 1);
    EXPECT_EQ(Group()->GetNode(0), item);
    ASSERT_EQ(item->NumItems(), 1);
    EXPECT_EQ(item->GetController(0), node->GetTMController());
    EXPECT_EQ(item->Notifies(), std::vector<TVNodeNotify*>{obj->NodeNotify()});
    EXPECT_EQ(standin::TrackViewNodesAlive(), alive);
}

// The notify empties the validity for a change and for the end of a drag, for nothing else.
TEST_F(Particles, NotifyReactsToChangesAndTheEndOfADrag) {
    INode* node = Place();
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    Eval(node);
    struct Case {
        RefMessage message;
        bool empties;
    };
    for (const Case& c : {Case{REFMSG_CHANGE, true}, Case{REFMSG_MOUSE_CYCLE_COMPLETED, true},
                          Case{REFMSG_MOUSE_CYCLE_STARTED, false}, Case{REFMSG_TARGET_DELETED, false},
                          Case{REFMSG_NODE_NAMECHANGE, false}}) {
        obj->ivalid = FOREVER;
        PartID part = PART_ALL;
        EXPECT_EQ(obj->NodeNotify()->NotifyRefChanged(FOREVER, nullptr, part, c.message, TRUE), REF_SUCCEED);
        EXPECT_EQ(obj->ivalid == NEVER, c.empties) << std::hex << c.message;
    }
    // The end of a drag reaches it through the watch.
    obj->ivalid = FOREVER;
    node->GetTMController()->MouseCycleCompleted(0);
    EXPECT_EQ(obj->ivalid, NEVER);
}

// Without the host's global tracks the object works unwatched: a move carries the old particles along.
TEST_F(Particles, WithoutGlobalTracksTheNodeIsNotWatched) {
    GetCOREInterface()->GetTrackViewRootNode()->RemoveItem(GLOBAL_TRACKS_TV_CLASS_ID);
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    const Mesh before = Eval(node);
    EXPECT_EQ(obj->OwnNode(), node);
    EXPECT_EQ(obj->TrackNode(), nullptr);
    Matrix3 moved = TransMatrix(Point3(0, 0, 50));
    node->SetNodeTM(0, moved);
    EXPECT_EQ(obj->ivalid, FOREVER);
    EXPECT_TRUE(SameParticles(Eval(node), before));
    scene().DeleteNode(node);  // nothing to take out of the tree
}

// Only the block is saved: after a reload the object finds its node, watches it and builds the same
// particles again; the old object's item has left the tree with it.
TEST_F(Particles, ReloadedSceneRebuildsParticlesAndWatch) {
    struct Known {
        Known() { standin::TheClassDirectory().Add(GetRFParticleObjectDesc()); }
        ~Known() { standin::TheClassDirectory().Remove(GetRFParticleObjectDesc()); }
    } known;
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    obj->pblock2->SetValue(PO::pb_resolution, 0, 40);
    const Mesh before = Eval(node);
    ASSERT_EQ(Group()->NumItems(), 1);

    standin::LoadSceneBytes(standin::SaveSceneBytes());
    EXPECT_EQ(Group()->NumItems(), 0);
    INode* loaded = scene().FindByName(L"RF_Particles");
    ASSERT_NE(loaded, nullptr);
    PO* again = ObjectOf(loaded);
    EXPECT_EQ(again->OwnNode(), nullptr);
    EXPECT_TRUE(SameParticles(Eval(loaded), before));
    EXPECT_EQ(again->OwnNode(), loaded);
    ASSERT_EQ(Group()->NumItems(), 1);
    EXPECT_EQ(Group()->GetNode(0), again->TrackNode());
    EXPECT_EQ(again->TrackNode()->GetController(0), loaded->GetTMController());
}

// ---- dots in the viewport ----------------------------------------------------------------------------

// While the panel shows the object, every redraw draws its particles as white dots in the active viewport.
TEST_F(Particles, DotsOnlyWhileThePanelIsOpen) {
    INode* node = Place(kOwnTM);
    PO* obj = ObjectOf(node);
    List(obj, {Source(kFloor, L"floor")});
    obj->pblock2->SetValue(PO::pb_resolution, 0, 16);
    const Mesh& built = Eval(node);
    ASSERT_GT(built.getNumVerts(), 50);
    auto markersIn = [](int view) {
        return standin::GetViewport(view).GW().CallsOf(GWCallKind::Marker).size();
    };

    host().RedrawViews(0);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(markersIn(v), 0u);

    obj->BeginEditParams(&host(), 0, nullptr);
    EXPECT_EQ(obj->Visualizer().mesh, &obj->mesh);
    host().RedrawViews(0);
    const std::vector<GWCall>& calls = standin::ActiveViewport().GW().Calls();
    const int n = built.getNumVerts();
    ASSERT_EQ(calls.size(), static_cast<size_t>(n) + 9);
    const Matrix3 tm = node->GetObjectTM(0);
    constexpr DWORD kDrawLimits = GW_WIREFRAME | GW_EDGES_ONLY;  // the starting limits less the z buffer
    EXPECT_EQ(calls[0].kind, GWCallKind::GetRndLimits);
    EXPECT_EQ(calls[1].kind, GWCallKind::SetRndLimits);
    EXPECT_EQ(calls[1].limits, kDrawLimits);
    EXPECT_EQ(calls[2].kind, GWCallKind::GetTransform);
    EXPECT_EQ(calls[3].kind, GWCallKind::SetTransform);
    EXPECT_TRUE(calls[3].transform == tm);
    EXPECT_EQ(calls[4].kind, GWCallKind::SetColor);
    EXPECT_EQ(calls[4].colorType, LINE_COLOR);
    EXPECT_EQ(calls[4].color, Point3(1, 1, 1));
    for (int i = 0; i < n; ++i) {
        const GWCall& m = calls[static_cast<size_t>(5 + i)];
        ASSERT_EQ(m.kind, GWCallKind::Marker) << i;
        EXPECT_EQ(m.markerType, SM_DOT_MRKR);
        EXPECT_EQ(m.point, built.getVert(i));
        EXPECT_EQ(m.world, built.getVert(i) * tm);
        EXPECT_EQ(m.color, Point3(1, 1, 1));
        EXPECT_EQ(m.limits, kDrawLimits);
    }
    const size_t end = static_cast<size_t>(5 + n);
    EXPECT_EQ(calls[end].kind, GWCallKind::SetTransform);
    EXPECT_TRUE(calls[end].transform.IsIdentity());
    EXPECT_EQ(calls[end + 1].kind, GWCallKind::SetRndLimits);
    EXPECT_EQ(calls[end + 1].limits, standin::kDefaultRndLimits);
    EXPECT_EQ(calls[end + 2].kind, GWCallKind::EnlargeUpdateRect);
    EXPECT_TRUE(standin::ActiveViewport().GW().WholeWindowToUpdate());
    EXPECT_EQ(calls[end + 3].kind, GWCallKind::UpdateScreen);
    for (int v = 0; v < 3; ++v) EXPECT_TRUE(standin::GetViewport(v).GW().Calls().empty()) << v;

    // The dots follow the active viewport.
    standin::SetActiveViewport(0);
    host().RedrawViews(0);
    EXPECT_EQ(markersIn(0), static_cast<size_t>(n));
    EXPECT_EQ(markersIn(3), 0u);

    obj->EndEditParams(&host(), 0, nullptr);
    EXPECT_TRUE(standin::RedrawCallbacks().empty());
    host().RedrawViews(0);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(markersIn(v), 0u);
    EXPECT_EQ(obj->Visualizer().mesh, &obj->mesh);  // kept, no longer called
}

// Before its node is known, the object draws in the viewport's transform as it finds it.
TEST_F(Particles, DotsOfAnUnplacedObjectKeepTheTransform) {
    PO* obj = static_cast<PO*>(GetRFParticleObjectDesc()->Create(FALSE));
    obj->mesh.setNumVerts(2);
    obj->mesh.setVert(1, Point3(3, 4, 5));
    obj->BeginEditParams(&host(), 0, nullptr);
    host().RedrawViews(0);
    const standin::RecordingGraphicsWindow& gw = standin::ActiveViewport().GW();
    EXPECT_EQ(gw.CallsOf(GWCallKind::SetTransform).size(), 1u);  // the restore only
    const std::vector<GWCall> markers = gw.CallsOf(GWCallKind::Marker);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[1].world, Point3(3, 4, 5));
    obj->EndEditParams(&host(), 0, nullptr);
    obj->DeleteThis();
}

// An object deleted while its panel is open leaves no callback behind.
TEST_F(Particles, DeletedWhileOpenLeavesNoCallback) {
    INode* node = Place();
    PO* obj = ObjectOf(node);
    obj->BeginEditParams(&host(), 0, nullptr);
    ASSERT_EQ(standin::RedrawCallbacks().size(), 1u);
    standin::ResetParamMaps();
    scene().DeleteNode(node);
    EXPECT_TRUE(standin::RedrawCallbacks().empty());
    host().RedrawViews(0);
}

// ---- module ------------------------------------------------------------------------------------------

// The object from the loaded module (its identity and slot: tests/plugin/classes_test.cpp), created by
// click, built, watched under the module's own "Spin" group.
TEST(ParticleModule, HostCreatesBuildsAndWatchesIt) {
    standin::ResetHost();
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    ClassDesc* cd = nullptr;
    for (ClassDesc* c : module->DiscoverClasses())
        if (std::wstring(c->ClassName()) == L"RF Particles") cd = c;
    ASSERT_NE(cd, nullptr);

    standin::CreationView view;
    INode* node = standin::CreateByClick(cd, &view, IPoint2(10, -20));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), L"RF_Particles");
    INode* floor = standin::TheScene().CreateNode(MakePlates(kFloor), L"floor");
    INode* entry = floor;
    node->GetObjectRef()->GetParamBlock(0)->Append(0, 1, &entry);
    const Mesh& m = static_cast<SimpleObjectBase*>(node->EvalWorldState(0).obj)->mesh;
    EXPECT_TRUE(SameParticles(m, Expected({floor}, node, 64, true)));
    ITrackViewNode* global = GetCOREInterface()->GetTrackViewRootNode()->GetNode(GLOBAL_TRACKS_TV_CLASS_ID);
    ASSERT_EQ(global->NumItems(), 1);
    EXPECT_STREQ(global->GetName(0), L"Spin");
    ITrackViewNode* group = global->GetNode(0);
    ASSERT_EQ(group->NumItems(), 1);
    EXPECT_STREQ(group->GetName(0), L"Spin");
    EXPECT_EQ(group->GetNode(0)->GetController(0), node->GetTMController());
}

}  // namespace
