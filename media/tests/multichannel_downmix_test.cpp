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

}  // namespace
