/*
 * Turns one parameter row into a text edit, a number field or a colour button. SetParamKind stores
 * the kind and drives the private make and free methods. On the way to a colour it makes the
 * button before it gives up the number behaviour; the other kinds drop the button first. The
 * borrowed pointers double as state, null meaning that the part is absent. A colour change enters
 * through HandleEvent and leaves as the row's own.
 */
#include "editor/objects/prop_panel.h"

#include "core/exceptions.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/wheel_targets.h"

namespace editor_objects {

namespace {

constexpr int32_t kIntDecimals = 0, kFloatDecimals = 3;

}  // namespace

TPropPanel::TPropPanel(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  NameCaption = core::Create<gui::TFrameCaption>(CreateChildFrame());
  NameCaption->SetName(u"NameCaption");
  Edit = controls::CreateFrameEdit(CreateChildFrame());
  Edit->SetName(u"Edit");
}

void TPropPanel::MakeColorButton() {
  gui::TNoWheelTargets noWheel;
  gui::TFrameControl* button = controls::CreatePushButton(this, u"ColorButton");
  try {
    if (auto* push = dynamic_cast<controls::TFrameButton*>(button))
      push->SetWidthMode(controls::FreeSizeMode);
    button->SetBoundsRect(Edit->GetBoundsRect());
    lists::TColorDlgHelper* helper = lists::GetColorDlgHelper(button);
    helper->AllowAlpha = 1;
    helper->GetEvents()->Add(gui::ceChanged, this);
    helper->LivePreview = 1;
    // Stored last, after every call that can throw, so a failure leaves both pointers null.
    ColorButton = button;
    ColorHelper = helper;
  } catch (...) {
    core::Free(button);  // the row's reference: it leaves the row
    throw;
  }
}

void TPropPanel::FreeColorButton() {
  gui::TFrameControl* button = ColorButton;
  ColorButton = nullptr;
  ColorHelper = nullptr;  // a child of the button
  core::Free(button);
}

void TPropPanel::FreeFloatHelper() {
  controls::TFloatEditHelper* helper = FloatHelper;
  FloatHelper = nullptr;
  if (!helper) return;
  // The drag area over the caption goes with the number behaviour.
  gui::TFrameControl* hook = helper->Hook;
  helper->SetHook(nullptr);
  core::Free(hook);
  helper->Free();  // the edit's tag reference: it leaves the tags
}

void TPropPanel::SetParamKind(const scene::TFilterParam& Param) {
  const uint8_t was = ParamKind;
  ParamKind = Param.Kind;
  controls::TFrameEditText* text = Edit->TextControl();
  if (ParamKind == scene::fpColor) {
    // The edit is already hidden and the float helper gone, so a second colour keeps everything.
    if (ColorButton) return;
    try {
      MakeColorButton();
    } catch (...) {
      ParamKind = was;
      throw;
    }
    Edit->SetVisible(false);
    FreeFloatHelper();
    return;
  }
  if (ColorButton) {
    FreeColorButton();
    Edit->SetVisible(true);
  }
  if (ParamKind == scene::fpInt || ParamKind == scene::fpFloat) {
    if (!FloatHelper) FloatHelper = controls::AttachFloatEditHook(Edit, NameCaption, 0, 0, true);
    // Set on each call, since a kept helper still has the last parameter's settings: Int then
    // Float goes from 0 to 3 decimals.
    FloatHelper->Decimals = ParamKind == scene::fpInt ? kIntDecimals : kFloatDecimals;
    FloatHelper->SetRange(Param.Min, Param.Max,
                          controls::TFloatEditHelper::rfRange | controls::TFloatEditHelper::rfClampTyped);
    FloatHelper->DefaultValue = Param.Default;
  } else {
    FreeFloatHelper();
  }
  if (text) {
    text->Alignment = 0;
    text->Invalidate();
  }
  const bool combo = ParamKind == scene::fpCombo;
  Edit->SetReadOnly(combo);
  Edit->SetButtonKind(combo ? 1 : 0);
}

void TPropPanel::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // Sender is tested for null first, because a null Sender would equal the null ColorHelper of a
  // row without a colour button.
  if (Sender && Sender == ColorHelper && Tag == gui::ceChanged) {
    Changed(ColorHelper);
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

}  // namespace editor_objects
