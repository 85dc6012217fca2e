#include "gui/lists/control_hints.h"

#include <algorithm>
#include <utility>

#include "core/ticks.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_frames.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_panel.h"
#include "gui/core/styles_store.h"
#include "gui/lists/monitor_placement.h"
#include "text/font_utils.h"

namespace lists {

namespace {

uint32_t Now32() { return uint32_t(core::GetCurrentTicks()); }

bool IsPlainMove(const gui::TMouseEx* Mouse) {
  return Mouse && Mouse->Kind == gui::maMove && Mouse->Button == gui::mbNone && Mouse->GetButtons() == 0;
}

}  // namespace

// --- TFrameControlHint ------------------------------------------------------------

TFrameControlHint::TFrameControlHint(gui::TFrameControl* AControl, bool Attach)
    : Control(AControl), FormServices(gui::FormServicesOf(AControl)), Lines(core::New<core::TStringList>()) {
  if (!Attach) {
    Control->GetEvents()->Add(gui::ceDisposing, this);
    return;
  }
  RemoveControlHint(Control);
  Control->GetEvents()->AddCodes({gui::ceDisposing, gui::ceMouseEvent, gui::ceMouseLeave}, this);
  Control->GetTags()->Add(this);
}

void TFrameControlHint::Cancel() {
  if (State == hsShown) ClosePopup();
  StopWaiting();
  State = hsIdle;
}

void TFrameControlHint::StartWaiting() {
  if (!Control) return;
  if (!Subscribed) {
    Control->GetEvents()->Add(gui::ceUpdate, this);
    Subscribed = true;
  }
  Control->RequestUpdate();
}

void TFrameControlHint::StopWaiting() {
  if (!Subscribed) return;
  Subscribed = false;
  if (Control && Control->Events) Control->Events->Remove(gui::ceUpdate, this);
}

void TFrameControlHint::HandleMouse(const gui::TMouseEx* Mouse) {
  // A press, a release, a wheel or a drag with a button held: the user acts
  // on the control, the hint would only be in the way.
  if (!IsPlainMove(Mouse)) {
    Cancel();
    return;
  }
  if (State == hsIdle) {
    StartWaiting();
    State = hsWaiting;
  }
  PopupPos = {Mouse->ScreenPos.X, Mouse->ScreenPos.Y + Control->Scale(kCursorGap)};
  LastMoveTick = Now32();
}

void TFrameControlHint::HandleUpdate() {
  if (State == hsWaiting) {
    if (!FormServices) FormServices = gui::FormServicesOf(Control);
    if (!FormServices || !FormServices->IsForeground()) {
      Cancel();
      return;
    }
    // Signed: a clock that stepped back never shows the hint early.
    if (int32_t(Now32() - LastMoveTick) > int32_t(Delay)) {
      StopWaiting();
      State = hsShown;
      ShowPopup();
    }
  }
  if (Subscribed && Control) Control->RequestUpdate();
}

void TFrameControlHint::ShowPopup() {
  raster::TColor32 text = 0xFF000000, back = 0xFFFFFFE1;
  // The styles' "info" element; the classic tooltip colours without one.
  if (const gui::TControlStyles* styles = Control->GetControlStyles(); styles && styles->InfoState) {
    text = styles->InfoState->TextColor;
    back = styles->InfoBack;
  }
  Popup_ = CreateHintForm(this, PopupPos.X, PopupPos.Y, text, back, Lines.Get());
}

void TFrameControlHint::ClosePopup() {
  if (THintForm* form = std::exchange(HintForm, nullptr)) form->Hint = nullptr;
  if (!Popup_) return;
  core::TRef<gui::TFormServices> popup = std::move(Popup_);
  if (popup->GetVisible()) popup->SetState(gui::fsVisible, false);
  // Letting go of the services frees the form and its content.
}

void TFrameControlHint::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  switch (Tag) {
    case gui::ceDisposing:
      Cancel();
      if (Control && Sender == Control) {
        StopWaiting();
        Control = nullptr;
        FormServices = nullptr;
      }
      return;
    case gui::ceMouseEvent:
      if (Control && Sender == Control) HandleMouse(static_cast<const gui::TMouseEx*>(Param));
      return;
    case gui::ceMouseLeave:
      if (dynamic_cast<gui::TFrameControl*>(Sender)) Cancel();
      return;
    case gui::ceUpdate:
      if (Control && Sender == Control) HandleUpdate();
      return;
    default:
      os::TEventHandler::HandleEvent(Sender, Tag, Param);
  }
}

void TFrameControlHint::Dispose() {
  Cancel();
  // Released other than by the control's tags (which empty their list
  // before releasing): leave the list so that it holds no freed hint.
  if (Control && Control->Events && Control->Events->Tags()) Control->Events->Tags()->Remove(this);
  Control = nullptr;
  FormServices = nullptr;
  Lines.Reset();
  os::TEventHandler::Dispose();
}

// --- THintForm --------------------------------------------------------------------

THintForm::THintForm(gui::TFrameControl* ParentControl, bool FillParent, TFrameControlHint* AHint)
    : gui::TFormComponent(ParentControl, FillParent), Hint(AHint) {}

void THintForm::Dispose() {
  if (Hint && Hint->HintForm == this) Hint->HintForm = nullptr;
  Hint = nullptr;
  gui::TFormComponent::Dispose();
}

core::TRef<gui::TFormServices> CreateHintForm(TFrameControlHint* Hint, int32_t X, int32_t Y,
                                              raster::TColor32 TextColor, raster::TColor32 BackColor,
                                              core::TStringList* Lines) {
  // The popup draws plainly: a few captions gain nothing from the
  // accelerated drawer, and its set-up would cost more than the popup.
  bool& accelerated = gui::FormServicesOptions().Accelerated;
  const bool saved = std::exchange(accelerated, false);
  core::TRef<gui::TFormServices> services;
  try {
    // Kind 6 (form kind 4): a thin-bordered window shown without taking the
    // focus and grabbing nothing; kind 5 is the drop-down popup, which holds
    // the input while it shows and would take the mouse from the control.
    services = gui::CreateForm(kHintFormKind, false);
  } catch (...) {
    accelerated = saved;
    throw;
  }
  accelerated = saved;
  if (!services || !services->RootControl) return services;

  auto* form = gui::CreateComponent<THintForm>(services->RootControl, true, false, false, Hint);
  if (Hint) Hint->HintForm = form;
  form->Outer = gui::NewPanel(form->CreateChildFrame(), u"outer");
  form->Inner = gui::NewPanel(form->Outer->CreateChildFrame(), u"inner");

  text::TFontParams font;
  if (const gui::TControlStyles* styles = form->GetControlStyles()) font = styles->DefaultFont;
  font.Color = raster::ColorToFColor(TextColor);
  font.BkColor = raster::ColorToFColor(BackColor);
  font.Transparent = false;

  int32_t y = form->Scale(3), widest = 0;
  std::vector<gui::TFrameCaption*> captions;
  const int32_t count = Lines ? Lines->GetCount() : 0;
  captions.reserve(size_t(std::max(count, 0)));
  // Measured by the font service: the popup's window (and so its device's
  // text elements) does not exist before the form is placed and shown.
  text::TFontUtils* fonts = text::InstallFontUtils();
  text::TFontMetrics metrics;
  if (fonts) fonts->GetFontMetrics(metrics, font);
  for (int32_t i = 0; i < count; ++i) {
    const core::UString line = Lines->GetString(i);
    gui::TFrameCaption* caption = gui::NewCaption(form->Inner->CreateChildFrame(), u"");
    caption->SetFontOwn(font, 0xFF);
    caption->SetCaption(line);
    const int32_t measured = fonts ? fonts->MeasureText(font, line, 1, int32_t(line.size())) : 0;
    const int32_t w = std::max(caption->GetWidth(), measured);
    const int32_t h = std::max(caption->GetHeight(), metrics.Height);
    caption->SetSize(w, h);
    caption->SetPosition(0, y - 1);
    y += h;
    widest = std::max(widest, w);
    captions.push_back(caption);
  }
  const int32_t margin = form->Scale(5);
  const int32_t innerWidth = widest + 2 * margin;
  y += form->Scale(3);

  core::TRect rect{X, Y, X + innerWidth + 2, Y + y + 2};
  FitRectToMonitor(MonitorIndexForRect({X, Y, X + 1, Y + 1}, false), rect, false);
  services->SetBoundsRect(rect);

  form->Outer->SetBoundsRect({0, 0, innerWidth + 2, y + 2});
  if (const gui::TControlStyles* styles = form->GetControlStyles()) form->Outer->SetColor(styles->Shadow3D);
  form->Inner->SetBoundsRect({1, 1, 1 + innerWidth, 1 + y});
  form->Inner->SetColor(BackColor);
  for (gui::TFrameCaption* caption : captions) caption->SetPosition(margin - 1, caption->GetPosition().Y);

  // Without an owner: the popup shows above the desktop without taking the focus.
  services->SetOwnerForm(nullptr);
  return services;
}

// --- the unit functions -----------------------------------------------------------

TFrameControlHint* FindControlHint(gui::TFrameControl* Control) {
  return Control ? Control->FindTag<TFrameControlHint>() : nullptr;
}

TFrameControlHint* GetControlHint(gui::TFrameControl* Control) {
  if (!Control) return nullptr;
  if (TFrameControlHint* hint = FindControlHint(Control)) return hint;
  return core::Create<TFrameControlHint>(Control, true);  // the tag list holds the creation reference
}

bool RemoveControlHint(gui::TFrameControl* Control) {
  TFrameControlHint* hint = FindControlHint(Control);
  if (!hint) return false;
  hint->Cancel();
  Control->Events->Tags()->Remove(hint);
  hint->Control = nullptr;  // out of the tags already: its end leaves them alone
  core::Free(hint);         // the tags' reference
  return true;
}

TFrameControlHint* SetControlHint(gui::TFrameControl* Control, const core::UString* Text, int32_t MaxWidth) {
  if (!Control) return nullptr;
  if (!Text) {
    RemoveControlHint(Control);
    return nullptr;
  }
  TFrameControlHint* hint = GetControlHint(Control);
  if (MaxWidth == kNoHintWrap || !WrapHintText(hint, *Text, MaxWidth)) {
    hint->Lines->Clear();
    hint->Lines->Add(*Text);
  }
  return hint;
}

bool WrapHintText(TFrameControlHint* Hint, const core::UString& Text, int32_t MaxWidth) {
  if (!Hint || !Hint->Control) return false;
  text::TFontUtils* fonts = text::InstallFontUtils();
  if (!fonts) return false;
  text::TFontParams font;
  Hint->Control->GetFont(font);
  core::TStringList* lines = Hint->Lines.Get();
  lines->Clear();

  const int32_t n = int32_t(Text.size());
  auto isWord = [&](int32_t i) { return Text[size_t(i)] > 32; };
  auto skipGap = [&](int32_t i) {
    while (i < n && !isWord(i)) ++i;
    return i;
  };
  int32_t lineStart = skipGap(0);
  int32_t lineEnd = lineStart;  // the end of the last word that fitted; lineStart: none yet
  int32_t at = lineStart;
  while (at < n) {
    int32_t wordEnd = at;
    while (wordEnd < n && isWord(wordEnd)) ++wordEnd;
    // The service counts characters from 1.
    if (fonts->MeasureText(font, Text, lineStart + 1, wordEnd - lineStart) < MaxWidth) {
      lineEnd = wordEnd;
      at = skipGap(wordEnd);
      continue;
    }
    if (lineEnd > lineStart) {
      // The line ends after the previous word; this word starts the next.
      lines->Add(Text.substr(size_t(lineStart), size_t(lineEnd - lineStart)));
      lineStart = lineEnd = at;
      continue;
    }
    // Not even this word alone fits: it takes a line of its own.
    lines->Add(Text.substr(size_t(lineStart), size_t(wordEnd - lineStart)));
    lineStart = lineEnd = at = skipGap(wordEnd);
  }
  if (lineEnd > lineStart) lines->Add(Text.substr(size_t(lineStart), size_t(lineEnd - lineStart)));
  return true;
}

}  // namespace lists
