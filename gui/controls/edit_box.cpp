/*
 * Shows an edit box: a frame and up to two arrow buttons drawn as images, with a child text
 * control inside. CalcLayout splits the box into part 0 (the whole box), the buttons and the text
 * area; Relayout applies this and UpdateImages has DrawPart render each part. Mouse events set
 * HotPart, PressedPart and the fade targets; while a fade runs, DoUpdate keeps invalidating and
 * Paint renders the next step. TRepeatHelper listens to the edit's click and update events and
 * repeats Click while a part stays pressed.
 */
#include "gui/controls/edit_box.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/control_styles.h"
#include "gui/core/control_utils.h"
#include "gui/core/input_types.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_surface.h"

namespace controls {

int32_t RepeatDelay = 500, RepeatInterval = 100;

namespace {

bool Contains(const core::TRect& R, core::TPoint P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

UString Decimal(int64_t V) {
  const std::string s = std::to_string(V);
  return UString(s.begin(), s.end());
}

// A part's rows of the arrow: n + 1 rows, widest at the base.
void DrawArrow(raster::TDirectBitmap* Bitmap, const core::TRect& R, int32_t Part, core::TPoint Offset,
               uint32_t Color) {
  const int32_t h = R.Bottom - R.Top;
  // A height of 12 gives n = 3: rows of width 1, 3, 5, 7 for part 2, which points up, and 7, 5, 3,
  // 1 otherwise. Heights below 2 make n negative and draw nothing.
  const int32_t n = std::min(h - 2, std::max(2, h / 4));
  if (n < 0) return;
  int32_t y0 = (R.Top + R.Bottom - n) / 2 + Offset.Y;
  if (Part == 2) --y0;
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t w = Part == 2 ? 2 * i + 1 : 2 * (n - i) + 1;
    const int32_t x = (R.Left + R.Right - w) / 2 + Offset.X;
    raster::FillBitmapRect(Bitmap, {x, y0 + i, x + w, y0 + i + 1}, Color);
  }
}

}  // namespace

// --- TEditStyle -----------------------------------------------------------------

const TObjectClass& TEditStyle::ClassInfo() {
  return DescribeClass<TEditStyle>("TEditStyle", &TCustomStyle::ClassInfo());
}

void TEditStyle::CalcLayout(EditLayout& L, int32_t W, int32_t H, int32_t Kind) {
  L = EditLayout{};
  if (Kind < 0 || Kind > 2) Kind = 0;
  L.PartCount = Kind + 1;
  L.Parts[0].Rect = {0, 0, W, H};
  L.TextRect = {5, 4, W - 5, H - 4};
  const core::TRect r{2, 2, W - 2, H - 2};
  if (Kind == 0) return;
  // The button is as wide as the box is high, less 6. For 100 by 24 it is 18 wide: the area runs
  // from 80 to 98 and the text from 5 to 77.
  const int32_t bw = (H - 4) - 2;
  const core::TRect area{std::max(2, W - 2 - bw), r.Top, r.Right, r.Bottom};
  L.TextRect.Right -= bw;
  if (Kind == 1) {
    L.Parts[1].Rect = area;
  } else {
    // Part 2 is the upper button, part 1 the lower. With an odd area height the middle row goes to
    // neither: of 21 rows each takes 10.
    const int32_t h = (area.Bottom - area.Top) / 2;
    L.Parts[2].Rect = {area.Left, area.Top, area.Right, area.Top + h};
    L.Parts[1].Rect = {area.Left, area.Bottom - h, area.Right, area.Bottom};
  }
}

core::TPoint TEditStyle::GetOuterSize(int32_t TW, int32_t TH, int32_t Kind) {
  core::TPoint guess{TW + 10, TH + 8};
  EditLayout l;
  CalcLayout(l, guess.X, guess.Y, Kind);
  // One correction is enough, because the button width depends on the height alone and the first
  // guess already has the right height. Text of 100 by 16 with Kind 1 starts at 110 by 24, finds
  // 82 for the text and ends at 128.
  guess.X += TW - (l.TextRect.Right - l.TextRect.Left);
  guess.Y += TH - (l.TextRect.Bottom - l.TextRect.Top);
  CalcLayout(l, guess.X, guess.Y, Kind);
  XYL_ASSERT(l.TextRect.Right - l.TextRect.Left == TW, "the edit's outer size misses its text width");
  return guess;
}

bool TEditStyle::DrawPart(core::TRef<raster::TImage>& Image, int32_t Part, int32_t W, int32_t H, int32_t Kind,
                          double Progress, bool Pressed, bool Enabled) {
  (void)Kind;
  // The fade is reduced to 257 steps (0.5 gives 128), so progress that stays within one step
  // leaves the key, and the image, as they are.
  const int32_t d = int32_t(std::clamp(std::nearbyint(Progress * 256.0), 0.0, 256.0));
  const UString key = u"DefEditTh:" + Decimal(W) + u"," + Decimal(H) + u"," + Decimal(d) + u"," +
                      (Pressed ? u"T" : u"F") + (Enabled ? u"T" : u"F");
  if (Image && Image->Params().Name == key) return false;
  // The old image is dropped next, so the early returns must still report a change if there was
  // one, or the caller would not repaint.
  const bool freed = bool(Image);
  Image.Reset();
  if (W <= 0 || H <= 0 || !ControlStyles) return freed;
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(W, H, raster::pfR8G8B8.Get());
  if (!bitmap) return freed;
  // The parts are opaque whatever alpha the style set's colours carry.
  struct {
    uint32_t Light3D, Shadow3D, TextColor, TextBack, DefaultBack;
    text::TFontParams TextFont;
  } const cs{ControlStyles->Light3D | 0xFF000000u, ControlStyles->Shadow3D | 0xFF000000u,
             ControlStyles->TextColor | 0xFF000000u, ControlStyles->TextBack | 0xFF000000u,
             ControlStyles->DefaultBack | 0xFF000000u, ControlStyles->TextFont};
  auto hover = [&](uint32_t C) {
    if (d <= 0) return C;
    const uint32_t target = Store ? Store->GetNamedColor(u"selfone", C) | 0xFF000000u : C;
    return raster::MixColor32(C, target, d);
  };
  core::TRect r{0, 0, W, H};
  if (Part == 0) {
    const uint32_t edge = Enabled ? hover(cs.TextColor) : cs.Shadow3D;
    gui::DrawFrameRect3D(bitmap.Get(), r, edge, edge);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    raster::FillBitmapRect(bitmap.Get(), r, cs.TextBack);
  } else {
    uint32_t light = cs.Light3D, dark = cs.Light3D;
    if (Enabled && Pressed) {
      // Exchanging the two edge colours makes the button look sunken; a pressed button takes no
      // hover tint.
      light = cs.Shadow3D;
      dark = cs.Light3D;
    } else if (Enabled) {
      light = hover(cs.Light3D);
      dark = hover(cs.Shadow3D);
    }
    gui::DrawFrameRect3D(bitmap.Get(), r, light, dark);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    raster::FillBitmapRect(bitmap.Get(), r, cs.DefaultBack);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    uint32_t arrow = raster::FColorToFColorA(cs.TextFont.Color, 255);
    if (!Enabled) arrow = raster::AverageColor32(arrow, cs.DefaultBack);
    DrawArrow(bitmap.Get(), r, Part, Pressed ? core::TPoint{1, 1} : core::TPoint{0, 0}, arrow);
  }
  Image = raster::CreateImageFromBitmap(bitmap.Detach(), true, key);
  return true;
}

TEditStyle* GetEditStyle(gui::TFrameControl* Control) {
  TEditStyle* style = GetCustomStyle<TEditStyle>(Control, u"edit");
  if (!style) {
    // A style set without the item still gets the plain look.
    static core::TRef<TEditStyle> fallback = core::New<TEditStyle>();
    style = fallback.Get();
  }
  style->ControlStyles = Control ? Control->GetControlStyles() : nullptr;
  return style;
}

// --- TFrameEdit -----------------------------------------------------------------

TFrameEdit::TFrameEdit(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  Style = GetEditStyle(this);
  if (const gui::TControlStyles* styles = GetControlStyles()) Font = styles->TextFont;
  Text_ = CreateFrameEditText(CreateChildFrame(), UString());
  // The text is the tab stop; focusing the box focuses it as its active child.
  SetActiveControl(Text_);
  Text_->GetEvents()->AddCodes({gui::ceChanged, gui::ceMouseEvent, gui::ceMouseLeave}, this);
  Relayout();
}

void TFrameEdit::SetButtonKind(int32_t Kind) {
  if (Kind < 0 || Kind > 2) Kind = 0;
  if (Kind == ButtonKind) return;
  ButtonKind = Kind;
  Relayout();
}

void TFrameEdit::SetAutoHeight(bool Value) {
  if (bool(AutoHeight) == Value) return;
  AutoHeight = Value;
  if (Value) SetWidth(Width);
}

int32_t TFrameEdit::NaturalWidth() {
  // The text's current height goes in because it decides the button width: 16 makes a button of
  // 18, so a box with buttons is 28 wider than its text.
  return Style->GetOuterSize(Text_->NaturalWidth(), Text_->Height, ButtonKind).X;
}

int32_t TFrameEdit::HeightFor(int32_t W) {
  (void)W;
  // W has no effect on the result: the height is the text's natural height plus 8, whatever the
  // width.
  return Style->GetOuterSize(std::max(0, W - 10), Text_->NaturalHeight(), ButtonKind).Y;
}

void TFrameEdit::ConstrainSize(int32_t& W, int32_t& H) {
  TFrameControl::ConstrainSize(W, H);
  if (AutoHeight && Text_) H = HeightFor(W);
}

void TFrameEdit::Relayout() {
  if (!Text_) return;
  Style->CalcLayout(Layout, Width, Height, ButtonKind);
  Text_->SetBoundsRect(Layout.TextRect);
  Baseline = Text_->Baseline + Layout.TextRect.Top;
  UpdateImages(true);
}

void TFrameEdit::Resized() {
  Relayout();
  TFrameControl::Resized();
}

bool TFrameEdit::AnyFadeRunning() const {
  for (const lists::TFadeProgress& f : PartFades)
    if (f.Running) return true;
  return false;
}

bool TFrameEdit::UpdateImages(bool DoInvalidate) {
  bool changed = false;
  for (int32_t i = 0; i < 3; ++i) {
    if (i >= Layout.PartCount) {
      changed |= bool(PartImages[size_t(i)]);
      PartImages[size_t(i)].Reset();
      continue;
    }
    const core::TRect& r = Layout.Parts[size_t(i)].Rect;
    // A press shows only while the mouse is over the pressed part; dragging off releases the look,
    // not the press.
    const bool pressed = PressedPart == i && HotPart == i;
    changed |= Style->DrawPart(PartImages[size_t(i)], i, r.Right - r.Left, r.Bottom - r.Top, ButtonKind,
                               PartFades[size_t(i)].GetValue(), pressed, GetEnabled());
  }
  if (changed && DoInvalidate) Invalidate();
  return changed;
}

void TFrameEdit::SetPartState(int32_t Part, bool Hot) {
  const TEditPart& p = Layout.Parts[size_t(Part)];
  if (!PartFades[size_t(Part)].SetTarget(Hot, Hot ? p.ToHotMs : p.ToNormalMs)) return;
  // A running fade is rendered step by step in Paint; a change without one is rendered at once.
  if (PartFades[size_t(Part)].Running)
    RequestUpdate();
  else
    UpdateImages(true);
}

void TFrameEdit::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender == Text_) {
    if (Tag == gui::ceChanged) {
      Changed(static_cast<core::TRefObject*>(Param));
    } else if (Tag == gui::ceMouseEvent) {
      // The text control covers the middle of the box, so mouse events it reports have to stand in
      // for the box's own hover.
      TextHover = 1;
      HotPart = 0;
      SetPartState(0, Highlighted());
    } else if (Tag == gui::ceMouseLeave) {
      TextHover = 0;
      HotPart = -1;
      SetPartState(0, Highlighted());
    }
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TFrameEdit::GetPaintRect(core::TRect& R) { gui::RectUnion(R, {0, 0, Width, Height}); }

void TFrameEdit::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas) return;
  // No invalidation from here: painting is already under way, and DoUpdate asks for the next
  // frame.
  if (AnyFadeRunning()) UpdateImages(false);
  // Part 0 spans the whole box and must be drawn first, or it would cover the buttons.
  for (int32_t i = 0; i < Layout.PartCount; ++i) {
    raster::TImage* image = PartImages[size_t(i)].Get();
    if (!image) continue;
    const core::TRect& r = Layout.Parts[size_t(i)].Rect;
    Canvas->DrawBitmap(image, r, r.Left, r.Top);
  }
}

int32_t TFrameEdit::HitTest(gui::TMouseEx* Mouse) {
  if (!Mouse) return 0;
  if (Mouse->Kind == 4 && !Focused) return 0;
  return ContainsPoint(Mouse->Pos.X, Mouse->Pos.Y) ? 1 : 0;
}

void TFrameEdit::MouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  if (!GetEnabled()) {
    HotPart = 0;
    // A box disabled during a press forgets it, and neither Click nor the base class's MouseEvent
    // runs.
    if (PressedPart != -1) {
      PressedPart = -1;
      UpdateImages(true);
    }
    return;
  }
  HotPart = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (i >= Layout.PartCount) {
      // A fade left running on a part that no longer exists would keep AnyFadeRunning true and the
      // updates coming.
      PartFades[size_t(i)].Running = 0;
      continue;
    }
    const bool inside = Contains(Layout.Parts[size_t(i)].Rect, Mouse->Pos);
    // The buttons lie inside part 0, so the later index wins; outside all parts HotPart stays 0.
    if (inside) HotPart = i;
    if (i == 0) {
      BoxHover = inside;
      SetPartState(0, Highlighted());
    } else {
      SetPartState(i, inside);
    }
  }
  // The left button is up although the press is still on record, as when the release went
  // elsewhere.
  if (PressedPart != -1 && !(uint32_t(Mouse->Shift) & gui::ssLeft) && Mouse->Kind != gui::maDown) {
    PressedPart = -1;
    UpdateImages(true);
  }
  if (Mouse->Kind == gui::maDown && Mouse->Button == gui::mbLeft && !Mouse->Captured) {
    // Set before Click, which fires on the press and not on the release, so click handlers find
    // the pressed part already recorded.
    PressedPart = HotPart;
    UpdateImages(true);
    Click();
  } else if (Mouse->Kind == gui::maUp && Mouse->Button == gui::mbLeft && PressedPart != -1) {
    PressedPart = -1;
    UpdateImages(true);
  } else if (Mouse->Kind == gui::maMove && PressedPart != -1) {
    UpdateImages(true);
  }
  TFrameControl::MouseEvent(Mouse);
}

void TFrameEdit::MouseLeave() {
  HotPart = -1;
  BoxHover = 0;
  SetPartState(0, Highlighted());
  for (int32_t i = 1; i < Layout.PartCount; ++i) SetPartState(i, false);
  TFrameControl::MouseLeave();
}

void TFrameEdit::EnabledChanged() {
  TFrameControl::EnabledChanged();
  if (Text_) Text_->SetReadOnly(!GetEnabled());
  // GetFont answers another colour for a disabled box, so the children have to be told.
  NotifyChildrenFontChanged();
  Relayout();
  Invalidate();
}

void TFrameEdit::FocusChanged() {
  if (Focused && !ActiveControl && Text_) SetActiveControl(Text_);
  SetPartState(0, Highlighted());
  TFrameControl::FocusChanged();
}

void TFrameEdit::DoUpdate() {
  if (AnyFadeRunning()) {
    RequestUpdate();
    Invalidate();
  }
  TFrameControl::DoUpdate();
}

void TFrameEdit::GetFont(text::TFontParams& AFont) {
  AFont = Font;
  if (!GetEnabled())
    if (const gui::TControlStyles* styles = GetControlStyles()) AFont.Color = raster::ColorToFColor(styles->Shadow3D);
}

TFrameEdit* CreateFrameEdit(gui::TDrawFrame* Frame) { return Frame ? core::Create<TFrameEdit>(Frame) : nullptr; }

bool GetFrameEditOf(gui::TFrameControl* Control, TFrameEdit*& Edit) {
  Edit = nullptr;
  auto* text = dynamic_cast<TFrameEditText*>(Control);
  if (!text) return false;
  Edit = dynamic_cast<TFrameEdit*>(text->Parent);
  // True says only that Control is an edit text; Edit is still nil when its parent is not a
  // TFrameEdit.
  return true;
}

// --- TRepeatHelper ----------------------------------------------------------------

void TRepeatHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Edit && Sender == Edit) {
    const uint32_t now = uint32_t(core::GetCurrentTicks());
    // Active keeps a click raised by the helper's own Click below from restarting the delay.
    if (Tag == gui::ceClick && !Active) {
      Part = Edit->HotPart;
      // Places LastFire so that one test serves both waits. At tick 10000 with Delay 500 and
      // Interval 100 it is 10400, so the first repeat is due at 10500.
      LastFire = now - uint32_t(Interval) + uint32_t(Delay);
      Edit->RequestUpdate();
      Active = 1;
    } else if (Tag == gui::ceUpdate && Active) {
      if (Edit->PressedPart == Part) {
        // Off the part the repeat pauses but stays active. The signed cast matters while LastFire
        // lies ahead: 10100 - 10400 is -300, which unsigned would pass as a huge wait.
        if (Edit->PressedPart == Edit->HotPart && int32_t(now - LastFire) >= Interval) {
          LastFire = now;
          Edit->Click();
        }
        Edit->RequestUpdate();
      } else {
        // No further update is requested here, so the chain ends until the next click.
        Active = 0;
      }
    }
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

TRepeatHelper* GetRepeatHelper(TFrameEdit* Edit, int32_t Delay, int32_t Interval) {
  if (!Edit) return nullptr;
  // One helper per edit, kept in its tags: a second call only changes the timing and adds no
  // second listener.
  TRepeatHelper* helper = Edit->FindTag<TRepeatHelper>();
  if (!helper) {
    core::TRef<TRepeatHelper> made = core::New<TRepeatHelper>();
    made->Edit = Edit;
    Edit->GetEvents()->AddCodes({gui::ceClick, gui::ceUpdate}, made.Get());
    Edit->GetTags()->Add(made.Get());
    helper = made.Detach();  // the tag list's reference
  }
  // A 0 takes the shared default as it stands at this call; later changes of RepeatDelay or
  // RepeatInterval do not reach the helper.
  helper->Delay = Delay ? Delay : RepeatDelay;
  helper->Interval = Interval ? Interval : RepeatInterval;
  return helper;
}

}  // namespace controls
