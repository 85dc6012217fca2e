// The line parser of the INI text form: splits UTF-8 text into lines and
// tells each line's kind and the byte ranges of its parts.
//
// Line kinds (the first non-blank byte decides):
//   ilkText    empty line; ";" or "=" first; a "[" without "]"; anything else
//   ilkKey     name "=" value (the name is never empty; the value may hold "=")
//   ilkSection "[" name "]" (the rest of the line is ignored)
//   ilkObject  "object" [name][":" type] (the last ":" splits name and type)
//   ilkEnd     "end" (the rest of the line is ignored)
// Blanks are the bytes 0..31 except CR and LF, and the space. Line breaks are
// CR LF, LF CR, a lone CR or a lone LF; the last line may have none.
//
// The parser never fails: every byte sequence is a sequence of lines. It only
// reads inside [0, EndPos) of the text it was set up over, and keeps positions
// of the next CR and LF so that finding line ends costs O(text) in total, also
// for text with only one kind of break.
#pragma once

#include <cstdint>

#include "core/byte_string.h"
#include "core/types.h"

namespace ini {

class TIniItem;

enum TIniLineKind : int32_t { ilkText = 0, ilkKey = 1, ilkSection = 2, ilkObject = 3, ilkEnd = 4 };
enum TIniLineBreak : int32_t { ilbNone = 0, ilbCRLF = 1, ilbLFCR = 2, ilbCR = 3, ilbLF = 4 };

struct TIniParser {
  // Byte ranges of the current line's parts inside Text (0-based).
  int32_t NameStart = 0, NameLength = 0;
  int32_t ValueStart = 0, ValueLength = 0;
  core::TByteString Text;
  int32_t Position = 0;   // next byte to read
  int32_t EndPos = 0;     // end of the text
  int32_t LineStart = 0;  // where the current line began
  int32_t Indent = 0;     // leading blank bytes of the current line
  int32_t LineBreak = ilbNone;
  int32_t LineEnd = 0;  // position of the current line's break (or EndPos)

  // Search caches: position of the next CR / LF at or after the position they
  // were computed from (EndPos when there is none).
  int32_t NextCR = -1, NextLF = -1;
  const uint8_t* Data = nullptr;
};

// Points the parser at a text: position 0, end = its length.
void IniParserInit(TIniParser& Parser, const core::TByteString& Text);
// Renders any item to UTF-8 text (a bytes saver) and points the parser at it.
void IniParserInitFromItem(TIniParser& Parser, TIniItem* Item);

// Reads the next line, fills the parts and returns its kind. At the end of the
// text it returns ilkText with empty parts; callers test Position < EndPos.
TIniLineKind IniParserNext(TIniParser& Parser);

// The name / value part of the current line. A part that is the whole text
// shares its bytes; any other part is copied.
core::TByteString IniParserGetName(const TIniParser& Parser);
core::TByteString IniParserGetValue(const TIniParser& Parser);
core::UString IniParserGetNameText(const TIniParser& Parser);

// Matches Keyword (lower-case ASCII) at Position, folding ASCII capitals of the
// text. Fails when fewer bytes remain, when a letter, digit or underscore
// follows, or when the first non-blank byte after it is "=". On success moves
// Position past the keyword and the blanks after it.
bool IniParserMatchKeyword(const uint8_t* Text, int32_t& Position, int32_t End, const char* Keyword);
// Moves Position back over blank bytes, not below Low.
int32_t IniParserTrimRight(const uint8_t* Text, int32_t Position, int32_t Low = 0);

// True for the blank bytes of the text form.
bool IsIniBlank(uint8_t Byte);

}  // namespace ini
