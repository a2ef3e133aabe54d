// Mouse cursors: stock and host cursors, the one shown, and the record tests read.
#include "runtime/ui/cursors_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "runtime/interface/host.h"

namespace {

using standin::CursorKind;
using standin::DescribeCursor;

// Resets the whole host before and after each test, so loaded cursors, the shown cursor and the
// change and refusal counters never carry over from one test to the next.
class Cursors : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }
};

// Stock cursors come from LoadCursorW with a null instance, and each name always gives back the
// same handle. DestroyCursor reports success on them, yet the handle still describes as its stock
// kind, and LiveCursors leaves them out.
TEST_F(Cursors, StockCursorsAreSharedAndSurviveDestroy) {
    const HCURSOR cross = LoadCursorW(NULL, IDC_CROSS);
    const HCURSOR arrow = LoadCursorW(NULL, IDC_ARROW);
    ASSERT_NE(cross, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(cross, arrow);
    EXPECT_EQ(LoadCursorW(NULL, IDC_CROSS), cross);
    EXPECT_EQ(DescribeCursor(cross).kind, CursorKind::kCross);
    EXPECT_EQ(DescribeCursor(arrow).kind, CursorKind::kArrow);
    EXPECT_TRUE(DestroyCursor(cross));
    EXPECT_EQ(DescribeCursor(cross).kind, CursorKind::kCross);
    EXPECT_EQ(SetCursor(cross), arrow) << "the arrow is shown at first";
    EXPECT_EQ(standin::LiveCursors(), 0u) << "stock cursors are not counted as loaded";

    // Another instance or name: none.
    auto* module = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    // Only a null instance with a stock id is served. A made-up module, an integer id outside the
    // stock set and a name passed as a string each get null.
    EXPECT_EQ(LoadCursorW(module, IDC_CROSS), nullptr);
    EXPECT_EQ(LoadCursorW(NULL, reinterpret_cast<LPCWSTR>(std::uintptr_t{32513})), nullptr);
    EXPECT_EQ(LoadCursorW(NULL, L"IDC_CROSS"), nullptr);
}

// Each host id gives a new handle on every load, so two loads of one id differ. A destroyed handle
// keeps its record, now of kind kDestroyed, along with its id.
TEST_F(Cursors, HostCursorsAreNewHandlesOfKnownIdsUntilDestroyed) {
    for (const int id : standin::HostCursorIds()) {
        const HCURSOR a = UI::MouseCursors::LoadMouseCursor(id);
        const HCURSOR b = UI::MouseCursors::LoadMouseCursor(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_NE(a, b) << id;
        EXPECT_EQ(DescribeCursor(a).kind, CursorKind::kHost);
        EXPECT_EQ(DescribeCursor(a).id, id);
        EXPECT_TRUE(DestroyCursor(a));
        EXPECT_TRUE(DestroyCursor(b));
        EXPECT_EQ(DescribeCursor(a).kind, CursorKind::kDestroyed);
        EXPECT_EQ(DescribeCursor(a).id, id);
    }
    EXPECT_EQ(standin::LiveCursors(), 0u);
    // The ids loaded by later tests must be in the host list. Ids outside it, including zero and
    // negatives, load nothing.
    for (const int id : {153, 155})
        EXPECT_NE(standin::HostCursorIds().end(), std::ranges::find(standin::HostCursorIds(), id));
    for (const int id : {0, -1, 149, 158, 1000})
        EXPECT_EQ(UI::MouseCursors::LoadMouseCursor(id), nullptr) << id;
}

// Only the first destroy of a loaded cursor succeeds, and it takes LiveCursors from 1 to 0. Null,
// a handle that was never issued and a second destroy all return FALSE.
TEST_F(Cursors, DestroyRefusesWhatItCannotFree) {
    const HCURSOR c = UI::MouseCursors::LoadMouseCursor(153);
    const HCURSOR stray = reinterpret_cast<HCURSOR>(std::uintptr_t{0x1234});
    EXPECT_EQ(standin::LiveCursors(), 1u);
    EXPECT_FALSE(DestroyCursor(NULL));
    EXPECT_FALSE(DestroyCursor(stray));
    EXPECT_EQ(DescribeCursor(stray).kind, CursorKind::kUnknown);
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c)) << "twice";
    EXPECT_EQ(standin::LiveCursors(), 0u);
}

// Only a real change of the shown cursor counts. Setting the arrow over the arrow and paint over
// paint add nothing, while arrow to paint, paint to hidden and hidden to paint make the 3 changes.
TEST_F(Cursors, SetCursorReturnsThePreviousAndCountsOnlyChanges) {
    const HCURSOR arrow = LoadCursorW(NULL, IDC_ARROW);
    const HCURSOR paint = UI::MouseCursors::LoadMouseCursor(155);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(SetCursor(arrow), arrow);
    EXPECT_EQ(standin::CursorChanges(), 0) << "showing what is shown changes nothing";
    EXPECT_EQ(SetCursor(paint), arrow);
    EXPECT_EQ(SetCursor(paint), paint);
    EXPECT_EQ(SetCursor(NULL), paint);
    EXPECT_EQ(standin::ShownCursor(), nullptr) << "hidden";
    EXPECT_EQ(SetCursor(paint), nullptr);
    EXPECT_EQ(standin::CursorChanges(), 3);

    // Destroying the shown cursor leaves it shown; it can no longer be set, nor can a stray handle.
    ASSERT_TRUE(DestroyCursor(paint));
    EXPECT_EQ(DescribeCursor(GetCursor()).kind, CursorKind::kDestroyed);
    // Once destroyed, paint stays shown, and moving to the arrow still works and is the 4th
    // change. Setting the destroyed paint and setting a stray handle both return null and leave
    // the arrow shown, which gives the 2 refused calls.
    EXPECT_EQ(SetCursor(arrow), paint);
    EXPECT_EQ(SetCursor(paint), nullptr);
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(std::uintptr_t{0x1234})), nullptr);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(standin::CursorChanges(), 4);
    EXPECT_EQ(standin::RefusedCursorCalls(), 2);
}

// ResetCursors alone clears the counters and shows the arrow again. It forgets every handle, so an
// old one describes as kUnknown and can't be destroyed, and a fresh load returns a different
// value.
TEST_F(Cursors, ResetForgetsEverythingAndOldHandlesStayUnknown) {
    const HCURSOR kept = UI::MouseCursors::LoadMouseCursor(153);
    SetCursor(kept);
    SetCursor(reinterpret_cast<HCURSOR>(std::uintptr_t{0x1234}));
    standin::ResetCursors();
    EXPECT_EQ(standin::LiveCursors(), 0u);
    EXPECT_EQ(standin::CursorChanges(), 0);
    EXPECT_EQ(standin::RefusedCursorCalls(), 0);
    EXPECT_EQ(DescribeCursor(GetCursor()).kind, CursorKind::kArrow);
    EXPECT_EQ(DescribeCursor(kept).kind, CursorKind::kUnknown);
    EXPECT_FALSE(DestroyCursor(kept));
    EXPECT_NE(UI::MouseCursors::LoadMouseCursor(153), kept) << "handles are never reused";
}

}  // namespace
