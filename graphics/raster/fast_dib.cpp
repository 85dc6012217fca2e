/*
 * Manages device-independent bitmaps whose pixels lie in a heap buffer, a GDI DIB section or
 * memory lent by the caller. SetSizeEx is the centre: it fills the header, replaces the memory and
 * rebuilds the row table, through which the run-length decoders and DrawAlpha then write and read.
 * TDibBitmap lays a view with reversed rows over that memory, so it is valid only while the DIB
 * keeps its block. The free functions build such views, prepare menu bitmaps and hook the view
 * class into bitmap creation between StartFastDibUnit and EndFastDibUnit.
 */
#include "graphics/raster/fast_dib.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "core/exceptions.h"

namespace raster {

namespace {

// The mask of Bits ones above the lowest Low bits; all ones when they reach 32.
uint32_t FieldMask(int32_t Bits, int32_t Low) {
  if (Low >= 32) return 0;  // fields that claim more than a pixel's bits
  // Computed in 64 bits so that the shifts stay defined. Bits 5 above Low 11 gives 0xFFFF without
  // 0x7FF, which is 0xF800, the red mask of 5-6-5.
  const uint64_t all = Bits + Low >= 32 ? 0xFFFFFFFFull : (uint64_t(1) << (Bits + Low)) - 1;
  const uint64_t below = (uint64_t(1) << Low) - 1;
  return uint32_t(all & ~below);
}

// The left shift that brings a channel of Width bits up to 8 bits: 5 gives 3, and 8 or more gives
// 0.
uint8_t ShiftForWidth(uint8_t Width) { return Width > 7 ? 0 : uint8_t(8 - Width); }

// Bit-field masks occupy the first colour-table entries as plain 32-bit values, so the bytes are
// copied over the entry.
void WriteMask(platform::TRgbQuad& Entry, uint32_t Mask) { std::memcpy(&Entry, &Mask, 4); }

}  // namespace

TFastDIB::TFastDIB() {
  Info.Header = platform::TBitmapInfoHeader{};
  Info.Header.Size = 40;
  Info.Header.Planes = 1;
}

void TFastDIB::Dispose() {
  ReleaseMemory();
  core::TRefObject::Dispose();
}

// The DC goes first, because GDI does not delete a bitmap while it is selected into a DC. Memory
// lent by a caller is only forgotten, not freed. Rows_ is left alone and would point into released
// memory, so a caller that goes on using the DIB must rebuild it, as SetSizeEx does.
void TFastDIB::ReleaseMemory() {
  if (DC_) platform::DeleteDC(DC_);
  if (Handle_) platform::DeleteObject(Handle_);
  DC_ = nullptr;
  Handle_ = nullptr;
  OwnedBits_.clear();
  Bits_ = nullptr;
}

bool TFastDIB::AllocateMemory() {
  const size_t bytes = size_t(Stride_) * size_t(AbsHeight_);
  // An empty DIB counts as a success with Bits_ nil, so that a width or height of 0 is a valid
  // size.
  if (bytes == 0) return true;
  // A heap buffer has neither handle nor DC, so Draw takes its StretchDIBits path for it.
  if (!UseDIBSection) {
    try {
      OwnedBits_.Reset(bytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    Bits_ = OwnedBits_.data();
    return true;
  }
  void* bits = nullptr;
  Handle_ = platform::CreateDIBSection(&Info, &bits);
  DC_ = Handle_ ? platform::CreateCompatibleDC(nullptr) : nullptr;
  // Either half may have failed, and ReleaseMemory frees the one that was made.
  if (!Handle_ || !DC_) {
    ReleaseMemory();
    return false;
  }
  platform::SelectObject(DC_, Handle_);
  // These bits belong to the section and vanish with Handle_; they must not be freed on their own.
  Bits_ = static_cast<uint8_t*>(bits);
  return true;
}

TFastDIB* TFastDIB::SetSizeEx(void* Memory, int32_t Width, int32_t Height, int32_t BitCount, uint8_t RBits,
                              uint8_t GBits, uint8_t BBits) {
  // Depth 0 means the screen's depth. DisplayGreenBits sizes a probe DIB through this method as
  // well, but with the explicit depth 16, so it does not come back into this branch.
  if (BitCount == 0) {
    BitCount = platform::ScreenBitsPerPixel();
    if (BitCount == 16) RBits = 5, GBits = uint8_t(DisplayGreenBits()), BBits = 5;
    if (BitCount == 32) RBits = 8, GBits = 8, BBits = 8;
  }
  platform::TBitmapInfoHeader& h = Info.Header;
  // Taken before the default widths are filled in, so a plain 16- or 32-bit request stays
  // uncompressed RGB although its masks are written too.
  const bool fields = RBits != 0 || GBits != 0 || BBits != 0;
  h.Compression = fields ? platform::kBiBitFields : platform::kBiRgb;
  if (!fields && BitCount == 16) RBits = 5, GBits = 5, BBits = 5;
  if (!fields && BitCount == 32) RBits = 8, GBits = 8, BBits = 8;
  if (BitCount == 16 || BitCount == 32) {
    // Fields are packed with blue lowest and red highest: 5-6-5 gives 0xF800, 0x07E0 and 0x001F.
    WriteMask(Info.Colors[0], FieldMask(RBits, GBits + BBits));
    WriteMask(Info.Colors[1], FieldMask(GBits, BBits));
    WriteMask(Info.Colors[2], FieldMask(BBits, 0));
  }
  // An unchanged geometry keeps the memory and its pixels and does not call OnResize. Lent memory
  // is kept as well when the new call passes none. Height is compared with its sign, so flipping
  // the row direction reallocates.
  if (!Memory && Bits_ && Width == h.Width && Height == h.Height && BitCount == h.BitCount &&
      RBits == RBits_ && GBits == GBits_ && BBits == BBits_)
    return this;

  const int32_t stride = platform::DibStride(Width, BitCount);
  // Negated in 64 bits, since the lowest int32_t has no positive counterpart; the limit below then
  // refuses it.
  const int64_t rows = Height < 0 ? -int64_t(Height) : int64_t(Height);
  // A refused size leaves the DIB empty and answers nil: the callers' writes
  // through Bits and Rows then find nothing to write into.
  const bool knownDepth = platform::DibStride(1, BitCount) > 0;
  const bool allowed = knownDepth && Width >= 0 && (Width == 0 || stride > 0) && rows <= INT32_MAX &&
                       int64_t(stride) * rows <= kMaxBitmapBytes;
  h.Width = allowed ? Width : 0;
  h.Height = allowed ? Height : 0;
  h.BitCount = uint16_t(BitCount);
  RBits_ = RBits, GBits_ = GBits, BBits_ = BBits;
  RShr_ = ShiftForWidth(RBits), GShr_ = ShiftForWidth(GBits), BShr_ = ShiftForWidth(BBits);
  AbsHeight_ = allowed ? int32_t(rows) : 0;
  Stride_ = allowed ? stride : 0;
  // Padding bytes at a row's end: 5 pixels of 24 bits fill 15 bytes of a 16-byte row, leaving a
  // gap of 1.
  Gap_ = allowed ? stride - int32_t((int64_t(Width) * BitCount + 7) / 8) : 0;
  h.SizeImage = uint32_t(int64_t(AbsHeight_) * Stride_);

  bool ok = allowed;
  if (Memory && allowed) {
    ReleaseMemory();
    // Borrowed: the block must hold AbsHeight_ * Stride_ bytes and outlive its use by this DIB.
    Bits_ = static_cast<uint8_t*>(Memory);
  } else {
    ReleaseMemory();
    ok = allowed && AllocateMemory();
  }
  Rows_.clear();
  if (!ok) {
    h.Width = h.Height = 0;
    AbsHeight_ = Stride_ = Gap_ = 0;
    h.SizeImage = 0;
  }
  // Entry 0 is the first row in memory, which is the bottom row of the picture when Height is
  // positive.
  for (int32_t i = 0; ok && Bits_ && i < AbsHeight_; ++i) Rows_.push_back(Bits_ + int64_t(i) * Stride_);
  if (!ok) return nullptr;
  // With a handler set, the caller receives the handler's answer, which need not be this object.
  return OnResize ? OnResize(this) : this;
}

TFastDIB* TFastDIB::SetSize(int32_t Width, int32_t Height, int32_t BitCount) {
  return SetSizeEx(nullptr, Width, Height, BitCount, 0, 0, 0);
}

TFastDIB* TFastDIB::SetSizeFromInfo(const platform::TBitmapInfo& Source) {
  const platform::TBitmapInfoHeader& s = Source.Header;
  Info.Header = s;
  Info.Header.Size = 40;
  uint32_t masks[3];
  std::memcpy(masks, Source.Colors, sizeof(masks));
  if (s.Compression == platform::kBiRle8 || s.Compression == platform::kBiRle4)
    Info.Header.Compression = (masks[0] | masks[1] | masks[2]) ? platform::kBiBitFields : platform::kBiRgb;
  uint8_t r = 0, g = 0, b = 0;
  const bool fields =
      Info.Header.Compression == platform::kBiBitFields && (s.BitCount == 16 || s.BitCount == 32);
  if (fields) {
    // Only the widths of the masks are taken; SetSizeEx places the fields itself. Masks 0xF800,
    // 0x07E0 and 0x001F give 5, 6 and 5.
    r = uint8_t(std::popcount(masks[0]));
    g = uint8_t(std::popcount(masks[1]));
    b = uint8_t(std::popcount(masks[2]));
  }
  // The palette must be in place before SetSizeEx, because CreateDIBSection reads Info. SetSizeEx
  // writes no masks at these depths, so the entries survive.
  if (s.BitCount <= 8) std::memcpy(Info.Colors, Source.Colors, sizeof(Info.Colors));
  // The header fields must differ from the new ones for SetSizeEx to act.
  const int32_t width = s.Width, height = s.Height, bits = s.BitCount;
  Info.Header.Width = 0;
  Info.Header.Height = 0;
  Info.Header.BitCount = 0;
  return SetSizeEx(nullptr, width, height, bits, r, g, b);
}

// A DIB section is copied from its own DC; other memory is handed to GDI with the header. Both
// copy at the original size.
void TFastDIB::Draw(platform::THdc Dc, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SourceX,
                    int32_t SourceY) {
  if (DC_) {
    platform::BitBlt(Dc, X, Y, W, H, DC_, SourceX, SourceY, platform::kSrcCopy);
    return;
  }
  if (!Bits_) return;
  platform::StretchDIBits(Dc, X, Y, W, H, SourceX, SourceY, W, H, Bits_, &Info, platform::kDibRgbColors,
                          platform::kSrcCopy);
}

// Composites by hand: the destination area is read into a 24-bit DIB, blended with the
// straight-alpha source and copied back. Other depths carry no alpha and are drawn opaque.
void TFastDIB::DrawAlpha(platform::THdc Dc, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SourceX,
                         int32_t SourceY) {
  if (BitCount() != 32) {
    Draw(Dc, X, Y, W, H, SourceX, SourceY);
    return;
  }
  // The loop below reads the rows directly, so the rectangle must lie inside the source. The
  // destination size passed ends exactly at the rectangle, so its far edges cut nothing off there.
  if (!Bits_ || !ClipBlitRect(X, Y, W, H, SourceX, SourceY, TSize{X + W, Y + H}, TSize{Width(), AbsHeight_}))
    return;
  core::TRef<TFastDIB> back = core::New<TFastDIB>();
  if (!back->SetSize(W, H, 24) || !back->DC()) return;
  platform::BitBlt(back->DC(), 0, 0, W, H, Dc, X, Y, platform::kSrcCopy);
  const bool bottomUp = Height() > 0;
  for (int32_t i = 0; i < H; ++i) {
    const int32_t row = SourceY + i;
    // SourceY counts from the top of the picture. In a bottom-up DIB of 10 rows, picture row 2 is
    // found at index 7.
    const uint8_t* s = Rows8(bottomUp ? AbsHeight_ - 1 - row : row) + 4 * int64_t(SourceX);
    // The work DIB was made with a positive height, so it is bottom-up whatever the source is.
    uint8_t* d = back->Rows8(H - 1 - i);
    for (int32_t j = 0; j < W; ++j, s += 4, d += 3) {
      const int32_t a = s[3];
      if (a == 0) continue;
      // For d = 200, s = 100, a = 128 the step is 12800 >> 8 = 50, giving 150. Alpha 255 is copied
      // instead, since the shift would leave 1 rather than 0 when black covers 255.
      for (int32_t c = 0; c < 3; ++c)
        d[c] = a == 255 ? s[c] : uint8_t(d[c] - ((a * (int32_t(d[c]) - s[c])) >> 8));
    }
  }
  platform::BitBlt(Dc, X, Y, W, H, back->DC(), 0, 0, platform::kSrcCopy);
}

namespace {

// The run-length decoder shared by both depths: Put writes one pixel at a
// position already known to lie inside the DIB.
template <int Bits>
bool DecodeDibRle(std::span<const uint8_t> Data, int32_t Width, int32_t Rows,
                  const std::vector<uint8_t*>& RowTable) {
  auto put = [&](int64_t X, int64_t Y, uint8_t V) {
    // Runs and position jumps may lead outside the picture; such pixels are dropped while decoding
    // goes on. A DIB of width 0 has an empty row table, and this test returns before it is
    // indexed.
    if (X < 0 || X >= Width || Y < 0 || Y >= Rows) return;
    uint8_t* row = RowTable[size_t(Y)];
    if constexpr (Bits == 8) {
      row[X] = V;
    } else {
      uint8_t& b = row[X >> 1];
      // Even columns sit in the high half of the byte; the other half keeps its neighbour's pixel.
      b = (X & 1) ? uint8_t((b & 0xF0) | (V & 15)) : uint8_t((b & 0x0F) | (V << 4));
    }
  };
  // The colour of step K within a run. At 4 bits the two halves alternate: byte 0x12 over 5 pixels
  // gives 1, 2, 1, 2, 1.
  auto pixel = [](uint8_t Byte, int64_t K) -> uint8_t {
    if constexpr (Bits == 8) return Byte;
    return (K & 1) ? (Byte & 15) : (Byte >> 4);
  };
  size_t p = 0;
  // Row 0 is the first in memory, matching the bottom-up order of run-length data. 64-bit
  // positions do not overflow on long input.
  int64_t x = 0, y = 0;
  while (p + 2 <= Data.size()) {
    // Past the last row only the end code may follow.
    if (y >= Rows) return Data[p] == 0 && Data[p + 1] == 1;
    const uint8_t count = Data[p], code = Data[p + 1];
    p += 2;
    if (count > 0) {
      for (int32_t k = 0; k < count; ++k) put(x + k, y, pixel(code, k));
      x += count;
      continue;
    }
    switch (code) {
      case 0:
        x = 0, ++y;
        break;
      case 1:
        return true;
      case 2:
        if (p + 2 > Data.size()) return false;
        // A jump right and onward in rows; the pixels passed over keep what the DIB held before.
        x += Data[p], y += Data[p + 1];
        p += 2;
        break;
      default: {
        // Literal pixels: 5 of them at 4 bits take 3 bytes, and the input then advances by 4,
        // because literal blocks are padded to an even length.
        const size_t bytes = Bits == 8 ? code : (size_t(code) + 1) / 2;
        if (p + bytes > Data.size()) return false;
        for (int32_t k = 0; k < code; ++k) put(x + k, y, pixel(Data[p + (Bits == 8 ? k : k / 2)], k));
        x += code;
        p += bytes + (bytes & 1);
        break;
      }
    }
  }
  // The data ended without an end code; the pixels decoded so far stay in the DIB.
  return false;
}

}  // namespace

// Each decoder writes only rows of its own depth: 8-bit pixels would run past
// the rows of a 4-bit DIB.
bool TFastDIB::LoadRle8(std::span<const uint8_t> Data) {
  if (BitCount() != 8) return false;
  return DecodeDibRle<8>(Data, Width(), AbsHeight_, Rows_);
}

bool TFastDIB::LoadRle4(std::span<const uint8_t> Data) {
  if (BitCount() != 4) return false;
  return DecodeDibRle<4>(Data, Width(), AbsHeight_, Rows_);
}

core::TRef<TDibBitmap> TFastDIB::CreateDibBitmap(bool OwnsDib) {
  if (Rows_.empty() || Width() <= 0) return nullptr;
  // Palette DIBs of 1 and 4 bits have no pixel format: no view.
  if (BitCount() != 8 && BitCount() != 16 && BitCount() != 24 && BitCount() != 32) return nullptr;
  // A 16-bit DIB of 5-bit green is the 5-5-5 layout.
  TPixelFormat* format = FormatForBitCount(BitCount() == 16 && GBits_ == 5 ? 15 : BitCount());
  // This reference is the one the view gives up in its Dispose. Without OwnsDib the caller must
  // keep the DIB alive as long as the view, and resizing the DIB leaves the view with stale rows
  // in either case.
  if (OwnsDib) _AddRef();
  return core::New<TDibBitmap>(this, OwnsDib, format);
}

// The bitmap and its pixels remain; Draw then switches to StretchDIBits.
void TFastDIB::DeleteDC() {
  if (!DC_) return;
  platform::SelectObject(DC_, nullptr);
  platform::DeleteDC(DC_);
  DC_ = nullptr;
}

// --- TDibBitmap ---------------------------------------------------------------------

TScanLines TDibBitmap::ReversedRows(TFastDIB* Dib) {
  XYL_ASSERT(Dib, "");
  // The last row in memory becomes row 0 of the view, which is why the constructor passes a
  // negative stride.
  TScanLines rows(Dib->Rows().rbegin(), Dib->Rows().rend());
  return rows;
}

TDibBitmap::TDibBitmap(TFastDIB* Dib, bool OwnsDib, TPixelFormat* Format)
    : TSysBitmap(TSize{Dib ? Dib->Width() : 0, Dib ? Dib->AbsHeight() : 0}, Format, ReversedRows(Dib),
                 Dib ? -Dib->Stride() : 0),
      Dib_(Dib),
      OwnsDib_(OwnsDib) {
  XYL_ASSERT(Format && Format->BitsPerPixel() == Dib->BitCount(), "Pixel Formats Not Compatible");
  const auto& rows = Dib->Rows();
  // Checks the distance of the last two rows against the pitch that the base class was given.
  XYL_ASSERT(rows.size() < 2 || rows[rows.size() - 1] - rows[rows.size() - 2] == Dib->Stride(),
             "invalid pitch");
}

void TDibBitmap::Dispose() {
  if (OwnsDib_) core::FreeAndNilObj(Dib_);
  TSysBitmap::Dispose();
}

// --- Free functions -----------------------------------------------------------------

TPixelFormat* FormatForBitCount(int32_t BitCount) {
  // 15 is no real DIB depth: it selects the 5-5-5 layout, whose pixels also take 16 bits.
  switch (BitCount) {
    case 8:
      return pfY8;
    case 15:
      return pfX1R5G5B5;
    case 16:
      return pfR5G6B5;
    case 24:
      return pfR8G8B8;
    case 32:
      return pfA8R8G8B8;
    default:
      XYL_ASSERT(false, "");
      return nullptr;
  }
}

core::TRef<TDibBitmap> CreateDibBitmap(int32_t Width, int32_t Height, int32_t BitCount) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  // 16 bits are made 5-6-5, the layout FormatForBitCount names for them.
  const bool wide = BitCount == 16;
  if (!dib->SetSizeEx(nullptr, Width, Height, BitCount, wide ? 5 : 0, wide ? 6 : 0, wide ? 5 : 0))
    return nullptr;
  // The view takes its own reference, so the DIB survives the release of the local one and lives
  // as long as the view.
  return dib->CreateDibBitmap(true);
}

void PremultiplyRowDib(uint32_t* Row, int32_t Count) {
  // Opaque pixels are kept: (255 * 255) shr 8 would turn white into 254.
  PremultiplyRowFast(reinterpret_cast<uint8_t*>(Row), Count);
}

// Builds the bitmap on the first call and answers the stored one afterwards, so a later change of
// Holder.Image has no effect while Holder.Dib is set. The handle belongs to Holder.Dib and must
// not be deleted by the caller.
platform::THBitmap MenuBitmapHandle(TMenuImageHolder& Holder) {
  if (Holder.Dib) return Holder.Dib->Handle();
  if (!Holder.Image) return nullptr;
  const TSize size = Holder.Image->Params().Size;
  core::TRef<TDibBitmap> view = CreateDibBitmap(size.Width, size.Height, 32);
  if (!view) return nullptr;
  // The view's rows run bottom-up through the DIB's memory, so copying the
  // level through it stores the picture bottom-up.
  view->CopyFrom(Holder.Image->Store()->GetMipLevel(0, pfA8R8G8B8));
  // Windows expects 32-bit menu bitmaps with premultiplied alpha, while the copied pixels are
  // straight.
  for (int32_t y = 0; y < view->Height(); ++y) PremultiplyRowDib(view->ScanLines32(y), view->Width());
  Holder.Dib = core::TRef<TFastDIB>(view->Dib());
  // A bitmap can be selected into only one DC at a time, so the DIB's own DC is removed before the
  // handle is given out.
  Holder.Dib->DeleteDC();
  return Holder.Dib->Handle();
}

// The flag is left unwritten, so a caller must look at the result before reading it.
int32_t DwmIsCompositionEnabled(bool*) { return kENotImpl; }

int32_t DwmSetWindowAttribute(void*, uint32_t, const void*, uint32_t) { return kENotImpl; }

int32_t DisplayGreenBits() {
  core::TRef<TFastDIB> probe = core::New<TFastDIB>();
  if (!probe->SetSize(1, 1, platform::ScreenBitsPerPixel()) || !probe->DC()) return 6;
  // Writes green 100 and reads it back. Five bits keep 100 >> 3 = 12, which expands to 96 or 99,
  // below 100; six bits keep 25, which expands to 100 or 101.
  platform::SetPixel(probe->DC(), 0, 0, 100 << 8);
  const uint32_t green = (platform::GetPixel(probe->DC(), 0, 0) >> 8) & 0xFF;
  return green < 100 ? 5 : 6;
}

namespace {

std::atomic<TCreateBitmapFunc> g_SavedFactory{nullptr};

core::TRef<TBitmap> DibCreateBitmap(int32_t Width, int32_t Height, TPixelFormat* Format,
                                    const TBitmapClass* BitmapClass, TBitmap* Template,
                                    const TBitmapProgress& Progress) {
  const int32_t bits = Format ? Format->BitsPerPixel() : 0;
  const bool known = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  // The format must be the very one FormatForBitCount gives, so another layout of the same depth
  // goes to the saved factory.
  if (BitmapClass == TDibBitmap::StaticClass() && known && Format == FormatForBitCount(bits)) {
    core::TRef<TDibBitmap> bitmap = CreateDibBitmap(Width, Height, bits);
    if (!bitmap) return nullptr;
    // Set before the copy, so that the view already carries its callback while CopyFrom runs.
    bitmap->OnProgress = Progress;
    if (Template) bitmap->CopyFrom(Template);
    return bitmap;
  }
  const TCreateBitmapFunc saved = g_SavedFactory.load(std::memory_order_acquire);
  return saved ? saved(Width, Height, Format, BitmapClass, Template, Progress) : nullptr;
}

}  // namespace

// Call once before each EndFastDibUnit: a second start would save DibCreateBitmap as its own
// fallback, and unserved requests would call it without end.
void StartFastDibUnit() { g_SavedFactory.store(SetCreateBitmapHook(&DibCreateBitmap)); }
// Puts the previous factory back and clears the saved one.
void EndFastDibUnit() { SetCreateBitmapHook(g_SavedFactory.exchange(nullptr)); }

}  // namespace raster
