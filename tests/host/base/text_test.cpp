/*
 * Tests the strict and the lenient conversions between wide text and UTF-8. EncodeUtf8 and
 * DecodeUtf8 return whether the whole input converted and fill the output. On failure they set
 * TextError's at, the offending unit index or byte offset, and why, one of the fixed reasons
 * below. Nul decides whether a zero unit counts as an error. ToUtf8 and FromUtf8 never fail: each
 * malformed sequence or unencodable unit becomes one U+FFFD, and a null pointer gives an empty
 * result. DecodeUtf8Char reads one character at a byte offset and returns its length, or 0 when
 * none starts there.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using standin::Nul;
using standin::TextError;

// A wide string from code units, so that surrogates and values past U+10FFFF can be written.
std::wstring W(std::initializer_list<std::uint32_t> units) {
    std::wstring w;
    for (std::uint32_t u : units) w.push_back(static_cast<wchar_t>(u));
    return w;
}

// The reasons are compared with EXPECT_STREQ, so their wording is what the tests hold fixed, not
// their addresses.
const char* const kBadLead = "a byte that cannot start a UTF-8 character";
const char* const kCutShort = "a UTF-8 character cut short";
const char* const kOverlong = "an overlong UTF-8 form";
const char* const kNotCharacter = "a value that is not a Unicode character";
const char* const kZero = "a zero character";

// Well-formed pairs, at the edges of each sequence length and around the surrogates.
struct Valid {
    const char* name;
    std::wstring wide;
    std::string utf8;
};
// Each pair is checked in both directions. The two-, three- and four-byte rows sit at the first
// and last value of their length, so an off-by-one in a length threshold fails here.
const Valid kValid[] = {
    {"empty", L"", ""},
    {"ASCII", L"Snow 42", "Snow 42"},
    {"largest one-byte", W({0x7F}), "\x7F"},
    {"smallest two-byte", W({0x80}), "\xC2\x80"},
    {"largest two-byte", W({0x7FF}), "\xDF\xBF"},
    {"smallest three-byte", W({0x800}), "\xE0\xA0\x80"},
    {"below the surrogates", W({0xD7FF}), "\xED\x9F\xBF"},
    {"above the surrogates", W({0xE000}), "\xEE\x80\x80"},
    {"largest three-byte", W({0xFFFF}), "\xEF\xBF\xBF"},
    {"smallest four-byte", W({0x10000}), "\xF0\x90\x80\x80"},
    {"largest character", W({0x10FFFF}), "\xF4\x8F\xBF\xBF"},
    {"mixed lengths", L"Schnee \u2744 \U0001D11E \u00e9", "Schnee \xE2\x9D\x84 \xF0\x9D\x84\x9E \xC3\xA9"},
};

TEST(Text, ValidTextRoundTripsBothWays) {
    for (const Valid& c : kValid) {
        SCOPED_TRACE(c.name);
        std::string utf8;
        std::wstring wide;
        TextError error;
        // No row contains a zero unit, so Nul::kReject only shows that well-formed text passes
        // under the stricter setting.
        ASSERT_TRUE(standin::EncodeUtf8(c.wide, utf8, error, Nul::kReject));
        EXPECT_EQ(utf8, c.utf8);
        ASSERT_TRUE(standin::DecodeUtf8(c.utf8, wide, error, Nul::kReject));
        EXPECT_EQ(wide, c.wide);
        // The lenient conversions agree on anything well formed.
        EXPECT_EQ(standin::ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(standin::FromUtf8(c.utf8), c.wide);
    }
}

const std::string kFFFD = "\xEF\xBF\xBD";

// Malformed UTF-8: where and why the strict decoder stops, and what the lenient one makes of it (one
// U+FFFD for each malformed sequence).
TEST(Text, MalformedUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t at;
        const char* why;
        std::wstring lenient;
    };
    const std::wstring r = L"\uFFFD";  // the replacement character
    // at is the byte offset of the first byte of the faulty sequence, for example 2 for the stray
    // continuation byte after "ab". The lenient column shows where decoding resumes after each
    // fault.
    const Case cases[] = {
        {"lone continuation byte", "\x80", 0, kBadLead, r},
        {"continuation byte after a character", "ab\xBF", 2, kBadLead, L"ab" + r},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, kBadLead, r + r + r + r + r},
        {"0xFF", "x\xFF-", 1, kBadLead, L"x" + r + L"-"},
        {"overlong two-byte", "\xC1\xBF", 0, kOverlong, r},
        {"overlong zero", "a\xC0\x80!", 1, kOverlong, L"a" + r + L"!"},
        {"overlong three-byte", "\xE0\x9F\xBF", 0, kOverlong, r},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, kOverlong, r},
        {"high surrogate", "\xED\xA0\x80", 0, kNotCharacter, r},
        {"low surrogate", "ok\xED\xBF\xBF", 2, kNotCharacter, L"ok" + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80z", 0, kNotCharacter, r + L"z"},
        {"largest four-byte form", "\xF7\xBF\xBF\xBF", 0, kNotCharacter, r},
        {"two-byte cut at the end", "xy\xC3", 2, kCutShort, L"xy" + r},
        {"three-byte cut at the end", "xy\xE2\x82", 2, kCutShort, L"xy" + r},
        {"four-byte cut at the end", "\xF0\x9F\x98", 0, kCutShort, r},
        {"continuation replaced by ASCII", "\xC3(", 0, kCutShort, r + L"("},
        {"continuation replaced by a lead byte", "\xE2\x82\xC3\xA9", 0, kCutShort, r + L"\u00e9"},
        {"first fault wins", "\xC0\x80\xED\xA0\x80", 0, kOverlong, r + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring out;
        TextError error;
        // Nul::kAllow keeps a zero from being the reported fault, so the overlong form of zero
        // fails as overlong. The strict decoder stops at the first fault and reports only that
        // one.
        ASSERT_FALSE(standin::DecodeUtf8(c.bytes, out, error, Nul::kAllow));
        EXPECT_EQ(error.at, c.at);
        EXPECT_STREQ(error.why, c.why);
        // The lenient decoder writes one U+FFFD per malformed sequence and resumes right after it.
        // A cut sequence's replacement is followed by whatever byte broke it, so a following valid
        // character survives. A refused five-byte lead leaves each of its four continuation bytes
        // to be refused alone, giving five U+FFFD in all.
        EXPECT_EQ(standin::FromUtf8(c.bytes), c.lenient);
    }
}

// Wide text that is not all Unicode scalar values: where the strict encoder stops, and the lenient result
// (one U+FFFD for each such unit).
TEST(Text, WideTextThatIsNotUnicode) {
    struct Case {
        const char* name;
        std::wstring wide;
        std::size_t at;
        std::string lenient;
    };
    // Each wchar_t is taken as one whole code point, not as a UTF-16 unit. Even a correctly paired
    // high and low surrogate fails at unit 0 and becomes two U+FFFD. The all-ones unit, negative
    // where wchar_t is signed, is refused like any value past U+10FFFF.
    const Case cases[] = {
        {"high surrogate", W({'a', 0xD800, 'b'}), 1, "a" + kFFFD + "b"},
        {"low surrogate", W({0xDFFF}), 0, kFFFD},
        {"paired surrogates", W({0xD83D, 0xDE00}), 0, kFFFD + kFFFD},
        {"above U+10FFFF", W({'x', 'y', 0x110000}), 2, "xy" + kFFFD},
        {"negative unit", W({0xFFFFFFFF, 'z'}), 0, kFFFD + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        TextError error;
        ASSERT_FALSE(standin::EncodeUtf8(c.wide, out, error, Nul::kAllow));
        EXPECT_EQ(error.at, c.at);
        // Every unencodable unit is reported with the same reason, whatever its value.
        EXPECT_STREQ(error.why, kNotCharacter);
        EXPECT_EQ(standin::ToUtf8(c.wide), c.lenient);
    }
}

// Every value encodes exactly when it is a scalar value, and decodes back to itself.
TEST(Text, EveryCodePointRoundTrips) {
    // These outputs are reused across iterations, so the size check below also requires each call
    // to replace its output rather than append to it.
    std::string utf8;
    std::wstring wide;
    TextError error;
    // The loop runs one past U+10FFFF, so the first value out of range is checked as well.
    for (std::uint32_t cp = 0; cp <= 0x110000; ++cp) {
        const bool scalar = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        const std::wstring in = W({cp});
        ASSERT_EQ(standin::EncodeUtf8(in, utf8, error, Nul::kAllow), scalar) << std::hex << cp;
        if (!scalar) continue;
        // Length follows the range: 0x7F takes 1 byte, 0x80 and 0x7FF take 2, 0x800 takes 3, and
        // 0x10000 takes 4.
        ASSERT_EQ(utf8.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << std::hex << cp;
        ASSERT_TRUE(standin::DecodeUtf8(utf8, wide, error, Nul::kAllow)) << std::hex << cp;
        ASSERT_EQ(wide, in) << std::hex << cp;
    }
}

TEST(Text, ZeroPassesOnlyWhenAllowed) {
    const std::wstring wide = W({'a', 0, 'b'});
    const std::string utf8 = "a\0b"s;
    std::string encoded;
    std::wstring decoded;
    TextError error;

    ASSERT_TRUE(standin::EncodeUtf8(wide, encoded, error, Nul::kAllow));
    EXPECT_EQ(encoded, utf8);
    ASSERT_TRUE(standin::DecodeUtf8(utf8, decoded, error, Nul::kAllow));
    EXPECT_EQ(decoded, wide);

    // With kReject the zero is an error at unit 1 when encoding and at byte 1 when decoding, and
    // both are reported as a zero character.
    ASSERT_FALSE(standin::EncodeUtf8(wide, encoded, error, Nul::kReject));
    EXPECT_EQ(error.at, 1u);
    EXPECT_STREQ(error.why, kZero);
    ASSERT_FALSE(standin::DecodeUtf8(utf8, decoded, error, Nul::kReject));
    EXPECT_EQ(error.at, 1u);
    EXPECT_STREQ(error.why, kZero);
}

TEST(Text, DecodeCharReadsOneCharacterWithinTheView) {
    char32_t cp = 0;
    const std::string text = "ab\xE2\x9D\x84z";
    // From byte offset 2 the three-byte character is read: the return is its length, 3, and cp
    // receives its code point.
    EXPECT_EQ(standin::DecodeUtf8Char(text, 2, cp), 3u);
    EXPECT_EQ(cp, U'\u2744');
    EXPECT_EQ(standin::DecodeUtf8Char(text, 5, cp), 1u);
    EXPECT_EQ(cp, U'z');
    // A sequence is cut short by the end of the view, whatever lies beyond it.
    EXPECT_EQ(standin::DecodeUtf8Char(std::string_view(text).substr(0, 4), 2, cp), 0u);
    EXPECT_EQ(standin::DecodeUtf8Char(text, 3, cp), 0u);  // a continuation byte
    // The three-byte form of a surrogate is refused like malformed input and returns 0.
    EXPECT_EQ(standin::DecodeUtf8Char("\xED\xA0\x80", 0, cp), 0u);
}

TEST(Text, LenientConversionsKeepZerosAndTakeNullAsEmpty) {
    EXPECT_EQ(standin::ToUtf8(W({'a', 0, 'b'})), "a\0b"s);
    EXPECT_EQ(standin::FromUtf8("a\0b"s), W({'a', 0, 'b'}));
    // The casts select the pointer overloads, which take null as empty text.
    EXPECT_EQ(standin::ToUtf8(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(standin::FromUtf8(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(standin::ToUtf8(L"\u00e9t\u00e9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(standin::FromUtf8("\xC3\xA9t\xC3\xA9"), L"\u00e9t\u00e9");
}

}  // namespace
