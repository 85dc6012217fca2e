// Conversion between UTF-16 and Windows code pages, through glibc iconv.
//
// Code pages are named by their Windows numbers (1252, 65001, 1200 ...); 0
// stands for the ANSI code page. Bytes that the code page does not define
// become U+FFFD; characters it cannot represent become "?". An unknown code
// page gives an empty result. Thread-safe (each thread keeps its own
// converters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_dyn_array.h"
#include "core/types.h"

namespace core {

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;
constexpr uint32_t CP_WINDOWS1252 = 1252;
constexpr uint32_t CP_UTF8 = 65001;

// The code page that stands for "ANSI" (CP_ACP): 1252 unless set otherwise.
uint32_t AnsiCodePage();
// Call during start-up, before other threads convert text.
void SetAnsiCodePage(uint32_t CodePage);
// The iconv name of a code page ("CP1252", "UTF-16LE" ...); empty for none.
std::string CodePageCharset(uint32_t CodePage);

// A byte range (From 0-based, Count; buffer's last index High) decoded to UTF-16.
UString CodePageToUnicode(const uint8_t* Bytes, int32_t High, int32_t From, int32_t Count, uint32_t CodePage);
// A UTF-16 range (Start 1-based, Count) encoded in a code page; nil when empty or failed.
TByteDynArray UnicodeToCodePage(std::u16string_view S, int32_t Start, int32_t Count, uint32_t CodePage);
// The whole text in the ANSI code page.
std::string UnicodeToAnsi(std::u16string_view S);

}  // namespace core
