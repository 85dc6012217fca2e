/*
 * Checks how a project's Music object becomes a soundtrack and a comment, how the sounds of video
 * clips are collected for a slide, and how old music keys are converted. Small helpers build
 * project text, and TRead parses it, runs ReadTracks and loads the resulting soundtrack string
 * into TCompositeParams, so placements and envelopes can be compared as numbers. Times are in
 * milliseconds, and the [Times] section gives the slide starts on which linked items and clip
 * windows depend. Tests with huge counts or many items also put a limit on the time taken.
 */
#include "engine/music_options_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "engine/tests/music_test_support.h"

namespace engine {
namespace {

using test_support::ProjectFromText;
using test_support::U;

// One "TMusicItem" block with the given key lines.
std::string Item(const std::string& Name, const std::vector<std::string>& Keys) {
  // A key given twice is written twice and in order. HostileNumbersFailSoft builds on that: it
  // adds a second Duration after a good one, and the later one wins.
  std::string S = "object " + Name + ":TMusicItem\n";
  for (const std::string& K : Keys) S += K + "\n";
  return S + "end\n";
}
std::string Track(const std::string& Body, const std::string& Keys = "") {
  // Keys stand before Body, so a track's own settings come ahead of its items, and Body may hold
  // further tracks. The object's name is fixed; two tracks in a project share it and differ by
  // their place.
  return "object Track:TMusicTrack\n" + Keys + Body + "end\n";
}
// A project: Main's music holds Body; Times and slides as given.
std::string MusicOptionsReaderProject(const std::string& Body, const std::string& Rest = "") {
  // Rest follows the end of Music and should open with a section header of its own, or its keys
  // would fall into [Main].
  return "[Main]\nobject Music:Music\n" + Body + "end\n" + Rest;
}

// Reads a project in one go and keeps document, reader and parsed soundtrack together. Members are
// initialised in the order of declaration, so Doc must stay ahead of Reader, which is built from
// it.
struct TRead {
  core::TRef<ini::TIniFile> Doc;
  core::TRef<TMusicOptionsReader> Reader;
  media::TCompositeParams Params;
  // NoRandom is true by default, so that items keep their written order. An Allowance of 0 sets no
  // limit on the comment's length.
  explicit TRead(const std::string& Text, bool NoRandom = true, const std::vector<TClipSound>& Clips = {},
                 int32_t Allowance = 0)
      : Doc(ProjectFromText(Text)), Reader(core::New<TMusicOptionsReader>(Doc.Get())) {
    // Must be set before ReadTracks, which cuts the comment to it.
    Reader->CommentAllowance = Allowance;
    // The text needs a [Main] section, as the section found is used at once.
    Reader->ReadTracks(Doc->FindSection(u"Main")->FindObject(u"Music"), Clips, NoRandom);
    // An empty soundtrack is not parsed. Params then stays as constructed, and tests that expect
    // no items see an empty list.
    if (!Reader->Soundtrack.empty()) Params.LoadFromString(Reader->Soundtrack);
  }
};

// The keys an item or a comment may carry, as the reader spells them.
const std::vector<std::string> kItemKeys = {"Duration", "CrossMode", "Cross",  "Pause",   "FileName",
                                            "StartTime", "Volume",   "FadeIn", "FadeOut", "VolumeParams"};

// Lines padded with keys no one reads up to Count items (the object's own
// lines first, so the padding never hides a duplicate's order).
std::vector<std::string> PaddedTo(std::vector<std::string> Lines, size_t Count) {
  // Numbered names keep the padding free of repeats: four lines padded to 16 gain Unread1 to
  // Unread12. A Count at or below the present size changes nothing. A child object passed as one
  // string counts as one line here, however many it spans.
  for (size_t I = 1; Lines.size() < Count; ++I) Lines.push_back("Unread" + std::to_string(I) + "=1");
  return Lines;
}

// The same object as Object, each key written in the reader's spelling with
// the value the document's own lookup finds for it (none: left out).
std::string Canonical(const ini::TIniList* Object, const std::string& Head) {
  // Head must open the object, since the matching end is added here. Asking for the Value class
  // passes over a child object of the same name. With Duration=4000, duration=2500 and
  // DURATION=1500 the lookup finds the last, so a single Duration=1500 is written.
  std::string S = Head;
  for (const std::string& Key : kItemKeys)
    if (const ini::TIniItem* Found = Object->FindItem(U(Key), ini::TIniItemClass::Value))
      S += Key + "=" + core::UTF16ToUTF8(Found->GetValue()) + "\n";
  return S + "end\n";
}

// Keys in other cases, repeated, beside child objects of a key's name, with
// names beyond ASCII and in objects just below and above the size where
// lookups change their way: the reader reads what the document's lookup
// finds, for the items of a track and for a slide's comment alike.
TEST(MusicOptionsReader, OddKeySpellingsReadAsTheDocumentsLookupFindsThem) {
  // No expected numbers are listed. Each text is read as it stands and again in its canonical
  // form, which is built from what the document's own FindItem returns; equal results show that
  // the reader's lookup and the document's agree.
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
  };
  const std::vector<std::string> Plain = {"FileName=a.wav", "Duration=4000", "StartTime=300", "FadeIn=200"};
  const std::vector<TCase> Cases = {
      {"the reader's spelling", Plain},
      {"lower case", {"filename=a.wav", "duration=4000", "starttime=300", "fadeout=700", "volume=50"}},
      {"upper and mixed case", {"FILENAME=a.wav", "DuRaTiOn=4000", "STARTtime=300", "pAUSE=900", "crossmode=1"}},
      {"a repeat: the last wins", {"FileName=a.wav", "Duration=4000", "duration=2500", "DURATION=1500"}},
      {"a repeated file name", {"FileName=a.wav", "Duration=4000", "filename=b.wav"}},
      {"a repeat in another case before", {"DURATION=1500", "FileName=a.wav", "Duration=4000"}},
      {"a child object named like a key after it",
       {"FileName=a.wav", "Duration=4000", "object Duration:TOther\nDuration=9\nend"}},
      {"a child object named like a key before it",
       {"object duration:TOther\nend", "FileName=a.wav", "Duration=4000"}},
      {"only a child object of the name", {"FileName=a.wav", "object Duration:TOther\nend", "Volume=80"}},
      {"an empty name and an empty value", {"=3000", "FileName=a.wav", "Duration=", "StartTime=300"}},
      {"a prefix and a longer name", {"FileName=a.wav", "Durat=1", "Durations=2", "Duration=4000", "Pauses=7"}},
      {"an umlaut beside the keys", {"FileName=a.wav", "D\xc3\xbcration=7000", "Duration=4000"}},
      {"a long s where an s is", {"FileName=a.wav", "Duration=4000", "\xc5\xbftartTime=250", "Pau\xc5\xbf" "e=60"}},
      {"a dotless i where an i is", {"F\xc4\xb1leName=b.wav", "FileName=a.wav", "Durat\xc4\xb1on=900",
                                     "Duration=4000"}},
      {"a Kelvin sign and a sharp s", {"FileName=a.wav", "Duration=4000", "\xe2\x84\xaa=1", "Pa\xc3\x9f=2"}},
      {"a name beyond ASCII between repeats", {"Duration=4000", "Unread\xc3\xa9=1", "duration=2500",
                                              "FileName=a.wav"}},
      {"a malformed byte in a name", {"FileName=a.wav", "Duration=4000", "Bad\xff=1", "duration=3500"}},
      {"fullwidth letters", {"FileName=a.wav", "Duration=4000", "\xef\xbc\xa4uration=100"}},
  };
  // Count 0 leaves a case as written, 15 to 17 surround the size at which lookups change, and 40
  // lies well beyond it.
  for (const TCase& C : Cases)
    for (const size_t Count : {size_t(0), size_t(15), size_t(16), size_t(17), size_t(40)}) {
      SCOPED_TRACE(std::string(C.Name) + ", items: " + std::to_string(Count));
      const std::vector<std::string> Lines = PaddedTo(C.Lines, Count);
      ASSERT_EQ(Lines.size(), std::max(Count, C.Lines.size()));
      std::string Body;
      for (const std::string& Line : Lines) Body += Line + "\n";
      // A track's item.
      TRead Odd(MusicOptionsReaderProject(Track("object A:TMusicItem\n" + Body + "end\n")));
      // This pointer belongs to Odd.Doc, which lives until the end of the pass. Within the loop
      // the name hides the helper function Item.
      const ini::TIniObject* Item =
          Odd.Doc->FindSection(u"Main")->FindObject(u"Music")->FindObject(u"Track")->FindObject(u"A");
      ASSERT_NE(Item, nullptr);
      TRead Expected(MusicOptionsReaderProject(Track(Canonical(Item, "object A:TMusicItem\n"))));
      EXPECT_EQ(Odd.Reader->Soundtrack, Expected.Reader->Soundtrack);
      EXPECT_EQ(Odd.Reader->SoundtrackLength, Expected.Reader->SoundtrackLength);
      // Asserted, because the loop reads both lists by the same index.
      ASSERT_EQ(Odd.Reader->FileNames->GetCount(), Expected.Reader->FileNames->GetCount());
      for (int32_t I = 0; I < Odd.Reader->FileNames->GetCount(); ++I)
        EXPECT_EQ(Odd.Reader->FileNames->GetString(I), Expected.Reader->FileNames->GetString(I));
      // A comment.
      TRead OddComment(MusicOptionsReaderProject("object Comment:TSoundComment\n" + Body + "end\n"));
      const ini::TIniObject* Comment =
          OddComment.Doc->FindSection(u"Main")->FindObject(u"Music")->FindObject(u"Comment");
      ASSERT_NE(Comment, nullptr);
      // The comment is read from its own kind of object, so agreement on track items would not
      // prove it; the same lines are put through it as well.
      TRead ExpectedComment(MusicOptionsReaderProject(Canonical(Comment, "object Comment:TSoundComment\n")));
      EXPECT_EQ(OddComment.Reader->Comment, ExpectedComment.Reader->Comment);
      EXPECT_EQ(OddComment.Reader->CommentLength, ExpectedComment.Reader->CommentLength);
    }
}

TEST(MusicOptionsReader, TwoTracksPlayInParallelAndTheLongerGivesTheLength) {
  TRead R(MusicOptionsReaderProject(Track(Item("A", {"FileName=a.wav", "Duration=60000"})) +
                  Track(Item("B", {"FileName=b.wav", "Duration=90000"}))));
  // The tracks start together, so the length is the larger of 60000 and 90000 and not their sum of
  // 150000.
  EXPECT_EQ(R.Reader->SoundtrackLength, 90000);
  ASSERT_EQ(R.Params.Items.size(), 2u);
  EXPECT_EQ(R.Params.Items[0]->TimeLine, 0);
  EXPECT_EQ(R.Params.Items[1]->TimeLine, 0);
  EXPECT_EQ(R.Params.Duration, 90000);
  EXPECT_EQ(R.Reader->FileNames->GetCount(), 2);
}

// Where each item lands on the time line and how long it sounds.
TEST(MusicOptionsReader, PlacementTable) {
  struct TCase {
    const char* Name;
    std::string Body;
    std::string Rest;
    std::vector<std::pair<int32_t, int32_t>> Placed;  // time line, duration
    int32_t Length;
  };
  // Holds key and value in one. Cases use substr(5) to cut off "GUID=" and keep the braces, which
  // is how LinkedAudio names the item.
  const std::string Link = "GUID={11111111-2222-3333-4444-555555555555}";
  // Slide 1 starts at 0, slide 2 at 1000 and slide 3 at 2500. [Slide3] is left for the cases to
  // add, so that they can put a link below it.
  const std::string Times =
      "[Times]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2500\n[Slide1]\n[Slide2]\n";
  // Cross=500 pulls B back over A to 2000 - 500 = 1500, and the track ends at 3500. Pause=700 with
  // CrossMode=1 moves B to 2700. A linked item takes its slide's start: on slide 3 that is 2500,
  // after A has ended, while on slide 2 it is 1000, so A is cut from 2000 to 1000. With Cross=300
  // the linked start becomes 2500 - 300 = 2200, and A, 3000 long, is cut there.
  const std::vector<TCase> Cases = {
      {"one after another",
       Track(Item("A", {"FileName=a", "Duration=2000"}) + Item("B", {"FileName=b", "Duration=1000"})),
       "",
       {{0, 2000}, {2000, 1000}},
       3000},
      {"cross-fade overlaps the one before",
       Track(Item("A", {"FileName=a", "Duration=2000"}) +
             Item("B", {"FileName=b", "Duration=2000", "Cross=500"})),
       "",
       {{0, 2000}, {1500, 2000}},
       3500},
      {"a first item's cross-fade does not move it",
       Track(Item("A", {"FileName=a", "Duration=2000", "Cross=500"})),
       "",
       {{0, 2000}},
       2000},
      {"pause after the one before",
       Track(Item("A", {"FileName=a", "Duration=2000"}) +
             Item("B", {"FileName=b", "Duration=1000", "CrossMode=1", "Pause=700"})),
       "",
       {{0, 2000}, {2700, 1000}},
       3700},
      {"a negative pause is none",
       Track(Item("A", {"FileName=a", "Duration=2000"}) +
             Item("B", {"FileName=b", "Duration=1000", "CrossMode=1", "Pause=-700"})),
       "",
       {{0, 2000}, {2000, 1000}},
       3000},
      {"volume 0 is left out but keeps its time",
       Track(Item("A", {"FileName=a", "Duration=2000", "Volume=0"}) +
             Item("B", {"FileName=b", "Duration=1000"})),
       "",
       {{2000, 1000}},
       3000},
      {"a linked item starts with its slide and cuts the one before",
       Track(Item("A", {"FileName=a", "Duration=2000"}) +
             Item("B", {"FileName=b", "Duration=1000", "CrossMode=2", Link})),
       Times + "[Slide3]\nLinkedAudio=" + Link.substr(5) + "\n",
       {{0, 2000}, {2500, 1000}},
       3500},
      {"the cut where the linked item begins",
       Track(Item("A", {"FileName=a", "Duration=2000"}) +
             Item("B", {"FileName=b", "Duration=1000", "CrossMode=2", Link})),
       Times + "[Slide3]\n[Slide2]\nLinkedAudio=" + Link.substr(5) + "\n",
       {{0, 1000}, {1000, 1000}},
       2000},
      {"a linked cross-fade starts early by its cross",
       Track(Item("A", {"FileName=a", "Duration=3000"}) +
             Item("B", {"FileName=b", "Duration=1000", "Cross=300", Link})),
       Times + "[Slide3]\nLinkedAudio=" + Link.substr(5) + "\n",
       {{0, 2200}, {2200, 1000}},
       3200},
      {"a negative volume is silence: left out like volume 0",
       Track(Item("A", {"FileName=a", "Duration=2000", "Volume=-50"}) +
             Item("B", {"FileName=b", "Duration=1000"})),
       "",
       {{2000, 1000}},
       3000},
      {"a negative duration is left out",
       Track(Item("A", {"FileName=a", "Duration=-5"}) + Item("B", {"FileName=b", "Duration=1000"})),
       "",
       {{0, 1000}},
       1000},
      {"a muted track is skipped",
       Track(Item("A", {"FileName=a", "Duration=2000"}), "IsMute=1\n"),
       "",
       {},
       0},
      {"nested tracks flatten into separate tracks",
       Track(Item("A", {"FileName=a", "Duration=2000"}) + Track(Item("B", {"FileName=b", "Duration=1000"}))),
       "",
       {{0, 2000}, {0, 1000}},
       2000},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRead R(MusicOptionsReaderProject(C.Body, C.Rest));
    // Fewer items may come out than the text holds. One with Volume=0 is missing but still takes
    // its time, so B starts at 2000; one with a negative duration takes none, so B starts at 0.
    ASSERT_EQ(R.Params.Items.size(), C.Placed.size());
    for (size_t I = 0; I < C.Placed.size(); ++I) {
      EXPECT_EQ(R.Params.Items[I]->TimeLine, C.Placed[I].first) << I;
      EXPECT_EQ(R.Params.Items[I]->Duration, C.Placed[I].second) << I;
    }
    EXPECT_EQ(R.Reader->SoundtrackLength, C.Length);
  }
}

TEST(MusicOptionsReader, EnvelopesOfFadesVolumeAndCrossFades) {
  TRead R(MusicOptionsReaderProject(Track(Item("A", {"FileName=a", "Duration=2000", "FadeIn=300", "FadeOut=400", "Volume=50"}) +
                        Item("B", {"FileName=b", "Duration=2000", "Cross=500"}))));
  ASSERT_EQ(R.Params.Items.size(), 2u);
  const auto& A = R.Params.Items[0]->Volumes.Envelopes;
  // Volumes are in thousandths, so Volume=50 appears as 500. The fade-in ends at 300, and
  // FadeOut=400 begins at 2000 - 400 = 1600. B's Cross=500 gives A a second envelope that falls
  // from full to nothing between 1500 and 2000.
  ASSERT_EQ(A.size(), 2u);  // fades with volume, then the cross-fade out
  std::vector<std::pair<int32_t, int32_t>> Fade, Out;
  for (const auto& P : A[0]->Points) Fade.emplace_back(P.Time, P.Volume);
  for (const auto& P : A[1]->Points) Out.emplace_back(P.Time, P.Volume);
  EXPECT_EQ(Fade, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {300, 500}, {1600, 500}, {2000, 0}}));
  EXPECT_EQ(Out, (std::vector<std::pair<int32_t, int32_t>>{{1500, 1000}, {2000, 0}}));
  // B starts at 1500 on the time line, yet its fade-in ends at 500: envelope points count from the
  // start of the item. With no fade or volume of its own, B has just the envelope of the
  // cross-fade.
  const auto& B = R.Params.Items[1]->Volumes.Envelopes;
  ASSERT_EQ(B.size(), 1u);
  EXPECT_EQ(B[0]->Points.size(), 2u);
  EXPECT_EQ(B[0]->Points[1].Time, 500);
  EXPECT_EQ(B[0]->Points[1].Volume, 1000);
}

// MuteVolume takes effect together with IsMute=1. With IsMute=0 the written 30 is passed over and
// the value is the full 100. Options without a track leave the soundtrack empty.
TEST(MusicOptionsReader, OptionsGiveRepeatAndMuteVolume) {
  TRead R(MusicOptionsReaderProject("object O:TMusicOptions\nIsRepeat=1\nIsMute=1\nMuteVolume=30\nend\n"));
  EXPECT_TRUE(R.Reader->Repeat);
  EXPECT_EQ(R.Reader->MuteVolume, 30);
  TRead Unmuted(MusicOptionsReaderProject("object O:TMusicOptions\nIsMute=0\nMuteVolume=30\nend\n"));
  EXPECT_EQ(Unmuted.Reader->MuteVolume, 100);
  EXPECT_TRUE(Unmuted.Reader->Soundtrack.empty());
}

// Gives each item a file name of its own, f0, f1 and so on, from which the order can later be
// told.
std::string ManyItems(int32_t N) {
  std::string Body;
  for (int32_t I = 0; I < N; ++I)
    Body += Item("I" + std::to_string(I),
                 {"FileName=f" + std::to_string(I), "Duration=" + std::to_string(100 + I)});
  return Body;
}

// For items with distinct file names the list follows the playing order, so it shows a shuffle
// directly.
std::vector<std::string> OrderOf(const TMusicOptionsReader& Reader) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < Reader.FileNames->GetCount(); ++I)
    Out.push_back(core::UTF16ToUTF8(Reader.FileNames->GetString(I)));
  return Out;
}

TEST(MusicOptionsReader, RandomTrackShufflesAlikeOnEveryRead) {
  auto Doc = ProjectFromText(MusicOptionsReaderProject(Track(ManyItems(20), "IsRandom=1\n")));
  auto Reader = core::New<TMusicOptionsReader>(Doc.Get());
  const ini::TIniObject* Music = Doc->FindSection(u"Main")->FindObject(u"Music");
  // One reader reads the same music again and again. The second read has to replace the names of
  // the first and arrive at the same shuffle, or a show would change its order when it is read
  // anew.
  Reader->ReadTracks(Music, {}, false);
  const auto First = OrderOf(*Reader);
  Reader->ReadTracks(Music, {}, false);
  EXPECT_EQ(OrderOf(*Reader), First);
  ASSERT_EQ(First.size(), 20u);
  // NoRandom outranks the track's IsRandom=1 and brings back the written order.
  Reader->ReadTracks(Music, {}, true);
  const auto Plain = OrderOf(*Reader);
  EXPECT_EQ(Plain[0], "f0");
  EXPECT_EQ(Plain[19], "f19");
  EXPECT_NE(First, Plain);  // 20! orders: alike by chance never
  // Sorted copies are equal when the shuffle has neither lost nor doubled an item.
  auto Sorted = First;
  std::sort(Sorted.begin(), Sorted.end());
  auto PlainSorted = Plain;
  std::sort(PlainSorted.begin(), PlainSorted.end());
  EXPECT_EQ(Sorted, PlainSorted);
}

TEST(MusicOptionsReader, RandomTracksOfMoreThan256ItemsDrawEachKeyOnce) {
  auto Doc = ProjectFromText(MusicOptionsReaderProject(Track(ManyItems(300), "IsRandom=1\n")));
  auto Reader = core::New<TMusicOptionsReader>(Doc.Get());
  const ini::TIniObject* Music = Doc->FindSection(u"Main")->FindObject(u"Music");
  Reader->ReadTracks(Music, {}, false);
  const auto First = OrderOf(*Reader);
  // A track of 300 items needs at least as many shuffle keys, so the keys have to go on past 256.
  // The order must still repeat on the second read.
  EXPECT_GE(Reader->KeyCount(), 300u);
  Reader->ReadTracks(Music, {}, false);
  EXPECT_EQ(OrderOf(*Reader), First);
  EXPECT_EQ(First.size(), 300u);
}

TEST(MusicOptionsReader, CommentTable) {
  struct TCase {
    const char* Name;
    std::string Comment;
    std::vector<TClipSound> Clips;
    int32_t Allowance;
    int32_t Length;
    size_t Items;
  };
  // An allowance of 5000 cuts a comment of 8000 to 5000, and a pause adds to the length: 3000 +
  // 1000 = 4000. A clip sound lists name, start, position in its file, duration and volume. One
  // that starts at 2000 and lasts 4000 ends at 6000; this outlasts the comment's 3000 and is not
  // cut at the allowance of 5000. On its own, a clip from 500 for 1000 ends at 1500.
  const std::vector<TCase> Cases = {
      {"own length under the allowance", "FileName=c.wav\nDuration=3000\n", {}, 5000, 3000, 1},
      {"cut at the allowance", "FileName=c.wav\nDuration=8000\n", {}, 5000, 5000, 1},
      {"unlimited", "FileName=c.wav\nDuration=8000\n", {}, 0, 8000, 1},
      {"the pause counts", "FileName=c.wav\nDuration=3000\nPause=1000\n", {}, 0, 4000, 1},
      {"clip sounds lengthen it",
       "FileName=c.wav\nDuration=3000\n",
       {{u"v.mp4", 2000, 0, 4000, 1.0f}},
       5000,
       6000,
       2},
      {"clip sounds alone", "", {{u"v.mp4", 500, 100, 1000, 0.5f}}, 0, 1500, 1},
      {"\"error\" is no file", "FileName=ERROR\nDuration=3000\n", {}, 0, 0, 0},
      {"a negative duration is left out", "FileName=c.wav\nDuration=-3000\n", {}, 0, 0, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // An empty Comment leaves the object out altogether, so that the clip sound stands alone.
    const std::string Body = C.Comment.empty() ? "" : "object Comment:TSoundComment\n" + C.Comment + "end\n";
    TRead R(MusicOptionsReaderProject(Body), true, C.Clips, C.Allowance);
    EXPECT_EQ(R.Reader->CommentLength, C.Length);
    // Nothing to play shows as an empty string, so there is no composite to parse.
    if (C.Items == 0) {
      EXPECT_TRUE(R.Reader->Comment.empty());
      continue;
    }
    media::TCompositeParams P;
    ASSERT_TRUE(P.LoadFromString(R.Reader->Comment));
    EXPECT_EQ(P.Items.size(), C.Items);
    // The duration inside the string has to match the CommentLength that the reader reports beside
    // it.
    EXPECT_EQ(P.Duration, C.Length);
  }
}

TEST(MusicOptionsReader, ClipVolumeGivesAFlatEnvelope) {
  // The Music object is empty, so the clip is the one source of the comment. Its start 500 becomes
  // TimeLine and its file position 100 becomes BeginTime.
  TRead R(MusicOptionsReaderProject(""), true, {{u"v.mp4", 500, 100, 1000, 0.5f}});
  media::TCompositeParams P;
  ASSERT_TRUE(P.LoadFromString(R.Reader->Comment));
  ASSERT_EQ(P.Items.size(), 1u);
  EXPECT_EQ(P.Items[0]->TimeLine, 500);
  EXPECT_EQ(P.Items[0]->BeginTime, 100);
  ASSERT_EQ(P.Items[0]->Volumes.Envelopes.size(), 1u);
  // A clip volume of 0.5 turns into 500 on the envelope's scale, where 1000 is full.
  EXPECT_EQ(P.Items[0]->Volumes.Envelopes[0]->Points[0].Volume, 500);
}

TEST(MusicOptionsReader, NoMusicObjectGivesNothing) {
  auto Doc = ProjectFromText("[Main]\n");
  auto Reader = core::New<TMusicOptionsReader>(Doc.Get());
  // A null music object is a valid argument and gives empty results, not a failure. Even without a
  // [Times] section the reader reports one slide.
  Reader->ReadTracks(nullptr, {}, true);
  EXPECT_TRUE(Reader->Soundtrack.empty());
  EXPECT_EQ(Reader->SoundtrackLength, 0);
  EXPECT_TRUE(Reader->Comment.empty());
  EXPECT_EQ(Reader->SlideCount(), 1);
}

TEST(MusicOptionsReader, SlideStartsAreTheRunningMaximumAndHugeCountsSizeNothing) {
  auto Doc = ProjectFromText(
      "[Times]\nopt_slidescount=2000000000\nopt_synchpos1=3000\nopt_synchpos2=1000\nopt_synchpos3=5000\n"
      "[Slide1]\n[Slide2]\n[Slide3]\n[Slide4]\n");
  // The constructor is timed because it works out the slide starts; its effort must follow the
  // sections present and not the count of two thousand million.
  const auto T0 = std::chrono::steady_clock::now();
  auto Reader = core::New<TMusicOptionsReader>(Doc.Get());
  EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::seconds(2));
  // The count is cut to the document's sections (5 with the unnamed one).
  EXPECT_LE(Reader->SlideCount(), 5);
  // Asserted, because the lines below read slides up to index 3.
  ASSERT_GE(Reader->SlideCount(), 4);
  EXPECT_EQ(Reader->SlideStart(0), 0);
  EXPECT_EQ(Reader->SlideStart(1), 3000);
  // SlideStart counts from 0, and opt_synchpos1 is the start of the second slide. The third is
  // given 1000, which lies before 3000, so it keeps 3000 and starts do not run backwards; 5000
  // then stands as written.
  EXPECT_EQ(Reader->SlideStart(2), 3000);
  EXPECT_EQ(Reader->SlideStart(3), 5000);
}

// --- Clip sounds ----------------------------------------------------------------------

// Every earlier item is cut at the next linked start after it: found in one
// walk, so tens of thousands of linked items cost no more than reading them.
TEST(MusicOptionsReader, ManyLinkedItemsAreCutInOneWalk) {
  const int32_t Count = 20000;
  auto GuidOf = [](int32_t I) {
    return "{00000000-0000-0000-0000-" + std::to_string(100000000000 + I) + "}";
  };
  std::string Items, Links[3];
  for (int32_t I = 0; I < Count; ++I) {
    Items +=
        Item("I" + std::to_string(I), {"FileName=f.wav", "Duration=500", "CrossMode=2", "GUID=" + GuidOf(I)});
    // Deals the links out in turn: item 0 to slide 2, item 1 to slide 3, item 2 to slide 4, item 3
    // to slide 2 again. The GUIDs of a slide stand side by side without a separator.
    Links[I % 3] += GuidOf(I);
  }
  // Slides 2, 3 and 4 start at 1000, 3000 and 3000 (the running maximum);
  // item I starts with slide 2 + I % 3.
  std::string Rest =
      "[Times]\nopt_slidescount=4\nopt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=2000\n";
  Rest += "[Slide1]\n";
  for (int S = 0; S < 3; ++S) Rest += "[Slide" + std::to_string(S + 2) + "]\nLinkedAudio=" + Links[S] + "\n";
  auto Doc = ProjectFromText(MusicOptionsReaderProject(Track(Items), Rest));
  auto Reader = core::New<TMusicOptionsReader>(Doc.Get());
  // The clock starts after parsing, so the limit applies to ReadTracks alone.
  const auto T1 = std::chrono::steady_clock::now();
  Reader->ReadTracks(Doc->FindSection(u"Main")->FindObject(u"Music"), {}, true);
  EXPECT_LT(std::chrono::steady_clock::now() - T1, std::chrono::seconds(10));
  // Each item is cut at the smallest linked start after it: 1000 for all
  // but the last three, which start at 1000, 3000, 3000 and keep 500, 0 and
  // 500 ms.
  EXPECT_EQ(Reader->SoundtrackLength, 3500);
  media::TCompositeParams P;
  ASSERT_TRUE(P.LoadFromString(Reader->Soundtrack));
  ASSERT_GE(P.Items.size(), 3u);
  // These start at 1000, 3000 and 3000, and items further on start at 1000 again, so no time is
  // left for them. An item cut to nothing stays in the composite with duration 0, unlike one with
  // a negative duration in the text.
  for (size_t I = 0; I < 3; ++I) {
    EXPECT_EQ(P.Items[I]->TimeLine, I % 3 == 0 ? 1000 : 3000) << I;
    EXPECT_EQ(P.Items[I]->Duration, 0) << I;
  }
}

// Extreme and broken numbers from a project give a soundtrack that reads
// back, lengths in range, and no crash.
TEST(MusicOptionsReader, HostileNumbersFailSoft) {
  const std::vector<std::string> Values = {"2147483647", "-2147483648", "99999999999999", "nan",
                                           "-nan",       "inf",         "1e400",          "",
                                           "0x7fffffff", "12abc"};
  const std::vector<std::string> Keys = {"Duration", "StartTime", "Cross",     "Pause", "FadeIn",
                                         "FadeOut",  "Volume",    "CrossMode", "GUID"};
  // Nine keys and ten values make 90 projects. In each the odd value goes into both track items
  // and the comment, where it follows the good lines and so overrides an earlier Duration.
  for (const std::string& K : Keys)
    for (const std::string& V : Values) {
      SCOPED_TRACE(K + "=" + V);
      TRead R(MusicOptionsReaderProject(Track(Item("A", {"FileName=a.wav", "Duration=1000", K + "=" + V}) +
                            Item("B", {"FileName=b.wav", "Duration=1000", "Cross=200", K + "=" + V})) +
                      "object C:TSoundComment\nFileName=c.wav\nDuration=500\n" + K + "=" + V + "\nend\n"),
              true, {}, 300);
      EXPECT_GE(R.Reader->SoundtrackLength, 0);
      EXPECT_GE(R.Reader->CommentLength, 0);
      // The comment asks for 500 ms, but the allowance passed to TRead is 300.
      EXPECT_LE(R.Reader->CommentLength, 300);
      // A value may leave nothing to play, and then there is no string to check. Otherwise the
      // string must be accepted by GetCompositeWaveInfo, and its parsed duration must equal the
      // reader's length, so a sum that overflowed on one side would show.
      if (!R.Reader->Soundtrack.empty()) {
        media::TWaveInfo Info;
        EXPECT_TRUE(media::GetCompositeWaveInfo(R.Reader->Soundtrack, Info));
        EXPECT_EQ(R.Params.Duration, R.Reader->SoundtrackLength);
      }
    }
}

TEST(ClipSounds, Table) {
  struct TCase {
    const char* Name;
    std::string Video;   // keys of the slide's "Video" object
    std::string Tracks;  // keys of a "VideoClip" of Tracks with ClipGUID {C}
    size_t Count;
    int32_t Duration;
    std::string File;
  };
  // Slide 2 runs from 1000 to 3000, a window of 2000 ms. An own clip that starts 500 ms into it
  // has 1500 left, so 10000 is cut to 1500. A track clip is found through ClipGUID, brings its own
  // file name and keeps its 9000 ms. One that starts at 500, before the slide's 1000, gives no
  // sound here.
  const std::vector<TCase> Cases = {
      {"own clip", "FileName=v.mp4\nStartXYLTime=500\nStartVideoTime=200\nDuration=1000\n", "", 1, 1000,
       "v.mp4"},
      {"cut at the window (slide 2 lasts 2000 ms)", "FileName=v.mp4\nStartXYLTime=500\nDuration=10000\n", "",
       1, 1500, "v.mp4"},
      {"muted", "FileName=v.mp4\nDuration=1000\nMute=1\n", "", 0, 0, ""},
      {"FPSMultiplier 2 is silent", "FileName=v.mp4\nDuration=1000\nFPSMultiplier=2\n", "", 0, 0, ""},
      {"a gif is silent", "FileName=v.GIF\nDuration=1000\n", "", 0, 0, ""},
      {"LoadFromDisk", "FileName=v.mp4\nDuration=1000\nLoadFromDisk=1\n", "", 1, 1000, "LoadFromDisk:v.mp4"},
      {"track clip", "ClipGUID={C}\nFileName=own.mp4\n", "FileName=t.mp4\nDuration=9000\nStartXYLTime=3000\n",
       1, 9000, "t.mp4"},
      {"track clip that began before the slide", "ClipGUID={C}\n",
       "FileName=t.mp4\nDuration=9000\nStartXYLTime=500\n", 0, 0, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Text =
        "[Main]\n[Times]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=6000\n";
    if (!C.Tracks.empty()) Text += "[Tracks]\nobject Clip:VideoClip\nClipGUID={C}\n" + C.Tracks + "end\n";
    // Both Video objects carry the same keys and lie inside Root, so the search has to go below
    // the slide's top level and take each own clip it meets. Two references to one track clip
    // still give a single sound.
    Text += "[Slide1]\n[Slide2]\nobject Root:Root\nobject V:Video\n" + C.Video + "end\nobject V2:Video\n" +
            C.Video + "end\nend\n";
    auto Doc = ProjectFromText(Text);
    std::vector<TClipSound> Sounds;
    CollectClipSounds(Sounds, Doc.Get(), nullptr, Doc->FindSection(u"Slide2"));
    // Own clips count twice (two objects); a track clip once.
    const size_t Expected = C.Tracks.empty() ? C.Count * 2 : C.Count;
    ASSERT_EQ(Sounds.size(), Expected);
    // With no sounds expected, reading Sounds[0] would go past the end.
    if (Expected == 0) continue;
    EXPECT_EQ(Sounds[0].Duration, C.Duration);
    // For LoadFromDisk=1 the name gains the prefix "LoadFromDisk:", by which the music loader
    // knows a path on disk.
    EXPECT_EQ(core::UTF16ToUTF8(Sounds[0].Name), C.File);
  }
}

TEST(ClipSounds, BadSlideNamesGiveAnEmptyWindow) {
  // The clip itself is playable, but SlideX has no number from which a start could be found. The
  // window is empty, and the clip falls out with it.
  auto Doc = ProjectFromText("[Main]\n[SlideX]\nobject V:Video\nFileName=v.mp4\nDuration=1000\nend\n");
  std::vector<TClipSound> Sounds;
  CollectClipSounds(Sounds, Doc.Get(), nullptr, Doc->FindSection(u"SlideX"));
  EXPECT_TRUE(Sounds.empty());
}

// --- Old projects ---------------------------------------------------------------------

// The saved text with "\n" line ends.
std::string Text(ini::TIniFile& Doc) {
  // The string copies the bytes within this statement, while the temporary that owns them still
  // exists.
  std::string S(Doc.SaveToBytes(false).View());
  std::erase(S, '\r');
  return S;
}

TEST(OldMusicOptions, ConvertToGoldenText) {
  auto Doc = ProjectFromText(
      "[Main]\nopt_music_count=3\nopt_music1=song.mp3\nopt_lengthlist1=61000\nopt_music2=tune.mid\n"
      "opt_music3=/abs/other.ogg\nopt_lengthlist3=5000\nopt_rndmusic=1\nopt_repeatmusic=1\n"
      "[Times]\nopt_slidescount=3\n"
      "[Slide1]\nSound=voice.wav\nSoundLength1=4000\n"
      "[Slide2]\nSound=error\nMusicCount=1\nSubMusic1=sub.wav\nSubMusicLength1=2500\n"
      "[Slide3]\nSound=@\n");
  ConvertOldMusicOptions(Doc.Get(), u"/proj", nullptr);
  // Old keys stay, and the new objects follow them. tune.mid is left out, and the others keep
  // their old numbers, hence Item1 and Item3. Relative names gain /proj, while an absolute one
  // stays. Slide 1's Sound becomes a SoundComment. Slide 2's "error" gives no comment, but its
  // sub-music gives a track. Slide 3, with "@", gets no Music object.
  const std::string Expected =
      "[Main]\nopt_music_count=3\nopt_music1=song.mp3\nopt_lengthlist1=61000\nopt_music2=tune.mid\n"
      "opt_music3=/abs/other.ogg\nopt_lengthlist3=5000\nopt_rndmusic=1\nopt_repeatmusic=1\n"
      "object Music:Music\n"
      "  object Track1:TMusicTrack\n    IsRandom=1\n"
      "    object Item1:TMusicItem\n      FileName=/proj/song.mp3\n      StartTime=0\n      Duration=61000\n "
      "   end\n"
      "    object Item3:TMusicItem\n      FileName=/abs/other.ogg\n      StartTime=0\n      Duration=5000\n  "
      "  end\n"
      "  end\n"
      "  object MusicOptions:TMusicOptions\n    IsRepeat=1\n  end\n"
      "end\n"
      "[Times]\nopt_slidescount=3\n"
      "[Slide1]\nSound=voice.wav\nSoundLength1=4000\n"
      "object Music:Music\n"
      "  object SoundComment:TSoundComment\n    FileName=/proj/voice.wav\n    StartTime=0\n    "
      "Duration=4000\n  end\n"
      "  object MusicOptions:TMusicOptions\n    IsRepeat=0\n  end\n"
      "end\n"
      "[Slide2]\nSound=error\nMusicCount=1\nSubMusic1=sub.wav\nSubMusicLength1=2500\n"
      "object Music:Music\n"
      "  object Track1:TMusicTrack\n    IsRandom=0\n"
      "    object Item1:TMusicItem\n      FileName=/proj/sub.wav\n      StartTime=0\n      Duration=2500\n   "
      " end\n"
      "  end\n"
      "  object MusicOptions:TMusicOptions\n    IsRepeat=0\n  end\n"
      "end\n"
      "[Slide3]\nSound=@\n";
  EXPECT_EQ(Text(*Doc), Expected);
  // A second run keeps what the first made.
  ConvertOldMusicOptions(Doc.Get(), u"/proj", nullptr);
  // The conversion can be repeated: neither a second Music object nor a second set of items may
  // appear.
  EXPECT_EQ(Text(*Doc), Expected);
}

TEST(OldMusicOptions, HugeCountsStopAtTheKeysPresent) {
  auto Doc = ProjectFromText(
      "[Main]\nopt_music_count=2000000000\n[Times]\nopt_slidescount=2000000000\n[Slide1]\n"
      "MusicCount=2000000000\n");
  // Both counts claim two thousand million entries with none present. The loops must end with the
  // keys that exist, or the time limit would be passed.
  const auto T0 = std::chrono::steady_clock::now();
  ConvertOldMusicOptions(Doc.Get(), u"/proj", nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::seconds(2));
  // Main gets its Music object even though no song could be read.
  EXPECT_NE(Doc->FindSection(u"Main")->FindObject(u"Music"), nullptr);
}

TEST(OldMusicOptions, PlayableNames) {
  struct TCase {
    const char* Name;
    bool Playable;
  };
  // Endings are compared without regard to case, so x.MID is refused like x.mid would be. A name
  // without an ending passes, while an empty name and "@" count as no sound.
  for (const TCase& C : std::vector<TCase>{{"a.mp3", true},
                                           {"", false},
                                           {"@", false},
                                           {"x.MID", false},
                                           {"x.kar", false},
                                           {"x.rmi", false},
                                           {"x", true}})
    EXPECT_EQ(IsPlayableOldSound(U(C.Name)), C.Playable) << C.Name;
}

}  // namespace
}  // namespace engine
