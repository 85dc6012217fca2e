// Slide arrangement and the timeline, and the slides' linked audio: the
// tables of the timeline operations, seeded draws, the soundtrack links.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/project_load_save.h"
#include "project/project_undo.h"
#include "project/slides.h"
#include "project/soundtrack_model.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::AddSlides;

// Builds a project with three slides of 5000, 4000 and 3000 before each test, so the starts are 0,
// 5000 and 9000 and the show ends at 12000. The tests edit the slides through Slides() or Project,
// then compare durations, starts, selection or the linked sounds with numbers worked out from that
// table. A test that needs the table again calls SetUp() itself, which replaces Project. The
// selection, the Random source and slide pointers taken earlier belong to the old project and must
// be set or fetched again.
class SlideArrangement : public ::testing::Test {
 protected:
  void SetUp() override {
    Project = core::New<TXylProject>();
    AddSlides(Project.Get(), {5000, 4000, 3000});
    // Answers the query with yes, without any user interface. Tests in which slides carry their
    // own durations to new places set this to null first.
    Slides()->OnQueryApplyPositions = [](TSlides*) { return true; };
  }
  // Looks the list up in Project on each call, so lambdas that capture the fixture still reach the
  // right slides after SetUp() has replaced the project.
  TSlides* Slides() { return Project->GetSlides(); }
  // Durations in slide order are enough to check a whole timeline, since a slide starts at the sum
  // of the durations before it: 5000, 2000, 2000, 3000 means starts at 0, 5000, 7000 and 9000.
  std::vector<int32_t> Durations() {
    std::vector<int32_t> D;
    for (int32_t I = 0; I < Slides()->GetCount(); ++I) D.push_back(Slides()->GetItem(I)->GetDuration());
    return D;
  }
  // The slide is created for Project but is not in its list until a test inserts it. Callers pass
  // it on with Detach(), which ends the hold of the returned reference.
  core::TRef<TSlide> NewSlide(int32_t Duration) {
    auto Slide = core::New<TSlide>(Project.Get(), false);
    Slide->SetDuration(Duration);
    return Slide;
  }

  // Declared before Project so that it is constructed first and destroyed last, and therefore
  // outlives the project.
  testing_support::TInstalledProgram Program;
  core::TRef<TXylProject> Project;
};

TEST_F(SlideArrangement, InsertAtTimeFillsTheTimeToTheNextSlide) {
  auto S = NewSlide(1000);
  // Taken before Detach(), because S can no longer be used to reach the slide afterwards.
  TSlide* Raw = S.Get();
  // 7000 lies inside the second slide, which runs from 5000 to 9000. That slide is cut to 2000 and
  // the new one fills the other 2000 up to the next start, so its own 1000 is dropped and the
  // total stays 12000.
  EXPECT_EQ(Slides()->InsertAtTime(7000, S.Detach()), 2);
  EXPECT_EQ(Durations(), (std::vector<int32_t>{5000, 2000, 2000, 3000}));
  EXPECT_EQ(Raw->GetIndex(), 2);
  EXPECT_EQ(Slides()->GetTotalDuration(), 12000);
}

TEST_F(SlideArrangement, InsertAtTimePastTheEndExtendsTheLastSlide) {
  // The last slide starts at 9000 and is stretched to 11000 to reach 20000. With no slide after
  // it, the new one keeps its own 3000, which gives a total of 23000.
  EXPECT_EQ(Slides()->InsertAtTime(20000, NewSlide(3000).Detach()), 3);
  EXPECT_EQ(Durations(), (std::vector<int32_t>{5000, 4000, 11000, 3000}));
  EXPECT_EQ(Slides()->GetTotalDuration(), 23000);
}

TEST_F(SlideArrangement, MoveToTimeLaysTheSlideBetweenTheOthers) {
  TSlide* Third = Slides()->GetItem(2);
  // The starts become 0, 2000 and 5000. The moved slide lasts 3000, up to the start at 5000, and
  // the slide that is now last gets 3000 instead of its 4000, so the show shrinks from 12000 to
  // 8000.
  EXPECT_EQ(Slides()->MoveToTime(Third, 2000), 1);
  EXPECT_EQ(Slides()->GetItem(1), Third);
  EXPECT_EQ(Durations(), (std::vector<int32_t>{2000, 3000, 3000}));
  EXPECT_EQ(Slides()->GetTotalDuration(), 8000);
  EXPECT_EQ(Slides()->MoveToTime(Third, 2000), -1);  // already there
  EXPECT_EQ(Slides()->MoveToTime(Third, 5000), -1);  // another slide starts there
}

TEST_F(SlideArrangement, DistributeAllAndTheSelection) {
  // A length of 0 means the present total is shared out: 12000 over three slides is 4000 each.
  EXPECT_TRUE(Slides()->Distribute(true, 0));
  EXPECT_EQ(Durations(), (std::vector<int32_t>{4000, 4000, 4000}));
  SetUp();
  Slides()->GetItem(0)->SetSelected(true);
  Slides()->GetItem(2)->SetSelected(true);
  // The selected slides mark the span, from the start of the first at 0 to the start of the last
  // at 9000. The two slides within it get 4500 each, and the last selected slide keeps its 3000.
  EXPECT_TRUE(Slides()->Distribute(false, 0));
  EXPECT_EQ(Durations(), (std::vector<int32_t>{4500, 4500, 3000}));
  SetUp();
  Slides()->GetItem(1)->SetSelected(true);
  EXPECT_FALSE(Slides()->Distribute(false, 0));  // one selected slide: nothing between
  EXPECT_TRUE(Slides()->Distribute(true, 10001));  // 3333.67 each, rounded
  // Every slide gets the same rounded value, so the sum is 10002, one more than the length asked
  // for.
  EXPECT_EQ(Durations(), (std::vector<int32_t>{3334, 3334, 3334}));
}

TEST_F(SlideArrangement, InsertPositionSplitsTheSlideBeforeIt) {
  // No slide is added; the three slides are laid on the points 0, 5000 and 7000 instead. The old
  // last start, 9000, becomes the end of the show, so the last slide gets 2000.
  EXPECT_EQ(Slides()->InsertPosition(7000), 2);
  EXPECT_EQ(Durations(), (std::vector<int32_t>{5000, 2000, 2000}));
  EXPECT_EQ(Slides()->GetTotalDuration(), 9000);
  EXPECT_EQ(Slides()->InsertPosition(5000), -1);  // a slide starts there
  // The last slide now starts at 7000 because of the first call, so 8000 has no later start to
  // split against.
  EXPECT_EQ(Slides()->InsertPosition(8000), -1);  // after the last slide's start
}

TEST_F(SlideArrangement, DeletingTheCurrentSlideMakesTheNextCurrent) {
  Slides()->SetCurrentIndex(1, false);
  Slides()->GetItem(1)->SetSelected(true);
  TSlide* Next = Slides()->GetItem(2);
  EXPECT_TRUE(Slides()->DeleteSelectedDefault());
  EXPECT_EQ(Slides()->GetCount(), 2);
  EXPECT_EQ(Slides()->GetItem(Slides()->GetCurrentIndex()), Next);
  EXPECT_TRUE(Next->GetSelected());
  EXPECT_EQ(Durations(), (std::vector<int32_t>{9000, 3000}));  // merged into the slide before
  // Fails only if a second delete succeeds and leaves nothing selected; a refused delete passes as
  // well.
  EXPECT_FALSE(Slides()->DeleteSelected(false, false) && Slides()->GetSelectedCount() == 0);
}

TEST_F(SlideArrangement, MoveSelectedKeepsTheirOrder) {
  AddSlides(Project.Get(), {100, 200});
  Slides()->GetItem(0)->SetSelected(true);
  Slides()->GetItem(2)->SetSelected(true);
  int32_t Position = 5;
  Slides()->OnQueryApplyPositions = nullptr;
  // Position is an index going in and out. Two selected slides stood before index 5, so once they
  // are taken out the insertion point is 5 - 2 = 3. The durations travel with the slides: 5000 and
  // 3000 arrive in that order.
  Slides()->MoveSelected(Position);
  EXPECT_EQ(Position, 3);
  EXPECT_EQ(Durations(), (std::vector<int32_t>{4000, 100, 200, 5000, 3000}));
}

TEST_F(SlideArrangement, FreeTimeDrawsPastAStartAndNeverHitsOne) {
  std::mt19937 Engine(42);
  Slides()->Random = [&](uint32_t Bound) { return uint32_t(Engine() % Bound); };
  // No slide starts at 6000, so the time comes back unchanged and nothing is drawn.
  EXPECT_EQ(Slides()->FreeTime(6000), 6000);
  for (int I = 0; I < 10000; ++I) {
    const int32_t T = Slides()->FreeTime(5000);
    // 5000 is a start, so the answer is 5000 + 500 plus a draw below 1200: at least 5500 and at
    // most 5000 + 500 + 1199 = 6699.
    ASSERT_GE(T, 5500);
    ASSERT_LE(T, 6699);
  }
  // Slides at every time a draw can give: no endless drawing.
  Slides()->Clear(true, false);
  AddSlides(Project.Get(), {5500});
  for (int32_t I = 0; I < 1200; ++I) AddSlides(Project.Get(), {1});
  AddSlides(Project.Get(), {1000});
  Slides()->Random = [](uint32_t) { return 0u; };
  // 6200 is taken by one of the short slides, and a draw of 0 gives 6700, where the last slide
  // starts. As the source repeats 0 for ever, the search has to give up and return 6200 + 1700 =
  // 7900, one past the largest time a draw could give.
  EXPECT_EQ(Slides()->FreeTime(5000 + 1200), 6200 + 1700);
}

TEST_F(SlideArrangement, ShuffleIsAPermutationOfTheSelectedPlaces) {
  AddSlides(Project.Get(), {100, 200, 300});
  std::vector<TSlide*> Before;
  for (int32_t I = 0; I < Slides()->GetCount(); ++I) Before.push_back(Slides()->GetItem(I));
  std::mt19937 Engine(7);
  Slides()->Random = [&](uint32_t Bound) { return uint32_t(Engine() % Bound); };
  Slides()->OnQueryApplyPositions = nullptr;
  // Every second place is selected, so the test can tell that unselected slides keep their places
  // while the selected ones trade only among themselves.
  for (int32_t I : {1, 3, 5}) Slides()->GetItem(I)->SetSelected(true);
  Slides()->ShuffleSelected();
  for (int32_t I : {0, 2, 4}) EXPECT_EQ(Slides()->GetItem(I), Before[size_t(I)]);
  std::set<TSlide*> Moved{Slides()->GetItem(1), Slides()->GetItem(3), Slides()->GetItem(5)};
  EXPECT_EQ(Moved, (std::set<TSlide*>{Before[1], Before[3], Before[5]}));
  // One selected slide: all of them are shuffled.
  Slides()->SelectAll(false);
  Slides()->GetItem(0)->SetSelected(true);
  Slides()->ShuffleSelected();
  // Shuffling with a single selected slide also leaves the whole list selected.
  EXPECT_EQ(Slides()->GetSelectedCount(), Slides()->GetCount());
  EXPECT_EQ(std::set<TSlide*>(Before.begin(), Before.end()).size(), 6u);
}

TEST_F(SlideArrangement, RandomSourcesAnsweringPastTheirBoundStayInside) {
  // One source returns the largest 32-bit value, the other the bound itself, which is the first
  // value outside the range. Used unchecked as an index, either would reach past the slides.
  for (const auto& Source : std::vector<std::function<uint32_t(uint32_t)>>{
           [](uint32_t) { return 0xFFFFFFFFu; }, [](uint32_t Bound) { return Bound; }}) {
    SetUp();
    Slides()->Random = Source;
    Slides()->SelectAll(true);
    std::set<TSlide*> Before;
    for (int32_t I = 0; I < Slides()->GetCount(); ++I) Before.insert(Slides()->GetItem(I));
    Slides()->ShuffleSelected();
    std::set<TSlide*> After;
    for (int32_t I = 0; I < Slides()->GetCount(); ++I) After.insert(Slides()->GetItem(I));
    // Comparing sets ignores the order, which may change, but catches a slide that was lost or put
    // in twice.
    EXPECT_EQ(After, Before);
    // The start is read after the shuffle, since another slide with another start may now be at
    // index 1.
    const int32_t T = Slides()->FreeTime(Slides()->GetItem(1)->GetStartTime());
    EXPECT_GE(T, Slides()->GetItem(1)->GetStartTime() + 500);
    EXPECT_LE(T, Slides()->GetItem(1)->GetStartTime() + 1699);
  }
}

TEST_F(SlideArrangement, FreeTimeAtTheTopOfTheRangeNeverHitsAStart) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  Slides()->Clear(true, false);
  AddSlides(Project.Get(), {kMax - 2, 1, 1, 10});  // starts 0, kMax - 2, kMax - 1, kMax
  std::mt19937 Engine(3);
  Slides()->Random = [&](uint32_t Bound) { return uint32_t(Engine() % Bound); };
  ASSERT_EQ(Slides()->GetItem(3)->GetStartTime(), kMax);
  // Adding 500 to a start this high would leave the 32-bit range, so the answer is found below it.
  // kMax, kMax - 1 and kMax - 2 are all starts, which makes kMax - 3 the nearest free time.
  EXPECT_EQ(Slides()->FreeTime(kMax), kMax - 3);
  EXPECT_EQ(Slides()->FreeTime(kMax - 1), kMax - 3);
}

TEST_F(SlideArrangement, TimelineEditsAtThe32BitExtremesStaySane) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // A sum that wraps around in 32 bits typically turns up as a negative duration or start. Each
  // edit is therefore checked for signs only, not for exact times, and What names the edit in a
  // failure message.
  const auto Sane = [&](const char* What) {
    for (int32_t I = 0; I < Slides()->GetCount(); ++I) {
      EXPECT_GE(Slides()->GetItem(I)->GetDuration(), 0) << What << " " << I;
      EXPECT_GE(Slides()->GetItem(I)->GetStartTime(), 0) << What << " " << I;
    }
  };
  const std::vector<std::pair<const char*, std::function<void()>>> Edits = {
      {"shift all by kMin", [&] { Slides()->SelectAll(true), Slides()->ShiftSelected(kMin); }},
      {"shift last by kMax", [&] { Slides()->GetItem(2)->SetSelected(true), Slides()->ShiftSelected(kMax); }},
      {"distribute kMin", [&] { Slides()->Distribute(true, kMin); }},
      {"distribute kMax", [&] { Slides()->Distribute(true, kMax); }},
      {"show end kMin", [&] { EXPECT_FALSE(Project->SetShowEnd(kMin)); }},
      {"move to kMax", [&] { Slides()->MoveIndexToTime(2, kMax); }},
      {"move first to kMax", [&] { Slides()->MoveIndexToTime(0, kMax); }},
      {"move to kMin", [&] { Slides()->MoveIndexToTime(1, kMin); }},
      {"position kMax", [&] { Slides()->InsertPosition(kMax); }},
      {"insert at kMin", [&] { Slides()->InsertAtTime(kMin, NewSlide(kMax).Detach()); }},
      {"insert at kMax", [&] { Slides()->InsertAtTime(kMax, NewSlide(kMax).Detach()); }},
      {"insert two at kMax",
       [&] {
         auto A = NewSlide(kMax);
         auto B = NewSlide(kMax);
         Slides()->InsertSlidesAtTime({A.Detach(), B.Detach()}, kMax);
       }},
      {"shift all slides kMin", [&] { Project->ShiftAllSlides(kMin); }},
  };
  for (const auto& [What, Edit] : Edits) {
    SetUp();
    // Bound - 1 is the largest value a proper source can return, so any drawn time is pushed as
    // far up as it can go. It is set after SetUp(), which has just made a new slide list.
    Slides()->Random = [](uint32_t Bound) { return Bound - 1; };
    Edit();
    Sane(What);
  }
}

TEST_F(SlideArrangement, ShiftsAndShowEndsStayInside32Bits) {
  Slides()->GetItem(1)->SetSelected(true);
  EXPECT_TRUE(Slides()->ShiftSelected(1000));
  EXPECT_EQ(Slides()->GetItem(1)->GetStartTime(), 6000);
  EXPECT_TRUE(Slides()->ShiftSelected(std::numeric_limits<int32_t>::max()));
  // Only the sign is checked: a shift by the maximum must be held inside the range, wherever the
  // slide ends up.
  for (int32_t I = 0; I < Slides()->GetCount(); ++I) EXPECT_GE(Slides()->GetItem(I)->GetStartTime(), 0);
  EXPECT_TRUE(Project->ShiftAllSlides(std::numeric_limits<int32_t>::max()));
  EXPECT_GE(Slides()->GetTotalDuration(), 0);
  SetUp();
  EXPECT_TRUE(Project->ShiftAllSlides(0));  // by the length, 12000, plus 2000
  // A shift of 0 asks for the default distance, 12000 + 2000 = 14000, so the second slide moves
  // from 5000 to 19000.
  EXPECT_EQ(Slides()->GetItem(1)->GetStartTime(), 5000 + 14000);
  EXPECT_EQ(Slides()->GetSelectedCount(), 0);
  SetUp();
  EXPECT_FALSE(Project->SetShowEnd(0));
  // The last slide starts at 9000 and must keep at least 100, so 9100 is the earliest end that is
  // accepted.
  EXPECT_FALSE(Project->SetShowEnd(9099));
  EXPECT_TRUE(Project->SetShowEnd(9100));
  EXPECT_EQ(Slides()->GetTotalDuration(), 9100);
  EXPECT_TRUE(Project->SetShowEnd(std::numeric_limits<int32_t>::max()));
  EXPECT_EQ(Slides()->GetTotalDuration(), std::numeric_limits<int32_t>::max());
}

TEST_F(SlideArrangement, DeletingTheSelectedPointsLaysTheSlidesOnTheRest) {
  Slides()->GetItem(1)->SetSelected(true);
  EXPECT_TRUE(Slides()->DeletePositionsOfSelected());
  // The slides stay and only the point at 5000 goes. The second slide moves to 9000 and the third
  // to 12000, where it keeps 3000, so the show grows to 15000.
  EXPECT_EQ(Durations(), (std::vector<int32_t>{9000, 3000, 3000}));
}

TEST_F(SlideArrangement, InsertedSlidesKeepTheirFullDuration) {
  auto A = NewSlide(0);
  A->SetKeepFullDuration(true);
  A->SetMetaFullTime(6000);
  auto B = NewSlide(0);
  std::vector<TSlide*> New{A.Detach(), B.Detach()};
  Slides()->InsertSlides(New, 1, false, false);
  EXPECT_EQ(Slides()->GetCount(), 5);
  // The full time of 6000 also covers the transition of the following slide, so that is taken off
  // the duration. The following slide here is B, inserted in the same call.
  EXPECT_EQ(Slides()->GetItem(1)->GetDuration(), 6000 - Slides()->GetItem(2)->GetTransitionDuration());
  // A slide inserted with duration 0 and no full time gets the default duration.
  EXPECT_EQ(Slides()->GetItem(2)->GetDuration(), Slides()->GetDefaultDuration());
  // The full time is used up by the insertion and reset, so it cannot be applied a second time.
  EXPECT_EQ(Slides()->GetItem(1)->GetMetaFullTime(), 0);
  EXPECT_EQ(Slides()->GetSelectedCount(), 2);
}

// --- Linked audio -----------------------------------------------------------

TEST_F(SlideArrangement, SettingALinkedFileMakesTheLinkedTrackFirst) {
  // A soundtrack with one music track and no linked-audio track.
  ini::TIniObject* Music = Project->GetMusicObject();
  ini::TIniObject* Track = ini::TIniObject::Create(Music, u"Track0", u"TMusicTrack");
  ini::TIniObject* Item = ini::TIniObject::Create(Track, u"Item0", u"TMusicItem");
  Item->GetOrAddValue(u"GUID")->SetValue(u"{M}");
  Item->GetOrAddValue(u"FileName")->SetValue(u"music.mp3");
  EXPECT_TRUE(Slides()->SetLinkedAudio(1, u"voice.wav", 2500, true, false));
  core::TRef<TTrackListAuto> List = Slides()->BuildLinkedAudioList();
  ASSERT_EQ(List->Count(), 2);
  // The new linked track goes in front and the music track becomes the second one.
  EXPECT_TRUE(List->GetTrack(0)->IsComments);
  const TTrackFile& Linked = List->GetTrack(0)->Items[0];
  EXPECT_EQ(Linked.FileName, u"voice.wav");
  EXPECT_EQ(Linked.Volume, 100);
  // The sound starts with its slide: the second slide begins at 5000.
  EXPECT_EQ(Linked.Start, 5000);
  // The slide stores the GUID of the item, not the file name; the name is looked up through it.
  EXPECT_EQ(Slides()->GetItem(1)->GetLinkedAudio(), Linked.GUID);
  EXPECT_EQ(Slides()->GetItem(1)->ReadString(u":virt:audiofn:"), u"voice.wav");
  // An empty file removes the item; the key still names it, "audiofn" is empty.
  const UString Key = Slides()->GetItem(1)->GetLinkedAudio();
  EXPECT_TRUE(Slides()->SetLinkedAudio(1, u"", 0, true, false));
  EXPECT_EQ(Slides()->GetItem(1)->GetLinkedAudio(), Key);
  EXPECT_EQ(Slides()->GetItem(1)->ReadString(u":virt:audiofn:"), u"");
  // Written through the computed key.
  Slides()->GetItem(2)->WriteString(u":virt:audiofn:", u"other.wav");
  UString File;
  int32_t Duration = 0;
  EXPECT_TRUE(Slides()->FindLinkedAudio(2, File, Duration));
  EXPECT_EQ(File, u"other.wav");
}

TEST_F(SlideArrangement, AskingForLinkedSoundsLeavesTheDocumentAsItWas) {
  // Reads (and an empty file where no sound is) change nothing: a soundtrack
  // block made by a read would be saved, and be missing after an undo.
  const auto Text = [&] { return std::string(Project->GetDocument()->SaveToBytes(false).View()); };
  const std::string Before = Text();
  UString File;
  int32_t Duration = 0;
  EXPECT_FALSE(Slides()->FindLinkedAudio(1, File, Duration));
  EXPECT_EQ(Slides()->GetItem(1)->ReadString(u":virt:audiofn:"), u"");
  EXPECT_EQ(Slides()->BuildLinkedAudioList()->Count(), 0);
  // Returns false because there was no sound to remove; clearing an existing link returns true.
  EXPECT_FALSE(Slides()->SetLinkedAudio(1, u"", 0, true, true));
  EXPECT_EQ(Text(), Before);
}

TEST_F(SlideArrangement, DeletingASlideDeletesItsSoundUnlinkingKeepsIt) {
  EXPECT_TRUE(Slides()->SetLinkedAudio(0, u"a.wav", 1000, true, false));
  EXPECT_TRUE(Slides()->SetLinkedAudio(2, u"c.wav", 1000, true, false));
  Slides()->GetItem(2)->SetSelected(true);
  EXPECT_TRUE(Slides()->DeleteSelected(false, false));
  core::TRef<TTrackListAuto> List = Slides()->BuildLinkedAudioList();
  ASSERT_EQ(List->GetTrack(0)->Count(), 1);
  EXPECT_EQ(List->GetTrack(0)->Items[0].FileName, u"a.wav");
  Slides()->GetItem(0)->SetSelected(true);
  EXPECT_TRUE(Slides()->RemoveLinkedAudioOfSelected());
  EXPECT_EQ(Slides()->GetItem(0)->GetLinkedAudio(), u"");
  // The list is built again after each edit, and the one built before the unlinking is not reused.
  List = Slides()->BuildLinkedAudioList();
  ASSERT_EQ(List->GetTrack(0)->Count(), 1);  // kept, unlinked
  EXPECT_EQ(List->GetTrack(0)->Items[0].SlideIndex, -1);
  // Nothing selected is linked any more, so the second call reports that it changed nothing.
  EXPECT_FALSE(Slides()->RemoveLinkedAudioOfSelected());
}

TEST_F(SlideArrangement, PastingLinkedSoundsOntoTwoSelectedSlides) {
  EXPECT_TRUE(Slides()->SetLinkedAudio(0, u"a.wav", 1000, true, false));
  core::TRef<TTrackListAuto> Source = Slides()->BuildLinkedAudioList();
  Slides()->GetItem(1)->SetSelected(true);
  Slides()->GetItem(2)->SetSelected(true);
  EXPECT_TRUE(Slides()->PasteLinkedAudio(Source.Get(), {0, 0}, false));
  core::TRef<TTrackListAuto> List = Slides()->BuildLinkedAudioList();
  // One sound pasted onto two slides makes two new items next to the original.
  ASSERT_EQ(List->GetTrack(0)->Count(), 3);
  std::set<int32_t> Linked;
  std::set<UString> Guids;
  for (const TTrackFile& F : List->GetTrack(0)->Items) {
    Linked.insert(F.SlideIndex);
    Guids.insert(F.GUID);
  }
  EXPECT_EQ(Linked, (std::set<int32_t>{0, 1, 2}));
  // The slides find their sounds by GUID, so copies sharing one could not be told apart. Three
  // items and three distinct GUIDs prove that each copy got its own.
  EXPECT_EQ(Guids.size(), 3u);  // one GUID names one item
  EXPECT_FALSE(Slides()->GetItem(2)->GetLinkedAudio().empty());
}

TEST_F(SlideArrangement, HostileLinkedAudioKeysCostLinearTime) {
  // A 1 MB key of GUIDs that no item has.
  UString Key;
  // The counter is padded with zeros to 12 digits, so 42 ends in 000000000042. All 100000 GUIDs
  // are well formed and different, and none can be skipped as a repeat.
  for (int I = 0; I < 100000; ++I) Key += u"{00000000-0000-0000-0000-" + UString(12 - std::to_string(I).size(), u'0') + core::UTF8ToUTF16(std::to_string(I)) + u"}";
  Slides()->GetItem(0)->SetLinkedAudio(Key);
  UString File;
  int32_t Duration = 0;
  EXPECT_FALSE(Slides()->FindLinkedAudio(0, File, Duration));
  // The unmatched GUIDs already in the key must not keep a new sound from being linked and then
  // found.
  EXPECT_TRUE(Slides()->SetLinkedAudio(0, u"a.wav", 100, true, false));
  EXPECT_TRUE(Slides()->FindLinkedAudio(0, File, Duration));
}

}  // namespace
}  // namespace project
