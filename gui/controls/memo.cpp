/*
 * Edits text held as a stack of paragraph controls inside a scroll box. A position is a paragraph
 * index and a zero-based offset, while the paragraph controls count characters from 1, hence the
 * many + 1 and - 1. The caret control listens to the memo's mouse and keyboard events, works out a
 * target and calls SetSelection; keys it leaves unhandled go on to the editing code. Edits end in
 * Changed, which BeginUpdate can hold back, and Relayout then stacks the paragraphs and places the
 * caret again. Event handlers may free the memo midway, so entry points hold references and test
 * again after calls.
 */
#include "gui/controls/memo.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/edit_text.h"
#include "gui/core/clipboard.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_panel.h"
#include "gui/core/input_types.h"
#include "gui/core/menu_desc.h"
#include "gui/lists/frame_border.h"
#include "gui/lists/scroll_box.h"
#include "ini/localisation.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

constexpr uint16_t mkBack = 8, mkTab = 9, mkReturn = 13, mkCtrl = 17, mkPrior = 33, mkNext = 34, mkEnd = 35,
                   mkHome = 36, mkLeft = 37, mkUp = 38, mkRight = 39, mkDown = 40, mkInsert = 45,
                   mkDelete = 46;
constexpr int32_t kMemoMenuTag = 116;
// The memo raises these two itself and the caret control subscribes to them: SetFont sends the
// first, CaretSet the second.
constexpr int32_t kFontChanged = 101, kCaretMoved = 102;
constexpr uint8_t ckWhitespace = 4;

bool IsWhitespaceRun(const TFrameMultiline* P, int32_t Run) { return P->Run(Run).Class == ckWhitespace; }

}  // namespace

gui::TMenuDesc* MemoContextMenu() {
  static core::TRef<gui::TMenuDesc> menu = [] {
    core::TRef<gui::TMenuDesc> m = core::New<gui::TMenuDesc>(u"EditContextMenu");
    m->Assign(EditContextMenu());  // the same items and ids, a description of its own
    return m;
  }();
  return menu.Get();
}

// Refills the shared menu in place, so pointers to it stay valid. The ids must match those in
// CommandEnabled and RunCommand; an entry with a null key becomes a separator.
void LocalizeMemoContextMenu() {
  gui::TMenuDesc* menu = MemoContextMenu();
  menu->Clear();
  struct TItem {
    const char16_t* Key;
    const char16_t* Caption;
    int32_t Id;
  };
  static const TItem items[] = {
      {u"Undo", u"Undo", 1},     {u"Redo", u"Redo", 2}, {nullptr, nullptr, 0},
      {u"Cut", u"Cut", 3},       {u"Copy", u"Copy", 4}, {u"Paste", u"Paste", 5},
      {u"Delete", u"Delete", 6}, {nullptr, nullptr, 0}, {u"SelectAll", u"Select All", 7}};
  for (const TItem& item : items) {
    if (!item.Key)
      menu->AddSeparator();
    else
      menu->AddItemId(ini::GetLngString(u"EditMemoMenu", item.Key, item.Caption), item.Id, true);
  }
}

// --- ScrollRectIntoView -------------------------------------------------------------

void ScrollRectIntoView(lists::TFrameScrollBox* Box, core::TRect R, core::TPoint Margins) {
  // R comes in device coordinates. The content's position is the negative scroll offset: from the
  // top, with a view 100 high, a vertical margin of 2 and a rectangle at 140 to 160, Y becomes 100
  // - 160 - 4 = -64, and the view then shows 64 to 164.
  if (!Box || !Box->ViewPanel || !Box->ContentPanel) return;
  gui::TFramePanel* view = Box->ViewPanel;
  gui::TFramePanel* content = Box->ContentPanel;
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  const core::TPoint rp = gui::DeviceToControl(content, R.Left, R.Top);
  R = {rp.X, rp.Y, rp.X + w, rp.Y + h};
  const core::TPoint vd = view->ClientToDevice(0, 0);
  const core::TPoint vp = gui::DeviceToControlPt(content, vd);
  const core::TRect vr{vp.X, vp.Y, vp.X + view->Width, vp.Y + view->Height};
  if (R.Left >= vr.Left && R.Top >= vr.Top && R.Right <= vr.Right && R.Bottom <= vr.Bottom) return;
  core::TPoint p = content->GetPosition();
  const int32_t mx = Margins.X, my = Margins.Y;
  // The top is tested after the bottom, and the left after the right, so a rectangle that
  // overhangs the view on both sides shows its beginning.
  if (R.Bottom > vr.Bottom) p.Y = view->Height - R.Bottom - 2 * my;
  if (R.Top < vr.Top) p.Y = my - R.Top;
  if (R.Right > vr.Right) p.X = view->Width - R.Right - 2 * mx;
  if (R.Left < vr.Left) p.X = mx - R.Left;
  const int32_t dx = content->Width - view->Width, dy = content->Height - view->Height;
  // These steps snap to the ends: with a horizontal margin of 2, an X of -1 or -2 becomes 0, so
  // the content does not rest with just its margin scrolled away. Content smaller than the view,
  // or an axis without its scroll bar, is pinned at 0.
  if (p.X == -mx) p.X = 0;
  if (p.Y == -2 * my) p.Y = 0;
  if (p.X - 1 + dx == mx) p.X = -dx;
  if (p.X > -mx) p.X = 0;
  if (p.Y > -my) p.Y = 0;
  if (dx < 0) p.X = 0;
  if (dy < 0) p.Y = 0;
  if (!(Box->ScrollBars & lists::TFrameScrollBox::sbHorizontal)) p.X = 0;
  if (!(Box->ScrollBars & lists::TFrameScrollBox::sbVertical)) p.Y = 0;
  content->SetPositionPt(p);
}

// --- TFrameMemoCaret ----------------------------------------------------------------

TFrameMemoCaret::TFrameMemoCaret(gui::TDrawFrame* AFrame, TFrameMemo* AMemo)
    : TFrameControl(AFrame), Memo(AMemo) {
  XYL_ASSERT(Memo, "TFrameMemoCaret.Create: no memo");
  SetSize(Scale(3), 1);
  Memo->GetEvents()->AddCodes(
      {kFontChanged, gui::ceKeyboardEvent, kCaretMoved, gui::ceMouseEvent, gui::ceFocusChanged}, this);
  if (Memo->ContentControl) Memo->ContentControl->GetEvents()->Add(gui::ceResized, this);
  BlinkRestart = Now();
  RequestUpdate();
}

void TFrameMemoCaret::Dispose() {
  // Cleared before the inherited release, because handlers and updates reached during it test Memo
  // first.
  Memo = nullptr;
  TFrameControl::Dispose();
}

// The tick count is cut to 32 bits; unsigned differences stay right across a single wrap.
uint32_t TFrameMemoCaret::Now() const { return uint32_t(core::GetCurrentTicks()); }

void TFrameMemoCaret::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // A handler reached from here may free the memo and with it this control:
  // the reference keeps the memory until the return; Memo is nil from then on.
  const core::TRef<TFrameMemoCaret> hold(this);
  const core::TRef<TFrameMemo> memoHold(Memo);
  if (Memo && !(Flags() & flagDisposed)) {
    switch (Tag) {
      case gui::ceFocusChanged:
        ReportInputPos();
        break;
      case gui::ceResized:
      case kCaretMoved:
        UpdatePosition();
        break;
      case gui::ceMouseEvent:
        MouseInput(static_cast<gui::TMouseEx*>(Param));
        break;
      case gui::ceKeyboardEvent:
        NavigateKey(static_cast<gui::TKeyboardData*>(Param));
        break;
      case kFontChanged:
        UpdateHeight();
        break;
      default:
        break;
    }
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TFrameMemoCaret::UpdateHeight() {
  TFrameMultiline* first = Memo->GetParagraph(0);
  XYL_ASSERT(first, "TFrameMemoCaret.UpdateHeight: no paragraph 0");
  SetSize(Width, first->GetLineHeight());
  UpdatePosition();
}

// Places the control by going from the character's rectangle in its paragraph to device
// coordinates and from there to the content control, the caret's parent. Relayout calls this last,
// when the paragraph bounds are final.
void TFrameMemoCaret::UpdatePosition() {
  if (!Memo || !Memo->ContentControl) return;
  TFrameMultiline* p = Memo->GetParagraph(Memo->Caret.Paragraph);
  if (!p) return;
  const core::TRect r = p->CharRect(Memo->Caret.Offset + 1);
  int32_t run = 0;
  // Text that runs right to left begins at a character's right edge, so the caret goes there; past
  // the last character the left edge is used.
  const bool rtl = p->RunOfPos(Memo->Caret.Offset + 1, run) && p->IsRunRightToLeft(run) &&
                   Memo->Caret.Offset < p->GetTextLength();
  const int32_t x = rtl ? r.Right : r.Left;
  const core::TPoint d = p->ClientToDevice(x, r.Top);
  const core::TPoint c = gui::DeviceToControlPt(Memo->ContentControl, d);
  if (Height != p->GetLineHeight()) SetSize(Width, p->GetLineHeight());
  // Centres the control on the character edge: with a width of 3 and an edge at 50 it starts at
  // 49, and Paint draws its line at 50.
  SetPosition(c.X - Width / 2, c.Y);
  const core::TPoint tl = ClientToDevice(0, 0);
  ScrollRectIntoView(Memo->ScrollBox, {tl.X, tl.Y, tl.X + Width, tl.Y + Height}, Memo->Margins);
  // Column remembers where a series of vertical moves began, so passing through a short line does
  // not lose the horizontal place. A vertical move uses up the flag and keeps Column; another move
  // sets Column to the new caret.
  if (VerticalMove)
    VerticalMove = false;
  else
    Column = Memo->Caret;
  ReportInputPos();
}

// A moving caret starts a fresh visible phase, so it does not vanish while the user types or
// navigates.
void TFrameMemoCaret::Moved() {
  TFrameControl::Moved();
  RestartBlink();
}

void TFrameMemoCaret::RestartBlink() {
  BlinkRestart = Now();
  Shown = true;
  Invalidate();
}

void TFrameMemoCaret::DoUpdate() {
  // Even phases are visible and odd ones hidden, counted from the last restart. A repaint is
  // requested just when the phase flips, and without focus the caret does not blink.
  const bool shown = ((Now() - BlinkRestart) / kBlinkMs) % 2 == 0;
  if (Memo && Memo->Focused && shown != Shown) {
    Shown = shown;
    Invalidate();
    ReportInputPos();
  }
  RequestUpdate();
  TFrameControl::DoUpdate();
}

void TFrameMemoCaret::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas || !Shown) return;
  const gui::TControlStyles* styles = GetControlStyles();
  // The line takes the inverted text background, white when no styles exist, with full alpha:
  // 0xFFFFFF gives black.
  const uint32_t back = styles ? uint32_t(styles->TextBack) : 0xFFFFFFFFu;
  Canvas->FillRect({Width / 2, 0, Width / 2 + 1, Height}, (~back & 0x00FFFFFFu) | 0xFF000000u);
}

// Keeps TextInput in step with the focus and the selection start. Without focus, the first call
// turns Active off and later ones return at once.
void TFrameMemoCaret::ReportInputPos() {
  if (!Memo) return;
  const bool focused = Memo->Focused;
  if (!focused && !TextInput.Active) return;
  TextInput.Active = focused;
  if (!focused) return;
  TMemoPos pos = Memo->SelStart();
  if (Memo->ScrollBox && Memo->ScrollBox->ViewPanel) {
    TMemoPos top;
    if (Memo->PosAtPoint(Memo->ScrollBox->ViewPanel->ClientToDevice(0, 0), top) && pos < top) pos = top;
  }
  if (TFrameMultiline* p = Memo->GetParagraph(pos.Paragraph)) {
    const core::TRect r = p->CharRect(pos.Offset + 1);
    const core::TPoint d = p->ClientToDevice(r.Left, r.Top);
    TextInput.Position = gui::DeviceToControlPt(gui::RootControlOf(Memo), d);
  }
  TextInput.Font = Memo->Font;
}

// --- Moves ---------------------------------------------------------------------------

TMemoPos TFrameMemoCaret::MoveCharLeft(TMemoPos Pos) const {
  // Steps over a surrogate pair as one character: in a text of one plain letter and one pair,
  // offset 3 goes to 1. At offset 0 it moves to the end of the previous paragraph, and at the very
  // start of the text it returns Pos unchanged.
  if (Pos.Offset > 0) {
    const UString& t = Memo->GetLine(Pos.Paragraph);
    const bool pair = Pos.Offset > 1 && t.size() > 1 && core::IsHighSurrogate(t[size_t(Pos.Offset - 2)]) &&
                      core::IsLowSurrogate(t[size_t(Pos.Offset - 1)]);
    Pos.Offset -= pair ? 2 : 1;
  } else if (Pos.Paragraph > 0) {
    Pos = {Memo->LineLength(Pos.Paragraph - 1), Pos.Paragraph - 1};
  }
  return Pos;
}

TMemoPos TFrameMemoCaret::MoveCharRight(TMemoPos Pos) const {
  const int32_t length = Memo->LineLength(Pos.Paragraph);
  if (Pos.Offset >= length) {
    if (Pos.Paragraph + 1 < Memo->GetLineCount()) Pos = {0, Pos.Paragraph + 1};
    return Pos;
  }
  const UString t = Memo->GetLine(Pos.Paragraph);
  const bool pair = Pos.Offset + 1 < length && core::IsHighSurrogate(t[size_t(Pos.Offset)]) &&
                    core::IsLowSurrogate(t[size_t(Pos.Offset + 1)]);
  Pos.Offset += pair ? 2 : 1;
  return Pos;
}

TMemoPos TFrameMemoCaret::MoveWordLeft(TMemoPos Pos) const {
  // Walks back over whitespace, then over the word before it, and stops at the next whitespace.
  // With the runs "foo", " " and "bar", starting after "bar" gives run start 5, so offset 4; the
  // space then ends the loop.
  if (Pos.Offset == 0) return MoveCharLeft(Pos);
  TFrameMultiline* p = Memo->GetParagraph(Pos.Paragraph);
  if (!p) return Pos;
  int32_t a = Pos.Offset;
  bool word = false;
  TMemoPos target = Pos;
  // Bounded by the runs: each turn moves a to an earlier run's start.
  for (int32_t guard = p->RunCount() + 1; guard > 0; --guard) {
    int32_t run = 0;
    if (!p->PrevRun(a + 1, run)) break;
    // There is nothing before the first run, so reaching it gives offset 0 even when it is
    // whitespace.
    if (run == 0) {
      target.Offset = 0;
      break;
    }
    if (!IsWhitespaceRun(p, run)) {
      target.Offset = p->Run(run).Start - 1;
      word = true;
    } else if (word) {
      break;
    }
    a = p->Run(run).Start - 1;
  }
  return target;
}

TMemoPos TFrameMemoCaret::MoveWordRight(TMemoPos Pos) const {
  // Skips the rest of the word and the whitespace after it: in "foo bar", offset 1 finds the space
  // run, start 4 and length 1, so target is 4 - 1 + 1 = 4, the start of "bar".
  if (Pos.Offset >= Memo->LineLength(Pos.Paragraph)) return MoveCharRight(Pos);
  TFrameMultiline* p = Memo->GetParagraph(Pos.Paragraph);
  if (!p) return Pos;
  int32_t target = Pos.Offset, b = Pos.Offset, last = -1;
  bool space = false;
  p->RunOfPos(b + 1, last);
  for (int32_t guard = p->RunCount() + 1; guard > 0; --guard) {
    int32_t run = 0;
    if (!p->NextRun(b + 1, run)) break;
    last = run;
    if (IsWhitespaceRun(p, run)) {
      space = true;
    } else if (space) {
      break;
    }
    target = p->Run(run).Start - 1 + p->Run(run).Length;
    b = p->Run(run).Start - 1;
  }
  // With no whitespace ahead, the last run's length is added and the result cut to the text's end:
  // offset 5 in "foo bar" gives 5 + 3 = 8, limited to 7.
  if (!space && last >= 0) target += p->Run(last).Length;
  Pos.Offset = std::min(target, p->GetTextLength());
  return Pos;
}

TMemoPos TFrameMemoCaret::MoveLineStart(TMemoPos Pos) const {
  if (Pos.Offset == 0) return Pos;
  TFrameMultiline* p = Memo->GetParagraph(Pos.Paragraph);
  int32_t line = 0;
  if (p && p->LineOfOffset(Pos.Offset - 1, line) && line < p->LineCount())
    Pos.Offset = p->Line(line).Start - 1;
  return Pos;
}

TMemoPos TFrameMemoCaret::MoveLineEnd(TMemoPos Pos) const {
  TFrameMultiline* p = Memo->GetParagraph(Pos.Paragraph);
  if (!p) return Pos;
  const int32_t length = p->GetTextLength();
  if (Pos.Offset >= length) return Pos;
  int32_t line = 0;
  // On a wrapped line the offset of the next line's start already belongs to that next line, so
  // the caret stops one character earlier: a next line starting at character 11 gives offset 9.
  // The last line ends at the text's length.
  if (Pos.Offset + 1 < length && p->LineOfOffset(Pos.Offset + 1, line) && line + 1 < p->LineCount())
    Pos.Offset = p->Line(line + 1).Start - 2;
  else
    Pos.Offset = length;
  return Pos;
}

// Moves by geometry: takes the caret's point, shifts it by a line or by the view's height, and
// looks up the paragraph and character found there. ParagraphAtPoint limits points above or below
// the text to the first or last paragraph.
TMemoPos TFrameMemoCaret::MoveVertical(TMemoPos Pos, int32_t Dir, bool Pages) {
  TFrameMultiline* p = Memo->GetParagraph(Pos.Paragraph);
  if (!p) return Pos;
  const core::TRect r = p->CharRect(Pos.Offset + 1);
  core::TPoint pt = p->ClientToDevice(r.Left, r.Top);
  int32_t step = p->GetLineHeight();
  if (Pages && Memo->ScrollBox && Memo->ScrollBox->ViewPanel)
    step = std::max(Memo->ScrollBox->ViewPanel->Height, step);
  pt.Y += Dir * step;
  // The horizontal place comes from Column, not from the current caret. Column may name a
  // paragraph that an edit has since removed; then the caret's own X stays.
  if (TFrameMultiline* c = Memo->GetParagraph(Column.Paragraph);
      c && Column.Paragraph < Memo->GetLineCount()) {
    const core::TRect cr = c->CharRect(Column.Offset + 1);
    pt.X = c->ClientToDevice(cr.Left, cr.Top).X;
  }
  const int32_t i = Memo->ParagraphAtPoint(pt);
  TFrameMultiline* q = Memo->GetParagraph(i);
  if (!q) return Pos;
  int32_t offset = 0;
  bool past = false;
  if (!q->CharAtPoint(pt, offset, past)) offset = 0;
  TMemoPos target{offset, i};
  if (past) target = MoveCharLeft(target);
  return target;
}

// Turns a key into a target and then moves the selection once at the end. Ctrl and Shift are
// tested as single bits, so Ctrl with Shift extends by word or to the text's ends.
void TFrameMemoCaret::NavigateKey(gui::TKeyboardData* Data) {
  if (!Data || Data->Kind != 1 || Data->Handled) return;
  const uint32_t mods = uint32_t(Data->Shift) & gui::kShiftKeysMask;
  const bool ctrl = mods & gui::ssCtrl;
  const TMemoPos from = Memo->Caret;
  TMemoPos target = from;
  bool vertical = false;
  switch (Data->Key) {
    case mkPrior:
      target = MoveVertical(from, -1, true), vertical = true;
      break;
    case mkNext:
      target = MoveVertical(from, 1, true), vertical = true;
      break;
    case mkEnd:
      target = ctrl ? Memo->EndPos() : MoveLineEnd(from);
      break;
    case mkHome:
      target = ctrl ? TMemoPos{} : MoveLineStart(from);
      break;
    case mkLeft:
      target = ctrl ? MoveWordLeft(from) : MoveCharLeft(from);
      break;
    case mkUp:
      target = MoveVertical(from, -1, false), vertical = true;
      break;
    case mkRight:
      target = ctrl ? MoveWordRight(from) : MoveCharRight(from);
      break;
    case mkDown:
      target = MoveVertical(from, 1, false), vertical = true;
      break;
    default:
      // Handled stays clear here, which lets the memo's UnhandledKeyboardEvent treat the key as
      // editing.
      return;
  }
  Data->Handled = 1;
  // Must be set before SetSelection, because the caret event that follows a move runs
  // UpdatePosition, which reads the flag.
  VerticalMove = vertical;
  if (mods & gui::ssShift)
    Memo->SetSelection(Memo->Anchor, target);
  else
    Memo->SetSelection(target, target);
  if (!Memo) return;  // freed by a caret handler
  // A move that changed nothing fired no caret event: the flag must not
  // outlive it.
  if (Memo->Caret == from) VerticalMove = false;
  Memo->Undo->ResetState();
}

// --- Mouse ---------------------------------------------------------------------------

void TFrameMemoCaret::SelectRunAtPoint(core::TPoint DevicePoint) {
  // Remembers this click even when it hits no text, so MouseInput can recognise a quick further
  // press at the same point.
  LastClickTime = Now();
  ClickCount = 0;
  DoubleClickPoint = DevicePoint;
  TMemoPos pos;
  if (!Memo->PosAtPoint(DevicePoint, pos)) return;
  TFrameMultiline* p = Memo->GetParagraph(pos.Paragraph);
  int32_t run = 0;
  if (!p || !p->RunOfPos(pos.Offset + 1, run)) return;
  const TMultilineRun& r = p->Run(run);
  // Run starts count from 1: start 5 and length 3 select offsets 4 to 7.
  Memo->SetSelection({r.Start - 1, pos.Paragraph}, {r.Start - 1 + r.Length, pos.Paragraph});
}

// Moves the content by one page step, sideways when Alt is the sole modifier. The position is zero
// or negative, so a positive delta moves back towards the start.
void TFrameMemoCaret::MouseWheel(int32_t Delta, uint32_t Mods) {
  lists::TFrameScrollBox* box = Memo->ScrollBox;
  if (!box || !box->ViewPanel || !box->ContentPanel) return;
  const bool horizontal = Mods == gui::ssAlt;
  int32_t step = horizontal ? box->HorzSteps.Page : box->VertSteps.Page;
  if (Delta < 0) step = -step;
  core::TPoint p = box->ContentPanel->GetPosition();
  int32_t& c = horizontal ? p.X : p.Y;
  c = int32_t(std::min<int64_t>(int64_t(c) + step, 0));
  // The lowest position shows the end of the content: a view of 100 over 300 gives -200, and
  // content that fits gives 0. The arithmetic is 64-bit and limited before the cast, so huge sizes
  // do not overflow.
  const int64_t minX = std::min<int64_t>(0, int64_t(box->ViewPanel->Width) - box->ContentPanel->Width);
  const int64_t minY = std::min<int64_t>(0, int64_t(box->ViewPanel->Height) - box->ContentPanel->Height);
  p.X = int32_t(std::max<int64_t>({int64_t(p.X), minX, -int64_t(INT32_MAX)}));
  p.Y = int32_t(std::max<int64_t>({int64_t(p.Y), minY, -int64_t(INT32_MAX)}));
  box->ContentPanel->SetPositionPt(p);
}

void TFrameMemoCaret::MouseInput(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  const core::TPoint at = Mouse->ScreenPos;
  const uint32_t mods = uint32_t(Mouse->Shift) & gui::kShiftKeysMask;
  switch (Mouse->Kind) {
    case gui::maMove:
      // Dragging with the captured left button moves just the caret end; the anchor stays where it
      // was.
      if (Mouse->Captured && Mouse->CaptureButton == gui::mbLeft && (Mouse->Shift & gui::ssLeft)) {
        TMemoPos pos;
        if (Memo->PosAtPoint(at, pos)) Memo->SetSelection(Memo->Anchor, pos);
      }
      break;
    case gui::maDown: {
      if (Mouse->Button != gui::mbLeft) break;
      const uint32_t t = Now();
      // SelectRunAtPoint has stored the time and point of a double click with ClickCount at 0. A
      // press soon after at the same point therefore selects all the text; one elsewhere is
      // counted and then places the caret.
      if (int32_t(t - LastClickTime) < int32_t(kMultiClickMs)) {
        if (ClickCount != 0) {
          SelectRunAtPoint(at);
          if (!Memo) return;
        } else if (at == DoubleClickPoint) {
          Memo->SelectAll();
          if (!Memo) return;  // freed by a caret handler
          LastClickTime = Now();
          ++ClickCount;
          return;
        } else {
          LastClickTime = Now();
          ++ClickCount;
        }
      }
      TMemoPos pos;
      const int32_t i = Memo->ParagraphAtPoint(at);
      if (i >= 0 && Memo->GetParagraph(i)) {
        if (!Memo->PosAtPoint(at, pos)) return;
      } else {
        pos = {};
      }
      if (mods == gui::ssShift)
        Memo->SetSelection(Memo->Anchor, pos);
      else
        Memo->SetSelection(pos, pos);
      // The test of Memo comes first because SetSelection may have led to its release.
      // FocusChanged applies the selection again once focus arrives.
      if (Memo && !Memo->Focused) Memo->SetFocus();
      break;
    }
    case gui::maDoubleClick:
      if (Mouse->Button == gui::mbLeft) SelectRunAtPoint(at);
      break;
    case 4:
      MouseWheel(Mouse->WheelDelta, mods);
      break;
    default:
      break;
  }
}

// --- TFrameMemo ----------------------------------------------------------------------

TFrameMemo::TFrameMemo(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  // The order follows the nesting: the content lies in the scroll box and the caret in the
  // content. The caret's constructor also subscribes to ContentControl, which must exist by then.
  const gui::TControlStyles* styles = GetControlStyles();
  if (styles) Font = styles->TextFont;
  ScrollBox = lists::CreateFrameScrollBox(this, u"");
  ContentControl = core::Create<TTrasparent>(ScrollBox->CreateChildFrame());
  Border = lists::CreateFrameBorder(this);
  Border->SetColorMode(lists::TFrameBorder::cmSunken);
  Border->SetSides(15);
  Border->SetThickness(1);
  Border->SetFollowParent(true);
  SetTabStop(true);
  ScrollBox->ViewPanel->GetEvents()->Add(gui::ceResized, this);
  CaretControl = core::Create<TFrameMemoCaret>(ContentControl->CreateChildFrame(), this);
  CaretControl->SetVisible(false);
  if (styles) SetColor(styles->TextBack | 0xFF000000u);
}

void TFrameMemo::Dispose() {
  // Last first: each leaves the end of its parent's lists, so a memo of many
  // paragraphs goes in linear time (the inherited release goes first to last).
  if (!Paragraphs_.empty()) RemoveParagraphs(0, int32_t(Paragraphs_.size()));
  if (Undo) Undo->Memo = nullptr;
  TFrameControl::Dispose();
  // From here on the null pointers tell NewParagraph, Relayout and other methods that the parts
  // are gone.
  CaretControl = nullptr;
  ContentControl = nullptr;
  ScrollBox = nullptr;
  Border = nullptr;
}

TFrameMultiline* TFrameMemo::NewParagraph(const UString& Text) {
  if (!ContentControl) return nullptr;  // disposed: the memo holds no text any more
  // Paragraph frames go below the caret's, so the caret paints on top.
  gui::TDrawFrame* parent = ContentControl->Frame;
  const int32_t at = CaretControl && CaretControl->Frame ? CaretControl->Frame->Index : parent->ChildCount;
  gui::TDrawFrame* frame = parent->InsertChild(at);
  if (!frame) return nullptr;
  auto* p = core::Create<TFrameMultiline>(frame);
  // New paragraphs take the memo's current font, alignment and wrapping, as the setters update
  // just the existing ones.
  p->SetFont(Font);
  p->Alignment = Alignment;
  p->SetWordWrap(WordWrap);
  if (!Text.empty()) p->SetText(Text);
  return p;
}

// An index out of range gives null, including the -1 of ParagraphAtPoint, so callers can pass that
// result straight on.
TFrameMultiline* TFrameMemo::GetParagraph(int32_t I) {
  EnsureParagraph();
  return I >= 0 && I < int32_t(Paragraphs_.size()) ? Paragraphs_[size_t(I)] : nullptr;
}

TFrameMultiline* TFrameMemo::InsertParagraph(int32_t I) {
  if (I < 0 || I > int32_t(Paragraphs_.size())) return nullptr;
  // Past the history: its steps' ranges would now name other text.
  Undo->Clear();
  InsertParagraphs(I, {UString()});
  return I < int32_t(Paragraphs_.size()) ? Paragraphs_[size_t(I)] : nullptr;
}

void TFrameMemo::InsertParagraphs(int32_t At, std::vector<UString>&& Texts) {
  std::vector<TFrameMultiline*> made;
  made.reserve(Texts.size());
  for (const UString& t : Texts)
    if (TFrameMultiline* p = NewParagraph(t)) made.push_back(p);
  Paragraphs_.insert(Paragraphs_.begin() + At, made.begin(), made.end());
  // New paragraphs start unselected; those after them moved down.
  Selected_.Y = std::max(Selected_.Y, int32_t(Paragraphs_.size()) - 1);
}

void TFrameMemo::RemoveParagraphs(int32_t At, int32_t N) {
  // Last first: each leaves the end region of the child list, so many go cheaply.
  for (int32_t i = At + N - 1; i >= At; --i) core::Free(Paragraphs_[size_t(i)]);
  Paragraphs_.erase(Paragraphs_.begin() + At, Paragraphs_.begin() + At + N);
  // Paragraphs behind the gap move up to At at the earliest, so the lower bound drops that far.
  // The upper bound may now be too high; SelectionApplied limits it.
  Selected_.X = std::min(Selected_.X, At);
}

UString TFrameMemo::ReplaceInParagraph(int32_t I, int32_t Offset, int32_t Count, const UString& Text) {
  TFrameMultiline* p = Paragraphs_[size_t(I)];
  p->SetSelection(Offset + 1, Count);
  UString removed;
  p->ReplaceSelection(removed, Text);
  return removed;
}

bool TFrameMemo::InsertLine(int32_t I, const UString& Text) {
  if (I < 0 || I > int32_t(Paragraphs_.size())) return false;
  // Groups the insertion and the two position changes into one Changed at EndUpdate.
  BeginUpdate();
  if (Paragraphs_.empty()) {
    ReplaceSelection(Text);
  } else {
    Undo->Clear();  // past the history: its steps' ranges would now name other text
    InsertParagraphs(I, {Text});
    TMemoPos a = Anchor, c = Caret;
    if (a.Paragraph >= I) ++a.Paragraph;
    if (c.Paragraph >= I) ++c.Paragraph;
    SetAnchorPos(a);
    SetCaretPos(c);
    Changed(nullptr);
  }
  EndUpdate();
  return true;
}

void TFrameMemo::SelectionApplied() {
  const TMemoPos s = SelStart(), e = SelEnd();
  // Only the paragraphs of the old and the new selection can change: a caret
  // move in a long text touches a few paragraphs, not all of them.
  const int32_t n = int32_t(Paragraphs_.size());
  const int32_t from = std::max(0, std::min(s.Paragraph, Selected_.X));
  const int32_t to = std::min(n - 1, std::max(e.Paragraph, Selected_.Y));
  Selected_ = {s.Paragraph, e.Paragraph};
  for (int32_t i = from; i <= to; ++i) {
    TFrameMultiline* p = Paragraphs_[size_t(i)];
    if (i < s.Paragraph || i > e.Paragraph) {
      if (p->GetSelStart() != 1 || p->GetSelEnd() != 1) p->SetSelection(1, 0);
      continue;
    }
    const int32_t first = i == s.Paragraph ? s.Offset : 0;
    // A paragraph that is not the last of the selection also selects its break, hence the + 1:
    // with 5 characters and first at 2 the length is 4.
    const int32_t length = i == e.Paragraph ? e.Offset - first : p->GetTextLength() - first + 1;
    p->SetSelection(first + 1, length);
  }
}

// Silent without focus, so the caret control hears of moves just while the memo has the focus.
void TFrameMemo::CaretSet() {
  if (Focused) DoEvent(kCaretMoved, nullptr);
}

void TFrameMemo::ScrollToPos(TMemoPos Pos) {
  TFrameMultiline* p = GetParagraph(ClampPos(Pos).Paragraph);
  if (!p) return;
  const core::TRect r = p->CharRect(ClampPos(Pos).Offset + 1);
  const core::TPoint d = p->ClientToDevice(r.Left, r.Top);
  ScrollRectIntoView(ScrollBox, {d.X, d.Y, d.X + r.Right - r.Left, d.Y + r.Bottom - r.Top}, Margins);
}

void TFrameMemo::SetFont(const text::TFontParams& AFont) {
  Font = AFont;
  for (TFrameMultiline* p : Paragraphs_) p->SetFont(Font);
  // The scroll waits for Changed, because the caret's place is settled after Relayout. During an
  // update the flag stays set until EndUpdate.
  ScrollToCaretPending = true;
  Changed(nullptr);
  DoEvent(kFontChanged, nullptr);
}

void TFrameMemo::GetFont(text::TFontParams& AFont) { AFont = Font; }

void TFrameMemo::SetColor(uint32_t ARGB) {
  if (ScrollBox && ScrollBox->ViewPanel) ScrollBox->ViewPanel->SetColor(ARGB);
}

void TFrameMemo::SetWordWrap(bool Flag) {
  if (WordWrap == Flag) return;
  WordWrap = Flag;
  for (TFrameMultiline* p : Paragraphs_) p->SetWordWrap(Flag);
  Changed(nullptr);
}

// Alignment shifts characters inside their lines, so the paragraphs are repainted and the caret is
// moved; sizes are not computed again.
void TFrameMemo::SetAlignment(uint8_t Value) {
  if (Value == Alignment) return;
  for (TFrameMultiline* p : Paragraphs_) {
    p->Alignment = Value;
    p->Invalidate();
  }
  Alignment = Value;
  if (CaretControl) CaretControl->UpdatePosition();
}

void TFrameMemo::SetMargins(core::TPoint Value) {
  Margins = Value;
  Relayout();
}

void TFrameMemo::SetBorderWidth(int32_t Pixels) {
  BorderWidth_ = std::max(0, Pixels);
  if (Border) Border->SetThickness(BorderWidth_);
  Resized();
}

void TFrameMemo::SetUndoLocked(bool Flag) { Undo->Locked = Flag; }

// The size of UpdateCount is the nesting depth and its sign tells whether a change is waiting.
// Begin, begin, Changed, end, end runs 1, 2, -2, -1, 0, and the last step runs the held Changed.
void TFrameMemo::BeginUpdate() { UpdateCount += UpdateCount >= 0 ? 1 : -1; }

void TFrameMemo::EndUpdate() {
  XYL_ASSERT(UpdateCount != 0, "TFrameMemo.EndUpdate: no update");
  const bool pending = UpdateCount < 0;
  UpdateCount += UpdateCount > 0 ? -1 : 1;
  if (pending) Changed(nullptr);
}

void TFrameMemo::Changed(core::TRefObject* Param) {
  if (Gone()) return;
  if (UpdateCount > 0) {
    UpdateCount = -UpdateCount;
    return;
  }
  if (UpdateCount < 0) return;
  Relayout();
  if (ScrollToCaretPending) {
    ScrollToPos(Caret);
    ScrollToCaretPending = false;
  }
  TFrameControl::Changed(Param);
}

void TFrameMemo::Relayout() {
  if (!ScrollBox || !ContentControl) return;
  const gui::TControlStyles* styles = GetControlStyles();
  const double s = styles ? styles->ScaleFactorX : 1.0;
  const int32_t mx = int32_t(std::trunc(Margins.X * s)), my = int32_t(std::trunc(Margins.Y * s));
  const int32_t wrap = ScrollBox->ViewPanel->Width - int32_t(std::trunc(2 * Margins.X * s));
  ContentControl->SetPosition(mx, my);
  // Wrapped text that outgrows a view without its vertical bar brings the
  // bar, which narrows the view, and the view's resize lays everything out
  // again at the final width: the lines past the view are not laid out at
  // the old width first.
  lists::TFrameScrollBox* box = ScrollBox;
  const bool barWillCome = WordWrap && !AutoHeight && box->AutoScrollBars &&
                           !(box->ScrollBars & lists::TFrameScrollBox::sbVertical);
  int32_t y = 0, widest = 0;
  for (TFrameMultiline* p : Paragraphs_) {
    const int32_t w = WordWrap ? std::max(0, wrap) : p->GetUnwrappedWidth();
    // The width first (it lays the lines out), then the height those lines take.
    if (p->Width != w) p->SetSize(w, p->Height);
    const int32_t h = p->GetHeightFor(w);
    p->SetBoundsRect({0, y, w, y + h});
    y += h;
    widest = std::max(widest, w);
    if (barWillCome && y + 2 * my > box->ViewPanel->Height) {
      const int32_t viewWidth = box->ViewPanel->Width;
      // Setting the content size here lets the box add its bar, whose effect on the view comes
      // back through HandleEvent as a nested Relayout. A changed view width shows that this
      // happened, and carrying on would restore the old widths.
      box->ContentPanel->SetSize(widest + 2 * mx, y + 2 * my);
      if (!box || !ScrollBox || box->ViewPanel->Width != viewWidth) return;  // laid out again meanwhile
    }
  }
  ContentControl->SetSize(widest, y);
  ScrollBox->ContentPanel->SetSize(widest + 2 * mx, y + 2 * my);
  // The view and the memo itself grow to the text, so nothing is left to scroll vertically:
  // content 80 high with a border of 1 makes the memo 82.
  if (AutoHeight) {
    ScrollBox->ViewPanel->SetSize(ScrollBox->ContentPanel->Width, ScrollBox->ContentPanel->Height);
    ScrollBox->ContentPanel->SetPosition(ScrollBox->ContentPanel->GetPosition().X, 0);
    SetSize(Width, ScrollBox->ContentPanel->Height + 2 * BorderWidth_);
  }
  if (!Paragraphs_.empty())
    ScrollBox->SetVertScrollSteps(Paragraphs_[0]->GetLineHeight(), ScrollBox->VertSteps.Page);
  // Comes last, because the caret's place depends on the final bounds; it may also scroll the
  // caret into view.
  if (CaretControl) CaretControl->UpdatePosition();
}

int32_t TFrameMemo::GetHeightFor(int32_t W) {
  if (!AutoHeight) return Height;
  const gui::TControlStyles* styles = GetControlStyles();
  const double s = styles ? styles->ScaleFactorX : 1.0;
  int32_t h = 2 * int32_t(std::trunc(Margins.Y * s));
  // The width Relayout gives wrapped paragraphs: never below 0.
  const int32_t w = std::max(0, W - 2 * int32_t(std::trunc(Margins.X * s)));
  for (TFrameMultiline* p : Paragraphs_) h += p->GetHeightFor(w);
  return h;
}

void TFrameMemo::Resized() {
  TFrameControl::Resized();
  if (Border) Border->SetBoundsRect({0, 0, Width, Height});
  if (ScrollBox) ScrollBox->SetBoundsRect({0, 0, Width, Height});
}

void TFrameMemo::FocusChanged() {
  TFrameControl::FocusChanged();
  if (CaretControl) {
    CaretControl->SetVisible(Focused);
    CaretControl->RestartBlink();
  }
  SetSelection(Anchor, Caret);
}

void TFrameMemo::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  const core::TRef<TFrameMemo> hold(this);  // a command's change handler may free the memo
  if (Gone()) {
    TFrameControl::HandleEvent(Sender, Tag, Param);
    return;
  }
  if (Tag == kMemoMenuTag) {
    if (auto* menu = dynamic_cast<gui::TMenuDesc*>(Sender)) RunCommand(menu->GetSelectedId());
  } else if (Tag == gui::ceResized && ScrollBox && Sender == ScrollBox->ViewPanel) {
    // A new view width changes the wrapping, so the text is laid out before the caret is scrolled
    // to.
    Relayout();
    ScrollToPos(Caret);
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

int32_t TFrameMemo::HitTest(gui::TMouseEx* Mouse) {
  // Wheel events go to the memo while it is focused, wherever the pointer stands; without focus
  // they do not count as a hit.
  if (Mouse && Mouse->Kind == 4) return Focused ? 1 : 0;
  return TFrameControl::HitTest(Mouse);
}

void TFrameMemo::MouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse || !GetEnabled() || Gone()) return;
  // Handlers reached from here may free the memo: the reference keeps its
  // memory to the return, and a disposed memo does nothing more.
  const core::TRef<TFrameMemo> hold(this);
  TFrameControl::MouseEvent(Mouse);
  if (Gone()) return;
  Mouse->Cursor = 3;
  if (Mouse->Kind == gui::maUp && Mouse->Button == gui::mbRight) ShowContextMenu(Mouse->ScreenPos);
}

gui::TMenuDesc* TFrameMemo::GetContextMenu() const { return ContextMenu ? ContextMenu : MemoContextMenu(); }

bool TFrameMemo::CommandEnabled(int32_t Id) {
  const bool selection = !SelectionEmpty();
  switch (Id) {
    case 1:
      return !ReadOnly && Undo->CanUndo();
    case 2:
      return !ReadOnly && Undo->CanRedo();
    case 3:
    case 6:
      return selection && !ReadOnly;
    case 4:
      return selection;
    case 5:
      return !ReadOnly && !ClipboardText().empty();
    case 7:
      // A single empty paragraph counts as no text, but two empty ones contain a break and can be
      // selected.
      return !Paragraphs_.empty() && !(Paragraphs_.size() == 1 && Paragraphs_[0]->GetTextLength() == 0);
    default:
      return true;
  }
}

void TFrameMemo::ShowContextMenu(core::TPoint DevicePoint) {
  if (Gone()) return;
  gui::TFormServices* services = gui::FormServicesOf(this);
  if (!services) return;
  // Works on a copy, so the disabled marks of this memo do not reach the shared description. The
  // handler tag brings the choice back to HandleEvent.
  core::TRef<gui::TMenuDesc> menu = core::New<gui::TMenuDesc>(u"EditContextMenu");
  menu->Assign(GetContextMenu());
  menu->SetHandler(this, kMemoMenuTag, true);
  for (int32_t i = 0; i < menu->Count(); ++i) {
    const int32_t id = menu->Item(i).Id;
    if (id >= 1 && id <= 7) menu->SetItemDisabled(!CommandEnabled(id), i);
  }
  gui::PopupMenuAt(services, menu.Detach(), DevicePoint.X, DevicePoint.Y, true);
}

void TFrameMemo::RunCommand(int32_t Id) {
  if (Gone()) return;
  const core::TRef<TFrameMemo> hold(this);  // a change handler may free the memo
  // The menu was offered with the state of its showing; ReadOnly may have
  // been set since, and blocks every change.
  switch (Id) {
    case 1:
    case 2:
      RunUndo(Id == 2);
      return;
    case 3:
      // Cut in a read-only memo still copies.
      CopyToClipboard();
      if (!ReadOnly) DeleteSelection();
      break;
    case 4:
      CopyToClipboard();
      return;
    case 5:
      if (ReadOnly) return;
      ReplaceSelection(ClipboardText());
      break;
    case 6:
      if (ReadOnly) return;
      DeleteSelection();
      break;
    case 7:
      SelectAll();
      return;
    default:
      return;
  }
  ScrollToPos(Caret);
}

gui::TClipbrd* TFrameMemo::GetClipboard() const { return Clipboard ? Clipboard : gui::GlobalClipboard(); }

UString TFrameMemo::ClipboardText() const {
  UString text;
  if (gui::TClipbrd* clip = GetClipboard()) clip->GetText(text);
  return text;
}

void TFrameMemo::CopyToClipboard() {
  if (gui::TClipbrd* clip = GetClipboard()) clip->SetAsText(GetSelText());
}

// Deletion is a replacement by nothing, so it follows the same path as other edits.
void TFrameMemo::DeleteSelection() { ReplaceSelection(UString()); }

void TFrameMemo::RunUndo(bool Redo) {
  if (ReadOnly || Undo->Locked) return;
  Undo->Step(Redo);
  ScrollToPos(Caret);
}

// The result tells whether the key counts as handled, which a read-only memo also reports for some
// keys that change nothing.
bool TFrameMemo::EditKey(uint16_t Key, uint32_t Mods) {
  if (Gone()) return false;
  const core::TRef<TFrameMemo> hold(this);  // a change handler may free the memo
  const bool ctrl = Mods == gui::ssCtrl, shift = Mods == gui::ssShift;
  if (ctrl) {
    switch (Key) {
      case mkBack:
      case mkDelete: {
        const TMemoPos target =
            Key == mkBack ? CaretControl->MoveWordLeft(Caret) : CaretControl->MoveWordRight(Caret);
        if (!ReadOnly) {
          // Selects from the anchor to the word boundary; with an empty selection after "foo bar",
          // Ctrl with Backspace covers offsets 4 to 7 and removes "bar".
          SetSelection(Anchor, target);
          DeleteSelection();
        }
        return true;
      }
      case mkInsert:
      case 'C':
        if (gui::TClipbrd* clip = GetClipboard()) clip->SetAsText(GetSelText());
        return true;
      case 'A':
        SelectAll();
        return true;
      case 'V':
        if (!ReadOnly) {
          ReplaceSelection(ClipboardText());
          ScrollToPos(Caret);
        }
        return true;
      case 'X':
        CopyToClipboard();
        if (!ReadOnly) {
          DeleteSelection();
          ScrollToPos(Caret);
        }
        return true;
      case 'Y':
      case 'Z':
        // An unavailable undo leaves the key unhandled instead of swallowing it.
        if (ReadOnly || Undo->Locked) return false;
        RunUndo(Key == 'Y');
        return true;
      default:
        return false;
    }
  }
  if (Mods == (gui::ssCtrl | gui::ssShift) && Key == 'Z') {
    RunUndo(true);
    return true;
  }
  if (shift && (Key == mkInsert || Key == mkDelete)) {
    if (ReadOnly) return false;
    if (Key == mkDelete) CopyToClipboard();
    if (Key == mkInsert)
      ReplaceSelection(ClipboardText());
    else
      DeleteSelection();
    ScrollToPos(Caret);
    return true;
  }
  if (Mods == 0 && (Key == mkBack || Key == mkDelete)) {
    if (ReadOnly) return false;
    // Moving just the caret selects one character, a surrogate pair or a paragraph break, which is
    // then deleted: anchor and caret at 3 become 3 and 2 for Backspace. At the start of the text
    // the caret cannot move and the selection stays empty.
    if (SelectionEmpty())
      SetCaretPos(Key == mkBack ? CaretControl->MoveCharLeft(Caret) : CaretControl->MoveCharRight(Caret));
    DeleteSelection();
    ScrollToPos(Caret);
    return true;
  }
  return false;
}

// Kind 1 carries a key code and Kind 2 a character, so a typed letter passes through the first
// branch unused and is inserted by the second.
void TFrameMemo::UnhandledKeyboardEvent(gui::TKeyboardData* Data) {
  if (Gone()) return;
  const core::TRef<TFrameMemo> hold(this);  // a handler may free the memo
  TFrameControl::UnhandledKeyboardEvent(Data);
  if (!Data || Data->Handled || Gone()) return;
  const uint32_t mods = uint32_t(Data->Shift) & gui::kShiftKeysMask;
  if (Data->Kind == 1) {
    if (mods == 0) {
      switch (Data->Key) {
        case mkBack:
        case mkDelete:
          Data->Handled = 1;
          EditKey(Data->Key, 0);
          return;
        case mkTab:
          // The press is claimed when tabs are wanted; the tab itself is inserted by the character
          // branch.
          Data->Handled = WantTabs;
          return;
        case mkReturn:
          if (!ReadOnly) {
            ReplaceSelection(u"\r");
            ScrollToPos(Caret);
          }
          Data->Handled = 1;
          return;
        default:
          Data->Handled = 0;
          return;
      }
    }
    if (Data->Key != mkCtrl) Data->Handled = EditKey(Data->Key, mods);
    return;
  }
  if (Data->Kind == 2) {
    // Alt alone leaves the character to others; Ctrl with Alt passes, as some keyboard layouts
    // type characters that way.
    if (mods == gui::ssAlt) return;
    const uint16_t ch = Data->Key;
    // Control characters are dropped, so Backspace and Return, already served as key presses, do
    // not also insert text.
    if (ch >= 32 || (ch == mkTab && WantTabs)) {
      Data->Handled = 1;
      if (!ReadOnly) {
        ReplaceSelection(UString(1, char16_t(ch)));
        ScrollToPos(Caret);
      }
    }
  }
}

// Considers just the height. With three paragraphs of 20 pixels, Y 19 gives 0, Y 20 gives 1, and Y
// 60 or more gives the last. The result is -1 when there is no paragraph to choose.
int32_t TFrameMemo::ParagraphAtPoint(core::TPoint DevicePoint) {
  const int32_t n = GetLineCount();
  if (n == 0 || !ContentControl) return -1;
  const core::TPoint c = gui::DeviceToControlPt(ContentControl, DevicePoint);
  if (c.Y < 0) return 0;
  // Paragraphs are stacked in order: the first whose bottom lies below the point.
  auto it = std::upper_bound(Paragraphs_.begin(), Paragraphs_.end(), c.Y, [](int32_t Y, TFrameMultiline* P) {
    return Y < P->GetPosition().Y + P->Height;
  });
  if (it == Paragraphs_.end()) return n - 1;
  XYL_ASSERT(*it, "TFrameMemo.ParagraphAtPoint: no paragraph");
  return int32_t(it - Paragraphs_.begin());
}

// Pos is written just on success. The offset falls back to 0 when the paragraph finds no character
// at the point.
bool TFrameMemo::PosAtPoint(core::TPoint DevicePoint, TMemoPos& Pos, bool* PastLineEnd) {
  const int32_t i = ParagraphAtPoint(DevicePoint);
  TFrameMultiline* p = GetParagraph(i);
  if (!p) return false;
  int32_t offset = 0;
  bool past = false;
  if (!p->CharAtPoint(DevicePoint, offset, past)) offset = 0;
  Pos = {offset, i};
  if (PastLineEnd) *PastLineEnd = past;
  return true;
}

TFrameMemo* CreateMemo(gui::TDrawFrame* Frame, const UString& Name) {
  if (!Frame) return nullptr;
  auto* memo = core::Create<TFrameMemo>(Frame);
  if (!Name.empty()) memo->SetName(Name);
  return memo;
}

}  // namespace controls
