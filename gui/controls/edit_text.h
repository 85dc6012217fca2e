// TFrameEditText: the drawn control that holds and edits one line of text —
// caret and selection, horizontal scrolling, alignment, the blinking
// inverted caret, the keyboard, mouse and clipboard commands of a one-line
// edit, an undo history and the edit context menu. It draws only the text,
// the selection and the caret; the box around it is its owner's (the edit
// box, edit_box.h).
//
// Positions are caret indexes into the UTF-16 text, 0 .. length; setters
// clamp anything outside. Pixels are 32-bit signed.
//
// Texts are outside input (typing, pasting, SetText): every change is cut to
// kMaxLength units between characters, lone surrogates of a paste read as
// U+FFFD and a paste ends at its first NUL or line break, so a huge
// clipboard costs what kMaxLength costs.
//
// While a password character is set nothing reaches the clipboard or the
// undo history: copies are empty, Backspace/Delete on a selection leave the
// clipboard alone, and the history is dropped when the character is set.
//
// Events: 1 (Changed, Param nil) on every text change and, with
// NotifyCaretMoves, on caret moves; the inherited 5, 11 and 14.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace gui {
class TClipbrd;
class TMenuDesc;
}  // namespace gui

namespace controls {

using core::UString;

class TFrameEditText;

// The text, font and rendered element of one edit text.
class TTextStore : public core::TRefObject {
 public:
  // Asserted: Frame (borrowed) is not nil.
  TTextStore(gui::TDrawFrame* Frame, const text::TFontParams& Font);

  gui::TDrawFrame* Frame = nullptr;
  text::TFontParams Font;
  UString Text;
  text::TFontMetrics Metrics;
  char16_t PasswordChar = 0;

  // A new font: metrics read again, the element released.
  void SetFont(const text::TFontParams& AFont);
  // Only the colours: the element is kept.
  void SetColors(const text::TFontParams& Colors);
  void SetPasswordChar(char16_t Ch);
  // The element of the text (or of a row of PasswordChar as long); nil for
  // an empty text. Made on first use, kept until the text or font changes.
  text::TTextElement* GetElement();
  int32_t GetTextWidth();
  // The x offset of caret position I (clamped); 0 for an empty text: the
  // pen position where I's cluster starts as the whole line is shaped and
  // drawn (left to right, kerning and marks included), not the width of the
  // prefix alone. The line is shaped once per change, from the first
  // changed cluster on.
  int32_t GetCaretX(int32_t I);
  // Deletes Length units at Caret and inserts Text there; the caret after it.
  int32_t Replace(int32_t Caret, int32_t Length, const UString& Text);
  // The text with its pen at Origin, limited to Clip (canvas coordinates).
  void Draw(render3d::TDrawSurfaceEx* Surface, core::TPoint Origin, const core::TRect& Clip, uint32_t Color);
  void ReleaseElement() {
    Element_.Reset();
    PensValid_ = 0;
  }

 private:
  void ShapePens();
  core::TRef<text::TTextElement> Element_;
  // Pens_[I]: the caret x of position I; entries below PensValid_ are current.
  std::vector<int32_t> Pens_;
  int32_t PensValid_ = 0;
  std::vector<int32_t> Advances_;  // scratch of ShapePens, kept between calls
  std::vector<uint32_t> FirstGlyph_;
};

// Pens[I] (I = 0 .. Count): the pen x, from Base, where unit I's cluster
// starts when Chars[0 .. Count) is shaped as one left-to-right run in the font
// selected into DC (kerning and marks included), Pens[Count] the pen after the
// last glyph; pens past the 32-bit range are clamped. Advances and FirstGlyph
// are scratch the caller keeps between calls. False, Pens untouched, when the
// font layer places nothing (no font selected, Count < 1).
bool ShapeRunPens(platform::HDC DC, const char16_t* Chars, int32_t Count, int64_t Base, int32_t* Pens,
                  std::vector<int32_t>& Advances, std::vector<uint32_t>& FirstGlyph);

// The undo object an edit text consults before every change.
class TEditTextUndo : public core::TRefObject {
 public:
  TFrameEditText* Edit = nullptr;  // borrowed

  // Answers False to refuse the change.
  virtual bool BeforeChange(const UString& NewText) = 0;
  virtual void SelectionChanged(int32_t Caret, int32_t Anchor) = 0;
  virtual bool Undo(bool Redo) = 0;
  virtual bool CanUndo(bool Redo) = 0;
};

// Installs Undo (Edit asserted not nil) as Edit's undo object, freeing the
// one it had.
void AttachEditUndo(TFrameEditText* Edit, TEditTextUndo* Undo);

// The standard history: consecutive typing is one step, consecutive
// Backspaces one step, each Delete a step; a caret move ends merging and
// drops what could be redone. No size limit besides the text's.
class TStdUndo : public TEditTextUndo {
 public:
  struct TStep {
    int32_t Pos = 0;  // start; negative (minus the start) when the replaced selection had its caret at its right end
    int32_t Len = 0;  // the length of what now occupies the range
    UString Text;     // what the range held before
  };
  std::vector<TStep> Steps;
  int32_t Count = 0, RedoCount = 0;
  uint8_t MergeMode = 0;  // 0 none, 1 a change was recorded last, 2 a Backspace's one-character selection
  int32_t Lock = 0;

  bool BeforeChange(const UString& NewText) override;
  void SelectionChanged(int32_t Caret, int32_t Anchor) override;
  bool Undo(bool Redo) override;
  bool CanUndo(bool Redo) override;

 private:
  void DropRedo();
};

// Word delimiters: characters below 256 whose byte in the keyboard's ANSI
// code page (one without a byte there counts as "?") is below 128 and no
// ASCII letter or digit. Characters of 256 and above never are.
bool IsWordDelimiter(char16_t Ch);
// 1-based P: past delimiters, the word, then delimiters; length + 1 at the end.
int32_t NextWordStart(const UString& Text, int32_t P);
// From 1-based C back over delimiters, then over the word; the delimiter's
// 1-based index before it (0 for none), usable as a caret position.
int32_t WordStartBefore(const UString& Text, int32_t C);

// Caret stops: the places between grapheme clusters (a base character with
// the combining marks after it, a surrogate pair) where the caret may stand;
// 0 and the length always are. The caret never stands between a character
// and its mark. Without MarksJoin only surrogate pairs hold together (a
// password field, whose row of password characters shows no marks, steps
// over every unit: its caret must not tell where the secret has marks).
bool IsCaretStop(const UString& Text, int32_t I, bool MarksJoin = true);
int32_t CaretStopAtOrBefore(const UString& Text, int32_t I, bool MarksJoin = true);
// The stop after I (the length at the end) and before I (0 at the start).
int32_t NextCaretStop(const UString& Text, int32_t I, bool MarksJoin = true);
int32_t PrevCaretStop(const UString& Text, int32_t I, bool MarksJoin = true);

// The process-wide "EditContextMenu" (ids 1 Undo, 2 Redo, 3 Cut, 4 Copy,
// 5 Paste, 6 Delete, 7 Select All); made on first use, borrowed.
gui::TMenuDesc* EditContextMenu();

// The caret blinking phase (ms); below 1 the caret stays visible.
extern int32_t CaretBlinkTime;
constexpr int32_t kEditScrollStep = 64;

class TFrameEditText : public gui::TFrameControl {
 public:
  // Longest text kept, UTF-16 units.
  static constexpr size_t kMaxLength = 32767;

  explicit TFrameEditText(gui::TDrawFrame* Frame);

  core::TRef<TTextStore> Store;
  int32_t Caret = 0, Anchor = 0;
  int32_t ScrollX = 0, CaretX = 0;
  uint8_t CaretShown = 0;
  uint64_t BlinkStart = 0;
  int32_t BlinkUsers = 0;
  // Set while blinking waits for the caret to be seen again: no update tick
  // is asked for then, and the next paint of a seen caret restarts them.
  uint8_t BlinkParked = 0;
  uint8_t LastFocused = 0;
  uint32_t Background = 0;  // ARGB; alpha 0 fills nothing
  core::TRect Margins{0, 0, 0, 0};
  uint8_t ReadOnly = 0;
  uint8_t Alignment = 0;  // 0 left, 2 centre, anything else right
  uint8_t NoUndo = 0;
  uint8_t NotifyCaretMoves = 0;
  uint8_t DragLocked = 0;
  // Tests and owners may point this at another clipboard; nil: the global one.
  gui::TClipbrd* Clipboard = nullptr;

  const UString& GetText() const { return Store->Text; }
  void SetText(const UString& Text);
  TFrameEditText* SetReadOnly(bool Value);
  void SetPasswordChar(char16_t Ch);
  char16_t GetPasswordChar() const { return Store->PasswordChar; }
  void SelectAll();
  void SetSelection(int32_t ACaret, int32_t AAnchor);
  void MoveCaret(uint32_t Shift, int32_t Position);
  void ReplaceSelection(const UString& Text);
  UString ReplaceRange(int32_t Start, int32_t Length, const UString& Text);
  UString GetSelectedText() const;
  UString GetCopyText() const;
  int32_t CharIndexAt(int32_t X);
  int32_t AlignOffset();
  TEditTextUndo* GetUndo();
  TEditTextUndo* PeekUndo() const { return Undo_.Get(); }
  // Puts NewUndo (a reference taken) in place; the old one is handed back.
  core::TRef<TEditTextUndo> SetUndo(TEditTextUndo* NewUndo);
  void UpdateCaret();
  gui::TClipbrd* GetClipboard() const;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  int32_t HitTest(gui::TMouseEx* Mouse) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void FocusChanged() override;
  void DoUpdate() override;
  void KeyboardEvent(gui::TKeyboardData* Data) override;
  void ParentFontChanged(bool& PassOn) override;
  // The natural content size owners lay out by: the whole text's width
  // and the font's line height (0 without a frame). The control's own size
  // stays Width x Height.
  int32_t NaturalWidth();
  int32_t NaturalHeight();

 protected:
  void Dispose() override;

 private:
  friend void AttachEditUndo(TFrameEditText* Edit, TEditTextUndo* Undo);
  void KeyDown(gui::TKeyboardData* Data, uint32_t Mods);
  void CharTyped(gui::TKeyboardData* Data, uint32_t Mods);
  bool DeleteKey(uint16_t Key, uint32_t Mods);
  bool RunUndo(bool Redo);
  void Paste();
  void CopySelection();
  bool CommandAvailable(int32_t Id);
  void RunCommand(int32_t Id);
  void ShowContextMenu(gui::TMouseEx* Mouse);
  void StartBlink();
  // Hands the caret record (active, device place, line height, font) to the
  // form's services, which place the input method by it.
  void ReportCaret();
  uint8_t CaretReported_ = 0;  // the last record handed on was active
  // Whether a blinking caret would show: focused, every frame up to the root
  // visible, and a form (when the tree is on one) shown and not minimised.
  bool CaretCanBeSeen() const;
  // Who hears of the new selection: everyone (SetSelection), caret-move
  // listeners only (a caret move), or no one (the first half of a change,
  // which signals on its own).
  enum class TNotify : uint8_t { Always, CaretMoves, Never };
  void DoSetSelection(int32_t ACaret, int32_t AAnchor, TNotify Notify);
  bool Disposed() const { return Flags() & flagDisposed; }
  // Whether a character and its marks are one caret step (not in a password field).
  bool MarksJoin() const { return !Store->PasswordChar; }
  core::TRect PaintArea() const;
  core::TRef<TEditTextUndo> Undo_;
};

// A new edit text on Frame named Name; nil for a nil Frame.
TFrameEditText* CreateFrameEditText(gui::TDrawFrame* Frame, const UString& Name);

// The text a paste inserts: up to the first NUL or line break, lone
// surrogates as U+FFFD, at most Room units (never splitting a pair).
UString PasteTextOf(const UString& Clip, size_t Room);

}  // namespace controls
