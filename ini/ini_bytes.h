// Small byte-string helpers of the INI units.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/byte_string.h"
#include "core/types.h"

namespace ini {

// A copy of Count bytes at Data (empty for Count <= 0).
inline core::TByteString BytesOf(const void* Data, int32_t Count) {
  return core::TByteString(core::TByteDynArray(Data, Count));
}

// The UTF-16 text of UTF-8 bytes that came from outside: malformed sequences
// read as U+FFFD instead of failing, so reading a damaged document never
// raises.
core::UString DecodeIniBytes(const core::TByteString& Bytes);
core::UString DecodeIniBytes(const uint8_t* Data, int32_t Count);

// True when Text holds a CR or LF: one line of the text form holds a name or
// a value, so such a part would end at the break and its rest become lines
// of their own.
inline bool HoldsLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }
inline bool HoldsLineBreak(std::u16string_view Text) { return Text.find_first_of(u"\r\n") != std::u16string_view::npos; }

}  // namespace ini
