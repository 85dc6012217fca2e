// The program's tab control (TThemedTabControl, made through the tab control
// hook once StartThemedTabControlUnit ran), its pages and tabs, and the
// arithmetic of its strip, kept apart from the controls so that it can be
// checked without a frame tree: where each tab of the row goes in the
// scrolling and the fitted layout, which tabs are cut at the strip's ends or
// lie wholly out of view, the tab shapes, how far the row scrolls to bring a
// tab into view or one step toward either end, which page Ctrl+Tab reaches,
// and the size that fits the control to its pages' content.
//
// Units: pixels of the control (x grows rightwards); rectangles are left,
// top, right, bottom with right and bottom exclusive.
// Ownership: pages, tabs and arrows are child controls of the tab control
// and go with it; the tab control owns its page-frame image, each push
// control its own image; the theme belongs to its style item.
// Failure: none; a page of another control is ignored, empty rows and
// out-of-range indices give "nothing to do" answers (-1, nil, the unchanged
// size). Painting neither moves frames nor asks for repaints (the form drops
// such requests while it paints).
// Threads: the controls the GUI thread only; the arithmetic any (pure
// functions over the caller's values).
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/controls/tab_control.h"
#include "gui/controls/tab_push_controls.h"
#include "gui/controls/tab_theme.h"
#include "gui/core/draw_frames.h"
#include "gui/core/frame_caption.h"

namespace controls {

// One page's tab as the strip layout sees it. The caller fills the inputs;
// a layout fills the outputs.
struct TTabSlot {
  // Inputs.
  bool TabVisible = true;    // the page has a tab in the strip
  int32_t Width = 0;         // the width the tab takes in the scrolling layout (natural or fixed)
  int32_t NaturalWidth = 0;  // the width its caption asks for (the fitted layout compares these)
  // Outputs.
  bool OutOfView = false;  // wholly outside the visible part of the strip
  uint32_t ClipFlags = 0;  // tcLeft | tcRight
  int32_t X = 0;           // the tab's left edge in the control
  int32_t LaidWidth = 0;   // its width after the layout
  int32_t Shape = tshFirst;
};

// The strip as the theme measures it for the control's current size.
struct TStripGeometry {
  core::TRect Strip;        // without arrows
  core::TRect StripArrows;  // with the two arrows at its right end
  int32_t MarginLeft = 0;   // kept free at the ends of the strip
  int32_t MarginRight = 0;
  int32_t SingleShape = tshOnly;  // the shape of an only tab
};

// What a layout decided for the whole row.
struct TStripState {
  bool ArrowsShown = false;  // the tabs do not fit: the arrows scroll the row
  bool ScrollMode = true;    // the scrolling layout ran (false: the fitted one)
  bool Cut = false;          // some tab is out of view or cut at an end
};

// The scrolling layout: tabs keep Width; when they do not fit the strip
// loses the arrows' room, a centred row starts at the left, and
// ScrollOffset (pixels of the row left of the strip's start) decides what is
// seen; a row scrolled past its end is pulled back. Shapes are assigned.
TStripState LayOutScrollingRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                               int32_t& ScrollOffset);

// The fitted layout: when the natural widths do not fit the strip (less its
// margins), the visible tabs share it equally, touching, the last ending at
// the strip's right; otherwise the scrolling layout runs. Shapes are assigned.
TStripState LayOutFittedRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                            int32_t& ScrollOffset);

// Shapes of the visible tabs from their laid-out places (ArrowsShown picks
// the strip with arrows for the edge test).
void AssignTabShapes(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, bool ArrowsShown);

// The scroll offset that brings tab Index wholly into a strip StripWidth
// wide; a tab already in view (or a strip narrower than 1 pixel) keeps
// ScrollOffset. A tab other than the first or the last leaves 12 pixels of
// its neighbour on the side it was scrolled from.
int32_t ScrollOffsetToShow(const std::vector<TTabSlot>& Tabs, int32_t Index, int32_t StripWidth,
                           int32_t ScrollOffset);

// The tab an arrow scrolls to: toward the start, the first tab in view when
// it is cut at the left, else the last hidden-from-view tab before it;
// toward the end symmetrically. -1 when there is none.
int32_t ScrollTargetTowardStart(const std::vector<TTabSlot>& Tabs);
int32_t ScrollTargetTowardEnd(const std::vector<TTabSlot>& Tabs);

// The page after (Forward) or before From with a visible tab, wrapping
// round; From outside 0..Count-1 answers the first page with a visible tab.
// -1 when no page has one.
int32_t NextTabPage(const std::vector<bool>& TabVisible, int32_t From, bool Forward);

// Whether Data is the page-switch key: Tab with exactly Ctrl held goes
// forward, with exactly Ctrl and Shift backward (the kind is not looked at:
// the control acts on the character only).
bool IsPageSwitchKey(const gui::TKeyboardData& Data, bool& Forward);

// The control size whose page area PageRect (measured at Size) fits Content
// (the union of the pages' content, its left and top taken as 0) along the
// dimensions of Flags, never below 50 x 50; Size itself when nothing changes.
core::TPoint SizeFittingContent(core::TPoint Size, const core::TRect& PageRect, const core::TRect& Content,
                                int32_t Flags);

class TThemedTabControl;
class TThemedPage;

// A page's tab: a push control whose image the tab control paints (so that
// the selected tab can lie over its neighbours and join the page frame). A
// press on the tab of a page in view selects that page at once; a tab never
// clicks.
class TThemedTabButton : public TPushControl {
 public:
  // Frame: a fresh child frame of the tab control.
  TThemedTabButton(gui::TDrawFrame* Frame, TThemedPage* Page);

  TFrameTabControlTheme* Theme;  // borrowed (the tab control's)
  TThemedPage* Page;             // borrowed: the page owns no tab, the tab control does
  int32_t Shape = tshFirst;      // tab shape (tab_theme.h)
  gui::TFrameCaption* Caption;   // a child
  uint32_t ClipFlags = 0;        // tcLeft | tcRight
  int32_t AssignedWidth = 0;     // its width in the fitted layout

  // The natural width: the theme's tab width for the caption's text.
  int32_t GetWidth() override;
  void SetShape(int32_t Shape);
  // Places the caption in the theme's content rectangle, shifted for the
  // page's selected state, and clips it to the tab.
  void UpdateCaption();

  core::TRef<raster::TImage> CreateImage() override;
  void SetPressed(bool Pressed) override;
  bool DrawsOwnImage() const override { return false; }
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
};

// One page of a themed tab control. Its size is always the control's page
// area; only the selected page is visible and enabled.
class TThemedPage : public TFramePage {
 public:
  // PageFrame and TabFrame: fresh child frames of Owner's frame.
  TThemedPage(gui::TDrawFrame* PageFrame, gui::TDrawFrame* TabFrame, TThemedTabControl* Owner);

  TThemedTabControl* Owner;     // borrowed: the page's parent
  TThemedTabButton* TabButton;  // borrowed: a child of Owner
  bool TabVisible = true;
  bool OutOfView = false;  // its tab lies wholly outside the visible strip
  bool Selected = false;
  core::TRect ContentBounds;  // the union of its children's rectangles

  void SetSelected(bool Selected);
  // Visible exactly when selected; the tab's look is made again.
  void SyncVisibility();

  gui::TFrameControl* GetTab() override;
  gui::TFrameCaption* GetCaption() override;
  bool GetTabVisible() override { return TabVisible; }
  void SetTabVisible(bool Visible) override;

  // The caption's text change relays the strip out; a child's move or
  // resize fits the control to its content again.
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Paint(render3d::TDrawSurfaceEx* /*Canvas*/) override {}
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void ChildInserted(gui::TFrameControl* Child) override;
};

// The page under every page: content common to all of them. No tab.
class TCommonThemedPage : public TFramePage {
 public:
  TCommonThemedPage(gui::TDrawFrame* Frame, TThemedTabControl* Owner);

  TThemedTabControl* Owner;  // borrowed: the page's parent
  core::TRect ContentBounds;

  gui::TFrameControl* GetTab() override { return nullptr; }
  gui::TFrameCaption* GetCaption() override { return nullptr; }
  bool GetTabVisible() override { return true; }
  void SetTabVisible(bool /*Visible*/) override {}

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void ChildInserted(gui::TFrameControl* Child) override;
};

// The program's tab control: a strip of tabs along the top or bottom edge,
// the page area with the active page over the common page, two scroll arrows
// when the tabs do not fit, Ctrl+Tab and Ctrl+Shift+Tab to switch pages, and
// optional sizing to the pages' content. Every measure and picture comes
// from the "tabctrl" theme.
//
// Frames: the common page's frame comes first, then the pages' (newest
// first), then the tabs', then the two arrows': pages lie under tabs, arrows
// on top.
// Ownership: pages, tabs and arrows are child controls; Pages borrows them.
// The background image is owned; the theme is borrowed from the style item.
class TThemedTabControl : public TFrameTabControl, public TTabStripScroller {
 public:
  explicit TThemedTabControl(gui::TDrawFrame* Frame);

  int32_t LayoutMode = tlScrolling;
  TFrameTabControlTheme* Theme = nullptr;  // borrowed; nil without styles
  std::vector<TThemedPage*> Pages;         // adding order; borrowed children
  int32_t TabPosition = tpTop;
  core::TRef<raster::TImage> Background;  // the page frame, made when painted
  core::TPoint BackgroundOffset;
  TThemedTabArrow* Arrows[2] = {nullptr, nullptr};  // 0 right (toward the end), 1 left
  bool LayoutPending = false;                       // a layout or AddPage runs: tab resizes start none
  int32_t TabAlign = taStart;
  int32_t AutoSizeFlags = 0;
  int32_t FixedTabWidth = 0;
  int32_t ScrollOffset = 0;  // pixels of the row left of the strip's start
  TThemedPage* ActivePage = nullptr;
  TCommonThemedPage* CommonPage = nullptr;  // a child
  bool ScrollMode = true;

  // The strip, with or without the arrows' room.
  core::TRect GetStripRect(bool WithArrows);
  // The theme's page area for the current size (empty without a theme).
  core::TRect PageArea();
  // The tabs' height (the theme's for this frame).
  int32_t TabHeight();
  void Relayout();
  // Nil, the active page and pages of other controls are ignored.
  void SelectPage(TThemedPage* Page);
  // Scrolls the strip so that Page's tab is wholly seen (only when it is cut
  // or out of view); the caller lays out.
  void ScrollIntoView(TThemedPage* Page);
  void FitToContent();
  // The page Ctrl+Tab (Forward) or Ctrl+Shift+Tab reaches from Page (nil:
  // the active page); nil when no page has a visible tab.
  TThemedPage* NextPage(bool Forward, TThemedPage* Page);
  virtual bool IsPageSwitchKey(gui::TKeyboardData* Data, bool& Forward);

  // TTabStripScroller
  void ScrollTowardStart() override;
  void ScrollTowardEnd() override;

  // TFrameTabControl
  TFramePage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override { return int32_t(Pages.size()); }
  // Values other than tpTop and tpBottom are ignored.
  void SetTabPosition(int32_t Position) override;
  int32_t GetTabPosition() override { return TabPosition; }
  void SetTabAlign(int32_t Alignment) override { TabAlign = Alignment; }
  int32_t GetTabAlign() override { return TabAlign; }
  TFramePage* GetActivePage() override;
  void SetActivePage(TFramePage* Page) override;
  int32_t GetLayoutMode() override { return LayoutMode; }
  void SetLayoutMode(int32_t Mode) override;
  int32_t GetFixedTabWidth() override { return FixedTabWidth; }
  void SetFixedTabWidth(int32_t Width) override;
  int32_t GetAutoSize() override { return AutoSizeFlags; }
  void SetAutoSize(int32_t Flags) override;
  TFramePage* GetCommonPage() override;
  TFramePage* AddPage() override;

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void UnhandledKeyboardEvent(gui::TKeyboardData* Data) override;
  // A page freed by its owner's code leaves Pages (and the selection) and
  // takes its tab with it; the strip is laid out again.
  void ChildRemoved(gui::TFrameControl* Child) override;

 protected:
  void Dispose() override;

 private:
  // The tabs as the strip arithmetic sees them.
  std::vector<TTabSlot> Slots();
  // Moves and sizes the tabs to a layout's answer, updates cuts, shapes and
  // arrows.
  void ApplyRow(std::vector<TTabSlot>& Slots, const TStripState& State);
  // Clips a tab to what of it the strip shows.
  void UpdateTabClip(TThemedPage* Page);
  // Everything that follows the control's size and tab position: the row,
  // the images, the pages' places.
  void ApplyGeometry();
  void DropTabImages();
  int32_t IndexOf(TThemedPage* Page) const;
};

// Sets TabControlCreator to make TThemedTabControl (and makes sure the
// simple theme is the tab controls' theme class).
void StartThemedTabControlUnit();

}  // namespace controls
