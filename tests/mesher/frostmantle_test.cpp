// The mesher object as an artist meets it through the host: its identity, its block and rollout, and its
// builds from listed source nodes at the time slider's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/objects/creation.h"
#include "runtime/interface/host.h"
#include "mesher/BuildSnowMesh.h"
#include "mesher/Frostmantle.h"
#include "runtime/modules/module_loader.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "resource.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "support/declarations.h"
#include "support/meshes.h"
#include "support/scene_objects.h"
#include "support/paths.h"
#include "runtime/ui/ui_runtime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, ULONG, LPVOID);
extern "C" ClassDesc* LibClassDesc(int i);
extern "C" int LibNumberClasses();

namespace {

using FM = Frostmantle;

// ---- scene helpers -----------------------------------------------------------------------------------

// A triangle-mesh object holding these vertices (no faces: the mesher reads vertices only).
TriObject* MakePoints(const std::vector<Point3>& pts) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(static_cast<int>(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i) m.setVert(static_cast<int>(i), pts[i]);
    return tri;
}

// A closed box mesh, corners at min and max: 8 vertices, 12 faces.
TriObject* MakeBox(Point3 lo, Point3 hi) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i)
        m.setVert(i, Point3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    m.setNumFaces(12);
    for (int q = 0; q < 6; ++q) {
        m.faces[2 * q].setVerts(quads[q][0], quads[q][1], quads[q][2]);
        m.faces[2 * q + 1].setVerts(quads[q][0], quads[q][2], quads[q][3]);
    }
    return tri;
}

// A scene object that cannot become a triangle mesh, like a light.
using Unconvertible = testobjects::Unconvertible<LIGHT_CLASS_ID>;

// What BuildSnowMesh makes of these points with these settings.
struct Settings {
    int resolution = 64, relax = 10, thickness = 1, size = 2, gaussian = 1, threshold = 18;
};

Mesh SnowOf(const std::vector<Point3>& pts, const Settings& s) {
    Mesh points, out;
    points.setNumVerts(static_cast<int>(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i) points.setVert(static_cast<int>(i), pts[i]);
    BuildSnowMesh(&out, &points, s.resolution, s.relax, s.thickness, s.size, s.gaussian, s.threshold);
    return out;
}

bool SameMesh(const Mesh& a, const Mesh& b) {
    if (a.getNumVerts() != b.getNumVerts() || a.getNumFaces() != b.getNumFaces()) return false;
    for (int i = 0; i < a.getNumVerts(); ++i)
        if (!(a.getVert(i) == b.getVert(i))) return false;
    for (int f = 0; f < a.getNumFaces(); ++f)
        for (int j = 0; j < 3; ++j)
            if (a.faces[f].getVert(j) != b.faces[f].getVert(j)) return false;
    return true;
}

// The vertices of a listed node as the mesher sees them: in its own node's object space.
std::vector<Point3> InOwnSpace(INode* source, INode* own, TimeValue t) {
    Matrix3 rel = source->GetObjectTM(t) * Inverse(own->GetObjectTM(t));
    Object* obj = source->GetObjectRef();
    std::vector<Point3> out;
    for (int i = 0; i < obj->NumPoints(); ++i) out.push_back(obj->GetPoint(i) * rel);
    return out;
}

void Append(std::vector<Point3>& to, const std::vector<Point3>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

class Mesher : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }

    standin::Scene& scene() { return standin::TheScene(); }
    standin::CoreInterfaceImpl& host() { return standin::TheInterface(); }

    // One click in a viewport, as the user places the mesher.
    INode* Place(IPoint2 click = IPoint2(0, 0)) {
        standin::CreationView view;
        INode* node = standin::CreateByClick(GetFrostmantleDesc(), &view, click);
        EXPECT_NE(node, nullptr);
        return node;
    }
    static FM* MesherOf(INode* node) { return static_cast<FM*>(node->GetObjectRef()); }

    INode* Source(Object* obj, const MCHAR* name, const Matrix3& tm) {
        INode* node = scene().CreateNode(obj, name);
        Matrix3 m = tm;
        node->SetNodeTM(0, m);
        return node;
    }

    static void List(FM* obj, std::initializer_list<INode*> nodes) {
        for (INode* n : nodes) {
            INode* entry = n;
            obj->pblock2->Append(FM::pb_nodeList, 1, &entry);
        }
    }

    static const Mesh& Eval(INode* node, TimeValue t) {
        return static_cast<SimpleObjectBase*>(node->EvalWorldState(t).obj)->mesh;
    }

    // Keys `id` at 0 (its current value) and at `at` with `value`, as the user does in animate mode.
    static void KeyAt(FM* obj, ParamID id, TimeValue at, int value) {
        AnimateOn();
        obj->pblock2->SetValue(id, at, value);
        AnimateOff();
    }
};

// A small cloud a few units across, off the origin.
const std::vector<Point3> kCloud = {Point3(0, 0, 0), Point3(3, 1, 0), Point3(1, 4, 1), Point3(5, 5, 2),
                                    Point3(2, 2, 6)};

// ---- identity ----------------------------------------------------------------------------------------

TEST_F(Mesher, DescriptorAndObjectIdentity) {
    ClassDesc2* desc = GetFrostmantleDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(GetFrostmantleDesc(), desc);
    EXPECT_EQ(desc->IsPublic(), TRUE);
    EXPECT_STREQ(desc->ClassName(), L"RF Mesher");
#if FROSTMANTLE_HOST_RELEASE >= 2022
    EXPECT_STREQ(desc->NonLocalizedClassName(), L"RF Mesher");
#endif
    EXPECT_STREQ(desc->InternalName(), L"RFMesher");
    EXPECT_STREQ(desc->Category(), L"Frostmantle");
    EXPECT_EQ(desc->SuperClassID(), 0x10u);
    EXPECT_EQ(desc->ClassID(), Class_ID(0xA9D8F53C, 0x70318D65));
    EXPECT_EQ(desc->HInstance(), hInstance);
    EXPECT_EQ(desc->InitialRollupPageState(), 0x7FFFFFFFu);

    INode* node = Place();
    FM* obj = MesherOf(node);
    MSTR name;
    obj->GetClassName(name);
    EXPECT_EQ(name, L"RF Mesher");
    EXPECT_STREQ(obj->GetObjectName(), L"RF_Mesher");
    EXPECT_STREQ(node->GetName(), L"RF_Mesher");
    EXPECT_EQ(obj->ClassID(), desc->ClassID());
    EXPECT_EQ(obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
    EXPECT_EQ(obj->GetObjectDisplayRequirement(), 1u);
    // One shared creation callback, pointed at the object that asks for it.
    CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
    auto* other = static_cast<FM*>(desc->Create(FALSE));
    EXPECT_EQ(other->GetCreateMouseCallBack(), cb);
    EXPECT_EQ(static_cast<OneClickCreateCallBack*>(cb)->ob, other);
    other->DeleteThis();
}

// The block as the scene file stores it: ids, names, types, flags, defaults, ranges and controls.
TEST_F(Mesher, BlockDeclaration) {
    ParamBlockDesc2* pbd = GetFrostmantleDesc()->GetParamBlockDescByID(0);
    ASSERT_NE(pbd, nullptr);
    testsupport::ExpectOneRolloutBlock(*pbd, 101, 25);

    const testsupport::ExpectedParam table[] = {
        {0, L"nodeList", TYPE_INODE_TAB, 0x1004, 12, TYPE_NODELISTBOX, {1500, 1501, 0, 1502}},
        {1, L"resolution", TYPE_INT, 1, 10, TYPE_SPINNER, {1503, 1504}},
        {2, L"thickness", TYPE_INT, 1, 41, TYPE_SPINNER, {1509, 1510}},
        {3, L"size", TYPE_INT, 1, 42, TYPE_SPINNER, {1511, 1512}},
        {4, L"gaussian", TYPE_INT, 1, 43, TYPE_SPINNER, {1513, 1514}},
        {5, L"threshold", TYPE_INT, 1, 44, TYPE_SPINNER, {1515, 1516}},
        {6, L"relax", TYPE_INT, 1, 11, TYPE_SPINNER, {1507, 1508}},
        {7, L"displayIcon", TYPE_BOOL, 0, 39, TYPE_SINGLECHEKBOX, {1517}},
        {8, L"iconsize", TYPE_FLOAT, 1, 40, TYPE_SPINNER, {1518, 1519}},
    };
    ASSERT_EQ(pbd->Count(), 9);
    testsupport::ExpectParams(*pbd, table, 9);
    struct IntRange {
        ParamID id;
        int def, lo, hi;
    };
    for (const IntRange& r : {IntRange{1, 64, 32, 10000}, IntRange{2, 1, 0, 10000}, IntRange{3, 2, 1, 10000},
                              IntRange{4, 1, 0, 10000}, IntRange{5, 18, 2, 70}, IntRange{6, 10, 0, 10000}}) {
        const ParamDef& d = pbd->GetParamDef(r.id);
        SCOPED_TRACE(r.id);
        EXPECT_EQ(d.def.i, r.def);
        EXPECT_EQ(d.range_low.i, r.lo);
        EXPECT_EQ(d.range_high.i, r.hi);
        EXPECT_EQ(d.spin_type, EDITTYPE_INT);
        EXPECT_EQ(d.scale, 1.0f);
    }
    EXPECT_EQ(pbd->GetParamDef(7).def.i, TRUE);
    EXPECT_FALSE(pbd->GetParamDef(7).has_range);
    const ParamDef& icon = pbd->GetParamDef(8);
    EXPECT_EQ(icon.def.f, 20.0f);
    EXPECT_EQ(icon.range_low.f, 0.0f);
    EXPECT_EQ(icon.range_high.f, 999999.0f);
    EXPECT_EQ(icon.spin_type, EDITTYPE_UNIVERSE);
    EXPECT_EQ(icon.scale, 0.1f);
}

TEST_F(Mesher, FreshInstanceReadsEveryDefault) {
    FM* obj = MesherOf(Place());
    struct Case {
        ParamID id;
        int value;
    };
    for (const Case& c : {Case{FM::pb_resolution, 64}, Case{FM::pb_thickness, 1}, Case{FM::pb_size, 2},
                          Case{FM::pb_gaussian, 1}, Case{FM::pb_threshold, 18}, Case{FM::pb_relax, 10},
                          Case{FM::pb_displayIcon, TRUE}}) {
        Interval valid = FOREVER;
        int v = -1;
        obj->pblock2->GetValue(c.id, 0, v, valid);
        EXPECT_EQ(v, c.value) << c.id;
        EXPECT_EQ(valid, FOREVER) << c.id;
    }
    EXPECT_EQ(obj->pblock2->GetFloat(FM::pb_iconSize, 0), 20.0f);
    EXPECT_EQ(obj->pblock2->Count(FM::pb_nodeList), 0);
}

// ---- rollout -----------------------------------------------------------------------------------------

// The rollout comes from the module's resources, so the library's handle names the loaded module.
class MesherRollout : public Mesher {
  protected:
    void SetUp() override {
        Mesher::SetUp();
        module_ = standin::PluginModule::Load(testsupport::ModulePath());
        DllMain(module_->Handle(), DLL_PROCESS_ATTACH, nullptr);
    }
    void TearDown() override {
        Mesher::TearDown();
        hInstance = NULL;
        module_.reset();
    }
    std::unique_ptr<standin::PluginModule> module_;
};

TEST_F(MesherRollout, OpensTemplate101WithItsControls) {
    FM* obj = MesherOf(Place());
    obj->BeginEditParams(&host(), 0, nullptr);
    std::vector<standin::Rollout*> open = standin::OpenRollouts();
    ASSERT_EQ(open.size(), 1u);
    const standin::Rollout& r = *open[0];
    EXPECT_EQ(r.templateId, 101);
    EXPECT_EQ(r.title, L"Mesher");
    EXPECT_TRUE(r.Open());
    EXPECT_EQ(r.width, 108);
    EXPECT_EQ(r.height, 200);

    using namespace testsupport;
    const ExpectedControl table[] = {
        {1517, L"Button", L"Show Icon", kCheck, 7, 6, 48, 11},
        {1518, L"CustEdit", L"", kEdit, 59, 7, 35, 10},
        {1519, L"SpinnerControl", L"", kSpin, 94, 7, 7, 10},
        {1500, L"ListBox", L"", kList, 7, 36, 94, 78},
        {1502, L"CustButton", L"Remove", kButton, 54, 114, 47, 14},
        {1501, L"CustButton", L"Pick", kButton, 7, 114, 46, 14},
        {65535, L"Static", L"Resolution: ", kLabel, 16, 22, 38, 8},
        {1503, L"CustEdit", L"", kEdit, 55, 23, 35, 10},
        {1504, L"SpinnerControl", L"", kSpin, 90, 23, 7, 10},
        {65535, L"Static", L"Size: ", kLabel, 16, 140, 38, 8},
        {1511, L"CustEdit", L"", kEdit, 55, 141, 35, 10},
        {1512, L"SpinnerControl", L"", kSpin, 90, 141, 7, 10},
        {65535, L"Static", L"Thickness: ", kLabel, 16, 150, 38, 8},
        {1509, L"CustEdit", L"", kEdit, 55, 151, 35, 10},
        {1510, L"SpinnerControl", L"", kSpin, 90, 151, 7, 10},
        {65535, L"Static", L"Gaussian: ", kLabel, 16, 160, 38, 8},
        {1513, L"CustEdit", L"", kEdit, 55, 161, 35, 10},
        {1514, L"SpinnerControl", L"", kSpin, 90, 161, 7, 10},
        {65535, L"Static", L"Threshold: ", kLabel, 16, 170, 38, 8},
        {1515, L"CustEdit", L"", kEdit, 55, 171, 35, 10},
        {1516, L"SpinnerControl", L"", kSpin, 90, 171, 7, 10},
        {65535, L"Static", L"Relax: ", kLabel, 16, 184, 38, 8},
        {1507, L"CustEdit", L"", kEdit, 55, 185, 35, 10},
        {1508, L"SpinnerControl", L"", kSpin, 90, 185, 7, 10},
    };
    ASSERT_EQ(r.controls.size(), std::size(table));
    ExpectControls(r, table, std::size(table));

    obj->EndEditParams(&host(), 0, nullptr);
    EXPECT_TRUE(standin::OpenRollouts().empty());
}

// Each spinner and the check box drive their own parameter.
TEST_F(MesherRollout, ControlsSetTheirParameters) {
    FM* obj = MesherOf(Place());
    obj->BeginEditParams(&host(), 0, nullptr);
    ASSERT_EQ(standin::OpenRollouts().size(), 1u);
    HWND rollout = standin::OpenRollouts()[0]->hwnd;
    struct Case {
        int spinner;
        ParamID id;
        int value;
    };
    for (const Case& c :
         {Case{IDC_MESHER_RESOLUTION_SPIN, FM::pb_resolution, 100},
          Case{IDC_MESHER_THICKNESS_SPIN, FM::pb_thickness, 7}, Case{IDC_MESHER_SIZE_SPIN, FM::pb_size, 5},
          Case{IDC_MESHER_GAUSSIAN_SPIN, FM::pb_gaussian, 3},
          Case{IDC_MESHER_THRESHOLD_SPIN, FM::pb_threshold, 40},
          Case{IDC_MESHER_RELAX_SPIN, FM::pb_relax, 0}}) {
        EXPECT_TRUE(standin::SetSpinner(rollout, c.spinner, static_cast<float>(c.value)));
        EXPECT_EQ(obj->pblock2->GetInt(c.id, 0), c.value) << c.spinner;
    }
    // The range bounds what the user enters.
    standin::SetSpinner(rollout, IDC_MESHER_THRESHOLD_SPIN, 500.0f);
    EXPECT_EQ(obj->pblock2->GetInt(FM::pb_threshold, 0), 70);
    standin::SetSpinner(rollout, IDC_MESHER_RESOLUTION_SPIN, 1.0f);
    EXPECT_EQ(obj->pblock2->GetInt(FM::pb_resolution, 0), 32);

    standin::SetSpinner(rollout, IDC_MESHER_ICON_SIZE_SPIN, 42.5f);
    EXPECT_EQ(obj->pblock2->GetFloat(FM::pb_iconSize, 0), 42.5f);
    EXPECT_TRUE(standin::PressButton(rollout, IDC_MESHER_SHOW_ICON));
    EXPECT_EQ(obj->pblock2->GetInt(FM::pb_displayIcon, 0), FALSE);
    obj->EndEditParams(&host(), 0, nullptr);
}

// ---- builds ------------------------------------------------------------------------------------------

TEST_F(Mesher, EmptyListBuildsEmptyMeshAndWhitensItsNode) {
    INode* node = Place();
    FM* obj = MesherOf(node);
    auto* own = static_cast<standin::Node*>(node);
    EXPECT_EQ(Eval(node, 0).getNumVerts(), 0);
    EXPECT_EQ(obj->OwnNode(), node);
    ASSERT_EQ(own->WireColorCalls().size(), 1u);
    EXPECT_EQ(own->WireColorCalls()[0], 0xFFFFFFu);
    EXPECT_EQ(obj->ivalid, FOREVER);
    EXPECT_TRUE(host().PromptStack().empty());  // the pipeline did not run

    // Found once: a rebuild does not search or colour again.
    obj->pblock2->SetValue(FM::pb_size, 0, 3);
    Eval(node, 0);
    EXPECT_EQ(own->WireColorCalls().size(), 1u);
}

// Lists that give no points leave the mesh empty without running the pipeline.
TEST_F(Mesher, ListsWithoutPointsBuildNothing) {
    enum What { Deleted, Unconvertible_, NoVertices };
    for (What what : {Deleted, Unconvertible_, NoVertices}) {
        standin::ResetHost();
        INode* node = Place();
        Object* sourceObj = what == Unconvertible_ ? static_cast<Object*>(new Unconvertible())
                            : what == NoVertices   ? static_cast<Object*>(MakePoints({}))
                                                   : static_cast<Object*>(MakePoints(kCloud));
        INode* src = Source(sourceObj, L"src", Matrix3());
        List(MesherOf(node), {src});
        if (what == Deleted) scene().DeleteNode(src);
        EXPECT_EQ(MesherOf(node)->pblock2->Count(FM::pb_nodeList), 1) << what;
        EXPECT_EQ(Eval(node, 0).getNumVerts(), 0) << what;
        EXPECT_TRUE(host().PromptStack().empty()) << what;
        EXPECT_EQ(static_cast<standin::Node*>(node)->WireColorCalls().size(), 1u) << what;
    }
}

// The sources' points, in list order and in the mesher's own space, are what the pipeline receives.
class TwoSources : public Mesher {
  protected:
    void SetUp() override {
        Mesher::SetUp();
        node = Place();
        Matrix3 ownTM = RotateZMatrix(0.7f) * TransMatrix(Point3(4, -3, 2));
        node->SetNodeTM(0, ownTM);
        a = Source(MakePoints(kCloud), L"a", TransMatrix(Point3(10, 0, 0)));
        b = Source(MakeBox(Point3(0, 0, 0), Point3(2, 3, 1)), L"b",
                   RotateZMatrix(-1.1f) * TransMatrix(Point3(-5, 8, 1)));
        static_cast<standin::Node*>(b)->SetObjOffsetPos(Point3(0, 0, 3));
        obj = MesherOf(node);
        List(obj, {a, b});
    }
    INode* node = nullptr;
    INode* a = nullptr;
    INode* b = nullptr;
    FM* obj = nullptr;
};

TEST_F(TwoSources, MergeInTheMeshersSpace) {
    const Mesh& built = Eval(node, 0);
    std::vector<Point3> pts = InOwnSpace(a, node, 0);
    Append(pts, InOwnSpace(b, node, 0));
    const Mesh expected = SnowOf(pts, Settings());
    ASSERT_GT(expected.getNumVerts(), 0);
    EXPECT_TRUE(SameMesh(built, expected));
    // The other order gives the same point set, so the same snow; a missing source would not.
    EXPECT_FALSE(SameMesh(built, SnowOf(InOwnSpace(a, node, 0), Settings())));
    EXPECT_EQ(host().PromptStack().back(), L"[Rimefall][RF_Mesher] [6/6] Completed Successfully...");
}

TEST_F(TwoSources, RemovingOneRebuildsFromTheOther) {
    enum How { RemoveEntry, DeleteNode };
    for (How how : {RemoveEntry, DeleteNode}) {
        SetUp();
        Eval(node, 0);
        if (how == RemoveEntry) {
            obj->pblock2->Delete(FM::pb_nodeList, 0, 1);
        } else {
            scene().DeleteNode(a);
        }
        EXPECT_TRUE(SameMesh(Eval(node, 0), SnowOf(InOwnSpace(b, node, 0), Settings()))) << how;
    }
}

// The snow is made in the mesher's space: moving the mesher carries it along until the next build, which
// puts it back on the sources.
TEST_F(TwoSources, MovingTheMesherCarriesItsSnowUntilTheNextBuild) {
    const Mesh before = Eval(node, 0);
    Matrix3 moved = TransMatrix(Point3(0, 0, 50));
    node->SetNodeTM(0, moved);
    EXPECT_TRUE(SameMesh(Eval(node, 0), before));
    obj->pblock2->SetValue(FM::pb_gaussian, 0, 2);  // any change of a setting rebuilds
    std::vector<Point3> pts = InOwnSpace(a, node, 0);
    Append(pts, InOwnSpace(b, node, 0));
    Settings s;
    s.gaussian = 2;
    EXPECT_TRUE(SameMesh(Eval(node, 0), SnowOf(pts, s)));
}

// A setting keyed in time is taken at the slider's time, whatever time the host asks for.
TEST_F(TwoSources, EachSettingFollowsTheTimeSlider) {
    struct Case {
        ParamID id;
        int keyed;
        int Settings::*field;
    };
    const Case cases[] = {
        {FM::pb_resolution, 40, &Settings::resolution},
        {FM::pb_thickness, 3, &Settings::thickness},
        {FM::pb_relax, 0, &Settings::relax},
        {FM::pb_size, 3, &Settings::size},
        {FM::pb_gaussian, 3, &Settings::gaussian},
        {FM::pb_threshold, 50, &Settings::threshold},
    };
    std::vector<Point3> pts = InOwnSpace(a, node, 0);
    Append(pts, InOwnSpace(b, node, 0));
    const Mesh atStart = SnowOf(pts, Settings());
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.id);
        KeyAt(obj, c.id, 4800, c.keyed);
        Settings s;
        s.*c.field = c.keyed;
        const Mesh atKey = SnowOf(pts, s);
        ASSERT_FALSE(SameMesh(atKey, atStart));

        host().SetTime(4800, FALSE);
        EXPECT_TRUE(SameMesh(Eval(node, 4800), atKey));
        EXPECT_TRUE(SameMesh(Eval(node, 0), atKey));  // e.g. a renderer on another frame
        host().SetTime(0, FALSE);
        EXPECT_TRUE(SameMesh(Eval(node, 0), atStart));
        EXPECT_TRUE(SameMesh(Eval(node, 4800), atStart));
    }
}

// Each setting read narrows the validity to the span over which its value holds at the slider's time.
TEST_F(Mesher, ValidityIsNarrowedByEverySetting) {
    for (ParamID id : {FM::pb_resolution, FM::pb_thickness, FM::pb_relax, FM::pb_size, FM::pb_gaussian,
                       FM::pb_threshold}) {
        standin::ResetHost();
        INode* node = Place();
        FM* obj = MesherOf(node);
        KeyAt(obj, id, 4800, obj->pblock2->GetInt(id, 0) + 1);
        struct Case {
            TimeValue slider;
            Interval valid;
        };
        for (const Case& c : {Case{2400, Interval(2400, 2400)}, Case{9600, Interval(4800, TIME_PosInfinity)},
                              Case{-4800, Interval(TIME_NegInfinity, 0)}}) {
            host().SetTime(c.slider, FALSE);
            Eval(node, 123);
            EXPECT_EQ(obj->ivalid, c.valid) << "parameter " << id << " slider " << c.slider;
        }
    }
    // Icon settings play no part in the build.
    standin::ResetHost();
    INode* node = Place();
    FM* obj = MesherOf(node);
    AnimateOn();
    obj->pblock2->SetValue(FM::pb_iconSize, 4800, 5.0f);
    AnimateOff();
    host().SetTime(2400, FALSE);
    Eval(node, 2400);
    EXPECT_EQ(obj->ivalid, FOREVER);
}

// A box contributes its 8 corners as points: a blob of snow at each, nothing along its faces.
TEST_F(Mesher, BoxSourceGivesBlobsAtItsCorners) {
    INode* node = Place();
    const Point3 lo(100, 50, 0), hi(120, 70, 20);
    INode* box = Source(MakeBox(Point3(0, 0, 0), hi - lo), L"box", TransMatrix(lo));
    List(MesherOf(node), {box});
    const Mesh& m = Eval(node, 0);
    ASSERT_GT(m.getNumVerts(), 0);
    int near[8] = {};
    for (int i = 0; i < m.getNumVerts(); ++i) {
        const Point3 p = m.getVert(i);
        int corner = -1;
        for (int c = 0; c < 8; ++c) {
            Point3 k(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z);
            if (Length(p - k) < 3.0f) corner = c;
        }
        ASSERT_GE(corner, 0) << "vertex " << i << " far from every corner";
        ++near[corner];
    }
    for (int c = 0; c < 8; ++c) EXPECT_GT(near[c], 0) << "corner " << c;
}

// ---- registry and module -----------------------------------------------------------------------------

TEST(MesherRegistry, FirstEntryIsTheMesher) {
    EXPECT_GE(LibNumberClasses(), 1);
    EXPECT_EQ(LibClassDesc(0), GetFrostmantleDesc());
}

// The mesher as the host finds it in the loaded module: discovered first, created by click, built.
TEST(MesherModule, HostDiscoversCreatesAndBuildsIt) {
    standin::ResetHost();
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    std::vector<ClassDesc*> classes = module->DiscoverClasses();
    ASSERT_GE(classes.size(), 1u);
    ClassDesc* cd = classes[0];
    EXPECT_EQ(cd, module->LibClassDesc(0));
    EXPECT_NE(cd, static_cast<ClassDesc*>(GetFrostmantleDesc()));  // the module's own copy
    EXPECT_STREQ(cd->ClassName(), L"RF Mesher");
    EXPECT_STREQ(cd->InternalName(), L"RFMesher");
    EXPECT_STREQ(cd->Category(), L"Frostmantle");
    EXPECT_EQ(cd->SuperClassID(), GEOMOBJECT_CLASS_ID);
    EXPECT_EQ(cd->ClassID(), Class_ID(0xA9D8F53C, 0x70318D65));
    EXPECT_EQ(cd->HInstance(), module->Handle());
    EXPECT_EQ(standin::TheClassDirectory().Find(GEOMOBJECT_CLASS_ID, Class_ID(0xA9D8F53C, 0x70318D65)), cd);
    EXPECT_EQ(standin::TheClassDirectory().FindByName(L"RFMesher"), cd);

    standin::CreationView view;
    INode* node = standin::CreateByClick(cd, &view, IPoint2(10, -20));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), L"RF_Mesher");
    INode* src = standin::TheScene().CreateNode(MakePoints(kCloud), L"cloud");
    INode* entry = src;
    node->GetObjectRef()->GetParamBlock(0)->Append(0, 1, &entry);
    const Mesh& m = static_cast<SimpleObjectBase*>(node->EvalWorldState(0).obj)->mesh;
    EXPECT_TRUE(SameMesh(m, SnowOf(InOwnSpace(src, node, 0), Settings())));
    EXPECT_EQ(static_cast<standin::Node*>(node)->WireColorCalls(), std::vector<DWORD>{0xFFFFFF});
}

}  // namespace
