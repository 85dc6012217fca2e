// Small image and object-array utilities the controls and dialogs share:
// resizing an image to a size or by a factor, releasing the first entries of
// an object array, and emptying a counted nine-patch list.
//
// Ownership: with FreeSource the resizers take over the caller's reference of
// Image: they hand it back as the answer when nothing needs to change, and
// release it otherwise (also when they fail). Without FreeSource the caller
// keeps its reference and always gets a new image (or nil).
// Failure: a nil image, a size the bitmap rules refuse (a side below 1, too
// much memory) or a source that cannot be resampled gives nil; nothing raises.
// Threads: any (the image's store locks its own levels).
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/image.h"
#include "graphics/raster/nine_patch.h"

namespace controls {

// Image at Width x Height in the image's own pixel format, resampled from the
// mip level of its store nearest above the target size.
core::TRef<raster::TImage> ResizeBitmap(raster::TImage* Image, int32_t Width, int32_t Height,
                                        bool FreeSource);
// ResizeBitmap to the sides times Factor, each the nearest integer (halves to
// even) and at least 1. With FreeSource a factor within 0.0001 of 1 answers
// the image itself. A factor that is not a finite number gives nil.
core::TRef<raster::TImage> ScaleBitmap(raster::TImage* Image, double Factor, bool FreeSource);

// The side ScaleBitmap makes of Side times Factor: the nearest integer, at
// least 1; 0 for a factor that is not finite (refused by the bitmap rules).
int32_t ScaledSide(int32_t Side, double Factor);

// Releases the first n = min(HighIndex + 1, MaxCount) entries of Items and
// sets them to nil; 0 entries when MaxCount or HighIndex + 1 is negative or
// Items is nil. Answers n.
template <class T>
int32_t FreeObjectRange(T** Items, int32_t HighIndex, int32_t MaxCount) {
  if (!Items) return 0;
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(int64_t(HighIndex) + 1, MaxCount));
  for (int64_t i = 0; i < n; ++i) core::FreeAndNilObj(Items[i]);
  return int32_t(n);
}
template <class T>
int32_t FreeObjectRange(core::TRef<T>* Items, int32_t HighIndex, int32_t MaxCount) {
  if (!Items) return 0;
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(int64_t(HighIndex) + 1, MaxCount));
  for (int64_t i = 0; i < n; ++i) Items[i].Reset();
  return int32_t(n);
}

// Clears every patch of the list's first Count entries, the last first, then
// sets Count to 0 (the entries' storage stays for reuse).
void ClearNinePatchList(raster::T9PatchList& List);

}  // namespace controls
