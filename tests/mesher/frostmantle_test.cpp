// The mesher object as an artist meets it through the host: its builds from listed source nodes at the time
// slider's time. Its identity, block and rollout are rows of tests/plugin/classes_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mesher/BuildSnowMesh.h"
#include "mesher/Frostmantle.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/objects/creation.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "support/meshes.h"
#include "support/paths.h"
#include "support/scene_objects.h"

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

// ---- module ------------------------------------------------------------------------------------------

// The mesher from the loaded module (its identity and slot: tests/plugin/classes_test.cpp), created by
// click and built.
TEST(MesherModule, HostCreatesAndBuildsIt) {
    standin::ResetHost();
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    std::vector<ClassDesc*> classes = module->DiscoverClasses();
    ASSERT_GE(classes.size(), 1u);
    ClassDesc* cd = classes[0];
    ASSERT_STREQ(cd->ClassName(), L"RF Mesher");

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
