/*
 * Packs section names into a stream and rebuilds them. WriteTo stores a name as length and bytes,
 * or a run of numbered successors as a zero and a count; ReadFrom regenerates such a run from the
 * name before it. This works only while SuccessorName rebuilds exactly the names IsSuccessorName
 * accepts, so the two must change together.
 */
#include "ini/undo_utils.h"

#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"

namespace ini {

namespace {

// Trailing decimal numbers longer than this are not counted as numbers, so
// that raising one by one can never overflow.
constexpr int32_t kMaxTrailingDigits = 18;

struct TTrailingNumber {
  int32_t DigitsStart = 0;  // length of the part before the digits
  int64_t Number = -1;      // -1: no trailing number
};

// "Slide09" gives DigitsStart 5 and Number 9. With 19 digits Number stays -1, though DigitsStart
// still points at the first digit.
TTrailingNumber TrailingNumber(const core::TByteString& Name) {
  const uint8_t* bytes = Name.Data();
  int32_t start = Name.Length();
  while (start > 0 && bytes[start - 1] >= '0' && bytes[start - 1] <= '9') --start;
  TTrailingNumber result{start, -1};
  const int32_t digits = Name.Length() - start;
  if (digits == 0 || digits > kMaxTrailingDigits) return result;
  int64_t n = 0;
  for (int32_t i = start; i < Name.Length(); ++i) n = n * 10 + (bytes[i] - '0');
  result.Number = n;
  return result;
}

void ReadExactly(core::TStream* Stream, void* Buffer, int32_t Count) {
  XYL_ASSERT(Stream->ReadData(Buffer, Count) == Count, "");
}

}  // namespace

int32_t WriteVarNumber(core::TStream* Stream, uint64_t Value) {
  XYL_ASSERT(Value < (uint64_t(1) << 63), "");
  uint8_t bytes[10];
  int32_t n = 0;
  // 300 becomes AC 02: the low seven bits (2C) with the high bit set, then 2. Zero still takes one
  // byte, and a value below 2^63 at most nine.
  do {
    uint8_t b = uint8_t(Value & 0x7F);
    Value >>= 7;
    if (Value) b |= 0x80;
    bytes[n++] = b;
  } while (Value);
  XYL_ASSERT(Stream->WriteData(bytes, n) == n, "");
  return n;
}

uint64_t ReadVarNumber(core::TStream* Stream, int32_t MaxBytes) {
  uint64_t value = 0;
  for (int32_t i = 0; i < MaxBytes; ++i) {
    uint8_t b;
    ReadExactly(Stream, &b, 1);
    // AC 02 gives 44, then 2 shifted by 7, which is 256: together 300.
    value |= uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return value;
  }
  XYL_ASSERT(false, "");  // the number did not end within its limit
  return 0;
}

// --- TUndoItem -------------------------------------------------------------------

TUndoItem::TUndoItem() { Section_ = core::Create<TIniSection>(true); }

void TUndoItem::Dispose() {
  core::FreeAndNilObj(Section_);
  TRefObject::Dispose();
}

// --- Name lists -------------------------------------------------------------------

bool IsSuccessorName(const core::TByteString& Previous, const core::TByteString& Name) {
  // A padded number does not continue a run: "Slide08" after "Slide07" is refused, since
  // SuccessorName would build "Slide8".
  const TTrailingNumber prev = TrailingNumber(Previous);
  // Without this test "Slide0" would count as following "Slide", because -1 + 1 is 0 and both
  // prefixes are 5 long.
  if (prev.Number < 0) return false;
  const TTrailingNumber next = TrailingNumber(Name);
  if (next.Number != prev.Number + 1 || next.DigitsStart != prev.DigitsStart) return false;
  if (std::memcmp(Previous.Data(), Name.Data(), size_t(prev.DigitsStart)) != 0) return false;
  // "Slide09" is followed by "Slide10", never by "Slide010".
  return Name.Length() - next.DigitsStart == int32_t(std::to_string(next.Number).size());
}

core::TByteString SuccessorName(const core::TByteString& Previous) {
  const TTrailingNumber prev = TrailingNumber(Previous);
  XYL_ASSERT(prev.Number >= 0, "");
  // "Slide9" keeps "Slide" and gains "10"; padding zeros are not kept.
  const std::string digits = std::to_string(prev.Number + 1);
  core::TByteStringBuilder builder;
  builder.InsertByteString(-1, Previous, 0, prev.DigitsStart);
  builder.InsertBytes(-1, reinterpret_cast<const uint8_t*>(digits.data()), int32_t(digits.size()) - 1, 0,
                      int32_t(digits.size()));
  return builder.ToByteString();
}

void TSectionNameList::WriteTo(core::TStream* Stream) const {
  // Slide7, Slide8, Slide9, Intro are stored as 4, then 6 and "Slide7", then 0 and 2, then 5 and
  // "Intro".
  WriteVarNumber(Stream, uint64_t(Entries.size()));
  size_t i = 0;
  while (i < Entries.size()) {
    const core::TByteString& name = Entries[i].Name;
    // The first entry is written out in full, so a run has a name to start from.
    if (i > 0 && IsSuccessorName(Entries[i - 1].Name, name)) {
      size_t run = 1;
      while (i + run < Entries.size() && IsSuccessorName(Entries[i + run - 1].Name, Entries[i + run].Name)) {
        ++run;
      }
      WriteVarNumber(Stream, 0);
      WriteVarNumber(Stream, run);
      i += run;
      continue;
    }
    // A real run counts at least 1, which leaves zero followed by zero free to mean an empty name.
    if (name.IsEmpty()) {
      WriteVarNumber(Stream, 0);
      WriteVarNumber(Stream, 0);
    } else {
      WriteVarNumber(Stream, uint64_t(name.Length()));
      XYL_ASSERT(Stream->WriteData(name.Data(), name.Length()) == name.Length(), "");
    }
    ++i;
  }
}

void TSectionNameList::ReadFrom(core::TStream* Stream, uint64_t ExpectedCount) {
  const uint64_t count = ReadVarNumber(Stream, kVarCountBytes);
  XYL_ASSERT(count == ExpectedCount, "");
  // Filled apart and swapped in at the end, so a failed check leaves Entries as they were.
  std::vector<TSectionNameEntry> entries;
  entries.reserve(size_t(count));
  std::vector<uint8_t> buffer;
  while (entries.size() < count) {
    const uint64_t length = ReadVarNumber(Stream, kVarCountBytes);
    if (length > 0) {
      // Checked before the resize, so a damaged length cannot ask for more memory than the stream
      // has bytes left.
      XYL_ASSERT(int64_t(length) <= Stream->GetRemaining(), "");
      buffer.resize(size_t(length));
      ReadExactly(Stream, buffer.data(), int32_t(length));
      entries.push_back({BytesOf(buffer.data(), int32_t(length))});
      continue;
    }
    const uint64_t run = ReadVarNumber(Stream, kVarCountBytes);
    if (run == 0) {
      entries.push_back({});
      continue;
    }
    // A run needs a name before it and must not pass the announced count.
    XYL_ASSERT(!entries.empty() && entries.size() + run <= count, "");
    // Each name is raised from the one just added, not from the run's start.
    for (uint64_t k = 0; k < run; ++k) entries.push_back({SuccessorName(entries.back().Name)});
  }
  Entries.swap(entries);
}

}  // namespace ini
