// TFrameSlideItem: the content control of one item of the thumbnail list
// view as the file browser shows it: a picture fitted into the item with a
// soft drop shadow under it and a one-line caption below. TSlideTheme holds
// its geometry (margins, caption font, whether a caption is shown).
//
// Items prepare their drawn picture, caption control and shadow only while
// they lie in (or near: the list view's padding around its view) the
// visible area, and release the drawn picture when they leave it, so a view
// of thousands of pictures keeps only the visible ones drawn. The list
// view's container moving (a scroll) or resizing tells every item to look
// again, and so does the hosting control (the list view's item) moving.
// Shadows come from the process-wide TShadowCache by fitted size.
//
// Geometry, for an item W x H at the styles' scale s and stored margins
// L, T, R, B (unscaled pixels, each scaled once: trunc(m x s)):
//   caption text: width W - l - r, the caption font's height (0 x 0 without
//   a caption); thumbnail rectangle (l, t) to (W - r, H - b - (text height +
//   trunc(8 x s) with a caption)); caption rectangle (l, H - b - text
//   height) to (l + text width, H - b). The fitted picture stands centred on
//   the thumbnail rectangle's bottom (its middle without a caption).
//
// Ownership: the theme and the caption control are child controls on child
// frames of the item and end with it (pointers borrowed); the item holds one
// reference each to its source picture, drawn picture and shadow. The list
// view is borrowed (forgotten when it ends first).
// Units: pixels of the item. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/lists/selection_frames.h"
#include "text/font_params.h"

namespace lists {

class TFrameListView;

class TSlideTheme : public gui::TFrameControl {
 public:
  core::TRect Margins;  // left, top, right, bottom; unscaled pixels
  text::TFontParams Font;
  // Read by the code that lays out slides; here only kept and copied.
  double Values[4] = {1.0, 1.0, 1.0, 4.0 / 3.0};
  uint8_t ShowCaption = 1;

  using TFrameControl::TFrameControl;
  void SetMargins(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void SetFont(const text::TFontParams& AFont);
  void GetFont(text::TFontParams& AFont) override { AFont = Font; }
  // Never hit: the theme is no visible part of the item.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
};

// Makes a theme on Frame with the look of Styles (may be nil).
using TSlideThemeFactory = TSlideTheme* (*)(gui::TControlStyles* Styles, gui::TDrawFrame* Frame);
// The styles' font and the margins 6, 8, 6, 8.
TSlideTheme* CreateSlideTheme(gui::TControlStyles* Styles, gui::TDrawFrame* Frame);
// The factory of items made without one: CreateSlideTheme until replaced.
TSlideThemeFactory& DefaultSlideThemeFactory();

class TFrameSlideItem;
// Told the thumbnail size on every resize, so the owner can load a picture
// of the right size.
struct TSlideSizeCallback {
  void (*Code)(void* Data, TFrameSlideItem* Item, intptr_t OwnerValue, core::TPoint ThumbSize) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

class TFrameSlideItem : public gui::TFrameControl {
 public:
  TSlideTheme* Theme = nullptr;  // borrowed child
  TSlideThemeFactory ThemeFactory = nullptr;
  core::UString Caption;
  core::TRef<raster::TImage> Source;
  core::TRef<raster::TImage> Drawn;  // made from Source while in view
  TItemShadow Shadow;                // offset relative to the fitted picture's top-left
  core::TPoint ShadowSize;           // the fitted size Shadow was made for
  intptr_t OwnerValue = 0;
  gui::TFrameCaption* CaptionControl = nullptr;  // borrowed child; nil until needed
  TFrameListView* ListView = nullptr;            // borrowed
  core::TAxisTransform Transform;
  TSlideSizeCallback OnSize1, OnSize2;

  // Factory nil: DefaultSlideThemeFactory(). On the frame of a list view's
  // item (TFrameListView::AddItem) without content it becomes the content.
  TFrameSlideItem(TFrameListView* AListView, gui::TDrawFrame* Frame, TSlideThemeFactory Factory = nullptr);

  void SetSource(raster::TImage* Picture);
  // Without Force the picture is taken only when PictureSize is at least the
  // thumbnail rectangle's size in both sides; answers whether it was taken.
  bool SetSourceIfFits(raster::TImage* Picture, core::TPoint PictureSize, bool Force);
  void SetCaption(const core::UString& Text);
  void SetFont(const text::TFontParams& Font);
  void SetOwnerValue(intptr_t Value) { OwnerValue = Value; }
  // Nil is ignored.
  void SetListView(TFrameListView* AListView);

  core::TRect GetThumbRect();
  core::TRect GetCaptionRect();
  // The fitted picture (3 x 2 without one) placed in the thumbnail rectangle.
  core::TRect GetImageRect();
  // The caption text's size (0 x 0 without a caption).
  core::TPoint GetTextSize();
  // Whether the item meets the list view's view enlarged by its padding
  // (true without a list view).
  bool InView();
  // Rebuilds the content when in view, else releases the drawn picture.
  void UpdateContent();

  // A new item on Frame with the same list view, factory, name, caption,
  // source (a new image over its store), size, callbacks and theme values.
  TFrameSlideItem* Clone(gui::TDrawFrame* AFrame);

  void Moved() override;
  void Resized() override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  int32_t ScaledMargin(int32_t Value);
  core::TPoint PlaceFitted(const core::TRect& Thumb, core::TPoint Fitted);
  void RebuildContent();
  void FreeCaptionControl();
  void Follow(TFrameListView* AListView, bool On);
};

}  // namespace lists
