#include "graphics/codecs/gif_compositor.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

core::TRef<raster::TDirectBitmap> NewScreen(int32_t Width, int32_t Height) {
  return core::TRef<raster::TDirectBitmap>::Adopt(
      core::Create<raster::TDirectBitmap>(Width, Height, raster::pfA8R8G8B8.Get()));
}

core::TRef<raster::TDirectBitmap> CopyOf(raster::TDirectBitmap* Source) {
  if (!Source) return nullptr;
  auto copy = NewScreen(Source->Width(), Source->Height());
  for (int32_t y = 0; y < Source->Height(); ++y)
    std::memcpy(copy->Lines8(y), Source->Lines8(y), size_t(Source->RowBytes()));
  return copy;
}

bool IsEmpty(const core::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

}  // namespace

TGifCompositor::TGifCompositor(int32_t Width, int32_t Height) : Width_(Width), Height_(Height) {
  XYL_ASSERT(Width >= 1 && Height >= 1, "GIF screen size");
  Reset();
}

void TGifCompositor::Reset() {
  if (State_.Canvas)
    for (int32_t y = 0; y < Height_; ++y)
      std::memset(State_.Canvas->Lines8(y), 0, size_t(State_.Canvas->RowBytes()));
  else
    State_.Canvas = NewScreen(Width_, Height_);
  State_.Disposal = -1;
  State_.Rect = {};
}

void TGifCompositor::CopyArea(raster::TDirectBitmap* Dest, raster::TDirectBitmap* Source,
                              const core::TRect& Rect) {
  const size_t bytes = size_t(Rect.Right - Rect.Left) * 4;
  for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
    std::memcpy(Dest->Lines32(y) + Rect.Left, Source->Lines32(y) + Rect.Left, bytes);
}

void TGifCompositor::AddFrame(raster::TDirectBitmap* Frame, int32_t Left, int32_t Top, int32_t Width,
                              int32_t Height, int32_t Disposal) {
  raster::TDirectBitmap* canvas = State_.Canvas.Get();
  const core::TRect& last = State_.Rect;
  if (!IsEmpty(last)) {
    if (State_.Disposal == 2) {
      for (int32_t y = last.Top; y < last.Bottom; ++y)
        std::memset(canvas->Lines32(y) + last.Left, 0, size_t(last.Right - last.Left) * 4);
    } else if (State_.Disposal == 3 && State_.Saved) {
      CopyArea(canvas, State_.Saved.Get(), last);
    }
  }
  // 64-bit edges: offsets and sizes come from the file.
  const core::TRect rect{int32_t(std::clamp<int64_t>(Left, 0, Width_)),
                         int32_t(std::clamp<int64_t>(Top, 0, Height_)),
                         int32_t(std::clamp<int64_t>(int64_t(Left) + Width, 0, Width_)),
                         int32_t(std::clamp<int64_t>(int64_t(Top) + Height, 0, Height_))};
  if (Disposal == 3 && !IsEmpty(rect)) {
    if (!State_.Saved) State_.Saved = NewScreen(Width_, Height_);
    CopyArea(State_.Saved.Get(), canvas, rect);
  }
  if (Frame && !IsEmpty(rect)) {
    // The frame's own pixel that lands on the rectangle's top-left corner.
    const int32_t fx = rect.Left - Left;
    const int32_t w = std::min(rect.Right - rect.Left, Frame->Width() - fx);
    const int32_t bottom = std::min(rect.Bottom, Top + Frame->Height());
    for (int32_t y = rect.Top; y < bottom; ++y) {
      const uint32_t* src = Frame->Lines32(y - Top) + fx;
      uint32_t* dst = canvas->Lines32(y) + rect.Left;
      for (int32_t x = 0; x < w; ++x) dst[x] = (src[x] >> 24) ? src[x] : dst[x];
    }
  }
  State_.Disposal = Disposal;
  State_.Rect = rect;
}

TGifCompositorState TGifCompositor::SaveState() const {
  TGifCompositorState copy;
  copy.Canvas = CopyOf(State_.Canvas.Get());
  if (State_.Disposal == 3) copy.Saved = CopyOf(State_.Saved.Get());
  copy.Disposal = State_.Disposal;
  copy.Rect = State_.Rect;
  return copy;
}

void TGifCompositor::RestoreState(const TGifCompositorState& State) {
  CopyArea(State_.Canvas.Get(), State.Canvas.Get(), {0, 0, Width_, Height_});
  if (State.Saved) {
    if (!State_.Saved) State_.Saved = NewScreen(Width_, Height_);
    CopyArea(State_.Saved.Get(), State.Saved.Get(), State.Rect);
  }
  State_.Disposal = State.Disposal;
  State_.Rect = State.Rect;
}

}  // namespace codecs
