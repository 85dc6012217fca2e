// The present latency's estimate from pairs of clock reads and presents: the
// first sample taken whole, later ones an eighth of the way, a present older
// than the frame's read or one a stall long left out, each frame sampled once.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/present_latency.h"

namespace engine {
namespace {

// A frame drawn for the clock read at Read (kNotDrawn: none drawn), then the
// screen's last present seen at Presented.
constexpr double kNotDrawn = -1;
struct TLatencyStep {
  double Read;
  double Presented;
};

struct TLatencyCase {
  const char* Name;
  std::vector<TLatencyStep> Steps;
  double Estimate;
  int Samples;
};

TEST(PresentLatency, SamplesAndTheirMean) {
  const double None = kNotDrawn;
  const TLatencyCase Cases[] = {
      {"nothing drawn", {}, 0, 0},
      {"a present not yet made", {{100, 0}}, 0, 0},
      {"the first sample whole", {{100, 140}}, 40, 1},
      {"later ones an eighth of the way", {{100, 140}, {200, 280}}, 45, 2},
      {"a present older than the read: the frame is still on its way", {{100, 90}, {None, 130}}, 30, 1},
      {"one frame sampled once", {{100, 140}, {None, 150}, {None, 400}}, 40, 1},
      {"a stall is left out", {{100, 140}, {200, 200 + TPresentLatency::kMaxSampleMs + 1}}, 40, 1},
      {"the longest pipeline is kept", {{100, 100 + TPresentLatency::kMaxSampleMs}}, TPresentLatency::kMaxSampleMs, 1},
      {"a frame that was never presented gives way to the next", {{100, 90}, {200, 190}, {300, 320}}, 20, 1},
      {"a read that is no number is no frame", {{100, 140}, {None, 0}, {NAN, 500}}, 40, 1},
  };
  for (const TLatencyCase& C : Cases) {
    TPresentLatency L;
    for (const TLatencyStep& S : C.Steps) {
      if (S.Read != kNotDrawn) L.FrameDrawn(S.Read);
      L.Presented(S.Presented);
    }
    EXPECT_DOUBLE_EQ(L.Estimate(), C.Estimate) << C.Name;
    EXPECT_EQ(L.Samples(), C.Samples) << C.Name;
  }
}

TEST(PresentLatency, FollowsAChangeOfLoadWithinAFewFrames) {
  TPresentLatency L;
  double At = 0;
  for (int I = 0; I < 50; ++I, At += 100) {
    L.FrameDrawn(At);
    L.Presented(At + 20);
  }
  EXPECT_NEAR(L.Estimate(), 20, 1e-9);
  // Frames now take 60 ms: most of the way there in 16 frames.
  for (int I = 0; I < 16; ++I, At += 100) {
    L.FrameDrawn(At);
    L.Presented(At + 60);
  }
  EXPECT_NEAR(L.Estimate(), 60 - 40 * std::pow(7.0 / 8, 16), 1e-9);
  EXPECT_GT(L.Estimate(), 55);
  L.Reset();
  EXPECT_EQ(L.Estimate(), 0);
  EXPECT_EQ(L.Samples(), 0);
}

}  // namespace
}  // namespace engine
