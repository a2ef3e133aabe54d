/*
 * Checks the single core interface object through both its Interface face and its
 * CoreInterfaceImpl face: the time and its change listeners, the animation range and animate mode,
 * the prompt line, the redraw record and the node calls that reach the scene. The prompt stack,
 * the prompt history and the redraw record each keep only the newest kRecordLimit entries and
 * count what they dropped. ResetInterface clears all of these without replacing the object. Each
 * test resets the interface and the scene before and after it runs, so listeners, prompts and
 * nodes do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/object.h"

namespace {

using standin::PromptAction;
using standin::PromptEvent;
using standin::RedrawKind;
using standin::RedrawRecord;

// Gives a fixed object name, which CreateObjectNode takes as the new node's name.
class NamedTri : public TriObject {
  public:
    const MCHAR* GetObjectName(bool) const override { return L"Drift"; }
};

class CoreInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetInterface();
        standin::ResetScene();
    }
    void TearDown() override {
        standin::ResetInterface();
        standin::ResetScene();
    }

    // core and ip are the same object, as the first test checks; core is used for the recording
    // accessors the tests read.
    standin::CoreInterfaceImpl& core = standin::TheInterface();
    Interface* ip = GetCOREInterface();
};

TEST_F(CoreInterfaceTest, OneInterfaceAndTheHostsTimeBase) {
    EXPECT_EQ(ip, static_cast<Interface*>(&core));
    EXPECT_EQ(GetTicksPerFrame(), 160);
    EXPECT_EQ(GetFrameRate(), 30);
    // 160 ticks per frame times 30 frames per second gives 4800 ticks per second, which has to
    // equal TIME_TICKSPERSEC.
    EXPECT_EQ(GetTicksPerFrame() * GetFrameRate(), TIME_TICKSPERSEC);
}

// ---- time ------------------------------------------------------------------------------------------

TEST_F(CoreInterfaceTest, FreshTimeAndRange) {
    EXPECT_EQ(ip->GetTime(), 0);
    // The fresh range of 0 to 16000 ticks is 100 frames of 160 ticks each.
    EXPECT_EQ(ip->GetAnimRange(), Interval(0, 16000));
    EXPECT_FALSE(Animating());
}

TEST_F(CoreInterfaceTest, SetTimeTellsListenersInOrderAndRedrawsWhenAsked) {
    std::vector<std::string> heard;
    core.AddTimeChangeListener([&](TimeValue t) {
        // The new time is in place when listeners hear of it.
        heard.push_back("a " + std::to_string(t) + " " + std::to_string(ip->GetTime()));
    });
    // The returned number is the handle that RemoveTimeChangeListener takes.
    int b = core.AddTimeChangeListener([&](TimeValue t) { heard.push_back("b " + std::to_string(t)); });

    // SetTime with its default redraw records one Views redraw at the new time. The later calls
    // pass FALSE and record none, which is why only 320 appears in Redraws.
    ip->SetTime(320);
    EXPECT_EQ(ip->GetTime(), 320);
    ip->SetTime(320);  // no change, no news
    ip->SetTime(-160, FALSE);
    core.RemoveTimeChangeListener(b);
    // An unknown handle is ignored.
    core.RemoveTimeChangeListener(999);
    ip->SetTime(480, FALSE);
    // Only a hears 480 because b was removed. Each of a's entries shows the time twice because
    // GetTime already returns the new time inside the listener.
    EXPECT_EQ(heard, (std::vector<std::string>{"a 320 320", "b 320", "a -160 -160", "b -160", "a 480 480"}));
    EXPECT_EQ(core.Redraws(),
              (std::vector<RedrawRecord>{{RedrawKind::Views, 320, REDRAW_NORMAL, nullptr, FALSE}}));
}

TEST_F(CoreInterfaceTest, ListenerMayMoveTimeOrRemoveItself) {
    int self = 0;
    std::vector<TimeValue> heard;
    // The listener unregisters itself and then sets the time from inside the notification. The
    // nested SetTime(101) finds no listener left, so 100 is heard once and the time ends at 101.
    self = core.AddTimeChangeListener([&](TimeValue t) {
        heard.push_back(t);
        core.RemoveTimeChangeListener(self);
        ip->SetTime(t + 1, FALSE);  // no lock is held while listeners run
    });
    ip->SetTime(100, FALSE);
    EXPECT_EQ(heard, (std::vector<TimeValue>{100}));
    EXPECT_EQ(ip->GetTime(), 101);
}

TEST_F(CoreInterfaceTest, AnimRangeAndAnimateMode) {
    core.SetAnimRange(Interval(-160, 480));
    EXPECT_EQ(ip->GetAnimRange(), Interval(-160, 480));
    // A range whose start equals its end is accepted.
    core.SetAnimRange(Interval(320, 320));
    EXPECT_EQ(ip->GetAnimRange(), Interval(320, 320));
    // A reversed range or NEVER throws and leaves the last accepted range in place.
    EXPECT_THROW(core.SetAnimRange(Interval(480, 0)), std::invalid_argument);
    EXPECT_THROW(core.SetAnimRange(NEVER), std::invalid_argument);
    EXPECT_EQ(ip->GetAnimRange(), Interval(320, 320));

    AnimateOn();
    EXPECT_TRUE(Animating());
    // AnimateOn does not nest: after two calls, a single AnimateOff turns animating off.
    AnimateOn();
    EXPECT_TRUE(Animating());
    AnimateOff();
    EXPECT_FALSE(Animating());
}

TEST_F(CoreInterfaceTest, ResetRestoresEverythingButKeepsTheObject) {
    // Each piece of state is moved away from its default first. The two pops meet one pushed
    // prompt, so the second pop is ignored and the ignored-pop count is non-zero before the reset.
    ip->SetTime(800, FALSE);
    core.AddTimeChangeListener([](TimeValue) { ADD_FAILURE() << "listener survived the reset"; });
    core.SetAnimRange(Interval(0, 10));
    AnimateOn();
    ip->PushPrompt(L"x");
    ip->DisplayTempPrompt(L"t");
    ip->PopPrompt();
    ip->PopPrompt();
    ip->RedrawViews(0);

    standin::ResetInterface();
    // GetCOREInterface still returns the pointer taken before the reset.
    EXPECT_EQ(GetCOREInterface(), ip);
    EXPECT_EQ(ip->GetTime(), 0);
    EXPECT_EQ(ip->GetAnimRange(), Interval(0, 16000));
    EXPECT_FALSE(Animating());
    EXPECT_EQ(core.CurrentPrompt(), L"");
    EXPECT_FALSE(core.TempPromptShown());
    EXPECT_TRUE(core.PromptStack().empty());
    EXPECT_TRUE(core.PromptHistory().empty());
    EXPECT_EQ(core.IgnoredPops(), 0u);
    EXPECT_TRUE(core.Redraws().empty());
    EXPECT_EQ(core.RedrawCount(), 0u);
    // Had the listener survived the reset, this SetTime would call it and fail the test.
    ip->SetTime(160, FALSE);
}

// ---- prompt line -----------------------------------------------------------------------------------

// One call on the prompt line and what the line then shows.
struct PromptStep {
    // Which prompt-line call to make. text is its argument, shown is the line expected after the
    // call, and stack is the expected stack, oldest first.
    enum Op { Push, Pop, Replace, Temp, RemoveTemp } op;
    const MCHAR* text;
    const MCHAR* shown;
    std::vector<std::wstring> stack;
};

TEST_F(CoreInterfaceTest, PromptLineFollowsItsStack) {
    // Temporary prompts cover the top of the stack without entering it, and RemoveTemp brings the
    // top back. A pop while a temporary prompt is up drops both. ReplacePrompt on an empty stack
    // pushes its text, and a null push stores an empty text.
    const PromptStep steps[] = {
        {PromptStep::Pop, nullptr, L"", {}},  // nothing to pop: ignored
        {PromptStep::Push, L"one", L"one", {L"one"}},
        {PromptStep::Push, L"two", L"two", {L"one", L"two"}},
        {PromptStep::Replace, L"deux", L"deux", {L"one", L"deux"}},
        {PromptStep::Temp, L"hint", L"hint", {L"one", L"deux"}},
        {PromptStep::RemoveTemp, nullptr, L"deux", {L"one", L"deux"}},
        {PromptStep::RemoveTemp, nullptr, L"deux", {L"one", L"deux"}},  // none shown: nothing
        {PromptStep::Temp, L"hint", L"hint", {L"one", L"deux"}},
        {PromptStep::Pop, nullptr, L"one", {L"one"}},  // a stack change ends the temporary prompt
        {PromptStep::Pop, nullptr, L"", {}},
        {PromptStep::Pop, nullptr, L"", {}},
        {PromptStep::Replace, L"alone", L"alone", {L"alone"}},
        {PromptStep::Push, nullptr, L"", {L"alone", L""}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Tags any failure with the index of its step.
        SCOPED_TRACE(i);
        const PromptStep& s = steps[i];
        switch (s.op) {
            case PromptStep::Push:
                ip->PushPrompt(s.text);
                break;
            case PromptStep::Pop:
                ip->PopPrompt();
                break;
            case PromptStep::Replace:
                ip->ReplacePrompt(s.text);
                break;
            case PromptStep::Temp:
                // 250 is the duration recorded in each TempShow event; every other event records
                // 0.
                ip->DisplayTempPrompt(s.text, 250);
                break;
            case PromptStep::RemoveTemp:
                ip->RemoveTempPrompt();
                break;
        }
        EXPECT_EQ(core.CurrentPrompt(), s.shown);
        EXPECT_EQ(core.PromptStack(), s.stack);
    }
    // Steps 0 and 10 popped an empty stack. Ignored pops are counted but leave no history entry,
    // and neither does the RemoveTemp with nothing shown.
    EXPECT_EQ(core.IgnoredPops(), 2u);
    // Pop and TempRemove events carry the text shown after the call, not the text that was
    // removed.
    EXPECT_EQ(core.PromptHistory(), (std::vector<PromptEvent>{
                                        {PromptAction::Push, L"one", 0},
                                        {PromptAction::Push, L"two", 0},
                                        {PromptAction::Replace, L"deux", 0},
                                        {PromptAction::TempShow, L"hint", 250},
                                        {PromptAction::TempRemove, L"deux", 0},
                                        {PromptAction::TempShow, L"hint", 250},
                                        {PromptAction::Pop, L"one", 0},
                                        {PromptAction::Pop, L"", 0},
                                        {PromptAction::Replace, L"alone", 0},
                                        {PromptAction::Push, L"", 0},
                                    }));
    // PromptTexts keeps the history entries of one action in order, including the empty text of
    // the null push.
    EXPECT_EQ(core.PromptTexts(PromptAction::Push), (std::vector<std::wstring>{L"one", L"two", L""}));
}

TEST_F(CoreInterfaceTest, StackAndHistoryKeepTheNewestTexts) {
    const std::size_t extra = 7;
    // With kRecordLimit + 7 pushes of "0", "1", "2" and so on, the 7 oldest fall out of both the
    // stack and the history, so both start at "7".
    const std::size_t total = standin::kRecordLimit + extra;
    for (std::size_t i = 0; i < total; ++i) ip->PushPrompt(std::to_wstring(i).c_str());

    EXPECT_EQ(core.CurrentPrompt(), std::to_wstring(total - 1));
    std::vector<std::wstring> stack = core.PromptStack();
    ASSERT_EQ(stack.size(), standin::kRecordLimit);
    EXPECT_EQ(stack.front(), std::to_wstring(extra));
    EXPECT_EQ(core.PromptStackDropped(), extra);
    std::vector<PromptEvent> history = core.PromptHistory();
    ASSERT_EQ(history.size(), standin::kRecordLimit);
    EXPECT_EQ(history.front().text, std::to_wstring(extra));
    EXPECT_EQ(history.back().text, std::to_wstring(total - 1));
    EXPECT_EQ(core.PromptHistoryDropped(), extra);

    // Popping past what is retained empties the line; the dropped texts do not come back.
    for (std::size_t i = 0; i < standin::kRecordLimit + 3; ++i) ip->PopPrompt();
    EXPECT_EQ(core.CurrentPrompt(), L"");
    // kRecordLimit pops empty the retained stack, and the last 3 are ignored.
    EXPECT_EQ(core.IgnoredPops(), 3u);
    EXPECT_EQ(core.PromptHistory().back(), (PromptEvent{PromptAction::Pop, L"", 0}));
    // Each of the kRecordLimit recorded pops pushed one older event out of the full history,
    // adding kRecordLimit to the 7 already dropped.
    EXPECT_EQ(core.PromptHistoryDropped(), extra + standin::kRecordLimit);
}

TEST_F(CoreInterfaceTest, PromptsFromManyThreadsAreAllRecorded) {
    // 8 threads each push 500 texts tagged "thread:index", 4000 in all.
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                ip->PushPrompt((std::to_wstring(t) + L":" + std::to_wstring(i)).c_str());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::vector<std::wstring> pushed = core.PromptTexts(PromptAction::Push);
    // The history keeps at most kRecordLimit entries, so this count holds only while kRecordLimit
    // is at least 4000.
    ASSERT_EQ(pushed.size(), std::size_t(kThreads * kEach));
    // Each thread's texts keep their own order.
    std::vector<int> next(kThreads, 0);
    // next[t] is the index that thread t must show next, so any reordering within one thread fails
    // here.
    for (const std::wstring& s : pushed) {
        std::size_t colon = s.find(L':');
        int t = std::stoi(s.substr(0, colon));
        EXPECT_EQ(std::stoi(s.substr(colon + 1)), next[t]++);
    }
    // The stack saw the pushes in the same interleaving as the history.
    EXPECT_EQ(core.PromptStack(), pushed);
}

// ---- redraws ---------------------------------------------------------------------------------------

TEST_F(CoreInterfaceTest, RedrawsAreCountedAndRecorded) {
    NamedTri target;
    ReferenceTarget* change = &target;
    ip->SetTime(480, FALSE);
    // The time passed to RedrawViews is recorded, not the current time 480. ForceCompleteRedraw
    // records the current time, REDRAW_NORMAL and no change target.
    ip->RedrawViews(160, REDRAW_INTERACTIVE, change);
    ip->RedrawViews(320);
    ip->ForceCompleteRedraw(FALSE);
    EXPECT_EQ(core.Redraws(), (std::vector<RedrawRecord>{
                                  {RedrawKind::Views, 160, REDRAW_INTERACTIVE, change, FALSE},
                                  {RedrawKind::Views, 320, REDRAW_NORMAL, nullptr, FALSE},
                                  {RedrawKind::Complete, 480, REDRAW_NORMAL, nullptr, FALSE},
                              }));
    EXPECT_EQ(core.RedrawCount(), 3u);
}

TEST_F(CoreInterfaceTest, RedrawRecordKeepsTheNewestButCountsAll) {
    const std::size_t total = standin::kRecordLimit + 5;
    // Times run from 0 to kRecordLimit + 4. The first 5 are dropped from the record, but
    // RedrawCount still counts them.
    for (std::size_t i = 0; i < total; ++i) ip->RedrawViews(static_cast<TimeValue>(i));
    EXPECT_EQ(core.RedrawCount(), total);
    std::vector<RedrawRecord> kept = core.Redraws();
    ASSERT_EQ(kept.size(), standin::kRecordLimit);
    EXPECT_EQ(kept.front().time, 5);
    EXPECT_EQ(kept.back().time, static_cast<TimeValue>(total - 1));
}

// ---- nodes -----------------------------------------------------------------------------------------

TEST_F(CoreInterfaceTest, NodeCallsReachTheScene) {
    EXPECT_EQ(ip->GetRootNode(), standin::TheScene().Root());

    // The node takes its name from the object and is parented to the root.
    INode* node = ip->CreateObjectNode(new NamedTri);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), L"Drift");
    EXPECT_EQ(node->GetParentNode(), ip->GetRootNode());
    EXPECT_EQ(ip->GetINodeByName(L"Drift"), node);
    EXPECT_EQ(ip->GetINodeByHandle(node->GetHandle()), node);
    EXPECT_EQ(ip->GetINodeByName(L"Nothing"), nullptr);
    // A null name finds nothing instead of failing.
    EXPECT_EQ(ip->GetINodeByName(nullptr), nullptr);
    EXPECT_THROW(ip->CreateObjectNode(nullptr), std::invalid_argument);

    ip->SetTime(640, FALSE);
    // The handle is read while the node exists, for the lookup after deletion.
    ULONG handle = node->GetHandle();
    // DeleteNode with its default redraw records one Views redraw at the current time, 640.
    ip->DeleteNode(node);
    EXPECT_EQ(ip->GetINodeByHandle(handle), nullptr);
    EXPECT_EQ(core.Redraws(),
              (std::vector<RedrawRecord>{{RedrawKind::Views, 640, REDRAW_NORMAL, nullptr, FALSE}}));

    INode* quiet = ip->CreateObjectNode(new NamedTri);
    // Passing FALSE deletes without a redraw, so the count stays at 1.
    ip->DeleteNode(quiet, FALSE);
    EXPECT_EQ(core.RedrawCount(), 1u);
    // The root node cannot be deleted.
    EXPECT_THROW(ip->DeleteNode(ip->GetRootNode()), MaxSDK::Util::RunTimeException);
}

}  // namespace
