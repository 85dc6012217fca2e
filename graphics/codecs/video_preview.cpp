/*
 * Makes a still picture of a video, with film perforations along its sides, for use as an ordinary
 * bitmap store. LoadVideoPreviewStore checks the name, opens a frame source and wraps it in a
 * TVideoPreviewImage. ExtractPreview reads one frame into the planes of a TDirectYUVImage and
 * gives up the source; LoadLevel then converts that frame, scales it to its display size, turns it
 * and decorates it. Bitmaps pass between these steps by handing over ownership, with Detach on one
 * side and Adopt or a wrapper on the other.
 */
#include "graphics/codecs/video_preview.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "os/path_strings.h"

namespace codecs {

// Both the loader's name check and its registration use this table. The size is fixed, so taking
// out an entry without lowering it would leave a null pointer at the end.
const char16_t* const kVideoPreviewExtensions[22] = {
    u".avi", u".mpg", u".mpeg", u".mpe", u".mp2",  u".mov", u".mp4",  u".mkv", u".divx", u".xvid", u".3gp",
    u".wmv", u".flv", u".rm",   u".ram", u".rmvb", u".mts", u".m2ts", u".m2v", u".m2t",  u".f4v",  u".webm"};

namespace {

constexpr int32_t kFilmWidth = 58, kFilmHeight = 187;

// A BT.601 limited-range result in 16.16 fixed point to a byte.
inline uint32_t Clip16(int32_t T) {
  if (T < 1) return 0;
  // 16744448 is 255.5 in 16.16, where rounding would give 256. Below it, adding 32768 rounds to
  // nearest: 32767 gives 0 and 32768 gives 1.
  if (T >= 16744448) return 255;
  return uint32_t(T + 32768) >> 16;
}

// The factors are the conversion's coefficients times 65536. For Y 235 with neutral chroma, L is
// 219 * 76309 = 16711671, which rounds to 255 in all three channels: white. Y 16 gives black.
inline uint32_t YuvPixel(int32_t Y, int32_t Cb, int32_t Cr) {
  const int32_t L = (Y - 16) * 76309, U = Cb - 128, V = Cr - 128;
  const uint32_t B = Clip16(L + U * 132252), G = Clip16(L - U * 25625 - V * 53281),
                 R = Clip16(L + V * 104595);
  return 0xFF000000u | (R << 16) | (G << 8) | B;
}

raster::TDirectBitmap* Inner(raster::TSysDirectWrapper* W) { return W ? W->Bitmap() : nullptr; }

core::TRef<raster::TDirectBitmap> NewArgb(int32_t W, int32_t H) {
  return raster::TDirectBitmap::TryCreate(W, H, raster::pfA8R8G8B8.Get());
}

// Rows top to bottom, in place.
void FlipRows(raster::TDirectBitmap* B) {
  // The two rows move towards each other, so the middle row of an odd height stays where it is.
  for (int32_t Y = 0, Z = B->Height() - 1; Y < Z; ++Y, --Z)
    std::swap_ranges(B->Lines32(Y), B->Lines32(Y) + B->Width(), B->Lines32(Z));
}

// Pixel (X, Y) goes to (Y, X), so the sides change places. Together with FlipRows, before or
// after, this makes a quarter turn.
core::TRef<raster::TDirectBitmap> Transpose(raster::TDirectBitmap* B) {
  auto T = NewArgb(B->Height(), B->Width());
  if (!T) return nullptr;
  for (int32_t Y = 0; Y < B->Height(); ++Y) {
    const uint32_t* Row = B->Lines32(Y);
    for (int32_t X = 0; X < B->Width(); ++X) T->Lines32(X)[Y] = Row[X];
  }
  return T;
}

// The film strip is made once and kept through static teardown (any loading
// thread may still decorate then), freed after it.
raster::TDirectBitmap* FilmStrip() {
  static raster::TDirectBitmap* const Strip = [] {
    raster::TDirectBitmap* made = DrawFilmStrip().Detach();
    core::ReleaseAtProcessEnd([made] { made->Free(); });
    return made;
  }();
  return Strip;
}

}  // namespace

core::TRef<raster::TDirectBitmap> DrawFilmStrip() {
  auto B = core::New<raster::TDirectBitmap>(kFilmWidth, kFilmHeight, raster::pfA8R8G8B8.Get());
  const raster::TColor32 Edge = raster::MakeFColorA(24, 24, 24, 255);
  const raster::TColor32 Hole = raster::MakeFColorA(255, 255, 255, 255);
  // Two columns of 11 holes: each cell is 29 wide and 17 high, with its hole at columns 7 to 21
  // and rows 3 to 13.
  constexpr int32_t Half = kFilmWidth / 2, HoleW = 15, HoleH = 11, Pitch = 187 / 11, Radius = 3;
  for (int32_t Y = 0; Y < kFilmHeight; ++Y)
    for (int32_t X = 0; X < kFilmWidth; ++X) {
      const int32_t LX = X % Half, LY = Y % Pitch;
      const int32_t HX = LX - (Half - HoleW) / 2, HY = LY - (Pitch - HoleH) / 2;
      bool In = HX >= 0 && HX < HoleW && HY >= 0 && HY < HoleH;
      if (In) {
        // Rounded corners.
        const int32_t CX = HX < Radius ? Radius - HX : (HX >= HoleW - Radius ? HX - (HoleW - Radius - 1) : 0);
        const int32_t CY = HY < Radius ? Radius - HY : (HY >= HoleH - Radius ? HY - (HoleH - Radius - 1) : 0);
        In = CX * CX + CY * CY <= Radius * Radius;
      }
      B->Lines32(Y)[X] = In ? Hole : Edge;
    }
  return B;
}

// --- TDirectYUVImage ---------------------------------------------------------------

TDirectYUVImage::TDirectYUVImage(const TVideoParams& Params)
    : TYUVImage(std::max(1, Params.Width), std::max(1, Params.Height)), RGB_(Params.RGB != 0) {
  // This is the size of the frame before any turn; LoadLevel applies Rotation_ after ToBitmap has
  // scaled to it.
  const auto [W, H] = GetVideoDisplaySize(Params, false);
  DisplayWidth_ = std::max(1, W);
  DisplayHeight_ = std::max(1, H);
  Rotation_ = GetVideoRotation(Params);
  auto Plane = [](int32_t PW, int32_t PH, raster::TPixelFormat* Format) -> raster::TSysDirectWrapper* {
    core::TRef<raster::TDirectBitmap> B = raster::TDirectBitmap::TryCreate(PW, PH, Format);
    if (!B) return nullptr;
    // All bytes 0 until a frame is read.
    for (int32_t Y = 0; Y < PH; ++Y) std::fill_n(B->Lines8(Y), B->RowBytes(), uint8_t(0));
    return core::Create<raster::TSysDirectWrapper>(B.Detach(), true);
  };
  if (RGB_) {
    Planes_[0] = Plane(Width(), Height(), raster::pfA8R8G8B8.Get());
  } else {
    Planes_[0] = Plane(Width(), Height(), raster::pfA8.Get());
    // Half sizes round up so that an odd last column or row has its chroma sample: 961 x 541 needs
    // 481 x 271.
    Planes_[1] = Plane((Width() + 1) / 2, (Height() + 1) / 2, raster::pfA8.Get());
    Planes_[2] = Plane((Width() + 1) / 2, (Height() + 1) / 2, raster::pfA8.Get());
  }
}

void TDirectYUVImage::Dispose() {
  for (auto*& P : Planes_) core::Free(std::exchange(P, nullptr));
  TYUVImage::Dispose();
}

raster::TSysBitmap* TDirectYUVImage::GetPlane(int32_t Index) {
  // An index out of range gives the first plane.
  return Planes_[Index >= 0 && Index <= 2 ? Index : 0];
}

bool TDirectYUVImage::IsPlaneBitmap(int32_t Index, raster::TSysBitmap* Bitmap) {
  return Bitmap && GetPlane(Index) == Bitmap;
}

core::TRef<raster::TDirectBitmap> TDirectYUVImage::ToBitmap() const {
  const int32_t W = Width(), H = Height();
  core::TRef<raster::TDirectBitmap> Out = NewArgb(W, H);
  if (!Out) return nullptr;
  if (RGB_) {
    if (raster::TDirectBitmap* P = Inner(Planes_[0])) Out->CopyRect({0, 0, W, H}, P, {0, 0});
  } else {
    raster::TDirectBitmap *Y = Inner(Planes_[0]), *U = Inner(Planes_[1]), *V = Inner(Planes_[2]);
    if (!Y || !U || !V) return Out;
    for (int32_t Row = 0; Row < H; ++Row) {
      const uint8_t *YR = Y->Lines8(Row), *UR = U->Lines8(Row / 2), *VR = V->Lines8(Row / 2);
      uint32_t* D = Out->Lines32(Row);
      // Two pixels per chroma sample; an odd width's last pixel uses the last one.
      for (int32_t X = 0; X < W; ++X) D[X] = YuvPixel(YR[X], UR[X / 2], VR[X / 2]);
    }
  }
  if (DisplayWidth_ == W && DisplayHeight_ == H) return Out;
  core::TRef<raster::TDirectBitmap> Sized = NewArgb(DisplayWidth_, DisplayHeight_);
  // If scaling is not possible, the frame is returned in its coded size.
  if (!Sized || !raster::ResampleBitmap(Sized.Get(), Out.Get())) return Out;
  return Sized;
}

// --- TVideoPreviewImage ------------------------------------------------------------

namespace {

// Runs while the base class is being constructed, before Source_ is set, so the source is checked
// here.
raster::TSize AnnouncedSize(TFrameSource* Source) {
  XYL_ASSERT(Source, "");
  const auto [W, H] = GetVideoDisplaySize(Source->VideoParams(), true);
  return {std::max(1, W), std::max(1, H)};
}

}  // namespace

int32_t PreviewFrameIndex(const TVideoParams& Params) {
  // Ten times the frame rate, but at most half the frame count: at 25 with 1000 frames this is
  // min(250, 500) = 250, with 300 frames 150. A rate that is not finite counts as 0, and the clamp
  // keeps the conversion to int32_t in range.
  const double AtTen = std::isfinite(Params.FrameRate) ? std::nearbyint(10 * Params.FrameRate) : 0;
  const int32_t Ten = int32_t(std::clamp(AtTen, 0.0, double(INT32_MAX)));
  return std::min(Ten, Params.FrameCount / 2);
}

TVideoPreviewImage::TVideoPreviewImage(const core::UString& Name, TFrameSource* Source, bool OwnsSource,
                                       const raster::TFixupChooser& Chooser)
    : TSysBitmapStore(Name, AnnouncedSize(Source), raster::pfA8R8G8B8.Get(), Chooser),
      Source_(Source),
      OwnsSource_(OwnsSource) {}

void TVideoPreviewImage::Dispose() {
  // ExtractPreview clears Source_ once it has freed it, so the source is not freed twice.
  if (Source_ && OwnsSource_) core::Free(Source_);
  Source_ = nullptr;
  Preview_.Reset();
  TSysBitmapStore::Dispose();
}

void TVideoPreviewImage::ExtractPreview() {
  // Makes repeated calls harmless: the frame is read once, and after that there is no source to
  // read from.
  if (Preview_ || !Source_) return;
  Preview_ = core::New<TDirectYUVImage>(Source_->VideoParams());
  // A failed seek raises nothing here; the planes keep their zero bytes and Preview_ is set all
  // the same.
  if (Source_->SeekFrame(PreviewFrameIndex(Source_->VideoParams()))) Source_->ReadFrame(Preview_.Get());
  if (OwnsSource_) core::Free(Source_);
  Source_ = nullptr;
}

raster::TMipLevelData TVideoPreviewImage::LoadLevel(int32_t Index) {
  if (Index != 0) return {nullptr, false, Index};
  ExtractPreview();
  if (!Preview_) return {nullptr, false, Index};
  core::TRef<raster::TDirectBitmap> Frame = Preview_->ToBitmap();
  if (!Frame) return {nullptr, false, Index};
  core::TRef<raster::TSysBitmap> Result;
  switch (Preview_->Rotation()) {
    case 90:
    case 270: {
      // The bands go along the frame's sides before the turn, so they end up
      // along the top and bottom of the upright picture.
      core::TRef<raster::TSysBitmap> Decorated = DecorateVideoPreview(Frame.Detach(), true);
      // The cast holds because Frame is already in the A8R8G8B8 format: DecorateVideoPreview then
      // takes it over without a copy and returns a TSysDirectWrapper.
      raster::TDirectBitmap* B = static_cast<raster::TSysDirectWrapper*>(Decorated.Get())->Bitmap();
      // Flipping before the transpose turns clockwise: the top left pixel goes to the bottom left
      // and from there to the bottom right's opposite, the top right. Flipping after it, as for
      // 270, turns the other way.
      if (Preview_->Rotation() == 90) FlipRows(B);
      core::TRef<raster::TDirectBitmap> Turned = Transpose(B);
      if (!Turned) return {nullptr, false, Index};
      if (Preview_->Rotation() == 270) FlipRows(Turned.Get());
      Result = core::TRef<raster::TSysBitmap>::Adopt(
          core::Create<raster::TSysDirectWrapper>(Turned.Detach(), true));
      break;
    }
    case 180:
      // Reversing the row order and then each row is a half turn. Decoration follows it, so the
      // strips are drawn on the upright picture.
      FlipRows(Frame.Get());
      for (int32_t Y = 0; Y < Frame->Height(); ++Y)
        std::reverse(Frame->Lines32(Y), Frame->Lines32(Y) + Frame->Width());
      [[fallthrough]];
    default:
      Result = DecorateVideoPreview(Frame.Detach(), true);
  }
  return {Result.Detach(), true, Index};
}

core::TRef<raster::TBitmapStore> LoadVideoPreviewStore(core::TStream* Stream, const core::UString& Name,
                                                       bool OwnsStream,
                                                       const raster::TFixupChooser& Chooser) {
  // Only names of videos: a name without an extension is offered to every
  // loader, and the frame sources would take other formats (GIF) too.
  const core::UString Extension = os::ExtractFileExt(Name);
  if (!Stream || std::none_of(std::begin(kVideoPreviewExtensions), std::end(kVideoPreviewExtensions),
                              [&Extension](const char16_t* E) { return core::SameText(Extension, E); }))
    return nullptr;
  // Opening a source may move the stream, so a failure puts it back where the caller had it.
  const int64_t Start = Stream->GetPosition();
  core::TRef<TFrameSource> Source = CreateFrameSource(Stream, false, Name);
  if (!Source) {
    Stream->SetPosition(Start);
    return nullptr;
  }
  auto Store = core::TRef<TVideoPreviewImage>::Adopt(
      core::Create<TVideoPreviewImage>(Name, Source.Detach(), true, Chooser));
  // An owned stream goes to the source, and the frame can wait until LoadLevel. Otherwise the
  // stream stays the caller's, who may close it after this returns, so the frame is read now.
  // Source() is used before extraction, which clears it.
  if (OwnsStream)
    Store->Source()->AddOwnedObject(Stream);
  else
    Store->ExtractPreview();
  return Store;
}

// With Consume the bitmap belongs to this function on every path, even when it returns null;
// without it the caller's bitmap is copied and left as it was.
core::TRef<raster::TSysBitmap> DecorateVideoPreview(raster::TBitmap* Bitmap, bool Consume) {
  core::TRef<raster::TDirectBitmap> Work;
  auto* Direct = dynamic_cast<raster::TDirectBitmap*>(Bitmap);
  if (Consume && Direct && Direct->PixelFormat() == raster::pfA8R8G8B8.Get()) {
    Work = core::TRef<raster::TDirectBitmap>::Adopt(Direct);
  } else {
    Work = NewArgb(Bitmap->Width(), Bitmap->Height());
    if (Work) Work->CopyRect({0, 0, Bitmap->Width(), Bitmap->Height()}, Bitmap, {0, 0});
    if (Consume) core::Free(Bitmap);
    if (!Work) return nullptr;
  }
  // Taken before Detach empties Work. The wrapper in Result keeps the bitmap alive while the
  // strips are drawn.
  raster::TDirectBitmap* B = Work.Get();
  auto Result =
      core::TRef<raster::TSysBitmap>::Adopt(core::Create<raster::TSysDirectWrapper>(Work.Detach(), true));
  raster::TDirectBitmap* Film = FilmStrip();
  if (!Film) return Result;
  const int32_t W = B->Width(), H = B->Height();
  const bool Wide = double(W) / H > 1.7777777777777777;
  // Above 16:9 the band is made 1.4 times the height and a seventh is cut from each end, which
  // gives larger holes. For 1000 x 500 it is 700 high, F is 100 and the visible part is 700 - 200
  // = 500.
  const double E = Wide ? 1.4 : 1, D = Wide ? 1.0 / 7 : 0;
  const int32_t BandH = int32_t(std::nearbyint(H * E));
  const int32_t BandW = int32_t(std::nearbyint(double(kFilmWidth) * BandH / kFilmHeight));
  // A picture too small for a strip is returned undecorated: a band 8 high would be just 2 wide.
  if (BandW < 3 || BandH < 1) return Result;
  core::TRef<raster::TDirectBitmap> Band = NewArgb(BandW, BandH);
  if (!Band || !raster::ResampleBitmap(Band.Get(), Film)) return Result;
  const int32_t Half = (BandW - 2) / 2;
  const int32_t F = int32_t(std::nearbyint(BandH * D));
  const int32_t Visible = BandH - 2 * F;
  // The band's left half goes to the left edge, its right half to the right edge. At 640 x 360 the
  // band is 112 wide and Half is 55, so 54 columns are drawn on the left and 55 on the right.
  B->CopyRect({0, 0, Half - 1, Visible}, Band.Get(), {1, F});
  B->CopyRect({W - Half, 0, W, Visible}, Band.Get(), {Half, F});
  return Result;
}

}  // namespace codecs

namespace codecs {

void RegisterVideoPreviewLoader() {
  raster::RegisterImageLoader(&LoadVideoPreviewStore,
                              {std::begin(kVideoPreviewExtensions), std::end(kVideoPreviewExtensions)});
}

}  // namespace codecs
