// The viewport mouse driver: what the active mode's procedure hears for presses, drags, releases, free
// moves, right clicks and keys.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/input/command_modes.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/viewport/viewport_runtime.h"

namespace {

using standin::TheInterface;

// One call heard by the procedure. The defaulted equality lets whole sequences be compared at
// once.
struct Event {
    HWND hwnd;
    int msg, point, flags;
    IPoint2 m;
    bool operator==(const Event&) const = default;
};

// Records every call and returns answer; a FALSE answer ends the mode's current sequence.
class RecordingProc : public MouseCallBack {
  public:
    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override {
        events.push_back({hwnd, msg, point, flags, m});
        return answer;
    }
    std::vector<Event> events;
    int answer = TRUE;
};

class TestMode : public CommandMode {
  public:
    // points is the count MouseProc reports, which decides how much of a press, drag and release
    // the procedure hears.
    explicit TestMode(int points) : points_(points) {}
    int Class() override { return VIEWPORT_COMMAND; }
    int ID() override { return 501; }
    MouseCallBack* MouseProc(int* numPoints) override {
        *numPoints = points_;
        return &proc;
    }
    ChangeForegroundCallback* ChangeFGProc() override { return NULL; }
    BOOL ChangeFG(CommandMode*) override { return FALSE; }
    void EnterMode() override { ++entered; }
    void ExitMode() override { ++exited; }
    RecordingProc proc;
    int entered = 0, exited = 0;

  private:
    int points_;
};

class MouseDriverTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
    // The window of viewport 1. Driver calls must target a known viewport window such as this one.
    HWND vp = standin::GetViewport(1).GetHWnd();
    IPoint2 p{10, 20}, q{15, 25}, r{30, 40};
};

TEST_F(MouseDriverTest, ATwoPointModeHearsPressDragsAndRelease) {
    TestMode mode(2);
    TheInterface().PushCommandMode(&mode);
    standin::MousePress(vp, p, MOUSE_SHIFT);
    standin::MouseDrag(vp, q, MOUSE_SHIFT | MOUSE_CTRL);
    standin::MouseDrag(vp, r);
    standin::MouseRelease(vp, r, MOUSE_ALT);
    standin::MouseMove(vp, p);
    // The press is point 0 and adds MOUSE_LBUTTON to the caller's flags. Each drag is a MOUSE_MOVE
    // at point 1 with the button flag. The release is MOUSE_POINT 1 without it. A move with the
    // button up is a free move at point 0 with no flags.
    const std::vector<Event> want = {
        {vp, MOUSE_POINT, 0, MOUSE_SHIFT | MOUSE_LBUTTON, p},
        {vp, MOUSE_MOVE, 1, MOUSE_SHIFT | MOUSE_CTRL | MOUSE_LBUTTON, q},
        {vp, MOUSE_MOVE, 1, MOUSE_LBUTTON, r},
        {vp, MOUSE_POINT, 1, MOUSE_ALT, r},
        {vp, MOUSE_FREEMOVE, 0, 0, p},
    };
    EXPECT_EQ(mode.proc.events, want);
    EXPECT_FALSE(standin::MouseButtonDown());
    // After the release no button is down and no mode owns a sequence.
    EXPECT_EQ(standin::MouseSequenceMode(), nullptr);
}

TEST_F(MouseDriverTest, AOnePointModeHearsThePressAlone) {
    TestMode mode(1);
    TheInterface().PushCommandMode(&mode);
    standin::MousePress(vp, p);
    standin::MouseDrag(vp, q);
    standin::MouseRelease(vp, q);
    // With one point the press ends the sequence, so the drag and release that follow reach
    // nobody.
    ASSERT_EQ(mode.proc.events.size(), 1u);
    EXPECT_EQ(mode.proc.events[0], (Event{vp, MOUSE_POINT, 0, MOUSE_LBUTTON, p}));
}

TEST_F(MouseDriverTest, AProcedureAnsweringFalseEndsItsSequence) {
    TestMode mode(2);
    mode.proc.answer = FALSE;
    TheInterface().PushCommandMode(&mode);
    standin::MousePress(vp, p);
    standin::MouseDrag(vp, q);
    standin::MouseRelease(vp, q);
    // The FALSE answer to the press ended the sequence, so its drag and release were dropped.
    EXPECT_EQ(mode.proc.events.size(), 1u);
    // The next press starts again.
    mode.proc.answer = TRUE;
    // A click is a press and then a release: events 1 and 2, with the release at point 1.
    standin::MouseClick(vp, r);
    ASSERT_EQ(mode.proc.events.size(), 3u);
    EXPECT_EQ(mode.proc.events[2].point, 1);
}

TEST_F(MouseDriverTest, ARightClickAbortsADragElseEndsTheMode) {
    TestMode mode(2);
    TheInterface().PushCommandMode(&mode);
    standin::MousePress(vp, p);
    standin::MouseRightClick(vp, q, MOUSE_CTRL);
    // The abort carries the current point index, 1 during a drag, and adds MOUSE_RBUTTON to the
    // caller's flags.
    EXPECT_EQ(mode.proc.events.back(), (Event{vp, MOUSE_ABORT, 1, MOUSE_CTRL | MOUSE_RBUTTON, q}));
    EXPECT_EQ(TheInterface().GetCommandMode(), &mode);  // the drag ended, not the mode
    standin::MouseDrag(vp, r);                          // the button is still down: nothing heard
    standin::MouseRelease(vp, r);
    EXPECT_EQ(mode.proc.events.size(), 2u);
    // With no sequence running, a right click pops the mode instead.
    standin::MouseRightClick(vp, q);
    EXPECT_EQ(TheInterface().GetCommandMode(), &standin::SelectMode());
    EXPECT_EQ(mode.exited, 1);
    standin::MouseRightClick(vp, q);  // the selection mode stays
    EXPECT_EQ(TheInterface().GetCommandMode(), &standin::SelectMode());
}

TEST_F(MouseDriverTest, AModeLeftDuringADragHearsAbortFirst) {
    TestMode a(2), b(2);
    TheInterface().PushCommandMode(&a);
    standin::MousePress(vp, p);
    standin::MouseDrag(vp, q);
    TheInterface().PushCommandMode(&b);
    // Being covered aborts a's drag at its last position, q, with no flags, before a's ExitMode.
    EXPECT_EQ(a.proc.events.back(), (Event{vp, MOUSE_ABORT, 1, 0, q}));
    EXPECT_EQ(a.exited, 1);
    standin::MouseRelease(vp, r);  // belongs to no sequence now
    EXPECT_TRUE(b.proc.events.empty());
    // a heard the press, the drag and the abort, and nothing after them.
    EXPECT_EQ(a.proc.events.size(), 3u);
}

TEST_F(MouseDriverTest, BadInputIsRefusedAndSendsNothing) {
    TestMode mode(2);
    TheInterface().PushCommandMode(&mode);
    // An unknown window, or a caller passing MOUSE_LBUTTON itself, raises invalid_argument. Calls
    // made out of order raise logic_error.
    EXPECT_THROW(standin::MousePress(reinterpret_cast<HWND>(0x99), p), std::invalid_argument);
    EXPECT_THROW(standin::MousePress(vp, p, MOUSE_LBUTTON), std::invalid_argument);
    EXPECT_THROW(standin::MouseDrag(vp, p), std::logic_error);
    EXPECT_THROW(standin::MouseRelease(vp, p), std::logic_error);
    standin::MousePress(vp, p);
    EXPECT_THROW(standin::MousePress(vp, p), std::logic_error);
    EXPECT_THROW(standin::MouseMove(vp, p), std::logic_error);
    // Only the one valid press reached the procedure.
    EXPECT_EQ(mode.proc.events.size(), 1u);
}

}  // namespace
