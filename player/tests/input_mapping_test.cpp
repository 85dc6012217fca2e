/*
 * Builds input mappings from short settings texts and checks which action a key or mouse event
 * gets from them. Each text is loaded into an ini object, a mapping is made from it, and the
 * lookups are then asked for single events. Key lookups return an entry of the mapping or null,
 * while mouse lookups write their answer into an action passed in. Mouse moves also depend on
 * earlier positions kept by a move detector, so the order of calls matters in those tests. The
 * detector is tested on its own at the end.
 */
#include "player/input_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "core/byte_string.h"
#include "engine/mouse_move_detector.h"
#include "ini/ini_document.h"
#include "tests/support/small_stack.h"

namespace player {
namespace {

// Shift, Alt and Ctrl take part in matching a key. The Cmd and left button bits are there to show
// that bits outside the mask are dropped: Esc with modifiers 1 still matches the plain Esc entry.
constexpr uint32_t kShift = 2, kAlt = 4, kCtrl = 8, kCmd = 1, kLeftButton = 0x10;

core::TRef<ini::TIniFile> Project(const std::string& Text) {
  auto ini = core::New<ini::TIniFile>();
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void. A text
  // that fails to load marks the test as failed, but the object is still returned.
  EXPECT_TRUE(ini->LoadFromBytes(core::TByteString::FromString(Text)));
  return ini;
}

core::TRef<TInputMappingClass> Mapping(const std::string& Text) {
  auto ini = Project(Text);
  return core::New<TInputMappingClass>(ini.Get());
}

// Turns "no entry" into -1, so that a table row can expect a missing mapping as an ordinary
// number.
int32_t KeyType(TInputMappingClass* M, uint32_t Modifiers, uint32_t Key, int32_t Kind = ikKeyPress) {
  TKeyMap* entry = GetKeyAction(M, Modifiers, Key, Kind);
  return entry ? entry->Action.Type : -1;
}

// modifiers, key, kind, control permitted, screen saver -> action type (-1 none)
struct TKeyCase {
  uint32_t Modifiers;
  uint32_t Key;
  int32_t Kind;
  bool Control;
  bool Saver;
  int32_t Expected;
  const char* Name;
};

TEST(InputMapping, KeyTable) {
  // After masking, the modifiers must match exactly: Ctrl+Shift+P gives 8 + 2 = 10, which is not
  // the 8 of Ctrl+P, so nothing is found. Esc and F1 keep working when control is not permitted.
  // With the screen saver on, neither kind, code nor permission matters.
  const TKeyCase cases[] = {
      {0, 27, ikKeyPress, true, false, atExit, "Esc"},
      {0, 27, ikKeyPress, false, false, atExit, "Esc without control"},
      {kShift, 27, ikKeyPress, true, false, -1, "Shift+Esc"},
      {kCmd, 27, ikKeyPress, true, false, atExit, "Cmd is outside the mask"},
      {kLeftButton, 39, ikKeyPress, true, false, atNextSlide, "button bits are outside the mask"},
      {0, 27, ikKeyUp, true, false, -1, "Esc released"},
      {0, 32, ikKeyPress, true, false, atPause, "Space"},
      {0, 19, ikKeyPress, true, false, atPause, "Pause"},
      {kCtrl, 80, ikKeyPress, true, false, atPause, "Ctrl+P"},
      {0, 80, ikKeyPress, true, false, -1, "P"},
      {kCtrl | kShift, 80, ikKeyPress, true, false, -1, "Ctrl+Shift+P"},
      {0, 179, ikKeyPress, true, false, atPause, "media play/pause"},
      {0, 178, ikKeyPress, true, false, atStop, "media stop"},
      {0, 37, ikKeyPress, true, false, atPrevSlide, "Left"},
      {0, 33, ikKeyPress, true, false, atPrevSlide, "Page Up"},
      {0, 166, ikKeyPress, true, false, atPrevSlide, "browser back"},
      {0, 177, ikKeyPress, true, false, atPrevSlide, "media previous"},
      {0, 38, ikKeyPress, true, false, atPrevSlide, "Up"},
      {0, 39, ikKeyPress, true, false, atNextSlide, "Right"},
      {kShift, 39, ikKeyPress, true, false, -1, "Shift+Right"},
      {kAlt, 39, ikKeyPress, true, false, -1, "Alt+Right"},
      {0, 34, ikKeyPress, true, false, atNextSlide, "Page Down"},
      {0, 167, ikKeyPress, true, false, atNextSlide, "browser forward"},
      {0, 176, ikKeyPress, true, false, atNextSlide, "media next"},
      {0, 40, ikKeyPress, true, false, atNextSlide, "Down"},
      {0, 36, ikKeyPress, true, false, atGoToSlide, "Home"},
      {0, 35, ikKeyPress, true, false, atGoToSlide, "End"},
      {0, 112, ikKeyPress, true, false, atHelp, "F1"},
      {0, 112, ikKeyPress, false, false, atHelp, "F1 without control"},
      {0, 39, ikKeyPress, false, false, -1, "Right without control"},
      {0, 32, ikKeyPress, false, false, -1, "Space without control"},
      {kCtrl, 80, ikKeyPress, false, false, -1, "Ctrl+P without control"},
      {0, 65, ikKeyPress, true, false, -1, "A"},
      {0, 256, ikKeyPress, true, false, -1, "key 256"},
      {0, 0xFFFFFFFFu, ikKeyPress, true, false, -1, "a huge key code"},
      {0, 65, ikKeyPress, true, true, atExit, "saver: any key"},
      {0, 39, ikKeyUp, true, true, atExit, "saver: a key release"},
      {kShift | kCtrl, 300, 7, false, true, atExit, "saver: any kind, any code"},
  };
  for (const TKeyCase& c : cases) {
    std::string text = "[Main]\nopt_synchpermitcontrol=" + std::string(c.Control ? "1" : "0") + "\n";
    // Appended while [Main] is still the open section, so the switch belongs to it.
    if (c.Saver) text += "opt_ssaver=1\n";
    auto m = Mapping(text);
    EXPECT_EQ(KeyType(m.Get(), c.Modifiers, c.Key, c.Kind), c.Expected) << c.Name;
  }
}

// Both keys carry the same action type, so only Param tells them apart: the slide count for End, 0
// for Home.
TEST(InputMapping, HomeAndEndGoToTheFirstAndTheLastSlide) {
  auto m = Mapping("[Main]\n[Times]\nopt_slidescount=17\n");
  ASSERT_NE(GetKeyAction(m.Get(), 0, 35, ikKeyPress), nullptr);
  EXPECT_EQ(GetKeyAction(m.Get(), 0, 35, ikKeyPress)->Action.Param, 17);
  EXPECT_EQ(GetKeyAction(m.Get(), 0, 36, ikKeyPress)->Action.Param, 0);
}

// Settings texts as a damaged or hostile project may hold them: the table is
// still made, every key and mouse event gets an answer, and the last slide's
// number is a plain 32-bit value (0 for what is not a number).
TEST(InputMapping, HostileSettingsTexts) {
  const struct {
    std::string Text;
    int32_t End;
  } cases[] = {
      {"[Times]\nopt_slidescount=99999999999\n", 0},
      {"[Times]\nopt_slidescount=-2147483649\n", 0},
      {"[Times]\nopt_slidescount=abc\n", 0},
      {"[Times]\nopt_slidescount=-5\n", -5},
      {"[Times]\nopt_slidescount=2147483647\n", 2147483647},
      {"[Times]\nopt_slidescount=\n", 0},
      {"[Main]\nopt_synchpermitcontrol=yes\nopt_ssaver=\nopt_exitonmove=2\n[Times]\nopt_slidescount=3\n", 3},
      {"[Main]\nopt_leftmouse=" + std::string(100000, 'E') + "\nopt_rightmouse=EXIT\n[Times]\n", 0},
  };
  for (const auto& c : cases) {
    auto m = Mapping(c.Text);
    // The text is cut to 60 characters in messages because one case holds 100000 letters.
    EXPECT_EQ(KeyType(m.Get(), 0, 27), atExit) << c.Text.substr(0, 60);
    // Runs past 255, the last key the table takes. The answers are ignored: the loop only has to
    // finish.
    for (uint32_t key = 0; key < 300; ++key)
      for (uint32_t modifiers : {0u, kShift, kCtrl, kAlt | kCtrl, 0xFFFFFFFFu})
        GetKeyAction(m.Get(), modifiers, key, ikKeyPress);
    TKeyMap* end = GetKeyAction(m.Get(), 0, 35, ikKeyPress);
    ASSERT_NE(end, nullptr) << c.Text.substr(0, 60);
    EXPECT_EQ(end->Action.Param, c.End) << c.Text.substr(0, 60);
    TShowAction action;
    // The two corners lie further apart than a signed 32-bit difference can hold, so distances
    // must not be computed in that width.
    GetMouseAction(m.Get(), action, 0, INT32_MIN, INT32_MAX, mbtLeft, mkClick);
    GetMouseAction(m.Get(), action, 0, INT32_MAX, INT32_MIN, mbtRight, mkClick);
    // Far moves may exit where a move detector is asked for; "EXIT" is not "Exit".
    if (!m->MoveDetector) {
      EXPECT_NE(action.Type, atExit) << c.Text.substr(0, 60);
    }
  }
}

TEST(InputMapping, LockedF1IsNotMapped) {
  auto m = Mapping("[Main]\nopt_lockf1=1\n");
  EXPECT_EQ(KeyType(m.Get(), 0, 112), -1);
}

TEST(InputMapping, MouseActionNames) {
  const struct {
    const char16_t* Text;
    int32_t Type;
  } cases[] = {
      {u"Exit", atExit},       {u"Next slide", atNextSlide}, {u"Prev. slide", atPrevSlide},
      {u"Help", atHelp},       {u"Pause", atPause},          {u"Go to first", atGoToSlide},
      {u"exit", atNone},       {u"Exit ", atNone},           {u"", atNone},
      {u"next slide", atNone}, {u"Prev slide", atNone},
  };
  for (const auto& c : cases) {
    TShowAction action;
    // Values no name yields, so the parser must overwrite both fields even for a text it does not
    // know.
    action.Type = 99;
    action.Param = 5;
    ParseMouseActionName(c.Text, action);
    // The length shows a trailing blank: 5 for "Exit " against 4 for "Exit".
    EXPECT_EQ(action.Type, c.Type) << core::UString(c.Text).size();
    EXPECT_EQ(action.Param, 0);
  }
}

TEST(InputMapping, MouseButtonsAndKinds) {
  auto m = Mapping("[Main]\nopt_leftmouse=Next slide\nopt_rightmouse=Prev. slide\nopt_dblclick=exit\n");
  const struct {
    int32_t Button, Kind, Expected;
  } cases[] = {
      {mbtLeft, mkClick, atNextSlide},
      {mbtRight, mkClick, atPrevSlide},
      {mbtLeft, mkDoubleClick, atNone},
      {mbtLeft, mkDown, atNone},
      {5, mkClick, atNone},
      {mbtRight, mkDoubleClick, atNone},
      {mbtLeft, mkMove, atNone},
  };
  for (const auto& c : cases) {
    TShowAction action;
    GetMouseAction(m.Get(), action, 0, 10, 10, c.Button, c.Kind);
    EXPECT_EQ(action.Type, c.Expected) << c.Button << " " << c.Kind;
  }
  EXPECT_EQ(m->MoveDetector, nullptr);
  // The same setting with the exact spelling works, so the atNone for the double click above comes
  // from the lower-case "exit".
  auto m2 = Mapping("[Main]\nopt_dblclick=Exit\n");
  TShowAction action;
  GetMouseAction(m2.Get(), action, 0, 0, 0, mbtLeft, mkDoubleClick);
  EXPECT_EQ(action.Type, atExit);
}

TEST(InputMapping, ScreenSaverExitsOnButtonsAndRealMoves) {
  auto m = Mapping("[Main]\nopt_ssaver=1\nopt_leftmouse=Pause\n");
  ASSERT_NE(m->MoveDetector, nullptr);
  ASSERT_NE(m->ExitEntry, nullptr);
  TShowAction action;
  // The distance is the sum of both axes, taken from the start and not from the previous event.
  // (103, 102) is 3 + 2 = 5 away and is ignored; (103, 103) is 3 + 3 = 6 away and exits, though it
  // is one pixel from the event before.
  GetMouseAction(m.Get(), action, 0, 100, 100, 0, mkMove);  // the start
  EXPECT_EQ(action.Type, atNone);
  GetMouseAction(m.Get(), action, 0, 103, 102, 0, mkMove);  // 5 pixels: jitter
  EXPECT_EQ(action.Type, atNone);
  GetMouseAction(m.Get(), action, 0, 103, 103, 0, mkMove);  // 6 pixels from the start
  EXPECT_EQ(action.Type, atExit);
  // Exit wins over the configured button: with opt_leftmouse still in force the action would
  // change to atPause.
  GetMouseAction(m.Get(), action, kLeftButton, 103, 103, mbtLeft, mkClick);
  EXPECT_EQ(action.Type, atExit);
  GetMouseAction(m.Get(), action, kShift, 103, 103, 0, mkMove);
  EXPECT_EQ(action.Type, atExit);
}

TEST(InputMapping, ExitOnMoveWithoutScreenSaver) {
  auto m = Mapping("[Main]\nopt_exitonmove=1\n");
  ASSERT_NE(m->MoveDetector, nullptr);
  EXPECT_EQ(m->ExitEntry, nullptr);
  TShowAction action;
  // The press does not exit, but it gives the detector its start at (0, 0). A first position is
  // never a move, so the next call can count as one.
  GetMouseAction(m.Get(), action, kLeftButton, 0, 0, mbtLeft, mkDown);
  EXPECT_EQ(action.Type, atNone);
  // The distance is 2147483647 + 2147483648 = 4294967295, too large for a signed 32-bit sum.
  GetMouseAction(m.Get(), action, 0, INT32_MAX, INT32_MIN, 0, mkMove);  // no overflow
  EXPECT_EQ(action.Type, atExit);
}

TEST(InputMapping, AddKeyPutsTheNewEntryFirstAndRefusesKeysBeyond255) {
  auto m = Mapping("[Main]\n");
  TKeyMap* entry = AddKey(m.Get(), atPrint, 39, ikKeyPress, 0, kDefaultModifierMask);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(m->KeyTable[39], entry);
  // The default entry for Right is still behind the new one in the chain; the lookup takes the
  // first match.
  EXPECT_EQ(KeyType(m.Get(), 0, 39), atPrint);
  EXPECT_EQ(AddKey(m.Get(), atPrint, 256, ikKeyPress, 0, 0), nullptr);
  EXPECT_EQ(AddKey(nullptr, atPrint, 1, ikKeyPress, 0, 0), nullptr);
  // A long chain frees without deep recursion.
  for (int i = 0; i < 200000; ++i) AddKey(m.Get(), atPause, 7, ikKeyPress, 0, 0);
  // Dropping the last reference frees the 200000 entries chained under key 7. Freeing them by one
  // nested call per entry would exhaust the small stack.
  ASSERT_TRUE(::test_support::RunOnSmallStack([&] { m.Reset(); }));
}

TEST(InputMapping, NoProjectGivesTheDefaults) {
  auto m = core::New<TInputMappingClass>(nullptr);
  EXPECT_TRUE(m->ControlPermitted);
  EXPECT_FALSE(m->ScreenSaver);
  EXPECT_EQ(KeyType(m.Get(), 0, 39), atNextSlide);
  // End stays mapped without a project; with no slide count its Param is 0.
  EXPECT_EQ(GetKeyAction(m.Get(), 0, 35, ikKeyPress)->Action.Param, 0);
  EXPECT_EQ(GetKeyAction(nullptr, 0, 35, ikKeyPress), nullptr);
}

TEST(MouseMoveDetector, CountsOnlyMovesBeyondFivePixels) {
  auto d = core::New<engine::TMouseMoveDetector>();
  // The first position only sets the start.
  EXPECT_FALSE(d->IsMoved(10, 10));
  EXPECT_FALSE(d->IsMoved(15, 10));
  // 2 + 3 = 5 from (10, 10). Had the ignored (15, 10) become the new start, this would be 3 + 3 =
  // 6 and count.
  EXPECT_FALSE(d->IsMoved(12, 7));
  // A counted move makes its position the new start.
  EXPECT_TRUE(d->IsMoved(16, 10));
  EXPECT_TRUE(d->IsMoved(10, 10));   // 6 from the last counted (16, 10)
  EXPECT_FALSE(d->IsMoved(13, 12));  // 5 from (10, 10)
}

}  // namespace
}  // namespace player
