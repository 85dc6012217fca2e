#include "gui/controls/control_creators.h"

#include "core/exceptions.h"
#include "gui/controls/std_controls.h"
#include "gui/core/frame_controls.h"

namespace controls {

namespace {

// The two entries every control needs whichever units have started: filled
// here, on the table's first use, so that no start order can leave them
// empty for a control made before them.
TControlCreators WithSharedEntries() {
  TControlCreators table;
  table.FocusHelper = &gui::FocusHelperOf;
  table.CaptionFilter = &CaptionTextFilter;
  return table;
}

}  // namespace

TControlCreators& ControlCreators() {
  static TControlCreators table = WithSharedEntries();
  return table;
}

gui::TFrameControl* CreatePushButton(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  TControlCreator create = ControlCreators().PushButton;
  XYL_ASSERT(create, "No push button creator");
  return create(Parent->CreateChildFrame(), Name);
}

gui::TFrameControl* CreateCheckBox(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  TControlCreator create = ControlCreators().CheckBox;
  XYL_ASSERT(create, "No check box creator");
  return create(Parent->CreateChildFrame(), Name);
}

gui::TFrameControl* CreateRadioButton(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  TControlCreator create = ControlCreators().RadioButton;
  XYL_ASSERT(create, "No radio button creator");
  return create(Parent->CreateChildFrame(), Name);
}

gui::TFrameControl* CreateSpeedButton(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  TControlCreator create = ControlCreators().SpeedButton;
  XYL_ASSERT(create, "No speed button creator");
  return create(Parent->CreateChildFrame(), Name);
}

gui::TFocusHelper* FocusHelperFor(gui::TFrameControl* Control) {
  auto* getter = ControlCreators().FocusHelper;
  return getter && Control ? getter(Control) : nullptr;
}

}  // namespace controls
