// Byte-oriented text scanners: walk a stream by byte positions, skip over sets
// of ASCII characters, split lines and convert byte ranges to text in the
// stream's encoding (UTF-8, UTF-16 in either byte order, or the ANSI code page).
//
// CreateTextScanner picks the scanner from the byte-order mark. A stream
// without a mark is read as UTF-8 when all of it is strict UTF-8 holding some
// non-ASCII character, and as ANSI otherwise: taking valid UTF-8 for ANSI
// would double-encode it when the text is saved back. Telling them apart reads
// a stream without a mark once, block by block, before the scanner is made.
//
// Failure: the scanners never raise for bad text. A failed conversion sets
// Failed and ErrorText (the class name and the message), and ReadLine stops
// once Failed is set. Errors of the stream itself propagate.
//
// Ownership: a scanner frees its stream in Dispose when OwnsSource is set.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/hook_registry.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "core/types.h"

namespace core {

class TTextScanner : public TRefObject {
 public:
  // Source is borrowed unless OwnsSource. StartOffset: where the text begins
  // (after a byte-order mark).
  TTextScanner(TStream* Source, bool OwnsSource, int32_t StartOffset);

  TStream* Source;
  bool OwnsSource;
  int32_t StartOffset;
  bool AtEnd = false;   // the last refill found no bytes
  bool Failed = false;  // a conversion failed; cleared by Reset
  UString ErrorText;

  // Bytes per character unit: 1, or 2 for UTF-16.
  int32_t UnitSize() const { return UnitSize_; }

  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t P) = 0;
  // Back to the start of the text; clears Failed.
  virtual void Reset() = 0;
  // Chars holds ASCII characters only (bytes and units from 128 on are never
  // in it). SkipUntil stops on a character of the set, SkipWhile on one that
  // is not; both answer false when the text ends first.
  virtual bool SkipUntil(const TCharSet& Chars) = 0;
  virtual bool SkipWhile(const TCharSet& Chars) = 0;
  // The text of the bytes Start .. Start + Count - 1.
  virtual bool GetText(int64_t Start, int32_t Count, UString& Text) = 0;
  // The same as UTF-8.
  virtual bool GetTextUTF8(int64_t Start, int32_t Count, std::string& Text);
  // The byte (or the UTF-16 unit when below 128, else 255) at the position; 0
  // at the end.
  virtual uint8_t CurrentChar() = 0;
  // N bytes forward; false (position unchanged) when the stream ends first.
  virtual bool Skip(int32_t N) = 0;

 protected:
  void Dispose() override;
  int32_t UnitSize_ = 1;
};

// Reads 32768-byte blocks and converts ranges inside the block in place.
class TBufferedScanner : public TTextScanner {
 public:
  static constexpr int32_t BlockSize = 32768;
  using TTextScanner::TTextScanner;

  int64_t BlockStart = 0;     // stream position of Data[0]
  std::vector<uint8_t> Data;  // allocated at the first fill
  int32_t Size = 0;           // bytes valid in Data
  int32_t Pos = 0;            // index of the current byte in Data

  int64_t GetPosition() override { return BlockStart + Pos; }
  void SetPosition(int64_t P) override;
  void Reset() override;
  bool GetText(int64_t Start, int32_t Count, UString& Text) override;
  bool Skip(int32_t N) override;
  // Bytes[Offset .. Offset + Count - 1] as text.
  virtual bool ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) = 0;

 protected:
  // Reads at P; a negative answer is how far before P the stream ended.
  int32_t ReadAt(int64_t P, uint8_t* Buffer, int32_t Count);
  // Loads the block at P (at the end of the stream when P lies past it).
  bool Fill(int64_t P);
  // True when a byte is at Pos, refilling when the block is used up.
  bool EnsureByte();
};

// Text in the ANSI code page.
class TAnsiScanner : public TBufferedScanner {
 public:
  using TBufferedScanner::TBufferedScanner;
  bool SkipUntil(const TCharSet& Chars) override;
  bool SkipWhile(const TCharSet& Chars) override;
  uint8_t CurrentChar() override;
  bool ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) override;

 private:
  bool SkipBytes(const TCharSet& Chars, bool Until);
};

class TUTF8Scanner : public TAnsiScanner {
 public:
  using TAnsiScanner::TAnsiScanner;
  // Straight from the stream, without a round trip through UTF-16.
  bool GetTextUTF8(int64_t Start, int32_t Count, std::string& Text) override;
  bool ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) override;
};

class TUTF16Scanner : public TBufferedScanner {
 public:
  TUTF16Scanner(TStream* Source, bool OwnsSource, int32_t StartOffset, bool IsBigEndian);
  bool BigEndian;
  bool SkipUntil(const TCharSet& Chars) override;
  bool SkipWhile(const TCharSet& Chars) override;
  uint8_t CurrentChar() override;
  bool ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) override;

 private:
  // True when a whole unit is at Pos; a single byte left at the end ends the scan.
  bool EnsureUnit();
  char16_t UnitAt(int32_t I) const;
  bool SkipUnits(const TCharSet& Chars, bool Until);
};

// Makes the scanner for a stream from its first bytes (see the top of this
// file). The scanner is positioned by the caller's first Reset.
using TTextScannerFactory = TTextScanner* (*)(TStream* Stream, bool OwnsStream);
TTextScanner* DefaultTextScannerFactory(TStream* Stream, bool OwnsStream);
// The factory CreateTextScanner calls; the default one unless replaced.
extern TTextScannerFactory TextScannerFactory;
extern ::core::THookEntry TextScannerFactoryEntry;  // marked by whoever fills the slot

// An owned scanner, or nil for a nil stream (or when the factory gives none,
// in which case an owned stream is freed).
TTextScanner* CreateTextScanner(TStream* Stream, bool OwnsStream);

// The next line from the scanner's position: Start and Length (bytes, line
// break excluded). CR LF and LF CR are one break, CR CR and LF LF two; a text
// that ends with a break has no empty last line. False at the end or once the
// scanner has failed. The line's text is GetText(Start, Length).
bool ReadLine(TTextScanner* Scanner, int64_t& Start, int32_t& Length);

// What a byte range holds as far as UTF-8 goes.
enum class TUTF8Kind { Ascii, UTF8, Other };
// Strict UTF-8: no overlong forms, nothing above 10FFFF hex, no sequence cut
// by the end. Encoded surrogates are accepted (the system's own encoders write
// characters outside the Basic Multilingual Plane that way).
TUTF8Kind ClassifyUTF8(const uint8_t* Bytes, size_t Count);
// The same over a stream from From to its end, read in blocks.
TUTF8Kind ClassifyUTF8Stream(TStream* Stream, int64_t From);

}  // namespace core
