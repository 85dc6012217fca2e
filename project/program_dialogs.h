// The dialogs the project services show, as one hook the editor's dialog
// layer installs at start-up (tests install their own), and the small text
// helpers beside them: the date and time texts of proposed file names, the
// Latin-name test, names made safe for a file or folder of their own, and
// the same-file-names check of file sets packed side by side.
//
// Without installed dialogs nothing is shown: a message box answers its
// cancel button, an input box and a save dialog are cancelled, a progress
// panel shows nothing.
//
// GUI thread only (owners are forms; the hook is read without a lock).
#pragma once

#include <cstdint>
#include <vector>

#include "core/date_time.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"

namespace project {

using core::UString;

// A panel that shows how far a long task has come.
class TProgressPanel : public core::TRefObject {
 public:
  // Text: what is being worked on (a file name); Percent 0 .. 100.
  virtual void SetProgress(const UString& Text, int32_t Percent) = 0;
};

// What a save dialog is asked and answers.
struct TSaveFileRequest {
  UString Filter;            // "Caption|*.a;*.b"
  UString DefaultExtension;  // without dot
  UString InitialFolder;     // empty: the dialog's own choice
  UString FileName;          // in: proposed name; out: the chosen path
};

// The message-box icon kinds.
inline constexpr int32_t kMessageIconWarning = 3;

class TProgramDialogs : public core::TRefObject {
 public:
  // Owner (a form, borrowed; nil for none) owns each dialog.
  // The index of the pressed button of Buttons; CancelIndex when closed.
  virtual int32_t MessageDlg(core::TRefObject* Owner, const UString& Text, const UString& Caption,
                             const std::vector<UString>& Buttons, int32_t IconKind, int32_t DefaultIndex,
                             int32_t CancelIndex) = 0;
  // True and the edited Text on OK.
  virtual bool InputQuery(core::TRefObject* Owner, UString& Text, const UString& Label,
                          const UString& Caption, const UString& OkCaption, const UString& CancelCaption) = 0;
  // The missing-files dialog for Files (file names as stored).
  virtual void ShowMissingFiles(core::TRefObject* Owner, core::TStringList* Files, bool Flag) = 0;
  // A new panel shown in Parent (a control, borrowed); the caller frees it,
  // which removes it.
  virtual core::TRef<TProgressPanel> CreateProgressPanel(core::TRefObject* Parent) = 0;
  // The program's save dialog; true with Request.FileName the chosen path.
  virtual bool PromptForSaveFile(core::TRefObject* Owner, TSaveFileRequest& Request) = 0;
};

// Installs Dialogs (a reference is taken; nil removes them); answers the
// previous ones (the caller's reference).
core::TRef<TProgramDialogs> SetProgramDialogs(TProgramDialogs* Dialogs);
// The installed dialogs, else the silent least ones; never nil.
TProgramDialogs& CurrentDialogs();

// A localised text of the language files (Translate).
UString LocalText(const UString& Section, const UString& Key);

// "Mar14-2026" (month abbreviation, day, "-", year); with Long "Mar 14, 2026".
UString DateText(const core::TSystemTime& Time, bool Long);
// "9-05-07": hour, "-", minute, "-", second; minute and second of two digits.
UString TimeText(const core::TSystemTime& Time);
// True when no character of Text is above code 127.
bool IsAsciiName(const UString& Text);

// Name made fit to be one file or folder name of its own, anywhere a
// project travels: every character no file name may hold (control
// characters, * | \ : " < > ? /) becomes a space, spaces at both ends go,
// and a name that names no file of its own ("", ".", "..") gives an empty
// result; a device name of the other systems ("CON", "nul.txt", "COM1")
// gets a "_" after it ("CON_", "nul_.txt").
// A longer name is cut to its first kMaxSafeNameBytes bytes of UTF-8 (whole
// characters), leaving room for an extension or a date in a file name.
constexpr size_t kMaxSafeNameBytes = 200;
UString SafeFileName(const UString& Name);

// True when two files of Files share a file name (files of the program's
// libraries compared by their whole path, other files by their file name,
// both lower-cased), after the localised message "Messages"/"SameFileNames"
// naming the clashing files was shown (button "Common"/"BtnOK"); false
// otherwise. Entries may carry a "|" suffix, which is ignored.
bool CheckSameFileNames(core::TRefObject* Owner, core::TStringList* Files);

}  // namespace project
