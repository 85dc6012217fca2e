/*
 * Turns the rest of a stream into UTF-8 bytes by trying a UTF-8 mark, a UTF-16 little-endian mark,
 * strict UTF-8 and finally the code page, in that order. LoadTextAsUTF8 deals with a nil stream
 * and with exceptions; LoadText does the work. The head is read first and the position then set
 * back, so the stream must be able to seek.
 */
#include "core/text_loading.h"

#include <algorithm>
#include <exception>

#include "core/code_pages.h"
#include "core/text_scanner.h"
#include "core/utf8.h"

namespace core {

int32_t StartsWithBytes(std::span<const uint8_t> Data, std::span<const uint8_t> Prefix) {
  // The length test must come first, since std::equal reads as many bytes of Data as Prefix has.
  if (Data.size() < Prefix.size() || !std::equal(Prefix.begin(), Prefix.end(), Data.begin())) return 0;
  return int32_t(Prefix.size());
}

namespace {

// Up to Count bytes from the stream's position; the array is cut to what came.
TByteDynArray ReadBytes(TStream* Stream, int64_t Count) {
  TByteDynArray bytes(int32_t(std::max<int64_t>(Count, 0)));
  const int32_t got = bytes.Length() > 0 ? Stream->ReadData(bytes.Data(), bytes.Length()) : 0;
  if (got < bytes.Length()) bytes.SetLength(got);
  return bytes;
}

uint8_t LoadText(TByteDynArray& Bytes, TStream* Stream, int32_t CodePage) {
  const int64_t start = Stream->GetPosition();
  // The rest of the stream, so a text that does not start at 0 is not
  // reported short.
  const int64_t n = Stream->GetSize() - start;
  if (Stream->GetSize() < 0 || Stream->GetSize() > MaxLoadTextSize || n < 0) return ltFailed;
  uint8_t head[3] = {};
  const int32_t headLength = Stream->ReadData(head, 3);
  const std::span<const uint8_t> headBytes(head, size_t(std::max(headLength, 0)));
  static constexpr uint8_t kUTF8Mark[3] = {0xEF, 0xBB, 0xBF}, kUTF16Mark[2] = {0xFF, 0xFE};
  if (StartsWithBytes(headBytes, kUTF8Mark)) {
    Bytes = ReadBytes(Stream, n - 3);
    return Bytes.Length() == n - 3 ? ltUTF8Mark : ltFailed;
  }
  if (StartsWithBytes(headBytes, kUTF16Mark)) {
    Stream->SetPosition(start + 2);
    // An odd last byte is ignored: with n = 7, (7 - 2) / 2 gives 2 units.
    UString units(size_t((n - 2) / 2), u'\0');
    const int32_t got = units.empty() ? 0 : Stream->ReadUnicodeChars(units, 1, int32_t(units.size()));
    if (got != int32_t(units.size())) return ltFailed;
    Bytes = UTF16ToUTF8Bytes(units);
    return ltUTF16LE;
  }
  Stream->SetPosition(start);
  TByteDynArray raw = ReadBytes(Stream, n);
  const bool complete = raw.Length() == n;
  // Pure ASCII is classified as Ascii, not UTF8, and so goes on to the code-page branch.
  if (complete && ClassifyUTF8(raw.Data(), size_t(raw.Length())) == TUTF8Kind::UTF8) {
    Bytes = raw;
    return ltUTF8NoMark;
  }
  if (raw.Length() > 0)
    Bytes = UTF16ToUTF8Bytes(
        CodePageToUnicode(raw.Data(), raw.Length() - 1, 0, raw.Length(), uint32_t(CodePage)));
  return complete ? ltCodePage : ltFailed;
}

}  // namespace

uint8_t LoadTextAsUTF8(TByteDynArray& Bytes, TStream* Stream, int32_t CodePage) {
  Bytes = TByteDynArray();
  if (!Stream) return ltFailed;
  try {
    return LoadText(Bytes, Stream, CodePage);
  } catch (const std::exception&) {
    // Drops bytes stored before the exception, so a caller never sees half a text from a stream
    // that raised.
    Bytes = TByteDynArray();
    return ltFailed;
  }
}

}  // namespace core
