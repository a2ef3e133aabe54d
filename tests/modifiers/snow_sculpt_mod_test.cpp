// The sculpt modifier end to end: its evaluation (displacements, world positions, normals and their
// rebuilds, vertex colours, a changing vertex count), the rollout (alpha buttons, Start Paint, Reset
// Paint), strokes through the host's mouse with their undo steps, and the displacements through the host's
// scene save and load, damaged chunks included. The mesh is a flat 21 x 21 grid (one unit apart, facing
// up) under the default Top view (2 pixels per world unit, world origin at pixel (320, 240)).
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
#include "modifiers/BrushAlphaTable.h"
#include "modifiers/SnowSculptMod.h"
#include "resource.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/undo.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_file.h"
#include "runtime/ui/custom_controls.h"
#include "runtime/ui/ui_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/loaded_module.h"
#include "support/local_data_chunks.h"
#include "support/meshes.h"
#include "support/top_view.h"

namespace {

using standin::TheInterface;
using testsupport::TopPixel;

// The session prompt stays on the stack after the mode ends; the mode prompt is there only while
// the mode is active.
const wchar_t* const kSession = L"started snow sculpt session";
const wchar_t* const kModePrompt = L"[Kelvane] Snow Sculpt Mode Activated.";

// Each test gets a 21 × 21 grid node named snow carrying one sculpt modifier.
class SnowSculpt : public testsupport::WithLoadedModule<> {
  protected:
    void SetUp() override {
        WithLoadedModule::SetUp();
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = testsupport::Grid(21);
        snow = standin::TheScene().CreateNode(tri, L"snow");
        mod = AddSculpt(snow);
        // The command mode is one object shared by every test; clearing entered makes Reset Paint
        // behave as if the mode had never been entered.
        GetSnowSculptCommandMode().entered = false;
    }
    void TearDown() override {
        // Closing the panel first ends any active mode before the thread cap is reset and the base
        // teardown runs.
        standin::CloseModifyPanel();
        standin::SetMaxThreads(0);
        WithLoadedModule::TearDown();
    }

    static SnowSculptMod* AddSculpt(INode* node) {
        auto* m = static_cast<SnowSculptMod*>(GetSnowSculptModDesc()->Create(FALSE));
        standin::AddModifier(node, m);
        return m;
    }
    // On a failed evaluation it records a failure and returns an empty static mesh, so the
    // caller's checks still run on something.
    static const Mesh& EvalMesh(INode* node, TimeValue t = 0) {
        static const Mesh none;
        const ObjectState& os = node->EvalWorldState(t);
        if (!os.obj || !os.obj->IsSubClassOf(triObjectClassID)) {
            ADD_FAILURE() << "no mesh";
            return none;
        }
        return static_cast<TriObject*>(os.obj)->GetMesh();
    }
    static std::vector<Point3> Eval(INode* node, TimeValue t = 0) {
        return testsupport::Verts(EvalMesh(node, t));
    }
    // Returns a reference into the modifier's local data, so tests write displacements directly;
    // with no local data it fails and hands back a static empty vector.
    std::vector<Point3>& Disp(SnowSculptMod* m = nullptr) {
        static std::vector<Point3> none;
        SculptModData* d = (m ? m : mod)->LocalData();
        if (!d) {
            ADD_FAILURE() << "no local data";
            return none;
        }
        return d->points;
    }

    // Finds the sculpt rollout among the open ones by its Start Paint control.
    HWND OpenRollout(INode* node = nullptr, SnowSculptMod* m = nullptr) {
        standin::OpenModifyPanel(node ? node : snow, m ? m : mod);
        for (standin::Rollout* r : standin::OpenRollouts()) {
            if (GetDlgItem(r->hwnd, IDC_SCULPT_START) != NULL) return r->hwnd;
        }
        ADD_FAILURE() << "no rollout";
        return nullptr;
    }
    standin::Control* Control(HWND rollout, int id) { return standin::FindControl(GetDlgItem(rollout, id)); }
    // Evaluates first, because Start Paint does nothing until the modifier has been evaluated.
    HWND StartBrush(INode* node = nullptr, SnowSculptMod* m = nullptr) {
        Eval(node ? node : snow);
        HWND rollout = OpenRollout(node, m);
        if (rollout) standin::PressButton(rollout, IDC_SCULPT_START);
        return rollout;
    }
    static bool Active() { return TheInterface().GetCommandMode() == &GetSnowSculptCommandMode(); }
    // The radius lives in one shared brush callback and is measured in pixels.
    static float& Radius() { return SnowSculptBrushCallback().radius; }
    static HWND Top() { return standin::GetViewport(0).GetHWnd(); }
    // A one-point path is a press and a release at the same pixel, with no drag event.
    static void Drag(const std::vector<IPoint2>& path, int keys = 0) {
        standin::MousePress(Top(), path.front(), keys);
        for (std::size_t i = 1; i < path.size(); ++i) standin::MouseDrag(Top(), path[i], keys);
        standin::MouseRelease(Top(), path.back(), keys);
    }
    static std::vector<std::wstring> Steps() { return standin::UndoStepNames(); }
    // The brush's previous event one pixel left of `m`: a press at m strokes rightwards, the stamp unturned.
    static void ComeFromLeft(IPoint2 m) {
        SculptMouseProc& proc = GetSnowSculptCommandMode().sculptProc;
        proc.lastMouse = IPoint2(m.x - 1, m.y);
        proc.scratch.angle = 0.0f;
    }
    // The indices of the grid's vertices within `units` of (10, 10) on both axes.
    static std::vector<int> Around(int units) {
        // Worked: Around(2) gives the 5 × 5 = 25 indices y × 21 + x for x and y from 8 to 12; the
        // centre is 10 × 21 + 10 = 220.
        std::vector<int> v;
        for (int y = 10 - units; y <= 10 + units; ++y)
            for (int x = 10 - units; x <= 10 + units; ++x) v.push_back(y * 21 + x);
        return v;
    }

    INode* snow = nullptr;
    SnowSculptMod* mod = nullptr;
};

// ---- evaluation ---------------------------------------------------------------------------------------

TEST_F(SnowSculpt, IdentityAndChannels) {
    EXPECT_EQ(mod->ClassID(), Class_ID(0x48B3328C, 0x695332B5));
    EXPECT_EQ(mod->ChannelsUsed(), 131u);
    EXPECT_EQ(mod->ChannelsChanged(), 130u);
    EXPECT_EQ(mod->LocalValidity(0), NEVER);
}

// A new modifier gives one zero displacement per vertex and the input unchanged, rebuilds the normals at
// once, and places the vertices with the identity in the evaluation that finds its node.
TEST_F(SnowSculpt, FirstEvaluationKeepsTheInputAndFindsTheNodeForTheNext) {
    // The node is moved before the first evaluation, so a wrong transform would show in the world
    // positions.
    Matrix3 tm = TransMatrix(Point3(100, 0, 0));
    snow->SetNodeTM(0, tm);
    const std::vector<Point3> v = Eval(snow);
    EXPECT_EQ(v, testsupport::Verts(testsupport::Grid(21)));
    // One zero displacement per vertex: 21 × 21 = 441.
    EXPECT_EQ(Disp(), std::vector<Point3>(441, Point3(0, 0, 0)));
    EXPECT_EQ(mod->OwnNode(), snow);
    // NormalsAge is 1 right after a rebuild.
    EXPECT_EQ(mod->NormalsAge(), 1);
    ASSERT_EQ(mod->VertexNormals().size(), 441u);
    for (const Point3& n : mod->VertexNormals()) ASSERT_EQ(n, Point3(0, 0, 1));
    EXPECT_EQ(mod->WorldPositions(), v);  // identity: the node was found during this evaluation
    Eval(snow);
    // The second evaluation knows the node, so each world position is the local one plus (100, 0,
    // 0).
    EXPECT_EQ(mod->WorldPositions()[5], v[5] + Point3(100, 0, 0));
}

TEST_F(SnowSculpt, GlobalStrengthScalesTheDisplacementsWithoutChangingThem) {
    Eval(snow);
    // Only vertex 7 is displaced.
    Disp()[7] = Point3(1, -2, 4);
    const Point3 base = testsupport::Verts(testsupport::Grid(21))[7];
    for (float g : {1.0f, 0.0f, -1.0f, 2.5f}) {
        SCOPED_TRACE(g);
        mod->pblock->SetValue(SnowSculptMod::pb_globalStrength, 0, g);
        const std::vector<Point3> v = Eval(snow);
        // Evaluation adds displacement × strength, e.g. g = 2.5 moves vertex 7 by (2.5, −5, 10),
        // while the stored displacement stays (1, −2, 4).
        EXPECT_EQ(v[7], base + Point3(1, -2, 4) * g);
        EXPECT_EQ(v[8], testsupport::Verts(testsupport::Grid(21))[8]);
        EXPECT_EQ(Disp()[7], Point3(1, -2, 4));
    }
}

// Direct evaluations of one context: rebuilds at 1, 32, 63, ... and whenever the vertex count changes.
TEST_F(SnowSculpt, NormalsAreRebuiltEvery31EvaluationsAndOnACountChange) {
    // One context and one modifier across all 72 calls, so the rebuild cycle carries from call to
    // call.
    ModContext mc;
    std::vector<int> rebuilt;
    for (int k = 1; k <= 72; ++k) {
        TriObject* tri = CreateNewTriObject();
        // The first 70 calls pass a 2 × 2 grid (4 vertices), the last two a 3 × 3 grid (9
        // vertices).
        tri->GetMesh() = testsupport::Grid(k >= 71 ? 3 : 2);
        ObjectState os(tri);
        mod->ModifyObject(0, mc, &os, nullptr);
        if (mod->NormalsAge() == 1) rebuilt.push_back(k);
        tri->DeleteThis();
    }
    // Worked: 1 is the first call, 32 = 1 + 31 and 63 = 32 + 31; call 71 brings the count change
    // and restarts the cycle, so 72 is no rebuild.
    EXPECT_EQ(rebuilt, (std::vector<int>{1, 32, 63, 71}));
}

TEST_F(SnowSculpt, AVertexCountChangeKeepsTheLowerIndicesAndZeroesTheNew) {
    ModContext mc;
    auto run = [&](int n) {
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = testsupport::Grid(n);
        ObjectState os(tri);
        mod->ModifyObject(0, mc, &os, nullptr);
        const std::vector<Point3> v = testsupport::Verts(tri->GetMesh());
        tri->DeleteThis();
        return v;
    };
    // The first run creates the context's local data, sized to 4 vertices.
    run(2);
    auto* data = static_cast<SculptModData*>(mc.localData);
    data->points = {Point3(1, 0, 0), Point3(2, 0, 0), Point3(3, 0, 0), Point3(4, 0, 0)};
    // Growing to 9 keeps the four stored values and zeroes the five new ones; vertex 3 moves by
    // its (4, 0, 0).
    const std::vector<Point3> grown = run(3);
    ASSERT_EQ(data->points.size(), 9u);
    EXPECT_EQ(data->points[3], Point3(4, 0, 0));
    EXPECT_EQ(data->points[8], Point3(0, 0, 0));
    EXPECT_EQ(grown[3], testsupport::Verts(testsupport::Grid(3))[3] + Point3(4, 0, 0));
    EXPECT_EQ(mod->LastVertexCount(), 9);
    EXPECT_EQ(mod->NormalsAge(), 1);
    EXPECT_EQ(mod->WorldPositions().size(), 9u);
    // Shrinking back to 4 vertices cuts the list to its first four.
    run(2);
    EXPECT_EQ(data->points,
              (std::vector<Point3>{Point3(1, 0, 0), Point3(2, 0, 0), Point3(3, 0, 0), Point3(4, 0, 0)}));
    // Another length with the same vertex count (another context, an undo across a count change).
    data->points.resize(100, Point3(5, 5, 5));
    // The vertex count is still 4 but the list holds 100; it is cut to 4 anyway.
    run(2);
    EXPECT_EQ(data->points.size(), 4u);
    data->points.resize(1);
    // A list of 1 at 4 vertices is padded with zeros to 4, so vertex 3 is not moved.
    const std::vector<Point3> v = run(2);
    EXPECT_EQ(data->points.size(), 4u);
    EXPECT_EQ(v[3], testsupport::Verts(testsupport::Grid(2))[3]);
}

// "affectVCs": grey levels of the stored length over "vcRange", faces repeating the geometry's corners,
// and the node's display switched by "displayVCs".
TEST_F(SnowSculpt, VertexColoursShowTheDisplacementLength) {
    Eval(snow);
    Disp()[0] = Point3(0, 3, 4);                                       // length 5
    Disp()[1] = Point3(0, 0, 10);                                      // length 10
    Disp()[2] = Point3(20, 0, 0);                                      // length 20
    mod->pblock->SetValue(SnowSculptMod::pb_globalStrength, 0, 0.0f);  // stored length, not scaled
    mod->pblock->SetValue(SnowSculptMod::pb_affectVCs, 0, TRUE);
    const struct {
        float range;
        BOOL display;
        float want[4];  // vertices 0 to 3
    } rows[] = {{10.0f, TRUE, {0.5f, 1.0f, 2.0f, 0.0f}},
                {20.0f, FALSE, {0.25f, 0.5f, 1.0f, 0.0f}},
                {0.0f, TRUE, {1.0f, 1.0f, 1.0f, 0.0f}}};
    // Grey = stored length / vcRange with no clamp above 1: at range 10 the lengths 5, 10, 20 give
    // 0.5, 1 and 2; at range 0 every nonzero length gives 1, and vertex 3, never displaced, stays
    // 0.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range);
        mod->pblock->SetValue(SnowSculptMod::pb_vcRange, 0, r.range);
        mod->pblock->SetValue(SnowSculptMod::pb_displayVCs, 0, r.display);
        const Mesh& m = EvalMesh(snow);
        ASSERT_TRUE(m.mapSupport(0));
        ASSERT_EQ(m.getNumVertCol(), 441);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.vertCol[i], Point3(r.want[i], r.want[i], r.want[i])) << i;
        for (int f = 0; f < m.getNumFaces(); ++f) {
            // The colour faces repeat the geometry faces' corners, so the colour index equals the
            // vertex index.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(m.vcFace[f].t[k], m.faces[f].v[k]) << f;
        }
        // displayVCs alone switches the node's colour display; colour type and shading are set in
        // every row.
        EXPECT_EQ(snow->GetCVertMode(), r.display);
        EXPECT_EQ(snow->GetVertexColorType(), nvct_color);
        EXPECT_TRUE(snow->GetShadeCVerts());
    }
}

TEST_F(SnowSculpt, WithoutAffectVCsTheInputColoursAndTheNodeStayAsTheyAre) {
    TriObject* tri = static_cast<TriObject*>(standin::GetDerivedObject(snow)->GetObjRef());
    // The input mesh carries one colour and colour faces of its own.
    tri->GetMesh().setNumVertCol(1);
    tri->GetMesh().vertCol[0] = VertColor(0.2f, 0.4f, 0.6f);
    tri->GetMesh().setNumVCFaces(tri->GetMesh().getNumFaces());
    Eval(snow);
    Disp()[0] = Point3(9, 9, 9);
    const Mesh& m = EvalMesh(snow);
    ASSERT_EQ(m.getNumVertCol(), 1);
    EXPECT_EQ(m.vertCol[0], VertColor(0.2f, 0.4f, 0.6f));
    // With affectVCs off, the node's colour display and shading stay off even though a vertex is
    // displaced.
    EXPECT_FALSE(snow->GetCVertMode());
    EXPECT_FALSE(snow->GetShadeCVerts());
}

// The evaluation's per-vertex and per-face passes give the same mesh, positions and normals on 1 and 8
// threads.
TEST_F(SnowSculpt, EvaluationIsTheSameOnOneAndEightThreads) {
    const Mesh swell = testsupport::Swell(120);
    std::vector<Point3> verts[2], world[2], normals[2], colours[2];
    for (int k = 0; k < 2; ++k) {
        // A fresh modifier and context per thread count, so neither run inherits anything from the
        // other.
        standin::SetMaxThreads(k == 0 ? 1 : 8);
        auto* m = static_cast<SnowSculptMod*>(GetSnowSculptModDesc()->Create(FALSE));
        m->pblock->SetValue(SnowSculptMod::pb_affectVCs, 0, TRUE);
        ModContext mc;
        // x = 0.001 × (i mod 97) and z = sin(0.01 i) give the vertices differing displacements.
        auto* data = new SculptModData;
        for (int i = 0; i < swell.getNumVerts(); ++i)
            data->points.push_back(Point3(0.001f * float(i % 97), 0.0f, std::sin(0.01f * float(i))));
        mc.localData = data;
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = swell;
        ObjectState os(tri);
        m->ModifyObject(0, mc, &os, nullptr);  // the first evaluation rebuilds from the displaced mesh
        const Mesh& mesh = tri->GetMesh();
        verts[k] = testsupport::Verts(mesh);
        colours[k].assign(mesh.vertCol, mesh.vertCol + mesh.getNumVertCol());
        world[k] = m->WorldPositions();
        normals[k] = m->VertexNormals();
        tri->DeleteThis();
        m->DeleteThis();
    }
    EXPECT_EQ(verts[0], verts[1]);
    EXPECT_EQ(world[0], world[1]);
    EXPECT_EQ(normals[0], normals[1]);
    EXPECT_EQ(colours[0], colours[1]);
    // The displacements did move the mesh.
    EXPECT_NE(verts[0], testsupport::Verts(swell));
}

// ---- rollout --------------------------------------------------------------------------------------------

TEST_F(SnowSculpt, AlphaButtonsSetTheStampAndShowItClamped) {
    HWND rollout = OpenRollout();
    ASSERT_NE(rollout, nullptr);
    auto checked = [&] {
        // The alpha buttons' ids run without gaps from Square to Pathway.
        std::vector<int> ids;
        for (int id = IDC_SCULPT_SQUARE; id <= IDC_SCULPT_PATHWAY; ++id)
            if (Control(rollout, id)->checked) ids.push_back(id);
        return ids;
    };
    // A new modifier starts on Square.
    EXPECT_EQ(checked(), std::vector<int>{IDC_SCULPT_SQUARE});
    for (int id = IDC_SCULPT_SQUARE; id <= IDC_SCULPT_PATHWAY; ++id)
        EXPECT_EQ(Control(rollout, id)->highlight, std::optional<COLORREF>(RGB(182, 154, 58))) << id;
    ASSERT_TRUE(standin::PressButton(rollout, IDC_SCULPT_NOISY));
    // Noisy stores 2 in brushSel.
    EXPECT_EQ(mod->pblock->GetInt(SnowSculptMod::pb_brushSel, 0), 2);
    EXPECT_EQ(checked(), std::vector<int>{IDC_SCULPT_NOISY});
    // The buttons act as radio buttons: pressing the checked one does not uncheck it.
    ASSERT_TRUE(standin::PressButton(rollout, IDC_SCULPT_NOISY));  // pressing again keeps it checked
    EXPECT_EQ(checked(), std::vector<int>{IDC_SCULPT_NOISY});
    // Values outside the buttons (set by script) show as the nearest button; Start Paint refreshes them.
    for (const auto& [value, id] : {std::pair{-3, IDC_SCULPT_SQUARE}, {9, IDC_SCULPT_PATHWAY}}) {
        // Out-of-range values show as the nearest end, −3 as Square and 9 as Pathway, once Start
        // Paint refreshes the buttons from brushSel.
        mod->pblock->SetValue(SnowSculptMod::pb_brushSel, 0, value);
        ASSERT_TRUE(standin::PressButton(rollout, IDC_SCULPT_START));
        EXPECT_EQ(checked(), std::vector<int>{id}) << value;
    }
    // The handles the rollout took are all given back when it closes.
    standin::CloseModifyPanel();
    // Every custom control handle the rollout took has been released, and the static Start Paint
    // button pointer is cleared.
    EXPECT_EQ(standin::LiveCustomControlHandles(), 0u);
    EXPECT_EQ(SnowSculptMod::startPaintButton, nullptr);
}

TEST_F(SnowSculpt, StartPaintWaitsForAnEvaluationThenEntersTheMode) {
    HWND rollout = OpenRollout();
    // Without an evaluation the press neither enters the mode nor pushes a prompt.
    ASSERT_TRUE(standin::PressButton(rollout, IDC_SCULPT_START));
    EXPECT_FALSE(Active());
    EXPECT_TRUE(TheInterface().PromptStack().empty());
    standin::CloseModifyPanel();

    Radius() = 7.0f;  // resized in an earlier use
    rollout = StartBrush();
    ASSERT_TRUE(Active());
    EXPECT_EQ(TheInterface().PromptStack(), (std::vector<std::wstring>{kSession, kModePrompt}));
    EXPECT_TRUE(Control(rollout, IDC_SCULPT_START)->checked);
    // Starting the brush resets the radius to 50 pixels.
    EXPECT_EQ(Radius(), 50.0f);
    int points = 0;
    // The mode hands out its mouse procedure and sets the point count to 2.
    EXPECT_EQ(GetSnowSculptCommandMode().MouseProc(&points), &GetSnowSculptCommandMode().mouseProc);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(GetSnowSculptCommandMode().ID(), 202);

    standin::CloseModifyPanel();  // ends the mode; the session prompt stays
    EXPECT_FALSE(Active());
    EXPECT_EQ(TheInterface().PromptStack(), std::vector<std::wstring>{kSession});
}

// Entering the mode sizes the displacements to the vertex count of the last evaluation.
TEST_F(SnowSculpt, EnteringSizesTheDisplacementsToTheLastVertexCount) {
    // The evaluation sizes the list to 441; it is then cut to 3.
    Eval(snow);
    Disp().resize(3);
    OpenRollout();
    standin::PressButton(OpenRollout(), IDC_SCULPT_START);
    // Entering the mode pads the list back to the 441 vertices the last evaluation saw.
    EXPECT_EQ(Disp().size(), 441u);
}

// ---- strokes -------------------------------------------------------------------------------------------

// Square stamp, strength 0.1, a flat grid facing the viewer: each application lifts the vertices under
// the brush by 0.05; the press already applies it; a drag is one undo step.
TEST_F(SnowSculpt, AStrokeLiftsTheVerticesUnderTheBrushAndIsOneUndoStep) {
    StartBrush();
    Radius() = 5.0f;  // offsets below 5 pixels: two units about the centre
    // The pixel of grid vertex (10, 10), index 220.
    const IPoint2 c = TopPixel(10, 10);
    ComeFromLeft(c);
    // Three applications: the press at c, then two drag events at c + 1 pixel; the release adds
    // none.
    Drag({c, IPoint2(c.x + 1, c.y), IPoint2(c.x + 1, c.y)});  // press, then two drag events
    EXPECT_EQ(Steps(), std::vector<std::wstring>{L"SnowSculptStroke"});
    const std::vector<int> under = Around(2);
    std::vector<Point3> want(441, Point3(0, 0, 0));
    // Vertices under all three applications get 3 × 0.05 = 0.15; x = 12 is 4 pixels from c and 3
    // from c + 1, inside both times, while x = 13 lies 5 pixels from c + 1 and stays out, since
    // only offsets strictly below 5 count.
    for (int i : under) want[i] = Point3(0.0f, 0.0f, 0.05f + 0.05f + 0.05f);
    // The second and third applications are one pixel further right: x = 8 falls out (5 pixels off).
    for (int y = 8; y <= 12; ++y) want[y * 21 + 8] = Point3(0.0f, 0.0f, 0.05f);
    const std::vector<Point3> after = Disp();
    for (int i = 0; i < 441; ++i) ASSERT_FLOAT_EQ(after[i].z, want[i].z) << i;
    // The evaluated centre vertex rises by the full 0.15 at the default global strength.
    EXPECT_FLOAT_EQ(Eval(snow)[10 * 21 + 10].z, 0.15f);

    // Undo and redo swap the whole stroke in one step, three times over without drift.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(standin::Undo());
        EXPECT_EQ(Disp(), std::vector<Point3>(441, Point3(0, 0, 0)));
        EXPECT_EQ(Eval(snow)[10 * 21 + 10].z, 0.0f);
        ASSERT_TRUE(standin::Redo());
        EXPECT_EQ(Disp(), after);
    }
}

TEST_F(SnowSculpt, KeysEraseLowerAndResizeThroughTheMouse) {
    StartBrush();
    Radius() = 5.0f;
    const IPoint2 c = TopPixel(10, 10);
    // Alt alone lowers: the press's one application gives −0.05 at the centre.
    Drag({c}, MOUSE_ALT);
    EXPECT_FLOAT_EQ(Disp()[220].z, -0.05f);
    mod->pblock->SetValue(SnowSculptMod::pb_eraseStrength, 0, 1.0f);
    // With erase strength 1, a Ctrl press moves −0.05 to −0.025.
    Drag({c}, MOUSE_CTRL);
    EXPECT_FLOAT_EQ(Disp()[220].z, -0.025f);
    const std::vector<Point3> before = Disp();
    // With all three keys the stroke only resizes: the 4-pixel drag up is one event, × 1.1, so 5 →
    // 5.5, and no displacement changes.
    Drag({c, IPoint2(c.x, c.y - 4)}, MOUSE_CTRL | MOUSE_ALT | MOUSE_SHIFT);
    EXPECT_FLOAT_EQ(Radius(), 5.0f * 1.1f);  // the press sees no vertical move
    EXPECT_EQ(Disp(), before);
}

TEST_F(SnowSculpt, AnAbortRestoresThePressDisplacementsAndLeavesNoStep) {
    StartBrush();
    Radius() = 5.0f;
    const IPoint2 c = TopPixel(10, 10);
    // The displacements before any press; both abort paths must bring them back.
    const std::vector<Point3> before = Disp();
    for (bool byRightClick : {true, false}) {
        SCOPED_TRACE(byRightClick);
        // The second pass starts the mode again and aborts by popping the command mode instead of
        // a right click.
        if (!byRightClick) standin::PressButton(OpenRollout(), IDC_SCULPT_START);
        standin::MousePress(Top(), c);
        standin::MouseDrag(Top(), IPoint2(c.x + 2, c.y));
        // The press and drag have already changed the displacements.
        ASSERT_NE(Disp(), before);
        if (byRightClick) {
            standin::MouseRightClick(Top(), c);
        } else {
            TheInterface().PopCommandMode();
        }
        // The release after the abort neither reapplies the stamp nor records an undo step.
        standin::MouseRelease(Top(), c);
        EXPECT_EQ(Disp(), before);
        EXPECT_TRUE(Steps().empty());
    }
}

// A stroke that began with no displacements records nothing its undo could bring back.
TEST_F(SnowSculpt, UndoingAStrokeThatBeganWithNoDisplacementsChangesNothing) {
    StartBrush();
    // The stroke begins with an empty list.
    Disp().clear();
    standin::MouseClick(Top(), TopPixel(10, 10));
    // The click still records a step.
    ASSERT_EQ(Steps(), std::vector<std::wstring>{L"SnowSculptStroke"});
    Disp() = {Point3(1, 2, 3)};
    ASSERT_TRUE(standin::Undo());
    // Its undo has nothing saved to restore, so the values set after the stroke stay.
    EXPECT_EQ(Disp(), std::vector<Point3>{Point3(1, 2, 3)});
}

TEST_F(SnowSculpt, StrokesGiveTheSameDisplacementsOnOneAndEightThreads) {
    std::vector<Point3> result[2];
    for (int k = 0; k < 2; ++k) {
        standin::SetMaxThreads(k == 0 ? 1 : 8);
        StartBrush();
        // Both passes start from zero displacements and the same radius, alpha and path, with the
        // stamp angle reset by ComeFromLeft.
        std::fill(Disp().begin(), Disp().end(), Point3(0, 0, 0));
        Radius() = 16.0f;
        mod->pblock->SetValue(SnowSculptMod::pb_brushSel, 0, static_cast<int>(kAlphaNoisy));
        const IPoint2 c = TopPixel(10, 10);
        ComeFromLeft(c);
        Drag({c, IPoint2(c.x + 3, c.y + 1), IPoint2(c.x + 6, c.y + 4), IPoint2(c.x + 6, c.y + 9)});
        // A second, erasing stroke 4 pixels to the left, with Ctrl.
        Drag({c, IPoint2(c.x - 4, c.y)}, MOUSE_CTRL);
        result[k] = Disp();
        // Closing the panel ends the mode, so the next pass enters it again.
        standin::CloseModifyPanel();
    }
    EXPECT_EQ(result[0], result[1]);
    EXPECT_NE(result[0], std::vector<Point3>(441, Point3(0, 0, 0)));
}

// ---- reset ---------------------------------------------------------------------------------------------

TEST_F(SnowSculpt, ResetPaintWaitsForTheModeThenZeroesAsOneUndoStep) {
    Eval(snow);
    Disp()[4] = Point3(1, 1, 1);
    HWND rollout = OpenRollout();
    // While the mode has never been entered, Reset Paint changes nothing and records no step.
    ASSERT_TRUE(standin::PressButton(rollout, IDC_SCULPT_RESET));  // the mode was never entered
    EXPECT_EQ(Disp()[4], Point3(1, 1, 1));
    EXPECT_TRUE(Steps().empty());

    standin::PressButton(rollout, IDC_SCULPT_START);
    // Entering once is enough: Reset Paint works after the mode has been left again.
    TheInterface().PopCommandMode();
    const std::size_t redraws = TheInterface().RedrawCount();
    ASSERT_TRUE(standin::PressButton(rollout, IDC_SCULPT_RESET));
    EXPECT_EQ(Disp(), std::vector<Point3>(441, Point3(0, 0, 0)));
    EXPECT_EQ(Steps(), std::vector<std::wstring>{L"SnowSculptStroke"});
    // The reset asks for an interactive redraw.
    EXPECT_EQ(TheInterface().Redraws().back().flags, REDRAW_INTERACTIVE);
    EXPECT_GT(TheInterface().RedrawCount(), redraws);
    // One undo step brings back the zeroed values, and redo zeroes them again.
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Disp()[4], Point3(1, 1, 1));
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(Disp()[4], Point3(0, 0, 0));
}

// Reset Paint on a modifier other than the one that entered the mode last covers its own displacements.
TEST_F(SnowSculpt, ResetPaintRecordsTheDisplacementsItZeroes) {
    TriObject* tri = CreateNewTriObject();
    // A 3 × 3 grid gives the second node 9 vertices.
    tri->GetMesh() = testsupport::Grid(3);
    INode* other = standin::TheScene().CreateNode(tri, L"other");
    SnowSculptMod* mod2 = AddSculpt(other);
    // The first node's modifier is the one that enters the mode.
    StartBrush();
    standin::CloseModifyPanel();
    Disp()[0] = Point3(7, 7, 7);
    // Evaluating the other node gives mod2 its 9 displacements.
    Eval(other);
    Disp(mod2)[1] = Point3(2, 2, 2);
    // The reset zeroes mod2's list only.
    standin::PressButton(OpenRollout(other, mod2), IDC_SCULPT_RESET);
    EXPECT_EQ(Disp(mod2), std::vector<Point3>(9, Point3(0, 0, 0)));
    ASSERT_TRUE(standin::Undo());
    // Undo brings back mod2's values and leaves the first modifier's list, its 441 entries and its
    // (7, 7, 7), untouched.
    EXPECT_EQ(Disp(mod2)[1], Point3(2, 2, 2));
    EXPECT_EQ(Disp()[0], Point3(7, 7, 7));
    EXPECT_EQ(Disp().size(), 441u);
}

// ---- scene files --------------------------------------------------------------------------------------

using testsupport::Chunk;
using testsupport::Int32Bytes;
using testsupport::PointBytes;
using Writer = testsupport::ChunkFiller;

// Registers the sculpt modifier's class descriptor for each test and removes it before the base
// teardown.
class SculptScenes : public SnowSculpt {
  protected:
    void SetUp() override {
        SnowSculpt::SetUp();
        standin::TheClassDirectory().Add(GetSnowSculptModDesc());
    }
    void TearDown() override {
        standin::TheClassDirectory().Remove(GetSnowSculptModDesc());
        SnowSculpt::TearDown();
    }
    // The loaded node's displacements as loaded (before any evaluation).
    static std::vector<Point3> Loaded() { return testsupport::ContextPoints<SculptModData>(L"snow"); }
};

// Negative zero, 1e-7 and a value near the largest finite float, compared bit for bit below.
const std::vector<Point3> kThree = {Point3(1.5f, -2.25f, 1e-7f), Point3(-0.0f, 3.4028235e38f, 7.0f),
                                    Point3(0.1f, 0.2f, 0.3f)};

TEST_F(SculptScenes, SavedChunksAreTheCountAndThenTheDisplacements) {
    standin::ChunkWriter w;
    SculptModData data;
    // The empty data writes only a count chunk holding 0; the three displacements write a count of
    // 3 and then their records.
    EXPECT_EQ(mod->SaveLocalData(&w, &data), IO_OK);
    data.points = kThree;
    EXPECT_EQ(mod->SaveLocalData(&w, &data), IO_OK);
    standin::ChunkReader r(w.Bytes());
    const struct {
        USHORT id;
        std::vector<std::uint8_t> bytes;
    } want[] = {{0x0100, Int32Bytes(0)}, {0x0100, Int32Bytes(3)}, {0x0101, PointBytes(kThree)}};
    for (const auto& c : want) {
        ASSERT_EQ(r.OpenChunk(), IO_OK);
        EXPECT_EQ(r.CurChunkID(), c.id);
        std::vector<std::uint8_t> got(static_cast<std::size_t>(r.CurChunkLength()));
        r.Read(got.data(), static_cast<ULONG>(got.size()), nullptr);
        EXPECT_EQ(got, c.bytes);
        r.CloseChunk();
    }
    // Nothing follows the three chunks.
    EXPECT_EQ(r.OpenChunk(), IO_END);
}

TEST_F(SculptScenes, DisplacementsRoundTripAndTheLoadedMeshShowsThem) {
    Eval(snow);
    // Edge values at the first and the last vertex: negative zero, a tiny 1e-7 and a value near
    // the largest finite float.
    Disp()[0] = Point3(0.5f, 0.25f, -3.0f);
    Disp()[440] = Point3(1e-7f, -0.0f, 3.4028235e38f);
    const std::vector<Point3> saved = Disp();
    standin::LoadSceneBytes(standin::SaveSceneBytes());
    const std::vector<Point3> loaded = Loaded();
    ASSERT_EQ(loaded.size(), saved.size());
    // The bits match, so negative zero keeps its sign.
    EXPECT_TRUE(testsupport::SameBits(loaded, saved));
    // The load replaced the node; its vertex 0, at the grid's origin, evaluates exactly to its
    // displacement.
    snow = standin::TheScene().FindByName(L"snow");
    EXPECT_EQ(Eval(snow)[0], Point3(0.5f, 0.25f, -3.0f));
}

// Damaged displacements load what the chunks really hold (never more than both the count and the records
// say), and the rest of the scene loads with them.
TEST_F(SculptScenes, DamagedChunksLoadWhatTheyHoldAndTheRestOfTheScene) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Point3> two(kThree.begin(), kThree.begin() + 2);
    const std::vector<Point3> none;
    // The rule the cases trace: a count from 0 up to the records' number cuts them to it, a
    // negative count or one above them limits nothing, a lone, short or late count loads none, a
    // trailing partial record is dropped, non-finite components become 0 while their record stays,
    // and unknown chunks are skipped.
    const struct {
        const char* name;
        Writer sculpt;
        std::vector<Point3> want;
    } cases[] = {
        {"intact", [](auto& w) { Chunk(w, 0x0100, Int32Bytes(3)), Chunk(w, 0x0101, PointBytes(kThree)); },
         kThree},
        {"negative count",
         [](auto& w) { Chunk(w, 0x0100, Int32Bytes(-1)), Chunk(w, 0x0101, PointBytes(kThree)); }, kThree},
        {"lowest count",
         [](auto& w) { Chunk(w, 0x0100, Int32Bytes(INT_MIN)), Chunk(w, 0x0101, PointBytes(kThree)); },
         kThree},
        {"count above the records",
         [](auto& w) { Chunk(w, 0x0100, Int32Bytes(INT_MAX)), Chunk(w, 0x0101, PointBytes(kThree)); },
         kThree},
        {"count below the records",
         [](auto& w) { Chunk(w, 0x0100, Int32Bytes(2)), Chunk(w, 0x0101, PointBytes(kThree)); }, two},
        {"zero count", [](auto& w) { Chunk(w, 0x0100, Int32Bytes(0)), Chunk(w, 0x0101, PointBytes(kThree)); },
         none},
        {"count alone", [](auto& w) { Chunk(w, 0x0100, Int32Bytes(INT_MAX)); }, none},
        {"records before the count",
         [](auto& w) { Chunk(w, 0x0101, PointBytes(kThree)), Chunk(w, 0x0100, Int32Bytes(3)); }, none},
        {"short count",
         [](auto& w) {
             // A count chunk of two bytes instead of a whole count.
             Chunk(w, 0x0100, {3, 0}), Chunk(w, 0x0101, PointBytes(kThree));
         },
         none},
        {"part of a record more",
         [](auto& w) { Chunk(w, 0x0100, Int32Bytes(4)), Chunk(w, 0x0101, PointBytes(kThree, 8)); }, kThree},
        {"values not finite",
         [&](auto& w) {
             // The record with NaN and −inf is kept, not dropped: those components become 0 and
             // the finite 1 stays, giving (0, 1, 0).
             Chunk(w, 0x0100, Int32Bytes(3)),
                 Chunk(w, 0x0101, PointBytes({kThree[0], Point3(nan, 1.0f, -inf), kThree[2]}));
         },
         {kThree[0], Point3(0.0f, 1.0f, 0.0f), kThree[2]}},
        {"unknown chunk between",
         [](auto& w) {
             Chunk(w, 0x0100, Int32Bytes(3)), Chunk(w, 0x2222, {1, 2, 3}),
                 Chunk(w, 0x0101, PointBytes(kThree));
         },
         kThree},
        {"no chunks", [](auto&) {}, none},
    };
    // Saved once with (9, 9, 9) at vertex 0; each case replaces only the local data, so that value
    // must never reappear.
    Eval(snow);
    Disp()[0] = Point3(9, 9, 9);
    const std::vector<std::uint8_t> saved = standin::SaveSceneBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(standin::LoadSceneBytes(testsupport::WithLocalData(saved, c.sculpt)));
        const std::vector<Point3> loaded = Loaded();
        ASSERT_EQ(loaded.size(), c.want.size());
        EXPECT_TRUE(testsupport::SameBits(loaded, c.want));
        // The rest of the scene, and an evaluation that sizes the displacements to the mesh.
        INode* node = standin::TheScene().FindByName(L"snow");
        ASSERT_NE(node, nullptr);
        // The grid still evaluates to 441 vertices.
        EXPECT_EQ(Eval(node).size(), 441u);
        auto* loadedMod = static_cast<SnowSculptMod*>(standin::GetDerivedObject(node)->GetModifier(0));
        ASSERT_NE(loadedMod->LocalData(), nullptr);
        // Whatever length was loaded, the evaluation resizes the list to the 441 vertices.
        EXPECT_EQ(loadedMod->LocalData()->points.size(), 441u);
    }
}

}  // namespace
