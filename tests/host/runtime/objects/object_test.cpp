/*
 * Checks how scene objects convert to one another, when a procedural box rebuilds its mesh, how
 * parameter edits reach validity and open rollouts, and how validity intervals, bounding boxes and
 * modifier contexts combine. The fixture resets the shared scene and undo state before and after
 * every test, so counters such as the made and alive tri-object counts start from a known point.
 * Objects sit in Owned pointers, so each one is released through DeleteMe even when an assertion
 * ends a test early. TestBox, TestCamera and their class and block IDs come from the testobjects
 * helpers.
 */
#include "sdk/object.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/interface/undo.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/scene.h"
#include "support/scene_objects.h"

namespace {

using namespace testobjects;

class ObjectTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Called on both sides, so a test that fails midway cannot leave scene or undo state behind
    // for the next one.
    static void Reset() {
        standin::ResetScene();
        standin::ResetUndo();
    }
};

// Deletes a reference target the way the host does, when the test is done with it.
struct Deleter {
    void operator()(ReferenceTarget* t) const { t->DeleteMe(); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// A box centred on the origin with half-edge h. A box whose size parameter is s has bounds
// CubeBox(s / 2): size 4 gives CubeBox(2), 6 gives CubeBox(3) and the default 10 gives CubeBox(5).
Box3 CubeBox(float h) {
    return Box3(Point3(-h, -h, -h), Point3(h, h, h));
}

// ---- conversion ------------------------------------------------------------------------------------

TEST_F(ObjectTest, ConversionRules) {
    Owned<TestBox> box(new TestBox);
    Owned<TriObject> tri(CreateNewTriObject());
    Owned<TestCamera> camera(new TestCamera);
    // result says whether ConvertToType should give null, the object itself, or a freshly made tri
    // object.
    struct Case {
        const char* what;
        Object* obj;
        Class_ID to;
        bool can;
        enum { kNull, kSelf, kNew } result;
    };
    const Case cases[] = {
        {"tri to tri", tri.get(), triObjectClassID, true, Case::kSelf},
        {"tri to generic", tri.get(), defObjectClassID, false, Case::kNull},
        {"box to tri", box.get(), triObjectClassID, true, Case::kNew},
        {"box to itself", box.get(), kBoxClassID, true, Case::kSelf},
        {"box to camera", box.get(), kCameraClassID, false, Case::kNull},
        {"camera to tri", camera.get(), triObjectClassID, false, Case::kNull},
        {"camera to itself", camera.get(), kCameraClassID, true, Case::kSelf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.obj->CanConvertToType(c.to) != 0, c.can);
        // Read after CanConvertToType, so the difference counts only what ConvertToType made. A
        // kNew case must make exactly one tri object.
        const long before = standin::TriObjectCount().made;
        Object* out = c.obj->ConvertToType(0, c.to);
        switch (c.result) {
            case Case::kNull:
                EXPECT_EQ(out, nullptr);
                break;
            case Case::kSelf:
                EXPECT_EQ(out, c.obj);
                break;
            case Case::kNew:
                ASSERT_NE(out, nullptr);
                EXPECT_NE(out, c.obj);
                EXPECT_EQ(out->ClassID(), triObjectClassID);
                EXPECT_EQ(standin::TriObjectCount().made, before + 1);
                // A new object from ConvertToType belongs to the caller, so it is deleted here.
                // kSelf results are not deleted, because they are still held by their Owned
                // pointer.
                out->DeleteMe();
                break;
        }
    }
}

TEST_F(ObjectTest, ConversionCopiesTheMeshAtTheTimeAsked) {
    Owned<TestBox> box(new TestBox);
    box->span = Interval(0, 159);
    box->Eval(0);
    box->pblock2->SetValue(pSize, 0, 4.0f);  // the mesh of size 10 stays until the next build
    // Counted before the conversion, so freeing the copy must bring the count back to this number.
    const long alive = standin::TriObjectCount().Alive();

    TriObject* tri = static_cast<TriObject*>(box->ConvertToType(0, triObjectClassID));
    ASSERT_NE(tri, nullptr);
    // The size change emptied the validity, so converting at time 0 rebuilds first. That is build
    // 2 at size 4, which is why the copy's bounds are CubeBox(2).
    EXPECT_EQ(box->builds, 2);
    EXPECT_EQ(tri->GetMesh().getBoundingBox(), CubeBox(2.0f));
    // The copy's geometry channel carries the validity of the build it was copied from.
    EXPECT_EQ(tri->ChannelValidity(0, GEOM_CHAN_NUM), box->ivalid);

    // The copy is the caller's: changing or deleting it leaves the object's mesh alone.
    tri->GetMesh().setVert(0, Point3(100, 100, 100));
    EXPECT_EQ(box->mesh.getBoundingBox(), CubeBox(2.0f));
    tri->DeleteMe();
    EXPECT_EQ(standin::TriObjectCount().Alive(), alive);
    // The box still has its own 8 vertices after the copy is edited and freed.
    EXPECT_EQ(box->mesh.getNumVerts(), 8);
}

TEST_F(ObjectTest, CollapseTypesAreEditableMesh) {
    Owned<TestCamera> camera(new TestCamera);
    Tab<Class_ID> ids;
    Tab<TSTR*> names;
    // The returned name strings are left to the caller, which is why the test frees names[0].
    camera->GetCollapseTypes(ids, names);
    ASSERT_EQ(ids.Count(), 1);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(ids[0], triObjectClassID);
    EXPECT_EQ(*names[0], L"Editable Mesh");
    delete names[0];
}

TEST_F(ObjectTest, TriObjectCloneCopiesMeshAndValidity) {
    Owned<TriObject> tri(CreateNewTriObject());
    tri->GetMesh().setNumVerts(3);
    tri->GetMesh().setVert(2, Point3(1, 2, 3));
    tri->SetChannelValidity(GEOM_CHAN_NUM, Interval(10, 20));
    // The clone must be a separate TriObject that carries the vertex count, a vertex value and the
    // geometry validity.
    Owned<TriObject> copy(static_cast<TriObject*>(CloneRefHierarchy(tri.get())));
    ASSERT_NE(copy.get(), tri.get());
    EXPECT_EQ(copy->GetMesh().getNumVerts(), 3);
    EXPECT_EQ(copy->GetMesh().getVert(2), Point3(1, 2, 3));
    EXPECT_EQ(copy->ChannelValidity(0, GEOM_CHAN_NUM), Interval(10, 20));
    MSTR name;
    copy->GetClassName(name);
    EXPECT_EQ(name, L"Editable Mesh");
}

// ---- the procedural frame --------------------------------------------------------------------------

TEST_F(ObjectTest, MeshIsRebuiltOnlyWhenTheValidityMissesTheTime) {
    // Each build sets the validity to span, whatever time it was asked for. Trace: time 0 builds
    // (1). Times 160 and 80 lie in [0,160] and reuse the mesh. Time 161 rebuilds (2), but it is
    // still not covered, so asking for 161 again rebuilds (3). Time 0 is covered again and reuses
    // the mesh.
    Owned<TestBox> box(new TestBox);
    box->span = Interval(0, 160);
    const struct {
        TimeValue t;
        int buildsAfter;
    } steps[] = {{0, 1}, {160, 1}, {80, 1}, {161, 2}, {161, 3}, {0, 3}};  // outside the span: every time
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        const ObjectState os = box->Eval(s.t);
        EXPECT_EQ(os.obj, box.get());
        EXPECT_EQ(box->builds, s.buildsAfter);
    }
    // ObjectValidity first evaluates at the asked time. Time 500 lies outside the span, so this
    // causes build 4.
    EXPECT_EQ(box->ObjectValidity(500), Interval(0, 160));  // brought up to date for 500 first
    EXPECT_EQ(box->builds, 4);
    // With a FOREVER span, the build made for 500 (build 5) also covers -500, so no sixth build
    // follows.
    box->span = FOREVER;
    EXPECT_EQ(box->ObjectValidity(500), FOREVER);
    EXPECT_EQ(box->ObjectValidity(-500), FOREVER);
    EXPECT_EQ(box->builds, 5);
}

TEST_F(ObjectTest, ParameterChangeEmptiesValidity) {
    Owned<TestBox> box(new TestBox);
    box->Eval(0);
    ASSERT_EQ(box->ivalid, FOREVER);
    // Setting a parameter empties the validity. The next query, GetLocalBoundBox, then rebuilds
    // (build 2), and size 6 gives CubeBox(3).
    box->pblock2->SetValue(pSize, 0, 6.0f);
    EXPECT_TRUE(box->ivalid.Empty());
    Box3 local;
    box->GetLocalBoundBox(0, nullptr, nullptr, local);
    EXPECT_EQ(box->builds, 2);
    EXPECT_EQ(local, CubeBox(3.0f));
}

TEST_F(ObjectTest, OpenRolloutsRefreshOnlyForTheEditedObject) {
    Owned<TestBox> edited(new TestBox);
    Owned<TestBox> other(new TestBox);
    // Calls the base implementation directly. It is what registers the object with the host as the
    // one being edited.
    edited->SimpleObjectBase::BeginEditParams(nullptr, 0, nullptr);
    EXPECT_EQ(standin::EditedObject(), edited.get());

    // Both boxes change value, but only the registered one gets a rollout refresh.
    edited->pblock2->SetValue(pSize, 0, 2.0f);
    other->pblock2->SetValue(pSize, 0, 2.0f);
    EXPECT_EQ(edited->uiRefreshes, 1);
    EXPECT_EQ(other->uiRefreshes, 0);

    edited->SimpleObjectBase::EndEditParams(nullptr, 0, nullptr);
    EXPECT_EQ(standin::EditedObject(), nullptr);
    // After EndEditParams no refresh follows, yet the validity is still emptied.
    edited->pblock2->SetValue(pSize, 0, 3.0f);
    EXPECT_EQ(edited->uiRefreshes, 1);
    EXPECT_TRUE(edited->ivalid.Empty());  // the build still goes stale

    // The host forgets an edited object that is deleted.
    other->SimpleObjectBase::BeginEditParams(nullptr, 0, nullptr);
    // reset() deletes through DeleteMe, and the host must then drop its record of the edited
    // object.
    other.reset();
    EXPECT_EQ(standin::EditedObject(), nullptr);
}

TEST_F(ObjectTest, BlockAccess) {
    Owned<TestBox> box(new TestBox);
    ASSERT_NE(box->pblock2, nullptr);
    // Reference slot 0, sub-anim 0 and block 0 all expose the same pblock2.
    EXPECT_EQ(box->GetReference(0), box->pblock2);
    EXPECT_EQ(box->SubAnim(0), box->pblock2);
    EXPECT_EQ(box->GetParamBlock(0), box->pblock2);
    EXPECT_EQ(box->GetParamBlockByID(kBoxBlock), box->pblock2);
    // The ID lookup matches only the block's own ID.
    EXPECT_EQ(box->GetParamBlockByID(kBoxBlock + 1), nullptr);
    // Setting slot 0 writes pblock2 itself, so the member becomes null and the ID lookup finds
    // nothing.
    box->ReplaceReference(0, NULL);
    EXPECT_EQ(box->pblock2, nullptr);
    EXPECT_EQ(box->GetParamBlockByID(kBoxBlock), nullptr);
}

TEST_F(ObjectTest, StateValidityJoinsObjectAndTransformValidity) {
    Owned<TestBox> box(new TestBox);
    box->span = Interval(0, 100);
    ObjectState os = box->Eval(0);
    EXPECT_EQ(os.Validity(0), Interval(0, 100));
    Matrix3 wsm;
    os.tm = &wsm;
    os.tmValid = Interval(50, 200);
    // With a transform present, the result is the intersection of [0,100] and [50,200], which is
    // [50,100].
    EXPECT_EQ(os.Validity(0), Interval(50, 100));
    os.tm = nullptr;  // without a transform its validity plays no part
    EXPECT_EQ(os.Validity(0), Interval(0, 100));
    // A default-constructed state gives an empty validity.
    EXPECT_TRUE(ObjectState().Validity(0).Empty());
}

TEST_F(ObjectTest, BoundingBoxes) {
    Owned<TestBox> box(new TestBox);
    Owned<TestCamera> camera(new TestCamera);
    standin::Node* node = standin::TheScene().CreateNode(nullptr, L"frame");
    // Rotates about Z and moves 10 along X. The offset scale of 2 is then folded into the object
    // transform.
    Matrix3 tm = RotateZMatrix(0.5f) * TransMatrix(Point3(10, 0, 0));
    node->SetNodeTM(0, tm);
    node->SetObjOffsetScale(Point3(2, 2, 2));
    Matrix3 objectTM = node->GetObjectTM(0);

    Box3 b;
    box->GetWorldBoundBox(0, node, nullptr, b);
    // With a node, the world box equals the mesh's bounds taken through the object transform.
    EXPECT_EQ(b, box->mesh.getBoundingBox(&objectTM));
    box->GetWorldBoundBox(0, nullptr, nullptr, b);
    // Without a node, the box stays local: CubeBox(5) for the default size-10 mesh.
    EXPECT_EQ(b, CubeBox(5.0f));

    // The default: the local box through the object transform.
    camera->GetWorldBoundBox(0, node, nullptr, b);
    EXPECT_EQ(b, Box3(Point3(0, 0, 0), Point3(1, 1, 1)) * objectTM);
    Owned<TriObject> empty(CreateNewTriObject());
    empty->GetWorldBoundBox(0, node, nullptr, b);
    // A tri object with an empty mesh gives an empty world box.
    EXPECT_TRUE(b.IsEmpty());
}

TEST_F(ObjectTest, ChannelValidities) {
    Owned<TriObject> tri(CreateNewTriObject());
    // A new tri object starts with every channel valid FOREVER.
    for (int n = 0; n < NUM_OBJ_CHANS; ++n) EXPECT_EQ(tri->ChannelValidity(0, n), FOREVER);
    // UpdateValidity intersects. So FOREVER changes nothing, and then [0,100] followed by [50,200]
    // leaves [50,100].
    tri->UpdateValidity(GEOM_CHAN_NUM, FOREVER);
    EXPECT_EQ(tri->ChannelValidity(0, GEOM_CHAN_NUM), FOREVER);
    tri->UpdateValidity(GEOM_CHAN_NUM, Interval(0, 100));
    tri->UpdateValidity(GEOM_CHAN_NUM, Interval(50, 200));
    EXPECT_EQ(tri->ChannelValidity(0, GEOM_CHAN_NUM), Interval(50, 100));
    // Only the channels named in the mask become empty; MTL stays FOREVER.
    tri->InvalidateChannels(TOPO_CHANNEL | TEXMAP_CHANNEL);
    EXPECT_TRUE(tri->ChannelValidity(0, TOPO_CHAN_NUM).Empty());
    EXPECT_TRUE(tri->ChannelValidity(0, TEXMAP_CHAN_NUM).Empty());
    EXPECT_EQ(tri->ChannelValidity(0, MTL_CHAN_NUM), FOREVER);
    // Channel indices run from 0 to NUM_OBJ_CHANS - 1. Both the getter and the setter throw
    // outside that range.
    EXPECT_THROW(tri->ChannelValidity(0, NUM_OBJ_CHANS), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(tri->SetChannelValidity(-1, FOREVER), MaxSDK::Util::OutOfRangeException);
}

TEST_F(ObjectTest, ObjectsWithoutPointsRefusePointAccess) {
    Owned<TestCamera> camera(new TestCamera);
    EXPECT_EQ(camera->NumPoints(), 0);
    // With no points at all, every index is out of range for both reading and writing.
    EXPECT_THROW(camera->GetPoint(0), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(camera->SetPoint(0, Point3()), MaxSDK::Util::OutOfRangeException);
}

// ---- modifier contexts -----------------------------------------------------------------------------

struct CountedData : LocalModData {
    // alive counts live instances, so the test can see that copies are made and that they are all
    // freed.
    explicit CountedData(int v) : value(v) { ++alive; }
    ~CountedData() override { --alive; }
    // This is how a ModContext copy duplicates its localData.
    LocalModData* Clone() override { return new CountedData(value); }
    int value;
    static inline int alive = 0;
};

// Copying makes new tm, box and localData of equal value. Leaving the scope brings alive back to
// 0, so both the original and the copy free what they hold.
TEST(ModContext, CopyIsDeepAndTheContextOwnsWhatItHolds) {
    {
        ModContext mc;
        mc.tm = new Matrix3(TransMatrix(Point3(1, 2, 3)));
        mc.box = new Box3(Point3(0, 0, 0), Point3(1, 1, 1));
        mc.localData = new CountedData(7);
        ModContext copy(mc);
        ASSERT_NE(copy.tm, mc.tm);
        ASSERT_NE(copy.box, mc.box);
        ASSERT_NE(copy.localData, mc.localData);
        EXPECT_EQ(*copy.tm, *mc.tm);
        EXPECT_EQ(*copy.box, *mc.box);
        EXPECT_EQ(static_cast<CountedData*>(copy.localData)->value, 7);
        EXPECT_EQ(CountedData::alive, 2);
        // Copying an empty context keeps its pointers null instead of allocating.
        const ModContext empty;
        const ModContext emptyCopy(empty);
        EXPECT_EQ(emptyCopy.tm, nullptr);
        EXPECT_EQ(emptyCopy.localData, nullptr);
    }
    EXPECT_EQ(CountedData::alive, 0);
}

}  // namespace
