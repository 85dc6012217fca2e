/*
 * Pins down how shortcuts and captions turn into text and back. Key codes and modifier bits go
 * through KeyToText and ShortCutToText, and the texts return through KeyFromText and
 * TextToShortCut, so each direction checks the other. Further tests cover which pressed keys a
 * shortcut matches and how ampersands leave a caption. Expected values are literals, except for
 * the last test, which takes its answers from a Python process.
 */
#include "gui/core/input_types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace gui {
namespace {

// The order of the modifiers in the text is fixed as Cmd, Shift, Alt, Ctrl, whatever bits are set,
// and the key follows under its short name.
TEST(InputTypes, ShortCutTextsRoundTrip) {
  const TKeyShortcut shortcut{33, ssCtrl | ssShift, 15};
  EXPECT_EQ(ShortCutToText(shortcut), u"Shift+Ctrl+PgUp");
  TKeyShortcut back;
  ASSERT_TRUE(TextToShortCut(u"Shift+Ctrl+PgUp", back));
  EXPECT_EQ(back, shortcut);
  EXPECT_EQ(ShortCutToText({65, ssCmd | ssAlt | ssCtrl | ssShift, 15}), u"Cmd+Shift+Alt+Ctrl+A");
  // This empty text does not convert back: TextToShortCut answers false for it, as the table below
  // shows.
  EXPECT_EQ(ShortCutToText({}), u"");
}

// Modifier names must match in case, while key names need not: "ctrl+PageUp" fails but
// "Cmd+Shift+f24" is read. The plus sign only separates, so its key is written "Plus" and "Ctrl++"
// fails. A repeated modifier counts once.
TEST(InputTypes, TextToShortCutTakesModifiersOnlyAsWritten) {
  struct TCase {
    const char16_t* Text;
    bool Ok;
    uint16_t Key;
    uint32_t Shift;
  } cases[] = {
      {u"Ctrl+PageUp", true, 33, ssCtrl},
      {u"ctrl+PageUp", false, 0, 0},
      {u"CTRL+A", false, 0, 0},
      {u"Alt+F4", true, 115, ssAlt},
      {u"Cmd+Shift+f24", true, 135, ssCmd | ssShift},
      {u"Ctrl+Plus", true, 187, ssCtrl},
      {u"Ctrl++", false, 0, 0},
      {u"Ctrl+", false, 0, 0},
      {u"+A", false, 0, 0},
      {u"", false, 0, 0},
      {u"Ctrl+NoSuchKey", false, 0, 0},
      {u"Ctrl+#E2", true, 0xE2, ssCtrl},
      {u"Ctrl+Ctrl+A", true, 65, ssCtrl},
      {u"Esc", true, 27, 0},
  };
  for (const TCase& c : cases) {
    // Starts from values no row expects, which shows that a failed conversion also writes its
    // output: Key and Shift become 0 and the mask 15.
    TKeyShortcut s{99, 99, 0};
    EXPECT_EQ(TextToShortCut(c.Text, s), c.Ok) << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(s.Key, c.Key);
    EXPECT_EQ(s.Shift, c.Shift);
    EXPECT_EQ(s.ShiftMask, 15u);
  }
}

// The second argument of KeyToText selects the short name. KeyFromText takes long and short names
// in any ASCII case and answers 0 for a text it cannot read.
TEST(InputTypes, KeyNamesAndNumberForms) {
  EXPECT_EQ(KeyToText(0xE2, false), u"#E2");
  EXPECT_EQ(KeyFromText(u"#E2"), 0xE2);
  EXPECT_EQ(KeyFromText(u"#e2"), 0xE2);
  EXPECT_EQ(KeyToText(0, true), u"#00");
  EXPECT_EQ(KeyToText(5, true), u"#05");
  EXPECT_EQ(KeyToText(0x1234, true), u"#1234");
  EXPECT_EQ(KeyToText(65, true), u"A");  // named codes above 255 take the number form
  // 65 + 256 is 0x141. Looking only at the low byte would wrongly give "A".
  EXPECT_EQ(KeyToText(65 + 256, true), u"#141");
  EXPECT_EQ(KeyFromText(u"bkspc"), 8);
  EXPECT_EQ(KeyFromText(u"BackSpace"), 8);
  EXPECT_EQ(KeyFromText(u"LeftBracket"), 219);
  EXPECT_EQ(KeyToText(8, false), u"BackSpace");
  EXPECT_EQ(KeyToText(8, true), u"BkSpc");
  EXPECT_EQ(KeyToText(9, true), u"Tab");
  EXPECT_EQ(KeyToText(34, true), u"PgDn");
  EXPECT_EQ(KeyToText(96, false), u"Numpad0");
  EXPECT_EQ(KeyToText(105, true), u"Num9");
  EXPECT_EQ(KeyToText(191, false), u"QuestionMark");
  EXPECT_EQ(KeyToText(144, false), u"NumLock");
  EXPECT_EQ(KeyToText(91, false), u"LWin");
  EXPECT_EQ(KeyToText(112, false), u"F1");
  EXPECT_EQ(KeyToText(135, false), u"F24");
  EXPECT_EQ(KeyToText(48, false), u"0");
  EXPECT_EQ(KeyFromText(u"z"), 'Z');
  EXPECT_EQ(KeyFromText(u""), 0);
  EXPECT_EQ(KeyFromText(u"#"), 0);
  EXPECT_EQ(KeyFromText(u"#10041"), 0x41);  // the low 16 bits
  // Sixteen digits are no failure either: an overlong number is cut, not refused.
  EXPECT_EQ(KeyFromText(u"#FFFFFFFFFFFFFFFF"), 0xFFFF);
  // Blanks are neither skipped nor trimmed, inside a name or after it.
  EXPECT_EQ(KeyFromText(u"Pg Up"), 0);
  EXPECT_EQ(KeyFromText(u"PgUp "), 0);
  EXPECT_EQ(KeyFromText(u"\u0130ns"), 0);  // a dotted capital I is no ASCII letter
}

// "#" texts are hexadecimal: letters past F are no digits.
TEST(InputTypes, NumberFormsTakeOnlyHexadecimalDigits) {
  EXPECT_EQ(KeyFromText(u"#G1"), 0);
  EXPECT_EQ(KeyFromText(u"#1Z"), 0);
  // The strtoul family would accept a sign or a leading blank, so the digits need a stricter check
  // than that.
  EXPECT_EQ(KeyFromText(u"#-1"), 0);
  EXPECT_EQ(KeyFromText(u"# 1"), 0);
}

TEST(InputTypes, LaterNamesReplaceEarlierOnesAndEveryNameIsFound) {
  EXPECT_EQ(KeyToText(21, false), u"Hangul");
  EXPECT_EQ(KeyToText(25, false), u"Kanji");
  EXPECT_EQ(KeyFromText(u"Hangul"), 21);
  EXPECT_EQ(KeyFromText(u"kanji"), 25);
  EXPECT_EQ(KeyFromText(u"Kana"), 0);
  EXPECT_EQ(KeyFromText(u"Hanja"), 0);
  int named = 0;
  for (uint32_t code = 1; code <= 255; ++code) {
    const core::UString name = KeyToText(code, false), shortName = KeyToText(code, true);
    // A leading "#" marks a code without a name, which the count must leave out.
    if (name[0] == u'#') continue;
    ++named;
    EXPECT_EQ(KeyFromText(name), code);
    EXPECT_EQ(KeyFromText(shortName), code);
    TKeyShortcut s;
    // The shortcut text carries the short name, so a name containing "+" would break here.
    ASSERT_TRUE(TextToShortCut(ShortCutToText({uint16_t(code), ssAlt | ssShift, 15}), s));
    EXPECT_EQ(s.Key, code);
  }
  // The sum is 127; adding or removing a named key changes it.
  EXPECT_EQ(named, 57 + 10 + 10 + 26 + 24);  // the named keys, the keypad, digits, letters, F keys
  // 37 shares no factor with 256, so the steps reach every low byte, under many different high
  // bytes.
  for (uint32_t code = 1; code <= 0xFFFF; code += 37) {
    EXPECT_EQ(KeyFromText(KeyToText(code, true)), code);
    EXPECT_EQ(KeyFromText(KeyToText(code, false)), code);
  }
}

TEST(InputTypes, ShiftStateMasks) {
  EXPECT_EQ(ShiftStateModifiers(0x7F), 0x70u);
  EXPECT_EQ(ShiftKeysOf(0x7F), 0x0Fu);
}

TEST(KeyShortcuts, MadeWithTheirShiftKeyBitsAndMatchedUnderTheMask) {
  // Bits outside kShiftKeysMask are dropped from both the state and the mask: ssLeft goes, and
  // 0xFF shrinks to the mask.
  const TKeyShortcut made = MakeKeyShortcut(0x41, ssCtrl | ssLeft, 0xFF);
  EXPECT_EQ(made, (TKeyShortcut{0x41, ssCtrl, kShiftKeysMask}));
  // The rows fit one rule: the key is not 0 and equal, and the pressed state ANDed with ShiftMask
  // equals Shift. With mask ssCtrl, Ctrl+Shift+Left reduces to Ctrl and matches; with mask 0 the
  // result is 0, which can never equal ssShift.
  struct {
    TKeyShortcut Shortcut;
    uint16_t Key;
    uint32_t Shift;
    bool Matches;
  } cases[] = {
      {{0x41, ssCtrl, kShiftKeysMask}, 0x41, ssCtrl, true},
      {{0x41, ssCtrl, kShiftKeysMask}, 0x41, ssCtrl | ssShift, false},
      {{0x41, ssCtrl, kShiftKeysMask}, 0x42, ssCtrl, false},
      {{0x41, ssCtrl, ssCtrl}, 0x41, ssCtrl | ssShift | ssLeft, true},  // only Ctrl compared
      {{0x41, 0, 0}, 0x41, ssCtrl | ssAlt | ssShift | ssCmd, true},     // mask 0: any shift state
      {{0x41, ssShift, 0}, 0x41, ssShift, false},                       // but only with Shift 0
      {{0x41, ssShift, 0}, 0x41, 0, false},
      {{0, 0, 0}, 0, 0, false},  // key 0 is no shortcut
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeyShortcutMatches(c.Shortcut, c.Key, c.Shift), c.Matches)
        << c.Shortcut.Key << " " << c.Shortcut.Shift << "/" << c.Shortcut.ShiftMask << " vs " << c.Key << " "
        << c.Shift;
}

TEST(Captions, StripAmpersandsKeepsTheSecondOfTwo) {
  EXPECT_EQ(StripAmpersands(u"&File"), u"File");
  EXPECT_EQ(StripAmpersands(u"Save && Exit"), u"Save & Exit");
  // Pairs are taken from the left: the first two give one "&", and the third, followed by "b", is
  // dropped.
  EXPECT_EQ(StripAmpersands(u"a&&&b"), u"a&b");
  EXPECT_EQ(StripAmpersands(u"&"), u"");
  EXPECT_EQ(StripAmpersands(u""), u"");
}

// 10^4 random texts of "&", "a" and "b" against Python's
// re.sub('&(&?)', r'\1', s), one text a line.
TEST(Captions, StripAmpersandsEqualsAPythonRegularExpression) {
  const std::string dir = testing::TempDir();
  const std::string in = dir + "xyl_amp_in.txt", out = dir + "xyl_amp_out.txt";
  // A fixed seed and plain remainders give the same texts with every standard library; the
  // standard's distributions would not promise that.
  std::mt19937 random(114);
  std::vector<std::string> texts;
  {
    // The inner block closes the stream, so the whole file is written before Python reads it.
    std::ofstream file(in);
    for (int i = 0; i < 10000; ++i) {
      std::string t;
      // Lengths run from 0 to 11, so empty texts occur and become blank lines.
      const int length = int(random() % 12);
      for (int j = 0; j < length; ++j) t += "&ab"[random() % 3];
      texts.push_back(t);
      file << t << "\n";
    }
  }
  // Python needs a real line break between the import and the for statement. Dropping the last
  // piece of the split removes only what follows the final newline, so blank lines still count as
  // texts.
  const std::string command =
      "/usr/bin/python3 -c \"import re,sys\nfor l in open(sys.argv[1]).read().split('\\n')[:-1]: "
      "print(re.sub('&(&?)', r'\\1', l))\" " +
      in + " > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream answers(out);
  std::string expected;
  for (const std::string& t : texts) {
    ASSERT_TRUE(std::getline(answers, expected));
    // The texts are pure ASCII, so copying char by char gives the right UTF-16 units, and the way
    // back loses nothing.
    const core::UString text(t.begin(), t.end());
    const core::UString stripped = StripAmpersands(text);
    ASSERT_EQ(std::string(stripped.begin(), stripped.end()), expected) << t;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace gui
