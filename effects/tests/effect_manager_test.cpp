/*
 * Checks the manager that keeps transition effects, and each slide's choice among them, in an INI
 * document. Tests build a small document from text, put a manager on it, call it and then look at
 * both its answers and the entries left in the document. Stored effects are objects inside
 * TheEffect in [Main], the content of their variants lies in sections named effect_ plus an id,
 * and a slide's own TheEffect block points to an effect through ref. Reads through an ordinary
 * manager can add missing entries, so the order of calls matters and two ways of reading are
 * compared on separate documents. The last tests cover the name list that ignores case, on which
 * such lookups depend.
 */
#include "effects/effect_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/tests/german_locale.h"
#include "effects/hash_list_ignore_case.h"
#include "effects/tests/effects_test_support.h"
#include "scene/library_macros.h"

namespace effects {
namespace {

using test_support::Document;
using test_support::Text;
using test_support::Utf8;

// Passing 0 for both sizes makes the manager take them from the document or fall back to its
// defaults. NoCreate gives a manager that only reads and adds nothing to the document.
core::TRef<TXYLEffectManager> Manager(ini::TIniFile* Doc, bool NoCreate = false) {
  return core::New<TXYLEffectManager>(Doc, 0, 0, NoCreate);
}

// Lists names in index order with a comma after each, the last included, so one string comparison
// checks count, order and spelling together.
std::string EffectNames(TXYLEffectManager* M) {
  std::string names;
  for (int32_t i = 0; i < M->GetEffectCount(); ++i) names += Utf8(M->GetEffect(i)->GetName()) + ",";
  return names;
}

// Binary mode keeps line ends as they are, because the result is compared byte for byte. A file
// that cannot be opened yields an empty string, so the comparison fails instead of an exception
// being thrown.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each gap here serves a test. The height is missing, so it falls back. Three slides are counted,
// but Slide2 has no entry and the third has no section at all. {V1} is the variant of {AB12},
// while no effect names {GONE}, whose section is also spelled with a capital E.
constexpr char kProject[] =
    "[Main]\n"
    "opt_scr_width=1280\n"
    "object TheEffect:AnEffect\n"
    "  time=2000\n"
    "  custom_count=1\n"
    "  object dissolve:dissolve\n"
    "    caption=Dissolve\n"
    "    key=checked\n"
    "    checked=1\n"
    "    revision=46000.5\n"
    "  end\n"
    "  object {AB12}:custom\n"
    "    caption=Mine\n"
    "    key=checked\n"
    "    checked=1\n"
    "    slide_1={V1}\n"
    "    revision=46001\n"
    "  end\n"
    "end\n"
    "[Times]\n"
    "opt_slidescount=3\n"
    "[Slide1]\n"
    "object TheEffect:AnEffect\n"
    "  ref=default\n"
    "end\n"
    "[Slide2]\n"
    "Name=no entry\n"
    "[effect_{V1}]\n"
    "object Container:Root\n"
    "end\n"
    "[Effect_{GONE}]\n"
    "[effect_dissolve]\n";

// --- The store -------------------------------------------------------------------------

TEST(EffectManager, EmptyDocument) {
  const auto doc = core::New<ini::TIniFile>();
  const auto manager = Manager(doc.Get());
  EXPECT_EQ(manager->GetWidth(), 1920);
  EXPECT_EQ(manager->GetHeight(), 1080);
  // The three built-in effects are counted although the document stores none;
  // GetEffectCountEx(false) leaves them out and gives 0.
  EXPECT_EQ(manager->GetEffectCount(), 3);
  EXPECT_EQ(EffectNames(manager.Get()), "default,defowntime,quick,");
  EXPECT_EQ(manager->GetEffect(3), nullptr);
  EXPECT_EQ(manager->GetEffect(-1), nullptr);
  EXPECT_EQ(manager->GetEffectCountEx(false), 0);
  EXPECT_EQ(manager->GetDefaultTime(), 2000);
  // Even on an empty document the calls above leave entries behind. Their exact bytes are compared
  // with a data file, so a change in what gets created, or in its order, shows here.
  EXPECT_EQ(std::string(doc->SaveToBytes(true).View()), ReadFile(test_support::DataFile("empty_store.ini")));
  TEffectProp* quick = manager->GetEffect(2);
  EXPECT_TRUE(quick->IsLocal());
  EXPECT_EQ(Utf8(quick->GetParamValue(u"group")), "GroupBasic");
  EXPECT_EQ(Utf8(manager->GetEffect(0)->GetParamValue(u"group")), "GroupFromProjectOptions");
  EXPECT_EQ(manager->GetEffect(0)->GetNode()->Parent(), nullptr);  // in no document
  // Switching the built-ins off removes them from counting and from lookup by name alike.
  manager->BuiltinsEnabled = false;
  EXPECT_EQ(manager->GetEffectCount(), 0);
  EXPECT_EQ(manager->FindEffect(u"default"), nullptr);
  EXPECT_THROW(core::New<TXYLEffectManager>(nullptr, 0, 0), core::EAssertionFailed);
}

TEST(EffectManager, StoredBuiltinCountsOnce) {
  const auto doc = Document("[Main]\nobject TheEffect:AnEffect\n  object a:dissolve\n  end\n  object Quick:quick\n"
                            "  end\nend\n");
  const auto manager = Manager(doc.Get());
  // Two stored effects plus the two built-ins that are not stored. Quick is in the document, so
  // the built-in of that name gives way to it.
  EXPECT_EQ(manager->GetEffectCount(), 2 + 2);
  // Stored effects come first in document order and the remaining built-ins follow. Names are
  // reported in lower case even where the document writes Quick.
  EXPECT_EQ(EffectNames(manager.Get()), "a,quick,default,defowntime,");
  EXPECT_EQ(Utf8(manager->GetEffect(3)->GetName()), "defowntime");
  EXPECT_EQ(manager->FindEffect(u"QUICK"), manager->GetEffect(1));
  EXPECT_EQ(manager->IndexOf(u"A"), 0);
  EXPECT_EQ(manager->IndexOf(u"b"), -1);
  // The index of a built-in counts on from the stored ones: defowntime is third among the
  // built-ins but has index 3 here, because quick has moved to the front.
  EXPECT_EQ(manager->IndexOfEffect(manager->GetEffect(3)), 3);
  EXPECT_EQ(manager->IndexOfEffect(manager->GetEffect(1)), 1);
  EXPECT_EQ(manager->IndexOfEffect(nullptr), -1);
}

TEST(EffectManager, SizesAndRootKeys) {
  const auto doc = Document(kProject);
  const auto manager = Manager(doc.Get());
  EXPECT_EQ(manager->GetWidth(), 1280);
  EXPECT_EQ(manager->GetHeight(), 1080);
  // A size given to the constructor wins over the 1280 in the document.
  EXPECT_EQ(core::New<TXYLEffectManager>(doc.Get(), 640, 480)->GetWidth(), 640);
  manager->SetDefaultTime(u"1500");
  EXPECT_EQ(Utf8(manager->GetDefaultTimeText()), "1500");
  // Slide index -1 stands for the store itself, so the slide calls read and write the default time
  // with it.
  EXPECT_EQ(manager->GetSlideEffectTime(-1), 1500);
  // The key says 1 although two effects are stored. Setting the time must not correct it.
  EXPECT_EQ(Utf8(manager->GetStoreRoot()->ReadValueString(u"custom_count", {})), "1");  // left alone
  manager->SetSlideEffectTime(-1, 900);
  EXPECT_EQ(manager->GetDefaultTime(), 900);
}

// --- Slide entries ---------------------------------------------------------------------------

TEST(EffectManager, SlideEntries) {
  const auto doc = Document(kProject);
  const auto manager = Manager(doc.Get());
  EXPECT_EQ(manager->GetSlideCount(), 3);
  // Indexes start at 0 and section names at 1, so index 2 means [Slide3]. It is within the count
  // but has no section, and none is made for it.
  EXPECT_EQ(manager->GetSlideEffect(2), nullptr);  // no section
  EXPECT_EQ(manager->GetSlideEffect(3), nullptr);
  EXPECT_EQ(manager->GetSlideEffect(-1), nullptr);
  // A slide section without an entry gets one referring to "default".
  TEffectProp* second = manager->GetSlideEffect(1);
  ASSERT_NE(second, nullptr);
  ini::TIniObject* block = doc->FindSection(u"Slide2")->FindObjectOfType(u"TheEffect", u"AnEffect");
  // The entry returned must be the block in the document itself and not a detached copy, or later
  // changes to the slide would be lost on saving.
  ASSERT_EQ(second->GetNode(), block);
  EXPECT_EQ(Utf8(block->ReadValueString(u"ref", {})), "default");
  // Asking again gives the same object, so pointers held by a caller stay usable and no second
  // block is added.
  EXPECT_EQ(manager->GetSlideEffect(1), second);
  EXPECT_EQ(manager->GetSlideEffectTime(1), 2000);
  // A slide without a section has time 0, not the default of 2000 that the referring slide before
  // it gets.
  EXPECT_EQ(manager->GetSlideEffectTime(2), 0);
}

TEST(EffectManager, AllSlideTimesAtOnceAnswerAsEachAlone) {
  // Each document twice: slide by slide, and in one call; the answers and
  // what the reads leave in the document must be the same.
  const std::string slides =
      "[Slide1]\nobject TheEffect:AnEffect\n  ref=defowntime\n  time=900\nend\n"
      "[Slide2]\nobject TheEffect:AnEffect\n  ref=DefOwnTime\nend\n"
      "[Slide3]\nobject TheEffect:AnEffect\n  ref=QUICK\n  time=300\nend\n"
      "[Slide4]\nobject TheEffect:AnEffect\n  ref=quic\xe2\x84\xaa\n  time=300\nend\n"  // a Kelvin sign
      "[Slide5]\nobject TheEffect:AnEffect\n  ref=dissolve\n  time=800\nend\n"
      "[Slide6]\nobject TheEffect:AnEffect\n  ref={gone}\nend\n"
      "[Slide7]\nobject TheEffect:dissolve\n  time=700\nend\n"
      "[Slide8]\nName=no entry\n"
      "[Slide10]\nobject TheEffect:AnEffect\n  ref=default\nend\n";
  // Texts two and three differ only in whether dissolve is checked. Slides 9, 11 and 12 are
  // counted but have no section. Slide4 spells quick with a Kelvin sign, which folds to k, so a
  // shortcut that compares names by ASCII rules would give a different time.
  const std::string texts[] = {
      kProject,
      "[Main]\nobject TheEffect:AnEffect\n  time=1500\n  object dissolve:dissolve\n    key=checked\n"
      "    checked=1\n  end\nend\n[Times]\nopt_slidescount=12\n" +
          slides,
      "[Main]\nobject TheEffect:AnEffect\n  time=1500\n  object dissolve:dissolve\n    key=checked\n"
      "    checked=0\n  end\nend\n[Times]\nopt_slidescount=12\n" +
          slides,
      "[Times]\nopt_slidescount=12\n" + slides,  // no store root yet
      "[Times]\nopt_slidescount=2\n[Slide1]\nobject TheEffect:AnEffect\n  ref=quick\nend\n",
      "",
  };
  for (const std::string& text : texts) {
    for (const bool noCreate : {false, true}) {
      for (const bool cached : {false, true}) {
        SCOPED_TRACE(text + (noCreate ? " (reading only)" : "") + (cached ? " (slide 1 cached)" : ""));
        // Reading can create entries, so each way gets its own document; on a shared one the
        // second way would find what the first had already added.
        const auto aloneDoc = Document(text), togetherDoc = Document(text);
        const auto alone = Manager(aloneDoc.Get(), noCreate), together = Manager(togetherDoc.Get(), noCreate);
        // With slide 1 already loaded, the joint call has to combine a cached entry with ones it
        // reads itself.
        if (cached) alone->GetSlideEffect(0), together->GetSlideEffect(0);
        // Two entries more than there are slides also compare what happens beyond the end.
        std::vector<int32_t> expected(size_t(alone->GetSlideCount()) + 2);
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = alone->GetSlideEffectTime(int32_t(i));
        // Filled with -1, so an entry the call forgets to write does not pass by chance as time 0.
        std::vector<int32_t> times(expected.size(), -1);
        together->GetSlideEffectTimes(times);
        EXPECT_EQ(times, expected);
        EXPECT_EQ(Text(togetherDoc.Get()), Text(aloneDoc.Get()));
      }
    }
  }
}

TEST(EffectManager, OwnTimeRoundTrip) {
  const auto doc = Document(kProject);
  const auto manager = Manager(doc.Get());
  TEffectProp* slide = manager->GetSlideEffect(0);
  manager->SetSlideEffectTime(0, 3000);
  // 3000 differs from the default of 2000, so the slide moves from "default" to "defowntime", the
  // built-in effect that lets a slide keep a time of its own.
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"ref", {})), "defowntime");
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"stdidx", {})), "1");
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"time", {})), "3000");
  EXPECT_EQ(manager->GetSlideEffectTime(0), 3000);
  manager->SetSlideEffectTime(0, 2500);
  EXPECT_EQ(manager->GetSlideEffectTime(0), 2500);
  manager->SetSlideEffectTime(0, 2000);
  // Returning to the default time undoes the switch: the reference becomes "default" again and the
  // time key is removed. The slide then follows later changes of the default time.
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"ref", {})), "default");
  EXPECT_EQ(slide->GetNode()->FindValue(u"time"), nullptr);
  EXPECT_EQ(manager->GetSlideEffectTime(0), 2000);
  // Equal to the default: a "default" entry stays as it is.
  manager->SetSlideEffectTime(0, 2000);
  EXPECT_EQ(slide->GetNode()->FindValue(u"time"), nullptr);
  manager->SetSlideEffectTime(7, 100);  // outside the slides: nothing
  // A slide on quick takes no time: setting 700 leaves no key behind. On dissolve, a few lines
  // below, the same call stores it.
  slide->SetParamValue(u"ref", u"quick");
  manager->SetSlideEffectTime(0, 700);
  EXPECT_EQ(slide->GetNode()->FindValue(u"time"), nullptr);
  slide->SetParamValue(u"ref", u"dissolve");
  manager->SetSlideEffectTime(0, 700);
  EXPECT_EQ(manager->GetSlideEffectTime(0), 700);
}

TEST(EffectManager, SetSlideEffectFromAnotherStore) {
  const auto library = Document(
      "[Main]\nobject TheEffect:AnEffect\n  time=1000\n  object {LIB}:custom\n    caption=Shared\n"
      "    key=checked\n    checked=1\n    slide_1={LV}\n    smoothline=2\n    revision=46100\n  end\nend\n"
      "[effect_{LV}]\nCoverMode=1\nobject Container:Root\nend\n");
  const auto libraryManager = Manager(library.Get());
  const auto doc = Document(kProject);
  const auto manager = Manager(doc.Get());
  // The effect belongs to the other manager and its document, so giving it to a slide here has to
  // copy what the slide will need.
  TEffectProp* shared = libraryManager->FindEffect(u"{lib}");
  manager->SetSlideEffect(0, shared, true);
  // The effect arrives in the store, unchecked, with its section.
  TEffectProp* arrived = manager->FindEffect(u"{LIB}");
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(manager->GetEffectCountEx(false), 3);
  // It was checked in its library but arrives unchecked. The slide can play it without it joining
  // the effects selected in this store.
  EXPECT_EQ(arrived->GetCheckState(), 0);
  EXPECT_EQ(Utf8(arrived->GetParamValue(u"caption")), "Shared");
  ASSERT_NE(doc->FindSection(u"effect_{LV}"), nullptr);
  EXPECT_EQ(Utf8(doc->ReadString(u"effect_{LV}", u"CoverMode", {})), "1");
  // The slide refers to it, with its time and smooth line, and is checked.
  TEffectProp* slide = manager->GetSlideEffect(0);
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"ref", {})), "{lib}");
  // The effect has no time key of its own; 1000 is the time of the library's root. It is written
  // to the slide, because this store's default is 2000.
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"time", {})), "1000");
  EXPECT_EQ(Utf8(slide->GetNode()->ReadValueString(u"smoothline", {})), "2");
  EXPECT_NE(slide->GetCheckState(), 0);
  EXPECT_EQ(Utf8(slide->GetEffectType()), "custom");
  EXPECT_EQ(manager->GetSlideEffectTime(0), 1000);
  // Again with the same revision: the store effect stays (and stays unchecked).
  arrived->SetParamValue(u"caption", u"Renamed");
  manager->SetSlideEffect(1, shared, false);
  EXPECT_EQ(Utf8(arrived->GetParamValue(u"caption")), "Renamed");
  EXPECT_EQ(manager->GetEffectCountEx(false), 3);
  // A reference to what its store lacks plays that store's default.
  const auto other = Document("[Times]\nopt_slidescount=1\n[Slide1]\nobject TheEffect:AnEffect\n  ref=gone\nend\n");
  const auto otherManager = Manager(other.Get());
  // The source is a slide entry whose ref finds nothing in its own store. That must neither add an
  // effect called "gone" here nor leave a dangling reference.
  manager->SetSlideEffect(1, otherManager->GetSlideEffect(0), false);
  EXPECT_EQ(Utf8(manager->GetSlideEffect(1)->GetName()), "default");
  EXPECT_EQ(manager->GetEffectCountEx(false), 3);
}

TEST(EffectManager, NewerStoreEffectsReachTheSlides) {
  const auto doc = Document(
      "[Main]\nobject TheEffect:AnEffect\n  object {C}:custom\n    key=checked\n    checked=1\n"
      "    caption=New\n    revision=46002\n    slide_1={V}\n  end\nend\n[Times]\nopt_slidescount=2\n"
      "[Slide1]\nobject TheEffect:AnEffect\n  ref={c}\n  caption=Old\n  checked=0\n  time=1234\n"
      "  revision=46001\nend\n[Slide2]\nobject TheEffect:AnEffect\n  ref={c}\n  revision=46003\n  caption=Newer\nend\n");
  const auto manager = Manager(doc.Get());
  // Slide 1 carries revision 46001 and the store 46002, so the slide is updated. Slide 2 carries
  // 46003 and is newer than the store, so it keeps its own caption.
  manager->RefreshSlideEffects();
  ini::TIniObject* first = manager->GetSlideEffect(0)->GetNode();
  EXPECT_EQ(Utf8(first->ReadValueString(u"caption", {})), "New");
  EXPECT_EQ(Utf8(first->ReadValueString(u"revision", {})), "46002");
  EXPECT_EQ(Utf8(first->ReadValueString(u"time", {})), "1234");  // kept
  // The contents are replaced, but the block stays a reference of type AnEffect. Taking over the
  // type of the store effect would turn the slide entry into an effect of its own.
  EXPECT_EQ(Utf8(first->ReadValueString(u"ref", {})), "{c}");
  // Without variant keys a reference's one variant counts as checked: the
  // restored state says so.
  EXPECT_EQ(Utf8(first->ReadValueString(u"checked", {})), "1");
  EXPECT_EQ(Utf8(first->GetValue()), "AnEffect");
  EXPECT_EQ(Utf8(manager->GetSlideEffect(1)->GetNode()->ReadValueString(u"caption", {})), "Newer");
}

TEST(EffectManager, SlideCountFromTheDocumentIsBounded) {
  const auto doc = Document(
      "[Main]\nobject TheEffect:AnEffect\n  object {C}:custom\n    revision=2\n    caption=New\n  end\nend\n"
      "[Times]\nopt_slidescount=2147483647\n[Slide2147483647]\nobject TheEffect:AnEffect\n  ref={c}\n"
      "  revision=1\nend\n[Slide03]\n[slide5]\n");
  const auto manager = Manager(doc.Get());
  // The indexes come from the sections that exist, not from the count. [slide5] matches without
  // regard to case and gives 4, while [Slide03] is left out because of its leading zero.
  EXPECT_EQ(manager->SlideIndexes(), (std::vector<int32_t>{4, 2147483646}));
  // Counting up to 2147483647 slides one by one would practically never end, so the refresh has to
  // visit only the existing sections.
  manager->RefreshSlideEffects();
  EXPECT_EQ(Utf8(manager->GetSlideEffect(2147483646)->GetParamValue(u"caption")), "New");
  // The section number would be this index plus 1, which no longer fits in 32 bits. The call has
  // to refuse before adding.
  EXPECT_EQ(manager->GetSlideEffectObject(2147483647), nullptr);
}

// --- Reading without creating ----------------------------------------------------------------

TEST(EffectManager, ReadingWithoutCreatingLeavesTheDocument) {
  const std::string texts[] = {
      kProject,
      "",
      "[Times]\nopt_slidescount=2\n[Slide1]\n[Slide2]\nobject TheEffect:AnEffect\n  ref=defowntime\nend\n",
      "[Main]\nobject TheEffect:AnEffect\n  object {C}:custom\n    sectionfield=k\n    k=01\n    slide_10={A}\n"
      "    slide_01={B}\n    checked=1\n  end\n  object {D}:custom\n    checked=1\n  end\nend\n",
  };
  for (const std::string& text : texts) {
    const auto doc = Document(text);
    // Taken before any manager exists, so whatever a constructor might add would show as a
    // difference too.
    const std::string before = Text(doc.Get());
    const auto manager = Manager(doc.Get(), true);
    for (int32_t i = 0; i < manager->GetEffectCount(); ++i) {
      TEffectProp* effect = manager->GetEffect(i);
      // The results in these loops are thrown away. Only the reading matters, as each of these
      // calls could add a key, an entry or a section on a manager that creates.
      effect->GetCheckState();
      effect->GetDuration();
      for (int32_t v = 0; v < effect->GetVariantCount(); ++v) {
        effect->GetVariantItem(v);
        effect->GetVariantSection(v, true);
        effect->BuildVariantSection(v);
      }
    }
    for (int32_t i = 0; i < manager->GetSlideCount(); ++i) {
      // Even a reading manager has slides without an entry, for instance the third slide of
      // kProject, which has no section.
      if (TEffectProp* slide = manager->GetSlideEffect(i)) {
        slide->GetDuration();
        slide->GetParamValue(u"time");
        slide->GetVariantSection(0, true);
      }
      manager->GetSlideEffectTime(i);
    }
    if (text.empty()) {
      EXPECT_EQ(manager->GetDefaultTime(), 2000);  // the stand-in root's
    }
    EXPECT_EQ(Text(doc.Get()), before) << text;
  }
  // A missing variant section is none.
  {
    const auto doc = Document(texts[3]);
    const auto manager = Manager(doc.Get(), true);
    // The variant is listed in the effect but its section is not in the document, so the answer is
    // null instead of a new section. {D} lists no variants, so it does not even have an item.
    EXPECT_EQ(manager->FindEffect(u"{C}")->GetVariantSection(1, true), nullptr);
    EXPECT_EQ(manager->FindEffect(u"{C}")->BuildVariantSection(1), nullptr);
    EXPECT_EQ(manager->FindEffect(u"{D}")->GetVariantItem(0), nullptr);
  }
  // A missing slide entry reads as "default".
  const auto doc = Document(texts[2]);
  const auto manager = Manager(doc.Get(), true);
  TEffectProp* missing = manager->GetSlideEffect(0);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(Utf8(missing->GetName()), "default");
  EXPECT_TRUE(missing->IsReference());
  // The caller gets a usable entry that belongs to no document, which is how it can read "default"
  // while [Slide1] stays empty.
  EXPECT_EQ(missing->GetNode()->Parent(), nullptr);
}

// --- Adding, deleting, copying -----------------------------------------------------------------

TEST(EffectManager, AddDeleteDuplicate) {
  const auto doc = Document(kProject);
  const auto manager = Manager(doc.Get());
  TEffectProp* added = manager->AddCustomEffect();
  ASSERT_NE(added, nullptr);
  // Kept as a copy, because the name is needed again after the effect has been deleted.
  const core::UString name = added->GetNode()->GetName();
  // Two braces around a GUID of 36 characters make 38.
  ASSERT_EQ(name.size(), 38u);
  EXPECT_EQ(name[0], u'{');
  // New effects go behind the two stored ones and ahead of the built-ins, which all move up by
  // one.
  EXPECT_EQ(manager->GetEffect(2), added);
  EXPECT_EQ(Utf8(added->GetParamValue(u"caption")), "TransitionEffectName");
  EXPECT_EQ(Utf8(added->GetParamValue(u"group")), "GroupCustom");
  // The first variant of a new effect uses the effect's own name as its id.
  EXPECT_EQ(added->GetVariantItem(0)->GetValue(), name);
  EXPECT_EQ(Utf8(added->GetParamValue(u"key")), "checked");

  TEffectProp* mine = manager->FindEffect(u"{ab12}");
  TEffectProp* copy = manager->DuplicateEffect(mine, u"Copy of mine");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Utf8(copy->GetParamValue(u"caption")), "Copy of mine");
  EXPECT_EQ(Utf8(copy->GetNode()->GetValue()), "custom");
  const core::UString guid = copy->GetVariantItem(0)->GetValue();
  // The copy needs an id of its own for the variant. With {V1} both effects would share one
  // section, and editing either would change the other.
  EXPECT_NE(guid, u"{V1}");
  ini::TIniSection* section = copy->GetVariantSection(0, false);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->GetName(), u"effect_" + guid);
  EXPECT_NE(section->FindObjectOfType(u"Container", u"Root"), nullptr);  // copied from {V1}
  // A variant without a section gets the two effect-buffer pictures.
  TEffectProp* fresh = manager->DuplicateEffect(added, u"Fresh");
  ini::TIniSection* made = fresh->GetVariantSection(0, false);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Utf8(made->ReadValueString(u"CoverMode", {})), "1");
  EXPECT_EQ(Utf8(made->ReadValueString(u"ScaleMode", {})), "1");
  ini::TIniObject* root = made->FindObjectOfType(u"Container", u"Root");
  ASSERT_NE(root, nullptr);
  ini::TIniObject* second = root->FindObject(u"EffectBuffer2");
  ini::TIniObject* first = root->FindObject(u"EffectBuffer1");
  ASSERT_TRUE(second && first);
  // EffectBuffer2 stands first among the objects and EffectBuffer1 after it, and the order of the
  // objects is part of what is checked.
  EXPECT_EQ(root->GetFirstObject(), second);
  EXPECT_EQ(Utf8(second->GetValue()), "Image");
  EXPECT_EQ(Utf8(first->ReadValueString(u"ReplaceWithEffectBuffer", {})), "1");
  EXPECT_EQ(Utf8(first->ReadValueString(u"FitMode", {})), "PlaceInto");
  EXPECT_EQ(Utf8(first->ReadValueString(u"Antialiased", {})), "0");
  EXPECT_EQ(first->ReadValueString(u"GUID", {}).size(), 38u);
  EXPECT_EQ(Utf8(ini::GetValue(first->FindValueByPath(u"KeyPoint2:Origin"))), "SlideEnd");
  // Only the first picture has a position at its second key point; the second picture must not
  // have that key at all.
  EXPECT_EQ(Utf8(ini::GetValue(first->FindValueByPath(u"KeyPoint2:Position"))), "0,200");
  EXPECT_EQ(second->FindValueByPath(u"KeyPoint2:Position"), nullptr);
  EXPECT_NE(first->FindObjectOfType(u"KeyPoint1", u"KeyPoint"), nullptr);

  // Counts stored effects only, so deleting one must lower it by exactly 1.
  const int32_t stored = manager->GetEffectCountEx(false);
  EXPECT_FALSE(manager->DeleteEffect(manager->FindEffect(u"quick")));  // built-in
  EXPECT_TRUE(manager->DeleteEffect(added));
  EXPECT_EQ(manager->GetEffectCountEx(false), stored - 1);
  EXPECT_EQ(manager->IndexOf(name), -1);
  // Before the deletion the stored order was dissolve, {AB12}, added, copy, fresh. With the third
  // gone, index 2 belongs to the copy, and its existing pointer still has to be the one returned.
  EXPECT_EQ(manager->GetEffect(2), copy);  // later entries moved down with their blocks
  EXPECT_FALSE(manager->DeleteEffect(nullptr));

  // Set last, because from here on adding, deleting and duplicating all decline with null or
  // false.
  manager->ReadOnly = true;
  EXPECT_EQ(manager->AddCustomEffect(), nullptr);
  EXPECT_FALSE(manager->DeleteEffect(copy));
  EXPECT_EQ(manager->DuplicateEffect(copy, u"x"), nullptr);
}

TEST(EffectManager, PurgeEffectSections) {
  const auto doc = Document(kProject);
  const auto manager = Manager(doc.Get());
  manager->PurgeEffectSections();
  // Named by no effect, but the section of {AB12}'s variant.
  EXPECT_NE(doc->FindSection(u"effect_{V1}"), nullptr);
  EXPECT_NE(doc->FindSection(u"effect_dissolve"), nullptr);
  // Written as Effect_{GONE} in the document, so the prefix must be recognised whatever its case.
  // Slide2, which lacks the prefix, stays.
  EXPECT_EQ(doc->FindSection(u"effect_{GONE}"), nullptr);
  EXPECT_NE(doc->FindSection(u"Slide2"), nullptr);
}

TEST(EffectManager, MergeNewerBothWays) {
  const auto project = Document(
      "[Main]\nobject TheEffect:AnEffect\n"
      "  object {A}:custom\n    caption=old\n    key=checked\n    checked=1\n    slide_1={SA}\n    revision=1\n  end\n"
      "  object {B}:custom\n    caption=newer here\n    key=checked\n    checked=1\n    slide_1={SB}\n"
      "    revision=5\n  end\n"
      "  object {C}:custom\n    caption=same\n    key=checked\n    slide_1={SC}\n  end\n"
      "end\n[effect_{SA}]\nobject Container:Root\nend\n[effect_{SB}]\n[effect_{SC}]\nKey=full\nMore=1\n");
  const auto library = Document(
      "[Main]\nobject TheEffect:AnEffect\n"
      "  object {A}:custom\n    caption=new\n    key=checked\n    checked=0\n    slide_1={SA}\n    revision=2\n  end\n"
      "  object {B}:custom\n    caption=older there\n    key=checked\n    checked=1\n    slide_1={SB}\n"
      "    revision=4\n  end\n"
      "  object {C}:custom\n    caption=same\n    key=checked\n    slide_1={SC}\n  end\n"
      "end\n[effect_{SA}]\nobject Container:Root\n  object Pic:Image\n  end\nend\nExtra=1\n[effect_{SC}]\n");
  const auto target = Manager(project.Get());
  const auto source = Manager(library.Get());
  // The call works in both directions and its flags tell which document needs saving. {A} is newer
  // in the library (2 against 1), {B} is newer in the project (5 against 4), so both flags are
  // set.
  const uint32_t flags = TXYLEffectManager::MergeNewer(target.Get(), source.Get());
  EXPECT_EQ(flags, mnTargetChanged | mnSourceChanged);
  // Older here: the library's contents, this store's check state.
  TEffectProp* a = target->FindEffect(u"{A}");
  EXPECT_EQ(Utf8(a->GetParamValue(u"caption")), "new");
  EXPECT_EQ(Utf8(a->GetParamValue(u"revision")), "2");
  // The library has checked=0 and the project 1. The contents are replaced, but the choice made in
  // this store survives; 2 is the state of an effect whose single variant is checked.
  EXPECT_EQ(a->GetCheckState(), 2);
  // The fuller variant section came along.
  EXPECT_NE(project->FindSection(u"effect_{SA}")->FindValueByPath(u"Container:Pic:"), nullptr);
  // Older there: the library gets this store's contents, unchecked.
  TEffectProp* b = source->FindEffect(u"{B}");
  EXPECT_EQ(Utf8(b->GetParamValue(u"caption")), "newer here");
  // The library had {B} checked, and taking the newer contents clears that.
  EXPECT_EQ(b->GetCheckState(), 0);
  EXPECT_EQ(target->FindEffect(u"{B}")->GetCheckState(), 2);
  // Equal revisions: only the emptier section takes the fuller one.
  EXPECT_EQ(Utf8(library->ReadString(u"effect_{SC}", u"Key", {})), "full");
  ASSERT_NE(library->FindSection(u"effect_{SB}"), nullptr);  // made to compare
  // Running it again finds nothing to do. Without that, each start would report changes and have
  // both files written again. Merging a store with itself is likewise no change.
  EXPECT_EQ(TXYLEffectManager::MergeNewer(target.Get(), source.Get()), 0u);
  EXPECT_EQ(TXYLEffectManager::MergeNewer(target.Get(), target.Get()), 0u);
}

TEST(EffectManager, RevisionsIgnoreTheLocale) {
  // Under a decimal comma a locale-bound reader takes 46000.5 and 46000.25
  // both as 46000, and a locale-bound writer writes "46373,5".
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  // If the locale is not installed, the test fails with the reason rather than passing without
  // having tested anything.
  ASSERT_NE(german, locale_t(0)) << why;
  // The object keeps the decimal comma in force, so it has to live until the end of the test.
  const core::testing_tools::TGermanNumbers numbers(german);
  char c_text[16];
  std::snprintf(c_text, sizeof c_text, "%.2f", 0.25);
  ASSERT_STREQ(c_text, "0,25");  // the C library follows the locale now
  const auto project = Document(
      "[Main]\nobject TheEffect:AnEffect\n  object {A}:custom\n    caption=old\n    revision=46000.25\n  end\n"
      "end\n");
  const auto library = Document(
      "[Main]\nobject TheEffect:AnEffect\n  object {A}:custom\n    caption=new\n    revision=46000.5\n  end\n"
      "end\n");
  const auto target = Manager(project.Get());
  const auto source = Manager(library.Get());
  // The revisions differ only behind the point, 46000.25 against 46000.5. A reader that stopped at
  // the point would see equal values and copy nothing.
  EXPECT_EQ(TXYLEffectManager::MergeNewer(target.Get(), source.Get()), uint32_t(mnTargetChanged));
  EXPECT_EQ(Utf8(target->FindEffect(u"{A}")->GetParamValue(u"caption")), "new");
  // Static, so that the lambda below can use it without capturing; a lambda with captures would
  // not convert to a plain function pointer.
  static const core::TSystemTime noon{2026, 12, 0, 17, 12, 0, 0, 0};
  const TUtcClock old = SetRevisionClock([] { return noon; });
  const ini::TIniItem* revision = target->FindEffect(u"{A}")->TouchRevision();
  // The clock is put back before the assertion, so a failure cannot leave later tests with time
  // standing still.
  SetRevisionClock(old);
  ASSERT_NE(revision, nullptr);
  // Revisions count days, and noon adds half a day. The stored bytes are checked as well as the
  // number, because a comma written and read back under the same locale would still give the right
  // number.
  EXPECT_EQ(std::string(revision->GetValueBytes().View()), "46373.5");
  EXPECT_EQ(revision->GetFloat(0), 46373.5);
}

TEST(EffectManager, CopyAllAndApplySettings) {
  const auto library = Document(kProject);
  const auto doc = core::New<ini::TIniFile>();
  const auto source = Manager(library.Get());
  const auto target = Manager(doc.Get());
  TXYLEffectManager::CopyAllEffects(source.Get(), target.Get(), true);
  // The two stored effects keep their order, and the target's own built-ins follow them without
  // being copied.
  EXPECT_EQ(EffectNames(target.Get()), "dissolve,{ab12},default,defowntime,quick,");
  // The variant's section has to travel with the effect, or the copy would name content the new
  // document does not have.
  EXPECT_NE(doc->FindSection(u"effect_{V1}"), nullptr);

  const auto project = Document(
      "[Main]\nobject TheEffect:AnEffect\n  object gates:gates\n    caption=Gates\n    group=GroupBasic\n"
      "    action=01\n  end\n  object {U}:custom\n    sectionfield=shape\n    shape=01\n    userprops=2\n"
      "    prop1=id:speed\n    prop2=id:shape\n  end\n  object gates2:gates\n    caption=Second\n"
      "    group=Mine\n  end\nend\n[Times]\nopt_slidescount=2\n"
      "[Slide1]\nobject TheEffect:AnEffect\n  ref={u}\n  time=700\n  shape=10\n  speed=9\nend\n"
      "[Slide2]\nobject TheEffect:AnEffect\n  ref=gates\n  action=10\nend\n");
  const auto manager = Manager(project.Get());
  TEffectProp* custom = manager->FindEffect(u"{U}");
  // The source is a slide entry and the target a stored effect. speed and shape are copied because
  // the effect declares them in prop1 and prop2, although it has no speed value of its own yet.
  ASSERT_TRUE(manager->ApplyEffectSettings(manager->GetSlideEffect(0), custom));
  EXPECT_EQ(manager->GetDefaultTime(), 700);  // a store effect's time is the root's
  EXPECT_EQ(Utf8(custom->GetNode()->ReadValueString(u"shape", {})), "10");
  EXPECT_EQ(Utf8(custom->GetNode()->ReadValueString(u"speed", {})), "9");
  TEffectProp* second = manager->FindEffect(u"gates2");
  ASSERT_TRUE(manager->ApplyEffectSettings(manager->FindEffect(u"gates"), second));
  // Between two effects of the same type the setting moves over, while caption and group, which
  // identify the target, stay as they were.
  EXPECT_EQ(Utf8(second->GetNode()->ReadValueString(u"action", {})), "01");
  EXPECT_EQ(Utf8(second->GetParamValue(u"caption")), "Second");
  EXPECT_EQ(Utf8(second->GetParamValue(u"group")), "Mine");
  // The built-in default and a gates effect do not go together, so nothing is applied and the
  // answer is false, as it is for a missing source.
  EXPECT_FALSE(manager->ApplyEffectSettings(manager->FindEffect(u"default"), second));
  EXPECT_FALSE(manager->ApplyEffectSettings(nullptr, second));
}

TEST(EffectManager, StoreFileNames) {
  // The resolver is global. The returned one is kept and put back as soon as the two names have
  // been checked.
  const scene::TLinkedPathResolver old =
      scene::SetLinkedPathResolver([](const core::UString& Path) { return u"/library/" + Path; });
  EXPECT_EQ(Utf8(TXYLEffectManager::GetEffectStoreFileName()), "/library/Transitions/effectstore.ini");
  EXPECT_EQ(Utf8(TXYLEffectManager::GetEffectUserFileName()), "/library/Transitions/effectuser.ini");
  scene::SetLinkedPathResolver(old);
  const auto doc = core::New<ini::TIniFile>();
  const auto manager = Manager(doc.Get());
  // Without a base path the result stays empty. Otherwise it is the base path with exactly one
  // slash at the end, whether or not BasePath already has one.
  EXPECT_EQ(Utf8(manager->GetEffectPath(u"x")), "");
  manager->BasePath = u"/base";
  EXPECT_EQ(Utf8(manager->GetEffectPath(u"x")), "/base/");
  manager->BasePath = u"/base/";
  EXPECT_EQ(Utf8(manager->GetEffectPath(u"x")), "/base/");
}

// --- Names without case -----------------------------------------------------------------------

TEST(EffectNames, HashListIgnoreCase) {
  const auto list = core::New<THashListIgnoreCase>(251);
  list->GetOrAdd(u"Dissolve");
  list->GetOrAdd(u"\u00C9T\u00C9");
  list->GetOrAdd(u"\U00010400x");  // a capital beyond the Basic Multilingual Plane
  EXPECT_TRUE(list->Contains(u"dissolve"));
  EXPECT_TRUE(list->Contains(u"DISSOLVE"));
  EXPECT_TRUE(list->Contains(u"\u00E9t\u00E9"));
  EXPECT_TRUE(list->Contains(u"\U00010428X"));
  EXPECT_FALSE(list->Contains(u"dissolv"));
  // Only case is ignored: a trailing space makes it a different name.
  EXPECT_FALSE(list->Contains(u"dissolve "));
  // Starts as true, so finding false afterwards proves that the call wrote the flag.
  bool added = true;
  list->GetOrAddEx(u"dISSOLVE", added);
  EXPECT_FALSE(added);
  // The ELF hash of the folded low bytes.
  EXPECT_EQ(HashTextIgnoreCase(u"ABC"), HashTextIgnoreCase(u"abc"));
  // For three letters the hash stays too small for its folding step, so it can be written out: 97
  // * 16 + 98 = 1650, and 1650 * 16 + 99 = 26499.
  EXPECT_EQ(HashTextIgnoreCase(u"abc"), (((uint32_t('a') << 4) + 'b') << 4) + 'c');
  EXPECT_EQ(HashTextIgnoreCase(u"\u0130"), HashTextIgnoreCase(u"\u0130"));
  // Capital and small letters beyond ASCII must hash alike too; otherwise a lookup could search
  // the wrong chain and miss a name that is present.
  EXPECT_EQ(HashTextIgnoreCase(u"\u00C9"), HashTextIgnoreCase(u"\u00E9"));
}

TEST(EffectNames, FoldingEdgeCases) {
  // Equal under simple case folding (as ICU's u_foldCase folds each code
  // point): the same length, no language's special rules.
  struct TCase {
    const char16_t* A;
    const char16_t* B;
    bool Equal;
  };
  // The pairs mark the limits of folding one character at a time: two texts can be equal only at
  // the same length, so sharp s never matches ss. Lone surrogates must compare as themselves and
  // must not be joined with a neighbour into a pair.
  const TCase cases[] = {
      {u"\u0130stanbul", u"istanbul", false},     // Turkish capital dotted I: no simple folding
      {u"d\u0131s", u"dis", false},               // dotless i stays itself
      {u"d\u0131s", u"DIS", false},
      {u"stra\u00DFe", u"STRA\u1E9EE", true},     // capital sharp s folds to sharp s
      {u"stra\u00DFe", u"STRASSE", false},         // full folding's ss is another length
      {u"\u212Aelvin", u"kELVIN", true},           // Kelvin sign
      {u"\U00010400", u"\U00010428", true},        // beyond the Basic Multilingual Plane
      {u"\xD801", u"\xD801", true},               // an unpaired surrogate is itself
      {u"\xD801x", u"\xD801X", true},
      {u"\xDC00\xD801", u"\xDC00\xD801", true},  // a pair the wrong way round
      {u"\U00010400", u"\xD801", false},
  };
  const auto list = core::New<THashListIgnoreCase>(251);
  for (const TCase& c : cases) {
    // Emptied for each pair, so that a name from an earlier row cannot answer for this one.
    list->Clear(false);
    list->GetOrAdd(c.A);
    EXPECT_EQ(list->Contains(c.B), c.Equal) << Utf8(c.A) << " / " << Utf8(c.B);
    // Equal names have to share a hash to be found in the list. For unequal names nothing is
    // demanded, because different texts may happen to have the same one.
    if (c.Equal) {
      EXPECT_EQ(HashTextIgnoreCase(c.A), HashTextIgnoreCase(c.B)) << Utf8(c.A);
    }
  }
}

}  // namespace
}  // namespace effects
