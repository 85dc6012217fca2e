// Real keys from an X server (xdotool) through the window layer and the GUI
// core's key decoding into the show's key mapping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/core/input_decoding.h"
#include "gui/core/input_types.h"
#include "ini/ini_document.h"
#include "platform/window/event_loop.h"
#include "platform/window/input_messages.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_system.h"
#include "player/input_mapping.h"

namespace player {
namespace {

// The mapped action of every key event, as the main form would ask for it.
struct TKeySink final : gui::TInputSink {
  virtual ~TKeySink() = default;
  // Borrowed from the reference held in the test's body, so it is set at the start of a test and
  // put back to null in TearDown.
  TInputMappingClass* Mapping = nullptr;
  std::vector<std::string> Got;
  void KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) override {
    // A key that types text also yields a character event after its press; counting it would give
    // "p" more than the two records the tests wait for.
    if (Kind == gui::kkChar) return;
    // Modifier keys themselves map to nothing; leave them out of the record.
    if (Key == 0x10 || Key == 0x11 || Key == 0x12) return;
    // Only the low four bits of the shift state take part in the lookup. Whatever is not a key
    // down is looked up as a release.
    TKeyMap* entry = GetKeyAction(Mapping, Shift & 15, Key, Kind == gui::kkKeyDown ? ikKeyPress : ikKeyUp);
    // One record reads key code, direction, action, with -1 when the mapping has no entry:
    // releasing Escape gives "27 up -1".
    Got.push_back(std::to_string(Key) + (Kind == gui::kkKeyDown ? " down " : " up ") +
                  std::to_string(entry ? entry->Action.Type : -1));
  }
  void MouseMessage(uint32_t, int32_t, int32_t, int32_t, int32_t) override {}
};
// Global because the window procedure is a plain function and has no other way to reach the
// running test's mapping and record.
TKeySink g_Sink;  // the window procedure's; reset after each test
// Carried from one message to the next while decoding, so TearDown replaces it and a key from one
// test can't colour the next.
gui::TKeyDecodeState g_State;

// Messages the decoder takes end here with 0; everything else gets the default handling.
intptr_t KeyProc(platform::TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if (gui::DecodeKeyMessage(Window, Message, WParam, LParam, g_Sink, g_State, true)) return 0;
  return platform::DefWindowProc(Window, Message, WParam, LParam);
}

class KeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test's body, but TearDown still runs, which is why it
    // checks Window before destroying it.
    ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start";
    // Both variables must be in place before the backend starts, because SDL picks its video
    // driver and display when it initialises.
    setenv("DISPLAY", Server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(platform::StartSdlBackend());
    Loop = platform::NewEventLoop();
    platform::SetThreadQueue(Loop.get());
    ASSERT_NE(platform::RegisterWindowClass({u"TShowKeys", 0, &KeyProc}), 0);
    platform::TCreateWindowArgs args;
    args.ClassName = u"TShowKeys";
    args.Style = platform::WS_VISIBLE | platform::WS_POPUP;
    args.X = 100;
    args.Y = 100;
    args.Width = 200;
    args.Height = 150;
    Window = platform::CreateWindowEx(args);
    ASSERT_NE(Window, 0u);
    Pump(300);
    // The window covers 100..300 by 100..250 on the screen, so the pointer lands inside it at 50,
    // 30. Keys sent by xdotool go to whichever window has the focus, so the focus is set
    // explicitly.
    Run("mousemove 150 130 windowfocus --sync " + std::to_string(platform::X11WindowOf(Window)));
    Pump(200);
  }
  void TearDown() override {
    if (Window) platform::DestroyWindow(Window);
    platform::UnregisterWindowClass(u"TShowKeys");
    // The thread lets go of the queue before the loop behind it is freed.
    platform::SetThreadQueue(nullptr);
    Loop.reset();
    platform::StopSdlBackend();
    g_Sink.Mapping = nullptr;
    g_Sink.Got.clear();
    g_State = gui::TKeyDecodeState();
  }
  // Runs xdotool on a second thread while this one keeps pumping, so the window goes on handling
  // its events until the tool ends. A failed assertion here leaves only this method; the caller
  // carries on.
  void Run(const std::string& Args) {
    const std::string command = "DISPLAY=" + Server.Display() + " xdotool " + Args + " >/dev/null 2>&1";
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    std::thread tool([&] {
      status.store(std::system(command.c_str()));
      // Set after the status, so the loop below can't end before the exit status is stored.
      done.store(true);
    });
    while (!done.load()) Pump(10);
    tool.join();
    ASSERT_EQ(status.load(), 0) << command;
  }
  // Keeps dispatching until the time is up, even when the queue runs empty earlier, so events that
  // arrive late are still handled.
  void Pump(int Ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    platform::TLoopMessage m;
    while (std::chrono::steady_clock::now() < end)
      if (Loop->WaitMessage(m, 10)) {
        platform::TranslateMessage(m);
        platform::DispatchMessage(m);
      }
  }
  // Sends the keys, several when separated by spaces, and answers what the sink recorded. Count is
  // the number of records to wait for, not a limit on the answer.
  std::vector<std::string> Keys(const std::string& Keys, size_t Count) {
    g_Sink.Got.clear();
    Run("key " + Keys);
    // Ends early once Count records are in; otherwise gives up after 200 rounds of 20 ms, about 4
    // seconds.
    for (int i = 0; i < 200 && g_Sink.Got.size() < Count; ++i) Pump(20);
    // A little longer, so that surplus events also reach the record and make the exact comparison
    // fail.
    Pump(100);
    return g_Sink.Got;
  }

  // Lives from the fixture's construction until after TearDown, so the X server is still there
  // when the window and the backend are shut down.
  platform::testing_support::TXvfb Server;
  std::unique_ptr<platform::TEventLoop> Loop;
  platform::TWindowHandle Window = 0;
};

TEST_F(KeyInput, XdotoolKeysGiveTheTablesActions) {
  auto mapping = core::New<TInputMappingClass>(nullptr);
  g_Sink.Mapping = mapping.Get();
  const std::string exit = std::to_string(atExit), pause = std::to_string(atPause),
                    next = std::to_string(atNextSlide), prev = std::to_string(atPrevSlide),
                    stop = std::to_string(atStop);
  EXPECT_EQ(Keys("Escape", 2), (std::vector<std::string>{"27 down " + exit, "27 up -1"}));
  // Four key events are sent but two recorded, since the sink drops those of Ctrl itself.
  EXPECT_EQ(Keys("ctrl+p", 2), (std::vector<std::string>{"80 down " + pause, "80 up -1"}));
  EXPECT_EQ(Keys("p", 2), (std::vector<std::string>{"80 down -1", "80 up -1"}));
  // Shift is held, and the Right key then maps to nothing in either direction.
  EXPECT_EQ(Keys("shift+Right", 2), (std::vector<std::string>{"39 down -1", "39 up -1"}));
  EXPECT_EQ(Keys("XF86AudioNext", 2), (std::vector<std::string>{"176 down " + next, "176 up -1"}));
  // Five keys with a press and a release each make the ten records, in the order sent.
  EXPECT_EQ(Keys("XF86AudioPrev XF86AudioPlay XF86AudioStop XF86Back XF86Forward", 10),
            (std::vector<std::string>{"177 down " + prev, "177 up -1", "179 down " + pause, "179 up -1",
                                      "178 down " + stop, "178 up -1", "166 down " + prev, "166 up -1",
                                      "167 down " + next, "167 up -1"}));
}

TEST_F(KeyInput, InAScreenSaverEveryKeyPressAndReleaseExits) {
  auto ini = core::New<ini::TIniFile>();
  // The option is in the document before the mapping is built from it.
  ini->WriteBool(u"Main", u"opt_ssaver", true);
  auto mapping = core::New<TInputMappingClass>(ini.Get());
  g_Sink.Mapping = mapping.Get();
  const std::string exit = std::to_string(atExit);
  // The release gives the exit action as well, unlike the releases in the test above, which map to
  // nothing.
  EXPECT_EQ(Keys("a", 2), (std::vector<std::string>{"65 down " + exit, "65 up " + exit}));
}

}  // namespace
}  // namespace player
