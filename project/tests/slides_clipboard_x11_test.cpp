// The slides clipboard between two processes on a real X server (Xvfb): one
// copies, the other pastes; xclip reads what lies on the clipboard. Each
// process serves the selection only while its loop runs, so the side that
// owns it pumps until the other tells it to stop.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/app_postman.h"
#include "core/log.h"
#include "core/multi_timer.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/clipboard.h"
#include "gui/core/ini_clipboard.h"
#include "gui/core/win_application.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "project/slides.h"
#include "project/slides_clipboard.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::AddSlides;
using testing_support::TInstalledProgram;

// One process's GUI side: the SDL backend on the server and an application loop.
struct TGuiSide {
  gui::TWinApplication* App = nullptr;
  bool Ready = false;
  TGuiSide() {
    Ready = platform::StartSdlBackend();
    if (!Ready) return;
    raster::EnsureRasterUnits();
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
  }
  ~TGuiSide() {
    gui::ReleaseGlobalClipboard();
    if (App) {
      App->Finalize();
      App->Free();
      core::FreeMultiTimer();
      core::FreePostman();
    }
    if (Ready) platform::StopSdlBackend();
  }
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
};

// A byte from Fd when one is there (no wait).
int ReadByteNow(int Fd) {
  pollfd p{Fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return -1;
  char c = 0;
  return read(Fd, &c, 1) == 1 ? c : -2;
}

void WriteByte(int Fd, char C) { ASSERT_EQ(write(Fd, &C, 1), 1); }

int32_t ClipCount(ini::TIniList* Tracks) {
  int32_t n = 0;
  for (ini::TIniObject* o = Tracks ? Tracks->GetFirstObject() : nullptr; o; o = Tracks->GetNextObject(o)) ++n;
  return n;
}

// Five slides of 1 .. 5 s; one clip, used by a video on slides 2 and 5; slides 2 and 5 selected.
core::TRef<TXylProject> CopyingProject() {
  core::TRef<TXylProject> p = core::New<TXylProject>();
  AddSlides(p.Get(), {1000, 2000, 3000, 4000, 5000});
  ini::TIniObject* clip = ini::TIniObject::Create(p->GetTracksSection(false), u"Clip1", u"VideoClip");
  clip->WriteValueString(u"ClipGUID", u"{6A1F0C9E-0000-4000-8000-00000000C11B}");
  clip->WriteValueString(u"FileName", u"media/clip.mp4");
  for (int32_t i : {1, 4}) {
    ini::TIniObject* video = ini::TIniObject::Create(p->GetSlides()->GetItem(i)->GetRootObject(), u"Clip", u"Video");
    video->WriteValueString(u"GUID", u"{VIDEO-" + core::IntToUString(i + 1) + u"}");
    video->WriteValueString(u"ClipGUID", u"{6A1F0C9E-0000-4000-8000-00000000C11B}");
  }
  p->GetSlides()->SelectAll(false);
  p->GetSlides()->GetItem(1)->SetSelected(true);
  p->GetSlides()->GetItem(4)->SetSelected(true);
  return p;
}

// The copying process: copies, serves, pastes back on 'P' (answering 'Y' when
// that added no transition definitions or clips), ends on 'Q'.
int RunCopier(int In, int Out) {
  TGuiSide gui;
  if (!gui.Ready) return 2;
  TInstalledProgram installed;
  core::TRef<TXylProject> project = CopyingProject();
  if (!CopySelectedSlides(project.Get(), nullptr)) return 3;
  if (write(Out, "C", 1) != 1) return 4;
  int command = -1;
  const bool quit = gui.PumpUntil(
      [&] {
        command = ReadByteNow(In);
        if (command == 'P') {
          const int32_t clips = ClipCount(project->GetTracksSection(false));
          const int32_t effects = project->GetEffectManager()->GetEffectCountEx(false);
          const bool pasted = PasteSlides(project.Get());
          const bool same = pasted && project->GetSlides()->GetCount() == 7 &&
                            ClipCount(project->GetTracksSection(false)) == clips &&
                            project->GetEffectManager()->GetEffectCountEx(false) == effects;
          if (write(Out, same ? "Y" : "N", 1) != 1) return true;
        }
        return command == 'Q';
      },
      60000);
  return quit ? 0 : 5;
}


TEST(SlidesClipboardX11, TwoProcessesCopyAndPasteThroughTheClipboard) {
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "no Xvfb";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(toChild[1]);
    close(toParent[0]);
    _exit(RunCopier(toChild[0], toParent[1]));
  }
  close(toChild[0]);
  close(toParent[1]);
  {
    TGuiSide gui;
    ASSERT_TRUE(gui.Ready);
    TInstalledProgram installed;
    int reply = -1;
    ASSERT_TRUE(gui.PumpUntil([&] { return (reply = ReadByteNow(toParent[0])) == 'C'; }, 30000)) << reply;

    // What another program reads: the header, CR LF, no mark, the golden text.
    std::string out;
    if (FILE* p = popen("timeout 10 xclip -selection clipboard -o 2>/dev/null", "r")) {
      char buffer[4096];
      while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
      pclose(p);
    }
    const std::string header = ";Xylorun-Slides-Clipboard-V9\r\n";
    ASSERT_EQ(out.substr(0, header.size()), header);
    EXPECT_EQ(out.find("\xEF\xBB\xBF"), std::string::npos);
    std::ifstream golden(::test_support::SourceDir() + "/project/tests/data/slides_clipboard.golden",
                         std::ios::binary);
    std::stringstream want;
    want << golden.rdbuf();
    EXPECT_EQ(out.substr(header.size()), want.str());

    // Pasted with one slide selected: at its index, selected; the clip once.
    core::TRef<TXylProject> project = core::New<TXylProject>();
    AddSlides(project.Get(), {700, 800, 900});
    project->GetSlides()->SetCurrentIndex(1, true);
    project->GetSlides()->SelectAll(false);
    project->GetSlides()->GetItem(1)->SetSelected(true);
    ASSERT_TRUE(PasteSlides(project.Get()));
    TSlides* slides = project->GetSlides();
    ASSERT_EQ(slides->GetCount(), 5);
    EXPECT_EQ(slides->GetItem(1)->GetDuration(), 2000);
    EXPECT_EQ(slides->GetItem(2)->GetDuration(), 5000);
    EXPECT_EQ(slides->GetItem(3)->GetDuration(), 800);
    EXPECT_TRUE(slides->GetItem(1)->GetSelected());
    EXPECT_TRUE(slides->GetItem(2)->GetSelected());
    EXPECT_EQ(slides->GetSelectedCount(), 2);
    EXPECT_EQ(ClipCount(project->GetTracksSection(false)), 1);

    // Back into the copying process: nothing but the slides is added.
    WriteByte(toChild[1], 'P');
    ASSERT_TRUE(gui.PumpUntil([&] { return (reply = ReadByteNow(toParent[0])) >= 'A'; }, 30000));
    EXPECT_EQ(reply, 'Y');

    // The header in another letter case is refused.
    std::string lower = out;
    lower[1] = 'x';
    gui::GlobalClipboard()->SetAsText(core::UTF8ToUTF16(lower));
    EXPECT_FALSE(PasteSlides(project.Get()));
    EXPECT_EQ(slides->GetCount(), 5);
  }
  WriteByte(toChild[1], 'Q');
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
}

// Puts the bytes of File on the clipboard through xclip, which serves them
// from the background until another owner takes the clipboard.
// xclip returns once it has read the file and takes the selection from its
// background child afterwards: until the clipboard hands out the file's bytes,
// a paste could still read the owner before it.
bool XclipOwns(const std::string& File) {
  if (std::system(("timeout 10 xclip -i -selection clipboard '" + File + "'").c_str()) != 0) return false;
  const std::string check = "timeout 10 xclip -o -selection clipboard 2>/dev/null | cmp -s - '" + File + "'";
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    if (std::system(check.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(SlidesClipboardX11, TextsOfAnotherProgramArePastedOrRefusedWithoutHarm) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip not installed";
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "no Xvfb";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  {
    TGuiSide gui;
    ASSERT_TRUE(gui.Ready);
    TInstalledProgram installed;
    core::TRef<TXylProject> source = CopyingProject();
    ini::TIniObject* words =
        ini::TIniObject::Create(source->GetSlides()->GetItem(4)->GetRootObject(), u"Words", u"Text");
    words->WriteValueString(u"Text", u"Gr\u00FC\u00DFe \u4E2D \U0001F600");
    core::TRef<ini::TIniFile> document = BuildSlidesClipboard(source.Get(), nullptr);
    ASSERT_TRUE(document);
    std::string text = gui::IniClipboardUtf8(document.Get(), kSlidesClipboardHeader);
    // Our copy as another program reads it: the same bytes, characters beyond ASCII included.
    ASSERT_TRUE(CopySelectedSlides(source.Get(), nullptr));
    std::string read;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      if (FILE* p = popen("timeout 10 xclip -selection clipboard -o 2>/dev/null", "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, p)) read.append(buffer, n);
        pclose(p);
      }
      done = true;
    });
    gui.PumpUntil([&] { return done.load(); }, 15000);
    reader.join();
    EXPECT_EQ(read, text);
    EXPECT_NE(read.find("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD"), std::string::npos);
    // Another program's line ends: LF only.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    // A folder of this run's own: two runs of the suite at once (other checkouts) must not
    // hand each other's texts to their clipboard owners.
    const core::test_support::TTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder / "clip.txt";
    const auto write = [&](const std::string& Bytes) {
      std::ofstream(file, std::ios::binary) << Bytes;
      return XclipOwns(file);
    };
    core::TRef<TXylProject> project = core::New<TXylProject>();
    AddSlides(project.Get(), {700});
    ASSERT_TRUE(write(text));
    ASSERT_TRUE(PasteSlides(project.Get()));
    ASSERT_EQ(project->GetSlides()->GetCount(), 3);
    ini::TIniObject* pasted = project->GetSlides()->GetItem(2)->GetRootObject()->FindObject(u"Words");
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->ReadValueString(u"Text", u""), u"Gr\u00FC\u00DFe \u4E2D \U0001F600");

    // Empty, huge and foreign texts change nothing.
    for (const std::string& other : {std::string(), std::string(40 << 20, 'x'),
                                     std::string(";Xylorun-Slides-Clipboard-V9\n") + std::string(40 << 20, '['),
                                     std::string("\xEF\xBB\xBF;Xylorun-Slides-Clipboard-V9\n[Slide1]\n")}) {
      ASSERT_TRUE(write(other));
      PasteSlides(project.Get());
      EXPECT_EQ(project->GetSlides()->GetCount(), 3) << other.size();
    }

    // An owner that vanishes before the paste asks leaves nothing to paste.
    std::ofstream(file, std::ios::binary) << text;
    int owner = 0;
    if (FILE* p = popen(("xclip -quiet -i -selection clipboard '" + file + "' >/dev/null 2>&1 & echo $!").c_str(),
                        "r")) {
      ASSERT_EQ(std::fscanf(p, "%d", &owner), 1);
      pclose(p);
    }
    ASSERT_GT(owner, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    const auto start = Clock::now();
    PasteSlides(project.Get());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(project->GetSlides()->GetCount(), 3);
  }
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace project
