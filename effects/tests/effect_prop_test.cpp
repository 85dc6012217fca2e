/*
 * Checks the effect store and its slide entries: each test parses a small project text, puts an
 * effect manager over the parsed document and compares what the effects answer with fixed values.
 * An effect is either a block in the store or a reference that a slide entry holds by name, and
 * most tests follow how a question put to the reference reaches the store block or the store root.
 * Values live in the document's nodes, so a write through an effect shows up in later reads, and
 * the order of the steps within a test matters. The variant tests map flag texts to variant
 * numbers and back, and feed in oversized, malformed and circular stores that must still end. Two
 * tests compare whole sets of answers instead, one against trying each variant number and one
 * against an external script.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/date_time.h"
#include "effects/effect_manager.h"
#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

using test_support::Document;
using test_support::Text;
using test_support::Utf8;

// A store with two built-in effects, a slide entry referring to gates in
// other capitals and one slide without an entry.
constexpr char kPropProject[] =
    "[Main]\n"
    "object TheEffect:AnEffect\n"
    "  time=2000\n"
    "  object dissolve:dissolve\n"
    "    caption=Dissolve\n"
    "    stdidx=5\n"
    "    key=checked\n"
    "    checked=1\n"
    "  end\n"
    "  object gates:gates\n"
    "    caption=Gates\n"
    "    smoothline=3.5\n"
    "    key=action,direction\n"
    "    action=10\n"
    "    direction=0110\n"
    "  end\n"
    "end\n"
    "[Times]\n"
    "opt_slidescount=4\n"
    "[Slide1]\n"
    "object TheEffect:AnEffect\n"
    "  ref=GATES\n"
    "end\n"
    "[Slide2]\n"
    "object TheEffect:AnEffect\n"
    "  ref=defowntime\n"
    "end\n"
    "[Slide3]\n"
    "object TheEffect:AnEffect\n"
    "  ref=nowhere\n"
    "end\n"
    "[Slide4]\n"
    "Other=1\n";

// Keeps a parsed document and its manager together for one test. Doc must stay declared before
// Manager: members are built in declaration order, and the manager is constructed from Doc.Get().
struct TStore {
  core::TRef<ini::TIniFile> Doc;
  core::TRef<TXYLEffectManager> Manager;
  // Without arguments the store is built from kPropProject. NoCreate goes through as the manager's
  // last constructor argument.
  explicit TStore(std::string_view Text = kPropProject, bool NoCreate = false)
      : Doc(Document(Text)), Manager(core::New<TXYLEffectManager>(Doc.Get(), 0, 0, NoCreate)) {}
  TEffectProp* Find(const core::UString& Name) { return Manager->FindEffect(Name); }
  // Slide numbers start at 0 here but at 1 in the section names, so Slide(0) is the entry in
  // [Slide1].
  TEffectProp* Slide(int32_t I) { return Manager->GetSlideEffect(I); }
};

// --- Flag texts ------------------------------------------------------------------------

TEST(EffectFlags, FlagTextState) {
  // The result is 0 for a text with no '1', 2 for one with '1' and no '0', and 1 for one with
  // both. Other characters count as neither: "1x1" is still 2 and "0x1" is 1.
  const struct {
    const char16_t* Text;
    int32_t State;
  } cases[] = {{u"", 0},    {u"0", 0},   {u"000", 0}, {u"1", 2},   {u"111", 2}, {u"110", 1},
               {u"011", 1}, {u"1x1", 2}, {u"x", 0},   {u"0x1", 1}, {u"10", 1},  {u"01", 1}};
  for (const auto& c : cases) EXPECT_EQ(FlagTextState(c.Text), c.State) << Utf8(c.Text);
}

// States 0 and 2 fill the text with '0' or '1' at its own length. State 1 leaves a single '1': the
// first one present stays, so "0110" becomes "0100", and if there is none the first character
// becomes '1', so "000" becomes "100". An empty text grows to one flag, a character such as the
// 'x' in "1x1" stays where it is, and the out-of-range state 3 changes nothing.
TEST(EffectFlags, SetFlagText) {
  const struct {
    const char16_t* Text;
    int32_t State;
    const char* Result;
  } cases[] = {
      {u"0110", 1, "0100"}, {u"000", 1, "100"}, {u"", 2, "1"},      {u"", 0, "0"},      {u"", 1, "1"},
      {u"0110", 0, "0000"}, {u"0110", 2, "1111"}, {u"0110", 3, "0110"}, {u"1x1", 1, "1x0"}, {u"x", 1, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(SetFlagText(c.Text, c.State)), c.Result) << Utf8(c.Text);
}

TEST(EffectFlags, DescriptorFields) {
  // The list repeats "id" in two capitalisations and holds one part without a colon. The first
  // match wins whatever its case, so the answer is "speed_key" and not "second", while "bad" has
  // no value to give and reads as empty, just like a missing field.
  const core::TCommaList parts = core::TCommaList::SplitStr(u"name:Speed;ID:speed_key;type:int;bad;id:second", ';');
  EXPECT_EQ(Utf8(GetDescriptorField(parts, u"id")), "speed_key");
  EXPECT_EQ(Utf8(GetDescriptorField(parts, u"TYPE")), "int");
  EXPECT_EQ(Utf8(GetDescriptorField(parts, u"bad")), "");
  EXPECT_EQ(Utf8(GetDescriptorField(parts, u"missing")), "");
}

TEST(EffectFlags, RemoveItemsNotIn) {
  // The accented name checks that matching ignores case beyond ASCII too: the list below spells it
  // with the opposite capitals.
  const auto doc = Document("[S]\nAlpha=1\nbeta=2\n\u00C9t\u00E9=3\nGamma=4\n; note\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  const int32_t before = s->Count();
  // The return value is the number of items removed. It is compared with the count taken before,
  // so the expectation does not depend on how many items the parser makes of the note and the
  // blank line. "delta" matches nothing and has no effect.
  EXPECT_EQ(RemoveItemsNotIn(s, {u"ALPHA", u"\u00E9T\u00C9", u"", u"delta"}), before - 3);
  ASSERT_EQ(s->Count(), 3);  // Alpha, Été and the empty-named blank line kept by ""
  EXPECT_EQ(Utf8(s->Item(0)->GetName()), "Alpha");
  EXPECT_EQ(Utf8(s->Item(1)->GetName()), "\u00C9t\u00E9");
}

// --- Names, types, parameters ---------------------------------------------------------------

TEST(EffectProp, NamesAndTypes) {
  TStore store;
  TEffectProp* gates = store.Find(u"GATES");
  ASSERT_NE(gates, nullptr);
  EXPECT_FALSE(gates->IsReference());
  EXPECT_EQ(Utf8(gates->GetName()), "gates");
  EXPECT_EQ(Utf8(store.Find(u"DISSOLVE")->GetName()), "dissolve");
  TEffectProp* slide = store.Slide(0);
  ASSERT_NE(slide, nullptr);
  EXPECT_TRUE(slide->IsReference());
  EXPECT_EQ(Utf8(slide->GetName()), "gates");  // case-folded "ref"
  EXPECT_EQ(Utf8(slide->GetEffectType()), "gates");
  // A reference whose name is not in the store still answers with that name as its type.
  EXPECT_EQ(Utf8(store.Slide(2)->GetEffectType()), "nowhere");

  // An effect with a "stdidx" item answers with it, and gates, which has none, gives -1 both
  // directly and through its reference. A slide naming "defowntime" gives 1 and one naming an
  // unknown effect gives 2. The built-in "default" entry itself gives -1, although a slide that
  // refers to it gives 0, as the second document below shows. The free function takes a null
  // effect and answers -1.
  const struct {
    TEffectProp* Effect;
    int32_t Index;
  } indexes[] = {
      {store.Find(u"dissolve"), 5}, {gates, -1}, {slide, -1}, {store.Slide(1), 1}, {store.Slide(2), 2},
      {store.Find(u"default"), -1}, {nullptr, 3},
  };
  for (const auto& c : indexes) EXPECT_EQ(GetTypeIndex(c.Effect), c.Index) << Utf8(GetName(c.Effect));
  // The first store has no slide naming "default" or "quick", so a second one covers those names.
  // The capital in "Default" must make no difference.
  const auto refs = Document(
      "[Main]\nobject TheEffect:AnEffect\nend\n[Times]\nopt_slidescount=3\n"
      "[Slide1]\nobject TheEffect:AnEffect\n  ref=Default\nend\n"
      "[Slide2]\nobject TheEffect:AnEffect\n  ref=quick\nend\n"
      "[Slide3]\nobject TheEffect:AnEffect\n  ref=defowntime\nend\n");
  const auto manager = core::New<TXYLEffectManager>(refs.Get(), 0, 0);
  EXPECT_EQ(manager->GetSlideEffect(0)->GetTypeIndex(), 0);
  EXPECT_EQ(manager->GetSlideEffect(1)->GetTypeIndex(), 3);
  EXPECT_EQ(manager->GetSlideEffect(2)->GetTypeIndex(), 1);
}

TEST(EffectProp, ParametersFallBack) {
  TStore store;
  TEffectProp* slide = store.Slide(0);
  // The entry names gates in other capitals and has no smoothline of its own.
  EXPECT_EQ(slide->FindParam(u"smoothline", false), nullptr);
  // FindParam with false stops at the entry and finds nothing, while GetParamValue goes on to the
  // store effect that the entry names.
  EXPECT_EQ(Utf8(slide->GetParamValue(u"smoothline")), "3.5");
  EXPECT_EQ(Utf8(slide->GetParamValue(u"caption")), "Gates");
  // A store effect's time is the store root's.
  TEffectProp* gates = store.Find(u"gates");
  EXPECT_EQ(Utf8(gates->GetParamValue(u"Time")), "2000");
  // The redirection of "time" to the store root holds even with false, and the very same item
  // comes back, not a copy. That is why writing the time of one store effect further down changes
  // the default time.
  EXPECT_EQ(gates->FindParam(u"TIME", false), store.Manager->GetStoreRoot()->FindValue(u"time"));
  // A missing store effect: the store root's values.
  EXPECT_EQ(Utf8(store.Slide(2)->GetParamValue(u"time")), "2000");
  EXPECT_EQ(Utf8(store.Slide(2)->GetParamValue(u"caption")), "");
  // Built-in entries stand alone: no time item; "defowntime" reads the root's.
  EXPECT_EQ(store.Find(u"default")->FindParam(u"time", true), nullptr);
  EXPECT_EQ(Utf8(store.Find(u"default")->GetParamValue(u"time")), "");
  EXPECT_EQ(Utf8(store.Find(u"defowntime")->GetParamValue(u"time")), "2000");
  EXPECT_EQ(Utf8(GetParamValue(nullptr, u"time")), "");

  // Writing "caption" through the reference writes the store effect too.
  EXPECT_TRUE(slide->SetParamValue(u"caption", u"Doors"));
  // Both nodes are read directly, past the fallback. Reading through the slide alone could not
  // tell a value stored in the entry from one found in gates.
  EXPECT_EQ(Utf8(ini::GetValue(gates->GetNode()->FindValue(u"caption"))), "Doors");
  EXPECT_EQ(Utf8(ini::GetValue(slide->GetNode()->FindValue(u"caption"))), "Doors");
  EXPECT_TRUE(gates->SetParamValue(u"time", u"1500"));  // a store effect's "time" is the root's
  EXPECT_EQ(store.Manager->GetDefaultTime(), 1500);
  // Set after the writes above, which need it off. A refused write returns false and must leave no
  // item behind, which the last line checks.
  store.Manager->ReadOnly = true;
  EXPECT_FALSE(slide->SetParamValue(u"smoothline", u"9"));
  EXPECT_EQ(slide->FindParam(u"smoothline", false), nullptr);
}

TEST(EffectProp, Durations) {
  TStore store;
  EXPECT_EQ(store.Find(u"gates")->GetDuration(), 2000);
  // gates answers 2000 by way of the store root, but a reference to it does not inherit that time:
  // without a "time" item of its own it lasts 0.
  EXPECT_EQ(store.Slide(0)->GetDuration(), 0);  // no own time
  // "defowntime" without a time in a store with a checked effect: the
  // default time, which the entry now holds.
  TEffectProp* own = store.Slide(1);
  // Asking for the duration has a side effect: the entry receives a "time" item with the default
  // of that moment. From then on the entry is cut off from the default, so raising it to 2500
  // leaves the answer at 2000.
  EXPECT_EQ(own->GetDuration(), 2000);
  EXPECT_EQ(Utf8(ini::GetValue(own->GetNode()->FindValue(u"time"))), "2000");
  store.Manager->SetDefaultTime(u"2500");
  EXPECT_EQ(own->GetDuration(), 2000);
  // Nothing checked: no transition plays.
  store.Find(u"dissolve")->Uncheck();
  // Both store effects have to be unchecked. With either one left, AnyEffectChecked stays true and
  // the entry would go on answering with its stored 2000.
  store.Find(u"gates")->Uncheck();
  EXPECT_FALSE(store.Manager->AnyEffectChecked());
  EXPECT_EQ(own->GetDuration(), 0);
  // The store holds a checked effect so that the 0 expected for "quick" comes from its name and
  // not from an unchecked store. "default" takes the root's 1200.
  const auto doc = Document("[Main]\nobject TheEffect:AnEffect\n  time=1200\n  object x:dissolve\n    checked=1\n"
                            "  end\nend\n[Times]\nopt_slidescount=2\n[Slide1]\nobject TheEffect:AnEffect\n"
                            "  ref=default\nend\n[Slide2]\nobject TheEffect:AnEffect\n  ref=quick\nend\n");
  const auto manager = core::New<TXYLEffectManager>(doc.Get(), 0, 0);
  EXPECT_EQ(manager->GetSlideEffect(0)->GetDuration(), 1200);
  EXPECT_EQ(manager->GetSlideEffect(1)->GetDuration(), 0);
  EXPECT_EQ(GetDuration(nullptr), 0);
}

// --- Check states ------------------------------------------------------------------------

TEST(EffectProp, CheckStates) {
  TStore store;
  TEffectProp* gates = store.Find(u"gates");
  EXPECT_EQ(gates->GetCheckState(), 1);  // "10" and "0110" are both mixed
  // State 2 has to reach both names in the "key" item, and each text keeps its own length: two
  // flags in "action", four in "direction".
  gates->SetChecked(2);
  EXPECT_EQ(Utf8(gates->GetNode()->ReadValueString(u"action", {})), "11");
  EXPECT_EQ(Utf8(gates->GetNode()->ReadValueString(u"direction", {})), "1111");
  EXPECT_EQ(gates->GetCheckState(), 2);
  gates->SetChecked(1);
  // Going from full to mixed keeps the first flag and clears the rest, so "1111" becomes "1000"
  // and the earlier "0110" is not restored.
  EXPECT_EQ(Utf8(gates->GetNode()->ReadValueString(u"direction", {})), "1000");
  gates->Uncheck();
  EXPECT_EQ(gates->GetCheckState(), 0);
  EXPECT_FALSE(gates->IsChecked());
  TEffectProp* dissolve = store.Find(u"dissolve");
  EXPECT_EQ(dissolve->GetCheckState(), 2);
  dissolve->Uncheck();
  EXPECT_EQ(Utf8(dissolve->GetNode()->ReadValueString(u"checked", {})), "0");
  // The reference reads its own copies of the store effect's keys.
  TEffectProp* slide = store.Slide(0);
  // The list of key names comes from gates, but the flags are read in the entry's own node. The
  // entry has neither "action" nor "direction", so two keys go together with state 0.
  EXPECT_EQ(slide->GetKeyList().Count(), 2);
  EXPECT_EQ(slide->GetCheckState(), 0);
  slide->SetChecked(2);
  // The entry had no "action" text, so the missing text is treated as an empty one and grows to
  // the single flag "1". It does not take over the two-flag width that gates uses.
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"action", {})), "1");
  EXPECT_EQ(store.Slide(2)->GetKeyList().Count(), 0);
  EXPECT_EQ(GetCheckState(nullptr), 0);
  // dissolve was unchecked above, so state 0 after SetChecked(2) shows that the write was dropped.
  store.Manager->ReadOnly = true;
  dissolve->SetChecked(2);
  EXPECT_EQ(dissolve->GetCheckState(), 0);
}

// --- Variants ------------------------------------------------------------------------------

constexpr char kCustomStore[] =
    "[Main]\n"
    "object TheEffect:AnEffect\n"
    "  time=2000\n"
    "  object {C1}:custom\n"
    "    sectionfield=first,second\n"
    "    key=first,second\n"
    "    first=01\n"
    "    second=010\n"
    "    slide_10_100={V0}\n"
    "    slide_01_010={V4}\n"
    "  end\n"
    "  object {C2}:Custom\n"
    "    sectionfield=mainprop\n"
    "    key=mainprop\n"
    "    mainprop=00100000\n"
    "    slide_10000000={M0}\n"
    "    slide_00100000={M2}\n"
    "  end\n"
    "  object {C3}:custom\n"
    "    key=checked\n"
    "    checked=1\n"
    "  end\n"
    "end\n"
    "[effect_{M2}]\n"
    "object Container:Root\n"
    "end\n";

// A variant number is a mixed-radix number with one digit per name in "sectionfield", and the last
// name varies fastest. The text's length is the number of choices and the place of its '1' is the
// digit. Here first has 2 choices and second has 3, which makes 6 variants, and slide_01_010 has
// the digits 1 and 1, so it is 1 * 3 + 1 = 4.
TEST(EffectVariants, MixedRadixNames) {
  TStore store(kCustomStore);
  TEffectProp* effect = store.Find(u"{c1}");
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->GetVariantCount(), 6);
  ASSERT_NE(effect->GetVariantItem(4), nullptr);
  EXPECT_EQ(Utf8(effect->GetVariantItem(4)->GetName()), "slide_01_010");
  EXPECT_EQ(Utf8(effect->GetVariantItem(0)->GetName()), "slide_10_100");
  EXPECT_EQ(effect->GetVariantItem(5), nullptr);  // slide_01_001 is not stored
  EXPECT_EQ(effect->GetVariantItem(-1), nullptr);
  // The stored flags are first=01 and second=010, the digits of variant 4. A variant counts as
  // checked when its flag is set in both keys, so the other five are not.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(effect->IsVariantChecked(i), i == 4) << i;
}

// The variants read from an entry's items are exactly those that trying
// every variant number finds an item for: names in any case, the first of
// two alike, and no malformed name or variant past the count.
TEST(EffectVariants, VariantsWithItemsAgreeWithTryingEach) {
  // O1 has 3 choices for a and 2 for b. Its malformed names each break one rule: two flags set,
  // none set, a wrong width, a trailing or wrong separator, a letter among the flags, or a missing
  // key. The object slide_100_01 would be variant 1 by its name, but it is an object and not a
  // value. O4 has thirteen keys of two choices, enough to pass the bound on the count.
  const std::string odd =
      "  object {O1}:custom\n    sectionfield=a,b\n    key=a,b\n    a=001\n    b=10\n"
      "    SLIDE_010_01={X1}\n    slide_010_01={X2}\n    slide_100_10={X3}\n    slide_001_10={X4}\n"
      "    slide_011_10={X5}\n    slide_000_10={X6}\n    slide_01_10={X7}\n    slide_0010_10={X8}\n"
      "    slide_001_10_={X9}\n    slide_001-10={XA}\n    slide_0a1_10={XB}\n    slide_001={XC}\n"
      "    object slide_100_01:Folder\n    end\n  end\n"
      "  object {O2}:custom\n    sectionfield=a,,b\n    key=a\n    a=11\n    b=111\n"
      "    slide_01_001={Y1}\n    slide_10_100={Y2}\n  end\n"
      "  object {O3}:custom\n    sectionfield=a,b\n    key=a\n    a=11\n    b=\n    slide_10_={Z1}\n  end\n"
      "  object {O4}:custom\n    sectionfield=a,b,c,d,e,f,g,h,i,j,k,l,m\n    key=a\n"
      "    a=11\n    b=11\n    c=11\n    d=11\n    e=11\n    f=11\n    g=11\n    h=11\n    i=11\n    j=11\n"
      "    k=11\n    l=11\n    m=11\n"
      "    slide_10_10_10_10_10_10_10_10_10_10_10_10_01={W1}\n    slide_01_10_10_10_10_10_10_10_10_10_10_10_10={W2}\n"
      "  end\n";
  std::string text = kCustomStore;
  // The extra blocks go in front of the "end" that closes the store object. Placed after it they
  // would lie outside the store and Find would not reach them.
  text.insert(text.find("end\n[effect_"), odd);
  // Both creation modes are tried because GetVariantItem can supply an item that the text lacks,
  // such as slide_1 for an effect without variant keys. The two ways of listing must agree either
  // way.
  for (bool noCreate : {true, false}) {
    TStore store(text, noCreate);
    for (const char16_t* name : {u"{C1}", u"{C2}", u"{C3}", u"{O1}", u"{O2}", u"{O3}", u"{O4}"}) {
      TEffectProp* effect = store.Find(name);
      ASSERT_NE(effect, nullptr) << Utf8(name);
      std::vector<int32_t> tried;
      for (int32_t i = 0; i < effect->GetVariantCount(); ++i)
        if (effect->GetVariantItem(i)) tried.push_back(i);
      EXPECT_EQ(effect->VariantsWithItems(), tried) << Utf8(name);
    }
    // By the digits of a and b, slide_100_10 is 0 * 2 + 0 = 0, slide_010_01 is 1 * 2 + 1 = 3 and
    // slide_001_10 is 2 * 2 + 0 = 4. The second spelling of variant 3 adds no second entry.
    EXPECT_EQ(store.Find(u"{O1}")->VariantsWithItems(), (std::vector<int32_t>{0, 3, 4}));
    // Thirteen keys of two choices would make 8192 variants, so the count stops at the bound. The
    // item with '01' in the last key is variant 1, and the one with '01' in the first key is 2^12
    // = 4096.
    EXPECT_EQ(store.Find(u"{O4}")->GetVariantCount(), kMaxVariantCount);
    EXPECT_EQ(store.Find(u"{O4}")->VariantsWithItems(), (std::vector<int32_t>{1}));  // the other lies past the count
  }
}

TEST(EffectVariants, OneKeyOfEight) {
  TStore store(kCustomStore);
  TEffectProp* effect = store.Find(u"{C2}");
  EXPECT_EQ(effect->GetVariantCount(), 8);
  EXPECT_EQ(Utf8(effect->GetVariantItem(0)->GetName()), "slide_10000000");
  EXPECT_EQ(Utf8(effect->GetVariantItem(2)->GetName()), "slide_00100000");
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(effect->IsVariantChecked(i), i == 2) << i;
  // A number equal to the count is out of range and answers false.
  EXPECT_FALSE(effect->IsVariantChecked(8));
  // With false a missing section is reported as null. Variant 0 names {M0}, which has no section
  // in the document, while {M2} has one.
  EXPECT_EQ(effect->GetVariantSection(0, false), nullptr);
  EXPECT_EQ(effect->GetVariantSection(2, false), store.Doc->FindSection(u"effect_{M2}"));
  const auto checked = core::New<ini::TIniSection>(false);
  effect->WriteCheckedVariants(checked.Get());
  ASSERT_EQ(checked->Count(), 1);
  // The list names checked variants by the value of their slide item, not by the item's own name
  // or the variant number.
  EXPECT_EQ(Utf8(checked->Item(0)->GetName()), "{M2}");
  // All flags are cleared first so that reading the list back has something to restore. Otherwise
  // the flag would be set whether or not ReadCheckedVariants did its work.
  effect->Uncheck();
  EXPECT_EQ(Utf8(effect->GetNode()->ReadValueString(u"mainprop", {})), "00000000");
  effect->ReadCheckedVariants(checked.Get());
  EXPECT_EQ(Utf8(effect->GetNode()->ReadValueString(u"mainprop", {})), "00100000");
}

TEST(EffectVariants, WithoutVariantKeys) {
  TStore store(kCustomStore);
  TEffectProp* effect = store.Find(u"{C3}");
  EXPECT_EQ(effect->GetVariantCount(), 1);
  EXPECT_EQ(effect->GetVariantKeys().Count(), 0);
  // Confirms that the text holds no slide_1, so the item that follows can only come from
  // GetVariantItem.
  ASSERT_EQ(effect->GetNode()->FindValue(u"slide_1"), nullptr);
  ini::TIniItem* item = effect->GetVariantItem(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Utf8(item->GetName()), "slide_1");
  // The supplied value is the effect's own name in folded case, {c3} for the stored {C3}.
  EXPECT_EQ(Utf8(item->GetValue()), "{c3}");
  EXPECT_EQ(effect->GetVariantItem(1), nullptr);
  // With no variant keys, the single variant follows the check state of the effect itself, so
  // unchecking the effect unchecks variant 0.
  EXPECT_TRUE(effect->IsVariantChecked(0));
  effect->Uncheck();
  EXPECT_FALSE(effect->IsVariantChecked(0));
  // "sectionfield" = "checked" means no variant keys as well.
  effect->SetParamValue(u"sectionfield", u"CHECKED");
  EXPECT_EQ(effect->GetVariantKeys().Count(), 0);
  EXPECT_EQ(store.Find(u"default")->GetVariantCount(), 0);  // not custom
}

TEST(EffectVariants, BadKeysStayBounded) {
  // Ten keys of 100 choices: 10^20 variants as the keys tell it.
  std::string keys, values;
  for (int k = 0; k < 10; ++k) {
    keys += (k ? "," : "") + std::string("k") + char('0' + k);
    values += "    k" + std::string(1, char('0' + k)) + "=" + std::string(100, '1') + "\n";
  }
  // The "key" item gets the first two characters of the list, that is k0. Variant keys come from
  // "sectionfield", so the other nine still count as factors.
  TStore store("[Main]\nobject TheEffect:AnEffect\n  object {X}:custom\n    sectionfield=" + keys + "\n    key=" +
               keys.substr(0, 2) + "\n" + values + "  end\nend\n");
  TEffectProp* effect = store.Find(u"{X}");
  // The product 10^20 does not fit in 64 bits, so the bound has to take effect while the factors
  // are being multiplied. Clamping a finished product would work on an overflowed number.
  EXPECT_EQ(effect->GetVariantCount(), kMaxVariantCount);
  int32_t checked = 0;
  // All the key texts consist of ones, so whichever digits a variant has, its flags are set and it
  // counts as checked.
  for (int32_t i = 0; i < effect->GetVariantCount(); ++i) checked += effect->IsVariantChecked(i);
  EXPECT_EQ(checked, kMaxVariantCount);
  const auto list = core::New<ini::TIniSection>(false);
  effect->WriteCheckedVariants(list.Get());
  EXPECT_EQ(list->Count(), 0);  // no variant has an item
  // A key of more choices than any name may hold makes no variants.
  effect->SetParamValue(u"k0", core::UString(20000, u'0'));
  EXPECT_EQ(effect->GetVariantCount(), 0);
  EXPECT_EQ(effect->GetVariantItem(3), nullptr);
}

TEST(EffectVariants, ManyVariantKeysMakeNoVariants) {
  // Twelve keys of two choices give 4096 variants; every loop over them reads
  // each key the effect names once per variant, so a "sectionfield" of 10^5
  // further names (no items: they add no factor) would cost 4096 x 10^5
  // lookups per loop. Such an effect has no variants.
  std::string keys, values;
  for (int k = 0; k < 12; ++k) {
    keys += "k" + std::to_string(k) + ",";
    values += "    k" + std::to_string(k) + "=11\n";
  }
  for (int k = 0; k < 100000; ++k) keys += "m" + std::to_string(k) + ",";
  const std::string store = "[Main]\nobject TheEffect:AnEffect\n  object {X}:custom\n    sectionfield=" + keys +
                            "\n    key=k0\n" + values + "    slide_11_11_11_11_11_11_11_11_11_11_11_11={S}\n  end\nend\n";
  TStore project(store + "[Times]\nopt_slidescount=1\n[Slide1]\nobject TheEffect:AnEffect\n  ref={x}\nend\n");
  TStore library(store);
  TEffectProp* effect = project.Find(u"{X}");
  // A fatal check, because the calls after it loop over the variants and would run for very long
  // if the count were not 0.
  ASSERT_EQ(effect->GetVariantCount(), 0);
  EXPECT_EQ(effect->GetVariantItem(0), nullptr);
  EXPECT_FALSE(effect->IsVariantChecked(0));
  const auto list = core::New<ini::TIniSection>(false);
  effect->WriteCheckedVariants(list.Get());
  EXPECT_EQ(list->Count(), 0);
  // What opening a project runs over it ends.
  TXYLEffectManager::MergeNewer(project.Manager.Get(), library.Manager.Get());
  // These calls have no expected values; they are here because they must finish. The slide entry
  // refers to the effect as {x}, so refreshing the slides has to reach the oversized block as
  // well.
  project.Manager->RefreshSlideEffects();
  project.Manager->SetSlideEffect(0, library.Find(u"{X}"), true);
  // At the bound the names still make variants.
  TStore bounded("[Main]\nobject TheEffect:AnEffect\n  object {X}:custom\n    k=01\n  end\nend\n");
  core::UString names = u"k";
  // Adds names of growing length, "mx", "mxx" and so on, so that they are all different and,
  // together with k, number exactly kMaxVariantKeys. They have no items and add no factor, so k=01
  // alone gives the 2 variants. The bare "m" added afterwards is one name too many and brings the
  // count to 0.
  for (int k = 1; k < kMaxVariantKeys; ++k) names += u",m" + core::UString(size_t(k), u'x');
  bounded.Find(u"{X}")->SetParamValue(u"sectionfield", names);
  EXPECT_EQ(bounded.Find(u"{X}")->GetVariantCount(), 2);
  bounded.Find(u"{X}")->SetParamValue(u"sectionfield", names + u",m");
  EXPECT_EQ(bounded.Find(u"{X}")->GetVariantCount(), 0);
}

TEST(EffectVariants, SelfReferenceInTheStoreEnds) {
  // A stored block that is a reference naming itself, and entries naming it.
  TStore store(
      "[Main]\nobject TheEffect:AnEffect\n  object loop:AnEffect\n    ref=LOOP\n    key=checked\n    checked=1\n"
      "  end\nend\n[Times]\nopt_slidescount=1\n[Slide1]\nobject TheEffect:AnEffect\n  ref=loop\nend\n");
  TEffectProp* slide = store.Slide(0);
  TEffectProp* stored = store.Manager->GetEffect(0);
  // The slide entry and the stored block must behave alike. Looking up "loop" leads back to a
  // reference, so there is no block with contents to read from: the type index is the 2 of an
  // unknown effect, parameters are empty and no revision can be stamped.
  for (TEffectProp* effect : {slide, stored}) {
    EXPECT_TRUE(core::SameText(effect->GetEffectType(), u"loop"));
    EXPECT_EQ(effect->GetTypeIndex(), 2);
    EXPECT_EQ(Utf8(effect->GetParamValue(u"caption")), "");
    EXPECT_EQ(Utf8(effect->GetParamValue(u"smoothline")), "");
    EXPECT_EQ(effect->GetVariantCount(), 0);
    EXPECT_EQ(effect->GetVariantSection(0, true), nullptr);
    EXPECT_EQ(effect->TouchRevision(), nullptr);
    // The answers are dropped on purpose. All that is asked of these two calls is that they
    // return.
    effect->GetCheckState();
    effect->GetDuration();
  }
  // The stored block carries its own checked=1, and that counts for the store although the block
  // is a reference.
  EXPECT_TRUE(store.Manager->AnyEffectChecked());
  store.Manager->SetSlideEffect(0, slide, true);
  store.Manager->RefreshSlideEffects();
}

TEST(EffectManager, ACheckedHoldAnswersWhatItFoundFirstUntilTheOutermostEnds) {
  TStore store;
  EXPECT_TRUE(store.Manager->AnyEffectChecked());
  {
    const TXYLEffectManager::TCheckedHold outer(store.Manager.Get());
    // This query fixes the held answer. Since a hold keeps what it finds first, leaving the line
    // out would put the first query after both effects are unchecked, and the hold would then
    // answer false.
    EXPECT_TRUE(store.Manager->AnyEffectChecked());
    store.Find(u"dissolve")->Uncheck();
    store.Find(u"gates")->Uncheck();
    {
      const TXYLEffectManager::TCheckedHold inner(store.Manager.Get());
      EXPECT_TRUE(store.Manager->AnyEffectChecked());
    }
    // The inner hold's end leaves the outer one holding.
    EXPECT_TRUE(store.Manager->AnyEffectChecked());
    // One place for each of the four slides that opt_slidescount announces. Index 1 is the entry
    // in [Slide2].
    std::vector<int32_t> times(4);
    store.Manager->GetSlideEffectTimes(times);
    EXPECT_EQ(times[1], 2000);  // "defowntime" still plays: the held answer
    EXPECT_TRUE(store.Manager->AnyEffectChecked());
  }
  EXPECT_FALSE(store.Manager->AnyEffectChecked());
  // This object lives until the end of the test, so the checks below also run beside a hold that
  // has no manager.
  const TXYLEffectManager::TCheckedHold none(nullptr);  // holds nothing
  EXPECT_FALSE(store.Manager->AnyEffectChecked());
  // A hold begun with nothing checked answers so until it ends.
  {
    const TXYLEffectManager::TCheckedHold hold(store.Manager.Get());
    EXPECT_FALSE(store.Manager->AnyEffectChecked());
    // The document changes at once but the held answer does not, so the new state shows after the
    // closing brace.
    store.Find(u"dissolve")->SetChecked(2);
    EXPECT_FALSE(store.Manager->AnyEffectChecked());
  }
  EXPECT_TRUE(store.Manager->AnyEffectChecked());
}

TEST(EffectVariants, ReferencesInACircleEnd) {
  // Stored blocks that are references naming each other (a to b, b to a), a
  // stored "default" that is a reference to quick, and entries naming them.
  TStore store(
      "[Main]\nobject TheEffect:AnEffect\n  time=1500\n  object a:AnEffect\n    ref=b\n  end\n"
      "  object b:anEFFECT\n    ref=A\n    key=checked\n    checked=1\n  end\n"
      "  object default:AnEffect\n    ref=quick\n  end\nend\n[Times]\nopt_slidescount=3\n"
      "[Slide1]\nobject TheEffect:AnEffect\n  ref=a\nend\n[Slide2]\nobject TheEffect:AnEffect\n  ref=B\nend\n"
      "[Slide3]\nobject TheEffect:AnEffect\n  ref=default\nend\n");
  for (int32_t i = 0; i < 3; ++i) {
    // The stored blocks stand in the order a, b, default, and the slides name them in that same
    // order, so one index picks an entry and the block it names.
    for (TEffectProp* effect : {store.Slide(i), store.Manager->GetEffect(i)}) {
      // The stored "default" is named by its "ref": quick, the built-in entry.
      const bool quick = effect == store.Manager->GetEffect(2);
      // The entry naming "default" gets 0 from the built-in name, while the stored block called
      // default gets 3 from its own "ref" to quick. Both a and b count as unknown effects and give
      // 2.
      EXPECT_EQ(effect->GetTypeIndex(), quick ? 3 : i == 2 ? 0 : 2);
      EXPECT_EQ(Utf8(effect->GetParamValue(u"caption")), quick ? "quick" : "");
      EXPECT_EQ(Utf8(effect->GetParamValue(u"time")), "1500");  // the store root's
      EXPECT_EQ(effect->GetVariantCount(), 0);
      EXPECT_EQ(effect->GetVariantSection(0, true), nullptr);
      EXPECT_EQ(effect->TouchRevision(), nullptr);
      // Holds for b as well, although its block has a "key" item: a reference takes its key list
      // from the effect it names and not from its own node.
      EXPECT_EQ(effect->GetKeyList().Count(), 0);
      effect->GetCheckState();
      effect->GetDuration();
    }
  }
  EXPECT_EQ(Utf8(store.Slide(0)->GetEffectType()), "a");  // the stored block's "ref" is not followed
  EXPECT_FALSE(store.Slide(0)->AssignFrom(store.Slide(1), true));
  store.Manager->SetSlideEffect(0, store.Slide(1), true);
  store.Manager->RefreshSlideEffects();
  // The slide does not end up naming either half of the circle: after the two calls it names
  // "default".
  EXPECT_EQ(Utf8(store.Slide(0)->GetName()), "default");
}

TEST(EffectVariants, BuildVariantSection) {
  TStore store(
      "[Main]\nobject TheEffect:AnEffect\n  object {U}:custom\n    sectionfield=shape\n    shape=01\n"
      "    slide_10={S0}\n    slide_01={S1}\n    userprops=4\n    prop1=name:Speed;id:speed\n"
      "    prop2=name:Shape;id:SHAPE\n    prop4=id:color\n    prop3=\n    prop9=id:beyond\n    speed=7\n"
      "    color=#FF0000\n    bstyle=3\n  end\nend\n[effect_{S1}]\nCustomEffTime=900\n");
  TEffectProp* effect = store.Find(u"{U}");
  // The flag text shape=01 has two choices, so variant 1 is slide_01 and its section is
  // effect_{S1}.
  const core::TRef<ini::TIniSection> built = effect->BuildVariantSection(1);
  ASSERT_NE(built, nullptr);
  // The result has no parent: it is a separate section made for the caller and not the one in the
  // document.
  EXPECT_EQ(built->Parent(), nullptr);
  EXPECT_EQ(Utf8(built->GetName()), "effect_{S1}");
  EXPECT_EQ(Utf8(built->ReadValueString(u"CustomEffTime", {})), "900");
  ini::TIniObject* root = built->FindObjectOfType(u"Container", u"Root");
  // The section in the text holds just CustomEffTime, so the Container object was added while the
  // section was built.
  ASSERT_NE(root, nullptr);
  // The variant key's property stays out; the others carry their values.
  EXPECT_EQ(Utf8(root->ReadValueString(u"prop1", {})), "name:Speed;id:speed");
  EXPECT_EQ(Utf8(root->ReadValueString(u"speed", {})), "7");
  // Property 2 is left out because its id, SHAPE, matches the variant key shape without regard to
  // case. Property 3 is empty, and property 9 lies past the announced four.
  EXPECT_EQ(root->FindValue(u"prop2"), nullptr);
  EXPECT_EQ(root->FindValue(u"prop3"), nullptr);
  EXPECT_EQ(Utf8(root->ReadValueString(u"color", {})), "#FF0000");
  EXPECT_EQ(root->FindValue(u"prop9"), nullptr);
  EXPECT_EQ(Utf8(built->ReadValueString(u"bcolor1", {})), "16711680");
  EXPECT_EQ(Utf8(built->ReadValueString(u"opt_scr_width", {})), "1920");
  // Variant 0 had no section: it is added to the document, empty.
  ASSERT_EQ(store.Doc->FindSection(u"effect_{S0}"), nullptr);
  EXPECT_NE(effect->BuildVariantSection(0), nullptr);
  EXPECT_NE(store.Doc->FindSection(u"effect_{S0}"), nullptr);
  // With two choices the variants are 0 and 1, so 2 is out of range and gives null instead of a
  // section.
  EXPECT_EQ(effect->BuildVariantSection(2), nullptr);
}

TEST(EffectVariants, UserPropertyCountFromTheDocumentIsBounded) {
  // Two thousand million properties announced, two present.
  TStore store(
      "[Main]\nobject TheEffect:AnEffect\n  object {U}:custom\n    userprops=2000000000\n"
      "    prop1999999999=id:far\n    prop1=id:near\n    near=1\n    far=2\n  end\nend\n");
  TEffectProp* effect = store.Find(u"{U}");
  const auto section = core::New<ini::TIniSection>(false);
  // The work must depend on the items present, not on the announced number: counting up to
  // 2000000000 and looking up each name would practically not end. The far property counts because
  // 1999999999 is still within that number.
  effect->AddUserProps(section.Get());
  ini::TIniObject* root = section->FindObject(u"Container");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Utf8(root->ReadValueString(u"near", {})), "1");
  EXPECT_EQ(Utf8(root->ReadValueString(u"far", {})), "2");
  // The text lists the far property first, so the order of the output comes from sorting by number
  // and not from the document.
  EXPECT_EQ(Utf8(root->Item(0)->GetName()), "prop1");  // in number order
}

TEST(EffectProp, BackgroundOptions) {
  // Own holds the effect's items and Written the start of the expected output, in order. Style 4
  // without a CustomEffBg item gives 3, other styles give 0, and an item of the effect's own wins,
  // as the 5 shows. Missing colours and sizes get defaults, but a missing bfn is left out, and a
  // style that is not a number is not written.
  const struct {
    const char* Own;
    const char* Written;
  } cases[] = {
      {"bstyle=3\n", "CustomEffBg=0|bstyle=3|bcolor1=16711680|bcolor2=0|bcolorStyle=1|TransparentBg=0"},
      {"bstyle=1\nbcolor=255\n", "CustomEffBg=0|bstyle=1|bcolor=255|TransparentBg=0"},
      {"bstyle=1\n", "CustomEffBg=0|bstyle=1|bcolor=0|TransparentBg=0"},
      {"bstyle=2\nbfn=a.jpg\n", "CustomEffBg=0|bstyle=2|bfn=a.jpg|bsize=100|TransparentBg=0"},
      {"bstyle=2\n", "CustomEffBg=0|bstyle=2|bsize=100|TransparentBg=0"},
      {"bstyle=4\nCustomEffBg=5\nTransparentBg=1\n", "CustomEffBg=5|bstyle=4|TransparentBg=1"},
      {"bstyle=4\n", "CustomEffBg=3|bstyle=4|TransparentBg=0"},
      {"bstyle=x\n", "CustomEffBg=0|TransparentBg=0"},
      {"", "CustomEffBg=0|TransparentBg=0"},
  };
  for (const auto& c : cases) {
    std::string own;
    std::string block = "[Main]\nobject TheEffect:AnEffect\n  object e:custom\n";
    // Splits the case's text into lines and indents each one so that it becomes an item of the
    // effect. An empty text adds none.
    for (std::istringstream lines(c.Own); std::getline(lines, own);) block += "    " + own + "\n";
    TStore store(block + "  end\nend\n");
    const auto section = core::New<ini::TIniSection>(false);
    store.Find(u"e")->WriteBackgroundOptions(section.Get());
    std::string written;
    // Joins names and values in stored order, so the comparison covers the order and any extra
    // item as well as the values.
    for (ini::TIniItem* item : section->Items()) written += Utf8(item->GetName()) + "=" + Utf8(item->GetValue()) + "|";
    // The last three items are the same for all cases and are added here instead of in the table.
    EXPECT_EQ(written, std::string(c.Written) + "|CoverMode=1|opt_scr_width=1920|opt_scr_height=1080|") << c.Own;
  }
}

// --- Copying ---------------------------------------------------------------------------------

TEST(EffectProp, AssignCopiesNameTypeAndSections) {
  // Three variants have items but only {M0} and {M2} have sections, which covers both a section to
  // copy and one that is absent.
  TStore from(
      "[Main]\nobject TheEffect:AnEffect\n  object {C2}:Custom\n    sectionfield=mainprop\n    key=mainprop\n"
      "    mainprop=001\n    slide_100={M0}\n    slide_010={M1}\n    slide_001={M2}\n  end\nend\n"
      "[effect_{M0}]\nA=0\n[effect_{M2}]\nA=2\n");
  // The target already has a section called effect_{M2}, to show that copying replaces its
  // contents and does not merge them.
  TStore to("[effect_{M2}]\nOld=1\n");
  TEffectProp* source = from.Find(u"{C2}");
  TEffectProp* target = to.Manager->AddCustomEffect();
  target->Assign(source, true);
  EXPECT_EQ(Utf8(target->GetNode()->GetName()), "{c2}");  // names arrive case-folded
  EXPECT_EQ(Utf8(target->GetNode()->GetValue()), "Custom");
  EXPECT_EQ(Utf8(target->GetNode()->ReadValueString(u"mainprop", {})), "001");
  EXPECT_EQ(target->GetKeyList().Count(), 1);
  EXPECT_EQ(Utf8(to.Doc->ReadString(u"effect_{M0}", u"A", {})), "0");
  EXPECT_EQ(to.Doc->FindSection(u"effect_{M1}"), nullptr);  // the source has none
  EXPECT_EQ(Utf8(to.Doc->ReadString(u"effect_{M2}", u"A", {})), "2");
  EXPECT_EQ(to.Doc->ReadString(u"effect_{M2}", u"Old", u"gone"), u"gone");  // copied over
  // The manager must find the effect under its new name after the copy, and it must be the same
  // object that AddCustomEffect returned.
  EXPECT_EQ(to.Manager->FindEffect(u"{C2}"), target);
}

TEST(EffectProp, ReferenceToAMissingEffectIsNotCopied) {
  TStore store;
  TEffectProp* nowhere = store.Slide(2);  // names an effect the store lacks
  TEffectProp* gates = store.Slide(0);
  // The whole document is kept as text, so a refused copy that changed anything at all would show
  // up in the comparison.
  const std::string before = Text(store.Doc.Get());
  EXPECT_FALSE(gates->AssignFrom(nowhere, true));
  EXPECT_EQ(Text(store.Doc.Get()), before);
  gates->Assign(nowhere, true);  // renames, then refuses the contents
  EXPECT_TRUE(nowhere->AssignFrom(gates, true));  // gates is in the store
  EXPECT_EQ(Utf8(nowhere->GetName()), Utf8(gates->GetName()));
}

TEST(EffectProp, TouchRevisionMatchesTheReference) {
  // Static because the clock passed below is a lambda without captures, which can read a variable
  // of static storage but not an ordinary local.
  static core::TSystemTime now;
  // Keeps the previous clock so that it can be put back after the table.
  const TUtcClock old = SetRevisionClock([] { return now; });
  // The third field stays 0 and is not passed to the script. The times take in midnight, noon, the
  // last and first milliseconds of a day, a leap day and a year well before the zero of the day
  // count.
  const core::TSystemTime times[] = {
      {2026, 12, 0, 17, 21, 48, 54, 123}, {1899, 12, 0, 30, 0, 0, 0, 0},   {1899, 12, 0, 30, 12, 0, 0, 0},
      {1900, 1, 0, 1, 0, 1, 30, 999},     {2000, 2, 0, 29, 23, 59, 59, 999}, {1801, 7, 0, 4, 6, 30, 0, 1},
      {2099, 12, 0, 31, 0, 0, 0, 1},      {1899, 12, 0, 30, 0, 1, 30, 0},  {2024, 3, 0, 10, 2, 0, 0, 500},
  };
  std::string arguments;
  for (const core::TSystemTime& t : times) {
    arguments += " '" + std::to_string(t.Year) + " " + std::to_string(t.Month) + " " + std::to_string(t.Day) + " " +
                 std::to_string(t.Hour) + " " + std::to_string(t.Minute) + " " + std::to_string(t.Second) + " " +
                 std::to_string(t.Milliseconds) + "'";
  }
  // The script gets all the times in one run and answers with a line per time in the same order,
  // so the loop below reads one line for each step.
  std::istringstream expected(test_support::RunReference("revision_days.py", arguments));
  TStore store;
  TEffectProp* gates = store.Slide(0);
  int32_t count = 0;
  for (const core::TSystemTime& t : times) {
    now = t;
    std::string want;
    ASSERT_TRUE(std::getline(expected, want)) << "/usr/bin/python3 with the day-count script";
    ini::TIniItem* item = gates->TouchRevision();  // through the reference: the store effect's
    ASSERT_NE(item, nullptr);
    // The stamp belongs in the store effect's node even though the call went through the slide's
    // reference.
    EXPECT_EQ(item->Parent(), store.Find(u"gates")->GetNode());
    EXPECT_EQ(std::string(item->GetValueBytes().View()), want);
    ++count;
  }
  EXPECT_EQ(count, int32_t(std::size(times)));
  // Has to come before the check below, which would otherwise read the last time of the table
  // instead of the system clock.
  SetRevisionClock(old);
  // The system clock: today, as a day count.
  const double days = store.Find(u"gates")->TouchRevision()->GetFloat(0);
  // The real time cannot be compared exactly, so a wide range is used: it catches a wrong unit or
  // a wrong starting day.
  EXPECT_GT(days, 46000);
  EXPECT_LT(days, 80000);
}

// Whole numbers have no decimal point, fractions have no trailing zeros and a negative count keeps
// its sign. A third, which has no exact decimal form, is written with 16 digits.
TEST(EffectProp, DateTimeText) {
  EXPECT_EQ(std::string(DateTimeText(0).View()), "0");
  EXPECT_EQ(std::string(DateTimeText(0.5).View()), "0.5");
  EXPECT_EQ(std::string(DateTimeText(46373.90896).View()), "46373.90896");
  EXPECT_EQ(std::string(DateTimeText(1.0 / 3).View()), "0.3333333333333333");
  EXPECT_EQ(std::string(DateTimeText(-36524.25).View()), "-36524.25");
}

}  // namespace
}  // namespace effects
