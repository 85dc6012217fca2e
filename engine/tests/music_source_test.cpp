/*
 * Checks the playlist on its own first, then the music source built from small project texts. Data
 * takes one path: a text in INI form becomes Doc, a show source reads Doc, and the music source
 * built on that show source fills a playlist and one record per slide, which the tests read back.
 * TShow runs this chain for evenly timed shows. The tests with missing slides or odd marks write
 * their own text and repeat the same steps in the same order.
 */
#include "engine/music_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/tests/music_test_support.h"
#include "scene/file_accessor.h"

namespace engine {
namespace {

using test_support::ProjectFromText;

// A show of Slides slides of 3000 ms; Main holds MainText (after "[Main]"),
// slide s (1-based) the text SlideText(s).
struct TShow {
  // MainText and each slide text must be empty or end in a newline, because the next section
  // header is appended straight after them.
  TShow(int32_t Slides, const std::string& MainText, const std::function<std::string(int32_t)>& SlideText,
        const std::string& Extra = "") {
    std::string T = "[Main]\n" + MainText + "[Times]\nopt_slidescount=" + std::to_string(Slides) + "\n";
    // The marks are running totals, not lengths: three slides give 3000, 6000 and 9000.
    for (int32_t I = 1; I <= Slides; ++I)
      T += "opt_synchpos" + std::to_string(I) + "=" + std::to_string(3000 * I) + "\n";
    for (int32_t I = 1; I <= Slides; ++I) T += "[Slide" + std::to_string(I) + "]\n" + SlideText(I);
    // Extra lands behind the last slide's text, so it continues that section unless it opens one
    // of its own.
    Doc = ProjectFromText(T + Extra);
    Accessor = scene::CreateRealFileAccessor();
    Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
    Music = core::New<TXylMusicSource>(Source.Get());
  }
  // Each later object is built from plain pointers to earlier ones. Members are destroyed in
  // reverse order, so keeping this order lets Music go first and Doc last.
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<effects::TXylSource> Source;
  core::TRef<TXylMusicSource> Music;
};

// The first "end" closes C, the second closes Music. Duration is written unchecked, so tests can
// pass negative values.
std::string Comment(int32_t Duration, const std::string& File = "c.wav") {
  return "object Music:Music\nobject C:TSoundComment\nFileName=" + File +
         "\nDuration=" + std::to_string(Duration) + "\nend\nend\n";
}
// The first line, newline included, is 19 characters long; MusicDisableBuildsNothing cuts it off
// by that number.
const std::string kSoundtrack =
    "object Music:Music\nobject T:TMusicTrack\nobject "
    "I:TMusicItem\nFileName=m.wav\nDuration=20000\nend\nend\nend\n";

TEST(PlayList, CapacityGrowsOneEightThenDoubles) {
  auto L = core::New<TPlayList>(false);
  std::vector<int32_t> Capacities;
  for (int32_t I = 0; I < 17; ++I) {
    EXPECT_EQ(L->AddFile(u"f", 100), I);
    Capacities.push_back(L->Capacity());
  }
  EXPECT_EQ(Capacities[0], 1);
  EXPECT_EQ(Capacities[1], 8);
  EXPECT_EQ(Capacities[7], 8);
  // Index 8 is the ninth add, the first that finds all 8 places taken; index 16 does the same to
  // 16 places.
  EXPECT_EQ(Capacities[8], 16);
  EXPECT_EQ(Capacities[16], 32);
  EXPECT_EQ(L->End, 1700);
}

TEST(PlayList, GetItemWrapsOnTheTimeLine) {
  auto L = core::New<TPlayList>(true);
  TPlayListItem Item;
  L->GetItem(5, Item);  // empty list: an empty item
  EXPECT_TRUE(Item.Name.empty());
  EXPECT_EQ(Item.Duration, 0);
  L->AddFile(u"a", 10000);
  L->AddFile(u"b", 10000);
  L->AddFile(u"c", 10000);
  EXPECT_EQ(L->End, 30000);
  struct TCase {
    int32_t Index;
    const char16_t* Name;
    double Start;
  };
  // An index past the end starts another round, and Start keeps growing by the list's length. With
  // three items, 7 is two full rounds plus item 1: 2 * 30000 + 10000 = 70000, name "b".
  for (const TCase& C : std::vector<TCase>{
           {0, u"a", 0}, {2, u"c", 20000}, {3, u"a", 30000}, {4, u"b", 40000}, {7, u"b", 70000}}) {
    L->GetItem(C.Index, Item);
    EXPECT_EQ(Item.Name, C.Name) << C.Index;
    EXPECT_EQ(Item.Start, C.Start) << C.Index;
  }
  // Wrapping works forwards only; a negative index throws.
  EXPECT_THROW(L->GetItem(-1, Item), core::EAssertionFailed);
  // Add keeps the larger end.
  L->Add({u"early", 0, 0, 500});
  EXPECT_EQ(L->End, 30000);
}

TEST(MusicSource, SoundtrackOnThePlayListAndSlideTimes) {
  TShow S(3, kSoundtrack + "opt_syncmode=1\n", [](int32_t) { return ""; });
  ASSERT_TRUE(S.Music->Enabled);
  EXPECT_TRUE(S.Music->SyncMode);
  ASSERT_EQ(S.Music->PlayList()->Count(), 1);
  TPlayListItem Item;
  S.Music->PlayList()->GetItem(0, Item);
  EXPECT_EQ(Item.Duration, 20000);
  EXPECT_EQ(Item.Start, 0);
  ASSERT_EQ(S.Music->SlideCount(), 3);
  EXPECT_EQ(S.Music->SlideInfo(0)->NextSlide, 1);
  EXPECT_EQ(S.Music->SlideInfo(1)->NextSlide, 2);
  // The last slide leads back to the first.
  EXPECT_EQ(S.Music->SlideInfo(2)->NextSlide, 0);
  EXPECT_EQ(S.Music->SlideInfo(1)->Times.Start, 3000);
  EXPECT_EQ(S.Music->ShowDuration(), S.Source->ShowLength);
}

TEST(MusicSource, MusicDisableBuildsNothing) {
  // substr(19) drops the soundtrack's own opening line, so music_disable sits inside the one Music
  // object, ahead of the track.
  TShow S(2, "object Music:Music\nmusic_disable=1\n" + kSoundtrack.substr(19),
          [](int32_t) { return Comment(1000); });
  EXPECT_FALSE(S.Music->Enabled);
  EXPECT_EQ(S.Music->PlayList()->Count(), 0);
  // Both slides carry a comment, yet no slide records are made either.
  EXPECT_EQ(S.Music->SlideCount(), 0);
}

TEST(MusicSource, NoMusicObjectStillGivesComments) {
  // Only slide 2 has a Music object, so its comment must not depend on one in Main.
  TShow S(2, "", [](int32_t I) { return I == 2 ? Comment(1000) : ""; });
  EXPECT_TRUE(S.Music->Enabled);
  EXPECT_EQ(S.Music->PlayList()->Count(), 0);
  ASSERT_EQ(S.Music->SlideCount(), 2);
  EXPECT_TRUE(S.Music->SlideInfo(0)->Comment.empty());
  EXPECT_EQ(S.Music->SlideInfo(1)->CommentDuration, 1000);
  EXPECT_FALSE(S.Music->SlideInfo(1)->Comment.empty());
}

// A long comment on slide 1 and one of its own on slide 3: limited, it ends
// with slide 1; played fully, it reaches to slide 3.
TEST(MusicSource, FullyPlaySoundTable) {
  struct TCase {
    const char* Main;
    double Expected;
  };
  // Slide 1 runs from 0 to 3000 and slide 3 starts at 6000, so the 10000 comment is cut to 3000 or
  // 6000. Leaving the option out acts like 0.
  for (const TCase& C :
       std::vector<TCase>{{"", 3000}, {"opt_fullyplaysound=0\n", 3000}, {"opt_fullyplaysound=1\n", 6000}}) {
    SCOPED_TRACE(C.Main);
    TShow S(4, C.Main, [](int32_t I) { return I == 1 ? Comment(10000) : I == 3 ? Comment(500) : ""; });
    ASSERT_EQ(S.Music->SlideCount(), 4);
    EXPECT_EQ(S.Music->SlideInfo(0)->CommentDuration, C.Expected);
    EXPECT_EQ(S.Music->SlideInfo(2)->CommentDuration, 500);
  }
  // Without a later comment it may reach to the show's last slide.
  TShow S(4, "opt_fullyplaysound=1\n", [](int32_t I) { return I == 2 ? Comment(100000) : ""; });
  // Slide 2 starts at 3000, hence the subtraction; the comment's 100000 is cut where slide 4 ends.
  EXPECT_EQ(S.Music->SlideInfo(1)->CommentDuration, S.Music->SlideInfo(3)->Times.NextStart - 3000);
}

TEST(MusicSource, DamagedSlidesFailSoft) {
  // Slide 2 missing from the document, slide 3's comment negative.
  std::string T =
      "[Main]\n[Times]\nopt_slidescount=4\nopt_synchpos1=3000\nopt_synchpos2=6000\nopt_synchpos3=9000\n"
      "[Slide1]\n" +
      Comment(1000) + "[Slide3]\n" + Comment(-5000) + "[Slide4]\n" + Comment(2000);
  auto Doc = ProjectFromText(T);
  auto Accessor = scene::CreateRealFileAccessor();
  auto Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
  auto Music = core::New<TXylMusicSource>(Source.Get());
  // The missing slide keeps an empty record, so index + 1 still equals the slide number for those
  // after it.
  ASSERT_EQ(Music->SlideCount(), 4);
  EXPECT_EQ(Music->MissingSlides, 1);
  EXPECT_EQ(Music->SlideInfo(0)->CommentDuration, 1000);
  EXPECT_TRUE(Music->SlideInfo(1)->Comment.empty());
  // A negative duration drops the whole comment, file name included, rather than just setting its
  // length to 0.
  EXPECT_TRUE(Music->SlideInfo(2)->Comment.empty());
  EXPECT_EQ(Music->SlideInfo(2)->CommentDuration, 0);
  EXPECT_EQ(Music->SlideInfo(3)->CommentDuration, 2000);
}

TEST(MusicSource, HostileProjectsAreBounded) {
  std::string Items;
  for (int32_t I = 0; I < 300; ++I)
    Items += "object I" + std::to_string(I) + ":TMusicItem\nFileName=f" + std::to_string(I) +
             ".wav\nDuration=" + std::to_string(I % 7 == 0 ? -100 : 1000) +
             "\nGUID={00000000-0000-0000-0000-" + std::to_string(100000000000 + I) + "}\nend\n";
  const std::string Main = "object Music:Music\nobject T:TMusicTrack\nIsRandom=1\n" + Items + "end\nend\n";
  // The text claims 20000 slides but has sections for two, and its only mark is negative.
  std::string T = "[Main]\n" + Main + "[Times]\nopt_slidescount=20000\nopt_synchpos1=-50\n";
  // The list mixes a GUID that no item has, the GUID of item 1 and an unclosed brace; building
  // must get through all three.
  T += "[Slide1]\nLinkedAudio={DEADBEEF-0000-0000-0000-000000000000}{00000000-0000-0000-0000-100000000001}"
       "junk{\n";
  T += "[Slide2]\n" + Comment(-1);
  auto Doc = ProjectFromText(T);
  auto Accessor = scene::CreateRealFileAccessor();
  auto Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
  // The show source makes a timing record for every claimed slide; the
  // music source only for the slides the document holds.
  const auto T1 = std::chrono::steady_clock::now();
  // The clock starts after Source is built, so only the music source's own work counts towards the
  // limit.
  auto Music = core::New<TXylMusicSource>(Source.Get());
  EXPECT_LT(std::chrono::steady_clock::now() - T1, std::chrono::seconds(5));
  EXPECT_LE(Music->SlideCount(), Doc->SectionCount());
  // The random track becomes a single playlist entry whose Name packs its items; LoadFromString
  // unpacks them for counting.
  ASSERT_EQ(Music->PlayList()->Count(), 1);
  media::TCompositeParams P;
  TPlayListItem Item;
  Music->PlayList()->GetItem(0, Item);
  ASSERT_TRUE(P.LoadFromString(Item.Name));
  // Every seventh item has a negative duration and is left out.
  EXPECT_EQ(P.Items.size(), size_t(300 - 43));
}

}  // namespace
}  // namespace engine
