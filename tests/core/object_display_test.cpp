// The procedural objects in a viewport: the badge each draws at its node, its colours and scale, picking
// by the badge before the mesh, and the icon-grown local box. Every case runs for the mesher and the
// particle object, which share the behaviour and differ in colour, parameter ids and label word.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/ObjectIcon.h"
#include "core/SnowObjectBase.h"
#include "mesher/Frostmantle.h"
#include "plugin/ClassDescs.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/viewport_runtime.h"

// Found by argument lookup, so that failures print readably.
void PrintTo(const Point3& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

namespace {

using standin::GWCall;
using standin::GWCallKind;

struct ObjectClass {
    const char* name;
    ClassDesc2* (*desc)();
    ParamID displayIcon;
    ParamID iconSize;
    Point3 colour;
    IconLabel label;
    std::size_t polylines;
};

void PrintTo(const ObjectClass& c, std::ostream* os) {
    *os << c.name;
}

const ObjectClass kClasses[] = {
    {"Mesher", GetFrostmantleDesc, 7, 8, Point3(0.168f, 0.717f, 0.815f), IconLabel::Mesher, 12},
    {"Particles", GetRFParticleObjectDesc, 3, 4, Point3(0.768f, 0.686f, 1.0f), IconLabel::Particles, 17},
};

// A top view: world x to the right, y up; `width` world units across 640 by 480 pixels.
standin::Camera TopCamera(float width) {
    return standin::Camera::Orthographic(Point3(0, 0, 1000), Point3(0, 0, 0), Point3(0, 1, 0), width);
}

// 128 units across 640 pixels: 5 pixels per unit, so the node at (-12, 8) sits at pixel (260, 200).
constexpr float kWidth = 128.0f;
const Point3 kNodeAt(-12, 8, 0);
const IPoint3 kAnchor(260, 200, 0);

// The middle of the frame's lower edge, at the default size: a pixel the badge draws through.
IPoint2 OnTheBadge() {
    const float c = ((20.0f * 0.00312f) / 128.0f) * 480.0f;
    return IPoint2(kAnchor.x, kAnchor.y + static_cast<int>(c * 120));
}

class ObjectDisplay : public ::testing::TestWithParam<ObjectClass> {
  protected:
    void SetUp() override {
        standin::ResetHost();
        obj = static_cast<SnowObjectBase*>(GetParam().desc()->Create(FALSE));
        node = standin::TheScene().CreateNode(obj, L"badge");
        Matrix3 tm = TransMatrix(kNodeAt);
        node->SetNodeTM(0, tm);
        view = std::make_unique<standin::Viewport>(L"Test", TopCamera(kWidth));
    }
    void TearDown() override {
        view.reset();
        standin::ResetHost();
    }

    standin::RecordingGraphicsWindow& gw() { return view->GW(); }
    void SetIconSize(float s) { obj->pblock2->SetValue(GetParam().iconSize, 0, s); }
    void ShowIcon(bool on) { obj->pblock2->SetValue(GetParam().displayIcon, 0, on ? TRUE : FALSE); }

    // Draws the badge into a fresh frame and returns its polylines.
    std::vector<GWCall> Draw() {
        gw().BeginFrame();
        EXPECT_EQ(obj->Display(0, node, view.get(), 0), 0);
        return gw().CallsOf(GWCallKind::HPolyline);
    }

    int Hit(IPoint2 p, int flags = 0) {
        gw().BeginFrame();
        return obj->HitTest(0, node, HITTYPE_POINT, 0, flags, &p, view.get());
    }

    // A quad in the object's space, x 20..35 and y -5..5 (pixels 360..435 by 175..225), well beside the
    // badge; the mesh stays valid so that no build replaces it.
    void GiveQuad() {
        Mesh& m = obj->mesh;
        m.setNumVerts(4);
        m.setNumFaces(2);
        m.setVert(0, Point3(20, -5, 0));
        m.setVert(1, Point3(35, -5, 0));
        m.setVert(2, Point3(35, 5, 0));
        m.setVert(3, Point3(20, 5, 0));
        m.faces[0].setVerts(0, 1, 2);
        m.faces[1].setVerts(0, 2, 3);
        obj->ivalid = FOREVER;
    }

    // Every table point of the class's badge, outline first.
    std::vector<IconPolyline> Table() const {
        std::vector<IconPolyline> all(ObjectIconOutline().begin(), ObjectIconOutline().end());
        for (IconPolyline p : ObjectIconGlyph(GetParam().label)) all.push_back(p);
        return all;
    }

    SnowObjectBase* obj = nullptr;
    standin::Node* node = nullptr;
    std::unique_ptr<standin::Viewport> view;
};

// The frame's pixel width: its rightmost point minus its leftmost.
int FrameWidth(const std::vector<GWCall>& lines) {
    const auto [lo, hi] = std::minmax_element(lines.at(0).pixels.begin(), lines.at(0).pixels.end(),
                                              [](const IPoint3& a, const IPoint3& b) { return a.x < b.x; });
    return hi->x - lo->x;
}

void ExpectColour(const Point3& got, const Point3& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// ---- drawing -----------------------------------------------------------------------------------------

TEST_P(ObjectDisplay, DrawsTheBadgeAtTheNodeInWireframeAndRestoresTheLimits) {
    const DWORD before = GW_ILLUM | GW_Z_BUFFER;
    gw().BeginFrame();
    gw().setRndLimits(before);
    ASSERT_EQ(obj->Display(0, node, view.get(), 0), 0);
    const std::vector<GWCall> lines = gw().CallsOf(GWCallKind::HPolyline);
    EXPECT_EQ(gw().RndLimits(), before);

    // Scale: 20 units of icon size, 480 pixels (the smaller side), 128 world units across.
    const float c = ((20.0f * 0.00312f) / 128.0f) * 480.0f;
    const std::vector<IconPolyline> table = Table();
    ASSERT_EQ(lines.size(), GetParam().polylines);
    ASSERT_EQ(table.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("polyline " + std::to_string(i));
        const GWCall& l = lines[i];
        EXPECT_EQ(l.limits, GW_WIREFRAME | GW_EDGES_ONLY);
        ExpectColour(l.color, GetParam().colour);
        EXPECT_FALSE(l.closed);
        EXPECT_TRUE(l.rgb.empty());
        EXPECT_TRUE(l.edges.empty());
        ASSERT_EQ(l.pixels.size(), table[i].size());
        for (std::size_t j = 0; j < table[i].size(); ++j) {
            const IconPoint k = table[i][j];
            EXPECT_EQ(l.pixels[j].x, kAnchor.x + static_cast<int>(c * k.x)) << j;
            EXPECT_EQ(l.pixels[j].y, kAnchor.y + static_cast<int>(c * k.y)) << j;
            EXPECT_EQ(l.pixels[j].z, 0);
        }
    }
}

// The anchor is the node's pixel truncated toward zero, for the badge and the dot alike, also where the
// node sits off the window's left or top edge.
TEST_P(ObjectDisplay, AnchorIsTheNodesPixelTruncatedTowardZero) {
    struct Case {
        float px, py;  // the node's pixel
        int x, y;      // the anchor
    };
    const float c = ((20.0f * 0.00312f) / 128.0f) * 480.0f;
    const IconPoint first = Table()[0][0];
    for (const Case& k :
         {Case{300.7f, 100.2f, 300, 100}, Case{-3.6f, 12.6f, -3, 12}, Case{15.4f, -7.8f, 15, -7}}) {
        SCOPED_TRACE(testing::Message() << k.px << ", " << k.py);
        // 5 pixels per unit from the window's centre (320, 240), pixel rows downward.
        Matrix3 tm = TransMatrix(Point3((k.px - 320.0f) / 5.0f, (240.0f - k.py) / 5.0f, 0.0f));
        node->SetNodeTM(0, tm);
        ShowIcon(true);
        const std::vector<GWCall> lines = Draw();
        ASSERT_EQ(lines.size(), GetParam().polylines);
        EXPECT_EQ(lines[0].pixels[0].x, k.x + static_cast<int>(c * first.x));
        EXPECT_EQ(lines[0].pixels[0].y, k.y + static_cast<int>(c * first.y));
        ShowIcon(false);
        Draw();
        const std::vector<GWCall> dots = gw().CallsOf(GWCallKind::HMarker);
        ASSERT_EQ(dots.size(), 1u);
        EXPECT_EQ(dots[0].pixels[0].x, k.x);
        EXPECT_EQ(dots[0].pixels[0].y, k.y);
    }
}

TEST_P(ObjectDisplay, FrozenGreyElseClassColourWhetherSelectedOrNot) {
    struct Case {
        bool frozen, selected;
    };
    for (const Case& k : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(k.frozen ? "frozen" : "not frozen") + (k.selected ? ", selected" : ""));
        node->Freeze(k.frozen);
        node->Select(k.selected);
        const std::vector<GWCall> lines = Draw();
        ASSERT_FALSE(lines.empty());
        for (const GWCall& l : lines)
            ExpectColour(l.color, k.frozen ? Point3(0.3f, 0.3f, 0.3f) : GetParam().colour);
    }
}

TEST_P(ObjectDisplay, ARootNodeWouldDrawInPaleBlueUnlessFrozen) {
    INode* root = standin::TheScene().Root();
    gw().BeginFrame();
    obj->DrawObjectIcon(view.get(), root, 0);
    ExpectColour(gw().Color(LINE_COLOR), Point3(0.9f, 0.9f, 1.0f));
    root->Freeze(TRUE);
    obj->DrawObjectIcon(view.get(), root, 0);
    ExpectColour(gw().Color(LINE_COLOR), Point3(0.3f, 0.3f, 0.3f));
}

TEST_P(ObjectDisplay, IconOffDrawsOneDotAtTheNodeThatIsStillPicked) {
    ShowIcon(false);
    EXPECT_TRUE(Draw().empty());
    const std::vector<GWCall> dots = gw().CallsOf(GWCallKind::HMarker);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].markerType, SM_DOT_MRKR);
    ASSERT_EQ(dots[0].pixels.size(), 1u);
    EXPECT_EQ(dots[0].pixels[0].x, kAnchor.x);
    EXPECT_EQ(dots[0].pixels[0].y, kAnchor.y);
    EXPECT_EQ(dots[0].pixels[0].z, 0);
    ExpectColour(dots[0].color, GetParam().colour);

    // The mesh is empty: only the dot can be hit.
    EXPECT_NE(Hit(IPoint2(kAnchor.x + 3, kAnchor.y)), 0);
    EXPECT_EQ(Hit(IPoint2(kAnchor.x + 30, kAnchor.y)), 0);
}

TEST_P(ObjectDisplay, IconSizeZeroCollapsesOntoTheNode) {
    SetIconSize(0.0f);
    const std::vector<GWCall> lines = Draw();
    ASSERT_EQ(lines.size(), GetParam().polylines);
    for (const GWCall& l : lines)
        for (const IPoint3& p : l.pixels) EXPECT_TRUE(p.x == kAnchor.x && p.y == kAnchor.y && p.z == 0);
}

TEST_P(ObjectDisplay, SmallerWindowSideSetsTheScale) {
    // At 800 by 400 and at 400 by 800 the badge has the same pixel offsets from its anchor: m = 400.
    const float c = ((20.0f * 0.00312f) / 128.0f) * 400.0f;
    for (auto [x, y] : {std::pair{800, 400}, std::pair{400, 800}}) {
        SCOPED_TRACE(std::to_string(x) + " by " + std::to_string(y));
        gw().SetWinSize(x, y);
        const std::vector<GWCall> lines = Draw();
        ASSERT_EQ(lines.size(), GetParam().polylines);
        const IPoint3 anchor = lines[0].pixels[0];   // the frame's first point, (106, 120)
        const IPoint3 corner = lines[0].pixels[10];  // (-160, -67)
        EXPECT_EQ(corner.x - anchor.x, static_cast<int>(c * -160) - static_cast<int>(c * 106));
        EXPECT_EQ(corner.y - anchor.y, static_cast<int>(c * -67) - static_cast<int>(c * 120));
    }
}

TEST_P(ObjectDisplay, BadgeZoomsWithTheViewAndGrowsWithTheIconSize) {
    // About 0.9984 * iconsize * 480 / W pixels across the frame.
    view->SetCamera(TopCamera(16.0f));
    const int base = FrameWidth(Draw());
    EXPECT_NEAR(base, 0.9984 * 20 * 480 / 16, 2);

    view->SetCamera(TopCamera(32.0f));
    EXPECT_NEAR(FrameWidth(Draw()), base / 2.0, 2);

    view->SetCamera(TopCamera(16.0f));
    SetIconSize(40.0f);
    EXPECT_NEAR(FrameWidth(Draw()), base * 2.0, 2);
}

TEST_P(ObjectDisplay, HugeScalesAndNodesBehindTheEyeStayInRange) {
    // A view centred on the node seeing a tiny width: the offsets clamp, the anchor is the window's centre.
    SetIconSize(999999.0f);
    view->SetCamera(
        standin::Camera::Orthographic(kNodeAt + Point3(0, 0, 1000), kNodeAt, Point3(0, 1, 0), 1e-20f));
    std::vector<GWCall> lines = Draw();
    ASSERT_EQ(lines.size(), GetParam().polylines);
    // The frame's corners run off toward their own sides, clamped.
    const IPoint3 lowerRight = lines[0].pixels[0],
                  upperLeft = lines[0].pixels[18];  // (106, 120), (-106, -120)
    EXPECT_GT(lowerRight.x, 1 << 28);
    EXPECT_GT(lowerRight.y, 1 << 28);
    EXPECT_LT(upperLeft.x, -(1 << 28));
    EXPECT_LT(upperLeft.y, -(1 << 28));
    for (const GWCall& l : lines) {
        for (const IPoint3& p : l.pixels) {
            EXPECT_LE(std::abs(p.x), 1 << 30);
            EXPECT_LE(std::abs(p.y), 1 << 30);
        }
    }

    // A perspective view whose eye sits just above the node and looks away from it.
    view->SetCamera(standin::Camera::Perspective(kNodeAt + Point3(0, 0, 1), kNodeAt + Point3(0, 0, 100),
                                                 Point3(0, 1, 0), 0.8f));
    lines = Draw();
    ASSERT_EQ(lines.size(), GetParam().polylines);
    for (const GWCall& l : lines) {
        for (const IPoint3& p : l.pixels) {
            EXPECT_LE(std::abs(p.x), 1 << 30);
            EXPECT_LE(std::abs(p.y), 1 << 30);
        }
    }
}

// ---- picking -----------------------------------------------------------------------------------------

TEST_P(ObjectDisplay, ClickOnTheBadgeHitsWithoutTestingTheMesh) {
    const DWORD before = GW_ILLUM | GW_Z_BUFFER;
    node->Select(true);
    obj->ivalid = NEVER;  // a mesh test would rebuild the mesh first
    gw().BeginFrame();
    gw().setRndLimits(before);
    IPoint2 p = OnTheBadge();
    // The badge ignores the hit flags: a selected node hits despite "unselected only".
    EXPECT_NE(obj->HitTest(0, node, HITTYPE_POINT, 0, HIT_UNSELONLY, &p, view.get()), 0);
    EXPECT_TRUE(obj->ivalid.Empty());

    // Drawn in pick mode without shading, under the node's transform; the limits come back.
    const std::vector<GWCall> lines = gw().CallsOf(GWCallKind::HPolyline);
    ASSERT_EQ(lines.size(), GetParam().polylines);
    for (const GWCall& l : lines) EXPECT_EQ(l.limits, (before & ~GW_ILLUM) | GW_PICK);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const GWCall& l) { return l.hit; }));
    EXPECT_EQ(gw().RndLimits(), before);
    EXPECT_EQ(gw().Transform(), node->GetObjectTM(0));
    ASSERT_TRUE(gw().Region().has_value());
    EXPECT_EQ(gw().Region()->type, POINT_RGN);
    EXPECT_EQ(gw().Region()->epsilon, 4);

    // Five pixels off the edge is beyond the pick distance: no badge hit, and the empty mesh is tested.
    EXPECT_EQ(Hit(IPoint2(p.x, p.y + 5)), 0);
    EXPECT_FALSE(obj->ivalid.Empty());
}

TEST_P(ObjectDisplay, ClickBesideTheBadgeGetsTheMeshTest) {
    GiveQuad();
    const IPoint2 onQuad(400, 200), onNothing(100, 400);
    EXPECT_NE(Hit(onQuad), 0);
    EXPECT_EQ(Hit(onNothing), 0);

    // The mesh test receives the hit flags.
    node->Select(true);
    EXPECT_EQ(Hit(onQuad, HIT_UNSELONLY), 0);
    EXPECT_NE(Hit(onQuad, HIT_SELONLY), 0);
}

TEST_P(ObjectDisplay, RegionsReachTheBadgeWithTheirTypeAndCrossing) {
    const float c = ((20.0f * 0.00312f) / 128.0f) * 480.0f;
    const int right = kAnchor.x + static_cast<int>(c * 160), bottom = kAnchor.y + static_cast<int>(c * 120);
    const int left = kAnchor.x + static_cast<int>(c * -160), top = kAnchor.y + static_cast<int>(c * -120);
    auto box = [&](int x0, int y0, int x1, int y1, int crossing) {
        IPoint2 corners[2] = {IPoint2(x0, y0), IPoint2(x1, y1)};
        gw().BeginFrame();
        return obj->HitTest(0, node, HITTYPE_BOX, crossing, 0, corners, view.get());
    };
    // The whole badge inside a window; half of it only in crossing mode.
    EXPECT_NE(box(left - 2, top - 2, right + 2, bottom + 2, 0), 0);
    EXPECT_EQ(box(left - 2, top - 2, kAnchor.x, bottom + 2, 0), 0);
    EXPECT_NE(box(left - 2, top - 2, kAnchor.x, bottom + 2, 1), 0);
}

TEST_P(ObjectDisplay, NoViewportOrADeadOneDrawsAndHitsNothing) {
    GiveQuad();
    const IPoint2 onQuad(400, 200);
    IPoint2 p = OnTheBadge();
    EXPECT_EQ(obj->Display(0, node, nullptr, 0), 0);
    EXPECT_EQ(obj->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, nullptr), 0);

    view->SetAlive(false);
    EXPECT_TRUE(Draw().empty());
    EXPECT_TRUE(gw().Calls().empty());
    EXPECT_EQ(Hit(p), 0);
    EXPECT_EQ(Hit(onQuad), 0);
    EXPECT_TRUE(gw().Calls().empty());
}

// ---- bounding boxes ----------------------------------------------------------------------------------

TEST_P(ObjectDisplay, LocalBoxIsTheMeshBoxGrownByTheIconCube) {
    struct Case {
        bool show;
        float size;
        float half;
    };
    const Case cases[] = {
        {true, 20.0f, 10.0f}, {true, 30.0f, 15.0f}, {true, 0.0f, 0.0f}, {false, 20.0f, 0.01f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.show ? "shown, size " : "hidden, size ") + std::to_string(k.size));
        ShowIcon(k.show);
        SetIconSize(k.size);
        Box3 box;
        obj->GetLocalBoundBox(0, node, view.get(), box);  // the mesh is empty
        EXPECT_EQ(box.pmin, Point3(-k.half, -k.half, -k.half));
        EXPECT_EQ(box.pmax, Point3(k.half, k.half, k.half));
    }

    ShowIcon(true);
    SetIconSize(20.0f);
    GiveQuad();  // x 20..35, y -5..5, z 0
    Box3 box;
    obj->GetLocalBoundBox(0, node, view.get(), box);
    EXPECT_EQ(box.pmin, Point3(-10, -10, -10));
    EXPECT_EQ(box.pmax, Point3(35, 10, 10));

    // The world box follows: the local box through the node's transform.
    obj->GetWorldBoundBox(0, node, view.get(), box);
    EXPECT_EQ(box.pmin, Point3(-22, -2, -10));
    EXPECT_EQ(box.pmax, Point3(23, 18, 10));
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectDisplay, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ObjectClass>& param) { return param.param.name; });

// An object whose mesh is not pickable (as the flakes object while its flakes are not clickable) is picked
// by its badge alone.
class BadgeOnlyMesher : public Frostmantle {
  protected:
    bool MeshPickable(TimeValue) override { return false; }
};

TEST(ObjectDisplayHook, UnpickableMeshLeavesTheBadge) {
    standin::ResetHost();
    auto* obj = new BadgeOnlyMesher();
    standin::Node* node = standin::TheScene().CreateNode(obj, L"badge only");
    Matrix3 tm = TransMatrix(kNodeAt);
    node->SetNodeTM(0, tm);
    standin::Viewport view(L"Test", TopCamera(kWidth));
    Mesh& m = obj->mesh;  // a triangle under pixel (400, 200), beside the badge
    m.setNumVerts(3);
    m.setNumFaces(1);
    m.setVert(0, Point3(20, -5, 0));
    m.setVert(1, Point3(35, -5, 0));
    m.setVert(2, Point3(20, 5, 0));
    m.faces[0].setVerts(0, 1, 2);
    obj->ivalid = FOREVER;

    IPoint2 onMesh(370, 200), onBadge = OnTheBadge();
    EXPECT_EQ(obj->HitTest(0, node, HITTYPE_POINT, 0, 0, &onMesh, &view), 0);
    EXPECT_NE(obj->HitTest(0, node, HITTYPE_POINT, 0, 0, &onBadge, &view), 0);
    standin::ResetHost();
}

}  // namespace
