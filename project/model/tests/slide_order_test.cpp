/*
 * Checks the order in which a project's slides are found: a position goes through the document's
 * order list, if it has one, and the entry's Value, counted from zero, selects the section "Slide"
 * plus Value + 1. Lists are registered by project path, so documents naming the same path share
 * one list, and it stays registered when a document stops naming it. Because that state outlives a
 * single test, the tests that register a path use paths of their own. Further tests cover sorting
 * and shuffling by key, the path kept by each thread, concurrent growth and process exit.
 */
#include "project/model/slide_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/stream.h"
#include "ini/ini_bytes.h"
#include "ini/ini_undo.h"
#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

// A document of Slides slides ("Slide1" .. ) of the project file Path (none
// when Path is empty), with Count as its "opt_slidescount".
std::string ProjectText(const std::string& Path, int32_t Slides, int32_t Count) {
  std::string text = "[Main]\r\n";
  if (!Path.empty()) text += "ProjectFilePath=" + Path + "\r\n";
  // Count is independent of Slides, so a text can claim 2000000000 slides and hold only two.
  text += "[Times]\r\nopt_slidescount=" + std::to_string(Count) + "\r\n";
  for (int32_t i = 1; i <= Slides; ++i) text += "[Slide" + std::to_string(i) + "]\r\nn=" + std::to_string(i) + "\r\n";
  return text;
}

std::u16string SlideName(int32_t Number) {
  const std::string digits = std::to_string(Number);
  return u"Slide" + std::u16string(digits.begin(), digits.end());
}

// A nil section becomes a text, so a failed lookup shows up as a mismatch instead of a null
// dereference.
std::u16string SectionName(const ini::TIniSection* S) { return S ? S->GetName() : u"(nil)"; }

TEST(SlideOrder, WithoutProjectPathThePositionNamesTheSlide) {
  auto doc = LoadText(ProjectText("", 6, 6));
  EXPECT_EQ(GetSlideRandomList(doc.Get()), nullptr);
  EXPECT_EQ(SectionName(GetSlideSectionAt(doc.Get(), 4)), u"Slide5");
  // Positions count from 0 and names from 1: position 5 is the last of six slides, and 6 would
  // need a "Slide7".
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 6), nullptr);
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), -1), nullptr);
  EXPECT_EQ(GetSlideSectionAt(nullptr, 0), nullptr);
}

TEST(SlideOrder, DocumentsOfOneProjectFileShareTheFirstOrder) {
  auto first = LoadText(ProjectText("/p/shared.xyl", 2, 2));
  auto second = LoadText(ProjectText("/p/shared.xyl", 5, 5));
  auto other = LoadText(ProjectText("/p/Shared.xyl", 1, 1));  // paths compare exactly
  TSlideRandomList* list = GetSlideRandomList(first.Get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetSlideRandomList(second.Get()), list);
  EXPECT_NE(GetSlideRandomList(other.Get()), list);
  // Asking for the list through the longer document does not grow it; only looking up a position
  // beyond its end does.
  EXPECT_EQ(list->Count(), 2);
  // The longer document grows the shared order with identity entries.
  EXPECT_EQ(SectionName(GetSlideSectionAt(second.Get(), 3)), u"Slide4");
  ASSERT_EQ(list->Count(), 5);  // to the longer document's slide count at once
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(list->At(i).Value, i);
  EXPECT_EQ(SectionName(GetSlideSectionAt(second.Get(), 4)), u"Slide5");
  EXPECT_EQ(SectionName(GetSlideSectionAt(first.Get(), 1)), u"Slide2");
  EXPECT_EQ(GetSlideSectionAt(first.Get(), 2), nullptr);  // the order reaches a slide this one lacks
}

TEST(SlideOrder, FarPositionsNeitherGrowTheOrderNorFindASlide) {
  auto doc = LoadText(ProjectText("/p/far.xyl", 3, 3));
  TSlideRandomList* list = GetSlideRandomList(doc.Get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 10), nullptr);
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 1000000000), nullptr);
  // The largest position is the edge where adding 1 to get a slide number would overflow.
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), INT32_MAX), nullptr);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(SectionName(GetSlideSectionAt(doc.Get(), 2)), u"Slide3");
}

TEST(SlideOrder, HostileSlideCountCostsNothing) {
  auto doc = LoadText(ProjectText("/p/hostile.xyl", 2, 2000000000));
  TSlideRandomList* list = GetSlideRandomList(doc.Get());
  ASSERT_NE(list, nullptr);
  // The declared count is capped by the sections present, here four (Main, Times and two slides),
  // so no list of two billion entries is built.
  EXPECT_LE(list->Count(), doc->SectionCount());
  EXPECT_EQ(SectionName(GetSlideSectionAt(doc.Get(), 1)), u"Slide2");
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 1000000000), nullptr);
  EXPECT_LE(list->Count(), doc->SectionCount());
  auto negative = LoadText(ProjectText("/p/negative.xyl", 2, -5));
  ASSERT_NE(GetSlideRandomList(negative.Get()), nullptr);
  // A negative count still registers a list, but an empty one.
  EXPECT_EQ(GetSlideRandomList(negative.Get())->Count(), 0);
}

TEST(SlideOrder, DocumentWithoutMainGivesTheIdentityOrder) {
  auto doc = LoadText("[Times]\r\nopt_slidescount=3\r\n[Slide1]\r\n[Slide2]\r\n[Slide3]\r\n");
  // Built directly, since a document without a project path gets no registered list.
  auto list = core::New<TSlideRandomList>(doc.Get());
  ASSERT_EQ(list->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list->At(i).Value, i);
  EXPECT_EQ(core::New<TSlideRandomList>(nullptr)->Count(), 0);
  EXPECT_EQ(SectionName(GetSlideSectionAt(doc.Get(), 2)), u"Slide3");
}

std::vector<TSlideRandomEntry> WithKeys(const std::vector<int32_t>& Keys) {
  std::vector<TSlideRandomEntry> entries;
  // Value records the starting index, so a test can tell after sorting where an entry came from.
  for (size_t i = 0; i < Keys.size(); ++i) entries.push_back({int32_t(i), Keys[i]});
  return entries;
}

// Equal maxima need care: 5,9,9 expects the later index 2, but 9,3,9 expects 0, where the first
// entry itself holds the maximum. Count limits the search and is itself limited to the entries
// present: 1,9,3 with count 1 gives 0, and two keys with count 99 give 1. An empty range also
// answers 0, so the result alone does not prove that an entry exists.
TEST(SlideOrder, IndexOfMaxKey) {
  struct Case {
    std::vector<int32_t> Keys;
    int32_t Count;
    int32_t Expected;
  } cases[] = {
      {{5, 9, 9}, 3, 2},  {{9, 3, 9}, 3, 0},    {{1, 2, 3}, 3, 2},   {{3, 2, 1}, 3, 0},
      {{1, 7, 7, 2}, 4, 2}, {{1, 9, 3}, 1, 0},  {{}, 0, 0},          {{4, 8}, 0, 0},
      {{4, 8}, 99, 1},    {{-5, -1, -9}, 3, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IndexOfMaxKey(WithKeys(c.Keys), c.Count), c.Expected) << c.Keys.size() << " keys, count " << c.Count;
}

TEST(SlideOrder, SortByKeysAscends) {
  std::vector<TSlideRandomEntry> entries = WithKeys({3, 1, 2});
  // The pairs (Value, Key) start as (0,3), (1,1), (2,2) and end as (1,1), (2,2), (0,3).
  SortByKeys(entries, 3);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Key, 1);
  EXPECT_EQ(entries[1].Key, 2);
  EXPECT_EQ(entries[2].Key, 3);
  EXPECT_EQ(entries[0].Value, 1);  // whole entries move
  EXPECT_EQ(entries[2].Value, 0);
  // Only the first Count entries take part.
  entries = WithKeys({9, 1, 0});
  SortByKeys(entries, 2);
  EXPECT_EQ(entries[0].Key, 1);
  EXPECT_EQ(entries[1].Key, 9);
  EXPECT_EQ(entries[2].Key, 0);
  // A negative count must be harmless, and 1000 is cut to the three entries present, so the key 0
  // that the previous sort left last now comes first.
  SortByKeys(entries, -3);
  SortByKeys(entries, 1000);
  EXPECT_EQ(entries[0].Key, 0);
}

TEST(SlideOrder, ShuffleKeepsEveryEntryOnceAndSortsByFreshKeys) {
  std::vector<TSlideRandomEntry> entries;
  // The starting key -1 lies outside the range checked below, so an entry whose key was not
  // redrawn is caught.
  for (int32_t i = 0; i < 200000; ++i) entries.push_back({i, -1});
  ShuffleByRandomKeys(entries, int32_t(entries.size()));
  std::vector<bool> seen(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_GE(entries[i].Key, 0);
    EXPECT_LE(entries[i].Key, 999999);
    if (i > 0) {
      // Not a strict comparison: with 200000 keys drawn from a million values, duplicates are to
      // be expected.
      EXPECT_LE(entries[i - 1].Key, entries[i].Key);
    }
    ASSERT_FALSE(seen[size_t(entries[i].Value)]);
    seen[size_t(entries[i].Value)] = true;
  }
  int32_t moved = 0;
  // Each comparison adds 0 or 1. A random permutation leaves about one entry in place on average,
  // so the bound of half the entries leaves a wide margin against chance failures.
  for (size_t i = 0; i < entries.size(); ++i) moved += entries[i].Value != int32_t(i);
  EXPECT_GT(moved, 100000);
}

// Each thread keeps the project path key it found last; a changed document,
// or another at the same address, is looked up again.
TEST(SlideOrder, KeptProjectPathFollowsTheDocument) {
  auto doc = LoadText(ProjectText("/p/kept-a.xyl", 3, 3));
  TSlideRandomList* a = GetSlideRandomList(doc.Get());
  ASSERT_NE(a, nullptr);
  ini::TIniSection* main = doc->FindSection(u"Main");
  main->FindValue(u"ProjectFilePath")->SetValue(u"/p/kept-b.xyl");  // in place
  TSlideRandomList* b = GetSlideRandomList(doc.Get());
  EXPECT_NE(b, a);
  main->Delete(main->FindValue(u"ProjectFilePath")->Index());
  EXPECT_EQ(GetSlideRandomList(doc.Get()), nullptr);
  // The path returns to its first value and must find the same list again, although no document
  // named it in between.
  main->GetOrAddValue(u"ProjectFilePath")->SetValue(u"/p/kept-a.xyl");
  EXPECT_EQ(GetSlideRandomList(doc.Get()), a);
  // The section is deleted here, so main is not used afterwards; the next step fetches a new
  // "Main" from the document.
  doc->Delete(main->Index());
  EXPECT_EQ(GetSlideRandomList(doc.Get()), nullptr);
  doc->GetOrAddSection(u"Main")->GetOrAddValue(u"ProjectFilePath")->SetValue(u"/p/kept-b.xyl");
  EXPECT_EQ(GetSlideRandomList(doc.Get()), b);
  EXPECT_EQ(SectionName(GetSlideSectionAt(doc.Get(), 2)), u"Slide3");
  // Documents made and freed in turn (often at one address) each answer their own.
  for (int32_t i = 0; i < 20; ++i) {
    // Neighbouring rounds expect different answers, so a result kept for the freed document would
    // be noticed.
    const std::string path = i % 2 ? "/p/kept-a.xyl" : "";
    auto d = LoadText(ProjectText(path, 3, 3));
    EXPECT_EQ(GetSlideRandomList(d.Get()), i % 2 ? a : nullptr) << i;
  }
}

// Every way of changing a document's "Main" or its "ProjectFilePath" key is
// seen by the thread's kept key: renames both ways, clears, assigns, reloads,
// writes through the value accessors and undo.
TEST(SlideOrder, KeptProjectPathSeesEveryKindOfChange) {
  auto a = LoadText(ProjectText("/p/change-a.xyl", 2, 2));
  auto b = LoadText(ProjectText("/p/change-b.xyl", 2, 2));
  TSlideRandomList* listA = GetSlideRandomList(a.Get());
  TSlideRandomList* listB = GetSlideRandomList(b.Get());
  ASSERT_NE(listA, nullptr);
  ASSERT_NE(listB, listA);
  using TEdit = void (*)(ini::TIniFile*);
  struct TCase {
    const char* Name;
    TEdit Edit;
    int Expect;  // 0 nil, 1 listA, 2 listB
  } cases[] = {
      {"key renamed away",
       [](ini::TIniFile* D) { D->FindSection(u"Main")->FindValue(u"ProjectFilePath")->SetName(u"Old"); }, 0},
      {"key renamed back",
       [](ini::TIniFile* D) { D->FindSection(u"Main")->FindValue(u"Old")->SetName(u"projectfilepath"); }, 1},
      {"Main renamed away", [](ini::TIniFile* D) { D->FindSection(u"Main")->SetName(u"Main2"); }, 0},
      {"other section renamed to Main",
       [](ini::TIniFile* D) {
         // The former "Main" is now "Main2", so the name is free. The upper-case spelling must
         // still be found as "Main", while the paths themselves compare exactly.
         D->FindSection(u"Times")->SetName(u"MAIN");
         D->FindSection(u"MAIN")->WriteValueString(u"ProjectFilePath", u"/p/change-b.xyl");
       },
       2},
      {"Main cleared", [](ini::TIniFile* D) { D->FindSection(u"Main")->Clear(); }, 0},
      {"written through the accessor",
       [](ini::TIniFile* D) {
         D->FindSection(u"Main")->WriteValueString(u"ProjectFilePath", u"/p/change-a.xyl");
       },
       1},
      {"Main assigned another's content",
       [](ini::TIniFile* D) {
         // Expecting listB means the target is still found as "Main": only the content of "X" is
         // taken over, not its name.
         auto other = LoadText("[X]\r\nProjectFilePath=/p/change-b.xyl\r\n");
         D->FindSection(u"Main")->Assign(other->FindSection(u"X"));
       },
       2},
      {"document reloaded",
       [](ini::TIniFile* D) {
         const std::string text = ProjectText("/p/change-a.xyl", 2, 2);
         D->LoadFromBytes(ini::BytesOf(text.data(), int32_t(text.size())));
       },
       1},
      {"document cleared", [](ini::TIniFile* D) { D->Clear(); }, 0},
      {"document assigned",
       [](ini::TIniFile* D) { D->Assign(LoadText(ProjectText("/p/change-b.xyl", 2, 2)).Get()); }, 2},
  };
  TSlideRandomList* const lists[] = {nullptr, listA, listB};
  // The cases share this document and run in order, each starting from what the previous one left;
  // "key renamed back", for example, needs the key "Old" made by the case before it.
  auto doc = LoadText(ProjectText("/p/change-a.xyl", 2, 2));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // This lookup must come before the edit: without it the thread might hold no key for the
    // document, and a missed change would go unnoticed.
    GetSlideRandomList(doc.Get());  // kept by this thread
    c.Edit(doc.Get());
    EXPECT_EQ(GetSlideRandomList(doc.Get()), lists[c.Expect]);
  }
}

// Undo and redo rebuild sections; the kept key follows them.
TEST(SlideOrder, KeptProjectPathFollowsUndo) {
  auto doc = LoadText(ProjectText("/p/undo-a.xyl", 2, 2));
  TSlideRandomList* listA = GetSlideRandomList(doc.Get());
  ASSERT_NE(listA, nullptr);
  auto stream = core::New<core::TMemoryStream>();
  auto history = core::New<ini::TIniUndo>(stream.Get(), false);
  history->Document = doc.Get();
  // The starting state has to be recorded before the edit, and SaveState called after it with the
  // changed sections, so that there is a step to go back to.
  history->Reset();
  ini::TIniSection* main = doc->FindSection(u"Main");
  main->Delete(main->FindValue(u"ProjectFilePath")->Index());
  std::vector<ini::TIniSection*> changed{main};
  history->SaveState(&changed);
  EXPECT_EQ(GetSlideRandomList(doc.Get()), nullptr);
  // Step(false) undoes and Step(true) redoes. Sections may be rebuilt by either, so main is not
  // used from here on.
  ASSERT_TRUE(history->Step(false));
  EXPECT_EQ(GetSlideRandomList(doc.Get()), listA);
  ASSERT_TRUE(history->Step(true));
  EXPECT_EQ(GetSlideRandomList(doc.Get()), nullptr);
}

// Readers of one project path on four threads while a longer document of it
// is loaded: every answer is the identity slide of the reader's document or
// nil, never another slide.
TEST(SlideOrderThreads, ConcurrentReadersSeeTheIdentityOrder) {
  const std::string path = "/p/threads.xyl";
  auto shortDoc = LoadText(ProjectText(path, 50, 50));
  // Registers the order with 50 entries first, so the readers, with 100 to 400 slides, have to
  // grow it while others read.
  ASSERT_NE(GetSlideRandomList(shortDoc.Get()), nullptr);
  std::atomic<int32_t> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int32_t t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      // Each reader loads its own document, which leaves the registered order as the data they
      // share. t is captured by value because the loop goes on changing it.
      auto doc = LoadText(ProjectText(path, 100 + 100 * t, 100 + 100 * t));
      for (int32_t round = 0; round < 20 && !stop.load(); ++round)
        for (int32_t p = -1; p < 600; ++p) {
          const ini::TIniSection* s = GetSlideSectionAt(doc.Get(), p);
          // Failures are counted in an atomic and checked once after the join. With t = 2 there
          // are 300 slides: position 299 must give "Slide300", 300 may give nil, and -1 is allowed
          // to give nil too.
          if (s && s->GetName() != SlideName(p + 1)) wrong.fetch_add(1);
          if (!s && p >= 0 && p < 100 + 100 * t) wrong.fetch_add(1);
        }
    });
  auto longDoc = LoadText(ProjectText(path, 2000, 2000));
  EXPECT_EQ(SectionName(GetSlideSectionAt(longDoc.Get(), 1999)), u"Slide2000");
  // Ends the readers after their current round; they must be joined before wrong is read and
  // before the vector of threads is destroyed.
  stop.store(true);
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The child process leaves through std::exit, which runs static destructors but does not unwind
// the stack, so doc is still alive during teardown. A crash there would change the exit code. A
// failed lookup leaves through _Exit(3), which skips teardown and stays distinguishable.
TEST(SlideOrderDeathTest, RegistryIsTornDownAtExit) {
  EXPECT_EXIT(
      {
        auto doc = LoadText(ProjectText("/p/exit.xyl", 3, 3));
        if (!GetSlideSectionAt(doc.Get(), 2)) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace project
