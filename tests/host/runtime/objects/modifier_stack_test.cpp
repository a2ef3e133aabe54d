/*
 * Tests a host's modifier stack and, after it, mesh normal building. The four test modifiers write
 * to one shared call log, and the fixture resets the host before and after each test, so every
 * test starts from an empty scene. A typical test makes a base object, wraps it in a node, and
 * adds modifiers; each one added goes on top. It then evaluates the node's world state and
 * compares the log, the objects each modifier saw, the resulting vertices and the live TriObject
 * count. Later tests cover validity caching, evaluation holds, removal, bad input and handing the
 * modify panel from one modifier to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "support/scene_objects.h"

namespace {

using namespace testobjects;
using standin::DerivedObject;
using standin::TheScene;

// Shared by all test modifiers: ModifyObject pushes a name, and the edit-param calls push
// "begin"/"end" lines. SetUp clears it, and some tests clear it again right before the part they
// check.
std::vector<std::string> callLog;

// Moves every vertex by `offset`. Works on a TriObject in place; converts anything else that can become
// one and puts the conversion in place; leaves the rest alone (as the library's modifiers do).
class TranslateMod : public Modifier {
  public:
    TranslateMod(std::string name, Point3 offset) : name_(std::move(name)), offset_(offset) {}
    void GetClassName(MSTR& s, bool localized = true) const override {
        (void)localized;
        s = L"TranslateMod";
    }
    // Returns `local`, which tests narrow to shorten the stack's validity, or set to NEVER to make
    // the stack run at every evaluation.
    Interval LocalValidity(TimeValue t) override {
        (void)t;
        return local;
    }
    ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    // The name, input and node are recorded before any conversion, so seenInput is the object the
    // host passed in, not the mesh this modifier may convert it to.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override {
        (void)mc;
        callLog.push_back(name_);
        seenInput = os->obj;
        seenNode = node;
        TriObject* tri = nullptr;
        if (os->obj->IsSubClassOf(triObjectClassID)) {
            tri = static_cast<TriObject*>(os->obj);
        } else if (os->obj->CanConvertToType(triObjectClassID)) {
            // Putting the conversion into os->obj lets the next modifier and the host see it. The
            // procedural-base test expects no extra TriObject to stay alive after this, so the
            // replaced input is not freed here.
            tri = static_cast<TriObject*>(os->obj->ConvertToType(t, triObjectClassID));
            os->obj = tri;
        } else {
            // An input that cannot become a TriObject, such as the test camera, passes through
            // untouched, though the name is already logged.
            return;
        }
        for (int i = 0; i < tri->mesh.getNumVerts(); ++i)
            tri->mesh.setVert(i, tri->mesh.getVert(i) + offset_);
        // Reports `geom` as the object's geometry validity; the validity test narrows it on one
        // modifier to cut the stack's interval.
        tri->UpdateValidity(GEOM_CHAN_NUM, geom);
    }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override {
        (void)flags;
        // Example log lines: "begin a" for a first open, and "begin b after another" when an
        // earlier modifier's editing is handed over; " (no ip)" marks a null interface.
        callLog.push_back("begin " + name_ + (ip ? "" : " (no ip)") + (prev ? " after another" : ""));
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override {
        (void)flags;
        callLog.push_back("end " + name_ + (ip ? "" : " (no ip)") + (next ? " before another" : ""));
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // Counts destructions of any TranslateMod across tests, so a test compares it before and after
    // a removal instead of against an absolute number.
    ~TranslateMod() override { ++destroyed; }

    Interval local = FOREVER;
    Interval geom = FOREVER;
    Object* seenInput = nullptr;
    INode* seenNode = nullptr;
    static inline int destroyed = 0;

  private:
    std::string name_;
    Point3 offset_;
};

// Asks the host for a TriObject input and changes nothing (the host converts for it).
class NeedsTriMod : public Modifier {
  public:
    ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return 0; }
    // Asking for triObjectClassID makes the host convert the input before this call, or skip the
    // modifier when it cannot. Changing no channels, it passes on whatever it gets.
    Class_ID InputType() override { return triObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override {
        (void)t, (void)mc, (void)node;
        callLog.push_back("needs-tri");
        seenInput = os->obj;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    Object* seenInput = nullptr;
};

// Puts a new one-vertex TriObject at `at` in place of whatever comes in.
class ReplaceMod : public Modifier {
  public:
    ChannelMask ChannelsUsed() override { return 0; }
    ChannelMask ChannelsChanged() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override {
        (void)t, (void)mc, (void)node;
        callLog.push_back("replace");
        // The new object replaces the input without freeing it; the replacement test expects the
        // host to free the copy this discards.
        TriObject* tri = CreateNewTriObject();
        tri->mesh.setNumVerts(1);
        tri->mesh.setVert(0, Point3(7.0f, 7.0f, 7.0f));
        os->obj = tri;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// Colours every vertex i of a triangle mesh (converting the input as TranslateMod does) with
// (i / n, 0.5, 1 - i / n), its colour faces repeating the faces; changes nothing else.
class ColourMod : public Modifier {
  public:
    ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | VERTCOLOR_CHANNEL; }
    ChannelMask ChannelsChanged() override { return VERTCOLOR_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override {
        (void)mc, (void)node;
        TriObject* tri = nullptr;
        if (os->obj->IsSubClassOf(triObjectClassID)) {
            tri = static_cast<TriObject*>(os->obj);
        } else if (os->obj->CanConvertToType(triObjectClassID)) {
            tri = static_cast<TriObject*>(os->obj->ConvertToType(t, triObjectClassID));
            os->obj = tri;
        } else {
            return;
        }
        Mesh& m = tri->mesh;
        const int n = m.getNumVerts();
        m.setNumVertCol(n);
        m.setNumVCFaces(m.getNumFaces());
        // Example with n = 4: vertex 0 gets (0, 0.5, 1) and vertex 2 gets (0.5, 0.5, 0.5).
        for (int i = 0; i < n; ++i) m.vertCol[i] = Colour(i, n);
        // Colour faces use the same indices as the geometry faces, because colour i belongs to
        // vertex i.
        for (int f = 0; f < m.getNumFaces(); ++f)
            m.vcFace[f].setTVerts(m.faces[f].v[0], m.faces[f].v[1], m.faces[f].v[2]);
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // Also used by the tests to build expected colours. Callers only pass 0 <= i < n, so n is
    // never zero here.
    static VertColor Colour(int i, int n) {
        const float u = static_cast<float>(i) / static_cast<float>(n);
        return VertColor(u, 0.5f, 1.0f - u);
    }
};

class ModifierStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        callLog.clear();
    }
    void TearDown() override { standin::ResetHost(); }
    // Counts TriObjects alive host-wide. Tests compare it with a value taken at the start to catch
    // leaked or freed intermediates.
    static long TrisAlive() { return standin::TriObjectCount().Alive(); }
    static TriObject* MakeTri(int verts) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh.setNumVerts(verts);
        // Vertex i sits at (i, 0, 0), so vertex 0 is at the origin and offsets can be read
        // straight from FirstVert.
        for (int i = 0; i < verts; ++i) tri->mesh.setVert(i, Point3(float(i), 0.0f, 0.0f));
        return tri;
    }
    // Casts without checking, so it assumes the state holds a TriObject with at least one vertex.
    static Point3 FirstVert(const ObjectState& os) {
        return static_cast<TriObject*>(os.obj)->mesh.getVert(0);
    }
};

// Base vertex 0 is (0,0,0). The low offset (1,0,0) plus the high offset (0,2,0) gives (1,2,0), and
// the base itself must stay at the origin.
TEST_F(ModifierStackTest, AppliesBottomUpAndNeverChangesTheTriObjectBase) {
    TriObject* base = MakeTri(2);
    INode* node = TheScene().CreateNode(base, L"n");
    auto* low = new TranslateMod("low", Point3(1, 0, 0));
    auto* high = new TranslateMod("high", Point3(0, 2, 0));
    standin::AddModifier(node, low);
    standin::AddModifier(node, high);  // on top
    DerivedObject* d = standin::GetDerivedObject(node);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetObjRef(), base);
    // Index 0 is the top of the stack, which is the modifier added last.
    EXPECT_EQ(d->GetModifier(0), high);

    const ObjectState& os = node->EvalWorldState(0);
    EXPECT_EQ(callLog, (std::vector<std::string>{"low", "high"}));
    ASSERT_NE(os.obj, base);
    EXPECT_EQ(FirstVert(os), Point3(1, 2, 0));
    EXPECT_EQ(base->mesh.getVert(0), Point3(0, 0, 0));
    EXPECT_EQ(low->seenNode, node);
    // The copy came before the first modifier: the second one got the same pipeline object.
    EXPECT_NE(low->seenInput, base);
    EXPECT_EQ(high->seenInput, low->seenInput);

    // Evaluating again starts from the unchanged base.
    callLog.clear();
    // A change message from a modifier invalidates the cached result, so the next evaluation runs
    // both modifiers again (two log entries) from the base.
    low->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(1, 2, 0));
    EXPECT_EQ(callLog.size(), 2u);
}

TEST_F(ModifierStackTest, ProceduralBaseReachesTheModifierUnconvertedAndConversionsAreFreed) {
    const long before = TrisAlive();
    auto* box = static_cast<TestBox*>(boxDesc.Create(FALSE));
    INode* node = TheScene().CreateNode(box, L"box");
    auto* low = new TranslateMod("low", Point3(1, 0, 0));
    auto* high = new TranslateMod("high", Point3(1, 0, 0));
    standin::AddModifier(node, low);
    standin::AddModifier(node, high);

    const ObjectState& os = node->EvalWorldState(0);
    // A defObjectClassID modifier gets the procedural box itself. High then sees the TriObject
    // that low converted and put in place.
    EXPECT_EQ(low->seenInput, box);
    EXPECT_NE(high->seenInput, box);  // the conversion low put in place
    EXPECT_TRUE(os.obj->IsSubClassOf(triObjectClassID));
    // Box vertex 0 is at (-5,-5,-5), and two x offsets of 1 move it to (-3,-5,-5).
    EXPECT_EQ(FirstVert(os), Point3(-3, -5, -5));
    EXPECT_EQ(TrisAlive(), before + 1);  // only the result

    // Changing the box size and re-evaluating three times must not pile up results: each
    // evaluation leaves only one live TriObject.
    for (int i = 0; i < 3; ++i) {
        box->pblock2->SetValue(pSize, 0, 20.0f);
        node->EvalWorldState(0);
    }
    EXPECT_EQ(TrisAlive(), before + 1);
    // Resetting the host frees the cached result as well, returning the count to its starting
    // value.
    standin::ResetHost();
    EXPECT_EQ(TrisAlive(), before);
}

// t moves a copy of the base, replace discards it for (7,7,7), and t2 adds (0,0,1), giving
// (7,7,8). Only the base and the final result stay alive, and base vertex 1 keeps its (1,0,0).
TEST_F(ModifierStackTest, ReplacedIntermediatesAreFreedButNeverTheBase) {
    const long before = TrisAlive();
    TriObject* base = MakeTri(3);
    INode* node = TheScene().CreateNode(base, L"n");
    standin::AddModifier(node, new TranslateMod("t", Point3(1, 0, 0)));  // copies the base
    standin::AddModifier(node, new ReplaceMod);                          // replaces the copy
    standin::AddModifier(node, new TranslateMod("t2", Point3(0, 0, 1)));
    const ObjectState& os = node->EvalWorldState(0);
    EXPECT_EQ(FirstVert(os), Point3(7, 7, 8));
    EXPECT_EQ(TrisAlive(), before + 2);  // the base and the result
    EXPECT_EQ(base->mesh.getVert(1), Point3(1, 0, 0));
}

// For the box, the host converts before calling NeedsTriMod; the object it saw is the one the
// pipeline ends with.
TEST_F(ModifierStackTest, HostConvertsForASpecificInputTypeAndSkipsWhatCannotConvert) {
    auto* box = static_cast<TestBox*>(boxDesc.Create(FALSE));
    INode* boxNode = TheScene().CreateNode(box, L"box");
    auto* mod = new NeedsTriMod;
    standin::AddModifier(boxNode, mod);
    const ObjectState& os = boxNode->EvalWorldState(0);
    EXPECT_NE(mod->seenInput, box);
    EXPECT_EQ(os.obj, mod->seenInput);
    EXPECT_TRUE(os.obj->IsSubClassOf(triObjectClassID));

    // The camera cannot convert. NeedsTriMod is never called (no "needs-tri" in the log),
    // TranslateMod is called but returns early, and the camera itself comes out.
    auto* camera = new TestCamera;
    INode* camNode = TheScene().CreateNode(camera, L"cam");
    auto* camMod = new NeedsTriMod;
    auto* translate = new TranslateMod("t", Point3(1, 0, 0));
    standin::AddModifier(camNode, camMod);
    standin::AddModifier(camNode, translate);
    callLog.clear();
    EXPECT_EQ(camNode->EvalWorldState(0).obj, camera);
    // The defObjectClassID modifier is still asked (and passes the camera through itself).
    EXPECT_EQ(callLog, (std::vector<std::string>{"t"}));
}

// A modifier that sets no vertex colours passes on those of its input, whoever made them: the base
// object, a modifier below, or a modifier below a conversion the host made.
TEST_F(ModifierStackTest, VertexColoursFlowThroughModifiersThatSetNone) {
    enum class Base { kColouredMesh, kMesh, kBox };
    struct Case {
        const char* name;
        Base base;
        std::vector<const char*> stack;  // bottom first: "colour", "translate", "needs-tri"
    };
    // Each case ends with the colours Colour(i, n) gives for the output's vertex count. They come
    // from the base, from a ColourMod, or from a ColourMod placed between host conversions.
    const Case cases[] = {
        {"the base mesh's colours under a move", Base::kColouredMesh, {"translate"}},
        {"a colour modifier under a move", Base::kMesh, {"colour", "translate"}},
        {"a colour modifier converting a procedural base", Base::kBox, {"colour", "translate"}},
        {"host conversions around the colour modifier",
         Base::kBox,
         {"needs-tri", "colour", "needs-tri", "translate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so one case's nodes and objects cannot affect the next. The fixture's
        // TearDown clears the last case.
        standin::ResetHost();
        Object* base = nullptr;
        TriObject* baseTri = nullptr;
        if (c.base == Base::kBox) {
            base = static_cast<TestBox*>(boxDesc.Create(FALSE));
        } else {
            // Four vertices at (i,0,0) with faces (0,1,2) and (0,2,3). The coloured case adds
            // exactly what ColourMod would produce for n = 4.
            baseTri = MakeTri(4);
            Mesh& m = baseTri->mesh;
            m.setNumFaces(2);
            m.faces[0].setVerts(0, 1, 2);
            m.faces[1].setVerts(0, 2, 3);
            if (c.base == Base::kColouredMesh) {
                m.setNumVertCol(4);
                m.setNumVCFaces(2);
                for (int i = 0; i < 4; ++i) m.vertCol[i] = ColourMod::Colour(i, 4);
                m.vcFace[0].setTVerts(0, 1, 2);
                m.vcFace[1].setTVerts(0, 2, 3);
            }
            base = baseTri;
        }
        INode* node = TheScene().CreateNode(base, L"n");
        // Each entry is copied into a std::string, so the == tests compare text rather than
        // pointers.
        for (const std::string name : c.stack) {
            Modifier* mod = nullptr;
            if (name == "colour") {
                mod = new ColourMod;
            } else if (name == "translate") {
                mod = new TranslateMod("t", Point3(0, 0, 5));
            } else {
                mod = new NeedsTriMod;
            }
            standin::AddModifier(node, mod);
        }
        // dynamic_cast turns an output that is not a TriObject into a failed assertion instead of
        // a bad cast.
        auto* out = dynamic_cast<TriObject*>(node->EvalWorldState(0).obj);
        ASSERT_TRUE(out);
        const Mesh& m = out->mesh;
        // Map channel 0 holds the vertex colours. Its vertex count must equal the mesh's and its
        // face count the geometry face count.
        ASSERT_TRUE(m.mapSupport(0));
        const int n = m.getNumVerts();
        ASSERT_EQ(m.getNumVertCol(), n);
        ASSERT_EQ(m.Map(0).getNumFaces(), m.getNumFaces());
        for (int i = 0; i < n; ++i) EXPECT_EQ(m.vertCol[i], ColourMod::Colour(i, n)) << i;
        for (int f = 0; f < m.getNumFaces(); ++f) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(m.vcFace[f].t[k], m.faces[f].v[k]) << f << " " << k;
        }
        // Vertex 0 is at the origin of the mesh, at (-5, -5, -5) of the box.
        EXPECT_EQ(m.getVert(0).z, baseTri ? 5.0f : 0.0f) << "moved by the top modifier";
        // With a plain mesh base, the colours must land on the pipeline copy only, so the base
        // still has no colour map.
        if (c.base == Base::kMesh) {
            EXPECT_FALSE(baseTri->mesh.mapSupport(0)) << "the base keeps its mesh";
        }
    }
}

TEST_F(ModifierStackTest, DisabledModifierIsSkipped) {
    INode* node = TheScene().CreateNode(MakeTri(1), L"n");
    auto* a = new TranslateMod("a", Point3(1, 0, 0));
    auto* b = new TranslateMod("b", Point3(0, 1, 0));
    standin::AddModifier(node, a);
    standin::AddModifier(node, b);
    // Disabled, a is skipped: only "b" is logged, and vertex 0 moves by (0,1,0) alone.
    a->DisableMod();
    EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(0, 1, 0));
    EXPECT_EQ(callLog, (std::vector<std::string>{"b"}));
    a->EnableMod();
    // Re-enabling with no explicit change message is enough for the next evaluation to include a
    // again, giving (1,1,0).
    EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(1, 1, 0));
}

// The box is valid over (-1000,1000), a over (-500,2000) and b's geometry over (-2000,300). The
// intersection is (-500,300), so time 200 is answered from the cache and time 400 runs the stack
// again.
TEST_F(ModifierStackTest, ValidityIsTheIntersectionAndTheCacheFollowsIt) {
    auto* box = static_cast<TestBox*>(boxDesc.Create(FALSE));
    box->span = Interval(-1000, 1000);
    INode* node = TheScene().CreateNode(box, L"box");
    auto* a = new TranslateMod("a", Point3(1, 0, 0));
    auto* b = new TranslateMod("b", Point3(1, 0, 0));
    a->local = Interval(-500, 2000);
    b->geom = Interval(-2000, 300);
    standin::AddModifier(node, a);
    standin::AddModifier(node, b);
    DerivedObject* d = standin::GetDerivedObject(node);

    node->EvalWorldState(0);
    EXPECT_EQ(d->ObjectValidity(0), Interval(-500, 300));
    EXPECT_EQ(d->EvalCount(), 1);
    node->EvalWorldState(200);  // still valid: the cache answers
    EXPECT_EQ(d->EvalCount(), 1);
    node->EvalWorldState(400);  // outside
    EXPECT_EQ(d->EvalCount(), 2);

    // A change below (the base's block, through the base) empties the cache.
    box->pblock2->SetValue(pSize, 0, 4.0f);
    EXPECT_EQ(FirstVert(node->EvalWorldState(400)), Point3(0, -2, -2));
    EXPECT_EQ(d->EvalCount(), 3);
    b->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    node->EvalWorldState(400);
    EXPECT_EQ(d->EvalCount(), 4);

    // A modifier valid NEVER runs at every evaluation.
    a->local = NEVER;
    a->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    node->EvalWorldState(0);
    node->EvalWorldState(0);
    EXPECT_EQ(d->EvalCount(), 6);
    EXPECT_EQ(d->ObjectValidity(0), NEVER);
}

// Under a hold, a stack valid NEVER runs once per time and keeps that result until a change reaches it;
// without one (before, after) it runs at every evaluation.
TEST_F(ModifierStackTest, AHoldKeepsAResultValidNeverForItsTimeUntilAChange) {
    auto* box = static_cast<TestBox*>(boxDesc.Create(FALSE));
    INode* node = TheScene().CreateNode(box, L"box");
    auto* a = new TranslateMod("a", Point3(1, 0, 0));
    a->local = NEVER;
    standin::AddModifier(node, a);
    DerivedObject* d = standin::GetDerivedObject(node);
    long runs = 0;
    // Evaluates at t and checks whether the stack ran.
    auto expectRun = [&](TimeValue t, bool ran) {
        node->EvalWorldState(t);
        if (ran) ++runs;
        EXPECT_EQ(d->EvalCount(), runs) << "at " << t;
    };
    expectRun(0, true);
    expectRun(0, true);
    {
        // The hold lasts for this scope; while it lives, a NEVER-valid result is kept for the last
        // time evaluated.
        standin::EvaluationHold hold;
        expectRun(0, true);  // what was made before the hold is not kept
        const Object* kept = node->EvalWorldState(0).obj;
        // Box vertex 0 at (-5,-5,-5) plus a's (1,0,0) gives (-4,-5,-5), and repeated evaluations
        // return the same kept object.
        EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(-4, -5, -5));
        EXPECT_EQ(node->EvalWorldState(0).obj, kept);
        EXPECT_EQ(d->EvalCount(), runs);
        expectRun(160, true);
        expectRun(160, false);
        // Evaluating at 160 replaced the kept result, so going back to 0 runs again.
        expectRun(0, true);  // only the last time is kept

        // Changes from the modifier, from below it and to the stack itself.
        a->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        expectRun(0, true);
        expectRun(0, false);
        // A size change through the base counts as a change below the stack: (-2,-2,-2) plus
        // (1,0,0) gives (-1,-2,-2).
        box->pblock2->SetValue(pSize, 0, 4.0f);
        expectRun(0, true);
        EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(-1, -2, -2));
        auto* b = new TranslateMod("b", Point3(0, 1, 0));
        // Adding a modifier changes the stack itself, so the next evaluation runs, adding b's
        // (0,1,0) to give (-1,-1,-2).
        standin::AddModifier(node, b);
        expectRun(0, true);
        EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(-1, -1, -2));
        expectRun(0, false);
        {
            // A nested hold uses the result the outer hold kept, and ending it does not drop that
            // result.
            standin::EvaluationHold inner;
            expectRun(0, false);
        }
        expectRun(0, false);  // the outer hold still lives
    }
    // Once the last hold ends, the NEVER-valid stack runs at every evaluation again.
    expectRun(0, true);
    expectRun(0, true);
    EXPECT_EQ(d->ObjectValidity(0), NEVER);
    {
        standin::EvaluationHold next;
        expectRun(0, true);  // nothing of an earlier hold carries over
        expectRun(0, false);
    }
}

TEST_F(ModifierStackTest, RemovingTheLastModifierGivesTheNodeItsBaseBack) {
    TriObject* base = MakeTri(1);
    INode* node = TheScene().CreateNode(base, L"n");
    auto* a = new TranslateMod("a", Point3(1, 0, 0));
    auto* b = new TranslateMod("b", Point3(0, 1, 0));
    standin::AddModifier(node, a);
    standin::AddModifier(node, b);
    const int destroyed = TranslateMod::destroyed;
    // Removing a modifier that is in the stack returns true and destroys it, which raises the
    // counter by one.
    EXPECT_TRUE(standin::RemoveModifier(node, a));
    EXPECT_EQ(TranslateMod::destroyed, destroyed + 1);
    EXPECT_EQ(FirstVert(node->EvalWorldState(0)), Point3(0, 1, 0));
    auto* stray = new TranslateMod("stray", Point3());
    // A modifier not in the stack gives false and is not destroyed, so the test frees it itself.
    EXPECT_FALSE(standin::RemoveModifier(node, stray));
    stray->DeleteThis();
    // Removing the last modifier drops the derived object; the node refers to the base directly
    // and evaluates to it.
    EXPECT_TRUE(standin::RemoveModifier(node, b));
    EXPECT_EQ(node->GetObjectRef(), base);
    EXPECT_EQ(standin::GetDerivedObject(node), nullptr);
    EXPECT_EQ(node->EvalWorldState(0).obj, base);
}

TEST_F(ModifierStackTest, AddModifierRejectsBadInput) {
    INode* empty = TheScene().CreateNode(nullptr, L"empty");
    auto* mod = new TranslateMod("m", Point3(1, 0, 0));
    // A node with no object and a null node both throw; the modifier is never taken in, so the
    // test deletes it.
    EXPECT_THROW(standin::AddModifier(empty, mod), MaxSDK::Util::RunTimeException);
    EXPECT_THROW(standin::AddModifier(nullptr, mod), MaxSDK::Util::RunTimeException);
    INode* node = TheScene().CreateNode(MakeTri(1), L"n");
    // A null modifier throws without creating a derived object on the node.
    EXPECT_THROW(standin::AddModifier(node, nullptr), MaxSDK::Util::RunTimeException);
    EXPECT_EQ(standin::GetDerivedObject(node), nullptr);
    mod->DeleteThis();
}

TEST_F(ModifierStackTest, ModifyPanelHandsOverEditing) {
    INode* node = TheScene().CreateNode(MakeTri(1), L"n");
    auto* a = new TranslateMod("a", Point3(1, 0, 0));
    auto* b = new TranslateMod("b", Point3(0, 1, 0));
    standin::AddModifier(node, a);
    standin::AddModifier(node, b);
    // The expected log: a opens once, as the repeat adds nothing. Opening b ends a with b as next
    // and begins b with a as previous. Removing b ends it with no next, so the final close adds
    // nothing.
    standin::OpenModifyPanel(node, a);
    standin::OpenModifyPanel(node, a);  // already shown: nothing
    standin::OpenModifyPanel(node, b);
    EXPECT_EQ(standin::EditedModifier(), b);
    standin::RemoveModifier(node, b);  // closes the panel first
    EXPECT_EQ(standin::EditedModifier(), nullptr);
    standin::CloseModifyPanel();
    EXPECT_EQ(callLog, (std::vector<std::string>{"begin a", "end a before another", "begin b after another",
                                                 "end b"}));
    auto* stray = new TranslateMod("stray", Point3());
    // Opening the panel for a modifier not in the node's stack throws.
    EXPECT_THROW(standin::OpenModifyPanel(node, stray), MaxSDK::Util::RunTimeException);
    stray->DeleteThis();
}

// ---- normals ---------------------------------------------------------------------------------------
Mesh Cube() {
    Mesh m;
    // Bits 0, 1 and 2 of i pick -1 or +1 for x, y and z; for example, 5 gives (1,-1,1).
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i)
        m.setVert(i, Point3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    // Two outward triangles per side.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Each quad (q0,q1,q2,q3) splits along its q0-q2 diagonal into triangles (q0,q1,q2) and
    // (q0,q2,q3).
    m.setNumFaces(12);
    for (int q = 0; q < 6; ++q) {
        m.faces[2 * q].setVerts(DWORD(quads[q][0]), DWORD(quads[q][1]), DWORD(quads[q][2]));
        m.faces[2 * q + 1].setVerts(DWORD(quads[q][0]), DWORD(quads[q][2]), DWORD(quads[q][3]));
    }
    return m;
}

TEST(MeshNormals, CubeNormalsAreAreaWeightedAndPointOutward) {
    Mesh m = Cube();
    m.buildNormals();
    auto expectNear = [](Point3 n, Point3 e, int i) {
        EXPECT_NEAR(n.x, e.x, 1e-5f) << i;
        EXPECT_NEAR(n.y, e.y, 1e-5f) << i;
        EXPECT_NEAR(n.z, e.z, 1e-5f) << i;
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(m.getNormal(i).Length(), 1.0f, 1e-5f) << i;
        // The cube is centred at the origin, so a positive dot product with the vertex position
        // means the normal points outward.
        EXPECT_GT(DotProd(m.getNormal(i), m.getVert(i)), 0.0f) << i;
    }
    // Corners 0 and 7 are in both triangles of each of their sides: the diagonal.
    expectNear(m.getNormal(0), Point3(-1, -1, -1) / std::sqrt(3.0f), 0);
    expectNear(m.getNormal(7), Point3(1, 1, 1) / std::sqrt(3.0f), 7);
    // Corner 1 is in one triangle of its -y and -z sides and both of its +x side.
    expectNear(m.getNormal(1), Point3(2, -1, -1) / std::sqrt(6.0f), 1);
    // With true the face normal is unit length. Without it the length scales with the triangle's
    // area, as the next check shows.
    EXPECT_EQ(m.FaceNormal(0, true), Point3(0, 0, -1));
    EXPECT_EQ(m.FaceNormal(0), Point3(0, 0, -4));  // twice the area of a 2x2 half square
    m.buildBoundingBox();
    EXPECT_EQ(m.bdgBox.pmin, Point3(-1, -1, -1));
    EXPECT_EQ(m.bdgBox.pmax, Point3(1, 1, 1));
}

// Column x = 2 is stretched to x = 6, so triangles differ in size but all lie flat in z = 0.
// Vertex 9 is used by no face, and the last face points at vertex 999.
TEST(MeshNormals, FlatGridIsUpEverywhereAndUnusedOrBadInputIsHandled) {
    Mesh m;
    const int n = 3;  // 3 x 3 vertices, one more unused, one bad face
    m.setNumVerts(n * n + 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.setVert(y * n + x, Point3(float(x) * (x == 2 ? 3.0f : 1.0f), float(y), 0.0f));
    m.setVert(n * n, Point3(5, 5, 5));
    // 2 * 2 * 2 = 8 grid triangles plus the bad one, 9 faces in all.
    m.setNumFaces(2 * (n - 1) * (n - 1) + 1);
    int f = 0;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const DWORD a = DWORD(y * n + x);
            // For a = 0 the triangles are (0,1,4) and (0,4,3), wound counter-clockwise seen from
            // +z, so every normal is (0,0,1).
            m.faces[f++].setVerts(a, a + 1, a + DWORD(n) + 1);
            m.faces[f++].setVerts(a, a + DWORD(n) + 1, a + DWORD(n));
        }
    m.faces[f].setVerts(0, 1, 999);
    m.buildNormals();
    // buildNormals runs without throwing despite the bad face, and every grid vertex still gets
    // exactly (0,0,1).
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(m.getNormal(i), Point3(0, 0, 1)) << i;
    // The unused vertex keeps a zero normal rather than a unit one.
    EXPECT_EQ(m.getNormal(n * n), Point3(0, 0, 0));
    // Index 10 is one past the last vertex. Querying the bad face, a negative face index, or any
    // normal of an empty mesh also throws OutOfRangeException.
    EXPECT_THROW(m.getNormal(n * n + 1), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(m.FaceNormal(f), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(m.FaceNormal(-1), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(Mesh().getNormal(0), MaxSDK::Util::OutOfRangeException);
}

}  // namespace
