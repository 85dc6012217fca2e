// TFrameMemo: the multi-line text editor of the drawn interface. Its text is
// a list of paragraphs, each a TFrameMultiline (multiline_text.h) that lays
// out and paints itself; the memo stacks them inside a scroll box, keeps one
// selection across them (memo_text.h), edits through one replace operation
// that feeds its undo history (memo_undo.h), and owns a caret control that
// blinks, moves with the keys and selects with the mouse. A context menu
// offers Undo, Redo, Cut, Copy, Paste, Delete and Select All.
//
// The tree, parent first: the memo; a sunken one-pixel TFrameBorder; a
// TFrameScrollBox whose view panel has the text background; a TTrasparent
// content control at the margins holding the paragraphs and the caret
// control. None of the inner controls claims a mouse point: every click,
// drag and wheel reaches the memo, which hands it to the caret control.
//
// Units: pixels; Margins unscaled (the layout scales them by ScaleX and
// truncates). Alignment 0 centred, 1 left, 2 right: lines, selection and the
// caret all start at the paragraph's aligned origin, the same one a click is
// mapped by.
// Events: 1 after every layout; the inherited 5, 11, 14; 101 font changed;
// 102 caret moved (only while focused).
// Input: pasted and typed text is outside input: every break form makes a
// paragraph; a paragraph keeps at most TFrameMultiline::kMaxLength units
// (longer lines of a paste are cut there, between characters).
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/controls/memo_text.h"
#include "gui/controls/memo_undo.h"
#include "gui/controls/multiline_text.h"
#include "gui/core/frame_controls.h"
#include "text/font_params.h"

namespace gui {
class TClipbrd;
class TMenuDesc;
}  // namespace gui
namespace lists {
class TFrameBorder;
class TFrameScrollBox;
}  // namespace lists

namespace controls {

class TFrameMemo;

// A control that never claims a mouse point: the memo's content control.
class TTrasparent : public gui::TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
};

// The memo's caret: a one-pixel bar in the inverse of the text background,
// shown for 500 ms after each move and then every other 500 ms, while the
// memo is focused. It answers the memo's keys (navigation) and mouse.
class TFrameMemoCaret : public gui::TFrameControl {
 public:
  static constexpr uint32_t kBlinkMs = 500;
  static constexpr uint32_t kMultiClickMs = 500;

  // Asserted: Memo is not nil. On a new child frame of Content.
  TFrameMemoCaret(gui::TDrawFrame* Frame, TFrameMemo* Memo);

  TFrameMemo* Memo = nullptr;  // borrowed: the memo owns this control
  TMemoPos Column;             // remembered for vertical moves
  uint32_t LastClickTime = 0;
  core::TPoint DoubleClickPoint{INT32_MIN, INT32_MIN};
  int32_t ClickCount = 0;
  bool VerticalMove = false;
  uint32_t BlinkRestart = 0;
  bool Shown = true;
  // The text-input record handed to input methods: this system has no
  // receiver, so it is only kept current.
  struct TTextInput {
    bool Active = false;
    core::TPoint Position;  // form coordinates
    text::TFontParams Font;
  } TextInput;

  void UpdateHeight();
  void UpdatePosition();
  void RestartBlink();
  void ReportInputPos();
  void NavigateKey(gui::TKeyboardData* Data);
  void MouseWheel(int32_t Delta, uint32_t Mods);
  void SelectRunAtPoint(core::TPoint DevicePoint);
  // Targets of the moves from Pos; Pos itself when there is nowhere to go.
  TMemoPos MoveCharLeft(TMemoPos Pos) const;
  TMemoPos MoveCharRight(TMemoPos Pos) const;
  TMemoPos MoveWordLeft(TMemoPos Pos) const;
  TMemoPos MoveWordRight(TMemoPos Pos) const;
  TMemoPos MoveLineStart(TMemoPos Pos) const;
  TMemoPos MoveLineEnd(TMemoPos Pos) const;
  // Lines (Pages false) or pages, up (Dir -1) or down (+1).
  TMemoPos MoveVertical(TMemoPos Pos, int32_t Dir, bool Pages);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Moved() override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void DoUpdate() override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }

 protected:
  void Dispose() override;

 private:
  void MouseInput(gui::TMouseEx* Mouse);
  uint32_t Now() const;
};

class TFrameMemo : public gui::TFrameControl, public TMemoTextCore {
 public:
  explicit TFrameMemo(gui::TDrawFrame* Frame);

  // The pieces of the tree (borrowed children).
  lists::TFrameBorder* Border = nullptr;
  lists::TFrameScrollBox* ScrollBox = nullptr;
  TTrasparent* ContentControl = nullptr;
  TFrameMemoCaret* CaretControl = nullptr;
  core::TPoint Margins{5, 5};
  bool WordWrap = false;
  text::TFontParams Font;
  gui::TMenuDesc* ContextMenu = nullptr;  // borrowed; nil: the memo menu (MemoContextMenu)
  uint8_t Alignment = TFrameMultiline::taLeft;
  int32_t UpdateCount = 0;  // negative: a change arrived during the update
  bool ScrollToCaretPending = false;
  bool ReadOnly = false;
  bool WantTabs = true;
  bool AutoHeight = false;
  // Tests and owners may point this at another clipboard; nil: the global one.
  gui::TClipbrd* Clipboard = nullptr;

  // Nil outside 0 .. count - 1; an empty memo first gets paragraph 0.
  TFrameMultiline* GetParagraph(int32_t I);
  // A paragraph control at I (0 .. count, else nil) with the memo's font,
  // alignment and word wrap. Not recorded: the history is cleared.
  TFrameMultiline* InsertParagraph(int32_t I);
  // Inside an update; not recorded in the history, which is cleared (into
  // an empty memo it is an ordinary, recorded edit). False outside 0 .. count.
  bool InsertLine(int32_t I, const UString& Text);

  void ScrollToPos(TMemoPos Pos);
  void SetFont(const text::TFontParams& AFont);
  void SetColor(uint32_t ARGB);
  void SetWordWrap(bool Flag);
  void SetAlignment(uint8_t Value);
  void SetMargins(core::TPoint Value);
  void SetBorderWidth(int32_t Pixels);
  void SetUndoLocked(bool Flag);
  void BeginUpdate();
  void EndUpdate();
  // Positions and sizes the paragraphs (each keeps its own line layout).
  void Relayout();
  // Offers the context menu at the device point (needs form services).
  void ShowContextMenu(core::TPoint DevicePoint);
  // The menu a popup copies: ContextMenu, else the memo menu.
  gui::TMenuDesc* GetContextMenu() const;
  // Whether menu command Id (1 .. 7) is offered; RunCommand carries it out.
  bool CommandEnabled(int32_t Id);
  void RunCommand(int32_t Id);
  // The keys the memo edits with (EditKey's table); true when handled.
  bool EditKey(uint16_t Key, uint32_t Mods);
  // The paragraph under a device point: above the text 0, below it the
  // last; -1 without paragraphs.
  int32_t ParagraphAtPoint(core::TPoint DevicePoint);
  // The text position under a device point; false when no paragraph or
  // character answers. PastLineEnd as the paragraph reports it.
  bool PosAtPoint(core::TPoint DevicePoint, TMemoPos& Pos, bool* PastLineEnd = nullptr);
  gui::TClipbrd* GetClipboard() const;
  UString ClipboardText() const;

  // TFrameControl
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  int32_t HitTest(gui::TMouseEx* Mouse) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void Resized() override;
  void FocusChanged() override;
  void Changed(core::TRefObject* Param) override;
  void UnhandledKeyboardEvent(gui::TKeyboardData* Data) override;
  void GetFont(text::TFontParams& AFont) override;
  // The height the memo wants at width W: with AutoHeight the margins and
  // every paragraph at W less the margins (the border not counted), else
  // the present height. GetHeight stays the size field, which the tree's
  // bounds read.
  int32_t GetHeightFor(int32_t W);

 protected:
  void Dispose() override;
  // TMemoTextCore
  size_t MaxParagraphLength() const override { return TFrameMultiline::kMaxLength; }
  int32_t ParagraphCount() const override { return int32_t(Paragraphs_.size()); }
  const UString& ParagraphText(int32_t I) const override { return Paragraphs_[size_t(I)]->GetText(); }
  UString ReplaceInParagraph(int32_t I, int32_t Offset, int32_t Count, const UString& Text) override;
  void InsertParagraphs(int32_t At, std::vector<UString>&& Texts) override;
  void RemoveParagraphs(int32_t At, int32_t N) override;
  void SelectionApplied() override;
  void CaretSet() override;
  void TextChanged() override { Changed(nullptr); }

 private:
  // Disposed (freed by a handler while its call is under way): nothing more
  // is done, and the text reads as empty.
  bool Gone() const { return Flags() & flagDisposed; }
  TFrameMultiline* NewParagraph(const UString& Text);
  void CopyToClipboard();
  void DeleteSelection();
  void RunUndo(bool Redo);
  std::vector<TFrameMultiline*> Paragraphs_;  // children of ContentControl
  // The paragraphs (first, last) that may hold a selection range now.
  core::TPoint Selected_{0, 0};
  int32_t BorderWidth_ = 1;
};

// The memo's own "EditContextMenu" (ids 1 Undo, 2 Redo, 3 Cut, 4 Copy,
// 5 Paste, 6 Delete, 7 Select All), a second description beside the one of
// single-line edits; made on first use, borrowed.
gui::TMenuDesc* MemoContextMenu();
// Clears the memo menu and fills it again with the same ids and separators
// and the captions of section "EditMemoMenu" of the current language
// (keys "Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "SelectAll";
// English when missing). For the program's language change; GUI thread.
void LocalizeMemoContextMenu();

// Scrolls Box's content so that R (device coordinates) shows with Margins
// (pixels) around it where the content allows; an axis without its scroll
// bar bit stays at 0.
void ScrollRectIntoView(lists::TFrameScrollBox* Box, core::TRect R, core::TPoint Margins);

// A memo on Frame (a fresh frame, which it takes over) named Name; nil for
// a nil frame.
TFrameMemo* CreateMemo(gui::TDrawFrame* Frame, const UString& Name);

}  // namespace controls
