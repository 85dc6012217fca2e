// Transitions between two draw items: the filter classes the 3D drawer draws
// them through, the transition object the root item hands it, and the item
// that shows a filter's picture.
//
// The filters themselves come from the effects library, which derives from the
// classes declared here and installs its factory in CreateDrawFilterHook; a
// video played as a transition comes from the scene model as a TSlideEffFilter.
// Without an installed factory every transition shows its second item.
//
// A transition is drawn by T3DDrawer::DrawTransition (implemented in
// transitions.cpp): one frame per call, the first item the slide that ends,
// the second the slide that begins.
//
// Units: lengths and positions in the filter's own time unit (the transition's
// duration); rectangles in device pixels of the drawer's viewport.
// Threads: the drawer's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/hook_registry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "render3d/drawer3d.h"

namespace render3d {

// The base of the transition filters.
class TDrawFilter : public core::TRefObject {
 public:
  // Position := X limited to [0, Length] (NaN and negative values: 0). The
  // drawer calls it once before each frame it draws.
  virtual void SetPosition(float X);
  // Draws the transition picture from Texture (the rendered item, borrowed).
  virtual void Draw(TCustomTexture* Texture) = 0;
  // Called once by the factory right after construction: PreparedRect :=
  // ARect, Length := Duration (ReciprocalLength 1 / Duration, 0 for 0),
  // SmoothWidth := ASmoothWidth, Position := 0. Descendants extend it.
  // (Named apart from the video filters' Prepare(effecter), which it would
  // otherwise hide.)
  virtual void PrepareForRect(const TRect& ARect, float Duration, float ASmoothWidth);
  // Called by the root item once a frame that drew the filter has ended:
  // a filter that plays items of its own lets go of what the frame held
  // (a video's frame), so the next frame can show later ones. Nothing here.
  virtual void EndFrame() {}
  // When a frame of the filter is a plain mix of the two pictures, each at
  // 1:1: true, with Weight (0 .. 1) the share of the item the filter draws
  // through (the second, or the first when Reversed), so that the drawer can
  // draw the frame as one pass of both pictures. False (here): the filter
  // draws its own way.
  virtual bool MixWeight(float& Weight) const {
    (void)Weight;
    return false;
  }
  // Whether Item's own picture is still the one drawn last (nothing in it
  // moved, played or changed since): the drawer then samples the picture it
  // kept of Item instead of drawing the item again. False here: every frame
  // draws the items.
  virtual bool PictureHolds(TDrawItem* Item) const {
    (void)Item;
    return false;
  }
  // When a frame of the filter is the two pictures each at 1:1, only moved
  // apart along one axis (a push or a slide): true, with Under and Over the
  // offsets in pixels of the picture drawn first and of the one drawn over
  // it, on a rectangle of Width x Height. Under is the first item's picture
  // unless Reversed. False (here): the filter draws its own way.
  virtual bool PictureOffsets(int32_t Width, int32_t Height, core::TFloatPoint& Under,
                              core::TFloatPoint& Over) const {
    (void)Width, (void)Height, (void)Under, (void)Over;
    return false;
  }

  float Length = 0;
  double ReciprocalLength = 0;  // 1 / Length, kept by the filter
  float Position = 0;
  uint8_t Reversed = 0;    // 1: the roles of the two items are exchanged
  // Handed to the effecter when an item is rendered; bit 0 (rmExtendEdges):
  // the item's right and bottom edge pixels are repeated outward, for
  // filters that move the picture by fractions of a pixel.
  uint8_t RenderMode = 0;
  TRect Rect;              // the view rectangle the filter was made for (set by the drawer)
  TRect PreparedRect;      // the rectangle given to Prepare (pixels)
  float SmoothWidth = 0;   // pixels of a band's soft edge
};
constexpr uint8_t rmExtendEdges = 1;

// Filters the drawer treats apart (the kinds the effects library makes).
// The overturn is drawn once a frame: the first item before the middle, the
// second from it on. The two slides are drawn twice a frame (after one
// SetPosition): before the middle the second item first, then the first
// over it; from the middle the other way round.
class TOverturnEffect : public TDrawFilter {};
class TTwoSlidesEffect : public TDrawFilter {};
class TPushFilter : public TDrawFilter {
 public:
  // Position := Length - Position, and the push runs the other way
  // (1 and 2, 3 and 4 swap; other directions stay).
  virtual void Reverse();
  uint8_t Direction = 1;
};

// A filter that plays a draw item of its own (a video with the two slides as
// its textures) instead of drawing a picture; it is never remade on a resize.
class TSlideEffFilter : public TDrawFilter {
 public:
  // Attach to the effecter whose two target textures hold the two slides.
  virtual void Prepare(TCustomD3DEffecter* Effecter) = 0;
  // Release what Prepare attached.
  virtual void Finish() = 0;
  // Forward a resource load to the effect's item (the drawer does not call it).
  virtual void LoadResources(core::TRefObject* Argument) = 0;
  // Progress 0 ... 1.
  virtual void SetProgress(float Progress) = 0;
  virtual void SetItems(TDrawItem* First, TDrawItem* Second) = 0;
  // Drawn through RootItem, never as a picture.
  void Draw(TCustomTexture*) override {}

  // Copied onto both items' TransitionFlag while they render into the textures.
  uint8_t Flag = 0;
  // The item that draws the transition (owned; released with the filter).
  TDrawItem* RootItem = nullptr;

 protected:
  void Dispose() override;
};

// The root item's transition between its two slides.
class TTransition : public core::TRefObject {
 public:
  // The effects library's description of the effect (borrowed; nil: none).
  core::TRefObject* Effect = nullptr;
  double Duration = 0;
  float Parameter = 0;
  double Position = 0;
  // Made by the factory on first use and kept across frames (owned).
  TDrawFilter* Filter = nullptr;

 protected:
  void Dispose() override;
};

// The filter factory: a filter prepared for Rect, or nil (no effect
// description, or one the library cannot make). The caller owns the result.
using TCreateDrawFilterFunc = TDrawFilter* (*)(const TRect& Rect, core::TRefObject* Effect, double Duration,
                                               float Parameter, TDrawItem* Second);
extern std::atomic<TCreateDrawFilterFunc> CreateDrawFilterHook;

extern ::core::THookEntry CreateDrawFilterHookEntry;  // marked by whoever fills the slot

// Whether the drawer draws mixed and shifted transitions from kept pictures
// (TEffectItem). True unless XYL_HELD_PICTURES=0 is in the environment at
// start-up; tests and benchmarks set it to compare the two roads. Read by
// the drawing thread at each frame.
extern std::atomic<bool> DrawFromHeldPictures;

// Shows a filter's picture of one rendered item (a nil texture or filter draws
// nothing). Both are borrowed; the drawer keeps one and reuses it every frame.
//
// It also keeps the pictures of the two items of a mixed or shifted
// transition (the filters whose MixWeight or PictureOffsets answers true):
// each item drawn into a target of the viewport's size, kept across frames
// while the filter says the item's picture holds, and put onto the frame in
// one pass (mixed, or side by side).
//
// With DrawFromHeldPictures false every transition is drawn the filters' own
// way (for measuring one road against the other); with
// XYL_TRANSITION_TRACE=1 the drawer tells on stderr, when the effect item
// goes, how many frames came from kept pictures and how many slides were
// drawn into them.
class TEffectItem : public TDrawItem {
 public:
  void Draw(T3DDrawer* Drawer) override;
  TDrawFilter* Filter = nullptr;
  TCustomTexture* Texture = nullptr;

  // One item's kept picture.
  struct THeldPicture {
    core::TRef<TDrawItem> Item;              // the item drawn (held, so that no other takes its address)
    TRenderTargetTexture* Target = nullptr;  // owned; the viewport's size, without alpha
    T3DTexture* Device = nullptr;            // the device texture drawn into (a new one holds nothing)
    TViewState View;                         // the view it was drawn in
  };
  THeldPicture Held[2];
  // How many times an item was drawn into a kept picture, and how many
  // frames were drawn from kept pictures (tests and benchmarks).
  int64_t HeldDraws = 0;
  int64_t HeldFrames = 0;

 protected:
  void Dispose() override;
};

}  // namespace render3d
