// A form controller for tests of drawn forms without a window: it applies
// every change itself (bounds, visibility and the client area are the
// form's own), and Close carries out the form's close action.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/forms.h"

namespace gui::fixture {

class TApplyingController : public TFormController {
 public:
  explicit TApplyingController(TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 100, 100}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width(), Form()->Height()}; }
  core::TPoint ClientToScreen(core::TPoint P) override {
    return {P.X + Form()->Bounds().Left, P.Y + Form()->Bounds().Top};
  }
  core::TPoint ScreenToClient(core::TPoint P) override {
    return {P.X - Form()->Bounds().Left, P.Y - Form()->Bounds().Top};
  }
  bool IsPointInClient(core::TPoint) override { return true; }
  uintptr_t GetHandle() override { return 0; }
  void Close() override {
    int32_t action = caHide;
    Form()->GetCloseAction(action);
    ++Closes;
    LastAction = action;
    if (action == caHide || action == caFree) Form()->SetVisible(false);
  }

  int32_t Closes = 0;
  int32_t LastAction = -1;  // the close action of the last Close
};

// A controller factory for TDrawFormServices and TKrForm.
inline void MakeApplying(TKrForm* Form) { core::Create<TApplyingController>(Form); }

}  // namespace gui::fixture
