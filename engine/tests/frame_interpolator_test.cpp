// The clock smoother: the warm-up, the ring, holds and releases, and a device
// clock advancing in buffer steps read at a display's rate, compared with a
// model of the same formula computed apart (numpy).
#include "engine/frame_interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "engine/tests/engine_test_support.h"

namespace engine {
namespace {

// Feeds Inputs; answers the outputs.
std::vector<double> Feed(TFrameInterpolator& F, const std::vector<double>& Inputs) {
  std::vector<double> out;
  for (double x : Inputs) out.push_back(F.Filter(x));
  return out;
}

std::vector<double> Steps(double First, double Step, int32_t N) {
  std::vector<double> v;
  for (int32_t i = 0; i < N; ++i) v.push_back(First + Step * i);
  return v;
}

TEST(FrameInterpolator, Table) {
  struct TCase {
    const char* Name;
    std::vector<double> Inputs;
    // Positions checked and the outputs wanted there.
    std::vector<std::pair<int32_t, double>> Want;
  };
  std::vector<double> jumpy = Steps(0, 40, 16 + 32);
  for (double& x : jumpy) x += 1000;  // an offset changes nothing
  const std::vector<double> irregular = {5, 3, 100, -7, 42, 42, 42, 0.5, 1e9, 3, 3, 3, 3, 3, 3, 3};
  std::vector<TCase> cases = {
      {"the first 16 calls pass through", irregular, {}},
      {"a constant step of 40 ms advances by 40 ms once the ring is full", Steps(0, 40, 16 + 32 + 20), {}},
      {"an offset start", jumpy, {{47, 1000 + 47 * 40}}},
  };
  for (int32_t i = 0; i < 16; ++i) cases[0].Want.push_back({i, irregular[size_t(i)]});
  for (int32_t i = 16; i < 48; ++i) cases[1].Want.push_back({i, 40.0 * i});  // filling: unchanged
  for (int32_t i = 48; i < 68; ++i) cases[1].Want.push_back({i, 40.0 * i});  // smoothed, exact on a ramp
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFrameInterpolator f;
    const std::vector<double> out = Feed(f, c.Inputs);
    for (auto [i, want] : c.Want) EXPECT_NEAR(out[size_t(i)], want, 1e-9) << "call " << i;
  }
}

TEST(FrameInterpolator, StepsOnceFullAdvanceByTheMeanStep) {
  TFrameInterpolator f;
  std::vector<double> out = Feed(f, Steps(0, 40, 100));
  for (size_t i = 49; i < out.size(); ++i) EXPECT_NEAR(out[i] - out[i - 1], 40, 1e-9);
}

TEST(FrameInterpolator, HeldCallsPassThrough) {
  TFrameInterpolator f;
  Feed(f, Steps(0, 16, 80));
  f.Hold(true);
  for (double x : {5000.0, 17.0, 99999.0}) EXPECT_EQ(f.Filter(x), x);
}

TEST(FrameInterpolator, ReleaseAfterAJumpStartsFromTheJump) {
  TFrameInterpolator f;
  Feed(f, Steps(0, 16, 80));
  f.Hold(true);
  f.Hold(false);  // ends after the next call
  EXPECT_TRUE(f.Held());
  EXPECT_EQ(f.Filter(60000), 60000);
  EXPECT_FALSE(f.Held());
  // The jump entered the ring as a step once the hold ended: the next outputs
  // move on from it (forwards, and never back below it).
  double last = 60000;
  for (int32_t i = 1; i <= 10; ++i) {
    const double y = f.Filter(60000 + 16 * i);
    EXPECT_GE(y, last);
    last = y;
  }
}

TEST(FrameInterpolator, ReleaseWithoutHoldDoesNothing) {
  TFrameInterpolator f;
  f.Hold(false);
  EXPECT_FALSE(f.Held());
  Feed(f, Steps(0, 10, 16));
  // The warm-up is over and the ring starts filling: still unchanged.
  EXPECT_EQ(f.Filter(777), 777);
}

TEST(FrameInterpolator, ResetStartsAgain) {
  TFrameInterpolator f;
  Feed(f, Steps(0, 40, 100));
  f.Reset();
  for (int32_t i = 0; i < 16 + 32; ++i) EXPECT_EQ(f.Filter(5 + i * 3.0), 5 + i * 3.0);
}

// A raw time that is no number (NaN, infinite) is skipped in every phase:
// the smoother answers its last output and goes on as if the call never was.
TEST(FrameInterpolator, NoNumberTimesAreSkipped) {
  const double bad[] = {std::nan(""), INFINITY, -INFINITY};
  for (const double x : bad)
    for (const int32_t before : {0, 5, 16 + 10, 16 + 32 + 10}) {
      TFrameInterpolator clean, dirty;
      const std::vector<double> head = Steps(0, 40, before);
      Feed(clean, head);
      Feed(dirty, head);
      EXPECT_EQ(dirty.Filter(x), dirty.Output()) << x << " after " << before;
      EXPECT_EQ(Feed(dirty, Steps(before * 40.0, 40, 100)), Feed(clean, Steps(before * 40.0, 40, 100)))
          << x << " after " << before;
    }
}

// A device clock that advances in 1024-sample steps at 44.1 kHz, read at
// 60 Hz with +-2 ms of jitter. Raw readings step by 0 or 23.2 ms; the
// smoothed ones by an even 16.7 ms.
struct TJerkyPan {
  std::vector<double> Raw;
  TJerkyPan() {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> jitter(-2, 2);
    const double block = 1024 * 1000.0 / 44100;
    for (int32_t k = 0; k < 1200; ++k) {
      const double wall = k * 1000.0 / 60 + jitter(rng);
      Raw.push_back(std::floor(wall / block) * block);
    }
  }
};

double StdDevOfSteps(const std::vector<double>& V, size_t From) {
  std::vector<double> d;
  for (size_t i = From + 1; i < V.size(); ++i) d.push_back(V[i] - V[i - 1]);
  double m = 0;
  for (double x : d) m += x;
  m /= double(d.size());
  double s = 0;
  for (double x : d) s += (x - m) * (x - m);
  return std::sqrt(s / double(d.size()));
}

TEST(FrameInterpolator, JerkyPanBecomesEven) {
  TJerkyPan pan;
  TFrameInterpolator f;
  const std::vector<double> out = Feed(f, pan.Raw);
  const size_t warm = 16 + 32 + 60;  // a second after the ring is full
  const double raw = StdDevOfSteps(pan.Raw, warm), smooth = StdDevOfSteps(out, warm);
  EXPECT_GT(raw, 8);
  EXPECT_LE(smooth, 3) << "raw " << raw;
  // At a zoom speed of 20.2 px/s the position's jitter stays below 0.06 px.
  EXPECT_LE(smooth * 20.2 / 1000, 0.06);
}

// The same input through a model of the formula written in numpy.
TEST(FrameInterpolator, AgreesWithANumpyModel) {
  // numpy comes with the test dependencies (scripts/install-deps.sh).
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1"), 0) << "python3-numpy missing";
  TJerkyPan pan;
  core::test_support::TTempFolder dir;
  const std::string in = dir.Path() + "/raw.txt";
  {
    std::ofstream o(in);
    o.precision(17);
    for (double x : pan.Raw) o << x << "\n";
  }
  const std::string script = dir.Path() + "/model.py";
  std::ofstream(script) << R"(import sys, numpy as np
x = np.loadtxt(sys.argv[1])
out = np.empty_like(x)
ring = np.zeros(32); warm = 16; count = 0; idx = 0; total = 0.0; prev = 0.0; y = 0.0
for i, v in enumerate(x):
    if warm > 0:
        warm -= 1; y = v
    else:
        count += 1
        if count > 32: total -= ring[idx]
        d = v - prev; total += d; ring[idx] = d; idx = (idx + 1) % 32
        if count <= 32: y = v
        else:
            y = y + total / 32
            y = y + (v - y) / 6
    prev = v; out[i] = y
np.savetxt(sys.stdout, out, fmt='%.17g')
)";
  const std::string text = test_support::CommandOutput("/usr/bin/python3 '" + script + "' '" + in + "'");
  std::istringstream s(text);
  TFrameInterpolator f;
  size_t n = 0;
  double want;
  while (s >> want) {
    ASSERT_LT(n, pan.Raw.size());
    EXPECT_NEAR(f.Filter(pan.Raw[n]), want, 1e-9) << "call " << n;
    ++n;
  }
  EXPECT_EQ(n, pan.Raw.size());
}

}  // namespace
}  // namespace engine
