// The soundtrack model: reading and writing the "Music" block, placement of
// items against slides and each other, and the editing operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/model/object_tree.h"
#include "project/soundtrack_model.h"

namespace project {
namespace {

using core::UString;

// Each constant is 38 characters long with its braces, the length the later tests expect of a GUID
// the model makes itself.
const UString kA = u"{AAAAAAAA-0000-0000-0000-000000000001}";
const UString kB = u"{BBBBBBBB-0000-0000-0000-000000000002}";
const UString kC = u"{CCCCCCCC-0000-0000-0000-000000000003}";

// Parses a literal into a document. A parse failure is recorded by EXPECT_TRUE but does not stop
// the test, so the document comes back either way.
core::TRef<ini::TIniFile> Document(const std::string& Text) {
  auto Doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(Doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return Doc;
}

// The result is a plain pointer into the document, so a caller keeps its TRef to the document
// alive for as long as it uses the block.
ini::TIniObject* MusicBlock(ini::TIniFile* Doc) { return Doc->GetOrAddSection(u"Main")->FindObject(u"Music"); }

std::string SaveText(ini::TIniFile* Doc) {
  // The text form ends its lines with CR LF; compared here by lines.
  std::string Text(Doc->SaveToBytes(false).View());
  std::erase(Text, '\r');
  return Text;
}

// A soundtrack over slides starting at the given times.
core::TRef<TTrackListAuto> Soundtrack(const std::vector<int32_t>& SlideTimes) {
  auto List = core::New<TTrackListAuto>();
  // An empty list is allowed and gives a show without slides. The data pointer may then be null,
  // with a count of 0.
  List->SetSlideTimes(SlideTimes.data(), int32_t(SlideTimes.size()));
  return List;
}

// Builds an item with the fields that the placement tests need. Fields not set here keep the
// defaults of TTrackFile. Volume is set to 100 because that is what a missing Volume key reads as,
// so such an item saves without one.
TTrackFile Item(const UString& Guid, int32_t Start, int32_t Duration) {
  TTrackFile F;
  F.GUID = Guid;
  F.FileName = u"a.mp3";
  F.Start = Start;
  F.Duration = Duration;
  F.Volume = 100;
  return F;
}

std::vector<int32_t> Starts(const TTrackFileList* Track) {
  std::vector<int32_t> S;
  for (const TTrackFile& F : Track->Items) S.push_back(F.Start);
  return S;
}

// The soundtrack written into an empty "Music" block and read back by a new
// model over the same slides.
core::TRef<TTrackListAuto> RoundTrip(TTrackListAuto* List, std::string* Text = nullptr) {
  // The block must already exist in the document, since SaveToIni fills the object it is given.
  // The Main section is there for MusicBlock to look in.
  auto Doc = Document("[Main]\nobject Music:Music\nend\n");
  List->SaveToIni(MusicBlock(Doc.Get()));
  if (Text) *Text = SaveText(Doc.Get());
  auto Back = Soundtrack(List->SlideTimes);
  // The "Music" block holds no slide links, only item GUIDs. The links therefore have to be copied
  // to the new model before LoadFromIni, which uses them to decide whether an item is placed from
  // its slide or from the item before it. Slides without links are skipped, as SetSlideLinks
  // answers false for an empty text.
  for (int32_t S = 0; S < List->SlideCount; ++S) {
    if (!List->SlideLinks[size_t(S)].empty()) Back->SetSlideLinks(S, List->SlideLinks[size_t(S)]);
  }
  EXPECT_TRUE(Back->LoadFromIni(MusicBlock(Doc.Get()), false));
  return Back;
}

TEST(SoundtrackModel, TheWorkedExampleWritesAsStoredAndReadsBack) {
  // Comments first with a comment 500 ms into the third slide; a music track
  // of 60 s with a 2 s fade-in, then a second file 1.5 s before its end at 80 %.
  auto List = Soundtrack({0, 4000, 9000});
  TTrackFileList* Comments = nullptr;
  List->GetCommentsTrack(Comments, true);
  TTrackFile Comment = Item(kA, 0, 3000);
  Comment.FileName = u"voice.wav";
  Comment.CrossMode = 1;
  Comment.Pause = 500;
  // Slide indexes count from 0, so 2 is the slide at 9000. With CrossMode 1 the item begins Pause
  // after its anchor, 9000 + 500 = 9500, and the Start of 0 given above is replaced.
  List->AddLinkedItem(Comments, 2, Comment, false, true);
  TTrackFileList* Music = List->InsertTrack(1);
  TTrackFile First = Item(kB, 0, 60000);
  First.FileName = u"one.mp3";
  First.FadeIn = 2000;
  Music->Items.push_back(First);
  // The file before ends at 60000, so a start of 58500 is saved as Cross=1500, an overlap with the
  // anchor. CrossMode is left out of the text in that case, as are a Volume of 100 and fades of 0.
  TTrackFile Second = Item(kC, 58500, 30000);
  Second.FileName = u"two.mp3";
  Second.Volume = 80;
  Music->Items.push_back(Second);

  std::string Text;
  auto Back = RoundTrip(List.Get(), &Text);
  EXPECT_EQ(Text,
            "[Main]\n"
            "object Music:Music\n"
            "  object Comments:TMusicTrack\n"
            "    object Item0:TMusicItem\n"
            "      GUID={AAAAAAAA-0000-0000-0000-000000000001}\n"
            "      FileName=voice.wav\n"
            "      CrossMode=1\n"
            "      Pause=500\n"
            "      Duration=3000\n"
            "    end\n"
            "  end\n"
            "  object Track1:TMusicTrack\n"
            "    object Item0:TMusicItem\n"
            "      GUID={BBBBBBBB-0000-0000-0000-000000000002}\n"
            "      FileName=one.mp3\n"
            "      Duration=60000\n"
            "      FadeIn=2000\n"
            "    end\n"
            "    object Item1:TMusicItem\n"
            "      GUID={CCCCCCCC-0000-0000-0000-000000000003}\n"
            "      FileName=two.mp3\n"
            "      Cross=1500\n"
            "      Duration=30000\n"
            "      Volume=80\n"
            "    end\n"
            "  end\n"
            "end\n");
  // AddLinkedItem also records the GUID in the links of the slide. RoundTrip relies on this to
  // carry the link over to the second model.
  EXPECT_EQ(List->SlideLinks[2], kA);
  ASSERT_EQ(Back->Count(), 2);
  EXPECT_TRUE(Back->GetTrack(0)->IsComments);
  EXPECT_EQ(Starts(Back->GetTrack(0)), std::vector<int32_t>{9500});
  EXPECT_EQ(Back->GetTrack(0)->Items[0].SlideIndex, 2);
  EXPECT_EQ(Starts(Back->GetTrack(1)), (std::vector<int32_t>{0, 58500}));
  // The total is the end of the last music file: 58500 + 30000 = 88500.
  EXPECT_EQ(Back->TotalLength, 88500);
  EXPECT_TRUE(Back->HasLinkedItems);
}

TEST(SoundtrackModel, StartsSurviveAWriteAndARead) {
  // An item at its anchor writes no placement key; one wanting to start
  // before 0 was clamped there; a linked item follows its slide's time.
  auto List = Soundtrack({0, 5000});
  TTrackFileList* Track = List->InsertTrack(0);
  Track->Items.push_back(Item(kA, 0, 1000));      // at its anchor (0)
  Track->Items.push_back(Item(kB, 700, 1000));    // 300 before the end of A
  TTrackFile Linked = Item(kC, 0, 500);
  Linked.CrossMode = 1;
  Linked.Pause = 250;
  List->AddLinkedItem(Track, 1, Linked, false, true);
  std::string Text;
  auto Back = RoundTrip(List.Get(), &Text);
  // The second item was saved as an overlap of 300 with the end of the first, and 1000 - 300 gives
  // 700 again. The linked one is 5000 + 250.
  EXPECT_EQ(Starts(Back->GetTrack(0)), (std::vector<int32_t>{0, 700, 5250}));
  const size_t ItemA = Text.find("Item0:TMusicItem");
  const size_t ItemB = Text.find("Item1:TMusicItem");
  ASSERT_NE(ItemA, std::string::npos);
  // The search is limited to the text between the two item headers, because the items that follow
  // do have placement keys. Looking for "Cross" rules out CrossMode as well.
  EXPECT_EQ(Text.substr(ItemA, ItemB - ItemA).find("Cross"), std::string::npos);
  EXPECT_EQ(Text.substr(ItemA, ItemB - ItemA).find("Pause"), std::string::npos);

  // The slide moves: the linked item moves with it on the next read.
  auto Doc = Document("[Main]\nobject Music:Music\nend\n");
  List->SaveToIni(MusicBlock(Doc.Get()));
  auto Moved = Soundtrack({0, 8000});
  // The link is set before the load, because it is read while the items are being placed. The new
  // start is 8000 + 250 = 8250.
  Moved->SetSlideLinks(1, kC);
  ASSERT_TRUE(Moved->LoadFromIni(MusicBlock(Doc.Get()), false));
  EXPECT_EQ(Starts(Moved->GetTrack(0)), (std::vector<int32_t>{0, 700, 8250}));

  // Not linked any more (no slide names it): placed after the item before.
  auto Unlinked = Soundtrack({0, 8000});
  ASSERT_TRUE(Unlinked->LoadFromIni(MusicBlock(Doc.Get()), false));
  // The same Pause of 250 now counts from the end of the second item, 700 + 1000 = 1700, so the
  // start is 1950. The saved keys do not say which anchor they were measured from; the slide links
  // at load time decide it.
  EXPECT_EQ(Starts(Unlinked->GetTrack(0)), (std::vector<int32_t>{0, 700, 1700 + 250}));
  EXPECT_FALSE(Unlinked->HasLinkedItems);
}

TEST(SoundtrackModel, ReadingClampsAtZeroAndTakesAnyNumbersWithoutOverflow) {
  // I0 would start at 0 - 900 and is held at 0. I1 asks for a pause of INT32_MAX after an end that
  // is already INT32_MAX. I2 has a negative overlap, which pushes it later, and INT32_MIN has no
  // positive counterpart in 32 bits. Sums have to be made wider or saturated to get through this.
  auto Doc = Document(
      "[Main]\nobject Music:Music\n"
      "object T:TMusicTrack\n"
      "object I0:TMusicItem\nGUID=" + core::UTF16ToUTF8(kA) + "\nFileName=a\nCross=900\nDuration=2147483647\nend\n"
      "object I1:TMusicItem\nGUID=" + core::UTF16ToUTF8(kB) + "\nFileName=b\nCrossMode=1\nPause=2147483647\nDuration=2147483647\nend\n"
      "object I2:TMusicItem\nGUID=" + core::UTF16ToUTF8(kC) + "\nFileName=c\nCross=-2147483648\nDuration=-5\nend\n"
      "end\nend\n");
  auto List = Soundtrack({});
  EXPECT_TRUE(List->LoadFromIni(MusicBlock(Doc.Get()), false));
  const TTrackFileList* Track = List->GetTrack(0);
  ASSERT_EQ(Track->Count(), 3);
  EXPECT_EQ(Track->Items[0].Start, 0);
  EXPECT_EQ(Track->Items[1].Start, INT32_MAX);
  EXPECT_EQ(Track->Items[2].Start, INT32_MAX);
  // EndTime follows the last item, INT32_MAX + (-5), and is not the greatest end in the track: the
  // items before it reach INT32_MAX.
  EXPECT_EQ(Track->EndTime, INT32_MAX - 5);  // a negative length counts as it stands
}

TEST(SoundtrackModel, OptionsBlockOnlyWhenNeeded) {
  // The block is written when Repeat is on or MuteVolume differs from 100. A MuteVolume of 0 is
  // still written out, since leaving it away would read back as 100.
  struct TCase {
    bool Repeat;
    int32_t MuteVolume;
    const char* Options;  // the options block's keys, "" for no block
  } Cases[] = {
      {false, 100, ""},
      {true, 100, "IsRepeat=1\n"},
      {false, 30, "IsMute=1\n    MuteVolume=30\n"},
      {true, 0, "IsRepeat=1\n    IsMute=1\n    MuteVolume=0\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Options);
    auto List = Soundtrack({});
    List->IsRepeat = C.Repeat;
    List->MuteVolume = C.MuteVolume;
    std::string Text;
    auto Back = RoundTrip(List.Get(), &Text);
    if (*C.Options) {
      // The search text supplies the header and the indent of the first key. Further keys carry
      // their own four spaces inside C.Options.
      EXPECT_NE(Text.find(std::string("object Options:TMusicOptions\n    ") + C.Options), std::string::npos) << Text;
    } else {
      EXPECT_EQ(Text.find("Options"), std::string::npos) << Text;
    }
    EXPECT_EQ(Back->IsRepeat, C.Repeat);
    EXPECT_EQ(Back->MuteVolume, C.MuteVolume);
  }
}

TEST(SoundtrackModel, ForeignBlocksAndMissingFilesAreReadAsFarAsTheyGo) {
  // Type names are compared without regard to case, so "tmusictrack" is read as a track. The
  // unknown types Strange and Odd:Other are passed over, one inside a track and one beside the
  // tracks.
  auto Doc = Document(
      "[Main]\nobject Music:Music\n"
      "object Comments:TMusicTrack\nobject I:TMusicItem\nFileName=c1\nDuration=10\nend\nend\n"
      "object Comments:tmusictrack\nobject I:TMusicItem\nFileName=c2\nend\nobject X:Strange\nend\nend\n"
      "object T:TMusicTrack\nobject I:TMusicItem\nDuration=5\nend\nend\n"
      "object Odd:Other\nend\n"
      "end\n");
  auto List = Soundtrack({});
  // False reports that something could not be taken as written, yet whatever was readable is in
  // the model, so a caller must not treat false as an empty result.
  EXPECT_FALSE(List->LoadFromIni(MusicBlock(Doc.Get()), false));
  ASSERT_EQ(List->Count(), 3);
  EXPECT_TRUE(List->GetTrack(0)->IsComments);
  EXPECT_FALSE(List->GetTrack(1)->IsComments);  // a second "Comments" is an ordinary track
  EXPECT_EQ(List->GetTrack(1)->Count(), 1);      // the foreign block skipped
  EXPECT_EQ(List->GetTrack(2)->Count(), 1);      // kept without its file
  // The item has no Volume key, and the value for a missing key is 100, not 0.
  EXPECT_EQ(List->GetTrack(2)->Items[0].Volume, 100);

  // Appending reads the n-th track into the existing n-th; options refused.
  auto More = Document(
      "[Main]\nobject Music:Music\nobject O:TMusicOptions\nIsRepeat=1\nend\n"
      "object A:TMusicTrack\nobject I:TMusicItem\nFileName=c3\nDuration=20\nend\nend\nend\n");
  // Tracks are matched by position, not by name: block A is the first track in its document, so
  // its item joins the comments track.
  EXPECT_FALSE(List->LoadFromIni(MusicBlock(More.Get()), true));
  EXPECT_FALSE(List->IsRepeat);
  EXPECT_EQ(List->GetTrack(0)->Count(), 2);
  // The appended item takes the end of the item already there as its anchor: c1 runs from 0 to 10,
  // so c3 starts at 10.
  EXPECT_EQ(Starts(List->GetTrack(0)), (std::vector<int32_t>{0, 10}));
}

TEST(SoundtrackModel, AFilterThatSkipsAnItemMovesNoAnchor) {
  auto List = Soundtrack({});
  TTrackFileList* Track = List->InsertTrack(0);
  Track->Items.push_back(Item(kA, 1000, 2000));
  Track->Items.push_back(Item(kB, 4000, 1000));
  auto Doc = Document("[Main]\nobject Music:Music\nend\n");
  // The filter is given the track and the index of the item in it, and answers true for an item to
  // be written.
  const auto SkipFirst = [](TTrackFileList*, int32_t I) { return I != 0; };
  List->SaveToIni(MusicBlock(Doc.Get()), SkipFirst);
  auto Back = Soundtrack({});
  ASSERT_TRUE(Back->LoadFromIni(MusicBlock(Doc.Get()), false));
  ASSERT_EQ(Back->GetTrack(0)->Count(), 1);
  EXPECT_EQ(Back->GetTrack(0)->Items[0].GUID, kB);
  // The skipped item ends at 3000. Had the second been saved as 1000 after that end, it would read
  // back at 1000, as its anchor would be missing. It has to be measured from the last item really
  // written, or from 0 when there is none.
  EXPECT_EQ(Back->GetTrack(0)->Items[0].Start, 4000);
}

TEST(SoundtrackModel, SlideLinksAreTheLeadingBracedGuids) {
  auto List = Soundtrack({0, 100});
  EXPECT_FALSE(List->SetSlideLinks(0, u""));
  EXPECT_FALSE(List->SetSlideLinks(7, kA));  // no such slide
  // Reading GUIDs stops at the first text that is not one, here the "x". So kA and kB are links
  // and kC after it is not, although the whole text is kept unchanged.
  ASSERT_TRUE(List->SetSlideLinks(1, kA + kB + u"x" + kC));
  // Both variables are outputs of FindSlideOfItem. They start at -1, which is neither the index
  // nor the time expected, so a call that writes nothing is noticed.
  int32_t Slide = -1;
  int32_t Time = -1;
  EXPECT_TRUE(List->FindSlideOfItem(kA, Slide, Time));
  EXPECT_EQ(Slide, 1);
  EXPECT_EQ(Time, 100);
  EXPECT_TRUE(List->FindSlideOfItem(kB, Slide, Time));
  EXPECT_FALSE(List->FindSlideOfItem(kC, Slide, Time));
  EXPECT_FALSE(List->FindSlideOfItem(u"", Slide, Time));
  EXPECT_EQ(List->SlideLinks[1], kA + kB + u"x" + kC);
  // A slide count that drops below the mapped slide makes the link unknown.
  List->SetSlideCount(1);
  EXPECT_FALSE(List->FindSlideOfItem(kA, Slide, Time));
}

TEST(SoundtrackModel, DeleteEmptyTracksByMode) {
  const auto Make = [] {
    auto List = Soundtrack({});
    // Two of the three empty tracks are at the end and one lies between full ones, which is what
    // tells the modes apart.
    for (bool Full : {true, false, true, false, false}) {
      TTrackFileList* T = List->InsertTrack(List->Count());
      if (Full) T->Items.push_back(Item(kA, 0, 1));
      T->FileName = Full ? u"full" : u"empty";
    }
    return List;
  };
  auto L0 = Make();
  // Mode 0 drops empty tracks wherever they are, so only the two full ones are left.
  EXPECT_EQ(L0->DeleteEmptyTracks(0), 3);
  EXPECT_EQ(L0->Count(), 2);
  auto L1 = Make();
  // Mode 1 drops just the run of empty tracks at the end. The one at index 1 stays because a full
  // track follows it.
  EXPECT_EQ(L1->DeleteEmptyTracks(1), 2);
  ASSERT_EQ(L1->Count(), 3);
  EXPECT_EQ(L1->GetTrack(1)->FileName, u"empty");
  auto L2 = Make();
  // Mode 2 removes nothing and answers 0.
  EXPECT_EQ(L2->DeleteEmptyTracks(2), 0);
  EXPECT_EQ(L2->Count(), 5);
}

TEST(SoundtrackModel, SplitItemCutsInsideOnly) {
  auto List = Soundtrack({});
  TTrackFileList* Track = List->InsertTrack(0);
  TTrackFile F = Item(kA, 1000, 4000);
  F.StartTime = 300;
  F.FadeIn = 100;
  F.FadeOut = 200;
  Track->Items.push_back(F);
  // The item covers 1000 to 5000. With Relative false the time is an offset into the item, with
  // true it is a time on the show's axis. Offsets 0 and 4000, and the same points given as 1000
  // and 5000, are the edges, where a cut would leave a part of length 0.
  for (auto [Time, Relative] : {std::pair{0, false}, {4000, false}, {1000, true}, {5000, true}, {-1, false}}) {
    // The GUID is both input and output, so each round starts with a new copy. A refused split
    // must leave it as it was.
    UString Guid = kA;
    EXPECT_FALSE(List->SplitItem(Guid, Time, Relative)) << Time;
    EXPECT_EQ(Guid, kA);
  }
  UString Guid = kA;
  ASSERT_TRUE(List->SplitItem(Guid, 2500, true));  // on the show's axis: 1500 into the item
  ASSERT_EQ(Track->Count(), 2);
  EXPECT_NE(Guid, kA);
  // The references are taken after the split, because inserting the second part can move the
  // elements of the vector.
  const TTrackFile& A = Track->Items[0];
  const TTrackFile& B = Track->Items[1];
  EXPECT_EQ(B.GUID, Guid);
  EXPECT_EQ(std::vector<int32_t>({A.Start, A.Duration, A.FadeIn, A.FadeOut}),
            std::vector<int32_t>({1000, 1500, 100, 0}));
  // The second part gets the remaining 4000 - 1500 = 2500 and starts that much further into the
  // file, 300 + 1500 = 1800. The fade-in stays with the first part and the fade-out goes with the
  // second, so no fade appears at the cut.
  EXPECT_EQ(std::vector<int32_t>({B.Start, B.Duration, B.StartTime, B.FadeIn, B.FadeOut, B.SlideIndex}),
            std::vector<int32_t>({2500, 2500, 1800, 0, 200, -1}));
}

TEST(SoundtrackModel, CommentsTrackAndItemLookups) {
  auto List = Soundtrack({});
  TTrackFileList* Comments = nullptr;
  EXPECT_FALSE(List->GetCommentsTrack(Comments, false));
  EXPECT_EQ(Comments, nullptr);
  List->InsertTrack(0)->Items.push_back(Item(kA, 0, 100));
  // The answer says whether the track was there before the call. It is false here even though a
  // track was made and returned through Comments.
  EXPECT_FALSE(List->GetCommentsTrack(Comments, true));
  ASSERT_NE(Comments, nullptr);
  // The new comments track goes in at index 0, so the track made earlier is now at index 1 and the
  // lookups below find its item there.
  EXPECT_EQ(List->GetTrack(0), Comments);
  TTrackFileList* Again = nullptr;
  EXPECT_TRUE(List->GetCommentsTrack(Again, true));
  EXPECT_EQ(Again, Comments);
  List->SetCommentsTrack(List->GetTrack(1), true);
  // A soundtrack has at most one comments track, so marking another takes the mark from the former
  // one.
  EXPECT_FALSE(Comments->IsComments);
  EXPECT_TRUE(List->GetTrack(1)->IsComments);

  int32_t T = -1;
  int32_t I = -1;
  EXPECT_TRUE(List->FindItem(kA, T, I));
  EXPECT_EQ(std::pair(T, I), std::pair(1, 0));
  EXPECT_FALSE(List->FindItem(u"", T, I));
  EXPECT_EQ(List->GetItemGuid(1, 0), kA);
  // An item or track index that is out of range gives an empty GUID and no exception.
  EXPECT_EQ(List->GetItemGuid(1, 1), u"");
  EXPECT_EQ(List->GetItemGuid(9, 0), u"");

  UString Copy = kA;
  // The GUID passed in names the item to copy and is replaced with that of the copy. The new track
  // is added at the end.
  ASSERT_TRUE(List->DuplicateItemToNewTrack(Copy));
  ASSERT_EQ(List->Count(), 3);
  EXPECT_EQ(List->GetTrack(2)->Items[0].GUID, Copy);
  EXPECT_NE(Copy, kA);
  EXPECT_EQ(List->GetTrack(2)->TrackGuid.size(), 38u);

  UString Inserted;
  // The position 99 is past the end and is brought back to it, so the track lands at index 3.
  List->InsertTrackWithFile(Inserted, 99, TTrackFileDesc{u"x.mp3", 100, 200, 300});
  const TTrackFile& New = List->GetTrack(3)->Items[0];
  EXPECT_EQ(New.GUID, Inserted);
  EXPECT_EQ(std::vector<int32_t>({New.Start, New.Duration, New.StartTime, New.Volume, New.SlideIndex}),
            std::vector<int32_t>({100, 200, 300, 100, -1}));
  int32_t S = 0;
  int32_t E = 0;
  EXPECT_TRUE(List->GetItemSpan(Inserted, S, E));
  // The end is start plus duration, 100 + 200. The offset of 300 into the file plays no part in
  // it.
  EXPECT_EQ(std::pair(S, E), std::pair(100, 300));
}

TEST(SoundtrackModel, LinkingMovesGuidsBetweenSlides) {
  auto List = Soundtrack({0, 1000, 2000});
  TTrackFileList* Track = List->InsertTrack(0);
  Track->Items.push_back(Item(kA, 0, 500));
  Track->Items.push_back(Item(kB, 1200, 300));
  // Link B to slide 1: 200 after it.
  EXPECT_TRUE(List->SetItemSlide(Track, 1, 1));
  EXPECT_EQ(List->SlideLinks[1], kB);
  EXPECT_EQ(Track->Items[1].CrossMode, 1);
  EXPECT_EQ(Track->Items[1].Pause, 200);
  // Again to the same slide: nothing new but the GUID moves to the text's end.
  List->SetSlideLinks(1, kB + kC);
  EXPECT_TRUE(List->SetItemSlide(Track, 1, 1));
  EXPECT_EQ(List->SlideLinks[1], kC + kB);
  // To slide 2, which starts after the item: it overlaps its anchor.
  EXPECT_TRUE(List->SetItemSlide(Track, 1, 2));
  EXPECT_EQ(List->SlideLinks[1], kC);
  EXPECT_EQ(List->SlideLinks[2], kB);
  EXPECT_EQ(Track->Items[1].CrossMode, 0);
  // Slide 2 starts at 2000, so the unchanged start of 1200 lies 800 before it. That is Cross 800
  // with CrossMode 0.
  EXPECT_EQ(Track->Items[1].Cross, 800);
  // Unlinked: relative to the end of the item before (500).
  EXPECT_TRUE(List->SetItemSlide(Track, 1, -5));
  EXPECT_EQ(List->SlideLinks[2], u"");
  EXPECT_EQ(Track->Items[1].SlideIndex, -1);
  EXPECT_EQ(Track->Items[1].Pause, 700);
  // The item is no longer linked, so there is nothing to change and the answer is false.
  EXPECT_FALSE(List->SetItemSlide(Track, 1, -1));

  // A new GUID for a linked item is renamed in its slide's links.
  List->SetItemSlide(Track, 0, 2);
  // The answer is the slide whose links were changed, or -1 for an item without a link. Without
  // the renaming, the slide would go on naming a GUID that no item has.
  const int32_t Slide = List->RenewItemGuid(Track, 0);
  EXPECT_EQ(Slide, 2);
  EXPECT_EQ(List->SlideLinks[2], Track->Items[0].GUID);
  int32_t S = -1;
  int32_t T = -1;
  EXPECT_FALSE(List->FindSlideOfItem(kA, S, T));
  EXPECT_TRUE(List->FindSlideOfItem(Track->Items[0].GUID, S, T));
  EXPECT_EQ(List->RenewItemGuid(Track, 1), -1);  // not linked
  EXPECT_TRUE(List->LinksChanged);
}

TEST(SoundtrackModel, SlideItemsAndUnlinking) {
  auto List = Soundtrack({0, 1000, 2000});
  TTrackFileList* T0 = List->InsertTrack(0);
  TTrackFileList* T1 = List->InsertTrack(1);
  List->AddLinkedItem(T0, 1, Item(kA, 0, 100), false, true);
  List->AddLinkedItem(T1, 1, Item(kB, 0, 100), false, true);
  List->AddLinkedItem(T1, 2, Item(kC, 0, 100), false, true);
  T0->LinkedCount = 1;
  T1->LinkedCount = 2;
  std::vector<std::pair<int32_t, int32_t>> Found;
  TSlideItemPosition P;
  // P holds the place of the search between calls. The search goes through the tracks in order
  // and, inside a track, through its items.
  for (bool Ok = List->FindFirstSlideItem(P, 1); Ok; Ok = List->FindNextSlideItem(P, 1)) {
    Found.emplace_back(P.Track, P.Item);
  }
  EXPECT_EQ(Found, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}}));

  const int32_t Slides[] = {1};
  // Here the items of the slide are removed and not merely unlinked, and the answer counts them:
  // one in each track. T0 must not be used after this call, as its track has left the list.
  EXPECT_EQ(List->UnlinkSlides(Slides, 1, true, true), 2);
  ASSERT_EQ(List->Count(), 1);  // T0 went empty and was dropped
  EXPECT_EQ(List->GetTrack(0)->Items[0].GUID, kC);
  EXPECT_EQ(List->UnlinkAllItems(false), 1);
  EXPECT_EQ(List->GetTrack(0)->Items[0].SlideIndex, -1);
  // An item that is unlinked but kept stays at the time its slide had given it.
  EXPECT_EQ(List->GetTrack(0)->Items[0].Start, 2000);
  // Three slides have the indexes 0 to 2, so 3 is the first one out of range and is refused with
  // an exception.
  const int32_t Past[] = {3};
  EXPECT_THROW(List->UnlinkSlides(Past, 1, false, false), core::EAssertionFailed);
}

TEST(SoundtrackModel, AddLinkedItemAnswersItsPlaceAfterSorting) {
  auto List = Soundtrack({0, 1000, 5000});
  TTrackFileList* Track = List->InsertTrack(0);
  Track->Items.push_back(Item(kA, 2000, 100));
  Track->Items.push_back(Item(kB, 6000, 100));
  TTrackFile C = Item(kC, 0, 100);
  C.Cross = 5000;  // clamped at 0, then written relative again: Cross 1000
  // Slide 1 is at 1000, and 1000 - 5000 is held at 0. The overlap is then rewritten from the real
  // start, 1000 - 0. Start 0 sorts before the item at 2000, so the item is first, and the answer
  // is that index.
  EXPECT_EQ(List->AddLinkedItem(Track, 1, C, false, true), 0);
  EXPECT_EQ(Track->Items[0].GUID, kC);
  EXPECT_EQ(Track->Items[0].Start, 0);
  EXPECT_EQ(Track->Items[0].Cross, 1000);
  // The first flag asks for a new GUID. With the second flag false the item stays where it was
  // appended, at index 3, although its slide at 5000 comes before the item at 6000.
  EXPECT_EQ(List->AddLinkedItem(Track, 2, Item(kA, 0, 100), true, false), 3);
  EXPECT_NE(Track->Items[3].GUID, kA);
  EXPECT_THROW(List->AddLinkedItem(Track, 3, C, false, false), core::EAssertionFailed);
}

TEST(SoundtrackModel, ASecondItemWithAGuidAlreadyHeldGetsItsOwn) {
  // Two items of a file share a GUID that a slide links. Linking the first
  // elsewhere would leave the second claiming the moved link, and the next
  // save would stop on that.
  const std::string Guid = core::UTF16ToUTF8(kA);
  auto Doc = Document(
      "[Main]\nobject Music:Music\nobject T:TMusicTrack\n"
      "object I0:TMusicItem\nGUID=" + Guid + "\nFileName=a\nDuration=100\nend\n"
      "object I1:TMusicItem\nGUID=" + Guid + "\nFileName=b\nDuration=100\nend\n"
      "end\nend\n");
  auto List = Soundtrack({0, 1000, 2000});
  // The link must be there before the load, so that the first item with this GUID takes it.
  List->SetSlideLinks(1, kA);
  EXPECT_TRUE(List->LoadFromIni(MusicBlock(Doc.Get()), false));
  TTrackFileList* Track = List->GetTrack(0);
  ASSERT_EQ(Track->Count(), 2);
  EXPECT_EQ(Track->Items[0].SlideIndex, 1);
  // The repeated item gets a new GUID and therefore no link, as the slide still names the old one,
  // which belongs to the first item.
  EXPECT_EQ(Track->Items[1].SlideIndex, -1);
  EXPECT_NE(Track->Items[1].GUID, kA);
  EXPECT_EQ(Track->Items[1].GUID.size(), 38u);
  ASSERT_TRUE(List->SetItemSlide(Track, 0, 2));
  auto Out = Document("[Main]\nobject Music:Music\nend\n");
  EXPECT_NO_THROW(List->SaveToIni(MusicBlock(Out.Get())));
}

TEST(SoundtrackModel, AHugeFallingTrackSortsQuickly) {
  // A track read from a file may hold any number of items in any order: a
  // quadratic sort would take minutes on this one.
  constexpr int32_t kItems = 200000;
  TTrackFileList* Track = core::Create<TTrackFileList>();
  Track->Items.resize(kItems);
  // The starts fall from 200000 to 1, so the order has to be fully reversed. The item marked
  // "first" has the greatest start and must end up last.
  for (int32_t I = 0; I < kItems; ++I) Track->Items[size_t(I)].Start = kItems - I;
  Track->Items[0].FileName = u"first";
  EXPECT_TRUE(Track->SortByStart());
  EXPECT_EQ(Track->Items[0].Start, 1);
  EXPECT_EQ(Track->Items[size_t(kItems - 1)].FileName, u"first");
  // SortByStart answers whether the order changed, so a track already in order gives false.
  EXPECT_FALSE(Track->SortByStart());
  // The track was made with core::Create and is held by a plain pointer, not a TRef, so it is
  // released by hand.
  Track->Free();
}

TEST(SoundtrackModel, SortingKeepsEqualStartsInOrder) {
  TTrackFileList* Track = core::Create<TTrackFileList>();
  for (auto [Start, Name] : {std::pair{5, u"a"}, {3, u"b"}, {5, u"c"}, {3, u"d"}, {1, u"e"}}) {
    TTrackFile F;
    F.Start = Start;
    F.FileName = Name;
    Track->Items.push_back(F);
  }
  EXPECT_TRUE(Track->SortByStart());
  UString Order;
  for (const TTrackFile& F : Track->Items) Order += F.FileName;
  // By start this is e at 1, b and d at 3, a and c at 5. A sort that is not stable could swap the
  // letters within a pair.
  EXPECT_EQ(Order, u"ebdac");
  Track->Free();
}

TEST(SoundtrackModel, RenewMusicItemGuidsWalksEveryDepth) {
  // The blocks cover a type name in either case, an item inside an item, an item inside a foreign
  // block, and an item with no GUID key, which gets one.
  auto Doc = Document(
      "[S]\nobject A:TMUSICITEM\nGUID=old\nobject Inner:tmusicitem\nend\nend\n"
      "object B:Other\nobject C:TMusicItem\nGUID=old\nend\nend\n");
  ini::TIniSection* S = Doc->FindSection(u"S");
  const UString Joined = RenewMusicItemGuids(S);
  ASSERT_EQ(Joined.size(), 3u * 38u);
  const UString A = ini::GetValue(S->FindObject(u"A")->FindValue(u"GUID"));
  const UString Inner = ini::GetValue(S->FindObject(u"A")->FindObject(u"Inner")->FindValue(u"GUID"));
  const UString C = ini::GetValue(S->FindObject(u"B")->FindObject(u"C")->FindValue(u"GUID"));
  // The new GUIDs are joined in document order, an outer item before the items inside it. B is
  // searched for items but gets no GUID itself.
  EXPECT_EQ(Joined, A + Inner + C);
  EXPECT_EQ(RenewMusicItemGuids(nullptr), u"");
}

// The item covers 100 to 150 and both ends belong to it, so a range that merely touches 100 or 150
// counts as a hit. The range limits may be fractions, and half a millisecond outside is a miss.
TEST(SoundtrackModel, ItemIntersectsItsClosedSpan) {
  const TTrackFile F = Item(kA, 100, 50);
  EXPECT_TRUE(ItemIntersects(F, 0, 100));
  EXPECT_TRUE(ItemIntersects(F, 150, 200));
  EXPECT_FALSE(ItemIntersects(F, 0, 99.5));
  EXPECT_FALSE(ItemIntersects(F, 150.5, 200));
}

}  // namespace
}  // namespace project
