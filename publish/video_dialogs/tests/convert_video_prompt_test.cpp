// The convert-video prompt's logic: the program setting's three ways, the
// targets of near and chosen folders, Escape, and a video object switched
// to its converted copy.
#include "publish/video_dialogs/convert_video_prompt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "media/ffmpeg_video_source.h"
#include "os/special_folders.h"
#include "project/model/object_tree.h"
#include "project/program_services.h"
#include "project/xyl_project.h"
#include "publish/video_dialogs/convert_monitor.h"
#include "publish/video_dialogs/convert_utils.h"

namespace publish {
namespace {

using core::test_support::TTempFolder;
using core::testing_support::TTestApplication;
namespace fs = std::filesystem;

core::UString Text(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string Native(const core::UString& S) { return core::UTF16ToUTF8(S); }

class TMapStore : public ini::TOptionsStore {
 public:
  std::map<std::string, core::TByteString> Values;

 protected:
  void DoWriteValue(const core::UString& Section, const core::UString& Key, const core::TByteString& Value) override {
    Values[Native(Section + u":" + Key)] = Value;
  }
  void DoReadValue(core::TByteString& Value, const core::UString& Section, const core::UString& Key) override {
    auto it = Values.find(Native(Section + u":" + Key));
    Value = it == Values.end() ? core::TByteString() : it->second;
  }
};

class TServices : public project::TProgramServices {
 public:
  core::TRef<TMapStore> Settings = core::New<TMapStore>();
  ini::TOptionsStore* GetSettings() override { return Settings.Get(); }
};

int PromptsRun = 0;
int32_t PromptKey = 0;  // 0 confirms, else the key pressed
void TestRunner(TAskConvertVideoState& State) {
  ++PromptsRun;
  if (PromptKey)
    State.KeyPressed(PromptKey);
  else
    State.Confirm();
}

int TaskCount() {
  const fs::path tasks = Native(GetConverterPath(cpTasks));
  if (!fs::exists(tasks)) return 0;
  int n = 0;
  for (const auto& e : fs::directory_iterator(tasks)) n += e.is_directory();
  return n;
}

class ConvertVideoPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    media::StartFFmpegVideoSourceUnit();
    SetConverterBaseFolder(Temp_("base/"));
    Services_ = core::New<TServices>();
    Previous_ = project::SetProgramServices(Services_.Get());
    PreviousRunner_ = SetConvertPromptRunner(&TestRunner);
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
    StopConvertMonitor();
    SetConvertPromptRunner(PreviousRunner_);
    project::SetProgramServices(Previous_.Get());
    SetConverterBaseFolder(core::UString());
  }
  void SetAsk(const char* Value) { Services_->Settings->WriteString(kAskVideoConvert, Text(Value)); }
  // A slide with one video object of File.
  ini::TIniObject* AddVideo(ini::TIniList* Slide, const std::string& File) {
    ini::TIniObject* video = ini::TIniObject::Create(project::GetOrAddRootObject(Slide), u"a", u"Video");
    video->WriteValueString(u"FileName", Text(File));
    video->WriteValueString(u"GUID", u"{11111111-2222-3333-4444-555555555555}");
    return video;
  }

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
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, project.Get(), false));
  EXPECT_EQ(TaskCount(), 0);
  EXPECT_EQ(PromptsRun, 0);
  EXPECT_EQ(video->ReadValueString(u"WaitForConvert", u""), u"");
}

TEST_F(ConvertVideoPrompt, ConvertSettingQueuesAndSwitchesToAKnownCopy) {
  SetAsk("1");
  const std::string source = Temp_ / "one/a.mp4", copy = Temp_ / "one/a.converted.avi";
  std::ofstream(copy) << "avi";
  fs::create_directories(Temp_ / "base/VideoConverter");
  std::ofstream(Temp_ / "base/VideoConverter/converted.log") << source << "," << copy << "\n";
  GetConvertMonitor();
  core::UString found;
  ASSERT_TRUE(core::testing_support::ProcessUntil(App_, [&] { return GetConvertMonitor()->FindConverted(Text(source), found); }));
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), source);
  EXPECT_TRUE(AskConvertVideoObject(slide.Get(), video, project.Get(), false));
  EXPECT_EQ(PromptsRun, 0);
  EXPECT_EQ(video->ReadValueString(u"FileName", u""), Text(copy));
  EXPECT_EQ(video->GetName(), u"a.converted");
}

TEST_F(ConvertVideoPrompt, ConvertSettingQueuesWithoutAPrompt) {
  SetAsk("1");
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), Temp_ / "one/a.mp4");
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, project.Get(), false));
  EXPECT_EQ(PromptsRun, 0);
  EXPECT_EQ(TaskCount(), 1);
  EXPECT_EQ(video->ReadValueString(u"WaitForConvert", u""), u"1");
}

TEST_F(ConvertVideoPrompt, AskSettingPromptsAndEscapeGivesZero) {
  SetAsk("0");
  PromptKey = TAskConvertVideoState::kEscape;
  auto project = core::New<project::TXylProject>();
  auto slide = core::New<ini::TIniSection>();
  ini::TIniObject* video = AddVideo(slide.Get(), Temp_ / "one/a.mp4");
  EXPECT_FALSE(AskConvertVideoObject(slide.Get(), video, project.Get(), false));
  EXPECT_EQ(PromptsRun, 1);
  EXPECT_EQ(TaskCount(), 0);
  TAskConvertVideoState state(nullptr, u"", {Text(Temp_ / "one/a.mp4")}, {});
  state.Setup();
  state.KeyPressed(TAskConvertVideoState::kEscape);
  EXPECT_EQ(state.ModalResult, TAskConvertVideoState::mrCancel);
  EXPECT_FALSE(state.Confirmed);
  state.KeyPressed('a');
  EXPECT_EQ(state.ModalResult, TAskConvertVideoState::mrCancel);
}

// Near the source means each source's own folder, not the last file's.
TEST_F(ConvertVideoPrompt, NearModePutsEachCopyNextToItsSource) {
  TAskConvertVideoState state(nullptr, u"", {Text(Temp_ / "one/a.mp4"), Text(Temp_ / "two/b.mp4")}, {});
  state.Setup();
  EXPECT_EQ(state.MessageKey, u"LabelConvertPl");
  EXPECT_EQ(state.ConfirmKey, u"BtnConfirm");
  EXPECT_TRUE(state.NearChecked);
  EXPECT_FALSE(state.FolderEnabled);
  EXPECT_EQ(state.FolderText, Text(Temp_ / "two/"));
  state.Confirm();
  EXPECT_TRUE(state.Confirmed);
  EXPECT_EQ(state.ModalResult, TAskConvertVideoState::mrOk);
  ASSERT_EQ(state.Targets.size(), 2u);
  EXPECT_EQ(state.Targets[0], Text(Temp_ / "one/a.converted.avi"));
  EXPECT_EQ(state.Targets[1], Text(Temp_ / "two/b.converted.avi"));
  EXPECT_EQ(TaskCount(), 2);
}

TEST_F(ConvertVideoPrompt, ChosenFolderThatCannotBeWrittenGivesVideos) {
  auto store = core::New<TMapStore>();
  TAskConvertVideoState state(store.Get(), u"", {Text(Temp_ / "one/a.mp4")}, {});
  state.Setup();
  EXPECT_EQ(state.MessageKey, u"LabelConvert");
  state.FolderChoiceChanged(false);
  EXPECT_TRUE(store->ReadBool(kVideoConvertUserFolder));
  EXPECT_TRUE(state.FolderEnabled);
  state.FolderChosen(u"/proc/");
  state.Confirm();
  ASSERT_EQ(state.Targets.size(), 1u);
  EXPECT_EQ(state.Targets[0], os::GetSpecialFolder(os::CSIDL_MYVIDEO, true) + u"a.converted.avi");
  state.FolderChoiceChanged(true);
  EXPECT_FALSE(store->ReadBool(kVideoConvertUserFolder));
  EXPECT_EQ(state.FolderText, Text(Temp_ / "one/"));
}

TEST_F(ConvertVideoPrompt, ReplaceOnlyMessagesAndDecline) {
  TAskConvertVideoState one(nullptr, u"", {}, {Text(Temp_ / "one/a.mp4")});
  one.Setup();
  EXPECT_EQ(one.MessageKey, u"LabelReplace");
  EXPECT_EQ(one.ConfirmKey, u"BtnReplace");
  TAskConvertVideoState two(nullptr, u"", {}, {Text(Temp_ / "one/a.mp4"), Text(Temp_ / "two/b.mp4")});
  two.Setup();
  EXPECT_EQ(two.MessageKey, u"LabelReplacePl");
  EXPECT_EQ(two.FolderText, Text(Temp_ / "two/"));
  two.Decline();
  EXPECT_EQ(two.ModalResult, TAskConvertVideoState::mrOk);
  EXPECT_FALSE(two.Confirmed);
}

}  // namespace
}  // namespace publish
