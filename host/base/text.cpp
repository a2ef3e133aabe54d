/*
 * Implements the strict and lenient UTF-8 conversions on one decoder (Decode) and one encoder
 * (Append). Decode reads one sequence and returns either its value or a reason, always with a
 * length that covers the whole sequence. DecodeUtf8 stops at the first reason, while FromUtf8
 * writes U+FFFD and moves on by that length. Append is reached only with scalar values: EncodeUtf8
 * stops first at anything Refusal rejects, and ToUtf8 replaces the rest.
 */
#include "base/text.h"

#include <cstdint>

namespace standin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

constexpr const char* kBadLead = "a byte that cannot start a UTF-8 character";
constexpr const char* kCutShort = "a UTF-8 character cut short";
constexpr const char* kOverlong = "an overlong UTF-8 form";
constexpr const char* kNotCharacter = "a value that is not a Unicode character";
constexpr const char* kZero = "a zero character";

// Surrogates and anything above U+10FFFF fail; every conversion direction shares this test.
bool IsScalarValue(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Picks 1 to 4 bytes by range; callers pass only scalar values. For example, U+20AC is below
// 0x10000 and becomes E2 82 AC.
void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One sequence at bytes[pos]: the character, or `why` it is malformed; `length` covers the lead byte and
// the continuation bytes that belong to it either way, so that a lenient decoder resumes after them.
struct Sequence {
    char32_t cp = 0;
    std::size_t length = 1;
    const char* why = nullptr;
};

// Needs pos < bytes.size().
Sequence Decode(std::string_view bytes, std::size_t pos) {
    const auto b0 = static_cast<std::uint8_t>(bytes[pos]);
    if (b0 < 0x80) return {b0, 1, nullptr};
    // The lead byte gives the number of continuation bytes, its payload bits and the smallest value of
    // that length.
    std::size_t extra;
    char32_t cp, min;
    // Continuation bytes 0x80 to 0xBF and bytes 0xF8 to 0xFF fall through to kBadLead. 0xC0 and
    // 0xC1 pass here but can only yield overlong forms.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return {0, 1, kBadLead};
    }
    std::size_t n = 1;
    // Stops at the end of input or at the first byte that is not a continuation. For E2 82 at the
    // end, n stops at 2 and gives kCutShort with length 2.
    for (; n <= extra && pos + n < bytes.size(); ++n) {
        const auto b = static_cast<std::uint8_t>(bytes[pos + n]);
        if ((b & 0xC0) != 0x80) break;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (n <= extra) return {0, n, kCutShort};
    // C0 80 decodes to 0, which is below 0x80.
    if (cp < min) return {0, n, kOverlong};
    // ED A0 80 gives U+D800 and F4 90 80 80 gives 0x110000; both are refused here.
    if (!IsScalarValue(cp)) return {0, n, kNotCharacter};
    return {cp, n, nullptr};
}

// Why a strict conversion refuses the character `cp`, or null.
const char* Refusal(char32_t cp, Nul nul) {
    // U+0000 is a scalar value, so only `nul` can refuse it.
    if (cp == 0 && nul == Nul::kReject) return kZero;
    return IsScalarValue(cp) ? nullptr : kNotCharacter;
}

}  // namespace

bool EncodeUtf8(std::wstring_view text, std::string& out, TextError& error, Nul nul) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cp = static_cast<char32_t>(text[i]);
        const char* why = Refusal(cp, nul);
        if (why != nullptr) {
            error = {i, why};
            return false;
        }
        Append(out, cp);
    }
    return true;
}

bool DecodeUtf8(std::string_view bytes, std::wstring& out, TextError& error, Nul nul) {
    out.clear();
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence s = Decode(bytes, i);
        // A malformed sequence is reported before the Nul rule is checked.
        const char* why = s.why != nullptr ? s.why : Refusal(s.cp, nul);
        if (why != nullptr) {
            error = {i, why};
            return false;
        }
        out.push_back(static_cast<wchar_t>(s.cp));
        // s.length is at least 1, so the loop always advances.
        i += s.length;
    }
    return true;
}

std::size_t DecodeUtf8Char(std::string_view bytes, std::size_t pos, char32_t& cp) {
    const Sequence s = Decode(bytes, pos);
    // Leaves cp unchanged on failure.
    if (s.why != nullptr) return 0;
    cp = s.cp;
    return s.length;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto cp = static_cast<char32_t>(wc);
        Append(out, IsScalarValue(cp) ? cp : kReplacement);
    }
    return out;
}

std::string ToUtf8(const wchar_t* text) {
    return text != nullptr ? ToUtf8(std::wstring_view(text)) : std::string();
}

std::wstring FromUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence s = Decode(bytes, i);
        // Each malformed sequence becomes exactly one U+FFFD, however many bytes it spans.
        out.push_back(static_cast<wchar_t>(s.why != nullptr ? kReplacement : s.cp));
        i += s.length;
    }
    return out;
}

std::wstring FromUtf8(const char* bytes) {
    return bytes != nullptr ? FromUtf8(std::string_view(bytes)) : std::wstring();
}

}  // namespace standin
