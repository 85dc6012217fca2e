#include "core/char_scanner.h"

#include "core/exceptions.h"

namespace core::char_scan {

TTextScanner::TTextScanner(TTextReader* R, bool Owns, int32_t BufferChars) : Reader(R), OwnsReader(Owns) {
  XYL_ASSERT(Reader, "");
  Buffer.resize(size_t(BufferChars < 1 ? 1 : BufferChars));
  Reset();
}

void TTextScanner::Dispose() {
  if (OwnsReader) FreeAndNilObj(Reader);
  TRefObject::Dispose();
}

void TTextScanner::Reset() {
  Pos = 1;
  Size = 0;
  TextBase = 0;
  AtEnd = false;
  Reader->Rewind();
  Mark = 0;
  Pending.clear();
  Fill();
}

bool TTextScanner::Fill() {
  if (AtEnd) return false;
  if (Mark > 0) {
    Pending.append(Buffer, size_t(Mark) - 1, size_t(Pos - Mark));
    Mark = 1;
  }
  TextBase += Pos - 1;
  Pos = 1;
  Size = Reader->ReadChars(Buffer, 1, int32_t(Buffer.size()));
  if (Size < 0) Size = 0;
  if (Size > int32_t(Buffer.size())) Size = int32_t(Buffer.size());
  AtEnd = Size < 1;
  return !AtEnd;
}

bool TTextScanner::Next() {
  if (Pos > Size) return false;
  ++Pos;
  if (Pos <= Size) return true;
  return Fill();
}

bool TTextScanner::SkipChars(const TCharSet& Chars, bool Until) {
  while (Pos <= Size) {
    if (Chars.Contains(CurrentChar()) == Until) return true;
    if (!Next()) return false;
  }
  return false;
}

bool TTextScanner::SkipWhile(const TCharSet& Chars) { return SkipChars(Chars, false); }
bool TTextScanner::SkipUntil(const TCharSet& Chars) { return SkipChars(Chars, true); }

bool TTextScanner::BeginToken() {
  if (Pos > Size || Mark > 0) return false;
  Mark = Pos;
  return true;
}

void TTextScanner::EndToken(UString& Text) {
  Text.clear();
  if (Mark == 0) return;
  Text = Pending;
  Text.append(Buffer, size_t(Mark) - 1, size_t(Pos - Mark));
  Mark = 0;
  Pending.clear();
}

}  // namespace core::char_scan
