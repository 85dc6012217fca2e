/*
 * Checks the slide list of a project against values worked out by hand: start times, totals,
 * removal, selection, the cursor, events, stored keys, transitions and who owns a section. The
 * fixture gives each test a project of its own, which tests fill with slides of given durations
 * and read back as whole vectors. Events land in a recorder as pairs of event code and slide
 * index, so their order is checked along with their content. The last test applies random edits to
 * the real list and to a plain model side by side and compares the two after each step, event
 * history included.
 */
#include "project/slides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::TInstalledProgram;
using testing_support::TRecorder;

// UTF-8 lets stored values be compared with plain char literals and printed legibly when a check
// fails.
std::string SlidesU8(const UString& S) { return core::UTF16ToUTF8(S); }

// gtest builds a new fixture object for each test, so no slides, selection or program settings
// kept in its members carry over.
class SlidesTest : public ::testing::Test {
 protected:
  // Declared before Project, so it is constructed first and destroyed last: the project lives
  // wholly within its lifetime. Tests change program settings through Installed.Program.
  TInstalledProgram Installed;
  // Some tests assign a new project halfway to start again from an empty list; slide pointers
  // taken from the old project must not be used after that.
  core::TRef<TXylProject> Project = core::New<TXylProject>();
  // Asks Project at each call instead of keeping a pointer, so it stays right after a test has
  // replaced the project.
  TSlides* Slides() { return Project->GetSlides(); }
  // Reads the start times one by one in list order, each through the slide itself, so a stale
  // value in a single slide shows up in the comparison.
  std::vector<int32_t> Starts() {
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < Slides()->GetCount(); ++i) starts.push_back(Slides()->GetItem(i)->GetStartTime());
    return starts;
  }
  // The durations tell where the time of a removed slide went, which the start times alone don't
  // show for the last slide.
  std::vector<int32_t> Durations() {
    std::vector<int32_t> d;
    for (int32_t i = 0; i < Slides()->GetCount(); ++i) d.push_back(Slides()->GetItem(i)->GetDuration());
    return d;
  }
};

TEST_F(SlidesTest, StartTimesAndTotal) {
  AddSlides(Project.Get(), {5000, 4000, 3000});
  // Each start is the sum of the durations before it: 0, 5000, 5000 + 4000.
  EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 5000, 9000}));
  EXPECT_EQ(Project->GetTotalDuration(), 12000);
  // An index equal to the count is allowed and gives the end of the last slide, here 9000 + 3000.
  // A negative index gives 0.
  EXPECT_EQ(Slides()->GetStartTimeAt(3), 12000);
  EXPECT_EQ(Slides()->GetStartTimeAt(-1), 0);
  // The search wants an exact start: 9001 lies inside slide 2, yet it finds nothing and gives -1.
  EXPECT_EQ(Slides()->FindSlideStartingAt(9000), 2);
  EXPECT_EQ(Slides()->FindSlideStartingAt(9001), -1);
  // A change in the middle moves only what follows.
  Slides()->GetItem(1)->SetDuration(1000);
  // Slide 1 now lasts 1000, so slide 2 starts at 5000 + 1000 and the total becomes 6000 + 3000.
  EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 5000, 6000}));
  EXPECT_EQ(Project->GetTotalDuration(), 9000);
}

// Merging needs a slide on both sides of the removed one. Taking out slide 1 of 5000, 4000, 3000
// gives slide 0 the 4000 and leaves slide 2 starting at 9000. Without a previous slide, or when
// the last one goes, the time is dropped just as in a plain removal.
TEST_F(SlidesTest, RemoveMergedGivesTheTimeToThePreviousSlide) {
  struct Case {
    bool Merged;
    int32_t Index;
    std::vector<int32_t> Durations, Starts;
  } cases[] = {
      {true, 1, {9000, 3000}, {0, 9000}},  {false, 1, {5000, 3000}, {0, 5000}},
      {true, 0, {4000, 3000}, {0, 4000}},  {true, 2, {5000, 4000}, {0, 5000}},
      {false, 2, {5000, 4000}, {0, 5000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Merged) + " " + std::to_string(c.Index));
    Project = core::New<TXylProject>();
    AddSlides(Project.Get(), {5000, 4000, 3000});
    // Both calls hand back a reference to the removed slide, which keeps it alive for the checks
    // on its cleared owner and start time.
    core::TRef<TSlide> removed = c.Merged ? Slides()->RemoveMerged(c.Index) : Slides()->Remove(c.Index);
    EXPECT_EQ(removed->GetOwner(), nullptr);
    EXPECT_EQ(removed->GetStartTime(), 0);
    EXPECT_EQ(Durations(), c.Durations);
    EXPECT_EQ(Starts(), c.Starts);
    // The slides behind the gap must have moved up, so that each one's own index again matches its
    // place.
    for (int32_t i = 0; i < Slides()->GetCount(); ++i) EXPECT_EQ(Slides()->GetItem(i)->GetIndex(), i);
  }
}

TEST_F(SlidesTest, StartTimesSumInSixtyFourBitsAndClamp) {
  AddSlides(Project.Get(), {INT32_MAX, INT32_MAX, INT32_MAX, 5});
  // The second and third sums exceed 32 bits and are held at INT32_MAX instead of wrapping to
  // negative times.
  EXPECT_EQ(Starts(), (std::vector<int32_t>{0, INT32_MAX, INT32_MAX, INT32_MAX}));
  EXPECT_EQ(Project->GetTotalDuration(), INT32_MAX);
  // Negative durations bring the exact sum back into range.
  Slides()->GetItem(1)->SetDuration(-INT32_MAX);
  // Slide 2 starts at INT32_MAX - INT32_MAX = 0. Adding to an already clamped sum would go wrong
  // in the next case; the exact sum has to be carried along and clamped just when it is handed
  // out.
  EXPECT_EQ(Starts(), (std::vector<int32_t>{0, INT32_MAX, 0, INT32_MAX}));
  EXPECT_EQ(Project->GetTotalDuration(), INT32_MAX);
  Slides()->GetItem(2)->SetDuration(-INT32_MAX);
  // The exact sum is now INT32_MAX - INT32_MAX - INT32_MAX + 5 = -2147483642. That fits in 32
  // bits, so the clamp leaves it as it is.
  EXPECT_EQ(Project->GetTotalDuration(), ClampTime(int64_t(INT32_MAX) * 1 - INT32_MAX - INT32_MAX + 5));
  Project = core::New<TXylProject>();
  AddSlides(Project.Get(), {INT32_MIN, INT32_MIN, 0});
  // The lower end is held too: twice INT32_MIN gives INT32_MIN.
  EXPECT_EQ(Slides()->GetStartTimeAt(2), INT32_MIN);
  // The merged time of a removed slide is clamped as well.
  Project = core::New<TXylProject>();
  AddSlides(Project.Get(), {INT32_MAX, INT32_MAX, 1});
  // Slide 0 would get INT32_MAX + INT32_MAX and is held at INT32_MAX.
  Slides()->RemoveMerged(1);
  EXPECT_EQ(Durations(), (std::vector<int32_t>{INT32_MAX, 1}));
}

TEST_F(SlidesTest, CurrentIndexClampsAndSelects) {
  AddSlides(Project.Get(), {1000, 1000, 1000});
  // Done before the recorder is attached, so these events stay out of the log.
  Slides()->SetCurrentIndex(2, true);
  auto recorder = core::New<TRecorder>();
  ProjectEvents()->AddCodes({kCurrentSlideChanged, kSlideSelectionChanged}, recorder.Get());
  Slides()->SetCurrentIndex(-5, true);
  EXPECT_EQ(Slides()->GetCurrentIndex(), 0);
  EXPECT_EQ(Slides()->GetSelectedCount(), 1);
  EXPECT_TRUE(Slides()->GetItem(0)->GetSelected());
  // -5 is clamped to 0. The order is fixed: slide 2 loses its selection, the current slide changes
  // (told with index -1), then slide 0 is selected.
  EXPECT_EQ(recorder->Log, (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {2, -1}, {3, 0}}));
  // Current and selected already: nothing, even with others selected.
  Slides()->GetItem(1)->SetSelected(true);
  recorder->Log.clear();
  // Slide 0 is current and selected, so the call returns before it clears the selection: slide 1
  // stays selected and the count stays 2.
  Slides()->SetCurrentIndex(-5, true);
  EXPECT_TRUE(recorder->Log.empty());
  EXPECT_EQ(Slides()->GetSelectedCount(), 2);
  int32_t first = -1, last = -1;
  ASSERT_TRUE(Slides()->GetSelectedRange(first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
  std::vector<int32_t> indexes;
  EXPECT_EQ(Slides()->GetSelectedIndexes(indexes), 2);
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1}));
  // Begins larger than the list and with a stray bit set, to show that the call resizes the set to
  // the 3 slides and leaves nothing of the old content.
  auto bits = core::New<core::TBitSet>(40);
  bits->SetBit(39, true);
  EXPECT_EQ(Slides()->GetSelectionBits(bits.Get()), 2);
  EXPECT_EQ(bits->Size(), 3);
  EXPECT_TRUE(bits->GetBit(0) && bits->GetBit(1) && !bits->GetBit(2));
  EXPECT_THROW(Slides()->GetSelectionBits(nullptr), core::EAssertionFailed);
  // The cursor tells only changes.
  recorder->Log.clear();
  ProjectEvents()->Add(kTimelineCursorChanged, recorder.Get());
  Slides()->SetCursor(500, false);
  Slides()->SetCursor(500, false);
  Slides()->SetCursor(500, true);
  // Two events for three calls: the first brings a new time, the second repeats it and is silent,
  // the third differs in the flag alone.
  EXPECT_EQ(recorder->Log, (std::vector<std::pair<int32_t, int32_t>>{{4, -1}, {4, -1}}));
}

// Listeners run in the middle of SetCurrentIndex and SetSelected and may change the list under
// them. After telling anyone, the list can't rely on an index or a count it read before.
TEST_F(SlidesTest, ListenersThatEditTheListWhileTold) {
  AddSlides(Project.Get(), {1000, 2000, 3000});
  auto listener = core::New<TProjectHandler>();
  ProjectEvents()->AddCodes({kCurrentSlideChanged, kSlideSelectionChanged}, listener.Get());
  // The current slide changes, and its listener empties the list before the
  // slide is selected.
  listener->OnEvent = [&](core::TRefObject*, int32_t Kind, void*) {
    if (Kind == kCurrentSlideChanged) Slides()->Clear(true, false);
  };
  // By the time slide 2 would be selected the list is empty; the call has to notice this rather
  // than select through the old index.
  Slides()->SetCurrentIndex(2, true);
  EXPECT_EQ(Slides()->GetCount(), 0);
  EXPECT_EQ(Slides()->GetSelectedCount(), 0);
  // A listener puts a slide in front: the slide made current is the one selected.
  AddSlides(Project.Get(), {1000, 2000, 3000});
  TSlide* chosen = Slides()->GetItem(2);
  listener->OnEvent = [&](core::TRefObject*, int32_t Kind, void*) {
    // The test on the count lets the insertion happen once, while the list still has its three
    // slides.
    if (Kind == kCurrentSlideChanged && Slides()->GetCount() == 3)
      Slides()->Insert(0, core::Create<TSlide>(Project.Get(), false));
  };
  Slides()->SetCurrentIndex(2, true);
  // The insertion moves the chosen slide from index 2 to 3. Selecting by the old index would hit
  // its former neighbour, which now stands at 2.
  EXPECT_TRUE(chosen->GetSelected());
  EXPECT_EQ(Slides()->GetSelectedCount(), 1);
  EXPECT_FALSE(Slides()->GetItem(2)->GetSelected());
  // The selection's listener takes the slide out and lets it go.
  Slides()->Clear(true, false);
  AddSlides(Project.Get(), {1000, 2000, 3000});
  int32_t selections = 0;
  listener->OnEvent = [&](core::TRefObject*, int32_t Kind, void* Param) {
    if (Kind != kSlideSelectionChanged) return;
    ++selections;
    // The parameter is converted back through TRefObject, the type it was passed as; going
    // straight from void* to TSlide could give a wrong address.
    auto* slide = static_cast<TSlide*>(static_cast<core::TRefObject*>(Param));
    // A slide without an owner is already out of the list and has no index to remove it by.
    if (slide->GetOwner()) Slides()->Remove(slide->GetIndex());
  };
  int32_t called = 0;
  Project->OnSlideSelected = [&](TXylProject*, int32_t) {
    // This hook and the listener can both take slide 1 out during the same SetSelected. It must
    // leave once: 1000 and 3000 remain, a total of 4000.
    if (++called == 1) Slides()->Remove(1);
  };
  Slides()->GetItem(1)->SetSelected(true);
  EXPECT_EQ(Slides()->GetCount(), 2);
  EXPECT_EQ(Slides()->GetSelectedCount(), 0);
  EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 1000}));
  EXPECT_EQ(Project->GetTotalDuration(), 4000);
  Project->OnSlideSelected = nullptr;
  Slides()->GetItem(0)->SetSelected(true);
  // One event for each of the two SetSelected calls; taking out a selected slide sends none of its
  // own, though the selected count drops to 0.
  EXPECT_EQ(selections, 2);
  EXPECT_EQ(Slides()->GetCount(), 1);
  EXPECT_EQ(Slides()->GetSelectedCount(), 0);
  EXPECT_EQ(Project->GetTotalDuration(), 3000);
}

// With no slides the questions have quiet answers (-1, 0, false), and setting a current slide is
// accepted without effect. Negative indexes, null slides and slides already in a list break a
// precondition and raise an assertion.
TEST_F(SlidesTest, EmptyListAnswers) {
  EXPECT_EQ(Slides()->GetCurrentIndex(), -1);
  EXPECT_EQ(Slides()->GetSelectedCount(), 0);
  EXPECT_FALSE(Slides()->SelectAll(true));
  EXPECT_EQ(Slides()->GetTransitionTime(0), 0);
  EXPECT_EQ(Project->GetTotalDuration(), 0);
  Slides()->SetCurrentIndex(3, true);
  // Index 0 is let through on an empty list and gives null, unlike -1 on the next line, which
  // throws.
  EXPECT_EQ(Slides()->GetItem(0), nullptr);
  EXPECT_THROW(Slides()->GetItem(-1), core::EAssertionFailed);
  try {
    Slides()->GetItem(-3);
  } catch (const core::EAssertionFailed& e) {
    // The message names both the index and the count, with a lone CR between its lines.
    EXPECT_NE(
        std::string(e.what()).find("AIndex in TSlides.GetItem out of range.\rAIndex: -3\rfSlides.Count: 0"),
        std::string::npos);
  }
  EXPECT_THROW(Slides()->Insert(0, nullptr), core::EAssertionFailed);
  AddSlides(Project.Get(), {1});
  EXPECT_THROW(Slides()->Insert(0, Slides()->GetItem(0)), core::EAssertionFailed);
  // With one slide, index 1 equals the count: valid as a time position, not for a removal.
  EXPECT_THROW(Slides()->Remove(1), core::EAssertionFailed);
}

// 100000 is the largest transition accepted. False means that nothing changed, whether the value
// was refused or was the same as before, so callers can't tell the two apart by the result.
TEST_F(SlidesTest, TransitionDurationLimitsAndWrapping) {
  testing_support::CheckAnEffect(Project.Get());
  AddSlides(Project.Get(), {5000, 5000});
  TSlide* slide = Slides()->GetItem(1);
  EXPECT_TRUE(slide->SetTransitionDuration(100000));
  EXPECT_EQ(slide->GetTransitionDuration(), 100000);
  EXPECT_FALSE(slide->SetTransitionDuration(100001));
  EXPECT_FALSE(slide->SetTransitionDuration(100000));  // unchanged
  EXPECT_EQ(slide->GetTransitionDuration(), 100000);
  // A slide outside the list refuses a transition and keeps 0.
  auto detached = core::New<TSlide>(Project.Get(), false);
  EXPECT_FALSE(detached->SetTransitionDuration(10));
  EXPECT_EQ(detached->GetTransitionDuration(), 0);

  ASSERT_TRUE(Slides()->GetItem(0)->SetTransitionDuration(700));
  Project->WriteString(u"::opt_repeat:", u"Repeat");
  // Index 2 is one past the last slide. With repeat on it wraps round to slide 0 and gives its
  // 700; passing true as the second argument turns the wrapping off, and so does any check with
  // "Close" below.
  EXPECT_EQ(Slides()->GetTransitionTime(2), 700);
  EXPECT_EQ(Slides()->GetTransitionTime(2, true), 0);
  Project->WriteString(u"::opt_repeat:", u"Close");
  EXPECT_EQ(Slides()->GetTransitionTime(2), 0);
  EXPECT_EQ(Slides()->GetTransitionTime(-1), 0);
  // Transitions add no time to the timeline.
  EXPECT_EQ(Project->GetTotalDuration(), 10000);
}

// With the setting on, the virtual key counts the following slide's transition as part of this
// slide. Writing 6000 stores 6000 - 1000 = 5000, and reading adds the 1000 back.
TEST_F(SlidesTest, DurationThroughTheFullDurationSetting) {
  testing_support::CheckAnEffect(Project.Get());
  AddSlides(Project.Get(), {5000, 5000});
  ASSERT_TRUE(Slides()->GetItem(1)->SetTransitionDuration(1000));
  TSlide* slide = Slides()->GetItem(0);
  Installed.Program->Set(kShowFullSlideDuration, true);
  slide->WriteInteger(u":virt:duration:", 6000);
  EXPECT_EQ(slide->GetDuration(), 5000);
  // 1000 - 1000 leaves 0, so the write is ignored and the 5000 stays.
  slide->WriteInteger(u":virt:duration:", 1000);  // nothing left after the transition
  EXPECT_EQ(slide->GetDuration(), 5000);
  slide->WriteInteger(u":virt:duration:", 7000);
  EXPECT_EQ(slide->GetDuration(), 6000);
  EXPECT_EQ(slide->ReadInteger(u":virt:duration:"), 7000);
  EXPECT_EQ(slide->GetDisplayedDuration(), 7000);
  // The direct setter behaves differently from the key: a value that leaves nothing is raised to 1
  // and stored, and true reports the change.
  EXPECT_TRUE(slide->SetDisplayedDuration(0));
  EXPECT_EQ(slide->GetDuration(), 1);
  Installed.Program->Set(kShowFullSlideDuration, false);
  // With the setting off the transition isn't added, so the key reads the bare 1.
  EXPECT_EQ(slide->ReadInteger(u":virt:duration:"), 1);
  // Also raised to 1, which the slide already has, hence false.
  EXPECT_FALSE(slide->SetDisplayedDuration(-7));
  EXPECT_EQ(slide->GetDuration(), 1);
}

// The keys have the form section:key:default, and an empty section means the slide's own. Some
// values are translated on the way: callers see numbers, the section holds other text.
TEST_F(SlidesTest, EndActionAndColourStyleTranslations) {
  TSlide* slide = Slides()->AddNew(false);
  ini::TIniSection* section = slide->GetSection();
  struct Case {
    int32_t Written;
    const char* Stored;
  } writes[] = {{0, ""}, {1, "timer"}, {2, "pause"}, {3, "loop"}, {7, ""}, {-1, ""}};
  for (const auto& c : writes) {
    slide->WriteInteger(u"::Pers_EndAction:0", c.Written);
    EXPECT_EQ(SlidesU8(section->ReadValueString(u"Pers_EndAction", u"<none>")), c.Stored) << c.Written;
  }
  struct Read {
    const char16_t* Stored;
    int32_t Value;
  } reads[] = {{u"timer", 1}, {u"loop", 3}, {u"Loop", 0}, {u"stop", 0}, {u"", 0}};
  // Stored words must match in letter case: "loop" reads as 3, "Loop" as 0. Read as a string, an
  // unknown word gives an empty text rather than "0".
  for (const auto& c : reads) {
    section->WriteValueString(u"Pers_EndAction", c.Stored);
    EXPECT_EQ(slide->ReadInteger(u"::Pers_EndAction:0"), c.Value) << SlidesU8(c.Stored);
    EXPECT_EQ(slide->ReadString(u"::Pers_EndAction:"),
              c.Value ? core::UTF8ToUTF16(std::to_string(c.Value)) : u"");
  }
  slide->WriteInteger(u"::bcolorStyle:0", 2);
  // The stored number differs from the one callers use: 2 is kept as "3" and comes back as 2.
  EXPECT_EQ(SlidesU8(section->ReadValueString(u"bcolorStyle", u"")), "3");
  EXPECT_EQ(slide->ReadInteger(u"::bcolorStyle:0"), 2);
  // Other sections are nobody's in a slide.
  slide->WriteString(u":Main:x:", u"1");
  EXPECT_EQ(section->FindValue(u"x"), nullptr);
  EXPECT_EQ(slide->ReadString(u":Main:x:d"), u"d");
}

TEST_F(SlidesTest, SlideIdFollowsItsPicture) {
  TSlide* slide = Slides()->AddNew(false);
  ini::TIniObject* image = ini::TIniObject::Create(slide->GetRootObject(), u"Pic", u"Image");
  image->WriteValueString(u"ImageIndex", u"0");
  image->WriteValueString(u"ImageName", u"C:\\Photos\\Beach.jpg");
  // With no name of its own, the slide takes the picture's file name without folder and last
  // extension. Both kinds of slash end a folder, and "Sunset.tar.png" loses just ".png".
  EXPECT_EQ(slide->ReadString(u"::SlideID:"), u"Beach");
  slide->WriteString(u"::SlideID:", u"Beach");  // named like its picture: nothing stored
  // Since nothing was stored, the name keeps following the picture when that changes below.
  EXPECT_EQ(slide->GetSlideID(), u"");
  image->WriteValueString(u"ImageName", u"/pics/Sunset.tar.png");
  EXPECT_EQ(slide->ReadString(u"::SlideID:"), u"Sunset.tar");
  // The caption counts from 1, so index 4 shows as 5; with -1 the number is left out.
  EXPECT_EQ(slide->GetCaption(4), u"5. Sunset.tar");
  slide->WriteString(u"::SlideID:", u"Holiday");
  EXPECT_EQ(slide->GetSlideID(), u"Holiday");
  EXPECT_EQ(slide->GetCaption(-1), u"Holiday");
  slide->WriteString(u"::SlideID:", u"");  // an empty name fixes the picture's
  // The picture's name is now stored as the slide's own, where an untouched slide has an empty
  // one.
  EXPECT_EQ(slide->GetSlideID(), u"Sunset.tar");
}

TEST_F(SlidesTest, NewSlideKeysAndTypedAccessors) {
  // The settings have to be in place before the slide is created, because its first key values
  // depend on them.
  Installed.Program->Set(kScaleKeyframes, false);
  Installed.Program->Set(kKeepSlideDuration, true);
  auto slide = core::New<TSlide>(Project.Get(), false);
  const std::string text = std::string(Project->GetDocument()->SaveToBytes(false).View());
  ini::TIniSection* s = slide->GetSection();
  EXPECT_EQ(SlidesU8(s->ReadValueString(u"bstyle", u"")), "0");  // "::bstyle=0:1" wins over "::bstyle:1"
  EXPECT_EQ(SlidesU8(s->ReadValueString(u"bcolorStyle", u"")), "1");
  EXPECT_EQ(SlidesU8(s->ReadValueString(u"ScaleMode", u"")), "0");
  EXPECT_TRUE(slide->GetKeepFullDuration());
  EXPECT_EQ(SlidesU8(s->ReadValueString(u"bcolor1", u"")), "16711680");
  EXPECT_EQ(SlidesU8(s->ReadValueString(u"CustomEffBg", u"")), "3");
  Installed.Program->Set(kScaleKeyframes, true);
  // A slide made after the setting is switched on gets 1, where the one made with it off got 0.
  EXPECT_EQ(core::New<TSlide>(Project.Get(), true)->GetScaleMode(), 1);

  slide->SetScaleTimes(1, -2, 3);
  int32_t a = 0, b = 0, c = 0;
  slide->GetScaleTimes(a, b, c);
  EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({1, -2, 3}));
  // With a single number stored, the two missing ones read as 0 instead of keeping what the
  // variables held.
  s->WriteValueString(u"ScaleTimes", u"7");
  slide->GetScaleTimes(a, b, c);
  EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({7, 0, 0}));
  slide->SetLinkedAudio(u"{A}{B}");
  // {B} stands at index 1 and is found with 1 but not with 0. An index beyond the list, as 5
  // below, is answered with false.
  EXPECT_TRUE(slide->LinkedAudioContains({u"{X}", u"{B}"}, 1));
  EXPECT_FALSE(slide->LinkedAudioContains({u"{X}", u"{B}"}, 0));
  EXPECT_FALSE(slide->LinkedAudioContains({u"{X}"}, 5));
  // DeleteKey takes the full form with colons as well as the bare key name used below.
  slide->DeleteKey(u"::LinkedAudio:");
  EXPECT_EQ(s->FindValue(u"LinkedAudio"), nullptr);
  slide->DeleteKey(u"bsize");
  EXPECT_EQ(s->FindValue(u"bsize"), nullptr);
}

TEST_F(SlidesTest, SectionsMoveIntoTheDocument) {
  TSlide* slide = Slides()->AddNew(false);
  ini::TIniSection* own = slide->GetSection();
  // A new slide owns its section until it is bound to one that the document holds.
  ASSERT_TRUE(slide->GetOwnsSection());
  // The document takes the slide's reference, then the slide is bound to it.
  own->SetName(u"Slide1");
  ASSERT_GE(Project->GetDocument()->Add(own), 0);
  slide->SetSection(own);
  EXPECT_FALSE(slide->GetOwnsSection());
  EXPECT_EQ(Project->GetDocument()->FindSection(u"Slide1"), own);
  slide->WriteInteger(u"::bsize:", 50);
  // The slide and the document share one section, so a write through the slide is seen in the
  // document at once.
  EXPECT_EQ(Project->GetDocument()->ReadInteger(u"Slide1", u"bsize", 0), 50);
  // Another document section; the slide never frees what the document owns.
  ini::TIniSection* other = Project->GetDocument()->GetOrAddSection(u"Slide2");
  slide->SetSection(other);
  EXPECT_EQ(Project->GetDocument()->FindSection(u"Slide1"), own);
  // Lets go of the project while the slide is bound to a document section: if both sides freed it,
  // this is where it would happen. The section pointers above are dead afterwards.
  Project.Reset();
}

TEST_F(SlidesTest, ClearReleasesEverySlideAndTellsOnce) {
  AddSlides(Project.Get(), {1000, 2000});
  Slides()->GetItem(0)->SetSelected(true);
  // The second reference keeps the slide alive through Clear, so its state after leaving the list
  // can be read.
  core::TRef<TSlide> kept(Slides()->GetItem(1));  // a reference from elsewhere
  int32_t cleared = 0;
  Slides()->OnCleared = [&](TSlides*) { ++cleared; };
  Slides()->Clear(false, false);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(Slides()->GetCount(), 0);
  EXPECT_EQ(Slides()->GetSelectedCount(), 0);
  EXPECT_EQ(kept->GetOwner(), nullptr);  // no pointer into the list it left
  EXPECT_EQ(kept->GetStartTime(), 0);
  Slides()->Clear(true, false);
  // The second Clear, silent and on a list already empty, doesn't call OnCleared again.
  EXPECT_EQ(cleared, 1);
  // It can join a list again.
  Slides()->Add(kept.Get());
  // The list takes over the reference held by kept; without Detach it would be released twice. The
  // slide kept its 2000 while outside.
  kept.Detach();
  EXPECT_EQ(Project->GetTotalDuration(), 2000);
}

TEST_F(SlidesTest, FirstDurationRecordsTheKeepFullDurationStart) {
  testing_support::CheckAnEffect(Project.Get());
  AddSlides(Project.Get(), {0, 0, 0});
  ASSERT_TRUE(Slides()->GetItem(1)->SetTransitionDuration(800));
  ASSERT_TRUE(Slides()->GetItem(2)->SetTransitionDuration(300));
  TSlide* slide = Slides()->GetItem(1);
  slide->SetDuration(3000);
  EXPECT_EQ(slide->LastDuration, 3000);
  // The full duration adds the following slide's transition, 3000 + 300; the slide's own 800 is
  // recorded separately.
  EXPECT_EQ(slide->LastFullDuration, 3300);
  EXPECT_EQ(slide->LastTransition, 800);
  slide->SetDuration(4000);  // only the first duration sets them
  EXPECT_EQ(slide->LastDuration, 3000);
  // The last slide's following transition does not wrap.
  Project->WriteString(u"::opt_repeat:", u"repeat");
  Slides()->GetItem(2)->SetDuration(100);
  EXPECT_EQ(Slides()->GetItem(2)->LastFullDuration, 100);
}

TEST_F(SlidesTest, PlainTransitions) {
  AddSlides(Project.Get(), {1000, 1000});
  TSlide* slide = Slides()->GetItem(1);
  EXPECT_TRUE(slide->UsesPlainTransition());  // default, nothing checked
  testing_support::CheckAnEffect(Project.Get());
  Project->GetEffectManager()->Clear();
  // The default transition stops being plain once an effect is checked. A reference to "quick"
  // below makes it plain again even so.
  EXPECT_FALSE(slide->UsesPlainTransition());
  slide->GetEffectObject()->WriteValueString(u"ref", u"quick");
  Project->GetEffectManager()->Clear();
  EXPECT_TRUE(slide->UsesPlainTransition());
  // A slide outside the list answers false.
  EXPECT_FALSE(core::New<TSlide>(Project.Get(), false)->UsesPlainTransition());
}

// The model test: random edits of the list against a plain vector model.
struct ModelSlide {
  int32_t Duration = 0;
  bool Selected = false;
};

// The expected behaviour in its simplest form: nothing is cached and sums are made anew, so an
// error in the list's bookkeeping can't be repeated here. Inserting and removing log nothing, as
// the list tells no listener of these events then.
struct Model {
  std::vector<ModelSlide> Slides;
  // May lie beyond the end after removals; CurrentIndex brings it back into range.
  int32_t Current = 0;
  int32_t CursorTime = 0;
  bool CursorFlag = false;
  std::vector<std::pair<int32_t, int32_t>> Log;

  int32_t Count() const { return int32_t(Slides.size()); }
  // Stores the clamped value, so a later insertion doesn't bring the old index back: 5 read with
  // three slides becomes 2 and stays 2 when the list grows.
  int32_t CurrentIndex() {
    if (Slides.empty()) return -1;
    return Current = std::clamp(Current, 0, Count() - 1);
  }
  void Select(int32_t I, bool V) {
    if (Slides[size_t(I)].Selected == V) return;
    Slides[size_t(I)].Selected = V;
    Log.emplace_back(kSlideSelectionChanged, I);
  }
  void SetCurrent(int32_t I, bool Select_) {
    if (Slides.empty()) return;
    I = std::clamp(I, 0, Count() - 1);
    // Both conditions are needed. A slide that is current but not selected passes on, and the
    // change of the current slide is logged although the index is the same.
    if (I == CurrentIndex() && Slides[size_t(I)].Selected) return;
    Current = I;
    // Clears the target slide too, so one that was selected but not current is logged twice: once
    // losing its selection, once getting it back.
    if (Select_)
      for (int32_t j = 0; j < Count(); ++j) Select(j, false);
    Log.emplace_back(kCurrentSlideChanged, -1);
    if (Select_) Select(I, true);
  }
  void SetCursor(int32_t T, bool F) {
    if (T == CursorTime && F == CursorFlag) return;
    CursorTime = T;
    CursorFlag = F;
    Log.emplace_back(kTimelineCursorChanged, -1);
  }
  int64_t Start(int32_t I) const {
    int64_t s = 0;
    for (int32_t j = 0; j < I; ++j) s += Slides[size_t(j)].Duration;
    return s;
  }
};

TEST_F(SlidesTest, RandomEditsAgreeWithAPlainModel) {
  // Attached before the first edit and not cleared later, so each comparison covers the whole
  // event history.
  auto recorder = core::New<TRecorder>();
  ProjectEvents()->AddCodes({kCurrentSlideChanged, kSlideSelectionChanged, kTimelineCursorChanged},
                            recorder.Get());
  Model model;
  // A fixed seed makes a failure repeatable, and the traced step tells where it happened.
  std::mt19937 random(20261218);
  // N must be above zero, as it divides; the branches below see to that before they pick a slide.
  const auto pick = [&](int32_t N) { return int32_t(random() % uint32_t(N)); };
  // Half-way between ordinary and extreme: about one in eight is zero, one in eight close to
  // INT32_MAX so that sums must be clamped, and one in eight negative or zero, which can bring
  // them back.
  const auto duration = [&] {
    switch (pick(8)) {
      case 0:
        return 0;
      case 1:
        return INT32_MAX - pick(3);
      case 2:
        return -pick(100000);
      default:
        return pick(100000);
    }
  };
  for (int32_t step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    const int32_t n = Slides()->GetCount();
    // With fewer than three slides the choice is limited to inserting. At 300 slides an insertion
    // falls through to the removal branch instead, which bounds the list.
    const int32_t op = pick(n < 3 ? 2 : 10);
    if (op <= 1 && n < 300) {  // insert
      const int32_t at = pick(n + 1);
      auto slide = core::New<TSlide>(Project.Get(), false);
      const ModelSlide m{duration(), pick(3) == 0};
      slide->SetDuration(m.Duration);
      // Set while the slide is outside the list, so no event is expected and the model logs none.
      slide->SetSelected(m.Selected);
      Slides()->Insert(at, slide.Detach());
      model.Slides.insert(model.Slides.begin() + at, m);
    } else if (op <= 3 && n > 0) {  // remove, merged or not
      const int32_t at = pick(n);
      const bool merged = pick(2) == 0;
      // Has to be taken before the erase, while the removed slide still counts in the sum.
      const int64_t end = model.Start(at + 1);  // the next slide's start, or the total
      core::TRef<TSlide> removed = merged ? Slides()->RemoveMerged(at) : Slides()->Remove(at);
      EXPECT_EQ(removed->GetDuration(), model.Slides[size_t(at)].Duration);
      model.Slides.erase(model.Slides.begin() + at);
      // After the erase, at below the count means that a slide followed. For 5000, 4000, 3000 and
      // at = 1, end is 9000 and slide 0 becomes 9000 - 0.
      if (merged && at >= 1 && at < model.Count())
        model.Slides[size_t(at - 1)].Duration = ClampTime(end - model.Start(at - 1));
    } else if (op <= 5 && n > 0) {  // duration change
      const int32_t at = pick(n);
      const int32_t d = duration();
      Slides()->GetItem(at)->SetDuration(d);
      model.Slides[size_t(at)].Duration = d;
    } else if (op <= 7 && n > 0) {  // selection
      const int32_t at = pick(n);
      const bool v = pick(2) == 0;
      Slides()->GetItem(at)->SetSelected(v);
      model.Select(at, v);
    } else if (op == 8) {
      // Runs from -3 to n + 2, so clamping is met at both ends.
      const int32_t at = pick(n + 6) - 3;
      const bool select = pick(2) == 0;
      Slides()->SetCurrentIndex(at, select);
      model.SetCurrent(at, select);
    } else {
      // Few possible times and flags make repeated positions common, and those must send no event.
      const int32_t t = pick(4) * 1000;
      const bool f = pick(4) == 0;
      Slides()->SetCursor(t, f);
      model.SetCursor(t, f);
    }
    // Read in a random order so that partial caches are met too.
    ASSERT_EQ(Slides()->GetCount(), model.Count());
    const int32_t count = model.Count();
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
    if (pick(2)) std::shuffle(order.begin(), order.end(), random);
    for (int32_t i : order) {
      TSlide* slide = Slides()->GetItem(i);
      ASSERT_EQ(slide->GetIndex(), i);
      ASSERT_EQ(slide->GetDuration(), model.Slides[size_t(i)].Duration);
      // The model's exact sum is clamped here and not before, so a list that clamps partial sums
      // would disagree.
      ASSERT_EQ(slide->GetStartTime(), ClampTime(model.Start(i))) << i;
      ASSERT_EQ(slide->GetSelected(), model.Slides[size_t(i)].Selected);
    }
    ASSERT_EQ(Project->GetTotalDuration(), ClampTime(model.Start(count)));
    const int32_t selected = int32_t(std::count_if(model.Slides.begin(), model.Slides.end(),
                                                   [](const ModelSlide& s) { return s.Selected; }));
    ASSERT_EQ(Slides()->GetSelectedCount(), selected);
    ASSERT_EQ(Slides()->GetCurrentIndex(), model.CurrentIndex());
    ASSERT_EQ(recorder->Log, model.Log);
  }
}

}  // namespace
}  // namespace project
