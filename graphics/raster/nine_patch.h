// Nine-patch drawing of skinned elements and alpha bleeding.
//
// A nine-patch is a picture with four margins: its corners are drawn
// unscaled, its edges stretch along one axis and its centre along both. When
// the margins do not fit a rectangle the cell edges meet at the weighted
// middle (Lo + Hi + M1 - M2) div 2. Several patches can be drawn over each
// other into a new image.
//
// Alpha bleeding gives every fully transparent pixel the colour of nearby
// visible pixels (its alpha stays 0), taken from half-, quarter- and
// eighth-size copies made by an alpha-aware filter, so that scaling and
// texture filtering near edges do not pull in black.
//
// All bitmaps are "A8R8G8B8" with straight alpha (other formats are an
// assertion). Everything works on the caller's bitmaps.
//
// The sampling phase (0 or 1) of a half-size copy follows one rule: the
// caller gives it, and a copy made without one takes phase 0. So equal
// pictures always give equal copies and equal bleeding. A caller wanting
// successive copies to alternate takes its phases from NextHalfSizePhase,
// the one shared state (atomic); bleeding may run on several threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

struct T9PatchMargins {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

constexpr int32_t k9PatchSingleColourCentre = 1;  // Flags: the centre cell is one colour

struct T9Patch {
  core::TRef<TDirectBitmap> Bitmap;  // a private copy of the source area; nil for an empty patch
  core::TRect Bounds;                // (0, 0, width, height) of Bitmap
  T9PatchMargins Margins;
  int32_t Flags = 0;
};

struct T9PatchList {
  std::vector<T9Patch> Items;  // capacity in use: the first Count
  int32_t Count = 0;
};

// The edge Index (0 .. 3) of the cells along one axis of [Lo, Hi) with the
// margins M1 (left or top) and M2 (right or bottom).
int32_t CellEdge(int32_t Lo, int32_t Hi, int32_t M1, int32_t M2, int32_t Index);
// Cell (Column, Row) of Rect with Margins.
core::TRect NinePatchCell(const core::TRect& Rect, const T9PatchMargins& Margins, int32_t Column,
                          int32_t Row);

// Init9PatchRect over the whole bitmap (an empty patch for nil).
bool Init9Patch(T9Patch& P, TBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Copies SourceRect of Source into the patch's own bitmap; answers whether the
// centre cell is one colour (then Flags has k9PatchSingleColourCentre). A nil
// source or an empty rectangle gives an empty patch.
bool Init9PatchRect(T9Patch& P, TBitmap* Source, const core::TRect& SourceRect, int32_t Left, int32_t Top,
                    int32_t Right, int32_t Bottom);
void Clear9Patch(T9Patch& P);
// Draws P into DestRect of Dest, clipped to Dest, compositing over it.
void Draw9Patch(TDirectBitmap* Dest, const core::TRect& DestRect, const T9Patch& P);
// A new image of Width x Height with the first N patches (all High + 1 when N
// is 0) drawn over the whole area in order; nil when a side is below 1 or the
// size is refused. Name is the image's name.
core::TRef<TImage> Render9PatchArray(int32_t Width, int32_t Height, const T9Patch* Patches, int32_t High,
                                     int32_t N, const core::UString& Name = {});
core::TRef<TImage> Render9PatchList(int32_t Width, int32_t Height, const T9PatchList& List);
// The index of a new entry; the capacity doubles when full (4 at first).
int32_t Add9PatchEntry(T9PatchList& List);

// Bleeds the colours of visible pixels into fully transparent ones; nothing
// for bitmaps below 2 x 2. The half-, quarter- and eighth-size copies take
// the phases 0, 1 and 0.
void AlphaBleed(TSysBitmap* Bitmap);
// AlphaBleed over a wrapper of the same pixels: Bitmap itself changes.
void AlphaBleedDirect(TDirectBitmap* Bitmap);
// A new max(ceil(W / 2), 4) x max(ceil(H / 2), 4) bitmap averaged from the
// visible pixels only, at phase 0.
core::TRef<TSysBitmap> HalfSizeAlphaAware(TSysBitmap* Bitmap);
// The same with a given phase (0 or 1).
core::TRef<TSysBitmap> HalfSizeAlphaAware(TSysBitmap* Bitmap, int32_t Phase);
// The next phase of the process-wide counter (0, 1, 0, ...), one per call.
int32_t NextHalfSizePhase();

}  // namespace raster
