/*
 * Builds the pieces that scene-file error messages are made from: zero-padded hex numbers, class
 * ids, node labels, the text of SDK exceptions and quoted file paths. The functions keep no state
 * and return a new string.
 */
#include "runtime/scenefile/scene_messages.h"

#include <cstdio>

#include "base/text.h"

namespace standin::scenefile {

std::string Hex(std::uint64_t v, int digits) {
    char buf[32];
    // The width comes from digits and zeros fill the left, so Hex(42, 8) gives 0x0000002A.
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

std::string ClassText(SClass_ID sclass, Class_ID cid) {
    return "class " + Hex(cid.PartA(), 8) + ":" + Hex(cid.PartB(), 8) + " of super class " + Hex(sclass, 8);
}

std::string NodeText(std::uint32_t handle, const std::wstring& name) {
    return "node \"" + ToUtf8(name) + "\" (handle " + std::to_string(handle) + ")";
}

std::string SdkText(const MaxSDK::Util::Exception& e) {
    return ToUtf8(e.GetMessage());
}

std::string PathName(const std::filesystem::path& path) {
    // Appended, not "'" + ...: GCC 12 warns wrongly (-Wrestrict) about inserting at the front.
    std::string name = "'";
    name += path.string();
    name += "'";
    return name;
}

}  // namespace standin::scenefile
