#include "gui/controls/float_edit_helper.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/byte_string.h"
#include "core/exceptions.h"
#include "core/list.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/media_controls.h"
#include "gui/core/draw_frames.h"
#include "gui/core/form_services.h"
#include "gui/core/menu_desc.h"
#include "ini/localisation.h"

namespace controls {

namespace {

// Virtual keys of the number keys.
constexpr uint16_t kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyUp = 0x26, kKeyDown = 0x28;
// The left-right sizing arrow of the framework's cursor ids.
constexpr int32_t kCursorSizeLeftRight = 1;
constexpr int32_t kLeftButton = 1, kRightButton = 4, kMiddleButton = 5;
constexpr int32_t kMouseMove = 0, kMouseDown = 1, kMouseUp = 2, kMouseDoubleClick = 3, kMouseWheel = 4;

uint32_t Now() { return uint32_t(core::GetCurrentTicks()); }

bool IsBlank(char16_t C) { return C <= 32; }

core::UString Trimmed(const core::UString& Text) {
  size_t first = 0, last = Text.size();
  while (first < last && IsBlank(Text[first])) ++first;
  while (last > first && IsBlank(Text[last - 1])) --last;
  return Text.substr(first, last - first);
}

void LeaveTags(gui::TFrameControl* Control, core::TRefObject* Tag) {
  if (!Control || !Control->Events || !Control->Events->Tags()) return;
  core::TList* tags = Control->Events->Tags();
  const int32_t at = tags->IndexOf(Tag);
  if (at < 0) return;
  // The reference the list held is the one being dropped now.
  tags->Delete(at);
}

}  // namespace

// --- TMouseHook -------------------------------------------------------------------

TMouseHook::TMouseHook(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

void TMouseHook::GetPaintRect(core::TRect& R) { R = {0, 0, 0, 0}; }

bool TMouseHook::ContainsPoint(int32_t X, int32_t Y) {
  if (!Target) return false;
  const core::TPoint at = GetPosition();
  const int32_t x = X + at.X, y = Y + at.Y;
  return x >= InsetLeft && x < Target->GetWidth() - InsetRight && y >= InsetTop &&
         y < Target->GetHeight() - InsetBottom;
}

// --- TRepeatClickHelper ---------------------------------------------------------------

TRepeatClickHelper::TRepeatClickHelper(gui::TFrameControl* AControl, uint32_t AFirstDelay, uint32_t AInterval)
    : Control(AControl), FirstDelay(AFirstDelay), Interval(std::max<uint32_t>(AInterval, 1)) {
  if (!Control) return;
  Control->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceUpdate, gui::ceDisposing}, this);
  Control->GetTags()->Add(this);
  core::AddRef(this);  // the tag list's reference
}

void TRepeatClickHelper::Dispose() {
  LeaveTags(Control, this);
  Control = nullptr;
  os::TEventHandler::Dispose();
}

void TRepeatClickHelper::Fire(int32_t Count) {
  if (OnRepeat) {
    OnRepeat(this, Count);
  } else if (Control) {
    Control->DoEvent(gui::ceClick, nullptr);
  }
}

void TRepeatClickHelper::Mouse(gui::TMouseEx* M) {
  if (M->Kind == kMouseDown && M->Button == kLeftButton && !M->Captured) {
    Pressed = 1;
    StartTick = Now();
    Due = FirstDelay;
    Fire(1);
    if (Control) Control->RequestUpdate();
  } else if (M->Kind == kMouseMove && M->Captured && M->CaptureButton == kLeftButton && Control) {
    const core::TPoint p = M->Pos;  // the control's own coordinates
    const bool inside = p.X >= 0 && p.Y >= 0 && p.X < Control->Width && p.Y < Control->Height;
    if (inside && !Pressed) Control->RequestUpdate();
    Pressed = inside;
  } else if (M->Kind == kMouseUp && M->Button == kLeftButton) {
    Pressed = 0;
  }
  // The arrow looks held exactly while it repeats.
  if (Control) Control->SetEnabled(Pressed);
}

void TRepeatClickHelper::Tick() {
  if (!Pressed || !Control) return;
  const uint32_t elapsed = Now() - StartTick;  // wraps with the 32-bit clock
  if (elapsed >= Due) {
    const uint32_t steps = (elapsed - Due) / Interval + 1;
    Due += steps * Interval;
    Fire(int32_t(std::min<uint32_t>(steps, INT32_MAX)));
  }
  if (Control) Control->RequestUpdate();
}

void TRepeatClickHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Control && Sender == Control) {
    if (Tag == gui::ceDisposing) {
      Control = nullptr;
    } else if (Tag == gui::ceMouseEvent && Param) {
      Mouse(static_cast<gui::TMouseEx*>(Param));
    } else if (Tag == gui::ceUpdate) {
      Tick();
    }
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

// --- TFloatEditHelper ----------------------------------------------------------------

TFloatEditHelper::TFloatEditHelper(TFrameEdit* AEdit, gui::TFrameControl* ASliderHost)
    : Edit(AEdit), SliderHost(ASliderHost) {
  XYL_ASSERT(Edit, "A float edit helper needs an edit");
  Edit->GetEvents()->AddCodes({gui::ceFocusChanged, gui::ceDisposing, gui::ceResized, gui::ceMouseEvent,
                               gui::ceUnhandledKeyboardEvent},
                              this);
  if (TFrameEditText* text = Edit->TextControl())
    text->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceChanged}, this);
  Edit->GetTags()->Add(this);
  core::AddRef(this);  // the tag list's reference
  SetValue(GetValue());
}

void TFloatEditHelper::Dispose() {
  FreeSlider();
  LeaveTags(Edit, this);
  Edit = nullptr;
  os::TEventHandler::Dispose();
}

TFloatEditHelper* TFloatEditHelper::SetRange(double Min, double Max, uint8_t Flags) {
  MinValue = Min;
  MaxValue = Max;
  RangeFlags = Min < Max ? Flags : 0;
  return this;
}

void TFloatEditHelper::SetHook(gui::TFrameControl* AHook) {
  if (Hook && Hook->Events) Hook->Events->Remove(gui::ceMouseEvent, this);
  Hook = AHook;
  if (Hook) Hook->GetEvents()->Add(gui::ceMouseEvent, this);
}

double TFloatEditHelper::GetValue() {
  if (!Edit) return DefaultValue;
  double v = 0;
  if (!ini::TryStrToFloatAnySep(Trimmed(Edit->GetText()), v) || !std::isfinite(v)) return DefaultValue;
  if ((RangeFlags & rfClampTyped) && MinValue < MaxValue) v = std::clamp(v, MinValue, MaxValue);
  return v;
}

core::UString TFloatEditHelper::GetValueText(char16_t Separator) {
  return ini::FormatFloatSep(GetValue(), Decimals, Separator);
}

void TFloatEditHelper::SetValue(double X) {
  if (Edit) Edit->SetText(ini::FormatFloatSep(X, Decimals, 0));
}

void TFloatEditHelper::SetValueClamped(double X) {
  if ((RangeFlags & rfClampTyped) && MinValue < MaxValue) X = std::clamp(X, MinValue, MaxValue);
  SetValue(X);
}

std::vector<int32_t> TFloatEditHelper::MenuValues() const {
  std::vector<int32_t> values;
  for (double v : {MinValue, DefaultValue, MaxValue}) {
    const double r = std::round(v);
    if (!std::isfinite(r) || r < INT32_MIN || r > INT32_MAX) continue;
    if (values.empty() || int32_t(r) > values.back()) values.push_back(int32_t(r));
  }
  return values;
}

void TFloatEditHelper::FillMenu(gui::TMenuDesc* Menu) {
  if (!Menu) return;
  if (OnFillMenu) return OnFillMenu(this, Menu);
  for (int32_t v : MenuValues()) {
    const core::UString text = core::UTF8ToUTF16(std::to_string(v));
    Menu->AddItem(text, text, true);
  }
}

void TFloatEditHelper::Reset() {
  if (OnReset)
    OnReset(this);
  else
    SetValue(DefaultValue);
}

void TFloatEditHelper::PopupMenu(gui::TMouseEx* Mouse) {
  gui::TFormServices* services = gui::FormServicesOf(Hook);
  if (!services) return;
  core::TRef<gui::TMenuDesc> menu = core::New<gui::TMenuDesc>(u"");
  FillMenu(menu.Get());
  menu->SetHandler(this, gui::kMenuItemChosen, false);
  gui::PopupMenuAt(services, menu.Detach(), Mouse->ScreenPos.X, Mouse->ScreenPos.Y, true);
}

// --- The slider ------------------------------------------------------------------------

void TFloatEditHelper::ShowSlider() {
  if (Slider || !SliderHost || !Edit) return;
  Slider = CreateMediaTracker(SliderHost, 1.0, 0.85);
  if (!Slider) return;
  Slider->ThumbOnly = 1;
  const int32_t a = Slider->ThumbWidth(), h = Slider->ThumbHeight();
  for (int32_t side = 0; side < 2; ++side) {
    gui::TFrameImage* arrow = gui::NewImage(Slider->CreateChildFrame());
    arrow->SetBitmap(Slider->Thumb.Get(), false, gui::TFrameImage::smFitControl);
    arrow->HitAlphaThreshold = 128;  // only where the thumb picture is
    arrow->SetEnabled(false);        // greyed until pressed
    core::TRef<TRepeatClickHelper> repeat = core::New<TRepeatClickHelper>(arrow, 250, 25);
    repeat->OnRepeat = [this, side](TRepeatClickHelper*, int32_t Count) { ArrowStep(side, Count); };
    gui::TFrameImage* glyph = gui::NewImage(arrow->CreateChildFrame());
    glyph->DisabledLook = 1;
    glyph->SetBitmap(CreateArrowBitmap(a, h, side == 1, 0xFF000000u).Detach(), true,
                     gui::TFrameImage::smFitControl);
    ArrowButtons[side] = arrow;
  }
  Slider->GetEvents()->AddCodes({gui::ceChanged, gui::ceMouseEvent, gui::ceDisposing}, this);
  LayoutSlider();
  SliderFollowValue();
}

void TFloatEditHelper::FreeSlider() {
  TFrameMediaTracker* slider = Slider;
  if (!slider) return;
  Slider = nullptr;
  ArrowButtons[0] = ArrowButtons[1] = nullptr;
  if (slider->Events) slider->Events->RemoveHandler(this);
  // While its host frees its children (the edit going with the same tree)
  // the slider is already out of the host's list and is freed by it.
  gui::TFrameControl* host = slider->Parent;
  const bool listed = host && slider->Index >= 0 && slider->Index < host->ChildCount &&
                      host->Children[size_t(slider->Index)] == slider;
  if (listed || !host) core::Free(slider);
}

void TFloatEditHelper::LayoutSlider() {
  if (!Slider || !Edit) return;
  const core::TPoint at = gui::DeviceToControlPt(SliderHost, Edit->ClientToDevice(0, Edit->Height));
  const int32_t w = Edit->Width;
  Slider->SetBoundsRect({at.X, at.Y, at.X + w, at.Y + Slider->GetHeight()});
  const int32_t a = Slider->ThumbWidth();
  if (ArrowButtons[0]) ArrowButtons[0]->SetPosition(1 - a, 0);
  if (ArrowButtons[1]) ArrowButtons[1]->SetPosition(w - 1, 0);
}

void TFloatEditHelper::SliderFollowValue() {
  if (!Slider || !RangeOn()) return;
  TFrameMediaTracker* slider = Slider;
  Slider = nullptr;  // its own change is not taken back
  slider->SetPosition((GetValue() - MinValue) / (MaxValue - MinValue));
  Slider = slider;
}

void TFloatEditHelper::SliderChanged() {
  if (!Slider || !(RangeFlags & rfRange)) return;
  TFrameMediaTracker* slider = Slider;
  ChangeShift = SliderShift;
  Dragging = slider->Dragging;
  FinalChange = !slider->Dragging;
  Slider = nullptr;  // the edit's change is not sent back to the slider
  SetValue(MinValue + double(slider->Position) * (MaxValue - MinValue));
  Slider = slider;
  ChangeShift = 0;
  Dragging = 0;
  FinalChange = 0;
}

void TFloatEditHelper::ArrowStep(int32_t Side, int32_t Count) {
  SetValue(GetValue() + double(Count) * double(2 * Side - 1) * StepSize);
  SetValue(GetValue());
}

void TFloatEditHelper::FieldMouse(gui::TMouseEx* Mouse, bool FromSlider) {
  if (!Slider || !Edit || !Edit->GetEnabled()) return;
  SliderShift = FromSlider ? Mouse->Shift : 0;
  if (Mouse->Kind == kMouseDown && Mouse->Button == kMiddleButton) {
    SetValue(DefaultValue);
  } else if (Mouse->Kind == kMouseWheel && !Mouse->Captured && Mouse->WheelDelta != 0) {
    SetValue(GetValue() + (Mouse->WheelDelta > 0 ? StepSize : -StepSize));
    SetValue(GetValue());
  }
}

void TFloatEditHelper::HookMouse(gui::TMouseEx* Mouse) {
  Mouse->Cursor = kCursorSizeLeftRight;
  ChangeShift = Mouse->Shift;
  if (Mouse->Kind == kMouseDown && Mouse->Button == kLeftButton && !Mouse->Captured) {
    DragStartPoint = Mouse->ScreenPos;  // device pixels: the hook may move meanwhile
    DragStartValue = GetValue();
    Dragging = 1;
  } else if (Mouse->Kind == kMouseMove && Dragging) {
    if (Mouse->Captured && Mouse->CaptureButton == kLeftButton) {
      double v = DragStartValue + double(Mouse->ScreenPos.X - DragStartPoint.X);
      if (RangeOn() && (v < MinValue || v > MaxValue)) {
        // The drag restarts at the bound it passed, so turning back moves at once.
        v = std::clamp(v, MinValue, MaxValue);
        DragStartPoint = Mouse->ScreenPos;
        DragStartValue = v;
      }
      SetValue(v);
    } else {
      Dragging = 0;
    }
  } else if (Mouse->Kind == kMouseUp) {
    if (Dragging) {
      Dragging = 0;
      FinalChange = 1;
      SetValue(GetValue());
      FinalChange = 0;
    }
  } else if (Mouse->Kind == kMouseDoubleClick ||
             (Mouse->Kind == kMouseDown && Mouse->Button == kMiddleButton)) {
    Reset();
  } else if (Mouse->Kind == kMouseDown && Mouse->Button == kRightButton) {
    PopupMenu(Mouse);
  }
  ChangeShift = 0;
}

void TFloatEditHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  auto* mouse = static_cast<gui::TMouseEx*>(Param);
  TFrameEditText* text = Edit ? Edit->TextControl() : nullptr;
  if (Slider && Sender == Slider) {
    if (Tag == gui::ceDisposing) {
      Slider = nullptr;  // its host went first
      ArrowButtons[0] = ArrowButtons[1] = nullptr;
    } else if (Tag == gui::ceChanged) {
      SliderChanged();
    } else if (Tag == gui::ceMouseEvent && mouse) {
      FieldMouse(mouse, true);
    }
  } else if (Edit && Sender == Edit) {
    if (Tag == gui::ceDisposing) {
      FreeSlider();
      Edit = nullptr;
    } else if (Tag == gui::ceFocusChanged) {
      if (Edit->Focused && SliderHost)
        ShowSlider();
      else
        FreeSlider();
      SetValue(GetValue());
    } else if (Tag == gui::ceResized) {
      LayoutSlider();
    } else if (Tag == gui::ceMouseEvent && mouse) {
      FieldMouse(mouse, false);
    } else if (Tag == gui::ceUnhandledKeyboardEvent && Param && Edit->GetEnabled()) {
      auto* key = static_cast<gui::TKeyboardData*>(Param);
      double step = 0;
      if (key->Kind == 1) {
        if (key->Key == kKeyPageUp) step = PageStep;
        if (key->Key == kKeyPageDown) step = -PageStep;
        if (key->Key == kKeyUp) step = StepSize;
        if (key->Key == kKeyDown) step = -StepSize;
      }
      if (step != 0) {
        SetValueClamped(GetValue() + step);
        key->Handled = 1;
      }
    }
  } else if (text && Sender == text) {
    if (Tag == gui::ceChanged) {
      SliderFollowValue();
    } else if (Tag == gui::ceMouseEvent && mouse) {
      FieldMouse(mouse, false);
    }
  } else if (Hook && Sender == Hook && Tag == gui::ceMouseEvent && mouse) {
    if (Edit && Edit->GetEnabled()) HookMouse(mouse);
  } else if (Tag == gui::kMenuItemChosen && Sender) {
    if (auto* menu = dynamic_cast<gui::TMenuDesc*>(Sender)) {
      if (OnMenuPick)
        OnMenuPick(this, menu);
      else
        SetValue(double(menu->GetSelectedName().ToInt()));
    }
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

// --- Getters -------------------------------------------------------------------------------

TFloatEditHelper* GetFloatEditHelper(TFrameEdit* Edit, bool Create, gui::TFrameControl* Host) {
  if (!Edit) return nullptr;
  if (TFloatEditHelper* helper = Edit->FindTag<TFloatEditHelper>()) return helper;
  if (!Create) return nullptr;
  if (!Host) {
    for (gui::TFrameControl* up = Edit->Parent; up; up = up->Parent) {
      Host = up;
      if (up->Frame && up->Frame->GetClipped()) break;
    }
  }
  core::TRef<TFloatEditHelper> made = core::New<TFloatEditHelper>(Edit, Host);
  return made.Get();  // the tag list keeps it
}

TFloatEditHelper* AttachFloatEditHook(TFrameEdit* Edit, gui::TFrameControl* Target, int32_t HInset,
                                      int32_t VInset, bool Create) {
  if (!Target) return nullptr;
  TFloatEditHelper* helper = Edit ? Edit->FindTag<TFloatEditHelper>() : nullptr;
  if (!helper && Edit && Create) {
    core::TRef<TFloatEditHelper> made = core::New<TFloatEditHelper>(Edit, nullptr);
    helper = made.Get();
  }
  if (!helper) return nullptr;
  auto* hook = core::Create<TMouseHook>(Target->CreateChildFrame());
  hook->Target = Target;
  hook->InsetLeft = hook->InsetRight = HInset;
  hook->InsetTop = hook->InsetBottom = VInset;
  hook->AcceptsWheel = Target->AcceptsWheel;
  hook->SetSize(Target->GetWidth(), Target->GetHeight());
  helper->SetHook(hook);
  return helper;
}

core::TRef<raster::TImage> CreateArrowBitmap(int32_t Width, int32_t Height, bool PointingRight,
                                             uint32_t Color) {
  if (Width < 1 || Height < 1) return nullptr;
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8);
  if (!bitmap) return nullptr;
  const int32_t last = std::min(Width, Height) - 7;
  for (int32_t i = 0; i <= last; ++i) {
    const int32_t x = PointingRight ? Width - i - 4 : i + 3;
    if (x < 0 || x >= Width) continue;
    for (int32_t y = std::max(Height / 2 - i, 0); y <= std::min(Height / 2 + i, Height - 1); ++y)
      bitmap->Lines32(y)[x] = Color;
  }
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

}  // namespace controls
