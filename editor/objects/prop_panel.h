// TPropPanel: the object editor's row of one modifier parameter, a caption
// on the left (NameCaption) and a value control on the right. SetParamKind
// turns the value control into the one that suits the parameter's kind, and
// may be called again for another parameter on the same row:
//   "Color"  a colour button (with alpha and live preview) at the edit's
//            bounds; the edit hidden, no number behaviour;
//   "Int", "Float"  the edit shown as a number field (a float edit helper
//            with 0 or 3 decimals, the parameter's range clamping typed
//            values, its default; dragging over the caption changes it);
//   "String", "Combo"  the edit shown as plain text; a "Combo" read-only
//            with one button (its owner answers the button).
// A colour button, once made, is kept for further "Color" calls; the float
// helper likewise for further number kinds, which set it anew each time.
//
// Events: the colour helper's change (event 1) is the row's Changed, with
// the helper as its parameter.
// Ownership: NameCaption, Edit and ColorButton are children of the row;
// FloatHelper is a tag of Edit and ColorHelper a child of ColorButton; all
// pointers are borrowed. The colour button comes from the control-creator
// table's push-button entry; when making it fails, the exception passes on
// with the row left as it was and the program-wide wheel counter of new
// controls as it was. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "gui/controls/edit_box.h"
#include "gui/controls/float_edit_helper.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/lists/colour/colour_button.h"
#include "scene/object_filters.h"

namespace editor_objects {

class TPropPanel : public gui::TFrameControl {
 public:
  // Makes the caption and the edit.
  explicit TPropPanel(gui::TDrawFrame* Frame);

  gui::TFrameCaption* NameCaption = nullptr;
  controls::TFrameEdit* Edit = nullptr;
  controls::TFloatEditHelper* FloatHelper = nullptr;
  gui::TFrameControl* ColorButton = nullptr;
  lists::TColorDlgHelper* ColorHelper = nullptr;
  uint8_t ParamKind = scene::fpString;

  // Stores Param.Kind and rebuilds the value control for it (see above).
  void SetParamKind(const scene::TFilterParam& Param);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void MakeColorButton();
  void FreeColorButton();
  void FreeFloatHelper();
};

}  // namespace editor_objects
