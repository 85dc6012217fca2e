// Selection frames: small drawn controls that list and view controls lay
// behind or over an item to show it selected, hovered or swept by a rubber
// band. TVirtualSelection keeps the state and follows another control;
// TDrawSelection paints a tinted fill with a one-pixel outline;
// TMouseDrawSelection is the rubber band (always outlined); TXylSelection
// paints a rounded, softly filled highlight from two skin pictures.
//
// Frames never take the mouse (ContainsPoint is always false), so clicks
// reach the items under them.
//
// Pictures: GetSelectionImage keeps one shared picture process-wide; frames
// of one size, colour and kind hold references to that same picture, and a
// frame of another size makes a new shared picture while the old one lives
// on in the frames still holding it. The skins and the shared picture are
// released by ReleaseSelectionSkins, which also runs by itself at program
// end (registered on first use, so it runs before the graphics statics end).
//
// Ownership: a frame is a child control of its parent and ends with it; it
// releases its picture when disposed.
// Colours: 32-bit straight alpha, A << 24 | R << 16 | G << 8 | B.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_controls.h"

namespace lists {

class TVirtualSelection;

// A method callback: Code(Data, Frame).
struct TSelectionQuery {
  bool (*Code)(void* Data, TVirtualSelection* Frame) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

class TVirtualSelection : public gui::TFrameControl {
 public:
  uint8_t Active = 0;   // shown filled; a change fires Changed (event 1)
  uint8_t Marked = 0;   // the stronger colour (focused list, marked item)
  core::TPoint Anchor;  // kept for the owner (the band's start point)
  uint8_t Shown = 1;
  TSelectionQuery OnQueryOwner;  // unset: QueryOwner answers false
  TSelectionQuery OnCanPaint;    // unset: painting goes ahead

  explicit TVirtualSelection(gui::TDrawFrame* Frame);

  // Whether the frame's item is the owner's current one.
  virtual bool QueryOwner();
  virtual void SetMarked(bool Flag);
  void SetActive(bool Flag);
  void SetShown(bool Flag);
  bool CanPaint();

  // Subscribed to another control's events, the frame follows it: resized
  // (8) takes its size, moved (10) its position.
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
};

class TDrawSelection : public TVirtualSelection {
 public:
  using TVirtualSelection::TVirtualSelection;
  void SetMarked(bool Flag) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  // The colour painted: the styles' selection colour when marked, else their
  // 3D shadow colour.
  uint32_t FrameColor();
};

class TMouseDrawSelection : public TDrawSelection {
 public:
  using TDrawSelection::TDrawSelection;
  bool QueryOwner() override { return true; }
};

class TXylSelection : public TVirtualSelection {
 public:
  core::TRef<raster::TImage> FrameImage;  // a reference to the shared picture

  using TVirtualSelection::TVirtualSelection;
  void SetMarked(bool Flag) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;

 protected:
  void Dispose() override;
};

// The factory of list views' item frames: Parent's new child frame, placed
// at Position with Size.
using TSelectionFactory = TVirtualSelection* (*)(gui::TFrameControl* Parent, core::TPoint Position,
                                                 core::TPoint Size);
// The process-wide factory; NewItemDrawSelection until a theme replaces it.
TSelectionFactory& SelectionFrameFactory();
TVirtualSelection* CreateSelectionFrame(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size);
TVirtualSelection* NewItemDrawSelection(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size);
// Makes the skins when missing.
TVirtualSelection* NewXylSelection(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size);
// A rubber band (TMouseDrawSelection).
TVirtualSelection* NewDrawSelection(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size);
// Nil parents answer nil.

// Makes the skin table once: kind 0 none, 1 the outline, 2 the filled
// outline at 200/256 of its alpha, 3 the filled outline; 3-pixel borders.
void InitSelectionSkins();
// Frees the skins and the shared picture (tests; program end runs it too).
void ReleaseSelectionSkins();

// Points Picture at the shared picture of Width x Height for the kind
// (1 when Current, + 2 when Filled) tinted for Marked; answers whether
// Picture changed. Kind 0 or a side below 1 releases Picture (answer:
// whether there was one). The picture's name is its key
// "colour,width,height,kind".
bool GetSelectionImage(core::TRef<raster::TImage>& Picture, int32_t Width, int32_t Height, bool Marked,
                       bool Current, bool Filled, const gui::TControlStyles* Styles);
// Shared pictures made so far (tests).
int32_t SelectionImagesRendered();

// --- Item shadows ------------------------------------------------------------------------

// An image cache keyed by text: Find answers a new reference or nil, Add
// files an image under a key. The least cache below keeps no image alive:
// an entry goes when its image ends, so a storm of sizes does not grow it.
class TImageCache {
 public:
  virtual ~TImageCache() = default;
  virtual core::TRef<raster::TImage> Find(const core::UString& Key) = 0;
  virtual void Add(const core::UString& Key, raster::TImage* Image) = 0;
};
// The item shadows' cache: the least one unless replaced (nil restores it).
TImageCache* ShadowImageCache();
void SetShadowImageCache(TImageCache* Cache);
// Entries of the least cache (tests).
int32_t LeastImageCacheCount();

// The shadow an item draws under itself: a picture and where its top-left
// goes, in the item's parent's coordinates.
struct TItemShadow {
  core::TRef<raster::TImage> Picture;
  core::TPoint Offset;
};
// Keeps Shadow for an item at Rect with Margins (left, top, right, bottom)
// of shadow around it: the picture of (width + left + right) x (height +
// top + bottom) from the cache (rendered from the shadow nine-patch, 30
// pixels of border, on a miss), none when a side is below 1; the offset is
// (left - left margin, top - top margin). Both sides negative release it.
// Answers whether the picture or the offset changed.
bool UpdateItemShadow(TItemShadow& Shadow, const core::TRect& Rect, const core::TRect& Margins);
// The slide items' shadow: margins 8, 8, 12, 12.
bool UpdateSlideItemShadow(TItemShadow& Shadow, const core::TRect& Rect);

}  // namespace lists
