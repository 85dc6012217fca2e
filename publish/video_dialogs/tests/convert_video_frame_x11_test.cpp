// The convert-video prompt in real windows on a virtual X server (Xvfb with
// openbox), at 96 and at 144 pixels per inch: the prompt opens over its
// owner at its scaled size, Escape pressed on the keyboard ends it without
// confirming, and a mouse click on its confirm button queues the file. The
// user is played from a thread of the test with the desktop's own tools
// (xdotool, xwininfo); the prompt's loop runs on the test's thread. Every
// wait is bounded: a prompt that does not end is closed through the window
// manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/tests/x11_session.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "media/ffmpeg_video_source.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "project/xyl_project.h"
#include "publish/video_dialogs/convert_monitor.h"
#include "publish/video_dialogs/convert_utils.h"
#include "publish/video_dialogs/convert_video_frame.h"
#include "publish/video_dialogs/convert_video_prompt.h"

namespace publish {
namespace {

using namespace gui::x11_desktop;
namespace fs = std::filesystem;

// Set once a suite of this process has read the screen's resolution.
bool ProcessSawAnotherServer = false;

void MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

// The result the last modal run of a window ended with (-1: none yet).
int32_t LastModalResult = -1;
class TWindowServices : public gui::TDrawFormServices {
 public:
  explicit TWindowServices(uint8_t Kind) : TDrawFormServices(Kind, &MakeController) {}
  uint8_t ExecuteModal(gui::TFormServices* Owner) override {
    const uint8_t result = TDrawFormServices::ExecuteModal(Owner);
    LastModalResult = result;
    return result;
  }
};
gui::TFormServices* AllocWindowServices(uint8_t Kind) { return core::Create<TWindowServices>(Kind); }

// The prompt's window as the user's thread finds it.
struct TPromptWindow {
  unsigned long Id = 0;
  long Left = -1, Top = -1, Width = -1, Height = -1;
  bool ClosedByManager = false;  // the user's play did not end it
};

template <int Dpi>
class ConvertVideoFormOnX : public ::testing::Test {
 protected:
  static inline gui::x11_desktop::TX11Session Session;

  static void SetUpTestSuite() { Session.Start(Dpi); }
  static void TearDownTestSuite() { Session.Stop(); }

  void SetUp() override {
    ASSERT_TRUE(Session.Ready()) << "Xvfb, openbox or the SDL backend did not start";
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::GetScreen()->Refresh();
    Previous = gui::SetAllocFormFunc(&AllocWindowServices);
    PreviousRunner = SetConvertPromptRunner(nullptr);
    media::StartFFmpegVideoSourceUnit();
    SetConverterBaseFolder(Temp("base/"));
    fs::create_directories(Temp / "one");
    Clip = Temp / "one/a.mp4";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=10 -t 0.5 '" + Clip + "'").c_str()),
              0);
  }
  void TearDown() override {
    if (!App) return;
    StopConvertMonitor();
    SetConverterBaseFolder(core::UString());
    SetConvertPromptRunner(PreviousRunner);
    gui::SetAllocFormFunc(Previous);
    if (!App->Finalised()) App->Finalize();
    App->Free();
    core::FreeMultiTimer();
    core::FreePostman();
    gui::ReleaseSharedControlStyles();
  }

  // Runs the loop for Ms milliseconds.
  void Pump(int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static int32_t Scaled(int32_t V) { return int32_t(std::nearbyint(double(V) * Dpi / 96.0)); }

  // Asks about the clip over Owner while User plays the user on the
  // prompt's window (found by its caption); the prompt's answer.
  bool AskWith(gui::TFormServices* Owner, const std::function<void(const TPromptWindow& Window)>& User,
               TPromptWindow& Seen) {
    LastModalResult = -1;
    std::atomic<bool> ended{false};
    std::thread user([&] {
      // No translation: the caption is the key's marker text.
      const std::string caption = "Caption@FormConvertVideo";
      const auto end = Clock::now() + std::chrono::seconds(15);
      while (!ended && Clock::now() < end && !Seen.Id) {
        const std::vector<long> ids = Numbers(Shell("xdotool search --name '" + caption + "'"));
        if (!ids.empty() && Shell("xwininfo -id " + std::to_string(ids[0])).find("IsViewable") != std::string::npos)
          Seen.Id = (unsigned long)ids[0];
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (Seen.Id) {
        // The manager may place the window after mapping it: wait until it stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Seen.Left = WinInfo(Seen.Id, "Absolute upper-left X");
        Seen.Top = WinInfo(Seen.Id, "Absolute upper-left Y");
        Seen.Width = WinInfo(Seen.Id, "Width");
        Seen.Height = WinInfo(Seen.Id, "Height");
        Shell("xdotool windowactivate --sync " + std::to_string(Seen.Id));
        User(Seen);
      }
      // A prompt that did not end goes through the window manager.
      for (auto stop = Clock::now() + std::chrono::seconds(10); !ended && Clock::now() < stop;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!ended && Seen.Id) {
        Seen.ClosedByManager = true;
        Shell("wmctrl -i -c " + std::to_string(Seen.Id));
      }
    });
    const bool confirmed = AskConvertVideoFiles(Owner, Project.Get(), {core::UTF8ToUTF16(Clip)}, {});
    ended = true;
    user.join();
    return confirmed;
  }

  int TaskCount() {
    const fs::path tasks = core::UTF16ToUTF8(GetConverterPath(cpTasks));
    if (!fs::exists(tasks)) return 0;
    int n = 0;
    for (const auto& e : fs::directory_iterator(tasks)) n += e.is_directory();
    return n;
  }

  void RunThePrompt() {
    const core::TPoint ppi = gui::GetScreen()->GetPixelsPerInch();
    // The screen reads its resolution once per process: ctest runs each
    // suite in a process of its own.
    if (ppi.X != Dpi && ProcessSawAnotherServer)
      GTEST_SKIP() << "this process read the resolution of an earlier server; run the suite alone";
    ProcessSawAnotherServer = true;
    ASSERT_EQ(ppi.X, Dpi);
    // The owner is the process's main form: it stays while both prompts run.
    core::TRef<gui::TFormServices> owner = gui::CreateForm(0, false);
    owner->SetBoundsRect({50, 50, 750, 550});
    owner->Show();
    Pump(300);

    // Escape on the keyboard: not confirmed, nothing queued.
    TPromptWindow escaped;
    EXPECT_FALSE(AskWith(owner.Get(), [](const TPromptWindow&) { Shell("xdotool key Escape"); }, escaped));
    ASSERT_NE(escaped.Id, 0u) << "the prompt's window did not show";
    EXPECT_FALSE(escaped.ClosedByManager) << "Escape did not end the prompt";
    EXPECT_EQ(LastModalResult, 0) << "Escape ends with 0, not as the decline button";
    EXPECT_EQ(escaped.Width, Scaled(kConvertFormWidth));
    EXPECT_EQ(escaped.Height, Scaled(kConvertFormHeight));
    EXPECT_EQ(TaskCount(), 0);

    // A click on the confirm button (the middle of its place): confirmed,
    // the clip queued next to itself.
    TPromptWindow clicked;
    const int32_t x = Scaled((52 + 177) / 2), y = Scaled((137 + 162) / 2);
    EXPECT_TRUE(AskWith(
        owner.Get(),
        [&](const TPromptWindow& W) {
          Shell("xdotool mousemove " + std::to_string(W.Left + x) + " " + std::to_string(W.Top + y));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          Shell("xdotool click 1");
        },
        clicked));
    ASSERT_NE(clicked.Id, 0u) << "the prompt's window did not show";
    EXPECT_FALSE(clicked.ClosedByManager) << "the click did not end the prompt";
    EXPECT_EQ(LastModalResult, 1);
    EXPECT_EQ(TaskCount(), 1);
    EXPECT_FALSE(App->Terminated());
  }

  core::test_support::TTempFolder Temp;
  std::string Clip;
  core::TRef<project::TXylProject> Project = core::New<project::TXylProject>();
  gui::TWinApplication* App = nullptr;
  gui::TAllocFormFunc Previous = nullptr;
  TConvertPromptRunner PreviousRunner = nullptr;
};

using ConvertVideoFormX11 = ConvertVideoFormOnX<96>;
using ConvertVideoFormX11HighDpi = ConvertVideoFormOnX<144>;

TEST_F(ConvertVideoFormX11, EscapeAndAClickOnConfirmInARealWindow) { RunThePrompt(); }
TEST_F(ConvertVideoFormX11HighDpi, EscapeAndAClickOnConfirmInARealWindowAtItsScaledSize) { RunThePrompt(); }

}  // namespace
}  // namespace publish
