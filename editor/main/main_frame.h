// The editor's main frame: the form component that fills the main window and
// answers the active project. Its project listener follows the project
// notifications 0 to 5 (active project, undo change, current slide, slide
// selection, timeline cursor, main-window change); the panels it will hold
// are built on those.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "editor/main/project_form.h"

namespace editor {

class TMainFrame;

// The main frame's subscription to the project event list; leaves it when
// disposed.
class TFormProjectHandler : public project::TProjectHandler {
 public:
  explicit TFormProjectHandler(TMainFrame* Frame) : Frame(Frame) {}
  TMainFrame* Frame;  // borrowed; cleared when the frame goes
  void HandleEvent(core::TRefObject* Sender, int32_t Kind, void* Param) override;
};

class TMainFrame : public TProjectForm {
 public:
  TMainFrame(gui::TFrameControl* ParentControl, bool FillParent);

  project::TXylProject* GetProject() override;
  void CreateControls() override;

  // The notifications seen, per kind (0 to 5).
  int32_t ProjectEventCount[6] = {0, 0, 0, 0, 0, 0};
  // The project notification kinds the frame follows.
  static constexpr int32_t kFirstProjectEvent = 0, kLastProjectEvent = 5;

  void ProjectEvent(core::TRefObject* Sender, int32_t Kind, void* Param);

 protected:
  void Dispose() override;

 private:
  core::TRef<TFormProjectHandler> ProjectHandler_;
};

}  // namespace editor
