/*
 * Draws bitmaps entirely in memory: device contexts hold a selected bitmap, and the blit calls
 * copy, stretch, blend or key pixels between them. Each drawing call first turns its context, or a
 * caller's header and bits, into a surface view that hides depth, row order and channel masks.
 * Pixels then travel between surfaces as one 32-bit value with blue in the low byte, through a
 * shared pair of read and write helpers that do no bounds checks, so clipping or range tests come
 * first. A bitmap and its context point at each other, and selecting keeps both ends in step; a
 * context without a bitmap cannot be drawn on or read.
 */
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "core/zeroed_bytes.h"

namespace platform {

// Bits holds Stride * AbsHeight bytes laid out as Info describes, and the pointer handed out by
// CreateDIBSection points into it, so that pointer dies with the bitmap.
class TGdiBitmap {
 public:
  TBitmapInfo Info{};
  int32_t Stride = 0;
  int32_t AbsHeight = 0;
  // Zero pages from calloc: a large section costs no clearing pass before
  // the caller writes its rows (a decoder overwrites them all anyway).
  core::TZeroedBytes Bits;
  // Back pointer to the context whose Bitmap is this one, or null. It lets DeleteObject refuse a
  // bitmap in use and keeps a bitmap out of two contexts at once.
  THdc SelectedBy = nullptr;
};

class TDeviceContext {
 public:
  THBitmap Bitmap = nullptr;
};

namespace {

// The limit is inclusive: a 32-bit section of 16384 by 16384 pixels is exactly 2^30 bytes and
// still passes.
constexpr int64_t kMaxSectionBytes = int64_t(1) << 30;

// One channel of a bit-field pixel: where it sits and how wide it is.
struct TChannel {
  uint32_t Mask = 0;
  int32_t Shift = 0;
  int32_t Bits = 0;
};

// Width is the number of set bits, so the result describes a mask that is one unbroken run: 0x03E0
// gives Shift 5, Bits 5. An empty mask yields Bits 0, which Expand and Pack answer with 0.
TChannel ChannelOf(uint32_t Mask) {
  if (Mask == 0) return {};
  return {Mask, std::countr_zero(Mask), std::popcount(Mask)};
}

// Scales a field of any width to 8 bits. A 5-bit 22 becomes 176 after the shift, then 176 | 5 =
// 181; 31 becomes 248 | 7 = 255. Wider fields keep their top 8 bits.
uint8_t Expand(uint32_t Pixel, const TChannel& C) {
  if (C.Bits == 0) return 0;
  uint32_t v = (Pixel & C.Mask) >> C.Shift;
  if (C.Bits >= 8) return uint8_t(v >> (C.Bits - 8));
  // Repeat the high bits into the low ones, so full scale reads as 255.
  uint32_t wide = v << (8 - C.Bits);
  for (int32_t have = C.Bits; have < 8; have += C.Bits) wide |= wide >> C.Bits;
  return uint8_t(wide);
}

// Reverse of Expand by truncation: 181 >> 3 gives back 22 for a 5-bit field. In fields wider than
// 8 bits the extra low bits stay zero.
uint32_t Pack(uint8_t Value, const TChannel& C) {
  if (C.Bits == 0) return 0;
  uint32_t v = C.Bits >= 8 ? uint32_t(Value) << (C.Bits - 8) : uint32_t(Value) >> (8 - C.Bits);
  return (v << C.Shift) & C.Mask;
}

// A readable and writable view of DIB pixels, rows addressed top row first.
struct TSurface {
  uint8_t* Bits = nullptr;
  int32_t Width = 0, Height = 0, BitCount = 0, Stride = 0;
  bool BottomUp = true;
  const TRgbQuad* Colors = nullptr;
  TChannel R, G, B;

  uint8_t* Row(int32_t Y) const { return Bits + int64_t(BottomUp ? Height - 1 - Y : Y) * Stride; }
  // Palette depths can be read but not drawn on. Callers test this before WritePixel, whose
  // default branch stores four bytes.
  bool Writable() const { return BitCount == 16 || BitCount == 24 || BitCount == 32; }
};

bool ReadableBitCount(int32_t BitCount) {
  switch (BitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

// False for a layout the blitters do not read (compressed, unknown depth).
bool SurfaceOf(const TBitmapInfo& Info, uint8_t* Bits, TSurface& S) {
  const TBitmapInfoHeader& h = Info.Header;
  // INT32_MIN is refused because the negation used for top-down heights would overflow.
  if (!Bits || h.Width <= 0 || h.Height == 0 || h.Height == INT32_MIN || !ReadableBitCount(h.BitCount))
    return false;
  if (h.Compression != kBiRgb && h.Compression != kBiBitFields) return false;
  S.Bits = Bits;
  S.Width = h.Width;
  S.Height = h.Height < 0 ? -h.Height : h.Height;
  S.BitCount = h.BitCount;
  S.Stride = DibStride(h.Width, h.BitCount);
  S.BottomUp = h.Height > 0;
  S.Colors = Info.Colors;
  // Default masks are 5-5-5 for 16 bits and 8-8-8 for 24 and 32. With kBiBitFields the first three
  // colour table slots hold the red, green and blue masks instead.
  uint32_t r = 0x7C00, g = 0x03E0, b = 0x001F;
  if (h.BitCount == 32 || h.BitCount == 24) r = 0xFF0000, g = 0xFF00, b = 0xFF;
  if (h.Compression == kBiBitFields) {
    std::memcpy(&r, &Info.Colors[0], 4);
    std::memcpy(&g, &Info.Colors[1], 4);
    std::memcpy(&b, &Info.Colors[2], 4);
  }
  S.R = ChannelOf(r), S.G = ChannelOf(g), S.B = ChannelOf(b);
  // DibStride returns 0 when a row's size does not fit 32 bits, so such a width fails here.
  return S.Stride > 0;
}

bool SurfaceOf(THdc Dc, TSurface& S) {
  if (!Dc || !Dc->Bitmap) return false;
  return SurfaceOf(Dc->Bitmap->Info, Dc->Bitmap->Bits.data(), S);
}

// B | G << 8 | R << 16 | A << 24; alpha is 0 where the layout has none.
uint32_t ReadPixel(const TSurface& S, int32_t X, int32_t Y) {
  const uint8_t* row = S.Row(Y);
  auto table = [&](uint32_t Index) {
    const TRgbQuad& q = S.Colors[Index & 255];
    return uint32_t(q.Blue) | uint32_t(q.Green) << 8 | uint32_t(q.Red) << 16;
  };
  switch (S.BitCount) {
    case 1:
      // The leftmost pixel is the highest bit: X = 10 reads bit 5 of byte 1. In the 4-bit case an
      // even X takes the high nibble.
      return table((row[X >> 3] >> (7 - (X & 7))) & 1);
    case 4:
      return table((row[X >> 1] >> ((X & 1) ? 0 : 4)) & 15);
    case 8:
      return table(row[X]);
    case 16: {
      uint32_t p = uint32_t(row[2 * X]) | uint32_t(row[2 * X + 1]) << 8;
      return Expand(p, S.B) | uint32_t(Expand(p, S.G)) << 8 | uint32_t(Expand(p, S.R)) << 16;
    }
    case 24:
      return uint32_t(row[3 * X]) | uint32_t(row[3 * X + 1]) << 8 | uint32_t(row[3 * X + 2]) << 16;
    default: {
      uint32_t p;
      std::memcpy(&p, row + 4 * X, 4);
      // In the standard layout the whole word is returned, so the top byte survives as alpha for
      // AlphaBlend. Other masks go channel by channel and lose it.
      if (S.R.Mask == 0xFF0000 && S.G.Mask == 0xFF00 && S.B.Mask == 0xFF) return p;
      return Expand(p, S.B) | uint32_t(Expand(p, S.G)) << 8 | uint32_t(Expand(p, S.R)) << 16;
    }
  }
}

void WritePixel(const TSurface& S, int32_t X, int32_t Y, uint32_t Bgra) {
  uint8_t* row = S.Row(Y);
  uint8_t b = uint8_t(Bgra), g = uint8_t(Bgra >> 8), r = uint8_t(Bgra >> 16);
  switch (S.BitCount) {
    case 16: {
      uint32_t p = Pack(b, S.B) | Pack(g, S.G) | Pack(r, S.R);
      row[2 * X] = uint8_t(p);
      row[2 * X + 1] = uint8_t(p >> 8);
      return;
    }
    case 24:
      row[3 * X] = b, row[3 * X + 1] = g, row[3 * X + 2] = r;
      return;
    default:
      if (!(S.R.Mask == 0xFF0000 && S.G.Mask == 0xFF00 && S.B.Mask == 0xFF))
        Bgra = Pack(b, S.B) | Pack(g, S.G) | Pack(r, S.R);
      std::memcpy(row + 4 * X, &Bgra, 4);
      return;
  }
}

// Cuts a same-size block to both surfaces.
bool ClipBlock(int32_t& X, int32_t& Y, int32_t& W, int32_t& H, int32_t& SX, int32_t& SY, const TSurface& D,
               const TSurface& S) {
  auto cut = [](int32_t& Pos, int32_t& SPos, int32_t& Len, int32_t DLen, int32_t SLen) {
    if (Pos < 0) Len += Pos, SPos -= Pos, Pos = 0;
    if (SPos < 0) Len += SPos, Pos -= SPos, SPos = 0;
    Len = int32_t(std::min<int64_t>({Len, int64_t(DLen) - Pos, int64_t(SLen) - SPos}));
  };
  cut(X, SX, W, D.Width, S.Width);
  cut(Y, SY, H, D.Height, S.Height);
  return W > 0 && H > 0;
}

// The sums are 64-bit, so a large position plus extent cannot wrap around and pass.
bool Inside(int32_t X, int32_t Y, int32_t W, int32_t H, const TSurface& S) {
  return X >= 0 && Y >= 0 && W > 0 && H > 0 && int64_t(X) + W <= S.Width && int64_t(Y) + H <= S.Height;
}

// Source coordinate of destination offset I (of Len) over a source span of
// SLen starting at SPos: pixel centres mapped, nearest pixel.
int32_t NearestSource(int64_t I, int64_t Len, int32_t SPos, int32_t SLen) {
  return SPos + int32_t((2 * I + 1) * SLen / (2 * Len));
}

// Rounded V / 255 without a division, for V up to 255 * 255: 32640 gives 128.
uint8_t Div255(uint32_t V) { return uint8_t((V + 128 + ((V + 128) >> 8)) >> 8); }

uint32_t Blend(uint32_t D, uint32_t S, const TBlendFunction& F) {
  uint32_t c = F.SourceConstantAlpha;
  uint32_t out = 0;
  // Source colours count as already multiplied by their own alpha, so only the constant scales
  // them. With constant 255, alpha 128, s = 100 and d = 200, the result is 100 + 100 = 200. The
  // cap at 255 stops a colour brighter than its alpha allows from carrying into the next channel.
  if (F.AlphaFormat & kAcSrcAlpha) {
    uint32_t a = Div255((S >> 24) * c);
    for (int shift = 0; shift < 32; shift += 8) {
      uint32_t s = Div255(((S >> shift) & 255) * c), d = (D >> shift) & 255;
      out |= std::min<uint32_t>(255, s + Div255(d * (255 - a))) << shift;
    }
    return out;
  }
  // The constant alone weights all four bytes, the top one included: 255 gives the source, 0
  // leaves the destination.
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = (S >> shift) & 255, d = (D >> shift) & 255;
    out |= uint32_t(Div255(s * c + d * (255 - c))) << shift;
  }
  return out;
}

}  // namespace

// Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, rounded up to 96, or
// 12 bytes. 0 stands for a bad width or depth, or a row too large.
int32_t DibStride(int32_t Width, int32_t BitCount) {
  if (Width < 0 || !ReadableBitCount(BitCount)) return 0;
  int64_t bytes = ((int64_t(Width) * BitCount + 31) & ~int64_t(31)) / 8;
  return bytes > INT32_MAX ? 0 : int32_t(bytes);
}

THBitmap CreateDIBSection(const TBitmapInfo* Info, void** Bits) {
  // Cleared first, so the refusals below leave the caller with null and not a stale pointer.
  if (Bits) *Bits = nullptr;
  if (!Info) return nullptr;
  const TBitmapInfoHeader& h = Info->Header;
  if (h.Width <= 0 || h.Height == 0 || h.Height == INT32_MIN) return nullptr;
  if (h.Compression != kBiRgb && h.Compression != kBiBitFields) return nullptr;
  int32_t stride = DibStride(h.Width, h.BitCount);
  int32_t rows = h.Height < 0 ? -h.Height : h.Height;
  if (stride == 0 || int64_t(stride) * rows > kMaxSectionBytes) return nullptr;
  auto bitmap = std::make_unique<TGdiBitmap>();
  try {
    bitmap->Bits.Reset(size_t(stride) * size_t(rows));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  bitmap->Info = *Info;
  bitmap->Stride = stride;
  bitmap->AbsHeight = rows;
  if (Bits) *Bits = bitmap->Bits.data();
  return bitmap.release();
}

bool DeleteObject(THBitmap Bitmap) {
  // Deleting a selected bitmap would leave its context pointing at freed memory; select another or
  // delete the context first.
  if (!Bitmap || Bitmap->SelectedBy) return false;
  delete Bitmap;
  return true;
}

// The argument is ignored. The new context has no bitmap, so drawing on it fails until
// SelectObject; null means out of memory.
THdc CreateCompatibleDC(THdc) { return new (std::nothrow) TDeviceContext(); }

// A null Bitmap just deselects. A null result means either refusal or that nothing was selected
// before.
THBitmap SelectObject(THdc Dc, THBitmap Bitmap) {
  if (!Dc || (Bitmap && Bitmap->SelectedBy && Bitmap->SelectedBy != Dc)) return nullptr;
  THBitmap previous = Dc->Bitmap;
  // Clearing the old link before setting the new one matters when the same bitmap is selected
  // again: in the other order its SelectedBy would end up null.
  if (previous) previous->SelectedBy = nullptr;
  Dc->Bitmap = Bitmap;
  if (Bitmap) Bitmap->SelectedBy = Dc;
  return previous;
}

bool DeleteDC(THdc Dc) {
  if (!Dc) return false;
  // Unlinks the bitmap so it does not keep a pointer to the freed context. The bitmap itself
  // survives and can then be passed to DeleteObject.
  SelectObject(Dc, nullptr);
  delete Dc;
  return true;
}

THBitmap SelectedBitmap(THdc Dc) { return Dc ? Dc->Bitmap : nullptr; }

int32_t ScreenBitsPerPixel() { return 32; }

bool BitBlt(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, THdc Source, int32_t SX, int32_t SY,
            uint32_t Rop) {
  TSurface d, s;
  if (Rop != kSrcCopy || !SurfaceOf(Dest, d) || !SurfaceOf(Source, s) || !d.Writable()) return false;
  // A block wholly clipped away, or one with no positive extent, counts as success with nothing
  // drawn.
  if (!ClipBlock(X, Y, W, H, SX, SY, d, s)) return true;
  bool sameLayout =
      d.BitCount == s.BitCount && d.R.Mask == s.R.Mask && d.G.Mask == s.G.Mask && d.B.Mask == s.B.Mask;
  // The same bitmap blitted onto itself: copy rows in the order that reads
  // each before it is overwritten.
  bool backwards = d.Bits == s.Bits && Y > SY;
  for (int32_t k = 0; k < H; ++k) {
    int32_t i = backwards ? H - 1 - k : k;
    if (sameLayout) {
      int32_t bpp = d.BitCount / 8;
      std::memmove(d.Row(Y + i) + int64_t(X) * bpp, s.Row(SY + i) + int64_t(SX) * bpp, size_t(W) * bpp);
      continue;
    }
    for (int32_t j = 0; j < W; ++j) WritePixel(d, X + j, Y + i, ReadPixel(s, SX + j, SY + i));
  }
  return true;
}

// Returns the number of destination rows that were on the surface and had a source row, or 0 on
// refusal. SY counts from the top row of the image, whichever way it is stored.
int32_t StretchDIBits(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY,
                      int32_t SW, int32_t SH, const void* Bits, const TBitmapInfo* Info, uint32_t Usage,
                      uint32_t Rop) {
  TSurface d, s;
  if (Rop != kSrcCopy || Usage != kDibRgbColors || !Info || !SurfaceOf(Dest, d) || !d.Writable() ||
      !SurfaceOf(*Info, static_cast<uint8_t*>(const_cast<void*>(Bits)), s))
    return 0;
  if (W == 0 || H == 0 || SW <= 0 || SH <= 0) return 0;
  // Negative extents mirror: walk the destination from its other end. In 64
  // bits: any 32-bit extent and position, however far out, is exact.
  const bool flipX = W < 0, flipY = H < 0;
  const int64_t aw = flipX ? -int64_t(W) : W, ah = flipY ? -int64_t(H) : H;
  // With X = 10 and W = -4 the block covers 7..10, so left is 7; offset 0 then reads source offset
  // 3.
  const int64_t left = flipX ? int64_t(X) + W + 1 : X, top = flipY ? int64_t(Y) + H + 1 : Y;
  // Only the offsets that land on the destination are walked: an extent far
  // larger than the surface (a window sized out of all proportion) costs
  // what the surface holds, not what the extent says.
  const int64_t i0 = std::max<int64_t>(0, -top), i1 = std::min<int64_t>(ah, d.Height - top);
  const int64_t j0 = std::max<int64_t>(0, -left), j1 = std::min<int64_t>(aw, d.Width - left);
  int32_t rows = 0;
  for (int64_t i = i0; i < i1; ++i) {
    const auto dy = int32_t(top + i);
    const int32_t sy = NearestSource(flipY ? ah - 1 - i : i, ah, SY, SH);
    // Source spans may reach outside the image; those destination pixels keep their old content.
    if (sy < 0 || sy >= s.Height) continue;
    ++rows;
    for (int64_t j = j0; j < j1; ++j) {
      const int32_t sx = NearestSource(flipX ? aw - 1 - j : j, aw, SX, SW);
      if (sx < 0 || sx >= s.Width) continue;
      WritePixel(d, int32_t(left + j), dy, ReadPixel(s, sx, sy));
    }
  }
  return rows;
}

bool AlphaBlend(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, THdc Source, int32_t SX, int32_t SY,
                int32_t SW, int32_t SH, TBlendFunction Blend) {
  TSurface d, s;
  if (!SurfaceOf(Dest, d) || !SurfaceOf(Source, s) || !d.Writable() || Blend.BlendOp != 0) return false;
  // Per-pixel alpha needs a fourth byte in the source. Unlike BitBlt, rectangles that stick out
  // are refused below, not clipped.
  if ((Blend.AlphaFormat & kAcSrcAlpha) && s.BitCount != 32) return false;
  if (!Inside(X, Y, W, H, d) || !Inside(SX, SY, SW, SH, s)) return false;
  for (int32_t i = 0; i < H; ++i) {
    int32_t sy = NearestSource(i, H, SY, SH);
    for (int32_t j = 0; j < W; ++j) {
      uint32_t dp = ReadPixel(d, X + j, Y + i);
      // The parameter named Blend hides the function, hence the qualified call.
      WritePixel(d, X + j, Y + i, platform::Blend(dp, ReadPixel(s, NearestSource(j, W, SX, SW), sy), Blend));
    }
  }
  return true;
}

bool TransparentBlt(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, THdc Source, int32_t SX,
                    int32_t SY, int32_t SW, int32_t SH, uint32_t Transparent) {
  TSurface d, s;
  if (!SurfaceOf(Dest, d) || !SurfaceOf(Source, s) || !d.Writable()) return false;
  if (!Inside(X, Y, W, H, d) || !Inside(SX, SY, SW, SH, s)) return false;
  // The key as a pixel value: B | G << 8 | R << 16.
  uint32_t key = (Transparent & 0xFF) << 16 | (Transparent & 0xFF00) | ((Transparent >> 16) & 0xFF);
  for (int32_t i = 0; i < H; ++i) {
    int32_t sy = NearestSource(i, H, SY, SH);
    for (int32_t j = 0; j < W; ++j) {
      uint32_t p = ReadPixel(s, NearestSource(j, W, SX, SW), sy);
      // The top byte is left out of the match. The comparison uses expanded colours, so for a
      // 5-bit channel holding 22 the key byte must be 181, not 176.
      if ((p & 0xFFFFFF) != key) WritePixel(d, X + j, Y + i, p);
    }
  }
  return true;
}

uint32_t GetPixel(THdc Dc, int32_t X, int32_t Y) {
  TSurface s;
  // Valid colours have a zero top byte, so the failure value cannot be mistaken for white.
  if (!SurfaceOf(Dc, s) || X < 0 || Y < 0 || X >= s.Width || Y >= s.Height) return 0xFFFFFFFF;
  uint32_t p = ReadPixel(s, X, Y);
  return (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

bool SetPixel(THdc Dc, int32_t X, int32_t Y, uint32_t Color) {
  TSurface s;
  if (!SurfaceOf(Dc, s) || !s.Writable() || X < 0 || Y < 0 || X >= s.Width || Y >= s.Height) return false;
  // 0x112233 is stored as pixel value 0x332211. Its top byte is 0, so in a standard 32-bit layout
  // the pixel's alpha is cleared too.
  WritePixel(s, X, Y, (Color & 0xFF) << 16 | (Color & 0xFF00) | ((Color >> 16) & 0xFF));
  return true;
}

}  // namespace platform
