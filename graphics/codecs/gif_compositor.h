// The one GIF89a compositor: puts the frames of a GIF on its logical screen
// in file order, honouring each frame's disposal method, so that every user
// (the animated-GIF frame source, the frames atlas of the GIF store) shows a
// frame the same way:
//   0, 1  the frame stays; the next one is drawn over it;
//   2     before the next frame, the frame's rectangle becomes transparent;
//   3     before the next frame, the screen under the frame's rectangle goes
//         back to what it was before the frame was drawn;
//   other values are taken as 0.
// Frames are clipped to the screen (a frame may lie partly or wholly off it);
// pixels of alpha 0 leave the screen as it is, others replace it. The screen
// starts fully transparent. Pixels are "A8R8G8B8", straight alpha.
// A compositor is used by one thread at a time; its state can be saved and
// restored (random access resumes at a saved state).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"

namespace codecs {

// A compositor's whole state after some frame.
struct TGifCompositorState {
  core::TRef<raster::TDirectBitmap> Canvas;
  // The screen under the last frame before it was drawn (disposal 3 only).
  core::TRef<raster::TDirectBitmap> Saved;
  int32_t Disposal = -1;  // -1 before the first frame
  core::TRect Rect;       // the last frame's rectangle, clipped to the screen
};

class TGifCompositor {
 public:
  // Screen size; asserted >= 1 each and allowed by the bitmap rules.
  TGifCompositor(int32_t Width, int32_t Height);

  // Disposes the previous frame as its method says, then draws Frame (nil
  // draws nothing: a frame that could not be read) with its top-left corner
  // at (Left, Top). Disposal is this frame's method, applied before the next.
  void AddFrame(raster::TDirectBitmap* Frame, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                int32_t Disposal);
  // Back to an empty screen before the first frame.
  void Reset();
  // The screen after the last frame (owned by the compositor).
  raster::TDirectBitmap* Canvas() const { return State_.Canvas.Get(); }

  // A deep copy of the state, and its restoration (the copy stays valid).
  TGifCompositorState SaveState() const;
  void RestoreState(const TGifCompositorState& State);

 private:
  void CopyArea(raster::TDirectBitmap* Dest, raster::TDirectBitmap* Source, const core::TRect& Rect);

  int32_t Width_, Height_;
  TGifCompositorState State_;
};

}  // namespace codecs
