// The soundtrack the reader builds, mixed by the composite converter at
// 44.1 kHz, against the same show made with sox (pad, fade, vol, trim, -m).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/music_options_reader.h"
#include "engine/tests/music_test_support.h"

namespace engine {
namespace {

using test_support::Correlation;
using test_support::ProjectFromText;
using test_support::RenderComposite;
using test_support::SoxiSamples;
using test_support::SoxSamples;

class SoundtrackSox : public ::testing::Test {
 protected:
  void SetUp() override {
    A_ = Scratch_.Path("a.wav");
    B_ = Scratch_.Path("b.wav");
    ASSERT_TRUE(
        media_test::RunTool("sox -n -r 44100 -c 2 -b 16 '" + A_ + "' synth 3 sine 440 sine 550 vol 0.4"));
    ASSERT_TRUE(
        media_test::RunTool("sox -n -r 44100 -c 2 -b 16 '" + B_ + "' synth 3 sine 330 sine 660 vol 0.4"));
  }

  std::string Item(const std::string& Name, const std::string& File, const std::string& Keys) {
    return "object " + Name + ":TMusicItem\nFileName=" + File + "\n" + Keys + "end\n";
  }

  // Builds the soundtrack of Tracks (and the Rest of the project), renders it
  // and compares it with the sox mix of two parts, made of A and B by the
  // sox effects EffectsA and EffectsB, mixed with -m at unit volume. Every
  // item of a composite fades in and out over 10 ms: the parts do too.
  void Check(const std::string& Tracks, const std::string& Rest, const std::string& EffectsA,
             const std::string& EffectsB) {
    auto Doc = ProjectFromText("[Main]\nobject Music:Music\n" + Tracks + "end\n" + Rest);
    auto Reader = core::New<TMusicOptionsReader>(Doc.Get());
    Reader->ReadTracks(Doc->FindSection(u"Main")->FindObject(u"Music"), {}, true);
    ASSERT_FALSE(Reader->Soundtrack.empty());
    const std::vector<int16_t> Ours = RenderComposite(Reader->Soundtrack);

    const std::string Pa = Scratch_.Path("pa.wav"), Pb = Scratch_.Path("pb.wav"),
                      Ref = Scratch_.Path("ref.wav");
    ASSERT_TRUE(media_test::RunTool("sox '" + A_ + "' '" + Pa + "' " + EffectsA));
    ASSERT_TRUE(media_test::RunTool("sox '" + B_ + "' '" + Pb + "' " + EffectsB));
    ASSERT_TRUE(media_test::RunTool("sox -m -v 1 '" + Pa + "' -v 1 '" + Pb + "' '" + Ref + "'"));
    const std::vector<int16_t> Reference = SoxSamples(Ref);
    EXPECT_EQ(int64_t(Ours.size() / 2), SoxiSamples(Ref));
    EXPECT_EQ(int64_t(Ours.size() / 2), int64_t(Reader->SoundtrackLength) * 441 / 10);
    EXPECT_GT(Correlation(Ours, Reference), 0.999);
    // The correlation does not see a gain: the levels must agree too.
    EXPECT_NEAR(test_support::RmsRatio(Ours, Reference), 1.0, 0.01);
  }

  media_test::TScratch Scratch_;
  std::string A_, B_;
};

TEST_F(SoundtrackSox, CrossFade) {
  Check("object T:TMusicTrack\n" + Item("A", A_, "Duration=2000\n") +
            Item("B", B_, "Duration=2000\nCross=500\n") + "end\n",
        "", "trim 0 2 fade t 0.01 0 0.01 fade t 0 2 0.5", "trim 0 2 fade t 0.01 0 0.01 fade t 0.5 pad 1.5");
}

TEST_F(SoundtrackSox, PauseFadesAndVolume) {
  Check("object T:TMusicTrack\n" + Item("A", A_, "Duration=2000\nFadeIn=300\nFadeOut=400\nVolume=50\n") +
            Item("B", B_, "Duration=1500\nStartTime=1000\nCrossMode=1\nPause=700\n") + "end\n",
        "", "trim 0 2 fade t 0.01 0 0.01 fade t 0.3 2 0.4 vol 0.5", "trim 1 1.5 fade t 0.01 0 0.01 pad 2.7");
}

TEST_F(SoundtrackSox, ParallelTracks) {
  Check("object T1:TMusicTrack\n" + Item("A", A_, "Duration=2500\n") + "end\nobject T2:TMusicTrack\n" +
            Item("B", B_, "Duration=1000\nCrossMode=1\nPause=1200\nVolume=70\n") + "end\n",
        "", "trim 0 2.5 fade t 0.01 0 0.01", "trim 0 1 fade t 0.01 0 0.01 vol 0.7 pad 1.2 0.3");
}

TEST_F(SoundtrackSox, LinkedItemCutsTheItemsBeforeIt) {
  const std::string Guid = "{0A0B0C0D-1111-2222-3333-444455556666}";
  Check("object T:TMusicTrack\n" + Item("A", A_, "Duration=3000\n") +
            Item("B", B_, "Duration=1000\nCrossMode=2\nGUID=" + Guid + "\n") + "end\n",
        "[Times]\nopt_slidescount=2\nopt_synchpos1=1200\n[Slide1]\n[Slide2]\nLinkedAudio=" + Guid + "\n",
        "trim 0 1.2 fade t 0.01 0 0.01", "trim 0 1 fade t 0.01 0 0.01 pad 1.2");
}

}  // namespace
}  // namespace engine
