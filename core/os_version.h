// The operating-system release class, fixed when the program starts.
//
// Codes grow with the release, so callers compare them by order. The codes
// name Windows releases; this system runs on Linux, where every kernel counts
// as the latest class (kLatestVersionCode), so code written against "this
// release or later" takes its modern path.
#pragma once

#include <cstdint>
#include <string_view>

namespace core {

constexpr int32_t kLatestVersionCode = 13;

// The release class of a Windows version number and its service-pack text:
// 0 for 2.x and older, 6 for 3.x, 1/3/4/5 for the 4.x family, 7..9 for 5.x,
// 10..12 for 6.0..6.2, 13 for anything later.
int32_t ClassifyWindowsVersion(uint32_t Major, uint32_t Minor, std::string_view ServicePack);

// The release class of the running system: always kLatestVersionCode.
int32_t GetWindowsVersion();
// Fixed at start; always true.
bool GetVersionFlag();

}  // namespace core
