// Conversions between wide strings (one Unicode scalar value per unit) and UTF-8: strict ones for the
// file formats, which report where and why they fail, and lenient ones for messages, which never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace standin {

static_assert(sizeof(wchar_t) == 4, "wide strings hold 32-bit code points");

// Where and why a strict conversion failed: `at` is the index of the offending character (encoding) or of
// the first byte of the offending sequence (decoding); `why` is a phrase such as "an overlong UTF-8 form".
struct TextError {
    std::size_t at = 0;
    const char* why = "";
};

// Whether a strict conversion lets U+0000 through; the one rule on which the file formats differ.
enum class Nul { kAllow, kReject };

// Strict encoding: refuses surrogates and values above U+10FFFF (and U+0000 under Nul::kReject). On failure
// `out` holds the part before the offending character.
bool EncodeUtf8(std::wstring_view text, std::string& out, TextError& error, Nul nul);

// Strict decoding: refuses bytes that cannot start a character, sequences cut short, overlong forms,
// surrogates and values above U+10FFFF (and U+0000 under Nul::kReject). On failure `out` holds the part
// before the offending sequence.
bool DecodeUtf8(std::string_view bytes, std::wstring& out, TextError& error, Nul nul);

// Strictly decodes the one character that starts at bytes[pos] (pos < bytes.size()): its length in bytes,
// or 0 when it is malformed.
std::size_t DecodeUtf8Char(std::string_view bytes, std::size_t pos, char32_t& cp);

// Lenient conversions for messages: a unit that is not a Unicode scalar value, or each malformed UTF-8
// sequence (a lead byte and the continuation bytes it takes), becomes U+FFFD; a null pointer is empty.
std::string ToUtf8(std::wstring_view text);
std::string ToUtf8(const wchar_t* text);
std::wstring FromUtf8(std::string_view bytes);
std::wstring FromUtf8(const char* bytes);

}  // namespace standin
