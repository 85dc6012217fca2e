/*
 * Builds a form that needs no window and ties a worker's life to it. The form's services create
 * their controller through a callback, and a panel on a child frame of the root control holds the
 * worker. Ending runs from the worker's completion through the panel to the form's modal result;
 * releasing runs through the panel's disposal, which stops the worker first. The free functions
 * find the panel again by searching the root control's children, so callers need only the form.
 */
#include "publish/frame_server/server_panel.h"

#include <utility>

#include "core/application.h"
#include "gui/core/forms.h"

namespace publish {
namespace {

// The controller of a form without a window: every change is the form's own
// state, nothing is drawn. Closing it carries out the form's close action;
// the free action belongs to the process's main form, whose end ends the
// application as closing a main window does.
class THiddenFormController final : public gui::TFormController {
 public:
  explicit THiddenFormController(gui::TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 0, 0}; }
  bool IsMouseCaptured() override { return false; }
  // Client and screen points differ only by the form's stored position: with Left 100, client X 5
  // becomes 105, and ScreenToClient takes it back to 5.
  core::TPoint ClientToScreen(core::TPoint P) override {
    return {P.X + Form()->Bounds().Left, P.Y + Form()->Bounds().Top};
  }
  core::TPoint ScreenToClient(core::TPoint P) override {
    return {P.X - Form()->Bounds().Left, P.Y - Form()->Bounds().Top};
  }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetZOrder(uint8_t) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void Activate() override {}
  // The action starts as hide, so a form that leaves it unchanged is only hidden. None returns
  // before any change; free hides the form, then terminates the application if there is one.
  void Close() override {
    int32_t action = gui::caHide;
    Form()->GetCloseAction(action);
    if (action == gui::caNone) return;
    Form()->SetVisible(false);
    if (action == gui::caFree)
      if (core::TApplication* app = core::Application.load()) app->Terminate();
  }
  void CaptureMouse() override {}
  void ReleaseMouse() override {}
  void InvalidateAll() override {}
  void InvalidateRect(const core::TRect&) override {}
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width(), Form()->Height()}; }
  core::TPoint GetClientOffset() override { return {0, 0}; }
  uintptr_t GetHandle() override { return 0; }
};

void MakeHiddenController(gui::TKrForm* Form) { core::Create<THiddenFormController>(Form); }

}  // namespace

TServerPanel::TServerPanel(gui::TDrawFrame* Frame, gui::TFormServices* Form, core::TActiveMonitor* Server,
                           TReleaseResources ReleaseResources)
    : TFrameControl(Frame), Form_(Form), Server_(Server), ReleaseResources_(std::move(ReleaseResources)) {}

// The flag is set before EndModal, so code run from within that call already sees the panel as
// ended. After Dispose only the flag changes, as Form_ is nil.
void TServerPanel::EndForm() {
  Ended_ = true;
  if (Form_) Form_->EndModal(1);
}

void TServerPanel::Dispose() {
  // The worker may still render or send: it ends before what it uses goes.
  if (core::TRef<core::TActiveMonitor> server = std::exchange(Server_, nullptr)) {
    // Server_ is already empty here, so a second Dispose skips this block. The local reference
    // keeps the server alive through the wait and the release callback.
    server->Terminate();
    server->WaitFor();
    if (ReleaseResources_) ReleaseResources_();
  }
  ReleaseResources_ = nullptr;
  Form_ = nullptr;
  TFrameControl::Dispose();
}

core::TRef<gui::TFormServices> CreateServerForm(core::TActiveMonitor* Server,
                                                TServerPanel::TReleaseResources ReleaseResources) {
  auto services = core::TRef<gui::TFormServices>::Adopt(
      core::Create<gui::TDrawFormServices>(uint8_t(0), &MakeHiddenController));
  gui::TFrameControl* root = services->RootControl;
  // The root control holds the panel's reference from its creation.
  core::Create<TServerPanel>(root->CreateChildFrame(), services.Get(), Server, std::move(ReleaseResources));
  return services;
}

// Looks at direct children only and answers the first panel found.
TServerPanel* ServerPanelOf(gui::TFormServices* Form) {
  if (!Form || !Form->RootControl) return nullptr;
  gui::TFrameControl* root = Form->RootControl;
  for (int32_t i = 0; i < root->ChildCount; ++i)
    if (auto* panel = dynamic_cast<TServerPanel*>(root->Children[size_t(i)])) return panel;
  return nullptr;
}

void EndServerForm(gui::TFormServices* Form) {
  if (TServerPanel* panel = ServerPanelOf(Form)) panel->EndForm();
}

// Also 0 for services of another class, since the cast then gives nil.
uint8_t ServerFormResult(gui::TFormServices* Form) {
  auto* drawn = dynamic_cast<gui::TDrawFormServices*>(Form);
  return drawn ? drawn->ModalResult : 0;
}

}  // namespace publish
