// WAVE files of more than two channels play down-mixed to stereo: each side
// takes its own channels (front, back, side, front-of-centre) and both take
// the centre ones (centre, LFE, back centre), in the WAVE channel order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/media_units.h"
#include "media/tests/audio_test_util.h"

namespace {

using namespace media_test;

// 0 left, 1 right, 2 both, by the WAVE order FL FR FC LFE BL BR FLC FRC BC SL SR.
int SideOf(int Channel) {
  static const int kSides[] = {0, 1, 2, 2, 0, 1, 0, 1, 2, 0, 1};
  return Channel < 11 ? kSides[Channel] : 2;
}

TEST(MultichannelDownmix, EveryChannelCountPlaysAsStereo) {
  media::EnsureMediaUnits();
  struct TCase {
    int Channels;
    const char* Format;  // sox output options
  };
  const std::vector<TCase> Cases = {{3, "-b 16"}, {4, "-b 16"}, {5, "-b 16"}, {6, "-b 16"},
                                    {8, "-b 16"}, {4, "-b 24"}, {6, "-b 24"}, {8, "-e floating-point -b 32"}};
  TScratch Scratch;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Channels) + " channels " + C.Format);
    const std::string File = Scratch.Path("m" + std::to_string(C.Channels) + ".wav");
    std::string Synth;
    for (int I = 0; I < C.Channels; ++I) Synth += " sine " + std::to_string(150 + 97 * I);
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c " + std::to_string(C.Channels) + " " + C.Format + " '" + File +
                        "' synth 0.5" + Synth + " vol 0.1"));
    const TDecoded D = DecodeFile(File);
    ASSERT_TRUE(D.Described);
    ASSERT_TRUE(D.Opened);
    ASSERT_EQ(D.Format.Channels, 2);
    const std::vector<int16_t> Ours = AsInt16(D.Bytes);
    const std::vector<int16_t> Source =
        AsInt16(Capture("sox -D '" + File + "' -t raw -e signed -b 16 -", Scratch.Path("s.raw")));
    const size_t Frames = Source.size() / size_t(C.Channels);
    ASSERT_GE(Ours.size() / 2 + 2, Frames);
    std::vector<int32_t> Mix(2 * Frames);
    for (size_t F = 0; F < Frames; ++F)
      for (int Ch = 0; Ch < C.Channels; ++Ch) {
        const int32_t S = Source[F * size_t(C.Channels) + size_t(Ch)];
        if (SideOf(Ch) != 1) Mix[2 * F] += S;
        if (SideOf(Ch) != 0) Mix[2 * F + 1] += S;
      }
    // The resampler delays by a frame; sox rounds where a 24-bit read truncates.
    int Best = 1 << 30;
    for (size_t Shift = 0; Shift <= 2; ++Shift) {
      int Worst = 0;
      for (size_t F = 0; F + Shift < std::min(Frames, Ours.size() / 2); ++F)
        for (int Side = 0; Side < 2; ++Side)
          Worst = std::max(Worst, std::abs(int(Ours[2 * (F + Shift) + size_t(Side)]) -
                                           std::clamp(Mix[2 * F + size_t(Side)], -32768, 32767)));
      Best = std::min(Best, Worst);
    }
    EXPECT_LE(Best, C.Channels);
  }
}

// The same mix made by sox itself ("remix -m": unscaled sums, no dither)
// from 16-bit files: equal sample for sample, one frame later (the
// resampler's delay).
TEST(MultichannelDownmix, EqualsSoxRemix) {
  media::EnsureMediaUnits();
  TScratch Scratch;
  for (int Channels : {3, 5, 6, 8}) {
    SCOPED_TRACE(std::to_string(Channels) + " channels");
    const std::string File = Scratch.Path("r" + std::to_string(Channels) + ".wav");
    std::string Synth, Left, Right;
    for (int I = 0; I < Channels; ++I) {
      Synth += " sine " + std::to_string(170 + 83 * I);
      const std::string N = std::to_string(I + 1);
      if (SideOf(I) != 1) Left += (Left.empty() ? "" : ",") + N;
      if (SideOf(I) != 0) Right += (Right.empty() ? "" : ",") + N;
    }
    ASSERT_TRUE(RunTool("sox -D -n -r 44100 -c " + std::to_string(Channels) + " -b 16 '" + File +
                        "' synth 0.3" + Synth + " vol 0.15"));
    const std::vector<int16_t> Sox =
        AsInt16(Capture("sox -D '" + File + "' -t raw -e signed -b 16 - remix -m " + Left + " " + Right,
                        Scratch.Path("x.raw")));
    const TDecoded D = DecodeFile(File);
    ASSERT_TRUE(D.Opened);
    const std::vector<int16_t> Ours = AsInt16(D.Bytes);
    ASSERT_GT(Sox.size(), 20000u);
    ASSERT_GE(Ours.size(), Sox.size());
    int Worst = 0;
    for (size_t I = 0; I + 2 < Sox.size(); ++I) Worst = std::max(Worst, std::abs(Ours[I + 2] - Sox[I]));
    EXPECT_EQ(Worst, 0);
  }
}

}  // namespace
