// The convert-video prompt's logic: the program setting's three ways, the
// targets of near and chosen folders, Escape, and a video object switched
// to its converted copy. Then the drawn prompt, run modally on forms without
// a window whose modal run plays the user's clicks and keys.
#include "publish/video_dialogs/convert_video_prompt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/screen.h"
#include "gui/core/tests/applying_controller.h"
#include "ini/localisation.h"
#include "ini/ini_document.h"
#include "media/ffmpeg_video_source.h"
#include "os/special_folders.h"
#include "platform/window/monitors.h"
#include "project/model/object_tree.h"
#include "project/program_services.h"
#include "project/xyl_project.h"
#include "publish/video_dialogs/convert_monitor.h"
#include "publish/video_dialogs/convert_utils.h"
#include "publish/video_dialogs/convert_video_frame.h"

namespace publish {
namespace {

using core::test_support::TTempFolder;
using core::testing_support::TTestApplication;
namespace fs = std::filesystem;

core::UString ConvertVideoPromptText(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string ConvertVideoPromptNative(const core::UString& S) { return core::UTF16ToUTF8(S); }

// Options kept in memory, used both as the program's settings and, in one test, as the store
// handed to the prompt's state. Writing and reading build the same "Section:Key" text, so the two
// must change together. A key never written reads as empty bytes.
class TMapStore : public ini::TOptionsStore {
 public:
  std::map<std::string, core::TByteString> Values;

 protected:
  void DoWriteValue(const core::UString& Section, const core::UString& Key, const core::TByteString& Value) override {
    Values[ConvertVideoPromptNative(Section + u":" + Key)] = Value;
  }
  void DoReadValue(core::TByteString& Value, const core::UString& Section, const core::UString& Key) override {
    auto it = Values.find(ConvertVideoPromptNative(Section + u":" + Key));
    Value = it == Values.end() ? core::TByteString() : it->second;
  }
};

// Program services with nothing replaced but the settings, so that the tests choose the answer to
// the ask-or-convert option without touching the user's own.
class TServices : public project::TProgramServices {
 public:
  core::TRef<TMapStore> Settings = core::New<TMapStore>();
  ini::TOptionsStore* GetSettings() override { return Settings.Get(); }
};

int PromptsRun = 0;
int32_t PromptKey = 0;  // 0 confirms, else the key pressed
// Stands in for the drawn prompt in the tests of the logic. It acts on the state directly, so a
// call returns at once, and the counter tells whether a prompt was due at all.
void TestRunner(TAskConvertVideoState& State) {
  ++PromptsRun;
  if (PromptKey)
    State.KeyPressed(PromptKey);
  else
    State.Confirm();
}

int TaskCount() {
  const fs::path tasks = ConvertVideoPromptNative(GetConverterPath(cpTasks));
  if (!fs::exists(tasks)) return 0;
  int n = 0;
  for (const auto& e : fs::directory_iterator(tasks)) n += e.is_directory();
  return n;
}

// Gives each test its own settings, converter folder and two small clips in separate folders. The
// separate folders are what lets a test tell "beside its source" from "in the last file's folder".
class ConvertVideoPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    media::StartFFmpegVideoSourceUnit();
    SetConverterBaseFolder(Temp_("base/"));
    Services_ = core::New<TServices>();
    // The services, the runner and the base folder are shared by the whole process. The earlier
    // services are held by a counted reference until TearDown puts them back.
    Previous_ = project::SetProgramServices(Services_.Get());
    PreviousRunner_ = SetConvertPromptRunner(&TestRunner);
    // These two are globals and would otherwise carry over the count and the key of the test
    // before.
    PromptsRun = 0;
    PromptKey = 0;
    fs::create_directories(Temp_ / "one");
    fs::create_directories(Temp_ / "two");
    for (const char* clip : {"one/a.mp4", "two/b.mp4"})
      ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.5 '" + (Temp_ / clip) +
                             "'")
                                .c_str()),
                0);
  }
  void TearDown() override {
    // The monitor goes first, since it works on the log under the base folder that is reset
    // further down.
    StopConvertMonitor();
    SetConvertPromptRunner(PreviousRunner_);
    project::SetProgramServices(Previous_.Get());
    SetConverterBaseFolder(core::UString());
  }
  // "0" asks the user, "1" converts without asking and "2" leaves the video alone, as the tests
  // below show.
  void SetAsk(const char* Value) { Services_->Settings->WriteString(kAskVideoConvert, ConvertVideoPromptText(Value)); }
  // A slide with one video object of File.
  ini::TIniObject* AddVideo(ini::TIniList* Slide, const std::string& File) {
    ini::TIniObject* video = ini::TIniObject::Create(project::GetOrAddRootObject(Slide), u"a", u"Video");
    video->WriteValueString(u"FileName", ConvertVideoPromptText(File));
    video->WriteValueString(u"GUID", u"{11111111-2222-3333-4444-555555555555}");
    return video;
  }

  // Declared first and therefore destroyed last, after the temporary folder and the services.
  TTestApplication App_;
  TTempFolder Temp_;
  core::TRef<TServices> Services_;
  core::TRef<project::TProgramServices> Previous_;
  TConvertPromptRunner PreviousRunner_ = nullptr;
};

TEST_F(ConvertVideoPrompt, NeverSettingWithoutForceDoesNothing) {
  SetAsk("2");
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), Temp_ / "one/a.mp4");
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, nullptr, project.Get(), false));
  EXPECT_EQ(TaskCount(), 0);
  EXPECT_EQ(PromptsRun, 0);
  // The fallback passed here is empty, so an empty result means that the mark was never set.
  EXPECT_EQ(video->ReadValueString(u"WaitForConvert", u""), u"");
}

TEST_F(ConvertVideoPrompt, ConvertSettingQueuesAndSwitchesToAKnownCopy) {
  SetAsk("1");
  const std::string source = Temp_ / "one/a.mp4", copy = Temp_ / "one/a.converted.avi";
  std::ofstream(copy) << "avi";
  fs::create_directories(Temp_ / "base/VideoConverter");
  // One line of the log pairs a source with its finished copy, separated by a comma. Both files
  // exist at this point.
  std::ofstream(Temp_ / "base/VideoConverter/converted.log") << source << "," << copy << "\n";
  GetConvertMonitor();
  core::UString found;
  // The monitor learns of the pair while messages are processed. Asking about the object before
  // FindConverted knows the source would treat it as not converted yet, as in
  // ConvertSettingQueuesWithoutAPrompt.
  ASSERT_TRUE(core::testing_support::ProcessUntil(App_, [&] { return GetConvertMonitor()->FindConverted(ConvertVideoPromptText(source), found); }));
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), source);
  // True means that the object now shows the converted copy; its file name and its name have both
  // changed. Only the last extension is dropped for the name, so "a.converted.avi" gives
  // "a.converted".
  EXPECT_TRUE(AskConvertVideoObject(slide.Get(), video, nullptr, project.Get(), false));
  EXPECT_EQ(PromptsRun, 0);
  EXPECT_EQ(video->ReadValueString(u"FileName", u""), ConvertVideoPromptText(copy));
  EXPECT_EQ(video->GetName(), u"a.converted");
}

TEST_F(ConvertVideoPrompt, ConvertSettingQueuesWithoutAPrompt) {
  SetAsk("1");
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), Temp_ / "one/a.mp4");
  // False although the setting converts: the task is only queued and the object still plays its
  // source. The WaitForConvert mark records that the copy is to come.
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, nullptr, project.Get(), false));
  EXPECT_EQ(PromptsRun, 0);
  EXPECT_EQ(TaskCount(), 1);
  EXPECT_EQ(video->ReadValueString(u"WaitForConvert", u""), u"1");
}

TEST_F(ConvertVideoPrompt, AskSettingPromptsAndEscapeGivesZero) {
  SetAsk("0");
  // TestRunner now presses Escape instead of confirming, so the prompt is counted but no task is
  // made.
  PromptKey = TAskConvertVideoState::kEscape;
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), Temp_ / "one/a.mp4");
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, nullptr, project.Get(), false));
  EXPECT_EQ(PromptsRun, 1);
  EXPECT_EQ(TaskCount(), 0);
  TAskConvertVideoState state(nullptr, u"", {ConvertVideoPromptText(Temp_ / "one/a.mp4")}, {});
  state.Setup();
  state.KeyPressed(TAskConvertVideoState::kEscape);
  EXPECT_EQ(state.ModalResult, TAskConvertVideoState::mrCancel);
  EXPECT_FALSE(state.Confirmed);
  // A key other than Escape must leave the result alone; it neither confirms nor reopens a prompt
  // that has ended.
  state.KeyPressed('a');
  EXPECT_EQ(state.ModalResult, TAskConvertVideoState::mrCancel);
}

// Near the source means each source's own folder, not the last file's.
TEST_F(ConvertVideoPrompt, NearModePutsEachCopyNextToItsSource) {
  TAskConvertVideoState state(nullptr, u"", {ConvertVideoPromptText(Temp_ / "one/a.mp4"), ConvertVideoPromptText(Temp_ / "two/b.mp4")}, {});
  state.Setup();
  EXPECT_EQ(state.MessageKey, u"LabelConvertPl");
  EXPECT_EQ(state.ConfirmKey, u"BtnConfirm");
  EXPECT_TRUE(state.NearChecked);
  EXPECT_FALSE(state.FolderEnabled);
  // The folder shown is that of the last file, even though each target below is built from its own
  // source. The text is for display only in this mode.
  EXPECT_EQ(state.FolderText, ConvertVideoPromptText(Temp_ / "two/"));
  state.Confirm();
  EXPECT_TRUE(state.Confirmed);
  EXPECT_EQ(state.ModalResult, TAskConvertVideoState::mrOk);
  ASSERT_EQ(state.Targets.size(), 2u);
  EXPECT_EQ(state.Targets[0], ConvertVideoPromptText(Temp_ / "one/a.converted.avi"));
  EXPECT_EQ(state.Targets[1], ConvertVideoPromptText(Temp_ / "two/b.converted.avi"));
  EXPECT_EQ(TaskCount(), 2);
}

TEST_F(ConvertVideoPrompt, ChosenFolderThatCannotBeWrittenGivesVideos) {
  auto store = core::New<TMapStore>();
  TAskConvertVideoState state(store.Get(), u"", {ConvertVideoPromptText(Temp_ / "one/a.mp4")}, {});
  state.Setup();
  EXPECT_EQ(state.MessageKey, u"LabelConvert");
  // The argument says whether "near the source" is chosen, so false selects the user's folder and
  // stores the option as true. The option is written at once, before any confirmation.
  state.FolderChoiceChanged(false);
  EXPECT_TRUE(store->ReadBool(kVideoConvertUserFolder));
  EXPECT_TRUE(state.FolderEnabled);
  // The folder exists but takes no files. Confirm does not fail on it; it puts the copy in the
  // videos folder under the usual name.
  state.FolderChosen(u"/proc/");
  state.Confirm();
  ASSERT_EQ(state.Targets.size(), 1u);
  EXPECT_EQ(state.Targets[0], os::GetSpecialFolder(os::CSIDL_MYVIDEO, true) + u"a.converted.avi");
  // Going back to "near" replaces the chosen folder in the text with the source's own.
  state.FolderChoiceChanged(true);
  EXPECT_FALSE(store->ReadBool(kVideoConvertUserFolder));
  EXPECT_EQ(state.FolderText, ConvertVideoPromptText(Temp_ / "one/"));
}

TEST_F(ConvertVideoPrompt, ReplaceOnlyMessagesAndDecline) {
  TAskConvertVideoState one(nullptr, u"", {}, {ConvertVideoPromptText(Temp_ / "one/a.mp4")});
  one.Setup();
  EXPECT_EQ(one.MessageKey, u"LabelReplace");
  EXPECT_EQ(one.ConfirmKey, u"BtnReplace");
  TAskConvertVideoState two(nullptr, u"", {}, {ConvertVideoPromptText(Temp_ / "one/a.mp4"), ConvertVideoPromptText(Temp_ / "two/b.mp4")});
  two.Setup();
  EXPECT_EQ(two.MessageKey, u"LabelReplacePl");
  EXPECT_EQ(two.FolderText, ConvertVideoPromptText(Temp_ / "two/"));
  two.Decline();
  // Decline ends with mrOk, the same result as Confirm, while Escape ends with mrCancel. Only
  // Confirmed tells whether the user agreed.
  EXPECT_EQ(two.ModalResult, TAskConvertVideoState::mrOk);
  EXPECT_FALSE(two.Confirmed);
}

// --- the drawn prompt ----------------------------------------------------------

using gui::fixture::MakeApplying;
using gui::fixture::TApplyingController;

// What a modal run of the prompt does and saw.
struct TModalRun {
  // Called once per modal run, in place of the user. It may be left empty, in which case the run
  // ends at once with 0.
  std::function<void(TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services)> Play;
  int Runs = 0;
  int32_t Result = -1;
  core::TRect ClientRect;
  core::UString Caption;
  gui::TFormServices* Owner = nullptr;
};
// Points at the fixture's Run_ from SetUp to TearDown. ExecuteModal uses it without a check, so a
// prompt must not be run modally outside that span.
TModalRun* CurrentRun = nullptr;

// A modal run plays CurrentRun's user on the form's prompt and ends with
// the result the prompt ended it with (0 when it never did).
class TPlayedServices : public gui::TDrawFormServices {
 public:
  explicit TPlayedServices(uint8_t Kind) : TDrawFormServices(Kind, &MakeApplying) {}
  uint8_t ExecuteModal(gui::TFormServices* Owner) override {
    // Cleared first, so that a result left by an earlier run cannot pass for this one's.
    ModalResult = 0;
    TModalRun& run = *CurrentRun;
    ++run.Runs;
    run.Owner = Owner;
    // The caption and the client rectangle are taken before Play, because Play may free the form
    // they are read from.
    run.Caption = GetCaption();
    core::TRect r;
    Form->Controller()->GetClientRect(r);
    run.ClientRect = r;
    // The prompt's frame is expected as the first child of the root control. If it is not, the
    // expectation fails and Play is skipped instead of being given a null frame.
    auto* frame = dynamic_cast<TAskConvertVideoFrame*>(RootControl->FirstChild());
    EXPECT_TRUE(frame);
    if (frame && run.Play) run.Play(*frame, *this);
    // After Play only ModalResult is read. The form may be gone by then, so nothing below this
    // call may touch Form.
    run.Result = ModalResult;
    return ModalResult;
  }
};
gui::TFormServices* AllocPlayed(uint8_t Kind) { return core::Create<TPlayedServices>(Kind); }

// The folder dialog: confirms Chosen (unless empty); counts the live ones.
int LiveDialogs = 0;
bool FreeFormInDialog = false;  // the dialog's run frees the asking form first
core::UString ChosenFolder;
core::UString OfferedFolder;
// Replaces the system's folder dialog. Construction and Dispose keep LiveDialogs, which lets the
// tests check that a dialog is made only on demand and released with the prompt.
class TFakeFolderDialog : public gui::TFrameFormFolderDialog {
 public:
  explicit TFakeFolderDialog(gui::TFormServices* Services) : TFrameFormFolderDialog(Services, nullptr) {
    ++LiveDialogs;
  }
  bool Execute(gui::TFrameControl*) override {
    // Noted before Folder is overwritten, so it holds what the prompt offered and not what the
    // user picked.
    OfferedFolder = Folder;
    if (FreeFormInDialog)
      if (auto* services = dynamic_cast<gui::TDrawFormServices*>(FormServices)) core::Free(services->Form);
    // No chosen folder plays a cancelled dialog: false is returned and Folder stays as offered.
    if (ChosenFolder.empty()) return false;
    Folder = ChosenFolder;
    return true;
  }

 protected:
  void Dispose() override {
    --LiveDialogs;
    TFrameFormFolderDialog::Dispose();
  }
};
gui::TFrameFormFolderDialog* MakeFakeFolderDialog(gui::TFormServices* Services) {
  return core::Create<TFakeFolderDialog>(Services);
}

class ConvertVideoForm : public ConvertVideoPrompt {
 protected:
  // The base SetUp has to run first. It installs TestRunner and saves the runner before it; the
  // null runner set afterwards makes the drawn form take over, and the base TearDown still
  // restores the saved one.
  void SetUp() override {
    ConvertVideoPrompt::SetUp();
    raster::EnsureRasterUnits();
    SetConvertPromptRunner(nullptr);  // the drawn form
    // The form allocator and the dialog hook are in place before a form is created, so that the
    // prompts come from TPlayedServices and run without a real window.
    PreviousAlloc_ = gui::SetAllocFormFunc(&AllocPlayed);
    PreviousDialog_ = std::exchange(gui::CreateFolderDialogHook(), &MakeFakeFolderDialog);
    platform::SetVirtualMonitors({{{0, 0, 1920, 1040}, 60}});
    // The screen has to read the monitors again to see the virtual one. TearDown does the same
    // after taking it away.
    gui::GetScreen()->Refresh();
    CurrentRun = &Run_;
    LiveDialogs = 0;
    FreeFormInDialog = false;
    ChosenFolder.clear();
    OfferedFolder.clear();
    Project_ = core::New<project::TXylProject>();
    Owner_ = gui::CreateForm(0, false);
  }
  void TearDown() override {
    // The owner and the project are released while the allocator, the hook and the virtual monitor
    // still stand; the rest is undone afterwards and the base class comes last.
    Owner_.Reset();
    Project_.Reset();
    CurrentRun = nullptr;
    gui::CreateFolderDialogHook() = PreviousDialog_;
    gui::SetAllocFormFunc(PreviousAlloc_);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
    ConvertVideoPrompt::TearDown();
  }
  // Converted lists files that already have a copy and are only to be replaced; ToConvert lists
  // those that need a task. The result is whether the user confirmed.
  bool Ask(const std::vector<std::string>& ToConvert, const std::vector<std::string>& Converted = {}) {
    std::vector<core::UString> convert, converted;
    for (const std::string& f : ToConvert) convert.push_back(ConvertVideoPromptText(f));
    for (const std::string& f : Converted) converted.push_back(ConvertVideoPromptText(f));
    return AskConvertVideoFiles(Owner_.Get(), Project_.Get(), convert, converted);
  }
  // A left press and release inside Control.
  static void Click(gui::TFrameControl* Control) {
    // Kind 1 is the press and 2 the release; a button acts on the pair. Each half is an event
    // object of its own, at a point just inside the control's corner.
    for (int32_t kind : {1, 2}) {
      core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
      m->Kind = kind;
      m->Button = 1;
      m->Pos = {2, 2};
      Control->MouseEvent(m.Get());
    }
  }
  // A key of the form (Kind 1 down, 2 a character).
  static void Key(gui::TDrawFormServices& Services, uint16_t Code, int32_t Kind = 1) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = Kind;
    // The key enters through the form, not through a control, so focus and the default button
    // decide who gets it, as they do for a user.
    Services.RouteKey(key.Get());
  }
  static core::UString Lng(const char16_t* Key) { return ini::Translate(kConvertVideoSection, Key); }

  TModalRun Run_;
  gui::TAllocFormFunc PreviousAlloc_ = nullptr;
  gui::TCreateFolderDialogFunc PreviousDialog_ = nullptr;
  core::TRef<project::TXylProject> Project_;
  core::TRef<gui::TFormServices> Owner_;
};

TEST_F(ConvertVideoForm, EscapeClosesWithoutConfirming) {
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    Frame.FolderEdit()->SetFocus();  // anywhere in the form
    Key(Services, 27);
    EXPECT_EQ(Services.ModalResult, 0);
    // The frame is still alive here, so a click does reach the button. Ask must nevertheless
    // answer false, because Escape has already settled the prompt.
    Click(Frame.ConfirmButton());  // the run has ended: no more clicks
  };
  EXPECT_FALSE(Ask({Temp_ / "one/a.mp4"}));
  EXPECT_EQ(Run_.Runs, 1);
  EXPECT_EQ(Run_.Result, 0);
  EXPECT_EQ(Run_.Owner, Owner_.Get());
  EXPECT_EQ(TaskCount(), 0);
  // The form: 327 x 202 at 96 pixels per inch, its caption translated.
  EXPECT_EQ(Run_.ClientRect, (core::TRect{0, 0, 327, 202}));
  EXPECT_EQ(Run_.Caption, Lng(u"Caption"));
}

TEST_F(ConvertVideoForm, TheControlsShowTheTableAndTheSetup) {
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    struct TPlace {
      const char16_t* Name;
      core::TRect Bounds;
    };
    // The rectangles are left, top, right and bottom. The two lower buttons are each 125 x 25: 52
    // to 177 and 185 to 310, with 8 between them.
    const TPlace places[] = {
        {TAskConvertVideoFrame::kMessageName, {16, 11, 313, 54}},
        {TAskConvertVideoFrame::kNearName, {16, 56, 232, 73}},
        {TAskConvertVideoFrame::kBrowseChoiceName, {16, 79, 232, 96}},
        {TAskConvertVideoFrame::kFolderName, {16, 101, 266, 122}},
        {TAskConvertVideoFrame::kBrowseName, {272, 100, 310, 125}},
        {TAskConvertVideoFrame::kConfirmName, {52, 137, 177, 162}},
        {TAskConvertVideoFrame::kDeclineName, {185, 137, 310, 162}},
    };
    for (const TPlace& p : places) {
      gui::TFrameControl* control = gui::FindControlByName(&Frame, p.Name);
      // A failed ASSERT leaves only this lambda, not the test. The decline button is then never
      // clicked and the check for a result of 1 after Ask fails as well.
      ASSERT_TRUE(control) << ConvertVideoPromptNative(p.Name);
      EXPECT_EQ(control->GetBoundsRect(), p.Bounds) << ConvertVideoPromptNative(p.Name);
    }
    EXPECT_EQ(Frame.Message()->GetText(), Lng(u"LabelConvertPl"));
    EXPECT_EQ(Frame.ConfirmButton()->GetCaption()->Caption, Lng(u"BtnConfirm"));
    EXPECT_EQ(Frame.DeclineButton()->GetCaption()->Caption, Lng(u"BtnDecline"));
    EXPECT_EQ(Frame.BrowseButton()->GetCaption()->Caption, u"...");
    EXPECT_EQ(Frame.NearButton()->GetCaptionControl()->Caption, Lng(u"RadBtnNear"));
    EXPECT_EQ(Frame.BrowseChoiceButton()->GetCaptionControl()->Caption, Lng(u"RadBtnBrowse"));
    EXPECT_TRUE(Frame.ConfirmButton()->IsEnterTarget());
    EXPECT_TRUE(Frame.NearButton()->Checked);
    EXPECT_FALSE(Frame.BrowseChoiceButton()->Checked);
    EXPECT_FALSE(Frame.FolderEdit()->GetEnabled());
    EXPECT_FALSE(Frame.BrowseButton()->GetEnabled());
    EXPECT_EQ(Frame.FolderEdit()->GetText(), ConvertVideoPromptText(Temp_ / "two/"));  // the last file's folder
    Click(Frame.DeclineButton());
    // Declining ends the run with 1, just as confirming does, so Ask has to take its false from
    // the state's Confirmed.
    EXPECT_EQ(Services.ModalResult, 1);
  };
  EXPECT_FALSE(Ask({Temp_ / "one/a.mp4", Temp_ / "two/b.mp4"}));
  EXPECT_EQ(Run_.Result, 1);
  EXPECT_EQ(TaskCount(), 0);
}

TEST_F(ConvertVideoForm, TheChoicesEnableTheFolderAndWriteTheProjectsOption) {
  // The project already knows a folder from earlier. It must not show while "near" is chosen and
  // must appear as soon as the other choice is clicked.
  Project_->WriteString(kVideoConvertFolder, ConvertVideoPromptText(Temp_ / "mine/"));
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices&) {
    Click(Frame.BrowseChoiceButton());
    EXPECT_TRUE(Frame.BrowseChoiceButton()->Checked);
    EXPECT_FALSE(Frame.NearButton()->Checked);
    EXPECT_TRUE(Frame.FolderEdit()->GetEnabled());
    EXPECT_TRUE(Frame.BrowseButton()->GetEnabled());
    EXPECT_TRUE(Project_->ReadBool(kVideoConvertUserFolder));
    EXPECT_EQ(Frame.FolderEdit()->GetText(), ConvertVideoPromptText(Temp_ / "mine/"));
    Click(Frame.NearButton());
    EXPECT_TRUE(Frame.NearButton()->Checked);
    EXPECT_FALSE(Frame.FolderEdit()->GetEnabled());
    EXPECT_FALSE(Frame.BrowseButton()->GetEnabled());
    EXPECT_FALSE(Project_->ReadBool(kVideoConvertUserFolder));
    EXPECT_EQ(Frame.FolderEdit()->GetText(), ConvertVideoPromptText(Temp_ / "one/"));
    // A disabled browse button runs no dialog.
    Click(Frame.BrowseButton());
    EXPECT_EQ(LiveDialogs, 0);
    // The choice is made once more and then declined. Declining gives up the conversion but not
    // the choice, which was stored with the click.
    Click(Frame.BrowseChoiceButton());
    Click(Frame.DeclineButton());
  };
  EXPECT_FALSE(Ask({Temp_ / "one/a.mp4"}));
  // The choice stays with the project: the next prompt opens on it.
  EXPECT_TRUE(Project_->ReadBool(kVideoConvertUserFolder));
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    EXPECT_TRUE(Frame.BrowseChoiceButton()->Checked);
    EXPECT_TRUE(Frame.FolderEdit()->GetEnabled());
    EXPECT_EQ(Frame.FolderEdit()->GetText(), ConvertVideoPromptText(Temp_ / "mine/"));
    Key(Services, 27);
  };
  EXPECT_FALSE(Ask({Temp_ / "one/a.mp4"}));
  EXPECT_EQ(Run_.Runs, 2);
}

// The arrow keys move the focus, and with it the choice, between the two.
TEST_F(ConvertVideoForm, TheArrowKeysMoveTheChoice) {
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    // The focus has to be on one of the two choices first, since the arrow keys act on the focused
    // control.
    Frame.NearButton()->SetFocus();
    Key(Services, 40);  // Down
    EXPECT_TRUE(Frame.BrowseChoiceButton()->Focused);
    EXPECT_TRUE(Frame.BrowseChoiceButton()->Checked);
    EXPECT_TRUE(Frame.FolderEdit()->GetEnabled());
    EXPECT_TRUE(Project_->ReadBool(kVideoConvertUserFolder));
    Key(Services, 38);  // Up
    EXPECT_TRUE(Frame.NearButton()->Checked);
    EXPECT_FALSE(Frame.FolderEdit()->GetEnabled());
    EXPECT_FALSE(Project_->ReadBool(kVideoConvertUserFolder));
    Key(Services, 27);
  };
  EXPECT_FALSE(Ask({Temp_ / "one/a.mp4"}));
}

TEST_F(ConvertVideoForm, ConfirmQueuesTheFilesInTheFolderChosenByTheDialog) {
  fs::create_directories(Temp_ / "out");
  // Given without a closing separator, as a dialog may return it. The edit shows it unchanged,
  // while the targets below have the separator added.
  ChosenFolder = ConvertVideoPromptText(Temp_ / "out");
  std::vector<core::UString> targets;
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    // The browse button is disabled until this choice is made, so the order of the two clicks
    // matters.
    Click(Frame.BrowseChoiceButton());
    Click(Frame.BrowseButton());
    EXPECT_EQ(LiveDialogs, 1);
    EXPECT_EQ(OfferedFolder, ConvertVideoPromptText(Temp_ / "two/"));  // the dialog opens on the edit's folder
    EXPECT_EQ(Frame.FolderEdit()->GetText(), ConvertVideoPromptText(Temp_ / "out"));
    Key(Services, 13);  // Enter: the default button confirms
    // Copied out while the frame is certain to be alive; after Ask returns there is no prompt left
    // to read from.
    targets = Frame.State().Targets;
  };
  EXPECT_TRUE(Ask({Temp_ / "one/a.mp4", Temp_ / "two/b.mp4"}));
  EXPECT_EQ(Run_.Result, 1);
  EXPECT_EQ(LiveDialogs, 0);  // released with the form
  EXPECT_EQ(targets, (std::vector<core::UString>{ConvertVideoPromptText(Temp_ / "out/a.converted.avi"),
                                                  ConvertVideoPromptText(Temp_ / "out/b.converted.avi")}));
  EXPECT_EQ(TaskCount(), 2);
}

TEST_F(ConvertVideoForm, ConfirmTakesATypedFolderAndNearPutsEachCopyBesideItsSource) {
  fs::create_directories(Temp_ / "typed");
  std::vector<core::UString> targets;
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    Click(Frame.BrowseChoiceButton());
    Frame.FolderEdit()->SetFocus();
    Key(Services, 35);  // the focus selected the text: End, then Backspaces one by one
    // The limit of 200 ends the loop if Backspace has no effect; the expectation below then fails
    // instead of the test hanging.
    for (int i = 0; i < 200 && !Frame.FolderEdit()->GetText().empty(); ++i) Key(Services, 8);
    EXPECT_EQ(Frame.FolderEdit()->GetText(), u"");
    // Kind 2 sends characters, so the path is typed letter by letter into the focused edit. No
    // dialog is involved, and Confirm must use what the edit holds.
    for (char c : std::string(Temp_ / "typed")) Key(Services, uint16_t(c), 2);
    Click(Frame.ConfirmButton());
    targets = Frame.State().Targets;
  };
  EXPECT_TRUE(Ask({Temp_ / "one/a.mp4"}));
  EXPECT_EQ(targets, (std::vector<core::UString>{ConvertVideoPromptText(Temp_ / "typed/a.converted.avi")}));
  EXPECT_EQ(TaskCount(), 1);

  // Back to next-to-the-source: each copy in its own source's folder.
  fs::copy_file(Temp_ / "one/a.mp4", Temp_ / "one/c.mp4");
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices&) {
    // The first prompt left the project on the chosen folder, so this one opens on it and has to
    // be switched back.
    Click(Frame.NearButton());
    Click(Frame.ConfirmButton());
    targets = Frame.State().Targets;
  };
  EXPECT_TRUE(Ask({Temp_ / "one/c.mp4", Temp_ / "two/b.mp4"}));
  EXPECT_EQ(targets, (std::vector<core::UString>{ConvertVideoPromptText(Temp_ / "one/c.converted.avi"),
                                                  ConvertVideoPromptText(Temp_ / "two/b.converted.avi")}));
  // One task from the typed folder and two from this prompt.
  EXPECT_EQ(TaskCount(), 3);
}

TEST_F(ConvertVideoForm, ReplacingOnlyAsksWithTheReplaceTextsAndQueuesNothing) {
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices&) {
    EXPECT_EQ(Frame.Message()->GetText(), Lng(u"LabelReplace"));
    EXPECT_EQ(Frame.ConfirmButton()->GetCaption()->Caption, Lng(u"BtnReplace"));
    Click(Frame.ConfirmButton());
  };
  // Confirmed with nothing to convert: true tells the caller to replace the files with their
  // copies, and the queue stays empty.
  EXPECT_TRUE(Ask({}, {Temp_ / "one/a.mp4"}));
  EXPECT_EQ(TaskCount(), 0);
}

// A form that frees itself on closing (the first form of the process) may
// be freed before its run returns: the prompt, still held for its answer,
// and its buttons outlive the form's tree and go cleanly afterwards.
TEST_F(ConvertVideoForm, AFormFreedDuringItsRunLeavesThePromptsAnswer) {
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices& Services) {
    Click(Frame.ConfirmButton());
    core::Free(Services.Form);  // the form's release, handled before the run returns
  };
  EXPECT_TRUE(Ask({}, {Temp_ / "one/a.mp4"}));
  EXPECT_EQ(Run_.Runs, 1);
}

// The form freed while its folder dialog is out: the chosen folder still
// reaches the prompt's detached controls, and the dialog goes with the prompt.
TEST_F(ConvertVideoForm, AFormFreedWhileItsFolderDialogIsOut) {
  fs::create_directories(Temp_ / "out");
  ChosenFolder = ConvertVideoPromptText(Temp_ / "out");
  // Makes the fake dialog free the asking form inside Execute, before it returns the chosen folder
  // to the prompt.
  FreeFormInDialog = true;
  core::UString shown;
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices&) {
    Click(Frame.BrowseChoiceButton());
    Click(Frame.BrowseButton());
    // Read after the form has gone. The text proves that the folder was still delivered, and the
    // click that follows proves that the confirm button still works.
    shown = Frame.FolderEdit()->GetText();
    Click(Frame.ConfirmButton());
  };
  EXPECT_TRUE(Ask({Temp_ / "one/a.mp4"}));
  EXPECT_EQ(shown, ConvertVideoPromptText(Temp_ / "out"));
  EXPECT_EQ(LiveDialogs, 0);
  EXPECT_EQ(TaskCount(), 1);
}

TEST_F(ConvertVideoForm, AnAskedVideoObjectThatIsDeclinedStaysAsItWas) {
  SetAsk("0");
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), Temp_ / "one/a.mp4");
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices&) { Click(Frame.DeclineButton()); };
  // The first round declines and must leave no trace: no task and no mark on the object.
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, Owner_.Get(), Project_.Get(), false));
  EXPECT_EQ(Run_.Runs, 1);
  EXPECT_EQ(TaskCount(), 0);
  EXPECT_EQ(video->ReadValueString(u"WaitForConvert", u""), u"");
  Run_.Play = [&](TAskConvertVideoFrame& Frame, gui::TDrawFormServices&) { Click(Frame.ConfirmButton()); };
  // Still false after confirming, since the copy does not exist yet. What differs from declining
  // is the queued task and the WaitForConvert mark.
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, Owner_.Get(), Project_.Get(), false));
  EXPECT_EQ(Run_.Runs, 2);
  EXPECT_EQ(TaskCount(), 1);
  EXPECT_EQ(video->ReadValueString(u"WaitForConvert", u""), u"1");
}

}  // namespace
}  // namespace publish
