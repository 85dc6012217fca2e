// The clipboard on a real X server (Xvfb), against xclip on the other side.
// The tools run on a thread of their own while the test's loop serves the
// selection (our side answers only while its loop runs).
#include "gui/core/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/tests/test_support.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/win_application.h"
#include "platform/window/clipboard.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/x11_selection.h"
#include "tests/support/test_paths.h"

namespace gui {
namespace {

using Clock = std::chrono::steady_clock;

struct TCounter : os::TEventHandler {
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t, void*) override { ++Count; }
};

class ClipboardX11 : public ::testing::Test {
 protected:
  static inline platform::testing_support::TXvfb* Server = nullptr;
  static inline bool Ready = false;

  static void SetUpTestSuite() {
    Server = new platform::testing_support::TXvfb;
    if (Server->Display().empty()) return;
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Ready = platform::StartSdlBackend();
  }
  static void TearDownTestSuite() {
    if (Ready) platform::StopSdlBackend();
    delete Server;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
  }
  void SetUp() override {
    ASSERT_TRUE(Ready) << "Xvfb or the SDL backend did not start";
    raster::EnsureRasterUnits();
    App = core::Create<TWinApplication>();
    App->Initialize();
  }
  void TearDown() override {
    ReleaseGlobalClipboard();
    if (App) {
      App->Finalize();
      App->Free();
      core::FreeMultiTimer();
      core::FreePostman();
    }
  }
  // Runs the loop until Done or Ms have passed.
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
  // A tool's output, the loop running meanwhile.
  std::string RunTool(const std::string& Command) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread tool([&] {
      if (FILE* p = popen(("timeout 10 " + Command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
      }
      done = true;
    });
    PumpUntil([&] { return done.load(); }, 15000);
    tool.join();
    return out;
  }
  // Starts a tool that stays to serve the selection (it ends with the server).
  static void Serve(const std::string& Command) {
    ASSERT_EQ(std::system(("(" + Command + ") >/dev/null 2>&1 &").c_str()), 0);
  }
  // The window that owns the clipboard now, asked on a connection of the test's own.
  static ::Window ClipboardOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return None;
    const ::Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
  }
  // Serve, and true once the tool owns the clipboard.
  bool ServeAndWait(const std::string& Command, int32_t Ms) {
    const ::Window before = ClipboardOwner();
    Serve(Command);
    return PumpUntil(
        [&] {
          const ::Window now = ClipboardOwner();
          return now != None && now != before;
        },
        Ms);
  }

  TWinApplication* App = nullptr;
};

TEST_F(ClipboardX11, SetAsTextIsWhatXclipReads) {
  const core::UString text = u"Grüße \U0001F600 \u4E2D\u6587 | end";
  GlobalClipboard()->SetAsText(text);
  EXPECT_EQ(RunTool("xclip -selection clipboard -o"), "Grüße \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 | end");
  core::UString back;
  GlobalClipboard()->GetText(back);
  EXPECT_EQ(back, text);
}

TEST_F(ClipboardX11, XclipFromOutsideFiresTheEventOnceAndSoDoesSetAsText) {
  TClipbrd* c = GlobalClipboard();
  core::TRef<TCounter> counter = core::New<TCounter>();
  c->Add(kClipboardChanged, counter.Get());
  c->CheckChanged();
  counter->Count = 0;
  Serve("printf 'from outside' | xclip -selection clipboard -i -loops 3");
  EXPECT_TRUE(PumpUntil([&] { return counter->Count >= 1; }, 10000));
  PumpUntil([] { return false; }, 500);  // a late second event would show now
  EXPECT_EQ(counter->Count, 1);
  core::UString text;
  c->GetText(text);
  EXPECT_EQ(text, u"from outside");
  c->SetAsText(u"ours");
  EXPECT_TRUE(PumpUntil([&] { return counter->Count >= 2; }, 3000));
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(counter->Count, 2);
  c->Remove(kClipboardChanged, counter.Get());
}

TEST_F(ClipboardX11, APngFromXclipGivesThePixelsImageMagickDecodes) {
  const std::string dir = test_support::FixtureDir("clipboard_pictures");
  ASSERT_FALSE(dir.empty());
  const std::string rgba = core::test_support::ReadAll(dir + "picture.rgba");
  ASSERT_EQ(rgba.size(), 9u * 6u * 4u);
  Serve("xclip -selection clipboard -t image/png -i -loops 5 " + dir + "picture.png");
  ASSERT_TRUE(PumpUntil(
      [] {
        const auto types = platform::ClipboardTypes();
        return std::find(types.begin(), types.end(), "image/png") != types.end();
      },
      10000));
  core::TRef<raster::TImage> image = GlobalClipboard()->GetImage();
  ASSERT_TRUE(image);
  raster::TDirectBitmap* b = image->GetDirectBitmap();
  ASSERT_EQ(b->Width(), 9);
  ASSERT_EQ(b->Height(), 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const uint8_t* p = b->Lines8(y) + 4 * x;  // B, G, R, A
      const auto* q = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (y * 9 + x);  // R, G, B, A
      ASSERT_EQ((std::array<int, 4>{p[2], p[1], p[0], p[3]}), (std::array<int, 4>{q[0], q[1], q[2], q[3]}))
          << x << "," << y;
    }
}

TEST_F(ClipboardX11, OurPictureIsServedAsPngAndBmp) {
  core::TRef<raster::TDibBitmap> bitmap = raster::CreateDibBitmap(7, 5, 24);
  ASSERT_TRUE(bitmap);
  raster::TFastDIB* dib = bitmap->Dib();
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) dib->Rows24(y)[x] = {uint8_t(x * 30), uint8_t(y * 50), uint8_t(200 - x * 10)};
  raster::TDibBitmap* raw = bitmap.Get();
  core::AddRef(raw);
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(raw, true, u"served");
  GlobalClipboard()->SetImage(image.Get());
  const std::string targets = RunTool("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  const std::string file = ::testing::TempDir() + "served";
  for (const char* type : {"png", "bmp"}) {
    SCOPED_TRACE(type);
    RunTool("sh -c 'xclip -selection clipboard -t image/" + std::string(type) + " -o > " + file + "." + type + "'");
    const std::string pixels = RunTool("convert " + file + "." + type + " -depth 8 rgb:-");
    ASSERT_EQ(pixels.size(), 7u * 5u * 3u);
    raster::TDirectBitmap* b = image->GetDirectBitmap();
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const uint8_t* p = b->Lines8(y) + 3 * x;
        const auto* q = reinterpret_cast<const uint8_t*>(pixels.data()) + 3 * (y * 7 + x);
        ASSERT_EQ((std::array<int, 3>{p[2], p[1], p[0]}), (std::array<int, 3>{q[0], q[1], q[2]})) << x << "," << y;
      }
  }
  EXPECT_EQ(static_cast<TClipboard*>(GlobalClipboard())->LastImageName, u"served");
}

// An owner of another program that answers TARGETS with Count atoms (the
// same valid one, then names that do not exist) and serves until Stop.
class THostileOwner {
 public:
  explicit THostileOwner(size_t Count) {
    Display_ = XOpenDisplay(nullptr);
    if (!Display_) return;
    Window_ = XCreateSimpleWindow(Display_, DefaultRootWindow(Display_), 0, 0, 1, 1, 0, 0, 0);
    Clipboard_ = XInternAtom(Display_, "CLIPBOARD", False);
    Targets_ = XInternAtom(Display_, "TARGETS", False);
    for (size_t i = 0; i < Count; ++i) Atoms_.push_back(i % 2 ? long(XA_STRING) : long(0x1FFFFFF0 + i % 8));
    XSetSelectionOwner(Display_, Clipboard_, Window_, CurrentTime);
    XSync(Display_, False);
    Thread_ = std::thread([this] { Run(); });
  }
  ~THostileOwner() {
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    if (Display_) XCloseDisplay(Display_);
  }
  bool Owns() const { return Display_ != nullptr; }

 private:
  void Run() {
    while (!Stop_) {
      while (XPending(Display_)) {
        XEvent e;
        XNextEvent(Display_, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        if (r.target == Targets_) {
          XChangeProperty(Display_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(Atoms_.data()), int(Atoms_.size()));
          reply.property = r.property;
        }
        XEvent out;
        out.xselection = reply;
        XSendEvent(Display_, r.requestor, False, NoEventMask, &out);
        XFlush(Display_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Display* Display_ = nullptr;
  ::Window Window_ = 0;
  Atom Clipboard_ = 0, Targets_ = 0;
  std::vector<long> Atoms_;
  std::thread Thread_;
  std::atomic<bool> Stop_{false};
};

// A list of a hundred thousand types, most of them no atoms at all: read as
// the few distinct ones, without a question (and an error) for each.
TEST_F(ClipboardX11, AHostileOwnersHugeListOfTypesIsReadAsItsFewNames) {
  THostileOwner owner(120000);
  ASSERT_TRUE(owner.Owns());
  const uint64_t errors = platform::X11ErrorCount();
  const std::vector<std::string> types = platform::ClipboardTypes();
  EXPECT_EQ(types, (std::vector<std::string>{"STRING"}));
  EXPECT_LT(platform::X11ErrorCount() - errors, 100u);
  EXPECT_FALSE(GlobalClipboard()->GetImage());
}

// Text of Bytes bytes made of Pieces, each piece whole.
std::string TextOf(const std::vector<std::string>& Pieces, size_t Bytes) {
  std::string text;
  text.reserve(Bytes + 8);
  for (size_t i = 0; text.size() < Bytes; ++i) text += Pieces[(i * 7 + i / 13) % Pieces.size()];
  return text;
}

struct TPasteCase {
  const char* Name;
  std::string Served;    // the bytes xclip serves
  const char* Target;    // the type it serves them as
  const char* Encoding;  // their encoding, for iconv to UTF-8
};

// Another program's text, from a line to several MiB (more than one property
// holds, so sent in pieces), UTF-8 or ISO 8859-1: the paste is the bytes
// iconv makes of what was served, compared by cmp.
TEST_F(ClipboardX11, TextFromXclipPastesWholeAndEqualSmallOrLarge) {
  const std::vector<std::string> ascii = {"Slide ", "show ", "42 ", "| ", "end.\n", "x"};
  const std::vector<std::string> utf8 = {"Grüße ", "\xF0\x9F\x98\x80 ", "\xE4\xB8\xAD\xE6\x96\x87 ", "€ ", "ß\n", "é"};
  const TPasteCase cases[] = {
      {"short UTF-8", "Präsentation — 東京", "UTF8_STRING", "UTF-8"},
      {"3 MiB ASCII", TextOf(ascii, size_t(3) << 20), "UTF8_STRING", "UTF-8"},
      {"3 MiB UTF-8", TextOf(utf8, size_t(3) << 20), "UTF8_STRING", "UTF-8"},
      {"3 MiB ISO 8859-1", TextOf({"Gr\xFC\xDF""e ", "caf\xE9 ", "plain "}, size_t(3) << 20), "STRING", "ISO-8859-1"},
  };
  core::test_support::TTempFolder folder;
  for (const TPasteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string served = folder / "served", expected = folder / "expected", pasted = folder / "pasted";
    core::test_support::WriteAll(served, c.Served);
    ASSERT_EQ(std::system(("iconv -f " + std::string(c.Encoding) + " -t UTF-8 " + served + " > " + expected).c_str()),
              0);
    ASSERT_TRUE(ServeAndWait("xclip -selection clipboard -t " + std::string(c.Target) + " -i -loops 3 " + served, 10000));
    std::string text;
    ASSERT_TRUE(GlobalClipboard()->GetUtf8Text(text));
    core::test_support::WriteAll(pasted, text);
    EXPECT_EQ(std::system(("cmp -s " + expected + " " + pasted).c_str()), 0) << text.size() << " bytes pasted: " << text.substr(0, 40);
  }
}

// A text past the bound is refused, with a line that says so, and not
// fetched again as another type; the paste after it is whole.
TEST_F(ClipboardX11, TextFromXclipPastTheBoundIsRefusedWithALogLine) {
  core::test_support::TTempFolder folder;
  const std::string huge = folder / "huge", small = folder / "small";
  core::test_support::WriteAll(huge, std::string(size_t(64) << 20, 'a'));
  core::test_support::WriteAll(small, "after the refused one \xE2\x9C\x93");
  ASSERT_TRUE(ServeAndWait("xclip -selection clipboard -i -loops 3 " + huge, 20000));
  std::string text = "kept?";
  ::testing::internal::CaptureStderr();
  const bool read = GlobalClipboard()->GetUtf8Text(text);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(read);
  EXPECT_EQ(text, "");
  const std::string line = "clipboard: the UTF8_STRING offered is larger than " +
                           std::to_string(platform::kMaxClipboardTextBytes) + " bytes; not read\n";
  EXPECT_EQ(log, line);

  ASSERT_TRUE(ServeAndWait("xclip -selection clipboard -i -loops 3 " + small, 10000));
  ASSERT_TRUE(GlobalClipboard()->GetUtf8Text(text));
  EXPECT_EQ(text, "after the refused one \xE2\x9C\x93");
}

struct TServeCase {
  const char* Name;
  std::string Copied;    // the UTF-8 text we copy
  const char* Target;    // the type xclip asks for
  const char* Encoding;  // what the answer is in, for iconv to make the copy of
};

// Our text, from a line to several MiB (past one request of the X server,
// so served in pieces), read by xclip as each text type: the bytes are what
// iconv makes of the copy, compared by cmp.
TEST_F(ClipboardX11, OurTextIsReadWholeAndEqualByXclipSmallOrLarge) {
  const std::vector<std::string> utf8 = {"Grüße ", "\xF0\x9F\x98\x80 ", "\xE4\xB8\xAD\xE6\x96\x87 ", "€ ", "ß\n", "é"};
  const std::vector<std::string> latin = {"Grüße ", "café ", "plain ", "×÷\n"};
  const TServeCase cases[] = {
      {"short UTF-8", "Präsentation — 東京", "UTF8_STRING", "UTF-8"},
      {"3 MiB UTF-8", TextOf(utf8, size_t(3) << 20), "UTF8_STRING", "UTF-8"},
      {"20 MiB UTF-8", TextOf(utf8, size_t(20) << 20), "UTF8_STRING", "UTF-8"},
      {"3 MiB as TEXT", TextOf(utf8, size_t(3) << 20), "TEXT", "UTF-8"},
      {"3 MiB as text/plain", TextOf(utf8, size_t(3) << 20), "text/plain\\;charset=utf-8", "UTF-8"},
      {"3 MiB as STRING", TextOf(latin, size_t(3) << 20), "STRING", "ISO-8859-1"},
  };
  core::test_support::TTempFolder folder;
  for (const TServeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string copied = folder / "copied", expected = folder / "expected", read = folder / "read";
    core::test_support::WriteAll(copied, c.Copied);
    ASSERT_EQ(std::system(("iconv -f UTF-8 -t " + std::string(c.Encoding) + " " + copied + " > " + expected).c_str()),
              0);
    GlobalClipboard()->SetUtf8Text(c.Copied);
    RunTool("sh -c 'xclip -selection clipboard -t " + std::string(c.Target) + " -o > " + read + "'");
    EXPECT_EQ(std::system(("cmp -s " + expected + " " + read).c_str()), 0)
        << core::test_support::ReadAll(read).size() << " bytes read";
  }
  EXPECT_EQ(platform::X11SelectionTransfers(), 0u);
}

// A text with a character ISO 8859-1 lacks is not offered as STRING.
TEST_F(ClipboardX11, OurTextOutsideLatin1IsNotOfferedAsString) {
  GlobalClipboard()->SetUtf8Text("Tokyo 東京");
  const std::string targets = RunTool("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("\nSTRING"), std::string::npos) << targets;
  EXPECT_EQ(RunTool("xclip -selection clipboard -t STRING -o"), "");
  GlobalClipboard()->SetUtf8Text("caf\xC3\xA9");
  EXPECT_EQ(RunTool("xclip -selection clipboard -t STRING -o"), "caf\xE9");
}

// A picture of noise (which PNG cannot shrink), Width x Height, 24 bits,
// and its pixels as R, G, B, top row first.
core::TRef<raster::TImage> NoisePicture(int32_t Width, int32_t Height, std::string& Rgb) {
  core::TRef<raster::TDibBitmap> bitmap = raster::CreateDibBitmap(Width, Height, 24);
  if (!bitmap) return {};
  raster::TFastDIB* dib = bitmap->Dib();
  uint32_t state = 12345;
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      state = state * 1664525u + 1013904223u;
      dib->Rows24(y)[x] = {uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8)};
    }
  raster::TDibBitmap* raw = bitmap.Get();
  core::AddRef(raw);
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(raw, true, u"noise");
  raster::TDirectBitmap* b = image->GetDirectBitmap();
  Rgb.clear();
  Rgb.reserve(size_t(Width) * size_t(Height) * 3);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const uint8_t* p = b->Lines8(y) + 3 * x;  // B, G, R
      Rgb += {char(p[2]), char(p[1]), char(p[0])};
    }
  return image;
}

// A picture of more than 20 MiB as PNG (past what one request of the X
// server holds): xclip reads it whole, ImageMagick decodes our pixels.
TEST_F(ClipboardX11, OurLargePictureIsReadWholeByXclip) {
  std::string rgb;
  core::TRef<raster::TImage> image = NoisePicture(2600, 2700, rgb);
  ASSERT_TRUE(image);
  GlobalClipboard()->SetImage(image.Get());
  const std::string file = ::testing::TempDir() + "large.png";
  RunTool("sh -c 'xclip -selection clipboard -t image/png -o > " + file + "'");
  EXPECT_GT(core::test_support::ReadAll(file).size(), size_t(20) << 20);
  const std::string pixels = RunTool("convert " + file + " -depth 8 rgb:-");
  ASSERT_EQ(pixels.size(), rgb.size());
  EXPECT_TRUE(pixels == rgb);
  EXPECT_EQ(platform::X11SelectionTransfers(), 0u);
}

// Starts xclip reading the clipboard as Target into nowhere; its process id, or -1.
pid_t StartXclipReading(const std::string& Target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string target = Target;
  char arg0[] = "xclip", arg1[] = "-selection", arg2[] = "clipboard", arg3[] = "-t", arg5[] = "-o";
  char* argv[] = {arg0, arg1, arg2, arg3, target.data(), arg5, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xclip", &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A requestor killed in the middle of a transfer in pieces: its transfer is
// dropped as its window goes (long before a stalled one would be), and the
// owner serves the next request whole.
TEST_F(ClipboardX11, ARequestorKilledMidTransferLeavesTheOwnerServing) {
  std::string rgb;
  core::TRef<raster::TImage> image = NoisePicture(2600, 2700, rgb);
  ASSERT_TRUE(image);
  GlobalClipboard()->SetImage(image.Get());
  // The kill must fall while the transfer is under way: tried until it does.
  bool killedMidway = false;
  for (int32_t attempt = 0; attempt < 10 && !killedMidway; ++attempt) {
    const pid_t pid = StartXclipReading("image/png");
    ASSERT_GT(pid, 0);
    for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;)
      if (platform::X11SelectionTransfers() > 0) break;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    killedMidway = platform::X11SelectionTransfers() > 0;
  }
  ASSERT_TRUE(killedMidway);
  EXPECT_TRUE(PumpUntil([] { return platform::X11SelectionTransfers() == 0; }, 2000));
  const std::string file = ::testing::TempDir() + "after-kill.png";
  RunTool("sh -c 'xclip -selection clipboard -t image/png -o > " + file + "'");
  const std::string pixels = RunTool("convert " + file + " -depth 8 rgb:-");
  ASSERT_EQ(pixels.size(), rgb.size());
  EXPECT_TRUE(pixels == rgb);
}

// Several requestors at once, each served whole.
TEST_F(ClipboardX11, SeveralRequestorsAtOnceEachReadOurTextWhole) {
  const std::string text = TextOf({"Grüße ", "Slide ", "\xE4\xB8\xAD ", "end.\n"}, size_t(3) << 20);
  GlobalClipboard()->SetUtf8Text(text);
  core::test_support::TTempFolder folder;
  core::test_support::WriteAll(folder / "expected", text);
  std::string readers;
  for (int32_t i = 0; i < 6; ++i)
    readers += "xclip -selection clipboard -o > " + (folder / ("read" + std::to_string(i))) + " & ";
  RunTool("sh -c '" + readers + "wait'");
  for (int32_t i = 0; i < 6; ++i) {
    const std::string read = folder / ("read" + std::to_string(i));
    EXPECT_EQ(std::system(("cmp -s " + (folder / "expected") + " " + read).c_str()), 0) << read;
  }
  EXPECT_EQ(platform::X11SelectionTransfers(), 0u);
}

// Another program owning the clipboard that says its text comes in pieces,
// sends the first and is gone (its connection closed) before the second.
void ServeOnePieceThenDie(Display* Owner, ::Window Window) {
  const Atom incr = XInternAtom(Owner, "INCR", False);
  const Atom utf8 = XInternAtom(Owner, "UTF8_STRING", False);
  XEvent e;
  do XNextEvent(Owner, &e);
  while (e.type != SelectionRequest);
  const XSelectionRequestEvent request = e.xselectionrequest;
  XSelectInput(Owner, request.requestor, PropertyChangeMask);
  const long total = 4 << 20;
  XChangeProperty(Owner, request.requestor, request.property, incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&total), 1);
  XSelectionEvent notice{};
  notice.type = SelectionNotify;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.property = request.property;
  notice.time = request.time;
  XSendEvent(Owner, request.requestor, False, 0, reinterpret_cast<XEvent*>(&notice));
  XFlush(Owner);
  // The reader deletes the notice to ask for the first piece.
  do XNextEvent(Owner, &e);
  while (e.type != PropertyNotify || e.xproperty.state != PropertyDelete || e.xproperty.atom != request.property);
  const std::string piece(size_t(1) << 20, 'a');
  XChangeProperty(Owner, request.requestor, request.property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(piece.data()), int(piece.size()));
  XDestroyWindow(Owner, Window);
  XCloseDisplay(Owner);
}

// An owner that stops answering (stopped before it answers, or gone in the
// middle of its pieces) costs the paste, not the program: the read gives
// up within its step time, with a line that says why.
TEST_F(ClipboardX11, AnOwnerThatStopsAnsweringEndsThePasteWithALogLine) {
  core::test_support::TTempFolder folder;
  const std::string big = folder / "big", pidFile = folder / "pid";
  core::test_support::WriteAll(big, std::string(size_t(4) << 20, 'a'));
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "xclip stopped before it answers" : "an owner gone after its first piece");
    pid_t tool = -1;
    std::thread owner;
    if (stopped) {
      // -quiet keeps xclip in the foreground, so its id is the one that serves.
      ASSERT_TRUE(ServeAndWait("xclip -quiet -selection clipboard -i " + big + " & echo $! > " + pidFile, 10000));
      tool = pid_t(std::stol(core::test_support::ReadAll(pidFile)));
      ASSERT_GT(tool, 0);
      ASSERT_EQ(::kill(tool, SIGSTOP), 0);
    } else {
      Display* display = XOpenDisplay(nullptr);
      ASSERT_NE(display, nullptr);
      const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
      XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
      XSync(display, False);
      ASSERT_EQ(ClipboardOwner(), window);
      owner = std::thread(ServeOnePieceThenDie, display, window);
    }
    std::string text = "kept?";
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    const bool read = GlobalClipboard()->GetUtf8Text(text);
    const auto took = Clock::now() - start;
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (owner.joinable()) owner.join();
    if (tool > 0) ::kill(tool, SIGKILL);
    EXPECT_FALSE(read);
    EXPECT_EQ(text.size(), 0u);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(log, "clipboard: the UTF8_STRING was not read; its owner stopped answering\n");
  }
}

// A requestor of the test's own, on its own connection: asks for the
// clipboard into one property, as the protocol has it, step by step.
class TRequestor {
 public:
  TRequestor() : Display_(XOpenDisplay(nullptr)) {
    if (!Display_) return;
    Window_ = XCreateSimpleWindow(Display_, DefaultRootWindow(Display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(Display_, Window_, PropertyChangeMask);
    Property_ = XInternAtom(Display_, "XYL_TEST_PASTE", False);
    XSync(Display_, False);
  }
  ~TRequestor() {
    if (!Display_) return;
    XDestroyWindow(Display_, Window_);
    XCloseDisplay(Display_);
  }
  TRequestor(const TRequestor&) = delete;
  TRequestor& operator=(const TRequestor&) = delete;
  bool Ready() const { return Display_ != nullptr; }
  // Asks for Target and destroys its window at once, before the owner can
  // have answered: a program that ends right after asking.
  void AskAndVanish(const char* Target) {
    XConvertSelection(Display_, XInternAtom(Display_, "CLIPBOARD", False), XInternAtom(Display_, Target, False),
                      Property_, Window_, CurrentTime);
    XDestroyWindow(Display_, Window_);
    Window_ = XCreateSimpleWindow(Display_, DefaultRootWindow(Display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(Display_, Window_, PropertyChangeMask);
    XSync(Display_, False);
  }
  // Asks for Target; true when the owner answered into the property (false:
  // refused, or no answer within 5 s).
  bool Convert(const char* Target) {
    XConvertSelection(Display_, XInternAtom(Display_, "CLIPBOARD", False), XInternAtom(Display_, Target, False),
                      Property_, Window_, CurrentTime);
    XFlush(Display_);
    XEvent e;
    if (!Next(SelectionNotify, e, 5000)) return false;
    return e.xselection.property == Property_;
  }
  // The property's type name and bytes, deleting it (which asks the next piece).
  std::string Take(std::string& Type) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(Display_, Window_, Property_, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    std::string bytes;
    if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    char* name = type != None ? XGetAtomName(Display_, type) : nullptr;
    Type = name ? name : "";
    if (name) XFree(name);
    XFlush(Display_);
    return bytes;
  }
  // True when the owner writes the property within Ms.
  bool AwaitPiece(int32_t Ms) {
    XEvent e;
    while (Next(PropertyNotify, e, Ms))
      if (e.xproperty.atom == Property_ && e.xproperty.state == PropertyNewValue) return true;
    return false;
  }
  // Reads a transfer in pieces to its end (the announcement taken already).
  std::string ReadPieces() {
    std::string whole, type;
    while (AwaitPiece(5000)) {
      const std::string piece = Take(type);
      if (piece.empty()) break;
      whole += piece;
    }
    return whole;
  }

 private:
  // The next event of Type within Ms.
  bool Next(int Type, XEvent& E, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      while (XPending(Display_)) {
        XNextEvent(Display_, &E);
        if (E.type == Type) return true;
      }
      pollfd p{ConnectionNumber(Display_), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    return false;
  }
  Display* Display_;
  ::Window Window_ = 0;
  Atom Property_ = 0;
};

// A requestor that asks again into the property of a transfer in pieces it
// has begun has given that transfer up, whatever it asks now (the types, or
// one we do not offer): the transfer ends there, and no piece of it is
// written into the property after the new answer is taken.
TEST_F(ClipboardX11, ANewRequestIntoThePropertyOfATransferEndsTheTransfer) {
  GlobalClipboard()->SetUtf8Text(std::string(size_t(3) << 20, 'a'));
  for (const char* target : {"TARGETS", "application/x-not-offered", "MULTIPLE"}) {
    SCOPED_TRACE(target);
    TRequestor requestor;
    ASSERT_TRUE(requestor.Ready());
    ASSERT_TRUE(requestor.Convert("UTF8_STRING"));
    std::string type;
    requestor.Take(type);
    ASSERT_EQ(type, "INCR");
    ASSERT_TRUE(requestor.AwaitPiece(5000));
    EXPECT_EQ(platform::X11SelectionTransfers(), 1u);
    if (requestor.Convert(target)) {
      requestor.Take(type);
      EXPECT_EQ(type, "ATOM");
      EXPECT_FALSE(requestor.AwaitPiece(300));
    }
    EXPECT_EQ(platform::X11SelectionTransfers(), 0u);
  }
}

// A requestor whose window is gone before the owner answers: no transfer in
// pieces is begun for it (no end of the window would ever be told, so it
// stayed until it stalled), and the next requestor is served whole.
TEST_F(ClipboardX11, ARequestorGoneBeforeTheAnswerGetsNoTransfer) {
  const std::string text = TextOf({"gone ", "Grüße "}, size_t(3) << 20);
  GlobalClipboard()->SetUtf8Text(text);
  TRequestor requestor;
  ASSERT_TRUE(requestor.Ready());
  for (int32_t i = 0; i < 5; ++i) requestor.AskAndVanish("UTF8_STRING");
  EXPECT_TRUE(PumpUntil([] { return platform::X11SelectionTransfers() == 0; }, 1000))
      << platform::X11SelectionTransfers() << " transfers for windows that are gone";
  ASSERT_TRUE(requestor.Convert("UTF8_STRING"));
  std::string type;
  requestor.Take(type);
  ASSERT_EQ(type, "INCR");
  EXPECT_TRUE(requestor.ReadPieces() == text);
}

// A new copy while a transfer of the one before is under way: the reader
// gets the old text whole, the next reader the new one.
TEST_F(ClipboardX11, ACopyDuringATransferLeavesTheTransferWhole) {
  const std::string before = TextOf({"old ", "Grüße "}, size_t(3) << 20);
  const std::string after = TextOf({"new ", "\xE4\xB8\xAD "}, size_t(3) << 20);
  GlobalClipboard()->SetUtf8Text(before);
  TRequestor requestor;
  ASSERT_TRUE(requestor.Ready());
  ASSERT_TRUE(requestor.Convert("UTF8_STRING"));
  std::string type;
  requestor.Take(type);
  ASSERT_EQ(type, "INCR");
  ASSERT_TRUE(requestor.AwaitPiece(5000));
  std::string whole = requestor.Take(type);
  GlobalClipboard()->SetUtf8Text(after);
  whole += requestor.ReadPieces();
  EXPECT_TRUE(whole == before) << whole.size();
  ASSERT_TRUE(requestor.Convert("UTF8_STRING"));
  requestor.Take(type);
  ASSERT_EQ(type, "INCR");
  EXPECT_TRUE(requestor.ReadPieces() == after);
  EXPECT_EQ(platform::X11SelectionTransfers(), 0u);
}

}  // namespace
}  // namespace gui
