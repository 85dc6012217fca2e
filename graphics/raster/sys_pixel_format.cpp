/*
 * Turns format names such as "A8R8G8B8" into component lists and converts rows of pixels between
 * any two such formats. A process-wide registry keeps one format object per name, and each source
 * format owns a chain of converters keyed by destination. Lookups scan without a lock first and
 * take it just to add an entry, which works because chains grow at the head and stay intact until
 * the unit ends. A missing converter is built from the two component lists: a byte shuffle, a
 * table-driven bit mover or a slow wide mover, wrapped in an alpha rule where needed.
 * StartPixelFormatUnit must run before any lookup.
 */
#include "graphics/raster/sys_pixel_format.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/hashing.h"
#include "graphics/raster/pixel_rows.h"
#include "graphics/raster/section_guard.h"

namespace raster {

// --- Name parsing -------------------------------------------------------------

bool ParsePixelFormatName(std::string_view Name, TPartList& Parts) {
  Parts.clear();
  TPixelPart slot;
  bool open = false;
  size_t i = 0;
  while (i < Name.size()) {
    const char c = Name[i];
    if (c >= '0' && c <= '9') {
      int64_t value = 0;
      while (i < Name.size() && Name[i] >= '0' && Name[i] <= '9') {
        // Growth stops once the value passes 1048576, so the largest result is 10485769, which
        // still fits the int32_t cast below.
        if (value <= 1 << 20) value = value * 10 + (Name[i] - '0');  // absurd counts stay absurd, not wrapped
        ++i;
      }
      // A count without a letter before it is skipped, and a count of 0 leaves the slot open for
      // the next letter: "R0G8" yields the single part G8.
      if (open && value > 0) {
        slot.Bits = int32_t(value);
        Parts.push_back(slot);
        slot = TPixelPart();
        open = false;
      }
      continue;
    }
    // A letter opens (or re-letters) the slot; its kind survives characters
    // that name no kind.
    open = true;
    slot.Letter = c;
    char upper = c;
    // Just these four lowercase letters mark a premultiplied component; a lowercase a or x names
    // no kind.
    if (c == 'b' || c == 'g' || c == 'r' || c == 'y') {
      slot.Premultiplied = true;
      upper = char(c - 'a' + 'A');
    }
    switch (upper) {
      // Y shares the alpha kind, so the movers carry one into the other; the Letter field still
      // tells them apart.
      case 'A':
      case 'Y':
        slot.Kind = pkAlpha;
        break;
      case 'B':
        slot.Kind = pkBlue;
        break;
      case 'G':
        slot.Kind = pkGreen;
        break;
      case 'R':
        slot.Kind = pkRed;
        break;
      case 'X':
        slot.Kind = pkFiller;
        break;
      default:
        break;
    }
    ++i;
  }
  // Names list the highest bits first, Parts the lowest: "A8R8G8B8" becomes B, G, R, A, so with
  // 8-bit parts the index of a part is its byte offset. A final letter without a count has been
  // dropped by now.
  std::reverse(Parts.begin(), Parts.end());
  return !Parts.empty();
}

// --- The format ---------------------------------------------------------------

TCommonPixelFormat::TCommonPixelFormat(core::TByteString Name)
    : TPixelFormat(std::move(Name)), Lock_(core::Create<core::TCriticalSection>()) {
  // Reads Name_ because Name has been moved into the base. A name without a single part fails.
  XYL_ASSERT(ParsePixelFormatName(Name_.View(), Parts_), "");
  int64_t bits = 0;
  for (const TPixelPart& part : Parts_) {
    const char upper = part.Premultiplied ? char(part.Letter - 'a' + 'A') : part.Letter;
    // The range test relies on red, green and blue having consecutive kind values.
    if (part.Kind >= pkRed && part.Kind <= pkBlue) HasColor_ = true;
    if (part.Kind == pkAlpha && upper == 'Y') HasLuma_ = true;
    // Y has the alpha kind but does not set HasAlpha_, so a luma format never triggers the
    // premultiply rules of MakeGeneric.
    if (part.Kind == pkAlpha && part.Letter == 'A') HasAlpha_ = true;
    if (part.Premultiplied) Premultiplied_ = true;
    if (part.Bits % 8 != 0) BitPacked_ = true;
    bits += part.Bits;
  }
  // A name from outside data could sum to nonsense; no pixel is that wide.
  XYL_ASSERT(bits <= 1024, "");
  BitsPerPixel_ = int32_t(bits);
  // Rounds up to whole bytes: 16 bits give 2, 15 bits also give 2. The sum is at least 1, since
  // the parser accepts no part of 0 bits.
  BytesPerPixel_ = (BitsPerPixel_ - 1) / 8 + 1;
}

void TCommonPixelFormat::Dispose() {
  // The format owns the converters chained to it as a source; Next_ is read before Free because
  // the converter may be gone afterwards.
  TConvertOperator* c = Converters_.exchange(nullptr);
  while (c) {
    TConvertOperator* next = c->Next_;
    c->Free();
    c = next;
  }
  core::FreeAndNilObj(Lock_);
  TRefObject::Dispose();
}

// --- Registry -----------------------------------------------------------------

class TPixelFormatRegistry {
 public:
  static TPixelFormatRegistry& Get() {
    static TPixelFormatRegistry registry;
    return registry;
  }

  // Until this has run, and again after FreeAll, Lock_ is null and Find answers null.
  void Start() { Lock_.store(core::Create<core::TCriticalSection>()); }

  // Nil once the unit has ended.
  TCommonPixelFormat* Find(std::string_view Name) {
    core::TCriticalSection* lock = Lock_.load(std::memory_order_acquire);
    if (!lock) return nullptr;
    std::atomic<TCommonPixelFormat*>& head = Buckets_[Hash(Name) & 15];
    // The acquire pairs with the release store below, so a format seen here is seen with its name,
    // parts and Next_ complete.
    TCommonPixelFormat* first = head.load(std::memory_order_acquire);
    if (TCommonPixelFormat* f = Scan(first, nullptr, Name)) return f;
    TSectionGuard guard(lock);
    TCommonPixelFormat* now = head.load(std::memory_order_relaxed);
    // Another thread may have added the name between the first scan and the lock. New entries go
    // in at the head, so checking from now up to first covers just those additions.
    if (TCommonPixelFormat* f = Scan(now, first, Name)) return f;
    TCommonPixelFormat* format = core::Create<TCommonPixelFormat>(core::TByteString::FromString(Name));
    format->Next_ = now;
    // Published last, after Next_ is set; a reader without the lock could otherwise lose the rest
    // of the bucket.
    head.store(format, std::memory_order_release);
    return format;
  }

  TConvertOperator* Converter(TCommonPixelFormat* Dest, TCommonPixelFormat* Source) {
    // The same scan, lock and rescan as in Find, but under the lock of the source format, so
    // additions for different sources do not wait for each other.
    TConvertOperator* first = Source->Converters_.load(std::memory_order_acquire);
    if (TConvertOperator* c = ScanConverters(first, nullptr, Dest)) return c;
    TSectionGuard guard(Source->Lock_);
    TConvertOperator* now = Source->Converters_.load(std::memory_order_relaxed);
    if (TConvertOperator* c = ScanConverters(now, first, Dest)) return c;
    TConvertOperator* made = MakeGeneric(Dest, Source);
    Push(Source, Dest, made);
    return made;
  }

  // The caller must hold Source's lock. Since the newest entry comes first, a converter registered
  // later hides an earlier one for the same pair; the hidden one stays in the chain, so pointers
  // to it remain valid.
  static void Push(TCommonPixelFormat* Source, TPixelFormat* Dest, TConvertOperator* Converter) {
    Converter->DestFormat_ = Dest;
    Converter->Next_ = Source->Converters_.load(std::memory_order_relaxed);
    Source->Converters_.store(Converter, std::memory_order_release);
  }

  void FreeAll() {
    // Taking the lock out first turns later Find calls into null answers and a second FreeAll into
    // a no-op.
    core::TCriticalSection* lock = Lock_.exchange(nullptr);
    if (!lock) return;
    lock->Enter();
    for (auto& bucket : Buckets_) {
      TCommonPixelFormat* f = bucket.exchange(nullptr);
      while (f) {
        TCommonPixelFormat* next = f->Next_;
        f->Free();
        f = next;
      }
    }
    lock->Leave();
    lock->Free();
  }

 private:
  // The byte-string hash of the name (core::TByteString::HashCode), taken
  // over the view so that a lookup makes no string.
  static uint32_t Hash(std::string_view Name) {
    // The hash takes a signed 32-bit length, so a longer view is cut rather than wrapped to a
    // negative number.
    const int32_t length = int32_t(std::min<size_t>(Name.size(), INT32_MAX));
    return core::HashBytes(reinterpret_cast<const uint8_t*>(Name.data()), length, 0, length);
  }
  static TCommonPixelFormat* Scan(TCommonPixelFormat* From, TCommonPixelFormat* Until,
                                  std::string_view Name) {
    for (TCommonPixelFormat* f = From; f && f != Until; f = f->Next_)
      if (f->Name().View() == Name) return f;
    return nullptr;
  }
  // Comparing pointers is enough, because the registry holds one object per name.
  static TConvertOperator* ScanConverters(TConvertOperator* From, TConvertOperator* Until,
                                          TPixelFormat* Dest) {
    for (TConvertOperator* c = From; c && c != Until; c = c->Next_)
      if (c->DestFormat_ == Dest) return c;
    return nullptr;
  }
  // The byte and bit movers take at most 4 bytes per pixel, and their tables stop at 8 bits per
  // part; anything beyond needs TWideConvertor.
  static bool IsWide(const TCommonPixelFormat* F) {
    if (F->BytesPerPixel() > 4) return true;
    for (const TPixelPart& p : F->Parts())
      if (p.Bits > 8) return true;
    return false;
  }
  static TConvertOperator* MakeMover(TCommonPixelFormat* Dest, TCommonPixelFormat* Source) {
    if (Dest == Source) return core::Create<TDirectConvertor>(Source->BytesPerPixel());
    // Must come before the byte mover: a 16-bit part is a whole number of bytes and so not
    // BitPacked, yet the shuffle would treat it as a single byte.
    if (IsWide(Dest) || IsWide(Source)) return core::Create<TWideConvertor>(Source, Dest);
    if (Dest->BitPacked() || Source->BitPacked()) return core::Create<TBitConvertor>(Source, Dest);
    return core::Create<TByteConvertor>(Source, Dest);
  }
  // The byte of the 8-bit alpha of a format of whole 8-bit components; -1
  // for any other format.
  static int32_t AlphaByteOf(const TCommonPixelFormat* F) {
    // For "A8r8g8b8" the answer is 3, as alpha is the last part after the reversal. With several
    // parts of the alpha kind the last one counts.
    int32_t alpha = -1;
    if (F->PartCount() > 4) return -1;
    for (int32_t i = 0; i < F->PartCount(); ++i) {
      const TPixelPart& p = F->Parts()[size_t(i)];
      if (p.Bits != 8) return -1;
      if (p.Kind == pkAlpha) alpha = i;
    }
    return alpha;
  }
  static TConvertOperator* MakeGeneric(TCommonPixelFormat* Dest, TCommonPixelFormat* Source) {
    TConvertOperator* mover = MakeMover(Dest, Source);
    // A source without alpha needs no scaling, because its pixels arrive with alpha 255, which
    // leaves colours as they are. Two premultiplied formats need none either.
    const bool premultiply = Dest->Premultiplied() && !Source->Premultiplied() && Source->HasAlpha();
    // Without alpha in the destination the colours stay multiplied.
    const bool unpremultiply = Source->Premultiplied() && !Dest->Premultiplied() && Dest->HasAlpha();
    // The rule works on pixels in the premultiplied layout: on the destination after the move, or
    // on the source before it. The alpha byte and stride are therefore taken from that format.
    TCommonPixelFormat* premultiplied = premultiply ? Dest : Source;
    const int32_t alpha = AlphaByteOf(premultiplied);
    // Without a whole-byte alpha to work with, the result is the bare mover and colours are not
    // scaled.
    if ((!premultiply && !unpremultiply) || alpha < 0) return mover;
    return core::Create<TAlphaRuleConvertor>(
        mover, Dest->BytesPerPixel(),
        premultiply ? TAlphaRuleConvertor::Premultiply : TAlphaRuleConvertor::Unpremultiply,
        premultiplied->BytesPerPixel(), alpha);
  }

  // Guards additions to the buckets; null also stands for a registry that is not running.
  std::atomic<core::TCriticalSection*> Lock_{nullptr};
  std::atomic<TCommonPixelFormat*> Buckets_[16] = {};
};

TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* Format) {
  if (!Format) return nullptr;
  if (auto* common = dynamic_cast<TCommonPixelFormat*>(Format)) return common;
  // A format object of another class is matched by name to the registry's own, so the answer can
  // be a different object from Format, or null when the registry is not running.
  return TPixelFormatRegistry::Get().Find(Format->Name().View());
}

void RegisterPixelConverter(TPixelFormat* DestFormat, TPixelFormat* SourceFormat,
                            TConvertOperator* Converter) {
  // A converter has a single Next_ link, so it can sit in one chain; a DestFormat_ already set
  // means it has been registered before.
  XYL_ASSERT(Converter && !Converter->DestFormat_, "");
  TCommonPixelFormat* source = AsCommonPixelFormat(SourceFormat);
  TCommonPixelFormat* dest = AsCommonPixelFormat(DestFormat);
  XYL_ASSERT(source && dest, "");
  TSectionGuard guard(source->Lock_);
  TPixelFormatRegistry::Push(source, dest, Converter);
}

// --- Converters -----------------------------------------------------------------

void TConvertOperator::ConvertBytes(uint8_t* Dest, const uint8_t* Source, int32_t DestIndex,
                                    int32_t SourceOffset, int32_t Count) const {
  // DestIndex counts pixels and SourceOffset counts bytes: index 10 with 3-byte pixels starts at
  // byte 30. The product is taken in 64 bits so a large index does not overflow.
  Convert(Dest + int64_t(DestIndex) * DestBytes_, Source + SourceOffset, Count);
}
void TConvertOperator::ConvertWords(uint16_t* Dest, const uint8_t* Source, int32_t DestIndex,
                                    int32_t SourceOffset, int32_t Count) const {
  // This variant and the two below step by a fixed pixel size instead of DestBytes_, so they fit
  // just converters that write pixels of that size.
  Convert(reinterpret_cast<uint8_t*>(Dest) + int64_t(DestIndex) * 2, Source + SourceOffset, Count);
}
void TConvertOperator::ConvertColors24(TFColor* Dest, const uint8_t* Source, int32_t DestIndex,
                                       int32_t SourceOffset, int32_t Count) const {
  Convert(reinterpret_cast<uint8_t*>(Dest) + int64_t(DestIndex) * 3, Source + SourceOffset, Count);
}
void TConvertOperator::ConvertColors32(uint32_t* Dest, const uint8_t* Source, int32_t DestIndex,
                                       int32_t SourceOffset, int32_t Count) const {
  Convert(reinterpret_cast<uint8_t*>(Dest) + int64_t(DestIndex) * 4, Source + SourceOffset, Count);
}

void TDirectConvertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  // memmove lets the two rows overlap. A negative Count would turn into a huge size, hence the
  // test.
  if (Count > 0) std::memmove(Dest, Source, size_t(Count) * size_t(Bytes_));
}

TConvertByte MakeByteShuffle(const TPartList& Source, const TPartList& Dest) {
  TConvertByte plan;
  plan.SourceStride = int32_t(Source.size());
  plan.DestStride = int32_t(Dest.size());
  XYL_ASSERT(plan.SourceStride <= 4 && plan.DestStride <= 4, "");
  // Each destination byte is either copied or filled. From "R8G8B8" to "A8R8G8B8", bytes 0, 1 and
  // 2 map to themselves and byte 3 is filled with 255; filler and missing colours become 0.
  for (int32_t d = 0; d < plan.DestStride; ++d) {
    const uint8_t kind = Dest[d].Kind;
    int32_t from = -1;
    if (kind != pkFiller)
      for (int32_t s = 0; s < plan.SourceStride; ++s)
        if (Source[s].Kind == kind) from = s;  // the last of several
    if (from >= 0) {
      plan.MapSource[plan.MapCount] = uint8_t(from);
      plan.MapDest[plan.MapCount++] = uint8_t(d);
    } else {
      plan.FillDest[plan.FillCount] = uint8_t(d);
      plan.FillValue[plan.FillCount++] = kind == pkAlpha ? 255 : 0;
    }
  }
  return plan;
}

TByteConvertor::TByteConvertor(const TConvertByte& Plan) : TConvertOperator(Plan.DestStride), Plan_(Plan) {}
TByteConvertor::TByteConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest)
    : TByteConvertor(MakeByteShuffle(Source->Parts(), Dest->Parts())) {}

void TByteConvertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  ShuffleBytesRow(Plan_, static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
}

TBitConvert MakeBitConvert(const TPartList& Source, const TPartList& Dest) {
  TBitConvert plan;
  plan.Source = Source;
  plan.Dest = Dest;
  // Answers the width of the last part of the kind along with the total of all widths; kind -1
  // matches nothing and serves to get the total alone.
  auto bitsOf = [](const TPartList& parts, int kind) {
    int32_t bits = 0, total = 0;
    for (const TPixelPart& p : parts) {
      if (p.Kind == kind) bits = p.Bits;
      total += p.Bits;
    }
    return std::pair{bits, total};
  };
  plan.SourceBytes = bitsOf(Source, -1).second / 8;
  plan.DestBytes = bitsOf(Dest, -1).second / 8;
  XYL_ASSERT(plan.SourceBytes <= 4 && plan.DestBytes <= 4, "");
  int32_t pairStart[9][9];
  // Filling every byte with 0xFF makes each int32_t -1, the mark for a pair without a table yet.
  std::memset(pairStart, -1, sizeof pairStart);
  for (int kind = pkRed; kind <= pkAlpha; ++kind) {
    const int32_t s = bitsOf(Source, kind).first, d = bitsOf(Dest, kind).first;
    const uint32_t kindFill = kind == pkAlpha ? 255 : 0;
    if (s == 0 || d == 0) {
      // The fill is cut to the width of the destination: a missing alpha becomes 1 in a 1-bit part
      // and 15 in a 4-bit part, which is opaque in both.
      plan.Fill[kind] = d >= 8 ? kindFill : kindFill >> (8 - d);
      continue;
    }
    // Components with equal widths share one table; from "R5G6B5" to 8-bit parts, red and blue
    // both use the 5 to 8 table.
    if (pairStart[s][d] < 0) {
      pairStart[s][d] = int32_t(plan.Tables.size());
      for (uint32_t v = 0; v < (1u << s); ++v) {
        uint32_t out = v;
        if (d < s) out = v >> (s - d);
        // Widening sets the new low bits to ones so that full stays full, and keeps 0 as 0. From 5
        // to 8 bits, 1 becomes 15, 16 becomes 135 and 31 becomes 255.
        if (d > s) out = v == 0 ? 0 : (v << (d - s)) | ((1u << (d - s)) - 1);
        plan.Tables.push_back(out);
      }
    }
    plan.TableStart[kind] = pairStart[s][d];
  }
  return plan;
}

TBitConvertor::TBitConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest)
    : TConvertOperator(Dest->BytesPerPixel()), Plan_(MakeBitConvert(Source->Parts(), Dest->Parts())) {}

void TBitConvertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Count; ++i, src += Plan_.SourceBytes, dst += Plan_.DestBytes) {
    uint32_t in = 0;
    // The pixel is put together lowest byte first, matching Parts, whose first entry holds the
    // lowest bits, whatever the byte order of the machine.
    for (int32_t b = 0; b < Plan_.SourceBytes; ++b) in |= uint32_t(src[b]) << (8 * b);
    uint32_t component[5] = {};
    int32_t at = 0;
    for (const TPixelPart& p : Plan_.Source) {
      // Parts are at most 8 bits wide on this path, so the value stays inside its table. If a kind
      // occurs twice, the later part overwrites the earlier one.
      component[p.Kind] = (in >> at) & ((1u << p.Bits) - 1);
      at += p.Bits;
    }
    uint32_t out = 0;
    at = 0;
    for (const TPixelPart& p : Plan_.Dest) {
      uint32_t v = 0;
      if (p.Kind != pkFiller)
        v = Plan_.TableStart[p.Kind] >= 0 ? Plan_.Tables[Plan_.TableStart[p.Kind] + component[p.Kind]]
                                          : Plan_.Fill[p.Kind];
      out |= v << at;
      at += p.Bits;
    }
    for (int32_t b = 0; b < Plan_.DestBytes; ++b) dst[b] = uint8_t(out >> (8 * b));
  }
}

TWideConvertor::TWideConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest)
    : TConvertOperator(Dest->BytesPerPixel()),
      Source_(Source->Parts()),
      Dest_(Dest->Parts()),
      SourceBytes_(Source->BytesPerPixel()),
      DestBytes_(Dest->BytesPerPixel()) {}

namespace {
uint32_t ReadBits(const uint8_t* Pixel, int32_t At, int32_t Bits) {
  uint32_t v = 0;
  // Bits are numbered from the lowest bit of the first byte, so a part may start anywhere and
  // cross byte borders.
  for (int32_t b = 0; b < Bits; ++b) v |= uint32_t((Pixel[(At + b) >> 3] >> ((At + b) & 7)) & 1) << b;
  return v;
}
void WriteBits(uint8_t* Pixel, int32_t At, int32_t Bits, uint32_t V) {
  for (int32_t b = 0; b < Bits; ++b) {
    const uint8_t mask = uint8_t(1u << ((At + b) & 7));
    // Sets or clears just the bits of this part; neighbours sharing the byte keep their values.
    if ((V >> b) & 1)
      Pixel[(At + b) >> 3] |= mask;
    else
      Pixel[(At + b) >> 3] &= uint8_t(~mask);
  }
}
// To 16 bits and back by repeating the bit pattern (8-bit v becomes v * 257).
uint32_t Widen(uint32_t V, int32_t Bits) {
  if (Bits >= 16) return V >> (Bits - 16);
  uint32_t out = 0;
  for (int32_t filled = 0; filled < 16; filled += Bits) out = (out << Bits) | V;
  // The repeats can overshoot 16 bits, and the shift drops the surplus low ones. With 5 bits, four
  // repeats make 20 bits and 4 are dropped, so 31 becomes 0xFFFF.
  return (out >> (((16 + Bits - 1) / Bits) * Bits - 16)) & 0xFFFF;
}
}  // namespace

// A rare path (16-bit pictures): plain bit loops rather than tables.
void TWideConvertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Count; ++i, src += SourceBytes_, dst += DestBytes_) {
    // Components the source lacks keep these starting values: 0 for the first four entries, full
    // scale for the last.
    uint32_t wide[5] = {0, 0, 0, 0, 0xFFFF};
    int32_t at = 0;
    for (const TPixelPart& p : Source_) {
      const int32_t bits = p.Bits > 32 ? 32 : p.Bits;
      if (p.Kind != pkFiller) wide[p.Kind] = Widen(ReadBits(src, at, bits), bits);
      at += p.Bits;
    }
    at = 0;
    for (const TPixelPart& p : Dest_) {
      const int32_t bits = p.Bits > 16 ? 16 : p.Bits;
      // Narrowing keeps the top bits, which returns an 8-bit value unchanged: 200 widens to 51400,
      // and 51400 shr 8 is 200.
      const uint32_t v = p.Kind == pkFiller ? 0 : wide[p.Kind] >> (16 - bits);
      WriteBits(dst, at, p.Bits, v);
      at += p.Bits;
    }
  }
}

void TAYtoRGBConvertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Count; ++i, dst += 3) dst[0] = dst[1] = dst[2] = src[i];
}

void TAYtoRGB16Convertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Count; ++i, dst += 2) {
    const uint32_t g = src[i];
    // The grey value is cut to the width of each component. 128 gives 16, 32, 16 and the word
    // 0x8410 in the 5-6-5 layout, or 0x4210 in the 5-5-5 layout, whose top bit stays 0.
    const uint32_t v =
        Is565_ ? (g >> 3) << 11 | (g >> 2) << 5 | (g >> 3) : (g >> 3) << 10 | (g >> 3) << 5 | (g >> 3);
    dst[0] = uint8_t(v);
    dst[1] = uint8_t(v >> 8);
  }
}

namespace {
// The same plan MakeByteShuffle works out for "R8G8B8" into "A8R8G8B8", written by position, so it
// depends on the field order of TConvertByte.
const TConvertByte kRGBToRGBA = {{0, 1, 2}, {0, 1, 2}, 3, {3}, {255}, 1, 3, 4};
}

void TRGBToRGBA::Convert(void* Dest, const void* Source, int32_t Count) const {
  ShuffleBytesRow(kRGBToRGBA, static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
}

void TRGBAToRGB::Convert(void* Dest, const void* Source, int32_t Count) const {
  DropFourthBytesRow(static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
}

void TR5G6B5ToBGR8::Convert(void* Dest, const void* Source, int32_t Count) const {
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Count; ++i, src += 2, dst += 3) {
    const uint32_t v = src[0] | uint32_t(src[1]) << 8;
    // Plain shifts leave the low bits 0, so full white becomes 248, 252, 248, whereas the tables
    // of MakeBitConvert would give 255.
    dst[0] = uint8_t((v & 31) << 3);
    dst[1] = uint8_t(((v >> 5) & 63) << 2);
    dst[2] = uint8_t((v >> 11) << 3);
  }
}

void TX1R5G5B5ToBGR8::Convert(void* Dest, const void* Source, int32_t Count) const {
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Count; ++i, src += 2, dst += 3) {
    const uint32_t v = src[0] | uint32_t(src[1]) << 8;
    dst[0] = uint8_t((v & 31) << 3);
    dst[1] = uint8_t(((v >> 5) & 31) << 3);
    dst[2] = uint8_t(((v >> 10) & 31) << 3);
  }
}

void TBGRAToPremulBGRA::Convert(void* Dest, const void* Source, int32_t Count) const {
  // Which of the outer colour bytes is red makes no difference to the scaling, so one class is
  // registered for both byte orders.
  PremultiplyPixelsFast(static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
}

void TPremulBGRAToBGRA::Convert(void* Dest, const void* Source, int32_t Count) const {
  UnpremultiplyPixels(static_cast<uint8_t*>(Dest), static_cast<const uint8_t*>(Source), Count);
}

namespace {
// A pixel of any byte plan as the B, G, R, A pixel the row loops take: its
// colour bytes first, its alpha last.
template <class TRow>
void ThroughQuad(uint8_t* Pixels, int32_t Count, int32_t Stride, int32_t AlphaByte, TRow Row) {
  // Pixels already in the expected layout go through the row loop in one call; other layouts cost
  // a call per pixel.
  if (Stride == 4 && AlphaByte == 3) return Row(Pixels, Pixels, Count);
  for (int32_t i = 0; i < Count; ++i, Pixels += Stride) {
    // A pixel stored as A, B, G, R is handed over as B, G, R, A. With fewer than three colour
    // bytes the spare places stay 0, and just the bytes taken are written back; the alpha byte is
    // left untouched.
    uint8_t quad[4] = {0, 0, 0, Pixels[AlphaByte]};
    for (int32_t k = 0, n = 0; k < Stride && n < 3; ++k)
      if (k != AlphaByte) quad[n++] = Pixels[k];
    Row(quad, quad, 1);
    for (int32_t k = 0, n = 0; k < Stride && n < 3; ++k)
      if (k != AlphaByte) Pixels[k] = quad[n++];
  }
}
}  // namespace

void PremultiplyBytePixels(uint8_t* Pixels, int32_t Count, int32_t Stride, int32_t AlphaByte) {
  ThroughQuad(Pixels, Count, Stride, AlphaByte, &PremultiplyPixelsFast);
}
void UnpremultiplyBytePixels(uint8_t* Pixels, int32_t Count, int32_t Stride, int32_t AlphaByte) {
  ThroughQuad(Pixels, Count, Stride, AlphaByte, &UnpremultiplyPixels);
}

TAlphaRuleConvertor::TAlphaRuleConvertor(TConvertOperator* Inner, int32_t DestBytes, TMode Mode,
                                         int32_t Stride, int32_t AlphaByte)
    : TConvertOperator(DestBytes), Inner_(Inner), Mode_(Mode), Stride_(Stride), AlphaByte_(AlphaByte) {}

void TAlphaRuleConvertor::Dispose() {
  // The rule converter owns the mover it wraps, so the mover must not be registered or freed
  // elsewhere.
  Inner_->Free();
  Inner_ = nullptr;
  TConvertOperator::Dispose();
}

void TAlphaRuleConvertor::Convert(void* Dest, const void* Source, int32_t Count) const {
  if (Count <= 0) return;
  if (Mode_ == Premultiply) {
    // The move comes first, since Stride_ and AlphaByte_ describe the destination pixels in this
    // mode.
    Inner_->Convert(Dest, Source, Count);
    PremultiplyBytePixels(static_cast<uint8_t*>(Dest), Count, Stride_, AlphaByte_);
    return;
  }
  // The source must stay as it is: it is un-premultiplied in pieces on the
  // stack, then moved.
  constexpr int32_t kPiece = 256;
  // Room for 256 pixels of 4 bytes; AlphaByteOf admits no wider layout. A row of 600 pixels is
  // handled as 256, 256 and 88.
  uint8_t piece[kPiece * 4];
  const auto* src = static_cast<const uint8_t*>(Source);
  auto* dst = static_cast<uint8_t*>(Dest);
  for (int32_t done = 0; done < Count;) {
    const int32_t n = std::min(kPiece, Count - done);
    std::memcpy(piece, src + int64_t(done) * Stride_, size_t(n) * size_t(Stride_));
    UnpremultiplyBytePixels(piece, n, Stride_, AlphaByte_);
    Inner_->Convert(dst + int64_t(done) * DestBytes(), piece, n);
    done += n;
  }
}

// --- Unit start and end ----------------------------------------------------------

namespace {

TPixelFormat* RegistryGetPixelFormat(std::string_view Name) { return TPixelFormatRegistry::Get().Find(Name); }

TPixelConverter* RegistryGetPixelConverter(TPixelFormat* DestFormat, TPixelFormat* SourceFormat) {
  TCommonPixelFormat* dest = AsCommonPixelFormat(DestFormat);
  TCommonPixelFormat* source = AsCommonPixelFormat(SourceFormat);
  if (!dest || !source) return nullptr;
  return TPixelFormatRegistry::Get().Converter(dest, source);
}

template <class T, class... A>
void Register(TPixelFormat* Dest, TPixelFormat* Source, A... Args) {
  RegisterPixelConverter(Dest, Source, core::Create<T>(Args...));
}

}  // namespace

void InitStandardPixelFormats() {
  // The slot number and the position in the name table must agree. Find creates each format on
  // first use.
  for (int32_t i = 0; i < kStandardFormatCount; ++i)
    SetStandardPixelFormat(i, TPixelFormatRegistry::Get().Find(kStandardFormatNames[i]));
}

void StartPixelFormatUnit() {
  // The order matters: Find needs the lock made by Start, and the pf variables read by the
  // registrations below are set by InitStandardPixelFormats.
  TPixelFormatRegistry::Get().Start();
  SetGetPixelFormatHook(&RegistryGetPixelFormat);
  SetGetPixelConverterHook(&RegistryGetPixelConverter);
  InitStandardPixelFormats();
  // The generic movers match components by kind and would fill the missing colours with 0, so grey
  // and alpha sources would come out black; these converters spread the byte over the colours.
  Register<TAYtoRGBConvertor>(pfB8G8R8, pfA8);
  Register<TAYtoRGBConvertor>(pfR8G8B8, pfA8);
  Register<TAYtoRGBConvertor>(pfB8G8R8, pfY8);
  Register<TAYtoRGBConvertor>(pfR8G8B8, pfY8);
  Register<TAYtoRGB16Convertor>(pfR5G6B5, pfA8, true);
  Register<TAYtoRGB16Convertor>(pfX1R5G5B5, pfA8, false);
  Register<TAYtoRGB16Convertor>(pfR5G6B5, pfY8, true);
  Register<TAYtoRGB16Convertor>(pfX1R5G5B5, pfY8, false);
  Register<TRGBToRGBA>(pfA8B8G8R8, pfB8G8R8);
  Register<TRGBToRGBA>(pfA8R8G8B8, pfR8G8B8);
  // A premultiplied destination can share this converter, because the filled alpha of 255 leaves
  // the colours as they are.
  Register<TRGBToRGBA>(pfA8r8g8b8, pfR8G8B8);
  Register<TRGBToRGBA>(pfA8b8g8r8, pfB8G8R8);
  Register<TRGBAToRGB>(pfB8G8R8, pfA8B8G8R8);
  Register<TRGBAToRGB>(pfR8G8B8, pfA8R8G8B8);
  Register<TR5G6B5ToBGR8>(pfR8G8B8, pfR5G6B5);
  Register<TX1R5G5B5ToBGR8>(pfR8G8B8, pfX1R5G5B5);
  Register<TBGRAToPremulBGRA>(pfA8r8g8b8, pfA8R8G8B8);
  Register<TBGRAToPremulBGRA>(pfA8b8g8r8, pfA8B8G8R8);
  Register<TPremulBGRAToBGRA>(pfA8R8G8B8, pfA8r8g8b8);
  Register<TPremulBGRAToBGRA>(pfA8B8G8R8, pfA8b8g8r8);
}

void EndPixelFormatUnit() {
  // The hooks go first so that no new lookup comes in through them while the registry empties; the
  // standard slots are cleared last, as their formats have been released.
  SetGetPixelFormatHook(nullptr);
  SetGetPixelConverterHook(nullptr);
  TPixelFormatRegistry::Get().FreeAll();
  for (int32_t i = 0; i < kStandardFormatCount; ++i) SetStandardPixelFormat(i, nullptr);
}

}  // namespace raster
