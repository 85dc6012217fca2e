/*
 * Builds a dialog from two panels made on demand and keeps their layout in step with the buttons.
 * Adding a button runs Changed, whose OnChange callback has the dialog measure the row again and
 * give the client panel the remaining height. The dialog registers itself as click handler of its
 * standard buttons, so their clicks arrive in HandleEvent, which ends the modal run by button
 * name. Both classes drop their pointers in ChildRemoved, so a removed child is not laid out
 * again.
 */
#include "gui/controls/dialog_form.h"

#include <algorithm>

#include "core/exceptions.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "ini/localisation.h"

namespace controls {

// --- TButtonsPanel ------------------------------------------------------------------

TButtonsPanel::TButtonsPanel(gui::TDrawFrame* Frame) : gui::TFramePanel(Frame) {
  Buttons.reserve(4);
  Margins = {ScaleX(10), ScaleY(13), ScaleX(10), ScaleY(13)};
  Spacing = ScaleX(8);
}

TFrameButton* TButtonsPanel::AddButton(const core::UString& Caption, const core::UString& Name,
                                       os::TEventHandler* Handler) {
  gui::TFrameControl* made = CreatePushButton(this, Name);
  auto* button = dynamic_cast<TFrameButton*>(made);
  XYL_ASSERT(button, "krFrameDialogForm: the push button creator made no push button");
  button->SetName(Name);
  button->SetCaptionText(Caption);
  if (Handler) button->GetEvents()->Add(gui::ceClick, Handler);
  Buttons.push_back(button);
  // The button is already in Buttons, so the owner's callback measures a row that includes it and
  // may resize the panel. AlignButtons then places the row with the resulting size, and also
  // serves a panel without a callback.
  Changed(nullptr);
  AlignButtons();
  return button;
}

TFrameButton* TButtonsPanel::GetButton(int32_t Index) const {
  if (Index < 0 || Index >= ButtonCount()) return nullptr;
  return Buttons[size_t(Index)];
}

void TButtonsPanel::AlignButtons() {
  // Works backwards from the right edge, so the last button added stands rightmost. With Width
  // 300, right margin 10, spacing 8 and two buttons of 80, the second lands at 210 and the first
  // at 122.
  int32_t x = Width - Margins.Right;
  for (auto it = Buttons.rbegin(); it != Buttons.rend(); ++it) {
    TFrameButton* button = *it;
    x -= button->Width;
    button->SetPosition(x, (Height - button->Height) / 2);
    x -= Spacing;
  }
}

void TButtonsPanel::Resized() {
  AlignButtons();
  gui::TFramePanel::Resized();
}

void TButtonsPanel::Changed(core::TRefObject* Param) {
  if (OnChange) OnChange(this, Param);
  gui::TFramePanel::Changed(Param);
}

void TButtonsPanel::ChildRemoved(gui::TFrameControl* Child) {
  // A button freed by someone else leaves the row rather than dangling in it.
  Buttons.erase(std::remove(Buttons.begin(), Buttons.end(), Child), Buttons.end());
  gui::TFramePanel::ChildRemoved(Child);
}

int32_t TButtonsPanel::GetWidth() {
  // Without this test an empty row would count -1 gaps and still report its margins.
  if (Buttons.empty()) return 0;
  int32_t sum = Margins.Left + Margins.Right + (ButtonCount() - 1) * Spacing;
  for (TFrameButton* button : Buttons) sum += button->Width;
  return sum;
}

int32_t TButtonsPanel::GetHeight() {
  if (Buttons.empty()) return 0;
  int32_t tallest = 0;
  for (TFrameButton* button : Buttons) tallest = std::max(tallest, button->Height);
  return tallest + Margins.Top + Margins.Bottom;
}

// --- TFrameDialogForm -----------------------------------------------------------------

gui::TFramePanel* TFrameDialogForm::GetClientPanel() {
  if (!ClientPanel) {
    ClientPanel = gui::NewPanel(CreateChildFrame(), u"");
    // ClientPanel must be set by now, since AlignPanels passes over a nil panel.
    AlignPanels();
  }
  return ClientPanel;
}

TButtonsPanel* TFrameDialogForm::GetButtonsPanel() {
  if (!ButtonsPanel) {
    ButtonsPanel = core::Create<TButtonsPanel>(CreateChildFrame());
    // Set before any button is added, so the first one already moves the client panel's lower
    // edge.
    ButtonsPanel->OnChange = [this](TButtonsPanel*, core::TRefObject*) { AlignPanels(); };
    AlignPanels();
  }
  return ButtonsPanel;
}

TFrameButton* TFrameDialogForm::AddStandardButton(const core::UString& Caption, const char16_t* Name,
                                                  const char16_t* Key, const char16_t* Default) {
  core::UString text = Caption;
  if (text.empty()) text = ini::GetTranslation(u"Common", Key, Default);
  // A language file may hold the key with an empty text: the button still
  // needs a caption, and asking again would give the same empty answer.
  if (text.empty()) text = Default;
  return GetButtonsPanel()->AddButton(text, Name, this);
}

TFrameButton* TFrameDialogForm::AddOkButton(const core::UString& Caption) {
  TFrameButton* button = AddStandardButton(Caption, kOkButtonName, u"BtnOk", u"Ok");
  button->SetDefault(true);
  return button;
}

TFrameButton* TFrameDialogForm::AddCancelButton(const core::UString& Caption) {
  TFrameButton* button = AddStandardButton(Caption, kCancelButtonName, u"BtnCancel", u"Cancel");
  button->SetCancel(true);
  return button;
}

void TFrameDialogForm::SetContentSize(int32_t W, int32_t H) {
  // Without a buttons panel the client area is the whole dialog: nothing is
  // made for a row that nobody asked for.
  const int32_t rowHeight = ButtonsPanel ? ButtonsPanel->GetHeight() : 0;
  // For 400 by 300 with a row of 51 the dialog becomes 400 by 351.
  SetSize(W, H + rowHeight);
  gui::TFormServices* services = gui::FormServicesOf(this);
  // The form's client area must also hold the dialog's own margins, which W and H leave out.
  if (FillParent && services)
    services->SetClientSize(W + Margins.Left + Margins.Right, H + rowHeight + Margins.Top + Margins.Bottom);
}

void TFrameDialogForm::AlignPanels() {
  int32_t clientHeight = Height;
  if (ButtonsPanel) {
    // A panel with no buttons reports 0, so the client panel gets the full height.
    const int32_t h = ButtonsPanel->GetHeight();
    ButtonsPanel->SetSize(Width, h);
    ButtonsPanel->SetPosition(0, Height - h);
    clientHeight = Height - h;
  }
  if (ClientPanel) ClientPanel->SetBoundsRect({0, 0, Width, clientHeight});
}

void TFrameDialogForm::CreateControls() {
  gui::TFormComponent::CreateControls();
  // Without a style set the panel is not made here; the first later request makes it, without this
  // colour.
  if (gui::TControlStyles* styles = GetControlStyles()) GetClientPanel()->SetColor(styles->DialogBack);
}

void TFrameDialogForm::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceClick) {
    if (auto* button = dynamic_cast<TFrameButton*>(Sender)) {
      const core::UString name = button->GetName();
      gui::TFormServices* services = gui::FormServicesOf(this);
      // Only the name counts, so a button added straight to the panel with this name and this
      // handler acts as Cancel too.
      if (name == kCancelButtonName) {
        if (services) services->EndModal(0);
      } else if (name == kOkButtonName) {
        if (services) services->EndModal(1);
      }
    }
  }
  gui::TFormComponent::HandleEvent(Sender, Tag, Param);
}

void TFrameDialogForm::Resized() {
  AlignPanels();
  gui::TFormComponent::Resized();
}

void TFrameDialogForm::ChildRemoved(gui::TFrameControl* Child) {
  // After this the next GetClientPanel or GetButtonsPanel call makes a fresh panel.
  if (Child == ClientPanel) ClientPanel = nullptr;
  if (Child == ButtonsPanel) ButtonsPanel = nullptr;
  gui::TFormComponent::ChildRemoved(Child);
}

// --- running ----------------------------------------------------------------------

core::TRef<gui::TFormServices> CreateDialogFormServices() { return gui::CreateForm(kDialogFormKind, false); }

uint8_t RunDialog(gui::TFormServices* Form, gui::TFormServices* Owner) {
  if (!Form) return 0;
  // Holds a reference through the modal run, so the form stays alive until ShowModal returns even
  // if its other holders let go.
  const core::TRef<gui::TFormServices> keep(Form);
  Form->CenterInRect(gui::GetFormBoundsRect(Owner));
  return Form->ShowModal(Owner);
}

}  // namespace controls
