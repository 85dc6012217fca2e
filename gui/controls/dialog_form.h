// The content of a modal dialog: TFrameDialogForm fills its form and splits
// it into a client panel, which the dialog fills with its own controls, and
// a TButtonsPanel along the bottom, a right-aligned row of push buttons. It
// supplies the standard OK and Cancel buttons (named by two fixed GUID
// texts, captioned from section "Common" of the language files) and ends its
// form's modal run with 1 after OK and 0 after Cancel.
//
// Usual order: CreateDialogForm (an owned tool window, kind 3), a
// TFrameDialogForm on its root control (gui::CreateComponent), the caption,
// AddOkButton / AddCancelButton, the content on GetClientPanel,
// SetContentSize, RunDialog.
//
// Sizes are device pixels; margins and spacing are scaled at creation.
// Ownership: both panels and the buttons are child controls, freed with the
// control tree; the pointers kept here are borrowed and cleared when a child
// goes. Failure: nothing is reported; GetButton answers nil out of range.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_panel.h"
#include "os/events.h"

namespace controls {

class TFrameButton;

// The control names of the standard buttons (compared as exact texts).
inline constexpr char16_t kOkButtonName[] = u"{BCE04BDD-5BD4-4F17-84A8-57933FAF6C5A}";
inline constexpr char16_t kCancelButtonName[] = u"{11B26CFF-2F32-4603-BE9D-78D2CAFB49BB}";
// The form kind of dialogs: an owned tool window with only the system-menu icon.
inline constexpr uint8_t kDialogFormKind = 3;

class TButtonsPanel : public gui::TFramePanel {
 public:
  // Margins ScaleX(10), ScaleY(13), ScaleX(10), ScaleY(13); spacing ScaleX(8).
  explicit TButtonsPanel(gui::TDrawFrame* Frame);

  std::vector<TFrameButton*> Buttons;  // borrowed (children), in adding order
  // Run by Changed with the panel and its parameter (the dialog re-lays out).
  std::function<void(TButtonsPanel* Panel, core::TRefObject* Param)> OnChange;
  core::TRect Margins{0, 0, 0, 0};  // left, top, right, bottom
  int32_t Spacing = 0;

  // A push button from the control-creator table on a new child frame,
  // named Name and captioned Caption; Handler (borrowed, may be nil) gets
  // its clicks (event 13). The panel reports the change, then lays the row out.
  TFrameButton* AddButton(const core::UString& Caption, const core::UString& Name,
                          os::TEventHandler* Handler);
  // Nil when Index is negative or not below the count.
  TFrameButton* GetButton(int32_t Index) const;
  int32_t ButtonCount() const { return int32_t(Buttons.size()); }
  // For callers that changed a button's width after adding it.
  void Realign() { AlignButtons(); }
  // Right-aligned from Width - right margin, each button keeping its width,
  // Spacing apart, centred vertically (the division truncating).
  void AlignButtons();

  void Resized() override;
  void Changed(core::TRefObject* Param) override;
  void ChildRemoved(gui::TFrameControl* Child) override;
  // 0 without buttons; else both side margins, the gaps and the widths.
  int32_t GetWidth() override;
  // 0 without buttons; else the tallest button and both vertical margins.
  int32_t GetHeight() override;
};

class TFrameDialogForm : public gui::TFormComponent {
 public:
  using gui::TFormComponent::TFormComponent;

  gui::TFramePanel* ClientPanel = nullptr;  // borrowed child; made on first request
  TButtonsPanel* ButtonsPanel = nullptr;    // borrowed child; made on first request

  gui::TFramePanel* GetClientPanel();
  TButtonsPanel* GetButtonsPanel();
  // An empty caption takes "Common"/"BtnOk" of the language files, and
  // "Ok" when that is empty too. The button is the form's default (Enter).
  TFrameButton* AddOkButton(const core::UString& Caption);
  // The same with "BtnCancel" / "Cancel"; the cancel button (Escape).
  TFrameButton* AddCancelButton(const core::UString& Caption);
  // The dialog's size: Width by Height plus the buttons panel's preferred
  // height (0 without a buttons panel, which is not made here). A dialog
  // that fills its parent sizes its form's client area to that as well.
  void SetContentSize(int32_t Width, int32_t Height);
  // The buttons panel at the bottom at full width and its preferred height,
  // the client panel over the rest.
  void AlignPanels();

  // The client panel takes the style set's dialog background.
  void CreateControls() override;
  // A click of the Cancel button ends the modal run with 0, of the OK
  // button with 1; other buttons leave the form open.
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  void ChildRemoved(gui::TFrameControl* Child) override;

 private:
  TFrameButton* AddStandardButton(const core::UString& Caption, const char16_t* Name, const char16_t* Key,
                                  const char16_t* Default);
};

// A dialog's form services: CreateForm of kDialogFormKind, without default
// bounds. Nil when the allocator gives nothing.
core::TRef<gui::TFormServices> CreateDialogFormServices();
// Centres Form on Owner (on the primary work area without one) and runs it
// modally for Owner: the modal result (0 when Form is nil).
uint8_t RunDialog(gui::TFormServices* Form, gui::TFormServices* Owner);

}  // namespace controls
