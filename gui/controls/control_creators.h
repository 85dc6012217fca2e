// The control-creator table: the one way the rest of the program makes push
// buttons, check boxes, radio buttons, speed buttons and scroll bars, so that
// it gets the styled kinds without naming them. Each styled unit's start
// function fills its entry (called from the library's start list, never
// from a static initialiser, so the order is the start list's).
//
// A creator gets a fresh child frame of the parent and the control's name,
// and answers the new control, owned by its parent as every control is.
// Threads: the table is filled at start and read on the GUI thread.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace gui {
class TDrawFrame;
class TFocusHelper;
class TFrameControl;
}  // namespace gui

namespace controls {

using TControlCreator = gui::TFrameControl* (*)(gui::TDrawFrame* Frame, const core::UString& Name);
using TScrollBarCreator = gui::TFrameControl* (*)(gui::TDrawFrame* Frame, int32_t Kind, const core::UString& Name);

struct TControlCreators {
  TControlCreator PushButton = nullptr;
  TControlCreator CheckBox = nullptr;
  TControlCreator RadioButton = nullptr;
  TControlCreator SpeedButton = nullptr;
  TScrollBarCreator ScrollBar = nullptr;
  // The form's focus helper of a control (nil for nil); ControlCreators
  // starts with gui::FocusHelperOf.
  gui::TFocusHelper* (*FocusHelper)(gui::TFrameControl* Control) = nullptr;
  // The text a caption shows for a given text; ControlCreators starts with
  // CaptionTextFilter (std_controls.h). Nil: the text as it is.
  core::UString (*CaptionFilter)(const core::UString& Text) = nullptr;
};

// The process's table, its focus-helper getter and caption filter filled on
// first use (the creator entries stay nil until their units start).
TControlCreators& ControlCreators();

// A push button named Name under Parent, made by the table's creator. Nil
// for a nil parent; a table without a push-button creator fails the
// assertion "No push button creator".
gui::TFrameControl* CreatePushButton(gui::TFrameControl* Parent, const core::UString& Name);
// The same for a check box, a radio button and a speed button ("No check
// box creator", "No radio button creator", "No speed button creator").
gui::TFrameControl* CreateCheckBox(gui::TFrameControl* Parent, const core::UString& Name);
gui::TFrameControl* CreateRadioButton(gui::TFrameControl* Parent, const core::UString& Name);
gui::TFrameControl* CreateSpeedButton(gui::TFrameControl* Parent, const core::UString& Name);
// The table's focus-helper getter for Control, nil when none is filled.
gui::TFocusHelper* FocusHelperFor(gui::TFrameControl* Control);

}  // namespace controls
