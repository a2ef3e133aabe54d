// The brush frame on the paint modifier, driven through the rollout, the host's mouse and its undo
// history: starting and ending the mode, one undo step per stroke, aborted strokes, the circle drawn after
// each redraw, records bound to their own instance, and the cursors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modifiers/SnowBrush.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/undo.h"
#include "runtime/ui/cursors_runtime.h"
#include "support/paint_scene.h"

namespace {

using painttest::kCentre;
using painttest::PaintScene;
using standin::GWCallKind;
using standin::TheInterface;

// The text the mode is expected to push while it is active. The entering test compares the current
// prompt with it, and after the panel closes the prompt stack must be empty again.
const wchar_t* const kPrompt = L"[Kelvane] Snow Brush Mode Activated.";

// Fixture over the shared paint scene. Its helpers read the host's current command mode, its
// registered redraw callbacks and its undo step names, so each test judges the brush only by what
// the host can observe.
class SnowBrush : public PaintScene {
  protected:
    // The paint mode is one shared object, so Active compares its address with the host's current
    // command mode rather than reading a flag.
    static PaintCommandMode& Mode() { return GetSnowPaintCommandMode(); }
    static bool Active() { return TheInterface().GetCommandMode() == &Mode(); }
    // True only when the brush's circle callback itself, found by identity, is among the host's
    // registered redraw callbacks.
    static bool Registered() {
        for (RedrawViewsCallback* cb : standin::RedrawCallbacks())
            if (cb == &SnowPaintBrushCallback()) return true;
        return false;
    }
    // One paint stroke of a single drag event at the centre.
    void Stroke() { Drag({kCentre, Off(0, -1)}); }
    // The names of the undo steps the host holds. Every completed stroke is expected to add
    // exactly one step named SnowStroke.
    static std::vector<std::wstring> Steps() { return standin::UndoStepNames(); }
};

// Pressing Start on a freshly opened rollout, before any evaluation, must leave everything as it
// was: the command mode, the modifier's local data and the empty prompt stack.
TEST_F(SnowBrush, StartPaintBeforeAnyEvaluationDoesNothing) {
    HWND rollout = OpenRollout();
    ASSERT_NE(rollout, nullptr);
    CommandMode* before = TheInterface().GetCommandMode();
    ASSERT_TRUE(standin::PressButton(rollout, IDC_PAINT_START));
    EXPECT_EQ(TheInterface().GetCommandMode(), before);
    EXPECT_EQ(mod->LocalData(), nullptr);
    EXPECT_TRUE(TheInterface().PromptStack().empty());
}

// With the mesh list emptied and the particles re-evaluated there is nothing to paint onto.
// Pressing Start must then uncheck the button instead of leaving it checked without a mode, and it
// must not register the circle callback.
TEST_F(SnowBrush, AnEmptyListUnchecksTheButtonAndKeepsTheMode) {
    mod->pblock->Delete(SnowPaintMod::pb_meshList, 0, 1);
    Eval(particles);
    HWND rollout = OpenRollout();
    CommandMode* before = TheInterface().GetCommandMode();
    ASSERT_TRUE(standin::PressButton(rollout, IDC_PAINT_START));
    EXPECT_FALSE(Control(rollout, IDC_PAINT_START)->checked);
    EXPECT_EQ(TheInterface().GetCommandMode(), before);
    EXPECT_FALSE(Registered());
}

// Entering the mode checks the button, pushes the prompt, registers the circle callback, builds
// the collision mesh and copies the radius into the callback. Closing the Modify panel must undo
// all of it, including resetting the two static button pointers to null.
TEST_F(SnowBrush, EnteringCheckedPromptsAndRegistersAndClosingThePanelEndsIt) {
    HWND rollout = StartBrush();
    ASSERT_TRUE(Active());
    int points = 0;
    // The out-parameter reports how many points the host collects per mouse procedure call; this
    // mode asks for 2.
    EXPECT_EQ(Mode().MouseProc(&points), &Mode().mouseProc);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(Mode().ID(), 202);
    EXPECT_EQ(Mode().Class(), VIEWPORT_COMMAND);
    EXPECT_TRUE(Control(rollout, IDC_PAINT_START)->checked);
    EXPECT_EQ(TheInterface().CurrentPrompt(), kPrompt);
    EXPECT_TRUE(Registered());
    // The collision mesh holds 4 vertices while the mode runs and is emptied when the mode ends.
    EXPECT_EQ(Mode().collisionMesh.getNumVerts(), 4);
    EXPECT_FLOAT_EQ(SnowPaintBrushCallback().radius, painttest::kRadius);

    standin::CloseModifyPanel();
    EXPECT_FALSE(Active());
    EXPECT_TRUE(TheInterface().PromptStack().empty());
    EXPECT_FALSE(Registered());
    EXPECT_EQ(Mode().collisionMesh.getNumVerts(), 0);
    EXPECT_EQ(SnowPaintMod::startPaintButton, nullptr);
    EXPECT_EQ(SnowPaintMod::addButton, nullptr);
}

// A press and release with no drag still records one SnowStroke step but adds no point. Undoing
// that step restores exactly the single point that was set before the press.
TEST_F(SnowBrush, PressAndReleaseMakeOneStepThatChangesNothing) {
    StartBrush();
    Points() = {Point3(1, 2, 3)};
    standin::MouseClick(Top(), kCentre);
    EXPECT_EQ(Steps(), (std::vector<std::wstring>{L"SnowStroke"}));
    EXPECT_EQ(Points().size(), 1u);
    ASSERT_TRUE(standin::Undo());
    ASSERT_EQ(Points().size(), 1u);
    EXPECT_EQ(Points()[0], Point3(1, 2, 3));
}

// The list holds the press at the centre plus three drag events. Each drag event adds 20 points
// (60 in all, as one Stroke adds 20) and triggers one interactive redraw.
TEST_F(SnowBrush, ADragOfManyEventsIsOneStepAndEachEventRedraws) {
    StartBrush();
    const std::size_t redraws = TheInterface().RedrawCount();
    Drag({kCentre, Off(1, 0), Off(2, 0), Off(3, 0)});
    EXPECT_EQ(Steps(), (std::vector<std::wstring>{L"SnowStroke"}));
    EXPECT_EQ(Points().size(), 60u);
    const std::vector<standin::RedrawRecord> all = TheInterface().Redraws();
    // Three redraws for three drag events, so the press itself causes none.
    ASSERT_EQ(TheInterface().RedrawCount() - redraws, 3u);
    EXPECT_EQ(all.back().flags, REDRAW_INTERACTIVE);
}

// Each Stroke adds 20 points, so the first snapshot holds 20 and the second 40. Five undo and redo
// rounds must switch exactly between the two, and each new evaluation of the particles must report
// the matching count.
TEST_F(SnowBrush, UndoAndRedoAlternateBetweenThePressAndTheUndoPoints) {
    StartBrush();
    Stroke();
    const std::vector<Point3> first = Points();
    ASSERT_EQ(first.size(), 20u);
    Stroke();
    const std::vector<Point3> second = Points();
    ASSERT_EQ(second.size(), 40u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(standin::Undo());
        EXPECT_EQ(Points(), first);
        // The evaluated mesh follows: the particle object's own vertices and the points.
        EXPECT_EQ(Eval(particles).size(), first.size());
        ASSERT_TRUE(standin::Redo());
        EXPECT_EQ(Points(), second);
        EXPECT_EQ(Eval(particles).size(), second.size());
    }
    // The first undo goes back to the first stroke's 20 points; the second removes that stroke as
    // well.
    ASSERT_TRUE(standin::Undo());
    ASSERT_TRUE(standin::Undo());
    EXPECT_TRUE(Points().empty());  // undoing the first stroke empties the points
}

// There are two ways to abort mid-drag: a right click while the mode is still on, or the mode
// ending during the drag. Both must drop the 40 points added by the two drags, restore the points
// held at the press, and leave only the earlier SnowStroke step in the history.
TEST_F(SnowBrush, AnAbortRestoresThePressPointsAndLeavesNoStep) {
    StartBrush();
    Stroke();
    const std::vector<Point3> before = Points();
    for (bool byRightClick : {true, false}) {
        SCOPED_TRACE(byRightClick);
        standin::MousePress(Top(), kCentre);
        standin::MouseDrag(Top(), Off(2, 0));
        standin::MouseDrag(Top(), Off(4, 0));
        ASSERT_EQ(Points().size(), before.size() + 40);
        if (byRightClick) {
            standin::MouseRightClick(Top(), Off(4, 0));
            EXPECT_TRUE(Active());
            standin::MouseRelease(Top(), Off(4, 0));
        } else {
            // The mode ends while the left button is still down, so the release that follows
            // arrives after the mode is gone.
            TheInterface().PopCommandMode();  // the mode ends during the drag
            EXPECT_FALSE(Active());
            standin::MouseRelease(Top(), Off(4, 0));
        }
        EXPECT_EQ(Points(), before);
        EXPECT_EQ(Steps(), (std::vector<std::wstring>{L"SnowStroke"}));
    }
}

// A free move only updates the callback's centre fields and causes no redraw. The circle is drawn
// at the new centre only at the host's next redraw.
TEST_F(SnowBrush, FreeMovesMoveTheCircleAtTheNextRedrawOnly) {
    StartBrush();
    Stroke();
    const std::size_t redraws = TheInterface().RedrawCount();
    standin::MouseMove(Top(), Off(30, 10));
    EXPECT_EQ(TheInterface().RedrawCount(), redraws);
    EXPECT_EQ(SnowPaintBrushCallback().centerX, kCentre.x + 30);
    EXPECT_EQ(SnowPaintBrushCallback().centerY, kCentre.y + 10);

    // The redraw draws one open yellow polyline, with z-buffering off and the wireframe and
    // edges-only limits both set.
    TheInterface().RedrawViews(0);
    standin::RecordingGraphicsWindow& gw = standin::ActiveViewport().GW();
    const std::vector<standin::GWCall> lines = gw.CallsOf(GWCallKind::HPolyline);
    ASSERT_EQ(lines.size(), 1u);
    const standin::GWCall& circle = lines[0];
    // The 37 pixels are 36 steps of 10 degrees plus a repeat of the first pixel. Index 9 is a
    // quarter turn, and because screen y grows downward it lands at centre y + r, straight below
    // the centre.
    ASSERT_EQ(circle.pixels.size(), 37u);
    EXPECT_EQ(circle.color, Point3(1.0f, 1.0f, 0.0f));
    EXPECT_FALSE(circle.closed);
    EXPECT_EQ(circle.limits & GW_Z_BUFFER, 0u);
    EXPECT_EQ(circle.limits & (GW_WIREFRAME | GW_EDGES_ONLY), GW_WIREFRAME | GW_EDGES_ONLY);
    const int r = static_cast<int>(painttest::kRadius);
    EXPECT_EQ(circle.pixels[0].x, kCentre.x + 30 + r);
    EXPECT_EQ(circle.pixels[0].y, kCentre.y + 10);
    EXPECT_EQ(circle.pixels[9].x, kCentre.x + 30);  // a quarter turn: straight below the centre
    EXPECT_EQ(circle.pixels[9].y, kCentre.y + 10 + r);
    EXPECT_EQ(circle.pixels[36].x, circle.pixels[0].x);
    EXPECT_EQ(circle.pixels[36].y, circle.pixels[0].y);

    // One marker per point, in stored order, in world space; the state is restored afterwards.
    const std::vector<standin::GWCall> marks = gw.CallsOf(GWCallKind::Marker);
    ASSERT_EQ(marks.size(), Points().size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].point, Points()[i]);
        EXPECT_EQ(marks[i].markerType, SM_DOT_MRKR);
        EXPECT_EQ(marks[i].color, Point3(0.7f, 0.7f, 1.0f));
    }
    // Drawing ends by putting the render limits back to the defaults and marking the whole window
    // for update.
    EXPECT_EQ(gw.RndLimits(), standin::kDefaultRndLimits);
    EXPECT_TRUE(gw.WholeWindowToUpdate());
}

// Each of two particle nodes carries its own paint modifier listing the same ground. Undo walks
// back through the second instance's two strokes and then the first instance's one, and points
// never move from one instance to the other; redo restores only the first instance's points.
TEST_F(SnowBrush, TwoInstancesNeverMixTheirPointsUnderUndo) {
    INode* other = NewParticles(L"other");
    SnowPaintMod* mod2 = AddPaint(other);
    List(mod2, ground);

    StartBrush();
    Stroke();
    const std::vector<Point3> firstPoints = Points();
    standin::CloseModifyPanel();

    StartBrush(other, mod2);
    Stroke();
    Stroke();
    const std::vector<Point3> secondPoints = Points(mod2);
    ASSERT_EQ(secondPoints.size(), 40u);

    ASSERT_TRUE(standin::Undo());
    ASSERT_TRUE(standin::Undo());
    EXPECT_TRUE(Points(mod2).empty());
    EXPECT_EQ(Points(), firstPoints);
    ASSERT_TRUE(standin::Undo());  // the first instance's stroke
    EXPECT_TRUE(Points().empty());
    EXPECT_TRUE(Points(mod2).empty());
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(Points(), firstPoints);
    EXPECT_TRUE(Points(mod2).empty());
}

// A stroke's record stays with the modifier and context it was made on: once they are gone it does
// nothing, even when the same modifier now paints into another context.
TEST_F(SnowBrush, ARecordWhoseModifierOrDataIsGoneDoesNothing) {
    Eval(particles);
    // When keepModifier is true, the modifier survives in b's context after a's removal; when
    // false, it is removed from both nodes. In both cases the undo and redo that follow must not
    // touch the marker points set afterwards.
    for (bool keepModifier : {true, false}) {
        SCOPED_TRACE(keepModifier);
        INode* a = NewParticles(L"a");
        SnowPaintMod* shared = AddPaint(a);
        List(shared, ground);
        INode* b = NewParticles(L"b");
        // The same modifier instance is added to b, so it now has two local contexts; the stroke
        // below is made on a's.
        standin::AddModifier(b, shared);  // one modifier, two contexts
        StartBrush(a, shared);
        Stroke();
        ASSERT_EQ(Points(shared).size(), 20u);
        standin::CloseModifyPanel();
        if (keepModifier) {
            ASSERT_TRUE(standin::RemoveModifier(a, shared));  // a's context and its points go
            Eval(b);
            // After b is evaluated, this marker value lets the check after redo show that the old
            // record never wrote into the modifier's other context.
            Points(shared) = {Point3(5, 5, 5)};
        } else {
            ASSERT_TRUE(standin::RemoveModifier(a, shared));
            ASSERT_TRUE(standin::RemoveModifier(b, shared));  // the modifier goes too
        }
        // The fixture's own modifier gets a marker value too, which the old record must not
        // overwrite either.
        Points() = {Point3(6, 6, 6)};
        ASSERT_TRUE(standin::Undo());
        ASSERT_TRUE(standin::Redo());
        if (keepModifier) {
            EXPECT_EQ(Points(shared), (std::vector<Point3>{Point3(5, 5, 5)}));
        }
        EXPECT_EQ(Points(), (std::vector<Point3>{Point3(6, 6, 6)}));
    }
}

// The frame's record and binding on their own.
TEST(SnowRestoreRecord, EmptyCopiesAreRestoredOrSkippedByStyleAndGoneTargetsAreLeftAlone) {
    // The host is reset before and after, so the bare TriObject and the records do not reach other
    // tests.
    standin::ResetHost();
    TriObject* holder = CreateNewTriObject();
    // The style's last field decides what Restore does with the copy taken while the points were
    // empty. When false, restoring empties the points; when true, the current point stays. Redo
    // brings back the one point in both cases.
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        LifetimeToken token;
        BrushData data;
        const SnowBrushStyle style{L"s", L" r", false, skip};
        SnowRestore record(BrushTarget(holder, token, &data), style);
        data.points = {Point3(1, 1, 1)};
        record.Restore(TRUE);
        EXPECT_EQ(data.points.size(), skip ? 1u : 0u);
        record.Redo();
        EXPECT_EQ(data.points.size(), 1u);
        // Description returns the style's second string exactly, leading space included.
        EXPECT_EQ(record.Description(), MSTR(L" r"));
    }
    // BrushTarget resolves through the token. Once the LifetimeToken is destroyed, both Mod and
    // Data return null, even though the BrushData object still exists.
    BrushData data;
    auto token = std::make_unique<LifetimeToken>();
    const BrushTarget target(holder, *token, &data);
    EXPECT_EQ(target.Data(), &data);
    token.reset();
    EXPECT_EQ(target.Mod(), nullptr);
    EXPECT_EQ(target.Data(), nullptr);
    holder->DeleteThis();
    standin::ResetHost();
}

// The cursors each release loads, shown while idle and while painting.
TEST(PaintCursors, PerRelease) {
    standin::ResetHost();
    {
        // The cursors belong to the procedure instance. On host releases of 2017 and later both
        // are host cursors with ids 155 (idle) and 153 (painting); on earlier releases both are
        // crosses.
        PaintMouseProc proc;
        const standin::CursorInfo idle = standin::DescribeCursor(proc.idleCursor);
        const standin::CursorInfo paint = standin::DescribeCursor(proc.paintCursor);
#if FROSTMANTLE_HOST_RELEASE >= 2017
        EXPECT_EQ(idle.kind, standin::CursorKind::kHost);
        EXPECT_EQ(idle.id, 155);
        EXPECT_EQ(paint.kind, standin::CursorKind::kHost);
        EXPECT_EQ(paint.id, 153);
#else
        EXPECT_EQ(idle.kind, standin::CursorKind::kCross);
        EXPECT_EQ(paint.kind, standin::CursorKind::kCross);
#endif
        // A move with the left button down shows the paint cursor; a free move switches back to
        // the idle one.
        proc.proc(standin::GetViewport(0).GetHWnd(), MOUSE_MOVE, 1, MOUSE_LBUTTON, IPoint2(5, 5));
        EXPECT_EQ(standin::ShownCursor(), proc.paintCursor);
        proc.proc(standin::GetViewport(0).GetHWnd(), MOUSE_FREEMOVE, 0, 0, IPoint2(6, 6));
        EXPECT_EQ(standin::ShownCursor(), proc.idleCursor);
    }
    // Leaving the scope destroys the procedure, and no cursor stays alive after it.
    EXPECT_EQ(standin::LiveCursors(), 0u);  // destroyed with the procedure
    standin::ResetHost();
}

}  // namespace
