/*
 * Builds the requested closing buttons inside a host control, places them in a row and turns
 * clicks and Escape into one result callback. The constructor makes the buttons, subscribes to the
 * host, its root control and the buttons, then sets captions and lays out; from then on
 * HandleEvent drives everything. The control pointers are borrowed, so a disposing event clears
 * the matching ones before anything else uses them.
 */
#include "gui/controls/modal_form_helper.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_frames.h"

namespace controls {

namespace {
constexpr uint16_t kEscapeKey = 27;
constexpr uint8_t kCaptionWidthMode = smAtLeastDefault | smFollowCaption;
}  // namespace

// The root may be the host itself, whose disposing event is then already subscribed, so only the
// keyboard code is added. Captions come before the layout because button widths follow them.
// OnTranslate cannot be set yet at this point: an owner that sets it later must call
// UpdateCaptions and then LayoutButtons.
TModalFormHelper::TModalFormHelper(gui::TFrameControl* AHost, uint8_t Flags) : Host(AHost) {
  XYL_ASSERT(Host, "krFrameModalPanel: a modal form helper without a host");
  if (Flags & mfOkButton) {
    OkButton = MakeButton();
    OkButton->SetDefault(true);
  }
  if (Flags & mfCancelButton) {
    CancelButton = MakeButton();
    CancelButton->SetCancel(true);
  }
  Host->GetEvents()->AddCodes({gui::ceDisposing, gui::ceResized}, this);
  KeySource_ = Host->GetRootControl();
  if (KeySource_ && KeySource_ != Host) KeySource_->GetEvents()->AddCodes({gui::ceDisposing}, this);
  if (KeySource_) KeySource_->GetEvents()->Add(gui::ceUnhandledKeyboardEvent, this);
  for (TFrameButton* button : {OkButton, CancelButton})
    if (button) button->GetEvents()->AddCodes({gui::ceDisposing, gui::ceClick}, this);
  UpdateCaptions();
  LayoutButtons();
}

TFrameButton* TModalFormHelper::MakeButton() {
  auto* button = dynamic_cast<TFrameButton*>(CreatePushButton(Host, u""));
  XYL_ASSERT(button, "krFrameModalPanel: the push button creator made no push button");
  button->SetWidthMode(kCaptionWidthMode);
  return button;
}

core::UString TModalFormHelper::Translated(const core::UString& Key, const core::UString& Default) {
  core::UString text = Default;
  if (OnTranslate) OnTranslate(text, Key, Default);
  return text;
}

void TModalFormHelper::UpdateCaptions() {
  if (OkButton) OkButton->SetCaptionText(Translated(u"BtnOK_nohotkey", u"Ok"));
  if (CancelButton) CancelButton->SetCaptionText(Translated(u"BtnCancel_nohotkey", u"Cancel"));
}

// Truncated to whole pixels: a scale of 1.25 gives 12.
int32_t TModalFormHelper::Margin() {
  gui::TControlStyles* styles = Host ? Host->GetControlStyles() : nullptr;
  return styles ? int32_t(std::trunc(10 * styles->ScaleFactorX)) : 10;
}

int32_t TModalFormHelper::GetRowHeight() {
  int32_t tallest = 0;
  for (TFrameButton* button : {OkButton, CancelButton})
    if (button) tallest = std::max(tallest, button->Height);
  return tallest + 2 * Margin();
}

// Cancel is placed first because it sits at the outer edge on both sides. With a host 300 wide,
// margin 10, Cancel 80 and OK 60, right alignment puts Cancel at 210 and OK at 140. A button
// taller than the host starts at 0. Changing AlignRight or a caption needs another call; the
// host's resize makes one itself.
void TModalFormHelper::LayoutButtons() {
  if (!Host) return;
  const int32_t m = Margin();
  const auto top = [this](TFrameButton* B) { return std::max(0, (Host->Height - B->Height) / 2); };
  if (AlignRight) {
    int32_t x = Host->Width - m;
    if (CancelButton) {
      CancelButton->SetPosition(x - CancelButton->Width, top(CancelButton));
      x -= CancelButton->Width + m;
    }
    if (OkButton) OkButton->SetPosition(x - OkButton->Width, top(OkButton));
  } else {
    int32_t x = m;
    if (CancelButton) {
      CancelButton->SetPosition(x, top(CancelButton));
      x += CancelButton->Width + m;
    }
    if (OkButton) OkButton->SetPosition(x, top(OkButton));
  }
}

void TModalFormHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
  if (Tag == gui::ceDisposing) {
    Forget(Sender);
    return;
  }
  if (Tag == gui::ceResized && Sender == Host) {
    LayoutButtons();
  } else if (Tag == gui::ceClick && Sender && (Sender == OkButton || Sender == CancelButton)) {
    if (OnResult) OnResult(this, Sender == OkButton ? mrOk : mrCancel);
  } else if (Tag == gui::ceUnhandledKeyboardEvent && Sender == KeySource_) {
    auto* key = static_cast<gui::TKeyboardData*>(Param);
    // A key that another handler has taken is left alone. Escape counts as handled even when no
    // callback is attached.
    if (key && !key->Handled && key->Kind == 1 && key->Key == kEscapeKey) {
      key->Handled = 1;
      // While our Cancel button holds the form's cancel role, that role
      // clicks it on this same key and the click reports: once is enough.
      TButtonHelper* roles = ButtonHelperOf(KeySource_);
      const bool cancelRoleClicks = CancelButton && roles && roles->CancelButton == CancelButton;
      if (!cancelRoleClicks && OnResult) OnResult(this, mrCancel);
    }
  }
}

// The tests are independent, not a chain, because the host and the key source can be the same
// object.
void TModalFormHelper::Forget(core::TRefObject* Gone) {
  if (Gone == OkButton) OkButton = nullptr;
  if (Gone == CancelButton) CancelButton = nullptr;
  if (Gone == KeySource_) KeySource_ = nullptr;
  if (Gone == Host) Host = OkButton = CancelButton = nullptr;  // the buttons go with it
}

// The pointers are cleared before the base class runs, so an event arriving during its disposal
// matches no control here.
void TModalFormHelper::Dispose() {
  // Disposing the handler ends every subscription it holds.
  Host = nullptr;
  OkButton = CancelButton = nullptr;
  KeySource_ = nullptr;
  os::TEventHandler::Dispose();
}

}  // namespace controls
