/*
 * Checks how a volume segment, a time span with a callback that gives a factor, becomes envelope
 * points of time and volume, where factor 1.0 is volume 1000. Sample runs one segment into a fresh
 * envelope and PointsOf turns the result into plain pairs, so point times, rounding, callback
 * arguments and extreme values can be compared as lists. The last three tests work on a composite
 * item instead, where the envelope is first found or made and then appended to.
 */
#include "engine/volume_envelope.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "media/composite_decoder.h"

namespace engine {
namespace {

using TPoints = std::vector<std::pair<int32_t, int32_t>>;

TPoints PointsOf(const media::TVolumeParams& Envelope) {
  TPoints points;
  for (const media::TVolumeItem& p : Envelope.Points) points.emplace_back(p.Time, p.Volume);
  return points;
}

// Param is in ten-thousandths so that an integer can carry a fraction: 5000 gives 0.5, which is
// sampled as volume 500.
double Constant(int32_t, intptr_t Param) { return double(Param) / 10000.0; }
double Ramp(int32_t Time, intptr_t) { return Time / 1000.0; }

TPoints Sample(int32_t Start, int32_t End, TVolumeFunction Function, intptr_t Param = 0) {
  TVolumeSegment segment;
  segment.StartTime = Start;
  segment.EndTime = End;
  segment.Function = Function;
  segment.Param = Param;
  media::TVolumeParams envelope;
  SampleVolumeSegment(segment, envelope);
  return PointsOf(envelope);
}

TEST(VolumeEnvelope, PointTimes) {
  struct TCase {
    int32_t Start, End;
    std::vector<int32_t> Times;
  };
  // Points go every 100 from the start while below end - 1, then the end itself is added. For 0 to
  // 202 the limit is 201, so 200 stays; for 0 to 201 it is 200, so 200 drops out and the end
  // follows 100 directly.
  const TCase cases[] = {
      {0, 250, {0, 100, 200, 250}},
      {0, 201, {0, 100, 201}},  // 200 is not below 200
      {0, 202, {0, 100, 200, 202}},
      {0, 1, {1}},              // end not above start + 1: the end only
      {5, 6, {6}},
      {7, 7, {7}},
      {50, 10, {10}},           // an end before the start
      {-150, 0, {-150, -50, 0}},
      {INT32_MIN, INT32_MIN + 150, {INT32_MIN, INT32_MIN + 100, INT32_MIN + 150}},
  };
  for (const TCase& c : cases) {
    std::vector<int32_t> times;
    for (const auto& p : Sample(c.Start, c.End, &Ramp)) times.push_back(p.first);
    EXPECT_EQ(times, c.Times) << c.Start << " - " << c.End;
  }
}

// Rounding halves away from zero would give 63 for 625, and truncation would give 187 for 1875, so
// the two cases together leave only the even neighbour.
TEST(VolumeEnvelope, VolumesRoundHalvesToEven) {
  struct TCase {
    intptr_t TenThousandths;
    int32_t Volume;
  };
  // 0.0625 x 1000 = 62.5 and 0.1875 x 1000 = 187.5 are exact in binary.
  const TCase cases[] = {{625, 62}, {1875, 188}, {10000, 1000}, {0, 0}, {25, 2}, {35, 4}, {-625, -62}};
  for (const TCase& c : cases) {
    const TPoints points = Sample(0, 150, &Constant, c.TenThousandths);
    // The points are at 0, 100 and 150. Without this check an empty result would pass, as the loop
    // below would compare nothing.
    ASSERT_EQ(points.size(), 3u);
    for (const auto& p : points) EXPECT_EQ(p.second, c.Volume) << c.TenThousandths;
  }
}

TEST(VolumeEnvelope, FunctionGetsTimeAndParam) {
  std::vector<std::pair<int32_t, intptr_t>> calls;
  auto record = [&calls](int32_t Time, intptr_t Param) {
    calls.emplace_back(Time, Param);
    return 0.5;
  };
  const TPoints points = Sample(1000, 1250, record, 42);
  EXPECT_EQ(points, (TPoints{{1000, 500}, {1100, 500}, {1200, 500}, {1250, 500}}));
  // Equal lists also prove one call per point, in time order, the end included.
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, intptr_t>>{{1000, 42}, {1100, 42}, {1200, 42}, {1250, 42}}));
}

TEST(VolumeEnvelope, OddFactors) {
  auto nan = [](int32_t, intptr_t) { return std::nan(""); };
  auto huge = [](int32_t, intptr_t) { return 1e300; };
  auto tiny = [](int32_t, intptr_t) { return -1e300; };
  EXPECT_EQ(Sample(0, 0, nan), (TPoints{{0, 0}}));
  // 1e300 x 1000 is still finite but far outside int32_t, where a plain cast is undefined; the
  // volume must stop at the limit instead.
  EXPECT_EQ(Sample(0, 0, huge), (TPoints{{0, INT32_MAX}}));
  EXPECT_EQ(Sample(0, 0, tiny), (TPoints{{0, INT32_MIN}}));
  EXPECT_EQ(Sample(0, 0, nullptr), (TPoints{{0, 1000}}));  // no function: unchanged
}

// Stepping in 32 bits would go past INT32_MAX here (undefined; the
// sanitizer of the test build stops on it).
TEST(VolumeEnvelope, SegmentEndingAtInt32Max) {
  const TPoints points = Sample(INT32_MAX - 250, INT32_MAX, &Ramp);
  std::vector<int32_t> times;
  for (const auto& p : points) times.push_back(p.first);
  EXPECT_EQ(times, (std::vector<int32_t>{INT32_MAX - 250, INT32_MAX - 150, INT32_MAX - 50, INT32_MAX}));
}

TEST(VolumeEnvelope, OwnerSamplesInOrderIntoOneEnvelope) {
  auto owner = core::New<TVolumeSegments>();
  owner->Add(500, 700, &Constant, 5000);
  owner->Add(0, 150, &Constant, 10000);  // not sorted: appended as given
  ASSERT_EQ(owner->Count(), 2);
  media::TCompositeParams params;
  media::TCompositeItem* item = params.AddItem(u"a.wav", 0);
  SampleVolumeSegments(*owner, *item);
  // An assert, not an expect, because the next check indexes the first envelope.
  ASSERT_EQ(item->Volumes.Envelopes.size(), 1u);
  EXPECT_EQ(PointsOf(*item->Volumes.Envelopes[0]),
            (TPoints{{500, 500}, {600, 500}, {700, 500}, {0, 1000}, {100, 1000}, {150, 1000}}));
  // A second pass goes on in the same envelope.
  SampleVolumeSegments(*owner, *item);
  ASSERT_EQ(item->Volumes.Envelopes.size(), 1u);
  // Six points from each pass: repeated times are kept, not merged or replaced.
  EXPECT_EQ(item->Volumes.Envelopes[0]->GetPointCount(), 12);
}

TEST(VolumeEnvelope, OwnerWithoutSegmentsStillMakesTheEnvelope) {
  auto owner = core::New<TVolumeSegments>();
  media::TCompositeParams params;
  media::TCompositeItem* item = params.AddItem(u"a.wav", 0);
  ASSERT_TRUE(item->Volumes.Envelopes.empty());
  SampleVolumeSegments(*owner, *item);
  ASSERT_EQ(item->Volumes.Envelopes.size(), 1u);
  EXPECT_EQ(item->Volumes.Envelopes[0]->GetPointCount(), 0);
  // An envelope there already is used and left as it was.
  item->Volumes.Envelopes[0]->AddPoint(0, 300);
  SampleVolumeSegments(*owner, *item);
  ASSERT_EQ(item->Volumes.Envelopes.size(), 1u);
  EXPECT_EQ(PointsOf(*item->Volumes.Envelopes[0]), (TPoints{{0, 300}}));
}

TEST(VolumeEnvelope, GeneratedEnvelopesAreSkipped) {
  media::TCompositeParams params;
  media::TCompositeItem* item = params.AddItem(u"a.wav", 0);
  item->AddEnvelope()->Auto = true;
  media::TVolumeParams* envelope = SegmentEnvelopeOf(*item);
  EXPECT_FALSE(envelope->Auto);
  EXPECT_EQ(item->Volumes.Envelopes.size(), 2u);
  // Asking again must return the envelope made above, or each sampling pass would add another one.
  EXPECT_EQ(SegmentEnvelopeOf(*item), envelope);
}

}  // namespace
}  // namespace engine
