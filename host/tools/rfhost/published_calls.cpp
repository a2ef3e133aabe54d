/*
 * Turns the host's published-function tables and call statuses into readable text. TypeText and
 * StatusText name the codes they know and fall back to the bare number; Signature builds on
 * TypeText, and ListPublishedInterfaces uses Signature to print each interface followed by its
 * functions.
 */
#include "published_calls.h"

#include <cstdio>

#include "base/text.h"
#include "runtime/interface/function_declaration.h"

namespace rfhost {

std::string TypeText(ParamType2 type) {
    const char* name = standin::FunctionTypeName(type);
    // A null name means the host has no name for the code, so code 99 becomes "type 99".
    return name != nullptr ? name : "type " + std::to_string(static_cast<int>(type));
}

std::string Signature(const standin::PublishedFunction& f) {
    std::string s = standin::ToUtf8(f.name) + "(";
    for (std::size_t i = 0; i < f.arguments.size(); ++i) {
        if (i > 0) s += ", ";
        s += standin::ToUtf8(f.arguments[i].name) + ": " + TypeText(f.arguments[i].type);
    }
    return s + ") -> " + TypeText(f.resultType);
}

std::string StatusText(FPStatus status) {
    // Only three statuses have names; any other value is shown as "status N".
    const char* name = status == FPS_OK                 ? "FPS_OK"
                       : status == FPS_FAIL             ? "FPS_FAIL"
                       : status == FPS_NO_SUCH_FUNCTION ? "FPS_NO_SUCH_FUNCTION"
                                                        : nullptr;
    const std::string number = std::to_string(status);
    return name != nullptr ? std::string(name) + " (" + number + ")" : "status " + number;
}

std::string ListPublishedInterfaces() {
    const std::vector<standin::PublishedInterface> all = standin::PublishedInterfaces();
    std::string out = "published interfaces: " + std::to_string(all.size()) + "\n";
    // The formatted pair is 24 characters plus the terminator, since each 32-bit part takes at
    // most eight hex digits; snprintf would truncate anything longer.
    char id[48];
    for (const standin::PublishedInterface& i : all) {
        std::snprintf(id, sizeof id, "(0x%08X, 0x%08X)", static_cast<unsigned>(i.id.PartA()),
                      static_cast<unsigned>(i.id.PartB()));
        out += standin::ToUtf8(i.name) + "  " + id + "\n";
        for (const standin::PublishedFunction& f : i.functions)
            out += "  " + std::to_string(f.id) + "  " + Signature(f) + "\n";
    }
    return out;
}

}  // namespace rfhost
