#include "editor/main/main_frame.h"

namespace editor {

void TFormProjectHandler::HandleEvent(core::TRefObject* Sender, int32_t Kind, void* Param) {
  if (Frame) Frame->ProjectEvent(Sender, Kind, Param);
}

TMainFrame::TMainFrame(gui::TFrameControl* ParentControl, bool FillParent)
    : TProjectForm(ParentControl, FillParent) {
  Name = "MainFrame";
  ProjectHandler_ = core::New<TFormProjectHandler>(this);
  project::ProjectEvents()->AddCodes({0, 1, 2, 3, 4, 5}, ProjectHandler_.Get());
}

project::TXylProject* TMainFrame::GetProject() { return project::GetActiveProject(); }

void TMainFrame::CreateControls() {
  // The window's panels (file browser, slide list, preview) are built by
  // their own units on this frame.
}

void TMainFrame::ProjectEvent(core::TRefObject* /*Sender*/, int32_t Kind, void* /*Param*/) {
  if (Kind >= kFirstProjectEvent && Kind <= kLastProjectEvent) ++ProjectEventCount[Kind];
}

void TMainFrame::Dispose() {
  if (ProjectHandler_) {
    ProjectHandler_->Frame = nullptr;
    project::ProjectEvents()->RemoveHandler(ProjectHandler_.Get());
    ProjectHandler_ = nullptr;
  }
  TProjectForm::Dispose();
}

}  // namespace editor
