// Dialogs and a program of the tests' own for the project services that ask
// the user: scripted answers, every call recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "project/program_dialogs.h"
#include "project/program_services.h"

namespace project::testing_support {

inline std::string U8(const core::UString& S) { return core::UTF16ToUTF8(S); }

// Log and Live are plain pointers into the caller, here the TScriptedDialogs that makes the panel,
// so the dialogs object has to outlive its panels.
class TRecordedPanel : public TProgressPanel {
 public:
  explicit TRecordedPanel(std::vector<std::string>* Log, int* Live) : Log_(Log), Live_(Live) { ++*Live_; }
  void SetProgress(const UString& Text, int32_t Percent) override {
    // One entry is the text, a space and the percentage, such as "one.jpg 25"; an empty text
    // leaves the leading space, as in " 0".
    Log_->push_back(U8(Text) + " " + std::to_string(Percent));
  }

 protected:
  void Dispose() override {
    // Counted down on disposal, so LivePanels at 0 tells a test that no panel made so far is still
    // held.
    --*Live_;
    TProgressPanel::Dispose();
  }

 private:
  std::vector<std::string>* Log_;
  int* Live_;
};

// Answers are queues taken from the front, one per call, and an empty queue means cancel, so a
// test that scripts nothing has nothing accepted. What was asked is recorded before the answer is
// looked up, so cancelled calls show up as well.
class TScriptedDialogs : public TProgramDialogs {
 public:
  int32_t MessageDlg(core::TRefObject*, const UString& Text, const UString& Caption,
                     const std::vector<UString>& Buttons, int32_t, int32_t, int32_t CancelIndex) override {
    Messages.push_back(U8(Text));
    Captions.push_back(U8(Caption));
    ButtonCounts.push_back(int32_t(Buttons.size()));
    if (MessageAnswers.empty()) return CancelIndex;
    const int32_t answer = MessageAnswers.front();
    MessageAnswers.pop_front();
    return answer;
  }
  bool InputQuery(core::TRefObject*, UString& Text, const UString&, const UString&, const UString&,
                  const UString&) override {
    Proposed.push_back(U8(Text));
    if (InputAnswers.empty()) return false;
    const std::string answer = InputAnswers.front();
    InputAnswers.pop_front();
    // The marker is taken off the queue and leaves Text as it was; it allows a cancel between two
    // real answers, which an empty queue can't express.
    if (answer == "<cancel>") return false;
    Text = core::UTF8ToUTF16(answer);
    return true;
  }
  void ShowMissingFiles(core::TRefObject*, core::TStringList* Files, bool) override {
    for (int32_t i = 0; i < Files->GetCount(); ++i) Missing.push_back(U8(Files->GetString(i)));
    ++MissingShown;
  }
  core::TRef<TProgressPanel> CreateProgressPanel(core::TRefObject*) override {
    ++PanelsMade;
    return core::New<TRecordedPanel>(&Progress, &LivePanels);
  }
  bool PromptForSaveFile(core::TRefObject*, TSaveFileRequest& Request) override {
    // Copied before FileName is overwritten, so the record holds the name the caller proposed, not
    // the scripted answer.
    SaveRequests.push_back(Request);
    if (SaveAnswers.empty()) return false;
    // Handed back exactly as scripted; adding an extension is left to the caller.
    Request.FileName = core::UTF8ToUTF16(SaveAnswers.front());
    SaveAnswers.pop_front();
    return true;
  }

  std::deque<int32_t> MessageAnswers;
  std::deque<std::string> InputAnswers;  // "<cancel>" cancels
  std::deque<std::string> SaveAnswers;   // none left: cancelled
  std::vector<std::string> Messages, Captions, Proposed, Missing, Progress;
  std::vector<int32_t> ButtonCounts;
  std::vector<TSaveFileRequest> SaveRequests;
  int MissingShown = 0, PanelsMade = 0, LivePanels = 0;
};

// The program's folders and flags in the test's hands.
class TDialogsProgram : public TProgramServices {
 public:
  ini::TOptionsStore* GetSettings() override { return Store_.Get(); }
  void Set(const UString& Descriptor, bool On) { Store_->WriteBool(Descriptor, On); }
  // Set TempFolder without a trailing slash, as one is added here; TemplatesFolder is returned as
  // it stands.
  UString GetTemporaryFolder() override { return core::UTF8ToUTF16(TempFolder + "/"); }
  UString GetTemplatesFolder() override { return core::UTF8ToUTF16(TemplatesFolder); }
  UString GetDefaultProjectFile() override { return core::UTF8ToUTF16(DefaultProject); }
  void UnsavedChangesRestored() override { ++Restored; }

  std::string TempFolder, TemplatesFolder, DefaultProject;
  int Restored = 0;

 private:
  core::TRef<ini::TIniFile> Settings_ = core::New<ini::TIniFile>();
  // Built from Settings_, so it must stay declared after it: members are initialised in
  // declaration order.
  core::TRef<ini::TIniOptionsStore> Store_ = core::New<ini::TIniOptionsStore>(Settings_.Get());
};

// Installs both for one test, puts the previous ones back after.
class TInstalledDialogs {
 public:
  // Program and Dialogs are declared ahead of the Previous members and so exist by the time these
  // initialisers install them. The references returned keep the replaced objects alive until the
  // destructor.
  TInstalledDialogs()
      : PreviousProgram_(SetProgramServices(Program.Get())),
        PreviousDialogs_(SetProgramDialogs(Dialogs.Get())) {}
  ~TInstalledDialogs() {
    SetProgramServices(PreviousProgram_.Get());
    SetProgramDialogs(PreviousDialogs_.Get());
  }
  // A copy would put the previous services back a second time, and too early.
  TInstalledDialogs(const TInstalledDialogs&) = delete;
  TInstalledDialogs& operator=(const TInstalledDialogs&) = delete;

  core::TRef<TDialogsProgram> Program = core::New<TDialogsProgram>();
  core::TRef<TScriptedDialogs> Dialogs = core::New<TScriptedDialogs>();

 private:
  core::TRef<TProgramServices> PreviousProgram_;
  core::TRef<TProgramDialogs> PreviousDialogs_;
};

}  // namespace project::testing_support
