// Tab bounds, the host heap's failure hooks and commit limit, the SDK exceptions and WStr formatting.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "base/commit_limit.h"
#include "base/heap.h"
#include "sdk/containers.h"

namespace {

// ---- Tab -------------------------------------------------------------------------------------------
Tab<int> TabOf(int n) {
    // Each Append copies one int from the loop variable's address, so TabOf(3) holds {0, 1, 2},
    // whose sum of 3 the checks below rely on.
    Tab<int> t;
    for (int i = 0; i < n; ++i) t.Append(1, &i);
    return t;
}

// Each case makes one bad access on a fresh {0, 1, 2}. It expects a TabOutOfRangeException whose
// message holds both the offending index and "count 3", and it expects the tab to be unchanged
// afterwards.
TEST(Tab, OutOfRangeAccessThrowsNamingIndexAndCount) {
    struct Case {
        const char* name;
        std::function<void(Tab<int>&)> access;
        // Delete(2, 2) would remove indices 2 and 3, so its message names 3, one past the last
        // element.
        const wchar_t* index;  // as the message names it
    };
    // The source value for Insert and Append. Those lambdas capture it by reference.
    const int v = 7;
    const Case cases[] = {
        {"index -1", [](Tab<int>& t) { (void)t[-1]; }, L"-1"},
        {"index Count()", [](Tab<int>& t) { (void)t[3]; }, L"3"},
        {"const index", [](Tab<int>& t) { (void)std::as_const(t)[42]; }, L"42"},
        {"Addr past the end", [](Tab<int>& t) { (void)t.Addr(3); }, L"3"},
        {"Insert past the end", [&](Tab<int>& t) { t.Insert(4, 1, &v); }, L"4"},
        {"Delete past the end", [](Tab<int>& t) { t.Delete(2, 2); }, L"3"},
        {"Delete at a negative index", [](Tab<int>& t) { t.Delete(-1, 1); }, L"-1"},
        {"negative SetCount", [](Tab<int>& t) { t.SetCount(-2); }, L"-2"},
        {"negative Append", [&](Tab<int>& t) { t.Append(-1, &v); }, L"-1"},
    };
    // A new tab for each case keeps one case's outcome from reaching the next.
    for (const Case& c : cases) {
        Tab<int> t = TabOf(3);
        try {
            c.access(t);
            // Reached only if the access returned normally.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const MaxSDK::Util::TabOutOfRangeException& e) {
            const std::wstring& msg = e.GetMessage();
            EXPECT_NE(msg.find(c.index), std::wstring::npos) << c.name;
            EXPECT_NE(msg.find(L"count 3"), std::wstring::npos) << c.name;
        }
        // A refused change leaves the contents alone.
        ASSERT_EQ(t.Count(), 3) << c.name;
        // 0 + 1 + 2 = 3 shows that the elements themselves are untouched, not just the count.
        EXPECT_EQ(t[0] + t[1] + t[2], 3) << c.name;
    }
}

TEST(Tab, EditsWithinRange) {
    Tab<int> t = TabOf(5);
    // Deleting two elements from index 1 of {0, 1, 2, 3, 4} drops 1 and 2.
    t.Delete(1, 2);
    EXPECT_EQ((std::vector<int>(t.begin(), t.end())), (std::vector<int>{0, 3, 4}));
    const int more[] = {8, 9};
    // Inserting at Count(), the end, is allowed, and Insert returns the index it inserted at.
    EXPECT_EQ(t.Insert(3, 2, more), 3);
    EXPECT_EQ((std::vector<int>(t.begin(), t.end())), (std::vector<int>{0, 3, 4, 8, 9}));
    // A zero-length delete at Count() is accepted, not refused as out of range.
    t.Delete(5, 0);  // nothing at the end
    EXPECT_EQ(t.Count(), 5);
    // Appending a part of itself survives the growth that moves the elements.
    t.Shrink();
    t.Append(4, t.Addr(1));
    EXPECT_EQ((std::vector<int>(t.begin(), t.end())), (std::vector<int>{0, 3, 4, 8, 9, 3, 4, 8, 9}));
    Tab<int> empty;
    // Addr on an empty tab yields nullptr, while operator[] on it throws.
    EXPECT_EQ(empty.Addr(0), nullptr);
    EXPECT_THROW((void)empty[0], MaxSDK::Util::OutOfRangeException);
}

// ---- host heap -------------------------------------------------------------------------------------
struct HostObject : MaxHeapOperators {
    // The payload gives each object a fixed size, which the commit-limit test divides into kBig to
    // get an element count.
    double payload[4] = {};
};

class HostHeap : public testing::Test {
  protected:
    // Resets the failure setting after each test, so a FailAllocations call never reaches later
    // tests.
    void TearDown() override { standin::ResetAllocationFailures(); }
};

// With two allocations allowed, a and b succeed and every later allocation fails. This holds for
// plain and nothrow new, for arrays, for Tab objects and for HeapAllocate.
TEST_F(HostHeap, FailsAfterTheAllowedCount) {
    standin::FailAllocations(2);
    std::unique_ptr<HostObject> a(new HostObject);
    std::unique_ptr<HostObject> b(new (std::nothrow) HostObject);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(new (std::nothrow) HostObject, nullptr);
    // The throwing form raises bad_alloc from new, so the delete is never reached.
    EXPECT_THROW(delete new HostObject, std::bad_alloc);
    EXPECT_THROW(delete[] new HostObject[3], std::bad_alloc);
    EXPECT_EQ(new (std::nothrow) HostObject[3], nullptr);
    // Objects of host classes fail alike.
    EXPECT_THROW(delete new Tab<int>, std::bad_alloc);
    EXPECT_EQ(standin::HeapAllocate(16), nullptr);

    // After the reset, both throwing and nothrow allocations succeed again.
    standin::ResetAllocationFailures();
    std::unique_ptr<HostObject> c(new HostObject);
    std::unique_ptr<HostObject[]> d(new (std::nothrow) HostObject[3]);
    EXPECT_NE(d, nullptr);
}

TEST_F(HostHeap, ZeroAllowedFailsAtOnce) {
    // With zero allowed, the very first allocation fails; a negative count is treated the same
    // way.
    standin::FailAllocations(0);
    EXPECT_EQ(new (std::nothrow) HostObject, nullptr);
    standin::FailAllocations(-5);
    EXPECT_EQ(new (std::nothrow) HostObject, nullptr);
}

// Large blocks beyond what the machine can commit fail as the heap documents; small ones are not checked.
TEST_F(HostHeap, LargeBlocksBeyondTheCommitLimitFail) {
    // 4 << 20 is 4,194,304 bytes, twice the "2M" limit set next.
    constexpr std::size_t kBig = std::size_t(4) << 20;
    standin::ScopedCommitLimit limit("2M");
    EXPECT_EQ(standin::HeapAllocate(kBig), nullptr);
    // kBig / sizeof(HostObject) elements make an array of about kBig bytes, so the array forms hit
    // the limit too.
    EXPECT_EQ(new (std::nothrow) HostObject[kBig / sizeof(HostObject)], nullptr);
    EXPECT_THROW(delete[] new HostObject[kBig / sizeof(HostObject)], std::bad_alloc);
    // A block of exactly kCommitCheckFrom bytes still fits under a 2M limit.
    void* within = standin::HeapAllocate(standin::kCommitCheckFrom);
    EXPECT_NE(within, nullptr);
    standin::HeapFree(within);

    // With a limit of "0", the small object is still allocated because it is below the checked
    // size, while a kCommitCheckFrom block now fails. So blocks of that size are checked.
    standin::ScopedCommitLimit zero("0");
    std::unique_ptr<HostObject> small(new HostObject);
    EXPECT_EQ(standin::HeapAllocate(standin::kCommitCheckFrom), nullptr);
}

TEST_F(HostHeap, ConstructorExceptionReleasesTheBlock) {
    struct Throwing : MaxHeapOperators {
        // The constructor always throws, so new allocates a block that must be released without
        // any delete expression running.
        Throwing() { throw std::runtime_error("ctor"); }
    };
    // Under the address sanitizer a leak here is reported.
    EXPECT_THROW(delete new Throwing, std::runtime_error);
    // The nothrow form only changes how allocation failure is reported; the constructor's
    // exception still propagates.
    EXPECT_THROW(delete new (std::nothrow) Throwing, std::runtime_error);
}

// ---- exceptions ------------------------------------------------------------------------------------
TEST(Exceptions, UnsupportedHostCallNamesTheCall) {
    try {
        // Caught as RunTimeException. The message is a fixed prefix followed by the call name
        // given.
        throw UnsupportedHostCall("Interface::FileOpen");
    } catch (const MaxSDK::Util::RunTimeException& e) {
        EXPECT_EQ(e.GetMessage(), L"host call not supported by the stand-in: Interface::FileOpen");
    }
}

// ---- BitArray --------------------------------------------------------------------------------------
TEST(BitArray, CountsSetBits) {
    // All 100 bits start clear.
    BitArray b(100);
    EXPECT_EQ(b.NumberSet(), 0);
    EXPECT_TRUE(b.IsEmpty());
    b.Set(0);
    b.Set(99);
    b.Set(50, 1);
    // Setting bit 50 twice still counts once, so bits 0, 50 and 99 give 3.
    b.Set(50, 1);
    EXPECT_EQ(b.NumberSet(), 3);
    // Growing to 120 with the second argument 1 keeps the 3 set bits and adds clear ones.
    b.SetSize(120, 1);
    EXPECT_EQ(b.NumberSet(), 3);
    b.SetAll();
    EXPECT_EQ(b.NumberSet(), 120);
    // Resizing without that argument clears everything, even bit 0 that SetAll had set.
    b.SetSize(10);
    EXPECT_EQ(b.NumberSet(), 0);
}

TEST(BitArray, ExclusiveOrKeepsTheLeftSize) {
    BitArray a(70), b(70);
    for (int i : {0, 3, 64, 69}) a.Set(i);
    for (int i : {3, 5, 64}) b.Set(i);
    // {0, 3, 64, 69} ^ {3, 5, 64} leaves {0, 5, 69}, as the loop checks bit by bit.
    const BitArray x = a ^ b;
    ASSERT_EQ(x.GetSize(), 70);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(x[i], (i == 0 || i == 5 || i == 69) ? 1 : 0) << i;
    EXPECT_EQ(a.NumberSet(), 4);  // ^ leaves its operands alone
    BitArray& same = a;
    // XOR through a reference to itself.
    a ^= same;  // with itself: every bit clears
    EXPECT_TRUE(a.IsEmpty());
    // Sizes differ: missing bits count as clear, extra ones are ignored.
    BitArray shortOne(2), longOne(5);
    shortOne.Set(1);
    longOne.SetAll();
    // The result takes the left size. For {1} ^ {0..4}, only bits 0 and 1 are compared, leaving
    // bit 0 set.
    EXPECT_EQ((shortOne ^ longOne).GetSize(), 2);
    EXPECT_EQ((shortOne ^ longOne).NumberSet(), 1);
    // {0..4} ^ {1} keeps size 5 and leaves bits 0, 2, 3 and 4 set: 4 bits, with bit 1 clear.
    EXPECT_EQ((longOne ^ shortOne).NumberSet(), 4);
    EXPECT_EQ((longOne ^ shortOne)[1], 0);
}

// ---- WStr::printf ----------------------------------------------------------------------------------
TEST(WStr, PrintfFollowsThePlatformWideConventions) {
    struct Case {
        const char* name;
        std::function<void(WStr&)> format;
        std::wstring expected;
    };
    // In the width case, "%-6s" pads "ab" to six on the right, "%5.2f" gives " 3.14", and "%*d"
    // takes width 4 from the arguments, giving "   7". In the I64 case, the extremes of both
    // 64-bit types must print in full.
    const Case cases[] = {
        {"%s takes wide text", [](WStr& s) { s.printf(L"<%s>", L"snow"); }, L"<snow>"},
        {"%ls takes wide text", [](WStr& s) { s.printf(L"<%ls>", L"snow"); }, L"<snow>"},
        {"%hs takes narrow text", [](WStr& s) { s.printf(L"<%hs>", "snow"); }, L"<snow>"},
        {"%S takes narrow text", [](WStr& s) { s.printf(L"<%S>", "snow"); }, L"<snow>"},
        {"%c takes a wide char", [](WStr& s) { s.printf(L"%c%c", L'\u00e9', L'x'); }, L"\u00e9x"},
        {"%C takes a narrow char", [](WStr& s) { s.printf(L"%C", 'q'); }, L"q"},
        {"width and precision", [](WStr& s) { s.printf(L"[%-6s|%5.2f|%*d]", L"ab", 3.14159, 4, 7); },
         L"[ab    | 3.14|   7]"},
        {"I64", [](WStr& s) { s.printf(L"%I64d %I64u", INT64_MIN, UINT64_MAX); },
         L"-9223372036854775808 18446744073709551615"},
        {"I32 and I", [](WStr& s) { s.printf(L"%I32d %Iu", -5, std::size_t{1} << 40); }, L"-5 1099511627776"},
        {"percent", [](WStr& s) { s.printf(L"100%% of %d", 3); }, L"100% of 3"},
        {"hex and pointers-size", [](WStr& s) { s.printf(L"%08x %zu", 0xBEEFu, std::size_t{9}); },
         L"0000beef 9"},
        {"null format", [](WStr& s) { s.printf(nullptr); }, L""},
    };
    for (const Case& c : cases) {
        // Starting from "previous" shows that printf replaces the contents rather than appending.
        WStr s(L"previous");
        c.format(s);
        EXPECT_EQ(s.str(), c.expected) << c.name;
    }
}

TEST(WStr, PrintfGrowsForLongText) {
    // The result is 100,003 characters: the text, the bar and "42".
    const std::wstring longText(100000, L'w');
    WStr s;
    s.printf(L"%s|%d", longText.c_str(), 42);
    EXPECT_EQ(s.str(), longText + L"|42");
}

// Each case must throw a RunTimeException naming WStr::printf.
TEST(WStr, PrintfRefusesWhatItCannotFormat) {
    struct Case {
        const char* name;
        std::function<void(WStr&)> format;
    };
    const Case cases[] = {
        {"invalid narrow text", [](WStr& s) { s.printf(L"%hs", "bad \xff byte"); }},
        {"invalid narrow char", [](WStr& s) { s.printf(L"%C", '\xff'); }},
        {"incomplete conversion", [](WStr& s) { s.printf(L"50%"); }},
        {"too long", [](WStr& s) { s.printf(L"%*d", 1 << 21, 1); }},
    };
    for (const Case& c : cases) {
        WStr s(L"kept");
        try {
            c.format(s);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const MaxSDK::Util::RunTimeException& e) {
            EXPECT_NE(e.GetMessage().find(L"WStr::printf"), std::wstring::npos) << c.name;
        }
        // A refused format leaves the earlier contents in place.
        EXPECT_EQ(s.str(), L"kept") << c.name;
    }
}

}  // namespace
