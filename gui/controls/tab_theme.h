// The measures and pictures of a tab control: TFrameTabControlTheme declares
// them, TSimpleTabControlTheme is the one the program uses (classic
// three-dimensional tabs drawn into small bitmaps in the colours of the
// control styles). One theme object exists per style item ("tabctrl"),
// shared by every tab control; GetTabControlTheme finds it.
//
// Values: tab position tpTop / tpBottom (tab_control.h); state flags
// tsfSelected (for an arrow: pressed) and tsfHot; tab shapes below; clip
// bits: 1 the tab is cut at the strip's left end, 2 at its right end; arrow
// index / direction 0 the right-most arrow pointing right, 1 the one left of
// it pointing left. Rectangles are (left, top, right, bottom) in pixels,
// right and bottom exclusive; sizes are (width, height) as a TPoint. The
// simple theme's constants are pixels, not scaled.
//
// Images are 32-bit "A8R8G8B8" bitmaps whose pixels start fully transparent,
// wrapped in a TImage that owns its bitmap; the caller gets the image's only
// reference. An image cannot be made for an empty or oversized size: nil.
// An out offset is where the image's top-left lies relative to the control
// it belongs to (a selected tab is drawn larger than its control).
//
// Ownership: the item's theme list holds the theme for the whole run; it
// keeps no state of its own. Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/controls/control_theme.h"

namespace gui {
class TDrawFrame;
class TFrameControl;
class TControlStyles;
}  // namespace gui

namespace raster {
class TImage;
}

namespace controls {

// State flags of a tab or an arrow.
enum : uint32_t { tsfHot = 2, tsfSelected = 4 };
// Tab shapes: first, middle, last, only; first on the strip's left edge,
// last on its right edge.
enum : int32_t {
  tshFirst = 0,
  tshMiddle = 1,
  tshLast = 2,
  tshOnly = 3,
  tshFirstAtEdge = 4,
  tshLastAtEdge = 5
};
// Clip bits of a tab cut off at an end of the strip.
enum : uint32_t { tcLeft = 1, tcRight = 2 };

class TFrameTabControlTheme : public TFrameControlTheme {
 public:
  static const TObjectClass& ClassInfo();
  static constexpr int32_t kRepeatInterval = 120;  // ms

  // The initial tab alignment of Control.
  virtual int32_t GetDefaultAlignment(gui::TFrameControl* Control) = 0;
  // Milliseconds between repeated clicks of a held arrow.
  virtual int32_t GetRepeatInterval() { return kRepeatInterval; }
  // True when Tab and Strip share their left or their right edge.
  virtual bool TouchesStripEdge(const core::TRect& Tab, const core::TRect& Strip);
  // The height of a tab for controls on Frame (nil: the theme's default).
  virtual int32_t GetTabHeight(gui::TDrawFrame* Frame) = 0;
  // Where a tab of Size puts its caption.
  virtual core::TRect GetTabContentRect(core::TPoint Size) = 0;
  // (dx, dy) added to the caption's place in State.
  virtual core::TPoint GetCaptionOffset(uint32_t State) = 0;
  // The page area of a control of Size.
  virtual core::TRect GetPageRect(core::TPoint Size, int32_t Position) = 0;
  // Arrow Index of a control of Size on Frame.
  virtual core::TRect GetArrowRect(gui::TDrawFrame* Frame, core::TPoint Size, int32_t Index,
                                   int32_t Position) = 0;
  // The strip of a control of Size; WithArrows leaves room for the arrows.
  virtual core::TRect GetTabStripRect(gui::TDrawFrame* Frame, core::TPoint Size, bool WithArrows,
                                      int32_t Position) = 0;
  // The natural width of a tab whose caption is CaptionWidth wide.
  virtual int32_t TabWidthFromText(int32_t CaptionWidth) = 0;
  // (left, right) kept free at the ends of the strip.
  virtual std::pair<int32_t, int32_t> GetStripMargins() { return {0, 0}; }
  // The short name of a state, the key the images are made for.
  virtual core::UString GetStateName(uint32_t State, int32_t Position) = 0;
  // The page frame behind the pages of a control of Size whose strip is
  // StripHeight high.
  virtual core::TRef<raster::TImage> CreateBackground(const core::UString& StateName, int32_t StripHeight,
                                                      core::TPoint Size, core::TPoint& Offset) = 0;
  // An arrow of Size pointing in Direction.
  virtual core::TRef<raster::TImage> CreateArrowImage(const core::UString& StateName, int32_t Direction,
                                                      core::TPoint Size) = 0;
  // A tab of Size in Shape with the Clip bits.
  virtual core::TRef<raster::TImage> CreateTabImage(const core::UString& StateName, int32_t Shape,
                                                    uint32_t Clip, core::TPoint Size,
                                                    core::TPoint& Offset) = 0;
  // The shape of a tab that is alone in the strip under Alignment.
  virtual int32_t GetSingleTabShape(int32_t /*Alignment*/) { return tshOnly; }
};

class TSimpleTabControlTheme : public TFrameTabControlTheme {
 public:
  static const TObjectClass& ClassInfo();

  static constexpr int32_t kCaptionSpaceX = 7, kCaptionSpaceY = 2;
  static constexpr int32_t kSelectedGrowth = 2;
  static constexpr int32_t kDefaultTabHeight = 22;
  static constexpr int32_t kArrowInset = 2;
  static constexpr int32_t kPageMarginLeft = 6, kPageMarginTop = 4, kPageMarginRight = 6,
                           kPageMarginBottom = 6;

  int32_t GetDefaultAlignment(gui::TFrameControl* Control) override;
  // kDefaultTabHeight without a frame or styles; else the height of the
  // styles' DefaultFont (the metrics of a text element "Wg" the frame
  // makes, or the frame's font metrics when it makes none) plus 2 x 2.
  int32_t GetTabHeight(gui::TDrawFrame* Frame) override;
  core::TRect GetTabContentRect(core::TPoint Size) override;
  core::TPoint GetCaptionOffset(uint32_t State) override;
  // The control less a fixed 22-pixel strip (whatever the real tab height)
  // and the page margins.
  core::TRect GetPageRect(core::TPoint Size, int32_t Position) override;
  // Squares at the right end of the strip, aligned with its top.
  core::TRect GetArrowRect(gui::TDrawFrame* Frame, core::TPoint Size, int32_t Index,
                           int32_t Position) override;
  // Tab height + 2 high along the top or bottom edge; with arrows its right
  // edge moves left by two arrow sides.
  core::TRect GetTabStripRect(gui::TDrawFrame* Frame, core::TPoint Size, bool WithArrows,
                              int32_t Position) override;
  int32_t TabWidthFromText(int32_t CaptionWidth) override;
  // "b" for the bottom strip, then "s" selected, then "h" hot.
  core::UString GetStateName(uint32_t State, int32_t Position) override;
  core::TRef<raster::TImage> CreateBackground(const core::UString& StateName, int32_t StripHeight,
                                              core::TPoint Size, core::TPoint& Offset) override;
  core::TRef<raster::TImage> CreateArrowImage(const core::UString& StateName, int32_t Direction,
                                              core::TPoint Size) override;
  core::TRef<raster::TImage> CreateTabImage(const core::UString& StateName, int32_t Shape, uint32_t Clip,
                                            core::TPoint Size, core::TPoint& Offset) override;

 private:
  struct TColors {
    uint32_t Back, Color, Light, HiLight, Shadow, DkShadow;
  };
  // The styles' colours, opaque; neutral greys without styles.
  TColors Colors() const;
};

// The theme class tab controls ask for: nil until the simple theme's unit
// starts (StartSimpleTabControlThemeUnit), which sets TSimpleTabControlTheme.
const TObjectClass*& TabControlThemeClass();
void StartSimpleTabControlThemeUnit();

// The shared theme of the "tabctrl" item of Styles in TabControlThemeClass;
// nil without styles, without a class or without a store. Borrowed.
TFrameTabControlTheme* GetTabControlTheme(gui::TControlStyles* Styles);

}  // namespace controls
