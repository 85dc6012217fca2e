/*
 * Checks the stores that read and write program options through descriptors, short texts of the
 * form ":Section:Key:Default" that name a place and a fallback value. Most tests load a small ini
 * document from memory, put a store on top of it, and then look at what the store returns or at
 * the document's saved text. A key may also carry a test such as "bstyle=1", which lets several
 * radio buttons share one stored key. Later tests cover the text form of floats under a German
 * locale, stores bound to a single section, and controls that load, save and compare themselves
 * through their descriptor.
 */
#include "ini/option_stores.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "ini/tests/ini_test_support.h"

namespace ini {
namespace {

using testing_support::Bytes;
using testing_support::Load;
using testing_support::Text;

std::string OptionStoresU8(const core::UString& S) { return core::UTF16ToUTF8(S); }

// A document store whose empty section is "Main" (as the project's is).
class TMainStore : public TIniOptionsStore {
 public:
  using TIniOptionsStore::TIniOptionsStore;
  // The typed writers such as WriteInteger end up here, so one override redirects them all.
  // DoReadValue must map the empty section the same way, or a value written with "::key:" would
  // not be read back.
  void DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) override {
    TIniOptionsStore::DoWriteValue(Section.empty() ? u"Main" : Section, Key, Value);
  }
  void DoReadValue(TByteString& Value, const UString& Section, const UString& Key) override {
    TIniOptionsStore::DoReadValue(Value, Section.empty() ? u"Main" : Section, Key);
  }
};

// One descriptor and the parts expected from it. When Valid is false the three expected texts are
// not looked at.
struct DescriptorCase {
  const char16_t* Descriptor;
  bool Valid;
  const char* Section;
  const char* Key;
  const char* Default;
};

// The empty text before the leading colon counts as a part, so ":Forms:Preferences" has three and
// ":Main:sav_autosaveminutes:7" has four. A test such as "opt_bstyle=1" stays whole in the key at
// this stage; SplitOptionKeyValue is what cuts it.
TEST(OptionStoresTest, DescriptorsSplitIntoThreeOrFourParts) {
  const DescriptorCase cases[] = {
      {u":Main:sav_autosaveminutes:7", true, "Main", "sav_autosaveminutes", "7"},
      {u"::opt_scr_width:1920", true, "", "opt_scr_width", "1920"},
      {u":Forms:Preferences", true, "Forms", "Preferences", ""},
      {u"::opt_bstyle=1:1", true, "", "opt_bstyle=1", "1"},
      {u"::key:", true, "", "key", ""},
      {u"Main:key:1", false, "", "", ""},         // no leading colon
      {u":Main", false, "", "", ""},              // two parts
      {u":a:b:c:d", false, "", "", ""},           // five parts
      {u":Main:start:12:30", false, "", "", ""},  // a colon in the default
      {u"", false, "", "", ""},
      {u":", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(OptionStoresU8(c.Descriptor));
    // Filled beforehand with texts no case expects, so that a failed parse which changes an output
    // is noticed.
    UString section = u"s", key = u"k", fallback = u"d";
    ASSERT_EQ(ParseOptionKey(c.Descriptor, section, key, fallback), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(OptionStoresU8(section), c.Section);
      EXPECT_EQ(OptionStoresU8(key), c.Key);
      EXPECT_EQ(OptionStoresU8(fallback), c.Default);
      EXPECT_EQ(OptionStoresU8(GetOptionKeyDefaultText(c.Descriptor)), c.Default);
    } else {
      // Untouched outputs, an empty default.
      EXPECT_EQ(section, u"s");
      EXPECT_EQ(key, u"k");
      EXPECT_EQ(fallback, u"d");
      EXPECT_EQ(GetOptionKeyDefaultText(c.Descriptor), u"");
    }
  }
}

// A malformed descriptor does not even give its default: "Main:key:1" reads as empty, neither
// "stored" nor "1".
TEST(OptionStoresTest, InvalidDescriptorsReadEmptyWithoutDefaultAndWriteNothing) {
  auto doc = Load("[Main]\nkey=stored\n");
  auto store = core::New<TIniOptionsStore>(doc.Get());
  for (const char16_t* d : {u"Main:key:1", u":Main", u":Main:key:1:2", u":Main:key:12:30"}) {
    SCOPED_TRACE(OptionStoresU8(d));
    EXPECT_EQ(store->ReadString(d), u"");
    store->WriteString(d, u"new");
  }
  // Comparing the whole saved text also shows that no stray section or key was created. Saving
  // writes CRLF line ends although the input had LF.
  EXPECT_EQ(Text(doc->SaveToBytes(false)), "[Main]\r\nkey=stored\r\n");
}

TEST(OptionStoresTest, TestKeysTrimTheNameEndAndTheValueStart) {
  struct Case {
    const char16_t* In;
    const char16_t* Name;
    const char16_t* Value;
  } cases[] = {
      {u"bstyle=1", u"bstyle", u"1"},
      {u"bstyle \t= 1 ", u"bstyle", u"1 "},  // trailing blanks of the value stay
      {u" bstyle=", u" bstyle", u""},        // leading blanks of the name stay
      {u"a=b=c", u"a", u"b=c"},              // cut at the first "="
  };
  for (const auto& c : cases) {
    // The first argument is both input and output: it goes in as the whole key and comes back cut
    // down to the name.
    UString name = c.In, value;
    ASSERT_TRUE(SplitOptionKeyValue(name, value));
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(value, c.Value);
  }
  // Without a "=" the function returns false and touches neither argument, so a caller can go on
  // using the name as a plain key.
  UString plain = u"bstyle", value = u"x";
  EXPECT_FALSE(SplitOptionKeyValue(plain, value));
  EXPECT_EQ(plain, u"bstyle");
  EXPECT_EQ(value, u"x");
}

// An absent key and an empty value both give the default. A value that is present but no number
// gives 0 instead: "abc" with default 7 reads as 0.
TEST(OptionStoresTest, PlainKeysApplyTheDefaultOnlyToEmptyValues) {
  auto doc = Load("[Main]\nempty=\nletters=abc\n");
  auto store = core::New<TIniOptionsStore>(doc.Get());
  EXPECT_EQ(store->ReadInteger(u":Main:sav_autosaveminutes:7"), 7);  // absent
  EXPECT_EQ(store->ReadInteger(u":Main:empty:7"), 7);                // present, empty
  EXPECT_EQ(store->ReadInteger(u":Main:letters:7"), 0);              // malformed: no default
  EXPECT_EQ(store->ReadString(u":Forms:Preferences"), u"");
  // Section and key without regard to case.
  EXPECT_EQ(store->ReadString(u":MAIN:LETTERS:"), u"abc");
}

// The same descriptor "::opt_scr_width:1920" reads 800 from the keys before the first section in
// the plain store, and 1024 from [Main] in the mapped one.
TEST(OptionStoresTest, EmptySectionIsTheStoresDefaultPlace) {
  auto doc = Load("opt_scr_width=800\n[Main]\nopt_scr_width=1024\n");
  auto plain = core::New<TIniOptionsStore>(doc.Get());
  auto mapped = core::New<TMainStore>(doc.Get());
  EXPECT_EQ(plain->ReadInteger(u"::opt_scr_width:1920"), 800);
  EXPECT_EQ(mapped->ReadInteger(u"::opt_scr_width:1920"), 1024);
  mapped->WriteInteger(u"::opt_scr_height:1080", 768);
  EXPECT_EQ(doc->ReadInteger(u"Main", u"opt_scr_height", 0), 768);
}

// A descriptor "::name=x" reads "1" when the stored text equals x and "0" when it does not. With
// the key absent there is nothing to compare, so the descriptor's default is returned as it
// stands: "1" for the first button, empty for the second.
TEST(OptionStoresTest, TestDescriptorsDriveARadioGroup) {
  auto doc = Load("[Main]\n");
  auto store = core::New<TMainStore>(doc.Get());
  // Key absent: the first test's default checks it.
  EXPECT_EQ(Text(store->GetValueBytes(u"::bstyle=0:1")), "1");
  EXPECT_EQ(Text(store->GetValueBytes(u"::bstyle=1")), "");
  // From here on the key exists, so the default of "::bstyle=0:1" no longer counts and that button
  // reads "0".
  doc->WriteString(u"Main", u"bstyle", u"1");
  EXPECT_EQ(Text(store->GetValueBytes(u"::bstyle=0:1")), "0");
  EXPECT_EQ(Text(store->GetValueBytes(u"::bstyle=1")), "1");
  EXPECT_TRUE(store->ReadBool(u"::bstyle=1"));
  // Setting a test to "1" stores the test's own value, here "2", and not the "1" that was passed
  // in.
  store->SetValue(u"::bstyle=2", Bytes("1"));
  EXPECT_EQ(doc->ReadString(u"Main", u"bstyle", u""), u"2");
  // Anything but "1" writes nothing. An unchecked button must not overwrite the value its checked
  // neighbour has stored, so the buttons of a group can be saved in any order.
  store->SetValue(u"::bstyle=3", Bytes("0"));
  store->SetValue(u"::bstyle=3", Bytes("yes"));
  EXPECT_EQ(doc->ReadString(u"Main", u"bstyle", u""), u"2");
  // Blanks before the "=" leave the name; those after the value stay in the test.
  doc->WriteString(u"Main", u"mode", u"x");
  EXPECT_EQ(Text(store->GetValueBytes(u"::mode  =x:")), "1");
  EXPECT_EQ(Text(store->GetValueBytes(u"::mode=x  :")), "0");
  // The comparison is exact.
  EXPECT_EQ(Text(store->GetValueBytes(u"::mode=X:")), "0");
}

// The descriptor's default is "1", yet each stored text that is not exactly "1" reads false: the
// default does not stand in for a value that is present.
TEST(OptionStoresTest, ReadBoolIsTrueOnlyForTheOneCharacterOne) {
  struct Case {
    const char* Stored;
    bool Value;
  } cases[] = {{"1", true},   {"0", false},    {"01", false}, {"1 ", false},
               {" 1", false}, {"true", false}, {"2", false}};
  for (const auto& c : cases) {
    auto doc = Load("[Main]\n");
    // Written through the document and not as part of the loaded text, so the blanks in "1 " and "
    // 1" do not have to pass the ini parser.
    doc->WriteString(u"Main", u"k", core::UTF8ToUTF16(c.Stored));
    auto store = core::New<TMainStore>(doc.Get());
    EXPECT_EQ(store->ReadBool(u"::k:1"), c.Value) << c.Stored;
  }
}

TEST(OptionStoresTest, TypedWritersWriteTheirTexts) {
  auto doc = Load("[Main]\n");
  auto store = core::New<TMainStore>(doc.Get());
  store->WriteInteger(u"::i:", -42);
  store->WriteBool(u"::b:", true);
  store->WriteBool(u"::c:", false);
  store->WriteString(u"::s:", u"\u00e9t\u00e9");
  // WriteDefault stores the default named in the descriptor itself: "def" here, and an empty value
  // for "::e:".
  store->WriteDefault(u"::d:def");
  store->WriteDefault(u"::e:");
  EXPECT_EQ(Text(doc->SaveToBytes(false)),
            "[Main]\r\ni=-42\r\nb=1\r\nc=0\r\ns=\xc3\xa9t\xc3\xa9\r\nd=def\r\ne=\r\n");
  EXPECT_EQ(store->ReadString(u"::s:"), u"\u00e9t\u00e9");
  // An empty write keeps the key, with an empty value.
  store->WriteString(u"::i:5", u"");
  // The emptied key reads as the descriptor's 5, just as an absent one would; the next line shows
  // that the key is still there.
  EXPECT_EQ(store->ReadInteger(u"::i:5"), 5);
  EXPECT_NE(doc->FindSection(u"Main")->FindValue(u"i"), nullptr);
}

// Switches the process to a German locale (decimal comma), made into a
// private folder when the machine has none; the C locale comes back after.
class GermanLocale {
 public:
  // Nothing is reported when the locale cannot be had: setlocale then returns null and leaves the
  // locale unchanged. Each test that uses this class must therefore check decimal_point first, as
  // a run without the comma would prove nothing.
  GermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
    const std::string dir = testing::TempDir() + "xyl_ini_locales";
    ::mkdir(dir.c_str(), 0755);
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return;
    ::setenv("LOCPATH", dir.c_str(), 1);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
  }
  ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
};

// A value is written with sixteen decimals, then loses its trailing zeros and a point left at the
// end. So 3.0 goes from "3.0000000000000000" to "3", and -4e-17, which rounds to zero, becomes "0"
// without a sign.
TEST(OptionStoresTest, FloatsAreWrittenAndReadWithAPointInAnyLocale) {
  GermanLocale german;
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  struct Case {
    double Value;
    const char* Text;
  } cases[] = {{0.1, "0.1"},
               {2.5, "2.5"},
               {3.0, "3"},
               {1.0 / 3, "0.3333333333333333"},
               {-0.25, "-0.25"},
               {4e-17, "0"},
               {-4e-17, "0"},
               {0.0, "0"},
               {1e20, "100000000000000000000"},
               {123.456, "123.4560000000000031"}};  // as printf's "%.16f" gives it
  for (const auto& c : cases) {
    auto doc = Load("[Main]\n");
    auto store = core::New<TMainStore>(doc.Get());
    store->WriteFloat(u"::f:", c.Value);
    EXPECT_EQ(OptionStoresU8(doc->ReadString(u"Main", u"f", u"")), c.Text) << c.Value;
  }
  auto doc = Load("[Main]\nf=0.1\ng=1,5\n");
  auto store = core::New<TMainStore>(doc.Get());
  EXPECT_EQ(store->ReadFloat(u"::f:"), 0.1);
  // The text is refused as a whole: "1,5" gives 0 and not the 1 in front of the comma.
  EXPECT_EQ(store->ReadFloat(u"::g:"), 0.0);  // a comma is no decimal point
  // Not-a-number, infinity, and numbers too large for a double, whether written with an exponent
  // or as 100000 digits, read as 0, so no such value reaches the program through a stored option.
  auto hostile = Load("[Main]\nnan=nan\ninf=inf\nbig=1e400\nlong=" + std::string(100000, '7') + "\n");
  auto reader = core::New<TMainStore>(hostile.Get());
  for (const char16_t* key : {u"::nan:", u"::inf:", u"::big:", u"::long:"})
    EXPECT_EQ(reader->ReadFloat(key), 0.0) << OptionStoresU8(key);
}

TEST(OptionStoresTest, FloatTextsAgreeWithTheCLibrarysFixedSixteenDecimals) {
  // The C library's "%.16f" (decimal comma under this locale, taken back to
  // a point), trimmed as the store trims, for values of every magnitude.
  GermanLocale german;
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // The fixed seed makes a run repeatable, so a failing value turns up again.
  std::mt19937_64 random(20261218);
  std::vector<double> values = {
      DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, 0.5e-16, 1e-16, 0.99999999999999995, 9007199254740993.0,
      1e16,    0.1 + 0.2};
  for (int32_t i = 0; i < 4000; ++i) {
    // Random bits taken as a double reach all exponents, very large and very small; the infinities
    // and NaNs among them are dropped below.
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Every second value is a 53-bit whole number scaled by 2 to the power -90 to -11, so it stays
    // below 2 to the power 42. This puts many values where the sixteenth decimal decides the
    // rounding, which raw bits seldom hit.
    if (i % 2)
      value = std::ldexp(double(random() >> 11), int32_t(random() % 80) - 90) * (random() & 1 ? -1 : 1);
    if (std::isfinite(value)) values.push_back(value);
  }
  // Large enough for DBL_MAX, which has 309 digits before the separator; with sign, separator,
  // sixteen decimals and the terminator that makes 328 characters.
  std::vector<char> buffer(400);
  for (const double value : values) {
    std::snprintf(buffer.data(), buffer.size(), "%.16f", value);
    std::string expected(buffer.data());
    std::replace(expected.begin(), expected.end(), ',', '.');
    // The search stops at the point at the latest, so zeros of the whole part are kept:
    // "100.0000000000000000" becomes "100." here and "100" on the next line.
    expected.erase(expected.find_last_not_of('0') + 1);
    if (expected.back() == '.') expected.pop_back();
    if (expected == "-0") expected = "0";
    ASSERT_EQ(std::string(OptionFloatText(value).View()), expected) << value;
  }
}

// An item store is tied to one section and answers just to descriptors with an empty section name.
// Even ":Slide1:key:d", which names the very section it is bound to, gives the default.
TEST(OptionStoresTest, ItemStoresServeOnlyTheEmptySection) {
  auto doc = Load("[Slide1]\nkey=v\n");
  // A plain pointer obtained from doc, so doc has to stay alive as long as the store that uses it.
  TIniSection* slide = doc->FindSection(u"Slide1");
  auto bound = core::New<TItemOptionsStore>(slide);
  auto unbound = core::New<TItemOptionsStore>();
  EXPECT_EQ(bound->ReadString(u"::key:d"), u"v");
  EXPECT_EQ(bound->ReadString(u":Slide1:key:d"), u"d");
  bound->WriteString(u":Main:other:", u"x");
  bound->WriteString(u"::added:", u"y");
  EXPECT_EQ(unbound->ReadString(u"::key:d"), u"d");
  unbound->WriteString(u"::key:", u"z");
  // Of the three writes only "added" arrives: the one to ":Main:" names a section, and the unbound
  // store has nowhere to write.
  EXPECT_EQ(Text(doc->SaveToBytes(false)), "[Slide1]\r\nkey=v\r\nadded=y\r\n");
  // A document store without a document answers defaults and writes nothing.
  auto none = core::New<TIniOptionsStore>();
  EXPECT_EQ(none->ReadInteger(u"::w:1920"), 1920);
  none->WriteInteger(u"::w:", 1);
}

// A new key goes after the last plain key and before the first object block, so "b" does not land
// inside or behind "object M:Music". A section that does not exist yet is added after the last
// one.
TEST(OptionStoresTest, WritesAddKeysBeforeObjectBlocksAndSectionsAtTheEnd) {
  auto doc = Load("[Main]\na=1\nobject M:Music\nend\n[Other]\n");
  auto store = core::New<TMainStore>(doc.Get());
  store->WriteString(u"::b:", u"2");
  store->WriteString(u":New:c:", u"3");
  EXPECT_EQ(Text(doc->SaveToBytes(false)),
            "[Main]\r\na=1\r\nb=2\r\nobject M:Music\r\nend\r\n[Other]\r\n[New]\r\nc=3\r\n\r\n");
}

// A value control as the stores see it: a key and a text.
class TFakeProp : public TOptionControlProp {
 public:
  TFakeProp(UString AKey, UString AValue) : Key(std::move(AKey)), Value(std::move(AValue)) {}
  UString GetOptionKey() override { return Key; }
  UString GetOptionValue() override { return Value; }
  void SetOptionValue(const UString& Text) override {
    Value = Text;
    ++Sets;
  }
  // Public, so a test can assign Value directly to play the user's edit without counting as a call
  // to SetOptionValue.
  UString Key, Value;
  // Counts the calls, which tells a control that was skipped from one that was given the text it
  // already had.
  int32_t Sets = 0;
};

// Document is the stored state, Value the text the control shows, and Changed whether the two
// differ when read through Key.
struct ChangedCase {
  const char* Document;
  const char16_t* Key;
  const char16_t* Value;
  bool Changed;
};

// The control's text is compared with what the descriptor reads, not with the raw stored text.
// With bstyle=1 stored, "::bstyle=2" reads "0", so a control showing "0" is unchanged although the
// key holds "1".
TEST(OptionStoresTest, ControlsCompareWithWhatTheirDescriptorReads) {
  const ChangedCase cases[] = {
      // An untouched radio group on an absent key: the buttons without the
      // default are unchecked, which is what the store holds.
      {"[Main]\n", u"::bstyle=1", u"0", false},
      {"[Main]\n", u"::bstyle=2", u"0", false},
      {"[Main]\n", u"::bstyle=0:1", u"1", false},
      {"[Main]\n", u"::bstyle=0:1", u"0", true},
      {"[Main]\n", u"::bstyle=1", u"1", true},
      {"[Main]\nbstyle=1\n", u"::bstyle=1", u"1", false},
      {"[Main]\nbstyle=1\n", u"::bstyle=2", u"0", false},
      {"[Main]\nbstyle=1\n", u"::bstyle=2", u"1", true},
      // Plain keys compare their texts exactly: an empty stored text is no "0".
      {"[Main]\n", u"::check", u"0", true},
      {"[Main]\n", u"::check", u"", false},
      {"[Main]\n", u"::check:0", u"0", false},
      {"[Main]\nname=Abc\n", u"::name", u"abc", true},
      {"[Main]\nname=Abc\n", u"::name", u"Abc", false},
      // No key: never a change.
      {"[Main]\n", u"", u"x", false},
  };
  for (const ChangedCase& c : cases) {
    auto doc = Load(c.Document);
    auto store = core::New<TMainStore>(doc.Get());
    TFakeProp prop(c.Key, c.Value);
    bool changed = false;
    store->IsControlChanged(&prop, changed);
    EXPECT_EQ(changed, c.Changed) << c.Document << " " << OptionStoresU8(c.Key) << "=" << OptionStoresU8(c.Value);
    // Changed is only ever set.
    changed = true;
    // A control without a difference leaves a true flag as it is, so one flag can be passed along
    // a row of controls and tells at the end whether one of them changed.
    store->IsControlChanged(&prop, changed);
    EXPECT_TRUE(changed);
  }
}

TEST(OptionStoresTest, ControlsLoadAndSaveThroughTheirDescriptors) {
  auto doc = Load("[Main]\nbstyle=1\nname=x\n");
  auto store = core::New<TMainStore>(doc.Get());
  TFakeProp r0(u"::bstyle=0:1", u""), r1(u"::bstyle=1", u""), r2(u"::bstyle=2", u""), name(u"::name", u"");
  // A control without a key, like a caption: loading must not touch its text, which Sets shows by
  // staying 0.
  TFakeProp label(u"", u"keep");
  for (TFakeProp* p : {&r0, &r1, &r2, &name, &label}) store->LoadControl(p);
  EXPECT_EQ(r0.Value, u"0");
  EXPECT_EQ(r1.Value, u"1");
  EXPECT_EQ(r2.Value, u"0");
  EXPECT_EQ(name.Value, u"x");
  EXPECT_EQ(label.Sets, 0);
  r1.Value = u"0";
  r2.Value = u"1";
  name.Value = u"y";
  // r0 and r1 hold "0" and write nothing; r2 holds "1" and stores its own test value, so bstyle
  // ends as "2".
  for (TFakeProp* p : {&r0, &r1, &r2, &name, &label}) store->SaveControl(p);
  EXPECT_EQ(doc->ReadString(u"Main", u"bstyle", u""), u"2");
  EXPECT_EQ(doc->ReadString(u"Main", u"name", u""), u"y");
  // All three control functions accept a null pointer and do nothing; the flag passed with it
  // stays false.
  store->LoadControl(nullptr);
  store->SaveControl(nullptr);
  bool changed = false;
  store->IsControlChanged(nullptr, changed);
  EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace ini
