// The hidden form of a server process ("-frameserver", "-audserver"): a form
// that is never shown, whose content control, the server panel, holds the
// process's server (a worker: the render monitor or the audio server). The
// server's completion ends the form with result 1; closing the process's
// main form that way ends the application, so the process's message loop
// returns. Releasing the form frees the panel, which stops the server, waits
// for its worker, releases the server's resources and frees it.
//
// The form has no window: its controller keeps the form's state itself, so
// a server process needs no display (an export on a machine without one).
//
// Ownership: CreateServerForm answers the only reference to the form's
// services; the form owns the panel, the panel one reference to the server.
// Threads: the GUI thread only (the server's worker posts its completion
// there).
#pragma once

#include <cstdint>
#include <functional>

#include "core/monitors.h"
#include "core/ref_object.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"

namespace publish {

class TServerPanel : public gui::TFrameControl {
 public:
  // Frees what the server holds beyond its worker (its pool, project, ...).
  using TReleaseResources = std::function<void()>;

  // On Frame (a new child frame of the form's root control); takes one
  // reference to Server. Form is borrowed: the form owns this panel.
  TServerPanel(gui::TDrawFrame* Frame, gui::TFormServices* Form, core::TActiveMonitor* Server,
               TReleaseResources ReleaseResources);

  gui::TFormServices* Form() const { return Form_; }
  // Nil once the panel was disposed.
  core::TActiveMonitor* Server() const { return Server_.Get(); }
  // The server's completion: ends the form with result 1 (see the header).
  void EndForm();
  // Whether EndForm ran.
  bool Ended() const { return Ended_; }

  void GetPaintRect(core::TRect& /*R*/) override {}

 protected:
  void Dispose() override;

 private:
  gui::TFormServices* Form_;
  core::TRef<core::TActiveMonitor> Server_;
  TReleaseResources ReleaseResources_;
  bool Ended_ = false;
};

// The hidden form with a panel holding Server (see the header). The form is
// not shown; the caller sets Server's completion to EndServerForm.
core::TRef<gui::TFormServices> CreateServerForm(core::TActiveMonitor* Server,
                                                TServerPanel::TReleaseResources ReleaseResources);
// The panel of a server form; nil for nil or another form.
TServerPanel* ServerPanelOf(gui::TFormServices* Form);
// The server held by a server form, as T; nil when none or not a T.
template <class T>
T* ServerOf(gui::TFormServices* Form) {
  TServerPanel* panel = ServerPanelOf(Form);
  return panel ? dynamic_cast<T*>(panel->Server()) : nullptr;
}
// EndForm of Form's panel; nothing for nil.
void EndServerForm(gui::TFormServices* Form);
// The form's modal result (1 once ended by its server), 0 for nil.
uint8_t ServerFormResult(gui::TFormServices* Form);

}  // namespace publish
