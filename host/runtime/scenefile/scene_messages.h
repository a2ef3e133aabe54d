// Message helpers that saving and loading scene files share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/containers.h"
#include "sdk/geom.h"

namespace standin::scenefile {

// "0x0000002A" for Hex(42, 8).
std::string Hex(std::uint64_t v, int digits);
std::string ClassText(SClass_ID sclass, Class_ID cid);
std::string NodeText(std::uint32_t handle, const std::wstring& name);
std::string SdkText(const MaxSDK::Util::Exception& e);
// How messages name a file; scenes in memory are kMemoryName.
std::string PathName(const std::filesystem::path& path);
inline constexpr const char* kMemoryName = "(in memory)";

}  // namespace standin::scenefile
