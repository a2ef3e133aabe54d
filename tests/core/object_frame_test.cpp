// The frame shared by the procedural objects, through a small object class of the tests' own: creation by
// one click, own-node discovery, node-to-mesh conversion and the merge of a node list into the object's
// space.
#include <gtest/gtest.h>

#include <memory>

#include "base/heap.h"
#include "core/NodeHelpers.h"
#include "core/SnowObjectBase.h"
#include "plugin/ClassDescBase.h"
#include "runtime/interface/host.h"
#include "runtime/objects/creation.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "support/meshes.h"
#include "support/scene_objects.h"

namespace {

// Parameter ids of frame_param_blk below: pb_nodes is the list that BuildMesh merges, and pb_size
// feeds nothing but a rebuild, so the tests set it to make the object's mesh go stale.
enum : ParamID { pb_nodes = 0, pb_size = 1 };

// Declared ahead so that the class desc template and the parameter block can name the object
// before its definition.
class FrameObject;

class FrameObjectClassDesc : public SnowClassDesc<FrameObject, GEOMOBJECT_CLASS_ID> {
  public:
    const MCHAR* ClassName() override { return L"Frame Object"; }
    const MCHAR* InternalName() override { return L"FrameObject"; }
    // FrameObject::ClassID reads this same id back through the desc, so the object and its class
    // cannot disagree.
    Class_ID ClassID() override { return Class_ID(0x7E5A0001, 0x7E5A0002); }
};

// One function-local desc serves the parameter block, the constructor and ClassID; being built on
// first call, it is ready when frame_param_blk is constructed at static initialisation.
ClassDesc2* GetFrameObjectDesc() {
    static FrameObjectClassDesc desc;
    return &desc;
}

// Block id 0, which is why GetParamBlockByID(0) finds it and 1 does not: nodeList is a
// variable-size node table that starts empty, and size is an animatable float from 0 to 100 with
// default 1.
ParamBlockDesc2 frame_param_blk(0, L"params", 0, GetFrameObjectDesc(), P_AUTO_CONSTRUCT, 0, pb_nodes,
                                L"nodeList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, 12, p_end,
                                pb_size, L"size", TYPE_FLOAT, P_ANIMATABLE, 42, p_default, 1.0f, p_range,
                                0.0f, 100.0f, p_end, p_end);

// A single callback serves every FrameObject; GetCreateMouseCallBack points it at the last object
// that asked, and the tests read its sp0 and p0 after a creation.
OneClickCreateCallBack frameCreateCB;

// Builds the merged sources as its mesh; whitens its node like the mesher does.
class FrameObject : public SnowObjectBase {
  public:
    // The base constructor makes the parameter block from the desc; that allocation is the second
    // one CreateGivesNullWhenMemoryRunsOut makes fail.
    FrameObject() : SnowObjectBase(GetFrameObjectDesc()) {}
    void GetClassName(MSTR& s, bool) const override { s = L"Frame Object"; }
    Class_ID ClassID() override { return GetFrameObjectDesc()->ClassID(); }
    const MCHAR* GetObjectName(bool) const override { return L"Frame_Object"; }
    CreateMouseCallBack* GetCreateMouseCallBack() override {
        frameCreateCB.ob = this;
        return &frameCreateCB;
    }
    RefTargetHandle Clone(RemapDir& remap) override { return CloneAs(this, remap); }
    // Empties the mesh and sets it valid forever before anything else, so an empty list leaves an
    // empty mesh that stays valid until a parameter or a source changes.
    void BuildMesh(TimeValue t) override {
        ++builds;
        mesh.FreeAll();
        ivalid = FOREVER;
        int count = pblock2->Count(pb_nodes);
        // Returning here skips the own-node search, which is why an object with an empty list
        // still has no own node.
        if (count < 1) return;
        // As the own-node tests show, the first successful search whitens the node's wire colour
        // once and caches it; a failed search caches nothing and runs again on the next build.
        FindOwnNode(true);
        Mesh merged;
        // Each list entry, duplicates included, adds its mesh in list order, carried into this
        // object's space.
        MergeNodeList(pb_nodes, count, t, merged);
        mesh = merged;
    }
    // Counts every call so the tests can tell a rebuild from a cached mesh.
    int builds = 0;
};

// A scene object that cannot become a triangle mesh, like a camera.
using Unconvertible = testobjects::Unconvertible<CAMERA_CLASS_ID>;

// A triangle with vertices at `base`, base + x, base + y.
TriObject* MakeTriangle(Point3 base) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(3);
    m.setNumFaces(1);
    m.setVert(0, base);
    m.setVert(1, base + Point3(1, 0, 0));
    m.setVert(2, base + Point3(0, 1, 0));
    m.faces[0].setVerts(0, 1, 2);
    return tri;
}

// Tolerance covers the float rounding of the rotation and its inverse in the merge test.
void ExpectNear(const Point3& a, const Point3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// The host is reset on both sides, but frameCreateCB is a global and keeps its last object and
// points between tests.
class ObjectFrame : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }

    standin::Scene& scene() { return standin::TheScene(); }

    // An object never placed in a node is the test's to free with DeleteThis.
    FrameObject* NewObject() { return static_cast<FrameObject*>(GetFrameObjectDesc()->Create(FALSE)); }

    INode* Place(Object* obj, const MCHAR* name, Point3 at) {
        INode* node = scene().CreateNode(obj, name);
        Matrix3 tm = TransMatrix(at);
        node->SetNodeTM(0, tm);
        return node;
    }

    // Appends one entry per call, keeping order and duplicates; the local copy exists because
    // Append takes a pointer to the values.
    void List(FrameObject* obj, std::initializer_list<INode*> nodes) {
        for (INode* n : nodes) {
            INode* entry = n;
            obj->pblock2->Append(pb_nodes, 1, &entry);
        }
    }
};

// ---- creation -----------------------------------------------------------------------------------------

TEST_F(ObjectFrame, OneClickCreationAnswers) {
    struct Case {
        int msg;
        int point;
        bool alive;
        int expected;
    };
    // Only point 0 with a click or a move on a live view places the object, snapping once,
    // suspending snap and stopping; later points continue, abort aborts on a live view, and a dead
    // view stops.
    const Case cases[] = {
        {MOUSE_POINT, 0, true, CREATE_STOP},        {MOUSE_MOVE, 0, true, CREATE_STOP},
        {MOUSE_POINT, 1, true, CREATE_CONTINUE},    {MOUSE_MOVE, 2, true, CREATE_CONTINUE},
        {MOUSE_ABORT, 0, true, CREATE_ABORT},       {MOUSE_FREEMOVE, 0, true, CREATE_CONTINUE},
        {MOUSE_DBLCLICK, 0, true, CREATE_CONTINUE}, {MOUSE_POINT, 0, false, CREATE_STOP},
        {MOUSE_ABORT, 0, false, CREATE_STOP},
    };
    for (const Case& c : cases) {
        // DeleteThis as deleter frees each case's object even when an expectation fails.
        std::unique_ptr<FrameObject, void (*)(FrameObject*)> obj(NewObject(),
                                                                 [](FrameObject* o) { o->DeleteThis(); });
        standin::CreationView view;
        view.alive = c.alive;
        Matrix3 mat;
        CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
        EXPECT_EQ(cb->proc(&view, c.msg, c.point, 0, IPoint2(3, 4), mat), c.expected)
            << "msg " << c.msg << " point " << c.point << " alive " << c.alive;
        // Recomputes from the case which answers also placed the object, for the snap checks
        // below.
        bool placed = c.alive && c.point == 0 && (c.msg == MOUSE_POINT || c.msg == MOUSE_MOVE);
        EXPECT_EQ(obj->suspendSnap, placed ? TRUE : FALSE);
        EXPECT_EQ(view.snapCalls.size(), placed ? 1u : 0u);
    }
    Matrix3 mat;
    // A null view stops at once.
    EXPECT_EQ(frameCreateCB.proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(1, 1), mat), CREATE_STOP);
}

TEST_F(ObjectFrame, ClickPlacesAtTheSnappedPointInPlaneMode) {
    standin::CreationView view;
    view.snapping = true;
    view.gridSpacing = 10.0f;
    // With a 10-unit grid, the view's snap turns pixel (24, -37) into (20, 40, 0).
    INode* node = standin::CreateByClick(GetFrameObjectDesc(), &view, IPoint2(24, -37));
    ASSERT_NE(node, nullptr);
    ExpectNear(node->GetNodeTM(0).GetTrans(), Point3(20.0f, 40.0f, 0.0f));
    ASSERT_EQ(view.snapCalls.size(), 1u);
    EXPECT_EQ(view.snapCalls[0].flags, SNAP_IN_PLANE);
    EXPECT_FALSE(view.snapCalls[0].plane2dGiven);
    EXPECT_EQ(frameCreateCB.sp0, IPoint2(24, -37));
    ExpectNear(frameCreateCB.p0, Point3(20.0f, 40.0f, 0.0f));
    // The new node takes its name from GetObjectName.
    EXPECT_STREQ(node->GetName(), L"Frame_Object");
}

TEST_F(ObjectFrame, AbortAndDeadViewPlaceNothing) {
    standin::CreationView view;
    EXPECT_EQ(standin::CreateByClick(GetFrameObjectDesc(), &view, IPoint2(0, 0), MOUSE_ABORT), nullptr);
    view.alive = false;
    EXPECT_EQ(standin::CreateByClick(GetFrameObjectDesc(), &view, IPoint2(0, 0)), nullptr);
    EXPECT_TRUE(scene().Nodes().empty());
}

// ---- the shared overrides -----------------------------------------------------------------------------

TEST_F(ObjectFrame, SharedAnswers) {
    FrameObject* obj = NewObject();
    ASSERT_NE(obj->pblock2, nullptr);
    EXPECT_EQ(obj->GetReference(0), obj->pblock2);
    // The index is ignored, even -1 and 7: there is one block.
    for (int i : {-1, 0, 1, 7}) EXPECT_EQ(obj->GetParamBlock(i), obj->pblock2);
    EXPECT_EQ(obj->GetParamBlockByID(0), obj->pblock2);
    EXPECT_EQ(obj->GetParamBlockByID(1), nullptr);
    EXPECT_EQ(obj->GetObjectDisplayRequirement(), 1u);
    EXPECT_EQ(obj->HasUVW(), TRUE);
    // Turning UVW generation off leaves HasUVW TRUE.
    obj->SetGenUVW(FALSE);
    EXPECT_EQ(obj->HasUVW(), TRUE);
    Ray ray;
    ray.p = Point3(0, 0, 10);
    ray.dir = Point3(0, 0, -1);
    float at = 0;
    Point3 norm;
    // The ray misses: the unplaced object's mesh is empty.
    EXPECT_EQ(obj->IntersectRay(0, ray, at, norm), FALSE);
    EXPECT_EQ(obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
    EXPECT_EQ(obj->OwnNode(), nullptr);
    obj->DeleteThis();
}

TEST_F(ObjectFrame, CollapseTypesAreTheHostsAnswer) {
    FrameObject* obj = NewObject();
    Unconvertible plain;
    Tab<Class_ID> ours, hosts;
    Tab<TSTR*> ourNames, hostNames;
    obj->GetCollapseTypes(ours, ourNames);
    // The base Object answer on a plain object gives the host's default list to compare against;
    // both name tables own their strings, freed below.
    plain.Object::GetCollapseTypes(hosts, hostNames);
    ASSERT_EQ(ours.Count(), hosts.Count());
    for (int i = 0; i < ours.Count(); ++i) EXPECT_EQ(ours[i], hosts[i]);
    for (TSTR* s : ourNames) delete s;
    for (TSTR* s : hostNames) delete s;
    obj->DeleteThis();
}

TEST_F(ObjectFrame, CreateGivesNullWhenMemoryRunsOut) {
    void* made = GetFrameObjectDesc()->Create(FALSE);
    ASSERT_NE(made, nullptr);
    static_cast<FrameObject*>(made)->DeleteThis();

    // The instance itself, or the block its constructor makes.
    for (int after : {0, 1}) {
        // Fails the allocation at the given index: 0 hits the instance, 1 the block its
        // constructor makes; reset comes straight after so nothing else fails.
        standin::FailAllocations(after);
        void* none = GetFrameObjectDesc()->Create(FALSE);
        standin::ResetAllocationFailures();
        EXPECT_EQ(none, nullptr) << after;
    }
}

// ---- own node ----------------------------------------------------------------------------------------

TEST_F(ObjectFrame, EmptyListBuildsEmptyMeshValidUntilAChange) {
    FrameObject* obj = NewObject();
    INode* node = Place(obj, L"frame", Point3(0, 0, 0));
    node->EvalWorldState(0);
    EXPECT_EQ(obj->mesh.getNumVerts(), 0);
    EXPECT_EQ(obj->ivalid, FOREVER);
    // A later time does not rebuild: the empty build set the mesh valid forever.
    node->EvalWorldState(4800);
    EXPECT_EQ(obj->builds, 1);
    // The empty list ends the build before the search for the own node.
    EXPECT_EQ(obj->OwnNode(), nullptr);
    // A parameter change invalidates the mesh, so the next evaluation builds a second time.
    obj->pblock2->SetValue(pb_size, 0, 2.0f);
    node->EvalWorldState(0);
    EXPECT_EQ(obj->builds, 2);
}

TEST_F(ObjectFrame, OwnNodeFoundOnceAndWhitened) {
    INode* src = Place(MakeTriangle(Point3(0, 0, 0)), L"src", Point3(0, 0, 0));
    FrameObject* obj = NewObject();
    List(obj, {src});

    // Not in the scene yet: nothing found, searched again next time.
    obj->UpdateMesh(0);
    EXPECT_EQ(obj->OwnNode(), nullptr);

    INode* node = Place(obj, L"frame", Point3(5, 0, 0));
    // The first build left the mesh valid forever; this change forces the rebuild that searches
    // again.
    obj->pblock2->SetValue(pb_size, 0, 3.0f);
    node->EvalWorldState(0);
    EXPECT_EQ(obj->OwnNode(), node);
    auto* own = static_cast<standin::Node*>(node);
    ASSERT_EQ(own->WireColorCalls().size(), 1u);
    EXPECT_EQ(own->WireColorCalls()[0], 0xFFFFFFu);

    obj->pblock2->SetValue(pb_size, 0, 4.0f);
    node->EvalWorldState(0);
    EXPECT_EQ(own->WireColorCalls().size(), 1u);  // cached: no second search
}

// Either node may be found first; exactly one is whitened and later rebuilds keep it.
TEST_F(ObjectFrame, InstanceInTwoNodesKeepsTheFirstFound) {
    INode* src = Place(MakeTriangle(Point3(0, 0, 0)), L"src", Point3(0, 0, 0));
    FrameObject* obj = NewObject();
    List(obj, {src});
    INode* a = Place(obj, L"a", Point3(0, 0, 0));
    INode* b = scene().CreateNode(obj, L"b");
    b->EvalWorldState(0);
    INode* found = obj->OwnNode();
    ASSERT_TRUE(found == a || found == b);
    int whitened = 0;
    for (INode* n : {a, b})
        whitened += static_cast<int>(static_cast<standin::Node*>(n)->WireColorCalls().size());
    EXPECT_EQ(whitened, 1);
    obj->pblock2->SetValue(pb_size, 0, 9.0f);
    a->EvalWorldState(0);
    b->EvalWorldState(0);
    EXPECT_EQ(obj->OwnNode(), found);
}

TEST_F(ObjectFrame, CloneFindsItsOwnNode) {
    INode* src = Place(MakeTriangle(Point3(0, 0, 0)), L"src", Point3(0, 0, 0));
    FrameObject* obj = NewObject();
    List(obj, {src});
    INode* node = Place(obj, L"frame", Point3(0, 0, 0));
    node->EvalWorldState(0);
    ASSERT_EQ(obj->OwnNode(), node);

    // The clone has its own block holding the same source, no cached node and an invalid mesh, so
    // its first evaluation builds and finds its own node.
    auto* clone = static_cast<FrameObject*>(CloneRefHierarchy(obj));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->pblock2, obj->pblock2);
    EXPECT_EQ(clone->OwnNode(), nullptr);
    EXPECT_EQ(clone->ivalid, NEVER);
    EXPECT_EQ(clone->pblock2->Count(pb_nodes), 1);
    INode* cloneNode = Place(clone, L"clone", Point3(1, 0, 0));
    cloneNode->EvalWorldState(0);
    EXPECT_EQ(clone->OwnNode(), cloneNode);
    EXPECT_EQ(obj->OwnNode(), node);
    EXPECT_EQ(clone->mesh.getNumVerts(), 3);
}

// ---- node to mesh ------------------------------------------------------------------------------------

TEST_F(ObjectFrame, DeleteItOnlyForConvertedObjects) {
    TriObject* tri = MakeTriangle(Point3(0, 0, 0));
    INode* triNode = Place(tri, L"tri", Point3(0, 0, 0));
    FrameObject* procedural = NewObject();
    List(procedural, {triNode});
    INode* procNode = Place(procedural, L"proc", Point3(0, 0, 0));
    INode* camNode = Place(new Unconvertible(), L"cam", Point3(0, 0, 0));

    // Preset to true to show the call clears it for an object that is already a TriObject.
    bool deleteIt = true;
    EXPECT_EQ(GetTriObjectFromNode(triNode, 0, deleteIt), tri);
    EXPECT_FALSE(deleteIt);

    long before = standin::TriObjectCount().Alive();
    // The procedural source evaluates to a new TriObject the caller must delete; the live count
    // returning to its earlier value shows nothing else was left.
    TriObject* converted = GetTriObjectFromNode(procNode, 0, deleteIt);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(deleteIt);
    EXPECT_NE(static_cast<Object*>(converted), static_cast<Object*>(procedural));
    EXPECT_EQ(converted->GetMesh().getNumVerts(), 3);
    converted->DeleteThis();
    EXPECT_EQ(standin::TriObjectCount().Alive(), before);

    deleteIt = true;
    // An unconvertible object gives null and deleteIt false.
    EXPECT_EQ(GetTriObjectFromNode(camNode, 0, deleteIt), nullptr);
    EXPECT_FALSE(deleteIt);
}

// ---- the merge ---------------------------------------------------------------------------------------

TEST_F(ObjectFrame, MergesInListOrderIntoOwnSpace) {
    INode* first = Place(MakeTriangle(Point3(0, 0, 0)), L"first", Point3(10, 0, 0));
    INode* second = Place(MakeTriangle(Point3(0, 0, 1)), L"second", Point3(0, 20, 0));
    // Object offset adds to the node position: second's vertex 0, at (0, 0, 1) locally, lands at
    // world (0, 20, 3).
    static_cast<standin::Node*>(second)->SetObjOffsetPos(Point3(0, 0, 2));
    FrameObject* obj = NewObject();
    // Entries second, first, second give vertex 0, 3 and 6 from second, first and second again;
    // nine vertices, three faces.
    List(obj, {second, first, second});
    INode* node = Place(obj, L"frame", Point3(1, 2, 3));
    // Replaces Place's transform with a quarter turn about z followed by the move to (1, 2, 3);
    // merged points come out through its inverse.
    Matrix3 rotated = RotateZMatrix(1.5707963f) * TransMatrix(Point3(1, 2, 3));
    node->SetNodeTM(0, rotated);

    node->EvalWorldState(0);
    const Mesh& m = obj->mesh;
    ASSERT_EQ(m.getNumVerts(), 9);
    ASSERT_EQ(m.getNumFaces(), 3);
    Matrix3 toOwn = Inverse(rotated);
    const Point3 worldFirstVerts[] = {Point3(0, 20, 3), Point3(10, 0, 0),
                                      Point3(0, 20, 3)};  // each source's vertex 0 in world space
    for (int k = 0; k < 3; ++k) ExpectNear(m.getVert(3 * k), worldFirstVerts[k] * toOwn);
    // Vertex 4 is first's vertex 1: (1, 0, 0) plus its node at (10, 0, 0).
    ExpectNear(m.getVert(4), Point3(11, 0, 0) * toOwn);
    // Each source's face indices are shifted by three times its position in the list.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.faces[k].getVert(j), static_cast<DWORD>(3 * k + j));
}

TEST_F(ObjectFrame, SkipsEmptyAndUnconvertibleEntries) {
    INode* kept = Place(MakeTriangle(Point3(0, 0, 0)), L"kept", Point3(0, 0, 0));
    INode* gone = Place(MakeTriangle(Point3(5, 5, 5)), L"gone", Point3(0, 0, 0));
    INode* cam = Place(new Unconvertible(), L"cam", Point3(0, 0, 0));
    FrameObject* obj = NewObject();
    List(obj, {gone, cam, kept});
    INode* node = Place(obj, L"frame", Point3(0, 0, 0));
    // The deleted node's entry stays in the list (count 3) but is skipped, as is the camera,
    // leaving only kept's three vertices.
    scene().DeleteNode(gone);
    EXPECT_EQ(obj->pblock2->Count(pb_nodes), 3);
    node->EvalWorldState(0);
    ASSERT_EQ(obj->mesh.getNumVerts(), 3);
    ExpectNear(obj->mesh.getVert(0), Point3(0, 0, 0));
}

// Hiding a source takes it out of the viewports, not out of the merge.
TEST_F(ObjectFrame, HiddenSourcesAreStillMerged) {
    INode* shown = Place(MakeTriangle(Point3(0, 0, 0)), L"shown", Point3(0, 0, 0));
    INode* hidden = Place(MakeTriangle(Point3(0, 0, 0)), L"hidden", Point3(0, 0, 4));
    hidden->Hide(TRUE);
    ASSERT_TRUE(hidden->IsHidden());
    FrameObject* obj = NewObject();
    // Hidden comes first, so its vertices, lifted 4 in z by its node, start the mesh.
    List(obj, {hidden, shown});
    INode* node = Place(obj, L"frame", Point3(0, 0, 0));
    node->EvalWorldState(0);
    ASSERT_EQ(obj->mesh.getNumVerts(), 6);
    ExpectNear(obj->mesh.getVert(0), Point3(0, 0, 4));
    ExpectNear(obj->mesh.getVert(3), Point3(0, 0, 0));
}

TEST_F(ObjectFrame, MovingASourceRebuildsWithTheNewTransform) {
    INode* src = Place(MakeTriangle(Point3(0, 0, 0)), L"src", Point3(0, 0, 0));
    FrameObject* obj = NewObject();
    List(obj, {src});
    INode* node = Place(obj, L"frame", Point3(0, 0, 0));
    node->EvalWorldState(0);
    ExpectNear(obj->mesh.getVert(0), Point3(0, 0, 0));
    Matrix3 moved = TransMatrix(Point3(0, 0, 7));
    // Only the source moves; nothing is set on the object, yet the next evaluation picks up the
    // new transform.
    src->SetNodeTM(0, moved);
    node->EvalWorldState(0);
    ExpectNear(obj->mesh.getVert(0), Point3(0, 0, 7));
}

TEST_F(ObjectFrame, WorldBoundBoxIsLocalBoxMovedByTheObjectTransform) {
    INode* src = Place(MakeTriangle(Point3(0, 0, 0)), L"src", Point3(0, 0, 0));
    FrameObject* obj = NewObject();
    List(obj, {src});
    INode* node = Place(obj, L"frame", Point3(0, 0, 0));
    node->EvalWorldState(0);
    Matrix3 moved = TransMatrix(Point3(100, 0, 0));
    node->SetNodeTM(0, moved);
    Box3 local, world;
    // A null viewport is accepted; moving the node by 100 in x shifts the world box by the same.
    obj->GetLocalBoundBox(0, node, nullptr, local);
    obj->GetWorldBoundBox(0, node, nullptr, world);
    ExpectNear(world.pmin, local.pmin + Point3(100, 0, 0));
    ExpectNear(world.pmax, local.pmax + Point3(100, 0, 0));
}

}  // namespace
