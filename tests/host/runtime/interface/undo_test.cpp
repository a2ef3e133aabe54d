/*
 * Undo and redo of the global hold are checked here through Rec records that append each callback
 * and each destruction to one shared log, so every test compares an ordered list of strings such
 * as "undo:a" or "free:a". The fixture empties both the undo history and the log before each test,
 * and Step builds one accepted step from named records. The theHold calls follow the order Begin,
 * then Put, then Accept or Cancel, and the tests show which records survive, when EndHold runs,
 * and what Undo and Redo replay. Other cases cover refusals, nesting, suspension and throwing
 * records.
 */
#include "runtime/interface/undo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/interface.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the records did, in order: "undo:a", "cancel:a", "redo:a", "end:a", "free:a".
std::vector<std::string>& Log() {
    // A function-local static, so the log exists before any Rec destructor writes to it; the
    // fixture clears it before each test.
    static std::vector<std::string> log;
    return log;
}

// Each callback and the destructor append "kind:name" to Log(). `during` runs inside Restore and
// Redo, so a test can look at or disturb the hold while a record is being replayed.
class Rec : public RestoreObj {
  public:
    explicit Rec(std::string n, std::function<void()> during = {})
        : name_(std::move(n)), during_(std::move(during)) {}
    // The hold deletes records it owns or drops, and this entry shows in the log exactly when that
    // happens.
    ~Rec() override { Log().push_back("free:" + name_); }
    // A nonzero isUndo means an undo, zero means a Cancel, and the entry is named after the case.
    void Restore(int isUndo) override {
        Log().push_back((isUndo ? "undo:" : "cancel:") + name_);
        if (during_) during_();
    }
    void Redo() override {
        Log().push_back("redo:" + name_);
        if (during_) during_();
    }
    void EndHold() override { Log().push_back("end:" + name_); }

  private:
    std::string name_;
    std::function<void()> during_;
};

class UndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The undo history is reset before the log is cleared, so records freed by the reset do
        // not show up in this test's log.
        standin::ResetUndo();
        Log().clear();
    }
    void TearDown() override { standin::ResetUndo(); }

    // One accepted step holding records named after `names`.
    static void Step(const wchar_t* stepName, std::initializer_list<const char*> names) {
        theHold.Begin();
        for (const char* n : names) theHold.Put(new Rec(n));
        theHold.Accept(stepName);
    }
};

TEST_F(UndoTest, UndoRestoresNewestFirstAndRedoReplaysInOrder) {
    EXPECT_FALSE(standin::Undo());
    EXPECT_FALSE(standin::Redo());
    Step(L"Move", {"a", "b", "c"});
    // Accepting calls EndHold on every record in the order they were put.
    EXPECT_THAT(Log(), ElementsAre("end:a", "end:b", "end:c"));
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"Move"));

    Log().clear();
    EXPECT_TRUE(standin::Undo());
    // Undo restores the records of a step newest first; Redo below replays them oldest first.
    EXPECT_THAT(Log(), ElementsAre("undo:c", "undo:b", "undo:a"));
    EXPECT_THAT(standin::UndoStepNames(), IsEmpty());
    EXPECT_THAT(standin::RedoStepNames(), ElementsAre(L"Move"));
    // Nothing is left to undo, so Undo reports false.
    EXPECT_FALSE(standin::Undo());

    Log().clear();
    EXPECT_TRUE(standin::Redo());
    EXPECT_THAT(Log(), ElementsAre("redo:a", "redo:b", "redo:c"));
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"Move"));
    EXPECT_FALSE(standin::Redo());
}

TEST_F(UndoTest, StepsUndoLatestFirstAndANewStepClearsRedo) {
    Step(L"one", {"1"});
    Step(L"two", {"2"});
    Step(L"three", {"3"});
    Log().clear();
    standin::Undo();
    standin::Undo();
    // Steps are undone latest first: three, then two.
    EXPECT_THAT(Log(), ElementsAre("undo:3", "undo:2"));
    EXPECT_THAT(standin::RedoStepNames(), ElementsAre(L"two", L"three"));

    Log().clear();
    Step(L"four", {"4"});
    // Accepting a new step first ends its own records, then frees the two waiting redo steps, 3
    // before 2, so Redo has nothing left.
    EXPECT_THAT(Log(), ElementsAre("end:4", "free:3", "free:2"));
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"one", L"four"));
    EXPECT_FALSE(standin::Redo());
}

TEST_F(UndoTest, RecordsSeeWhatTheHoldIsDoing) {
    struct Seen {
        int restoring, isUndo, redoing, holding;
    };
    std::vector<Seen> seen;
    auto look = [&] {
        int isUndo = -1;
        int restoring = theHold.Restoring(isUndo);
        seen.push_back({restoring, isUndo, theHold.Redoing(), theHold.Holding()});
        theHold.Put(new Rec("late"));  // dropped at once: restoring code must not record
    };
    theHold.Begin();
    theHold.Put(new Rec("r", look));
    theHold.Accept(L"step");
    Log().clear();

    standin::Undo();
    standin::Redo();
    ASSERT_EQ(seen.size(), 2u);
    // During Undo the hold reports restoring with isUndo set, and is neither redoing nor holding.
    EXPECT_TRUE(seen[0].restoring && seen[0].isUndo && !seen[0].redoing && !seen[0].holding);
    // During Redo the hold reports redoing only.
    EXPECT_TRUE(!seen[1].restoring && !seen[1].isUndo && seen[1].redoing && !seen[1].holding);
    // Both records put during the replay were freed at once and joined no step.
    EXPECT_THAT(Log(), ElementsAre("undo:r", "free:late", "redo:r", "free:late"));

    int isUndo = -1;
    EXPECT_FALSE(theHold.Restoring(isUndo));
    // After the replay ends, every state flag is back to off.
    EXPECT_FALSE(theHold.RestoreOrRedoing());
}

TEST_F(UndoTest, CancelRestoresWithoutUndoAndDrops) {
    bool cancelling = false;
    theHold.Begin();
    theHold.Put(new Rec("a"));
    theHold.Put(new Rec("b", [&] {
        int isUndo = 1;
        // isUndo starts at 1, so `cancelling` becomes true only if Restoring reports a restore and
        // sets isUndo to 0.
        cancelling = theHold.Restoring(isUndo) && !isUndo;
    }));
    theHold.Cancel();
    EXPECT_TRUE(cancelling);
    // Cancel restores newest first, then frees the records oldest first, and no step is made.
    EXPECT_THAT(Log(), ElementsAre("cancel:b", "cancel:a", "free:a", "free:b"));
    EXPECT_THAT(standin::UndoStepNames(), IsEmpty());
    EXPECT_FALSE(theHold.Holding());
}

TEST_F(UndoTest, PutOutsideAHoldOrWhileSuspendedFreesTheRecord) {
    EXPECT_FALSE(theHold.Holding());
    // With no hold open, the record is freed at once.
    theHold.Put(new Rec("outside"));
    theHold.Begin();
    EXPECT_TRUE(theHold.Holding());
    theHold.Suspend();
    // Suspensions nest: after two Suspend calls one Resume is not enough, so "still" is dropped
    // too.
    theHold.Suspend();
    EXPECT_TRUE(theHold.IsSuspended());
    EXPECT_FALSE(theHold.Holding());
    theHold.Put(new Rec("suspended"));
    theHold.Resume();
    theHold.Put(new Rec("still"));
    theHold.Resume();
    EXPECT_FALSE(theHold.IsSuspended());
    theHold.Put(new Rec("kept"));
    theHold.Accept(L"step");
    EXPECT_THAT(Log(), ElementsAre("free:outside", "free:suspended", "free:still", "end:kept"));
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"step"));
}

TEST_F(UndoTest, NestedHoldsBelongToTheOutermost) {
    theHold.Begin();
    theHold.Put(new Rec("a"));
    theHold.Begin();
    theHold.Put(new Rec("b"));
    theHold.Accept(L"inner");
    EXPECT_TRUE(theHold.Holding());
    theHold.Begin();
    theHold.Put(new Rec("c"));
    theHold.Cancel();  // undoes only what its own Begin collected
    theHold.Put(new Rec("d"));
    theHold.Accept(L"outer");
    // "c" is cancelled and freed right away; the inner Accept made no step of its own, so "a", "b"
    // and "d" are all ended at the outer Accept as one step.
    EXPECT_THAT(Log(), ElementsAre("cancel:c", "free:c", "end:a", "end:b", "end:d"));
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"outer"));

    Log().clear();
    standin::Undo();
    EXPECT_THAT(Log(), ElementsAre("undo:d", "undo:b", "undo:a"));
}

TEST_F(UndoTest, AnEmptyHoldMakesNoStep) {
    Step(L"real", {"a"});
    standin::Undo();
    theHold.Begin();
    // An empty Begin/Accept pair makes no step and so leaves the redo list as it was. The Accept
    // and Cancel that follow have no open Begin and are ignored.
    theHold.Accept(L"empty");
    theHold.Accept(L"unmatched");
    theHold.Cancel();
    EXPECT_THAT(standin::UndoStepNames(), IsEmpty());
    EXPECT_THAT(standin::RedoStepNames(), ElementsAre(L"real"));
}

TEST_F(UndoTest, HistoryKeepsTheLatestSteps) {
    // kMaxUndoSteps + 1 steps are made, one more than the history keeps.
    for (int i = 0; i <= standin::kMaxUndoSteps; ++i) {
        const std::wstring name = L"s" + std::to_wstring(i);
        theHold.Begin();
        theHold.Put(new Rec(std::to_string(i)));
        theHold.Accept(name.c_str());
    }
    const auto names = standin::UndoStepNames();
    ASSERT_EQ(static_cast<int>(names.size()), standin::kMaxUndoSteps);
    EXPECT_EQ(names.front(), L"s1");
    EXPECT_EQ(names.back(), L"s" + std::to_wstring(standin::kMaxUndoSteps));
    // Only the oldest step, s0, is pushed out and its record freed once; s1 becomes the oldest
    // kept step.
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "free:0"), 1);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "free:1"), 0);
}

TEST_F(UndoTest, ResetFreesEverything) {
    Step(L"done", {"a"});
    Step(L"undone", {"b"});
    standin::Undo();
    theHold.Begin();
    theHold.Put(new Rec("open"));
    theHold.Suspend();
    Log().clear();
    standin::ResetUndo();
    // The reset frees the open hold's record first, then the undo step, then the redo step, and
    // also ends the suspension.
    EXPECT_THAT(Log(), ElementsAre("free:open", "free:a", "free:b"));
    EXPECT_FALSE(theHold.Holding());
    EXPECT_FALSE(theHold.IsSuspended());
    EXPECT_THAT(standin::UndoStepNames(), IsEmpty());
    EXPECT_THAT(standin::RedoStepNames(), IsEmpty());
}

TEST_F(UndoTest, UndoDuringAHoldOrARestoreIsRefused) {
    Step(L"step", {"a"});
    theHold.Begin();
    // Undo and Redo throw std::logic_error while a hold is open.
    EXPECT_THROW(standin::Undo(), std::logic_error);
    EXPECT_THROW(standin::Redo(), std::logic_error);
    theHold.Cancel();

    bool refused = false;
    theHold.Begin();
    // The record calls Undo from inside its own restore; that nested call is refused while the
    // outer Undo goes on to succeed.
    theHold.Put(new Rec("reentrant", [&] {
        try {
            standin::Undo();
        } catch (const std::logic_error&) {
            refused = true;
        }
    }));
    theHold.Accept(L"reentrant");
    EXPECT_TRUE(standin::Undo());
    EXPECT_TRUE(refused);
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"step"));
}

TEST_F(UndoTest, ARecordThatThrowsLeavesTheHoldUsable) {
    Step(L"before", {"a"});
    theHold.Begin();
    theHold.Put(new Rec("bad", [] { throw std::runtime_error("restore failed"); }));
    theHold.Accept(L"bad");
    // The exception passes out of Undo, the restoring flag is cleared, and the failed step is gone
    // from the history; the earlier step can still be undone.
    EXPECT_THROW(standin::Undo(), std::runtime_error);
    int isUndo = 0;
    EXPECT_FALSE(theHold.Restoring(isUndo));
    EXPECT_THAT(standin::UndoStepNames(), ElementsAre(L"before"));
    EXPECT_TRUE(standin::Undo());

    theHold.Begin();
    theHold.Put(new Rec("bad", [] { throw std::runtime_error("cancel failed"); }));
    // An exception during Cancel leaves no hold open and no restore in progress.
    EXPECT_THROW(theHold.Cancel(), std::runtime_error);
    EXPECT_FALSE(theHold.RestoreOrRedoing());
    EXPECT_FALSE(theHold.Holding());
}

}  // namespace
