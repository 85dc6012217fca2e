/*
 * Checks how window messages become keyboard and mouse events, first with hand-made messages and
 * then with real input from xdotool on a private X server. A recording sink collects what the
 * decoder reports, and the tests compare that list with an expected one. Key state and LC_ALL are
 * shared by the whole process, so the base fixture resets them around a test. The X fixture adds a
 * window whose procedure hands its messages to the same decoders through a global sink and state,
 * which are set up anew for a run of actions.
 */
#include "gui/core/input_decoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "gui/core/input_types.h"
#include "gui/core/win_application.h"
#include "platform/window/input_messages.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

using namespace platform;

// One flat record serves both kinds of event, so a whole recorded sequence can be compared with a
// single ==. Order counts in that comparison, not just content.
struct TEvent {
  char Type;  // 'k' key, 'm' mouse
  uint32_t Shift;
  int32_t A, B, C, Kind;  // key: key, 0, 0; mouse: X, Y, button
  bool operator==(const TEvent&) const = default;
};

// Lets a failed comparison print the events as readable text.
std::ostream& operator<<(std::ostream& S, const TEvent& E) {
  return S << E.Type << " shift " << E.Shift << " " << E.A << "," << E.B << "," << E.C << " kind " << E.Kind;
}

class TRecorder final : public TInputSink {
 public:
  void KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) override {
    Events.push_back({'k', Shift, Key, 0, 0, Kind});
    // Key is a reference: setting it to 0 is how a sink tells the decoder to drop the character
    // that follows. The event is stored first, so the suppressed key down still appears in Events
    // with its real key.
    if (Kind == kkKeyDown && Key == SuppressKey) Key = 0;
  }
  void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) override {
    Events.push_back({'m', Shift, X, Y, Button, Kind});
  }
  std::vector<TEvent> Chars() const {
    std::vector<TEvent> c;
    for (const TEvent& e : Events)
      if (e.Type == 'k' && e.Kind == kkChar) c.push_back(e);
    return c;
  }
  std::vector<TEvent> Events;
  uint16_t SuppressKey = 0;
};

// Bit 29 of a key message's LParam says that Alt is held while the key goes down or up.
constexpr int64_t kAlt = int64_t(1) << 29;
constexpr int64_t kAltClosing = KeyParam(1, 0x38, false, false, true, true);

void ResetKeys() {
  for (uint32_t k = 0; k < 256; ++k) SetKeyState(k, false);
}

// Alt down, the keypad digits, the closing character after Alt goes up.
std::vector<TEvent> TypeAltCode(const std::vector<int>& Digits, bool NumLock = true) {
  // Indexed by digit: the virtual key the keypad sends for it while Num Lock is off. Digit 0
  // arrives as 0x2D here, but as 0x60 with Num Lock on.
  static const uint8_t kWithoutNumLock[10] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
  TRecorder r;
  TKeyDecodeState s;
  DecodeKeyMessage(0, WM_SYSKEYDOWN, VK_MENU, kAlt, r, s, true);
  for (int d : Digits) {
    const uint32_t vk = NumLock ? 0x60u + uint32_t(d) : kWithoutNumLock[d];
    DecodeKeyMessage(0, WM_SYSKEYDOWN, vk, kAlt, r, s, true);
    // Bits 30 and 31 are set on a key up: the key was down before and is now being released.
    DecodeKeyMessage(0, WM_SYSKEYUP, vk, kAlt | int64_t(3) << 30, r, s, true);
  }
  // Alt's own release comes as WM_KEYUP without the Alt bit, since Alt is no longer held by then.
  // The WM_CHAR after it carries 0x3F merely as a placeholder; the decoder has to replace it with
  // the composed character or drop it, and its Mode must be back at 0 afterwards.
  DecodeKeyMessage(0, WM_KEYUP, VK_MENU, int64_t(3) << 30, r, s, true);
  DecodeKeyMessage(0, WM_CHAR, 0x3F, kAltClosing, r, s, true);
  EXPECT_EQ(s.Mode, 0);
  return r.Chars();
}

// The UTF-16 character iconv makes of one byte in a code page.
uint32_t IconvChar(int Byte, const char* CodePage) {
  char command[128];
  // The byte goes to printf as three octal digits, so 0xE9 becomes \351. od prints the two output
  // bytes as one 16-bit number in the machine's byte order, which gives the character on a
  // little-endian host.
  std::snprintf(command, sizeof command, "printf '\\%03o' | iconv -f %s -t UTF-16LE | od -An -tx2", Byte, CodePage);
  FILE* p = popen(command, "r");
  if (!p) return 0;
  unsigned value = 0;
  // No output, as for a byte the page leaves undefined, gives 0, the same value the test tables
  // use for "no character".
  if (std::fscanf(p, "%x", &value) != 1) value = 0;
  pclose(p);
  return value;
}

class Decoding : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeys();
    // Fixes the code pages at 1252 and 437, whatever locale the tests are started in.
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    ResetKeys();
    unsetenv("LC_ALL");
  }
};

// A leading 0 selects the ANSI page, its absence the OEM page: 0233 is byte 0xE9 of 1252, 130 is
// byte 0x82 of 437, and both are U+00E9. Numbers above 255 give nothing rather than their low
// byte, so 300 does not become 44, a comma.
TEST_F(Decoding, AltKeypadCodesTakeTheirCodePages) {
  EXPECT_EQ(KeyboardCodePage(), 1252u);
  EXPECT_EQ(KeyboardOemCodePage(), 437u);
  struct TCase {
    std::vector<int> Digits;
    uint32_t Char;  // 0: no character
  } cases[] = {
      {{0, 2, 3, 3}, IconvChar(0xE9, "CP1252")},
      {{1, 3, 0}, IconvChar(0x82, "CP437")},
      {{1}, 0x263A},
      {{2, 0}, 0x00B6},
      {{3, 1}, 0x25BC},
      {{3, 2}, 0x20},
      {{0, 1}, 0x263A},  // the glyphs also after a leading 0
      {{3, 0, 0}, 0},
      {{2, 5, 6}, 0},
      {{0}, 0},
      {{0, 1, 2, 8}, 0x20AC},  // the euro sign of 1252
      {{0, 1, 2, 9}, 0},       // a byte 1252 leaves undefined
      {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 0},  // no overflow
      {{0, 0, 0, 0, 0, 0, 0, 6, 5}, 'A'},
  };
  // Guards the table itself: if iconv could not run, these entries would be 0 and the loop would
  // expect no character instead of testing the conversion.
  EXPECT_EQ(cases[0].Char, 0xE9u);
  EXPECT_EQ(cases[1].Char, 0xE9u);
  for (const TCase& c : cases)
    for (bool numLock : {true, false}) {
      const std::vector<TEvent> chars = TypeAltCode(c.Digits, numLock);
      if (!c.Char) {
        EXPECT_TRUE(chars.empty()) << c.Digits.size() << " digits, first " << c.Digits[0];
      } else {
        ASSERT_EQ(chars.size(), 1u) << c.Digits.size() << " digits, first " << c.Digits[0];
        EXPECT_EQ(uint32_t(chars[0].A), c.Char);
      }
    }
}

// The territory can matter as well as the language: en_US and en_GB share 1252 but differ in the
// OEM page, 437 against 850. Unknown or malformed names fall back to 1252 and 437.
TEST_F(Decoding, CodePagesFollowTheLocaleLanguage) {
  struct TCase {
    const char* Locale;
    uint32_t Ansi, Oem;
  } cases[] = {
      {"C", 1252, 437},          {"POSIX", 1252, 437},      {"en_US.UTF-8", 1252, 437}, {"en_GB.UTF-8", 1252, 850},
      {"de_DE.utf8", 1252, 850}, {"ru_RU.UTF-8", 1251, 866}, {"pl_PL", 1250, 852},      {"el_GR.UTF-8", 1253, 737},
      {"tr_TR.UTF-8", 1254, 857}, {"ja_JP.eucJP", 932, 932}, {"zh_TW.UTF-8", 950, 950}, {"zh_CN.UTF-8", 936, 936},
      {"sr_RS@latin", 1251, 855}, {"", 1252, 437},          {"xx_YY", 1252, 437},       {"_", 1252, 437},
      {".", 1252, 437},          {"@", 1252, 437},
  };
  for (const TCase& c : cases) {
    uint32_t ansi = 0, oem = 0;
    CodePagesOfLocale(c.Locale, ansi, oem);
    EXPECT_EQ(ansi, c.Ansi) << c.Locale;
    EXPECT_EQ(oem, c.Oem) << c.Locale;
  }
  uint32_t a = 0, o = 0;
  CodePagesOfLocale(nullptr, a, o);
  EXPECT_EQ(a, 1252u);
  // The pages must follow a change of LC_ALL inside the running process; a value kept from an
  // earlier test would still be 1252. The same keys now give Cyrillic: 0233 is U+0439 in 1251, and
  // 130 is U+0412 in 866.
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(KeyboardCodePage(), 1251u);
  const std::vector<TEvent> chars = TypeAltCode({0, 2, 3, 3});
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(uint32_t(chars[0].A), IconvChar(0xE9, "CP1251"));
  const std::vector<TEvent> oem = TypeAltCode({1, 3, 0});
  ASSERT_EQ(oem.size(), 1u);
  EXPECT_EQ(uint32_t(oem[0].A), IconvChar(0x82, "CP866"));
}

TEST_F(Decoding, CharFromCodePage) {
  EXPECT_EQ(CharFromCodePage(0x41, 1252), 0x41u);
  EXPECT_EQ(CharFromCodePage(0x80, 1252), 0x20ACu);
  EXPECT_EQ(CharFromCodePage(1, 437), 0x263Au);
  EXPECT_EQ(CharFromCodePage(1, 1252), 1u);
  // A value beyond one byte is no code page byte and comes back unchanged.
  EXPECT_EQ(CharFromCodePage(0x300, 1252), 0x300u);
  EXPECT_EQ(CharFromCodePage(0x41, 99999), 0u);  // an unknown page
  EXPECT_EQ(CharFromCodePage(0x82, 932), 0u);    // a lead byte alone
  // Steps of 7 sample 32 bytes from 0x20 to 0xF9, since each check starts a shell pipeline.
  for (int b = 0x20; b < 0x100; b += 7) EXPECT_EQ(CharFromCodePage(uint32_t(b), 437), IconvChar(b, "CP437")) << b;
}

TEST_F(Decoding, KeysCharactersAndSuppression) {
  TRecorder r;
  TKeyDecodeState s;
  SetKeyState(VK_LSHIFT, true);
  const int64_t l = KeyParam(1, 0x1E, false, false, false, false);
  EXPECT_TRUE(DecodeKeyMessage(0, WM_KEYDOWN, 'A', l, r, s, true));
  EXPECT_TRUE(DecodeKeyMessage(0, WM_CHAR, 'A', l, r, s, true));
  r.SuppressKey = 'B';
  EXPECT_TRUE(DecodeKeyMessage(0, WM_KEYDOWN, 'B', l, r, s, true));
  EXPECT_TRUE(s.Suppressed);
  EXPECT_TRUE(DecodeKeyMessage(0, WM_CHAR, 'B', l, r, s, true));        // dropped
  // The sink receives the upper half of the value: 0x430000FF arrives as 0x4300.
  EXPECT_TRUE(DecodeKeyMessage(0, WM_CHAR, 0x430000FF, l, r, s, true));  // the marked form passes
  EXPECT_TRUE(DecodeKeyMessage(0, WM_KEYUP, 'B', l, r, s, true));
  // Shift must be up before the last character, or its event would carry ssShift beside ssCtrl and
  // ssCmd.
  SetKeyState(VK_LSHIFT, false);
  SetKeyState(VK_RCONTROL, true);
  SetKeyState(VK_RWIN, true);
  EXPECT_TRUE(DecodeKeyMessage(0, WM_CHAR, 0xE9, l, r, s, false));  // an ANSI window: from 1252
  // False means the message was not taken, so a window procedure can go on to the mouse decoder or
  // the default handling.
  EXPECT_FALSE(DecodeKeyMessage(0, WM_MOUSEMOVE, 0, 0, r, s, true));
  EXPECT_FALSE(DecodeKeyMessage(0, 0x0103, 0, 0, r, s, true));  // WM_DEADCHAR
  const std::vector<TEvent> want = {
      {'k', ssShift, 'A', 0, 0, kkKeyDown}, {'k', ssShift, 'A', 0, 0, kkChar},
      {'k', ssShift, 'B', 0, 0, kkKeyDown}, {'k', ssShift, 0x4300, 0, 0, kkChar},
      {'k', ssShift, 'B', 0, 0, kkKeyUp},   {'k', ssCtrl | ssCmd, 0xE9, 0, 0, kkChar},
  };
  EXPECT_EQ(r.Events, want);
}

// Shift, Ctrl and the buttons come from the MK_ flags in WParam, but those have no Alt flag, so
// Alt is read from the key state. Coordinates are signed 16-bit values, hence the negative and
// extreme points. Six messages give eight events, because a double click reports a press first.
TEST_F(Decoding, MouseMessages) {
  TRecorder r;
  SetKeyState(VK_LMENU, true);
  EXPECT_TRUE(DecodeMouseMessage(0, WM_MOUSEMOVE, MK_SHIFT, MakePointParam(-5, 7), r));
  SetKeyState(VK_LMENU, false);
  EXPECT_TRUE(DecodeMouseMessage(0, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(1, 2), r));
  EXPECT_TRUE(DecodeMouseMessage(0, WM_LBUTTONUP, 0, MakePointParam(1, 2), r));
  EXPECT_TRUE(DecodeMouseMessage(0, WM_LBUTTONDBLCLK, MK_LBUTTON, MakePointParam(1, 2), r));
  EXPECT_TRUE(DecodeMouseMessage(0, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MakePointParam(3, -32768), r));
  EXPECT_TRUE(DecodeMouseMessage(0, WM_MBUTTONDBLCLK, MK_MBUTTON, MakePointParam(32767, 0), r));
  EXPECT_FALSE(DecodeMouseMessage(0, WM_MOUSEWHEEL, 0, 0, r));
  EXPECT_FALSE(DecodeMouseMessage(0, WM_XBUTTONDOWN, 0, 0, r));
  EXPECT_FALSE(DecodeMouseMessage(0, 0x00A1, 0, 0, r));  // WM_NCLBUTTONDOWN
  const std::vector<TEvent> want = {
      {'m', ssShift | ssAlt, -5, 7, mbNone, maMove},     {'m', ssLeft, 1, 2, mbLeft, maDown},
      {'m', 0, 1, 2, mbLeft, maUp},                       {'m', ssLeft, 1, 2, mbLeft, maDown},
      {'m', ssLeft, 1, 2, mbLeft, maDoubleClick},         {'m', ssRight | ssCtrl, 3, -32768, mbRight, maDown},
      {'m', ssMiddle, 32767, 0, mbMiddle, maDown},        {'m', ssMiddle, 32767, 0, mbMiddle, maDoubleClick},
  };
  EXPECT_EQ(r.Events, want);
}

// Every message around the mouse range: the button messages come in threes
// (down, up, double click) for left, right and middle after the move.
TEST_F(Decoding, EachMouseMessageHasItsButtonAndAction) {
  for (uint32_t message = 0x01F0; message <= 0x0220; ++message) {
    TRecorder r;
    const bool taken = DecodeMouseMessage(0, message, MK_SHIFT | MK_CONTROL, MakePointParam(-3, 9), r);
    std::vector<TEvent> want;
    // No button flag is passed, so even a press carries just Shift and Ctrl here: the state comes
    // from WParam, not from the kind of message.
    const uint32_t shift = ssShift | ssCtrl;
    if (message == 0x0200) {
      want = {{'m', shift, -3, 9, mbNone, maMove}};
    } else if (message >= 0x0201 && message <= 0x0209) {
      // Message 0x0205 is 4 past 0x0201: 4 / 3 = 1 picks the right button, and 4 % 3 + 1 = 2 is
      // the action for up. This relies on maDown, maUp and maDoubleClick being 1, 2 and 3.
      const int32_t button = std::vector<int32_t>{mbLeft, mbRight, mbMiddle}[(message - 0x0201) / 3];
      const int32_t action = int32_t((message - 0x0201) % 3) + 1;
      if (action == maDoubleClick) want.push_back({'m', shift, -3, 9, button, maDown});
      want.push_back({'m', shift, -3, 9, button, action});
    }
    EXPECT_EQ(taken, !want.empty()) << std::hex << message;
    EXPECT_EQ(r.Events, want) << std::hex << message;
  }
}

TEST_F(Decoding, TheWheelMessageIsRegisteredOnce) {
  const uint32_t id = RegisterWheelMessage();
  // Registered window messages have ids from 0xC000 up, and registering the same name again
  // returns the same id.
  EXPECT_GE(id, 0xC000u);
  EXPECT_EQ(RegisterWheelMessage(), id);
  EXPECT_EQ(WndAPI->RegisterWindowMessage(u"MSWHEEL_ROLLMSG"), id);
}

// Real input through an X server: the window procedure decodes what the
// window system made of xdotool's keys and clicks.
TRecorder* g_Sink = nullptr;
// Lives outside the window procedure because an Alt code and a suppressed key both span several
// messages.
TKeyDecodeState g_State;

// With no sink set, as during setup and teardown, messages go straight to the default procedure.
// The mouse decoder sees just what the key decoder refused.
intptr_t DecodingProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (g_Sink && (DecodeKeyMessage(Window, Msg, WParam, LParam, *g_Sink, g_State, true) ||
                 DecodeMouseMessage(Window, Msg, WParam, LParam, *g_Sink)))
    return 0;
  return DefWindowProc(Window, Msg, WParam, LParam);
}

class XDecoding : public Decoding {
 protected:
  void SetUp() override {
    Decoding::SetUp();
    ASSERT_FALSE(Server_.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", Server_.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(StartSdlBackend());
    App_ = core::Create<TWinApplication>();
    App_->Initialize();
    // Without CS_DBLCLKS the window would get plain presses instead of double-click messages.
    ASSERT_NE(WndAPI->RegisterClass({u"TXDecodingTest", CS_DBLCLKS, &DecodingProc}), 0);
    TWndCreateParams p;
    p.ClassName = u"TXDecodingTest";
    p.Style = WS_VISIBLE | WS_POPUP;
    p.X = p.Y = 50;
    p.Width = p.Height = 200;
    Window_ = WndAPI->CreateWindow(p, nullptr);
    for (int i = 0; i < 20; ++i) App_->WaitAndProcessMessage(10);
  }
  void TearDown() override {
    g_Sink = nullptr;
    // gtest calls TearDown even after an assertion in SetUp failed, so the application may not
    // exist. The window goes before its class, since a class with open windows cannot be
    // unregistered.
    if (App_) {
      WndAPI->DestroyWindow(Window_);
      WndAPI->UnregisterClass(u"TXDecodingTest");
      App_->Terminate();
      App_->Run();
      App_->Free();
      core::FreeMultiTimer();
      core::FreePostman();
    }
    StopSdlBackend();
    Decoding::TearDown();
  }
  // Runs xdotool's Actions on the focused window, then lets the loop take
  // what came for a while.
  std::vector<TEvent> Run(const std::string& Actions, uint16_t SuppressKey = 0) {
    TRecorder r;
    r.SuppressKey = SuppressKey;
    g_Sink = &r;
    // A fresh state keeps a half-typed Alt code or a suppressed key from reaching into the next
    // run.
    g_State = {};
    // The pointer goes to 100,100 on the screen; with the window at 50,50 that is 50,50 in its own
    // coordinates. The timeout ends a hanging xdotool, which would otherwise keep the loop below
    // waiting, and makes the status nonzero.
    const std::string command = "DISPLAY=" + Server_.Display() + " timeout 60 xdotool windowfocus --sync " +
                                std::to_string(X11WindowOf(Window_)) + " mousemove 100 100 sleep 0.2 " +
                                Actions + " >/dev/null 2>&1";
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    // The command blocks, so it runs on its own thread while this one handles messages. The pause
    // before done is set leaves time for input still on its way.
    std::thread tool([&] {
      status.store(std::system(command.c_str()));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      done.store(true);
    });
    // The loop by hand: a terminated application would not run again for the next actions.
    while (!done.load()) App_->WaitAndProcessMessage(10);
    tool.join();
    for (int i = 0; i < 10; ++i) App_->WaitAndProcessMessage(10);
    EXPECT_EQ(status.load(), 0);
    // The recorder is a local, so the global pointer must be cleared before it goes out of scope.
    g_Sink = nullptr;
    return r.Events;
  }
  // Started with the fixture object and destroyed with it, so the display outlives StopSdlBackend
  // in TearDown.
  platform::testing_support::TXvfb Server_;
  TWinApplication* App_ = nullptr;
  HWND Window_ = 0;
};

std::vector<uint32_t> CharsOf(const std::vector<TEvent>& Events) {
  std::vector<uint32_t> c;
  for (const TEvent& e : Events)
    if (e.Type == 'k' && e.Kind == kkChar) c.push_back(uint32_t(e.A));
  return c;
}

// Repeats codes from the hand-made test, but with the order and parameters the window system
// really delivers.
TEST_F(XDecoding, AltAndKeypadDigitsComposeACharacter) {
  EXPECT_EQ(CharsOf(Run("keydown Alt_L key KP_0 KP_2 KP_3 KP_3 keyup Alt_L")),
            std::vector<uint32_t>{IconvChar(0xE9, "CP1252")});
  EXPECT_EQ(CharsOf(Run("keydown Alt_L key KP_1 KP_3 KP_0 keyup Alt_L")),
            std::vector<uint32_t>{IconvChar(0x82, "CP437")});
  EXPECT_EQ(CharsOf(Run("keydown Alt_L key KP_1 keyup Alt_L")), std::vector<uint32_t>{0x263A});
  EXPECT_EQ(CharsOf(Run("keydown Alt_L key KP_3 KP_0 KP_0 keyup Alt_L")), std::vector<uint32_t>{});
  // Alt alone, or with other keys, makes no character.
  EXPECT_EQ(CharsOf(Run("key Alt_L")), std::vector<uint32_t>{});
}

TEST_F(XDecoding, ASuppressedKeyDownTypesNothing) {
  // 'A' is the virtual key of the letter key, whatever the case typed. Its character 'a' is
  // dropped, and the next key must type normally again.
  EXPECT_EQ(CharsOf(Run("key a b", 'A')), std::vector<uint32_t>{'b'});
}

TEST_F(XDecoding, ADoubleClickIsAPressThenADoubleClick) {
  std::vector<TEvent> clicks;
  // Pointer moves are left out, since their number depends on the window system.
  for (const TEvent& e : Run("click --repeat 2 --delay 80 1"))
    if (e.Type == 'm' && e.Kind != maMove) clicks.push_back(e);
  const std::vector<TEvent> want = {
      {'m', ssLeft, 50, 50, mbLeft, maDown}, {'m', 0, 50, 50, mbLeft, maUp},
      {'m', ssLeft, 50, 50, mbLeft, maDown}, {'m', ssLeft, 50, 50, mbLeft, maDoubleClick},
      {'m', 0, 50, 50, mbLeft, maUp},
  };
  EXPECT_EQ(clicks, want);
}

TEST_F(XDecoding, CtrlWithARightDragHoldsBoth) {
  bool dragged = false;
  // The drag points 120 and 140 are 70 and 90 inside the window, so A > 50 skips the opening move
  // to 50, made before Ctrl and the button went down.
  for (const TEvent& e : Run("keydown Control_L mousedown 3 mousemove 120 130 mousemove 140 150 mouseup 3 keyup "
                             "Control_L"))
    if (e.Type == 'm' && e.Kind == maMove && e.A > 50) {
      EXPECT_EQ(e.Shift, ssRight | ssCtrl) << e;
      dragged = true;
    }
  // Without this the test would pass even if no drag move ever arrived.
  EXPECT_TRUE(dragged);
}

}  // namespace
}  // namespace gui
