// The tab control of the drawn-control framework as code outside it sees it:
// TFrameTabControl holds pages and shows one of them at a time behind a strip
// of tabs, TFramePage is one page. Both are interfaces only; the program's one
// implementation (the themed tab control) registers itself in the creator
// hook, so that users of a tab control never name the implementing class.
//
// Usual order: CreateTabControl on the parent; choose layout mode, alignment
// and auto-size; AddPage for each page; set each page's text through
// GetCaption()->SetCaption; make the page's controls on the page;
// SetActivePage for the first page shown.
//
// Ownership: pages are child controls of the tab control and are freed with
// it; every page, tab and caption answered here is borrowed.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_controls.h"

namespace gui {
class TFrameCaption;
}

namespace controls {

// Where the strip lies.
enum : int32_t { tpTop = 0, tpBottom = 1 };
// How the tabs sit in the strip: from its left end, or centred while they
// all fit.
enum : int32_t { taStart = 0, taCentre = 1 };
// Scrolling: tabs keep their natural widths and arrows scroll the strip when
// they do not fit. Fitted: when they do not fit, the visible tabs share the
// strip's width equally.
enum : int32_t { tlScrolling = 0, tlFitted = 1 };
// Auto-size bits: fit the control's width, its height, to the pages' content.
enum : int32_t { tsAutoWidth = 1, tsAutoHeight = 2 };

class TFramePage;

class TFrameTabControl : public gui::TFrameControl {
 public:
  explicit TFrameTabControl(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

  // When set, a page that becomes the active page also becomes the active
  // (focused) child, even when the page before did not hold the focus.
  bool ActivatePageOnSelect = false;

  // The page at Index in adding order; nil out of range.
  virtual TFramePage* GetPage(int32_t Index) = 0;
  virtual int32_t GetPageCount() = 0;
  // tpTop or tpBottom; the control is laid out again at once.
  virtual void SetTabPosition(int32_t Position) = 0;
  virtual int32_t GetTabPosition() = 0;
  // taStart or taCentre.
  virtual void SetTabAlign(int32_t Alignment) = 0;
  virtual int32_t GetTabAlign() = 0;
  // Nil while no page is active.
  virtual TFramePage* GetActivePage() = 0;
  virtual void SetActivePage(TFramePage* Page) = 0;
  // tlScrolling or tlFitted.
  virtual int32_t GetLayoutMode() = 0;
  virtual void SetLayoutMode(int32_t Mode) = 0;
  // 0: natural widths; above 0 every tab of the scrolling layout is that
  // wide (pixels).
  virtual int32_t GetFixedTabWidth() = 0;
  virtual void SetFixedTabWidth(int32_t Width) = 0;
  // tsAutoWidth | tsAutoHeight.
  virtual int32_t GetAutoSize() = 0;
  virtual void SetAutoSize(int32_t Flags) = 0;
  // The page always shown in the page area, under the active page: content
  // common to all pages.
  virtual TFramePage* GetCommonPage() = 0;
  // Appends a new page with its tab and answers it; the page does not
  // become the active page by itself.
  virtual TFramePage* AddPage() = 0;
};

class TFramePage : public gui::TFrameControl {
 public:
  explicit TFramePage(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

  // A page never claims a point: the mouse passes through it to its
  // children or to what lies beneath.
  bool ContainsPoint(int32_t X, int32_t Y) override;

  // The control that is the page's tab; nil when the page has none.
  virtual gui::TFrameControl* GetTab() = 0;
  // The caption showing the tab's text; nil when none.
  virtual gui::TFrameCaption* GetCaption() = 0;
  // Whether the page has a tab in the strip.
  virtual bool GetTabVisible() = 0;
  virtual void SetTabVisible(bool Visible) = 0;
};

// Makes a new tab control on Frame (a fresh frame with no handler).
using TTabControlCreator = TFrameTabControl* (*)(gui::TDrawFrame* Frame);

// The process's hook: nil until the implementing unit's start function
// fills it.
TTabControlCreator& TabControlCreator();

// A tab control on a new child frame of Parent, made by the hook. Nil for a
// nil parent or a parent without a frame; an empty hook fails the assertion
// "No tab control creator".
TFrameTabControl* CreateTabControl(gui::TFrameControl* Parent);

}  // namespace controls
