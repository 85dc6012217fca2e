// The base of the editor's form contents that work on a project: a form
// component that answers the project it shows. The main frame answers the
// active one; panels and dialogs of one project answer theirs.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/core/form_services.h"
#include "project/xyl_project.h"

namespace editor {

class TProjectForm : public gui::TFormComponent {
 public:
  using gui::TFormComponent::TFormComponent;

  // The control event NotifyProjectChanged fires on the form, with no
  // parameter. It shares its code with a resize on purpose: components that
  // fill the form re-fit on it and so re-lay themselves out for the new project.
  static constexpr int32_t kProjectChangedEvent = gui::ceResized;
  static_assert(kProjectChangedEvent == 8);

  // The project the form shows; borrowed, nil when none. Whoever sets it
  // keeps the project alive while the form shows it.
  project::TXylProject* Project = nullptr;

  // The project the form shows: Project here; the main frame answers the
  // active project instead.
  virtual project::TXylProject* GetProject() { return Project; }
  // Tells the form's listeners that its project (or what it shows of it) changed.
  void NotifyProjectChanged() { DoEvent(kProjectChangedEvent, nullptr); }
};

}  // namespace editor
