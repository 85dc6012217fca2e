// The base of the editor's form contents that work on a project: a form
// component that answers the project it shows. The main frame answers the
// active one; panels and dialogs of one project answer theirs.
//
// GUI thread only.
#pragma once

#include "gui/core/form_services.h"
#include "project/xyl_project.h"

namespace editor {

class TProjectForm : public gui::TFormComponent {
 public:
  using gui::TFormComponent::TFormComponent;
  // Borrowed; nil when the form shows none.
  virtual project::TXylProject* GetProject() { return nullptr; }
};

}  // namespace editor
