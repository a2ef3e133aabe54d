// The command-mode stack: push, pop, replace, a mode pushed twice, entering and exiting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/input/command_modes.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"

namespace {

using standin::SelectMode;
using standin::TheInterface;

// Shared log of enter and exit calls from every LoggedMode. SetUp clears it, so each test sees
// only its own calls.
std::vector<std::string> events;

class NullProc : public MouseCallBack {
  public:
    int proc(HWND, int, int, int, IPoint2) override { return TRUE; }
};

// Logs each enter and exit under its name and then runs the optional hook. A hook can therefore
// change the stack from inside the call, while the log still shows that call first.
class LoggedMode : public CommandMode {
  public:
    explicit LoggedMode(std::string name) : name_(std::move(name)) {}
    int Class() override { return VIEWPORT_COMMAND; }
    int ID() override { return 500; }
    MouseCallBack* MouseProc(int* numPoints) override {
        *numPoints = 2;
        return &proc_;
    }
    ChangeForegroundCallback* ChangeFGProc() override { return NULL; }
    BOOL ChangeFG(CommandMode*) override { return FALSE; }
    void EnterMode() override {
        events.push_back("enter " + name_);
        if (onEnter) onEnter();
    }
    void ExitMode() override {
        events.push_back("exit " + name_);
        if (onExit) onExit();
    }
    std::function<void()> onEnter, onExit;

  private:
    std::string name_;
    NullProc proc_;
};

// The host is reset before and after each test, so the stack starts with the selection mode alone.
// a, b and c are fresh for each test.
class CommandModesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        events.clear();
    }
    void TearDown() override { standin::ResetHost(); }
    std::vector<CommandMode*> Stack() { return standin::CommandStack(); }
    Interface& ip = TheInterface();
    LoggedMode a{"a"}, b{"b"}, c{"c"};
};

// None of the pop, delete or null calls below may remove or cover the selection mode.
TEST_F(CommandModesTest, TheSelectionModeIsTheBottomAndStays) {
    EXPECT_EQ(ip.GetCommandMode(), &SelectMode());
    EXPECT_EQ(ip.GetCommandStackSize(), 1);
    EXPECT_EQ(SelectMode().Class(), SELECT_COMMAND);
    ip.PopCommandMode();
    ip.DeleteMode(&SelectMode());
    ip.PushCommandMode(nullptr);
    ip.SetCommandMode(nullptr);
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&SelectMode()}));
    EXPECT_EQ(ip.GetCommandStackEntry(0), &SelectMode());
    // Index 0 is the top. An index past the bottom, or a negative one, gives nullptr.
    EXPECT_EQ(ip.GetCommandStackEntry(1), nullptr);
    EXPECT_EQ(ip.GetCommandStackEntry(-1), nullptr);
}

TEST_F(CommandModesTest, PushCoversPopUncovers) {
    ip.PushCommandMode(&a);
    ip.PushCommandMode(&b);
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&b, &a, &SelectMode()}));
    EXPECT_EQ(ip.GetCommandStackEntry(1), &a);
    ip.PopCommandMode();
    ip.PopCommandMode();
    ip.PopCommandMode();  // only the selection mode left: nothing
    // A covered mode exits before the pushed one enters. A pop exits the top before the uncovered
    // mode re-enters.
    EXPECT_EQ(events,
              (std::vector<std::string>{"enter a", "exit a", "enter b", "exit b", "enter a", "exit a"}));
    EXPECT_EQ(ip.GetCommandMode(), &SelectMode());
}

TEST_F(CommandModesTest, AModeIsOnTheStackOnce) {
    ip.PushCommandMode(&a);
    ip.PushCommandMode(&a);  // already on top: nothing
    ip.PushCommandMode(&b);
    ip.PushCommandMode(&a);  // moves up from below
    // Pushing a mode that is already below removes its old entry, so the stack holds three
    // entries, not four.
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&a, &b, &SelectMode()}));
    EXPECT_EQ(events, (std::vector<std::string>{"enter a", "exit a", "enter b", "exit b", "enter a"}));
    ip.PopCommandMode();
    EXPECT_EQ(ip.GetCommandMode(), &b);  // one pop, not two
}

TEST_F(CommandModesTest, SetReplacesTheTop) {
    ip.SetCommandMode(&a);  // over the selection mode: pushed
    ip.PushCommandMode(&b);
    // Set exits and removes only the top, b, and leaves a below c.
    ip.SetCommandMode(&c);
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&c, &a, &SelectMode()}));
    ip.SetCommandMode(&a);  // a leaves its place below and replaces c
    // Only the selection mode remains below a: c was replaced and a's old entry removed.
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&a, &SelectMode()}));
    EXPECT_EQ(events.back(), "enter a");
    ip.SetCommandMode(&SelectMode());
    // Setting the selection mode removes every mode above it; only the top one, a, gets an exit
    // call.
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&SelectMode()}));
    EXPECT_EQ(events.back(), "exit a");
}

TEST_F(CommandModesTest, PushingTheSelectionModeEndsEveryOther) {
    ip.PushCommandMode(&a);
    ip.PushCommandMode(&b);
    events.clear();
    ip.PushCommandMode(&SelectMode());
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&SelectMode()}));
    EXPECT_EQ(events, (std::vector<std::string>{"exit b"}));  // a had exited when b covered it
}

TEST_F(CommandModesTest, DeleteModeTakesAModeFromAnywhere) {
    ip.PushCommandMode(&a);
    ip.PushCommandMode(&b);
    events.clear();
    ip.DeleteMode(&a);  // covered: no call
    EXPECT_TRUE(events.empty());
    ip.DeleteMode(&b);
    EXPECT_EQ(events, (std::vector<std::string>{"exit b"}));
    EXPECT_FALSE(standin::OnCommandStack(&a));
    ip.DeleteMode(&c);  // not on the stack: nothing
    // Deleting an absent mode changes nothing; the stack is the selection mode alone once b and a
    // have gone.
    EXPECT_EQ(ip.GetCommandMode(), &SelectMode());
}

TEST_F(CommandModesTest, ModesMayChangeTheStackAsTheyEnterOrExit) {
    // b, once entered, hands over to c; the stack settles with c entered and b exited.
    b.onEnter = [this] { ip.SetCommandMode(&c); };
    // The hook runs inside b's EnterMode, so the Set to c happens while b's push is still in
    // progress. EnteredMode must then report c, not b.
    ip.PushCommandMode(&a);
    ip.PushCommandMode(&b);
    EXPECT_EQ(Stack(), (std::vector<CommandMode*>{&c, &a, &SelectMode()}));
    EXPECT_EQ(events, (std::vector<std::string>{"enter a", "exit a", "enter b", "exit b", "enter c"}));
    EXPECT_EQ(standin::EnteredMode(), &c);
}

TEST_F(CommandModesTest, ModesThatKeepSwitchingAreStopped) {
    // a and b push each other from EnterMode without end. The host must cut this off with an
    // exception rather than recurse without limit.
    a.onEnter = [this] { ip.PushCommandMode(&b); };
    b.onEnter = [this] { ip.PushCommandMode(&a); };
    EXPECT_THROW(ip.PushCommandMode(&a), MaxSDK::Util::RunTimeException);
    // The host stays usable.
    a.onEnter = b.onEnter = nullptr;
    // The hooks are cleared first so that this recovery call cannot restart the loop.
    ip.SetCommandMode(&SelectMode());
    EXPECT_EQ(ip.GetCommandMode(), &SelectMode());
}

TEST_F(CommandModesTest, AResetCallsNoMode) {
    ip.PushCommandMode(&a);
    events.clear();
    // A reset drops every mode without calling ExitMode and leaves the selection mode as the
    // entered one.
    standin::ResetCommandModes();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ip.GetCommandMode(), &SelectMode());
    EXPECT_EQ(standin::EnteredMode(), &SelectMode());
}

}  // namespace
