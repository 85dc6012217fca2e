/*
 * Reads text in several encodings through one scanner interface that works block by block.
 * DefaultTextScannerFactory picks the class from the byte-order mark or a strict UTF-8 check, and
 * ReadLine drives any scanner with SkipUntil, CurrentChar and Skip. TBufferedScanner holds one
 * block: BlockStart is its place in the stream, Pos the place in the block and Size the valid
 * bytes, and Fill is what moves it. Positions and lengths count bytes in every encoding; the
 * derived classes differ in character width and in ConvertText.
 */
#include "core/text_scanner.h"

#include <algorithm>
#include <span>

#include "core/code_pages.h"
#include "core/log.h"
#include "core/unicode_converter.h"
#include "core/utf8.h"

namespace core {

namespace {

constexpr uint8_t kScanCR = 13, kScanLF = 10;

// An incremental strict UTF-8 check, so a stream can be classified block by
// block with sequences straddling the blocks.
class TUTF8Checker {
 public:
  // Pending_ counts the continuation bytes still due and outlives the call, so a sequence may go
  // on in the next block. For E2 82 AC, E2 sets it to 2, and 82 and AC bring it back to 0.
  bool Feed(const uint8_t* Bytes, size_t Count) {
    for (size_t i = 0; i < Count; ++i) {
      const uint8_t b = Bytes[i];
      if (Pending_ > 0) {
        if (b < Low_ || b > High_) return Valid_ = false;
        // The narrowed range holds just for the byte right after the lead; later ones take the
        // full 80 to BF.
        Low_ = 0x80, High_ = 0xBF;
        --Pending_;
        continue;
      }
      if (b < 0x80) continue;
      NonAscii_ = true;
      if (b >= 0xC2 && b <= 0xDF) {
        Start(1, 0x80, 0xBF);
      } else if (b == 0xE0) {
        // After E0 a byte below A0 would be an overlong form, as would one below 90 after F0.
        // After F4 a byte above 8F would pass U+10FFFF.
        Start(2, 0xA0, 0xBF);
      } else if (b >= 0xE1 && b <= 0xEF) {
        Start(2, 0x80, 0xBF);
      } else if (b == 0xF0) {
        Start(3, 0x90, 0xBF);
      } else if (b >= 0xF1 && b <= 0xF3) {
        Start(3, 0x80, 0xBF);
      } else if (b == 0xF4) {
        Start(3, 0x80, 0x8F);
      } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a sequence.
        return Valid_ = false;
      }
    }
    return true;
  }
  TUTF8Kind Finish() const {
    // A sequence still open at the end is invalid too.
    if (!Valid_ || Pending_ > 0) return TUTF8Kind::Other;
    return NonAscii_ ? TUTF8Kind::UTF8 : TUTF8Kind::Ascii;
  }

 private:
  void Start(int Pending, uint8_t Low, uint8_t High) { Pending_ = Pending, Low_ = Low, High_ = High; }
  int Pending_ = 0;
  uint8_t Low_ = 0x80, High_ = 0xBF;
  bool Valid_ = true, NonAscii_ = false;
};

bool StopsOn(uint32_t C, const TCharSet& Chars, bool Until) {
  // Characters from 128 up never count as members, so SkipUntil passes over them and SkipWhile
  // stops on them.
  const bool inSet = C < 128 && Chars.Contains(C);
  return Until ? inSet : !inSet;
}

}  // namespace

TUTF8Kind ClassifyUTF8(const uint8_t* Bytes, size_t Count) {
  TUTF8Checker checker;
  checker.Feed(Bytes, Count);
  return checker.Finish();
}

TUTF8Kind ClassifyUTF8Stream(TStream* Stream, int64_t From) {
  TUTF8Checker checker;
  Stream->SetPosition(From);
  std::vector<uint8_t> block(TBufferedScanner::BlockSize);
  for (;;) {
    const int32_t n = Stream->Read(block, 0, int32_t(block.size()));
    // Stops at the first bad block; Valid_ remembers the failure for Finish. The stream is left
    // wherever reading ended.
    if (n <= 0 || !checker.Feed(block.data(), size_t(n))) break;
  }
  return checker.Finish();
}

// --- TTextScanner ---

TTextScanner::TTextScanner(TStream* S, bool Owns, int32_t Offset)
    : Source(S), OwnsSource(Owns), StartOffset(Offset) {}

void TTextScanner::Dispose() {
  if (OwnsSource) FreeAndNilObj(Source);
  TRefObject::Dispose();
}

bool TTextScanner::GetTextUTF8(int64_t Start, int32_t Count, std::string& Text) {
  UString text;
  const bool ok = GetText(Start, Count, text);
  Text = UTF16ToUTF8(text);
  return ok;
}

// --- TBufferedScanner ---

int32_t TBufferedScanner::ReadAt(int64_t P, uint8_t* Buffer, int32_t Count) {
  // A stream that knows its size is never asked to seek past it: some
  // streams would go there and only answer that nothing came.
  const int64_t size = Source->GetSize();
  int64_t actual = P;
  if (size >= 0 && P > size) {
    actual = size;
  } else {
    Source->SetPosition(P);
    actual = Source->GetPosition();
  }
  // A negative result is the distance by which the stream fell short: P = 120 in a stream of 100
  // bytes gives -20. It is at least 1 in size, so it cannot be taken for an empty read.
  if (actual != P) return int32_t(-std::min<int64_t>(P > actual ? P - actual : 1, 2147483647));
  return Source->Read(std::span<uint8_t>(Buffer, size_t(Count)), 0, Count);
}

bool TBufferedScanner::Fill(int64_t P) {
  Pos = 0;
  // Never goes below StartOffset, which keeps the byte-order mark out of the text.
  BlockStart = std::max<int64_t>(P, StartOffset);
  if (Data.empty()) Data.resize(BlockSize);
  Size = ReadAt(BlockStart, Data.data(), BlockSize);
  // Past the end: the block starts where the stream ended. Two tries are
  // enough for any stream that reports its position honestly.
  for (int tries = 0; Size < 0 && tries < 2; ++tries) {
    // Size is negative here, so the sum steps back: 120 - 20 = 100, where the second read returns
    // 0 bytes and AtEnd is set.
    BlockStart = std::max<int64_t>(BlockStart + Size, StartOffset);
    Size = ReadAt(BlockStart, Data.data(), BlockSize);
  }
  if (Size < 0) Size = 0;
  AtEnd = Size == 0;
  return Size > 0;
}

bool TBufferedScanner::EnsureByte() { return Pos < Size || Fill(BlockStart + Pos); }

void TBufferedScanner::SetPosition(int64_t P) {
  if (P >= BlockStart && P < BlockStart + Size)
    Pos = int32_t(P - BlockStart);
  else
    Fill(P);
}

void TBufferedScanner::Reset() {
  Failed = false;
  Fill(StartOffset);
}

bool TBufferedScanner::Skip(int32_t N) {
  const int64_t old = GetPosition(), target = old + N;
  // A target exactly at the end of the block is left to Fill, which loads the next block or sets
  // AtEnd.
  if (N >= 0 && target < BlockStart + Size) {
    Pos += N;
    return true;
  }
  Fill(target);
  if (GetPosition() == target) return true;
  // The target lies outside the text and Fill stopped elsewhere, so the old place is restored and
  // a failed Skip moves nothing.
  SetPosition(old);
  return false;
}

bool TBufferedScanner::GetText(int64_t Start, int32_t Count, UString& Text) {
  Text.clear();
  if (Count < 1) return ConvertText(Data.data(), 0, 0, Text);
  // Text within the current block needs no reading. Otherwise a separate buffer is used, so that
  // the block and the scan position stay as they are.
  if (Start >= BlockStart && Start + Count <= BlockStart + Size)
    return ConvertText(Data.data(), int32_t(Start - BlockStart), Count, Text);
  uint8_t local[1025];
  std::vector<uint8_t> large;
  uint8_t* buffer = local;
  if (Count > int32_t(sizeof local)) {
    large.resize(size_t(Count));
    buffer = large.data();
  }
  const int32_t n = ReadAt(Start, buffer, Count);
  // A negative count from ReadAt means nothing came and is treated as 0.
  return ConvertText(buffer, 0, std::max(n, 0), Text);
}

// --- TAnsiScanner ---

bool TAnsiScanner::SkipBytes(const TCharSet& Chars, bool Until) {
  if (AtEnd) return false;
  for (;;) {
    if (!EnsureByte()) return false;
    const uint8_t* data = Data.data();
    for (int32_t i = Pos; i < Size; ++i) {
      if (StopsOn(data[i], Chars, Until)) {
        Pos = i;
        return true;
      }
    }
    // Marks the block as used up, which makes EnsureByte load the next one.
    Pos = Size;
  }
}

bool TAnsiScanner::SkipUntil(const TCharSet& Chars) { return SkipBytes(Chars, true); }
bool TAnsiScanner::SkipWhile(const TCharSet& Chars) { return SkipBytes(Chars, false); }

uint8_t TAnsiScanner::CurrentChar() { return EnsureByte() ? Data[size_t(Pos)] : 0; }

bool TAnsiScanner::ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) {
  Text = Count < 1 ? UString() : CodePageToUnicode(Bytes, Offset + Count - 1, Offset, Count, CP_ACP);
  return true;
}

// --- TUTF8Scanner ---

bool TUTF8Scanner::GetTextUTF8(int64_t Start, int32_t Count, std::string& Text) {
  Text.clear();
  if (Count < 1) return true;
  // Bytes go straight from the source to Text without a check of their encoding. This moves the
  // stream but not the scanner, as Fill seeks before it reads.
  Source->SetPosition(Start);
  const int64_t left = Source->GetSize() - Source->GetPosition();
  const int32_t n = int32_t(std::clamp<int64_t>(left, 0, Count));
  Text.resize(size_t(n));
  const int32_t got = n > 0 ? Source->ReadAnsiChars(Text, 1, n) : 0;
  Text.resize(size_t(got));
  return got == Count;
}

bool TUTF8Scanner::ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) {
  int32_t pos = Offset;
  const int32_t end = Offset + std::max(Count, 0);
  const bool ok = UTF8ToUnicode(std::span<const uint8_t>(Bytes, size_t(end)), pos, end, Text);
  // Success needs pos to reach end; a range that cuts a character in two converts without error
  // but stops before it.
  if (ok && pos == end) return true;
  // Makes ReadLine refuse further lines until Reset clears it.
  Failed = true;
  ErrorText = AsciiToUString(ClassName()) +
              (ok ? u".GetText: Not Enought Data for Text Conversion" : u".GetText: Invalid Input Data Char");
  return false;
}

// --- TUTF16Scanner ---

TUTF16Scanner::TUTF16Scanner(TStream* S, bool Owns, int32_t Offset, bool IsBigEndian)
    : TBufferedScanner(S, Owns, Offset), BigEndian(IsBigEndian) {
  UnitSize_ = 2;
}

char16_t TUTF16Scanner::UnitAt(int32_t I) const {
  const uint8_t a = Data[size_t(I)], b = Data[size_t(I) + 1];
  return char16_t(BigEndian ? a << 8 | b : b << 8 | a);
}

bool TUTF16Scanner::EnsureUnit() {
  if (Size - Pos >= 2) return true;
  // Refills from Pos and not from the end of the block, so a single byte left over is read again
  // together with its other half.
  if (!Fill(BlockStart + Pos)) return false;
  // A single byte left is no character: the text ends before it.
  if (Size < 2) AtEnd = true;
  return Size >= 2;
}

bool TUTF16Scanner::SkipUnits(const TCharSet& Chars, bool Until) {
  if (AtEnd) return false;
  for (;;) {
    if (!EnsureUnit()) return false;
    for (; Size - Pos >= 2; Pos += 2)
      if (StopsOn(UnitAt(Pos), Chars, Until)) return true;
  }
}

bool TUTF16Scanner::SkipUntil(const TCharSet& Chars) { return SkipUnits(Chars, true); }
bool TUTF16Scanner::SkipWhile(const TCharSet& Chars) { return SkipUnits(Chars, false); }

uint8_t TUTF16Scanner::CurrentChar() {
  if (!EnsureUnit()) return 0;
  const char16_t unit = UnitAt(Pos);
  // Any unit from 128 up is reported as 255, so it cannot be mistaken for an ASCII character.
  return unit < 128 ? uint8_t(unit) : 255;
}

bool TUTF16Scanner::ConvertText(const uint8_t* Bytes, int32_t Offset, int32_t Count, UString& Text) {
  if (Count & 1) {
    ErrorText = AsciiToUString(ClassName()) + u".GetText: Invalid Text Conversion Len";
    return false;
  }
  Text.resize(size_t(std::max(Count, 0) / 2));
  for (size_t i = 0; i < Text.size(); ++i) {
    const uint8_t a = Bytes[size_t(Offset) + 2 * i], b = Bytes[size_t(Offset) + 2 * i + 1];
    Text[i] = char16_t(BigEndian ? a << 8 | b : b << 8 | a);
  }
  return true;
}

// --- factory and lines ---

TTextScanner* DefaultTextScannerFactory(TStream* Stream, bool OwnsStream) {
  uint8_t head[3] = {};
  Stream->SetPosition(0);
  const int32_t n = Stream->Read(head, 0, 3);
  if (n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
    return core::Create<TUTF8Scanner>(Stream, OwnsStream, 3);
  if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE)
    return core::Create<TUTF16Scanner>(Stream, OwnsStream, 2, false);
  if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF)
    return core::Create<TUTF16Scanner>(Stream, OwnsStream, 2, true);
  // Text that is pure ASCII falls through to the ANSI scanner.
  if (ClassifyUTF8Stream(Stream, 0) == TUTF8Kind::UTF8)
    return core::Create<TUTF8Scanner>(Stream, OwnsStream, 0);
  return core::Create<TAnsiScanner>(Stream, OwnsStream, 0);
}

TTextScannerFactory TextScannerFactory = DefaultTextScannerFactory;
XYL_DEFINE_SHARED_HOOK(TextScannerFactoryEntry, "core::TextScannerFactory");

TTextScanner* CreateTextScanner(TStream* Stream, bool OwnsStream) {
  if (!Stream) return nullptr;
  TTextScanner* scanner = TextScannerFactory ? TextScannerFactory(Stream, OwnsStream) : nullptr;
  // Ownership was handed over with the call, so an owned stream is freed even when no scanner is
  // made.
  if (!scanner && OwnsStream) Stream->Free();
  return scanner;
}

// Start and Length give the line in bytes without its break, ready for GetText. For "ab\r\ncd" in
// a one-byte encoding, the lines are (0, 2) and (4, 2).
bool ReadLine(TTextScanner* Scanner, int64_t& Start, int32_t& Length) {
  static constexpr TCharSet kBreaks(u"\r\n");
  if (!Scanner || Scanner->AtEnd || Scanner->Failed) return false;
  Start = Scanner->GetPosition();
  const bool atBreak = Scanner->SkipUntil(kBreaks);
  Length = int32_t(std::min<int64_t>(Scanner->GetPosition() - Start, INT32_MAX));
  // Nothing consumed and no break: the text is over, whatever AtEnd says, so
  // a caller's loop always ends.
  if (!atBreak && Length == 0) return false;
  if (atBreak) {
    const uint8_t first = Scanner->CurrentChar();
    Scanner->Skip(Scanner->UnitSize());
    const uint8_t next = Scanner->CurrentChar();
    // Two different break characters form one break, so CR LF and LF CR count once, while LF LF
    // leaves an empty line for the next call.
    if ((next == kScanCR || next == kScanLF) && next != first) Scanner->Skip(Scanner->UnitSize());
  }
  return true;
}

}  // namespace core
