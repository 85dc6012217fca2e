// The time texts and the slide time edit on a control tree without a
// window: the texts against a Python version written apart, the IsTimeText
// table, a million random round trips, the typing script (filter, Enter,
// Escape, arrows, linked edits) and edits freed while still linked.
#include "gui/controls/slide_time_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "gui/controls/time_text.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace time_edit_tests {

std::string U8(const UString& S) { return core::UTF16ToUTF8(S); }
UString U16(const std::string& S) { return core::UTF8ToUTF16(S); }

// The same rules written from their description in another language, with
// Python's unbounded integers (so the cap shows as the only limit).
constexpr char kPythonTimes[] = R"PY(
import sys
DIG = "0123456789"
def isnum(s):
    return s != "" and all(c in DIG for c in s)
def ms_text(ms):
    s, a = divmod(ms, 1000)
    head = str(s) if s < 60 else "%d:%02d" % divmod(s, 60)
    return head + "." + (("%03d" % a).rstrip("0") or "0")
def text_ms(t):
    head, dot, tail = t.partition(".")
    frac = 0
    if dot:
        f = tail[:4]
        carry = 1 if len(f) == 4 and f[3] in "56789" else 0
        f = f[:3].ljust(3, "0")
        frac = int(f) + carry if isnum(f) else 0
    mins, colon, rest = head.partition(":")
    secs = 0
    if colon:
        secs = int(mins) * 60 if isnum(mins) else 0
    else:
        rest = head
    if isnum(rest):
        secs += int(rest)
    return min(secs * 1000 + frac, 2**31 - 1)
for line in open(sys.argv[1], encoding="utf-8"):
    kind, _, arg = line.rstrip("\n").partition(" ")
    print(ms_text(int(arg)) if kind == "m" else text_ms(arg))
)PY";

std::string RunPython(const std::string& Script, const std::string& Input) {
  const std::string dir = testing::TempDir();
  const std::string py = dir + "time_texts.py", in = dir + "time_texts.txt";
  std::ofstream(py) << Script;
  std::ofstream(in) << Input;
  std::string out;
  if (FILE* p = popen(("/usr/bin/python3 " + py + " " + in).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(TimeTexts, MatchAPythonVersionWrittenApart) {
  struct TMs {
    int32_t Ms;
    const char* Text;
  };
  const TMs named[] = {{5000, "5.0"}, {65250, "1:05.25"}, {3007, "3.007"}, {0, "0.0"}, {600000, "10:00.0"}};
  for (const TMs& c : named) EXPECT_EQ(U8(MsToTimeText(c.Ms)), c.Text) << c.Ms;
  EXPECT_EQ(U8(SecondsToTimeText(600)), "10:00");
  EXPECT_EQ(U8(SecondsToTimeText(65)), "1:05");
  struct TText {
    const char* Text;
    int32_t Ms;
  };
  const TText read[] = {{"1:05.25", 65250},
                        {"2.5", 2500},
                        {"0.0005", 1},
                        {"1:2:3", 60000},
                        {"abc", 0},
                        {"0.12345", 123},
                        {"0.1235", 124},
                        {"123456789012", 2147483647},
                        {"", 0},
                        {".5", 500},
                        {"1:", 60000},
                        {"99999999999999999999:59.9999", 2147483647}};
  for (const TText& c : read) EXPECT_EQ(TimeTextToMs(U16(c.Text)), c.Ms) << c.Text;

  // The same cases and a few thousand random ones through Python.
  std::mt19937 rng(150);
  std::vector<std::string> lines;
  for (const TMs& c : named) lines.push_back("m " + std::to_string(c.Ms));
  for (const TText& c : read) lines.push_back(std::string("t ") + c.Text);
  std::uniform_int_distribution<int32_t> ms(0, 2147483647), small(0, 4000000), len(0, 16), pick(0, 13);
  const char alphabet[] = "0123456789.:a ";
  for (int i = 0; i < 3000; ++i) {
    lines.push_back("m " + std::to_string(i % 2 ? ms(rng) : small(rng)));
    std::string t;
    for (int k = len(rng); k > 0; --k) t += alphabet[pick(rng)];
    while (!t.empty() && t.back() == ' ')
      t.pop_back();  // Python's line reading keeps them; ours too, but be plain
    lines.push_back("t " + t);
  }
  std::string input;
  for (const std::string& l : lines) input += l + "\n";
  std::istringstream got(RunPython(kPythonTimes, input));
  size_t checked = 0;
  for (const std::string& l : lines) {
    std::string want;
    ASSERT_TRUE(std::getline(got, want)) << "python3 stopped at " << l;
    const std::string arg = l.substr(2);
    const std::string ours =
        l[0] == 'm' ? U8(MsToTimeText(int32_t(std::stol(arg)))) : std::to_string(TimeTextToMs(U16(arg)));
    EXPECT_EQ(ours, want) << l;
    ++checked;
  }
  EXPECT_EQ(checked, lines.size());
}

TEST(TimeTexts, IsTimeTextTable) {
  struct TCase {
    const char16_t* Text;
    bool Want;
  };
  const TCase cases[] = {{u"", true},        {u"5", true},       {u"1:05.25", true}, {u"1:", true},
                         {u":", true},       {u".", true},       {u":.", true},      {u"12:34", true},
                         {u"1.2.3", false},  {u"1:2:3", false},  {u"1.2:3", false},  {u".:", false},
                         {u"1a", false},     {u" 1", false},     {u"1,5", false},    {u"-1", false},
                         {u"\u0661", false}, {u"\uFF11", false}, {u"1\u00B7", false}};
  for (const TCase& c : cases) EXPECT_EQ(IsTimeText(c.Text), c.Want) << U8(c.Text);
}

// Hostile texts: signs, exponents, other scripts' digits, NUL, a very long
// digit run and stray separators all read as the rules say, in bounded
// time, under a decimal-comma locale as under C (the texts never follow
// the locale, neither written nor read).
TEST(TimeTexts, HostileTextsReadAsTheRulesSayInAnyLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  struct TText {
    UString Text;
    int32_t Ms;
    bool IsTime;
  };
  const TText cases[] = {{u"1:2:3:4", 60000, false},
                         {u"::", 0, false},
                         {u"-", 0, false},
                         {u"+5", 0, false},
                         {u"1e3", 0, false},
                         {u"\u0663", 0, false},
                         {u"\uFF15", 0, false},
                         {UString(u"5\0", 2), 0, false},
                         {UString(1, u'\0'), 0, false},
                         {u"1,5", 0, false},
                         {u"2.", 2000, true},
                         {u":5", 5000, true},
                         {u".", 0, true},
                         {u"0.9995", 1000, true},
                         {u"59.9999", 60000, true},
                         {UString(100000, u'9'), 2147483647, true},
                         {UString(100000, u'0') + u"7.25", 7250, true},
                         {u"1:" + UString(100000, u'9'), 2147483647, true},
                         {u"0." + UString(100000, u'9'), 1000, true}};
  for (int pass = 0; pass < 2; ++pass) {
    std::optional<core::testing_tools::TGermanNumbers> comma;
    if (pass == 1) comma.emplace(german);
    for (const TText& c : cases) {
      const std::string name = U8(c.Text.substr(0, 12)) + " (" + std::to_string(c.Text.size()) + ")";
      EXPECT_EQ(TimeTextToMs(c.Text), c.Ms) << name << " pass " << pass;
      EXPECT_EQ(IsTimeText(c.Text), c.IsTime) << name << " pass " << pass;
    }
    EXPECT_EQ(U8(MsToTimeText(1234567)), "20:34.567") << pass;
    EXPECT_EQ(TimeTextToMs(u"20:34.567"), 1234567) << pass;
  }
}

// The 32-bit ends and negative times: written by their magnitude after a
// "-", never wrapped; the most negative 64-bit second count too.
TEST(TimeTexts, TheEndsOfTheRangeAreWrittenByTheirMagnitude) {
  struct TMs {
    int32_t Ms;
    const char* Text;
  };
  const TMs cases[] = {{2147483647, "35791:23.647"},
                       {-2147483647 - 1, "-35791:23.648"},
                       {-1, "-0.001"},
                       {-65250, "-1:05.25"},
                       {-1000, "-1.0"}};
  for (const TMs& c : cases) EXPECT_EQ(U8(MsToTimeText(c.Ms)), c.Text) << c.Ms;
  EXPECT_EQ(TimeTextToMs(MsToTimeText(2147483647)), 2147483647);
  EXPECT_EQ(TimeTextToMs(MsToTimeText(-5000)), 0) << "a sign is no time text";
  // 2^63 s = 153722867280912930 min 8 s.
  EXPECT_EQ(U8(SecondsToTimeText(std::numeric_limits<int64_t>::min())), "-153722867280912930:08");
  EXPECT_EQ(U8(SecondsToTimeText(std::numeric_limits<int64_t>::max())), "153722867280912930:07");
}

TEST(TimeTexts, AMillionRandomValuesReadBackAsThemselves) {
  std::mt19937 rng(4401);
  std::uniform_int_distribution<int32_t> any(0, 2147483647);
  int32_t failures = 0;
  for (int32_t v : {0, 1, 999, 1000, 59999, 60000, 3599999, 2147483647})
    failures += TimeTextToMs(MsToTimeText(v)) != v;
  for (int i = 0; i < 1000000; ++i) {
    const int32_t v = any(rng);
    if (TimeTextToMs(MsToTimeText(v)) != v && ++failures < 5)
      ADD_FAILURE() << v << " " << U8(MsToTimeText(v));
  }
  EXPECT_EQ(failures, 0);
}

// Counts event 1 of the edit it listens to.
struct TChangeCounter : os::TEventHandler {
  int N = 0;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { N += Tag == gui::ceChanged; }
};

class SlideTimeEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(400, 300);
    Root->SetFocused(true);
    Other = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    Other->SetTabStop(true);
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  TSlideTimeEdit* Make(int32_t Ms) {
    TSlideTimeEdit* e = CreateSlideTimeEdit(Root->CreateChildFrame());
    e->SetValue(Ms);
    auto counter = core::New<TChangeCounter>();
    e->GetEvents()->AddCodes({gui::ceChanged}, counter.Get());
    Counters.push_back(counter);
    return e;
  }
  int Changes(size_t I) const { return Counters[I]->N; }
  bool Send(int32_t Kind, uint16_t Key) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Key;
    key->Kind = Kind;
    Root->DispatchKeyboard(key.Get());
    return key->Handled;
  }
  void Type(const char16_t* Text) {
    for (; *Text; ++Text) Send(gui::kkChar, *Text);
  }
  void Key(uint16_t K) { Send(gui::kkKeyDown, K); }
  void Focus(TSlideTimeEdit* E) { E->TextControl()->SetFocus(); }

  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  gui::TFrameControl* Other = nullptr;
  std::vector<core::TRef<TChangeCounter>> Counters;
};

TEST_F(SlideTimeEdit, TypingAndEnterTakeTheTime) {
  TSlideTimeEdit* e = Make(5000);
  EXPECT_EQ(U8(e->GetText()), "5.0");
  Focus(e);
  ASSERT_TRUE(e->Focused);
  Type(u"1:5");
  EXPECT_EQ(U8(e->GetText()), "1:5");
  Key(13);
  EXPECT_FALSE(e->Focused);
  EXPECT_EQ(e->Value, 65000);
  EXPECT_EQ(U8(e->GetText()), "1:05.0");
  EXPECT_EQ(Changes(0), 1);
  // The control follows its text: the text's width plus 6.
  EXPECT_EQ(e->TextControl()->Width, e->TextControl()->NaturalWidth() + 1);
  EXPECT_EQ(e->Width, e->TextControl()->Width + 6);
  EXPECT_EQ(e->Height, e->TextControl()->Height + 4);
  EXPECT_EQ(e->TextControl()->GetPosition().X, 3);
  EXPECT_EQ(e->TextControl()->GetPosition().Y, 2);
}

TEST_F(SlideTimeEdit, TheFilterRefusesAnythingButTimeText) {
  struct TCase {
    const char16_t* Typed;
    const char* Shown;
  };
  const TCase cases[] = {{u"1.5a", "1.5"}, {u"1.5.", "1.5"}, {u"1.5:", "1.5"},
                         {u"2:3:", "2:3"}, {u"x", "1.0"},    {u"1:2.3", "1:2.3"}};
  for (const TCase& c : cases) {
    TSlideTimeEdit* e = Make(1000);
    Focus(e);
    Type(c.Typed);
    EXPECT_EQ(U8(e->GetText()), c.Shown) << U8(c.Typed);
    Other->SetFocus();
  }
}

TEST_F(SlideTimeEdit, ArrowsStepByHalfASecondNeverBelowZero) {
  struct TCase {
    int32_t Start;
    uint16_t Key;
    const char* Shown;
    int32_t Taken;
  };
  const TCase cases[] = {{400, 38, "0.9", 900}, {300, 40, "0.0", 0}, {65000, 40, "1:04.5", 64500}};
  for (const TCase& c : cases) {
    TSlideTimeEdit* e = Make(c.Start);
    Focus(e);
    Key(c.Key);
    EXPECT_EQ(U8(e->GetText()), c.Shown) << c.Start;
    EXPECT_EQ(e->Value, c.Start) << "the value waits for the focus to leave";
    EXPECT_EQ(e->TextControl()->Anchor, 0);
    EXPECT_EQ(e->TextControl()->Caret, int32_t(e->GetText().size()));
    Other->SetFocus();
    EXPECT_EQ(e->Value, c.Taken);
  }
}

TEST_F(SlideTimeEdit, EscapeRestoresThisAndEveryLinkedEdit) {
  TSlideTimeEdit* a = Make(1000);
  TSlideTimeEdit* b = Make(2000);
  TSlideTimeEdit* c = Make(3000);
  a->AddLink(b);
  a->AddLink(c);
  EXPECT_EQ(b->LinkCount, 1);
  Focus(a);
  Type(u"7");
  EXPECT_EQ(U8(b->GetText()), "7");
  EXPECT_EQ(U8(c->GetText()), "7");
  Key(27);
  EXPECT_FALSE(a->Focused);
  EXPECT_EQ(U8(a->GetText()), "1.0");
  EXPECT_EQ(U8(b->GetText()), "2.0");
  EXPECT_EQ(U8(c->GetText()), "3.0");
  EXPECT_EQ(a->Value + b->Value + c->Value, 6000);
  EXPECT_EQ(Changes(0) + Changes(1) + Changes(2), 0);
}

TEST_F(SlideTimeEdit, AFocusLossCommitsToAllLinkedEditsOnceEach) {
  TSlideTimeEdit* a = Make(1000);
  TSlideTimeEdit* b = Make(2000);
  TSlideTimeEdit* c = Make(2500);  // already the typed time: no event
  a->AddLink(b);
  a->AddLink(c);
  Focus(a);
  Type(u"2.5");
  Other->SetFocus();
  for (TSlideTimeEdit* e : {a, b, c}) {
    EXPECT_EQ(e->Value, 2500);
    EXPECT_EQ(U8(e->GetText()), "2.5");
  }
  EXPECT_EQ(Changes(0), 1);
  EXPECT_EQ(Changes(1), 1);
  EXPECT_EQ(Changes(2), 0);
  a->ClearLinks();
  EXPECT_EQ(b->LinkCount, 0);
  EXPECT_EQ(c->LinkCount, 0);
}

TEST_F(SlideTimeEdit, HideZeroHidesTheControlWhileTheValueIsZero) {
  TSlideTimeEdit* e = Make(100);
  e->SetHideZero(true);
  EXPECT_TRUE(e->GetVisible());
  e->SetValue(0);
  EXPECT_FALSE(e->GetVisible());
  e->SetValue(100);
  EXPECT_TRUE(e->GetVisible());
}

// An owner that frees linked edits without ClearLinks: the others' lists
// lose them and the counts they raised come down, so nothing later touches
// freed memory (ASan would see it once the handler scope returns it).
TEST_F(SlideTimeEdit, AFreedLinkedEditLeavesEveryListAndLowersItsCounts) {
  TSlideTimeEdit* a = Make(1000);
  TSlideTimeEdit* b = Make(2000);
  TSlideTimeEdit* c = Make(3000);
  a->AddLink(b);
  a->AddLink(c);
  b->AddLink(a);
  b->AddLink(c);
  b->AddLink(b);
  EXPECT_EQ(c->LinkCount, 2);
  EXPECT_EQ(a->LinkCount, 1);
  core::Free(b);
  ASSERT_EQ(a->Links().size(), 1u);
  EXPECT_EQ(a->Links()[0], c);
  EXPECT_EQ(c->LinkCount, 1) << "b's link to c is given back";
  EXPECT_EQ(a->LinkCount, 0) << "b's link to a is given back";
  // The freed memory goes back now; the rest must not reach it.
  delete Scope;
  Scope = new gui::THandlerScope;
  Focus(a);
  Type(u"4");
  Other->SetFocus();
  EXPECT_EQ(c->Value, 4000);
  a->ClearLinks();
  EXPECT_EQ(c->LinkCount, 0);
}

// How often each edit stands in the others' link lists, against its count.
void ExpectBalancedCounts(const std::vector<TSlideTimeEdit*>& Live) {
  for (TSlideTimeEdit* e : Live) {
    int32_t entries = 0;
    for (TSlideTimeEdit* o : Live) entries += int32_t(std::count(o->Links().begin(), o->Links().end(), e));
    EXPECT_EQ(e->LinkCount, entries);
  }
}

// A cycle a -> b -> c -> a with a self-link on a, freed in every order
// without ClearLinks: the survivors' lists and counts stay balanced, and a
// commit from the first survivor reaches only the living.
TEST_F(SlideTimeEdit, ALinkCycleFreedInEveryOrderStaysBalanced) {
  std::vector<int> order{0, 1, 2};
  do {
    std::vector<TSlideTimeEdit*> e{Make(1000), Make(2000), Make(3000)};
    e[0]->AddLink(e[1]);
    e[1]->AddLink(e[2]);
    e[2]->AddLink(e[0]);
    e[0]->AddLink(e[0]);
    ExpectBalancedCounts(e);
    std::vector<TSlideTimeEdit*> live = e;
    for (int k = 0; k < 2; ++k) {
      core::Free(e[size_t(order[size_t(k)])]);
      std::erase(live, e[size_t(order[size_t(k)])]);
      ExpectBalancedCounts(live);
      delete Scope;  // the freed memory goes back now
      Scope = new gui::THandlerScope;
      Focus(live[0]);
      Type(u"4");
      Other->SetFocus();
      for (TSlideTimeEdit* l : live) EXPECT_LE(l->LinkCount, 2);
    }
    EXPECT_EQ(live[0]->Value, 4000);
    core::Free(live[0]);
  } while (std::next_permutation(order.begin(), order.end()));
}

// Frees its target from a handler of event 1, once.
struct TFreeOnChange : os::TEventHandler {
  gui::TFrameControl* Target = nullptr;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    if (Tag != gui::ceChanged || !Target) return;
    gui::TFrameControl* t = std::exchange(Target, nullptr);
    core::Free(t);
  }
};

// An owner that rebuilds its rows from a handler of event 1 while a linked
// commit runs: the freed edit takes and fires nothing more, the survivors
// still take the time, and nothing touches freed memory.
TEST_F(SlideTimeEdit, FreeingEditsFromAChangeHandlerDuringACommit) {
  struct TCase {
    size_t Listener, Freed;  // 0 the focused edit, 1 and 2 its links
    bool SurvivorsTake;
    int FreedChanges;  // events the freed edit fired: only its own, before it went
  };
  const TCase cases[] = {{1, 1, true, 1}, {1, 2, true, 0}, {1, 0, true, 0}, {0, 0, true, 1}, {2, 1, true, 1}};
  for (const TCase& c : cases) {
    Counters.clear();
    std::vector<TSlideTimeEdit*> e{Make(1000), Make(2000), Make(3000)};
    e[0]->AddLink(e[1]);
    e[0]->AddLink(e[2]);
    core::TRef<TFreeOnChange> freer = core::New<TFreeOnChange>();
    freer->Target = e[c.Freed];
    e[c.Listener]->GetEvents()->AddCodes({gui::ceChanged}, freer.Get());
    Focus(e[0]);
    Type(u"4");
    Other->SetFocus();
    const std::string name = std::to_string(c.Listener) + " frees " + std::to_string(c.Freed);
    EXPECT_EQ(freer->Target, nullptr) << name;
    EXPECT_EQ(Changes(c.Freed), c.FreedChanges) << name;
    std::vector<TSlideTimeEdit*> live;
    for (size_t i = 0; i < 3; ++i) {
      if (i == c.Freed) continue;
      live.push_back(e[i]);
      EXPECT_EQ(Changes(i), c.SurvivorsTake ? 1 : 0) << name << ": edit " << i;
      if (c.SurvivorsTake) {
        EXPECT_EQ(e[i]->Value, 4000) << name << ": edit " << i;
      }
    }
    ExpectBalancedCounts(live);
    for (size_t i = 0; i < 3; ++i)
      if (i != c.Freed) core::Free(e[i]);
    delete Scope;
    Scope = new gui::THandlerScope;
  }
}

// Escape after a linked edit was freed reverts the rest; the wheel at the
// ends of the range stays in 0 .. 2147483647 ms whatever its delta.
TEST_F(SlideTimeEdit, EscapeAfterALinkWasFreedAndTheWheelAtTheEnds) {
  TSlideTimeEdit* a = Make(1000);
  TSlideTimeEdit* b = Make(2000);
  TSlideTimeEdit* c = Make(3000);
  a->AddLink(b);
  a->AddLink(c);
  Focus(a);
  Type(u"7");
  core::Free(b);
  delete Scope;
  Scope = new gui::THandlerScope;
  Key(27);
  EXPECT_EQ(U8(a->GetText()), "1.0");
  EXPECT_EQ(U8(c->GetText()), "3.0");
  EXPECT_EQ(a->Value + c->Value, 4000);
  struct TWheel {
    int32_t Start, Delta;
    const char* Shown;
  };
  const TWheel wheels[] = {{2147483647, 120, "35791:23.647"},
                           {2147483647, std::numeric_limits<int32_t>::max(), "35791:23.647"},
                           {2147483400, 1, "35791:23.647"},
                           {0, std::numeric_limits<int32_t>::min(), "0.0"},
                           {200, -1, "0.0"},
                           {1000, 0, "1.0"}};
  for (const TWheel& w : wheels) {
    a->SetValue(w.Start);
    Focus(a);
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = 4;
    m->WheelDelta = w.Delta;
    a->MouseEvent(m.Get());
    EXPECT_EQ(U8(a->GetText()), w.Shown) << w.Start << " " << w.Delta;
    Other->SetFocus();
  }
}

// A paste of a hundred thousand digits (or of text that is no time) into
// the focused edit: the filter decides in one pass, the commit saturates at
// the largest time, and the control stays within its MaxWidth.
TEST_F(SlideTimeEdit, HugePastesAreFilteredAndSaturate) {
  TSlideTimeEdit* e = Make(1000);
  e->SetMaxWidth(200);
  Focus(e);
  e->TextControl()->SelectAll();
  e->TextControl()->ReplaceSelection(u"12" + UString(100000, u'\uFF15'));
  EXPECT_EQ(U8(e->GetText()), "1.0") << "full-width digits are refused";
  e->TextControl()->SelectAll();
  const auto t0 = std::chrono::steady_clock::now();
  e->TextControl()->ReplaceSelection(UString(100000, u'9'));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
  EXPECT_GT(e->GetText().size(), 10000u) << "cut at most to the edit's own length limit";
  EXPECT_EQ(e->Width, 200);
  Other->SetFocus();
  EXPECT_EQ(e->Value, 2147483647);
  EXPECT_EQ(U8(e->GetText()), "35791:23.647");
  EXPECT_EQ(Changes(0), 1);
}

TEST_F(SlideTimeEdit, MaxWidthLimitsTheTextAndPaintOutlinesTheBox) {
  TSlideTimeEdit* e = Make(3599999);  // "59:59.999", wider than 20 pixels
  ASSERT_GT(e->Width, 20);
  e->SetMaxWidth(20);
  EXPECT_EQ(e->TextControl()->Width, 14);
  EXPECT_EQ(e->Width, 20);
  e->SetMaxWidth(-5);
  EXPECT_EQ(e->MaxWidth, 0);
  EXPECT_EQ(e->Width, e->TextControl()->NaturalWidth() + 7);
  // The one-pixel border in the border colour, the inside in the fill colour.
  e->NormalColors = {0xFF102030u, 0xFFF0E0D0u};
  gui::fixture::TPaintingCanvas canvas(e->Width, e->Height);
  canvas.Origin = {0, 0};
  canvas.ClipRect = {0, 0, e->Width, e->Height};
  canvas.BeginArea({0, 0, e->Width, e->Height});
  e->Paint(&canvas);
  canvas.EndArea();
  const std::vector<uint8_t> rgb = canvas.RgbBytes();
  auto at = [&](int32_t X, int32_t Y) {
    const size_t i = size_t((Y * e->Width + X) * 3);
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  };
  for (auto [x, y] : {std::pair{0, 0},
                      {e->Width - 1, 0},
                      {0, e->Height - 1},
                      {e->Width - 1, e->Height - 1},
                      {e->Width / 2, 0},
                      {0, e->Height / 2}})
    EXPECT_EQ(at(x, y), 0x102030u) << x << "," << y;
  EXPECT_EQ(at(1, 1), 0xF0E0D0u);
  EXPECT_EQ(at(e->Width - 2, e->Height - 2), 0xF0E0D0u);
}

// Freeing the edit that has the focus (an owner rebuilding its rows while
// the user types) takes nothing from the typed text and fires nothing.
TEST_F(SlideTimeEdit, FreeingTheFocusedEditIsQuiet) {
  TSlideTimeEdit* a = Make(1000);
  TSlideTimeEdit* b = Make(2000);
  a->AddLink(b);
  Focus(a);
  Type(u"9");
  core::Free(a);
  EXPECT_EQ(Changes(0), 0);
  EXPECT_EQ(b->Value, 2000);
  EXPECT_EQ(b->LinkCount, 0);
  EXPECT_EQ(Changes(1), 0);
}

}  // namespace time_edit_tests
}  // namespace controls
