/*
 * Turns volume functions defined over time spans into points of a media item's volume envelope.
 * Segments are collected in a TVolumeSegments, which owns them, and SampleVolumeSegments adds the
 * points of them all to one envelope, the item's first that is not Auto or else a new one.
 */
#include "engine/volume_envelope.h"

#include <cmath>
#include <cstdint>

#include "media/composite_decoder.h"

namespace engine {

namespace {

constexpr int64_t kSampleStepMs = 100;

// The factor as per mille, halves to even (the default rounding mode).
int32_t FactorToPerMille(double Factor) {
  const double v = std::nearbyint(Factor * 1000.0);
  // Tested first, since no comparison below would catch it and the cast would be undefined.
  if (std::isnan(v)) return 0;
  if (v <= double(INT32_MIN)) return INT32_MIN;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(v);
}

double FactorAt(const TVolumeSegment& Segment, int32_t Time) {
  // A segment without a function counts as full volume, 1000 per mille.
  return Segment.Function ? Segment.Function(Time, Segment.Param) : 1.0;
}

}  // namespace

TVolumeSegments::TVolumeSegments() : List_(core::New<core::TList>()) {}

TVolumeSegment* TVolumeSegments::Add(int32_t StartTime, int32_t EndTime, TVolumeFunction Function, intptr_t Param) {
  auto* segment = core::Create<TVolumeSegment>();
  segment->StartTime = StartTime;
  segment->EndTime = EndTime;
  segment->Function = Function;
  segment->Param = Param;
  List_->Add(segment);
  return segment;
}

void TVolumeSegments::Dispose() {
  // The list holds plain pointers, so the segments are freed before it is released.
  if (List_) List_->FreeItems();
  List_.Reset();
  core::TRefObject::Dispose();
}

media::TVolumeParams* SegmentEnvelopeOf(media::TCompositeItem& Item) {
  for (const auto& envelope : Item.Volumes.Envelopes)
    if (!envelope->Auto) return envelope.get();
  return Item.AddEnvelope();
}

void SampleVolumeSegments(const TVolumeSegments& Owner, media::TCompositeItem& Item) {
  media::TVolumeParams* envelope = SegmentEnvelopeOf(Item);
  for (int32_t i = 0; i < Owner.Count(); ++i)
    if (const TVolumeSegment* segment = Owner.Segment(i)) SampleVolumeSegment(*segment, *envelope);
}

void SampleVolumeSegment(const TVolumeSegment& Segment, media::TVolumeParams& Envelope) {
  // Counted in 64 bits: a segment ending near the top of the int32 range
  // would otherwise step t past it.
  const int64_t last = int64_t(Segment.EndTime) - 1;
  // A span of 0 to 250 gives points at 0, 100, 200 and 250. Stopping one short of the end drops a
  // step right beside it: 0 to 201 gives 0, 100 and 201.
  for (int64_t t = Segment.StartTime; t < last; t += kSampleStepMs) {
    const int32_t time = int32_t(t);
    Envelope.AddPoint(time, FactorToPerMille(FactorAt(Segment, time)));
  }
  Envelope.AddPoint(Segment.EndTime, FactorToPerMille(FactorAt(Segment, Segment.EndTime)));
}

}  // namespace engine
