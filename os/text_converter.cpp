#include "os/text_converter.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace os {

// --- TCommonConverter / TCustomConverter -------------------------------------

void TCommonConverter::Reset() {
  Position = TTextPosition();
  OnReadBytes = TReadBytesEvent();
}

void TCommonConverter::SetTextPosition(const TTextPosition& NewPosition) { Position = NewPosition; }

int32_t TCommonConverter::Prepare(const uint8_t*, int32_t, int32_t, int32_t Count) { return Count; }

TCustomConverter::TCustomConverter() : Buffer(size_t(BufferSize)) {}

void TCustomConverter::Dispose() {
  Buffer = std::vector<uint8_t>();
  TCommonConverter::Dispose();
}

void TCustomConverter::Reset() {
  TCommonConverter::Reset();
  BufPos = 0;
  BufCount = 0;
}

// The byte source is repositioned by the caller, so what is buffered no
// longer follows the new position.
void TCustomConverter::SetTextPosition(const TTextPosition& NewPosition) {
  TCommonConverter::SetTextPosition(NewPosition);
  BufPos = 0;
  BufCount = 0;
}

int32_t TCustomConverter::FillBuffer() {
  if (!OnReadBytes) return 0;
  int32_t unread = BufCount - BufPos;
  if (unread > 0 && BufPos > 0) std::copy(Buffer.begin() + BufPos, Buffer.begin() + BufCount, Buffer.begin());
  BufCount = unread;
  BufPos = 0;
  int32_t room = BufferSize - unread;
  if (room <= 0) return 0;
  int32_t arrived = OnReadBytes(Buffer.data(), BufferSize - 1, unread, room);
  arrived = std::clamp(arrived, 0, room);
  BufCount += arrived;
  return arrived;
}

// --- UTF-16 ------------------------------------------------------------------

namespace {

// Copies the whole 16-bit units that are buffered and fit.
template <bool BigEndian>
void ReadUnits(const uint8_t* Buf, int32_t& BufPos, int32_t BufCount, char16_t* Dest, int32_t& Count,
               int32_t Max, TTextPosition& Position) {
  int32_t n = std::min((BufCount - BufPos) / 2, Max - Count);
  const uint8_t* p = Buf + BufPos;
  for (int32_t i = 0; i < n; ++i, p += 2)
    Dest[Count + i] = BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
  Count += n;
  BufPos += 2 * n;
  Position.CharIndex += n;
  Position.ByteOffset += 2 * int64_t(n);
}

}  // namespace

bool TUnicodeConverter::Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) {
  Max = std::min(Max, High + 1);
  while (Count < Max) {
    if (BufCount - BufPos < 2) {
      if (FillBuffer() == 0) break;
      continue;  // an odd trailing byte waits for the next refill
    }
    ReadUnits<false>(Buffer.data(), BufPos, BufCount, Dest, Count, Max, Position);
  }
  return true;
}

bool TBEConverter::Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) {
  Max = std::min(Max, High + 1);
  while (Count < Max) {
    if (BufCount - BufPos < 2) {
      if (FillBuffer() == 0) break;
      continue;
    }
    ReadUnits<true>(Buffer.data(), BufPos, BufCount, Dest, Count, Max, Position);
  }
  return true;
}

namespace {

core::TRef<TCommonConverter> NewUnicode() { return core::New<TUnicodeConverter>(); }
core::TRef<TCommonConverter> NewBE() { return core::New<TBEConverter>(); }
core::TRef<TCommonConverter> NewUTF8() { return core::New<TUTF8Converter>(); }

int32_t DetectLE(const uint8_t* Sample, int32_t, int32_t Start, int32_t End) {
  return (DetectUTF16(Sample, Start, End - Start, 0xFF0F) & 0xFF) ? 2 : 0;
}

int32_t DetectBE(const uint8_t* Sample, int32_t, int32_t Start, int32_t End) {
  return (DetectUTF16(Sample, Start, End - Start, 0x00F0) & 0xFF) ? 2 : 0;
}

// Continuation bytes a lead byte announces; -1 for a byte that cannot lead.
int32_t TrailCount(uint8_t B) {
  if (B < 0x80) return 0;
  if (B < 0xC0) return -1;
  if (B < 0xE0) return 1;
  if (B < 0xF0) return 2;
  if (B < 0xF8) return 3;
  return -1;
}

bool IsUTF8Control(uint8_t B) { return B <= 8 || (B >= 14 && B <= 25) || B == 27; }

int32_t DetectUTF8(const uint8_t* Sample, int32_t High, int32_t Start, int32_t End) {
  End = std::min(End, High + 1);
  if (Start < 0 || Start >= End) return 0;
  if (End - Start >= 3 && Sample[Start] == 0xEF && Sample[Start + 1] == 0xBB && Sample[Start + 2] == 0xBF)
    return 2;
  int32_t controls = 0;
  bool nonAscii = false;
  for (int32_t i = Start; i < End;) {
    uint8_t b = Sample[i++];
    int32_t trail = TrailCount(b);
    if (trail < 0) return 0;
    if (trail == 0) {
      if (IsUTF8Control(b)) ++controls;
      continue;
    }
    nonAscii = true;
    for (; trail > 0 && i < End; --trail, ++i)  // a sequence cut off by the sample's end is accepted
      if ((Sample[i] & 0xC0) != 0x80) return 0;
  }
  if (double(controls) / double(End - Start) >= 0.005) return 0;
  return nonAscii ? 2 : 1;
}

}  // namespace

const TConverterClass* TUnicodeConverter::StaticClass() {
  static const TConverterClass c{"TUnicodeConverter", &DetectLE, &NewUnicode};
  return &c;
}

const TConverterClass* TBEConverter::StaticClass() {
  static const TConverterClass c{"TBEConverter", &DetectBE, &NewBE};
  return &c;
}

const TConverterClass* TUTF8Converter::StaticClass() {
  static const TConverterClass c{"TUTF8Converter", &DetectUTF8, &NewUTF8};
  return &c;
}

// --- UTF-8 -------------------------------------------------------------------

bool TUTF8Converter::DecodeAt(uint32_t& CodePoint, int32_t& Len) {
  uint8_t lead = Buffer[size_t(BufPos)];
  int32_t trail = TrailCount(lead);
  if (trail < 0) return false;
  static constexpr uint8_t kLeadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
  uint32_t cp = lead & kLeadMask[trail];
  int32_t i = BufPos + 1;
  for (int32_t k = 0; k < trail && i < BufCount; ++k, ++i) {
    uint8_t b = Buffer[size_t(i)];
    if ((b & 0xC0) != 0x80) return false;
    cp = cp << 6 | (b & 0x3F);
  }
  // Four-byte leads reach 0x1FFFFF; nothing above 0x10FFFF has a UTF-16 form.
  if (cp > 0x10FFFF) return false;
  CodePoint = cp;
  Len = i - BufPos;
  return true;
}

bool TUTF8Converter::Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) {
  Max = std::min(Max, High + 1);
  const uint8_t* buf = Buffer.data();
  while (Count < Max) {
    if (BufPos >= BufCount && FillBuffer() == 0) break;
    if (buf[BufPos] < 0x80) {  // the common run of ASCII, copied without decoding
      int32_t n = std::min(Max - Count, BufCount - BufPos);
      const uint8_t* p = buf + BufPos;
      char16_t* d = Dest + Count;
      int32_t i = 0;
      while (i < n && p[i] < 0x80) {
        d[i] = p[i];
        ++i;
      }
      Count += i;
      BufPos += i;
      Position.CharIndex += i;
      Position.ByteOffset += i;
      continue;
    }
    int32_t trail = TrailCount(buf[BufPos]);
    if (trail < 0) return false;
    if (BufCount - BufPos <= trail) FillBuffer();  // fewer after it: the input ends inside the sequence
    uint32_t cp = 0;
    int32_t len = 0;
    if (!DecodeAt(cp, len)) return false;
    if (cp <= 0xFFFF) {
      Dest[Count++] = char16_t(cp);
      Position.CharIndex += 1;
    } else {
      char16_t hi = char16_t(0xD800 + ((cp - 0x10000) >> 10)), lo = char16_t(0xDC00 + (cp & 0x3FF));
      if (Position.Pending) {
        Dest[Count++] = lo;
        Position.Pending = 0;
      } else if (Max - Count >= 2) {
        Dest[Count++] = hi;
        Dest[Count++] = lo;
      } else {
        // The sequence is decoded again on the next call for its low half.
        Dest[Count++] = hi;
        Position.Pending = 1;
        break;
      }
      Position.CharIndex += 2;
    }
    BufPos += len;
    Position.ByteOffset += len;
  }
  return true;
}

// --- registry ----------------------------------------------------------------

namespace {

// Exclusions are the business of the reader that makes them (it excludes a
// converter that failed while it looks for another), so each thread keeps
// its own: one thread's failing text never hides a converter from another.
struct TExclusion {
  const TRegisterConverter* Registry;
  const TConverterClass* Class;
  bool operator==(const TExclusion&) const = default;
};
thread_local std::vector<TExclusion> tExcluded;

}  // namespace

int32_t TRegisterConverter::Find(const TConverterClass* Class) const {
  std::lock_guard<std::mutex> guard(Lock_);
  auto it = std::find(Classes.begin(), Classes.end(), Class);
  return it == Classes.end() ? -1 : int32_t(it - Classes.begin());
}

int32_t TRegisterConverter::Exclude(const TConverterClass* Class) {
  int32_t i = Find(Class);
  const TExclusion e{this, Class};
  if (i >= 0 && std::find(tExcluded.begin(), tExcluded.end(), e) == tExcluded.end()) tExcluded.push_back(e);
  return i;
}

int32_t TRegisterConverter::Include(const TConverterClass* Class) {
  int32_t i = Find(Class);
  std::erase(tExcluded, TExclusion{this, Class});
  return i;
}

void TRegisterConverter::IncludeAll() {
  std::erase_if(tExcluded, [this](const TExclusion& e) { return e.Registry == this; });
}

int32_t TRegisterConverter::Count() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return int32_t(Classes.size());
}

const TConverterClass* TRegisterConverter::ClassAt(int32_t I) const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Classes[size_t(I)];
}

bool TRegisterConverter::IsExcluded(int32_t I) const {
  const TExclusion e{this, ClassAt(I)};
  return std::find(tExcluded.begin(), tExcluded.end(), e) != tExcluded.end();
}

int32_t TRegisterConverter::IndexOf(const TConverterClass* Class) const {
  int32_t i = Find(Class);
  return i >= 0 && !IsExcluded(i) ? i : -1;
}

int32_t TRegisterConverter::Add(const TConverterClass* Class) {
  if (!Class || Find(Class) >= 0) return -1;
  std::lock_guard<std::mutex> guard(Lock_);
  Classes.push_back(Class);
  return int32_t(Classes.size()) - 1;
}

namespace {

TRegisterConverter* MakeRegistry() {
  static const core::TRef<TRegisterConverter> registry = [] {
    auto r = core::New<TRegisterConverter>();
    r->Add(TUTF8Converter::StaticClass());
    return r;
  }();
  return registry.Get();
}

// A free converter of a class for the calling thread: converters carry the
// state of the text being read, so threads reading at once need their own,
// and so does a reader opened while another one on the same thread is still
// bound to its converter (a text loaded from a callback of another load).
TCommonConverter* ThreadInstance(const TConverterClass* Class) {
  // Per class as many as readers were bound at once; usually one.
  thread_local std::vector<core::TRef<TCommonConverter>> instances;
  for (auto& c : instances)
    if (c->Class() == Class && !c->OnReadBytes) return c.Get();
  instances.push_back(Class->Create());
  return instances.back().Get();
}

// Valid UTF-8 as far as the sample goes (a sequence cut by its end counts)
// and no zero byte: such bytes are text as they are, never UTF-16, whatever
// the statistics of their byte pairs say ("<path d=\"1 2 3 ...\">").
bool IsZeroFreeUTF8(const uint8_t* Sample, int32_t Start, int32_t End) {
  for (int32_t i = Start; i < End;) {
    const uint8_t b = Sample[i++];
    if (b == 0) return false;
    int32_t trail = TrailCount(b);
    if (trail < 0) return false;
    for (; trail > 0 && i < End; --trail, ++i)
      if ((Sample[i] & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

TRegisterConverter* ConverterRegistry() { return MakeRegistry(); }

void RegisterConverter(const TConverterClass* Class) { ConverterRegistry()->Add(Class); }

TCommonConverter* SelectConverter(const uint8_t* Sample, int32_t High, int32_t Start, int32_t Count) {
  Count = std::min(Count, High + 1 - Start);
  if (!Sample || Start < 0 || Count <= 0) return nullptr;
  const TConverterClass* chosen = nullptr;
  // A UTF-8 mark is decisive; without this the UTF-16 statistics could claim
  // a marked UTF-8 text.
  bool utf8Mark =
      Count >= 3 && Sample[Start] == 0xEF && Sample[Start + 1] == 0xBB && Sample[Start + 2] == 0xBF;
  const bool plainUTF8 = utf8Mark || IsZeroFreeUTF8(Sample, Start, Start + Count);
  uint32_t f = plainUTF8 ? 0 : DetectUTF16(Sample, Start, Count, 0);
  TRegisterConverter* registry = ConverterRegistry();
  if (f & 0x000F)
    chosen = TUnicodeConverter::StaticClass();
  else if (f & 0x00F0)
    chosen = TBEConverter::StaticClass();
  if (!chosen) {
    const TConverterClass* possible = nullptr;
    for (int32_t i = 0; i < registry->Count() && !chosen; ++i) {
      if (registry->IsExcluded(i)) continue;
      int32_t d = registry->ClassAt(i)->Detect(Sample, High, Start, Start + Count);
      if (d == 2) chosen = registry->ClassAt(i);
      if (d == 1 && !possible) possible = registry->ClassAt(i);
    }
    if (!chosen) chosen = possible;
  }
  if (!chosen) return nullptr;
  TCommonConverter* c = ThreadInstance(chosen);
  c->Prepare(Sample, High, Start, Count);
  return c;
}

// --- DetectUTF16 -------------------------------------------------------------

uint32_t DetectUTF16(const uint8_t* Data, int32_t Start, int32_t Length, uint32_t Mask) {
  if (!Data || Start < 0 || Length < 2) return 0;
  if (Length == 2 && Data[Start] != 0 && Data[Start + 1] == 0) return 0;
  int32_t end = Start + Length;
  if (Length > 2 && Length % 2 == 0 && Data[end - 1] == 0) end -= 2;
  int32_t zero = 0, controls = 0, reversed = 0, illegal = 0, cross = 0;
  int64_t sumHi = 0, sumLo = 0;
  uint32_t hi = 0, lo = 0, prevHi = 0, prevLo = 0, first = 0;
  for (int32_t i = Start; i + 1 < end; i += 2) {
    uint32_t u = uint32_t(Data[i]) | uint32_t(Data[i + 1]) << 8;
    if (i == Start) first = u;
    hi = u >> 8;
    lo = u & 0xFF;
    zero += (u == 0) + (lo == 0) + (hi == 0);
    controls += u == 9 || u == 10 || u == 13 || u == 32 || u == 0x3000;
    reversed += u == 0x0900 || u == 0x0A00 || u == 0x0D00 || u == 0x2000;
    illegal += u == 0xFFFF || u == 0x0A0D;
    cross += (lo == 13 && prevHi == 10) || (lo == 10 && prevHi == 13);
    sumHi += std::abs(int32_t(hi) - int32_t(prevHi));
    sumLo += std::abs(int32_t(lo) - int32_t(prevLo));
    prevHi = hi;
    prevLo = lo;
  }
  cross += (lo == 13 && hi == 10) || (lo == 10 && hi == 13);
  if (hi == 0 && zero > 0) --zero;
  if (hi == 0x1A) ++cross;
  // No code page here has double-byte lead bytes, so R stays 3.
  const int64_t r = 3;
  uint32_t f = 0;
  if (sumLo < 127 && sumHi == 0) f |= 0x0001;
  if (sumHi < 127 && sumLo == 0) f |= 0x0010;
  if (r * sumHi < sumLo) f |= 0x0002;
  if (r * sumLo < sumHi) f |= 0x0020;
  if (controls > 0) f |= 0x0004;
  if (reversed > 0) f |= 0x0040;
  if (illegal + zero > 0) f |= 0x0100;
  if (cross > 0 && cross >= (Start + std::min(end - Start, 512)) / 40) f |= 0x0100;
  if (end & 1) f |= 0x0200;
  if (zero > 0) f |= 0x1000;
  if (first == 0xFEFF)
    f |= 0x0008;
  else if (first == 0xFFFE)
    f |= 0x0080;
  uint32_t result = 0;
  if (f & 0x0008)
    result = f & 0x000F;
  else if (f & 0x0080)
    result = f & 0x00F0;
  else if (!(f & 0x0F00) && (f & 0xF00F))
    result = f & 0x000F;
  else if (!(f & 0x0F00) && (f & 0xF0F0))
    result = f & 0x00F0;
  if (Mask & 0xFF) result &= Mask;
  return result;
}

}  // namespace os
