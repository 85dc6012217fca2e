// Volume segments sampled into a composite item's volume envelope.
//
// A caller of the music play-list reader may shape a soundtrack item's
// volume by segments: a time range with a function giving the volume factor
// at a time. The mixer only interpolates between stored envelope points, so
// each segment is turned into points every 100 ms plus one at its end.
//
// Units: times in ms (32-bit, the full range allowed); envelope volumes per
// mille (factor 1.0 = 1000). Threads: whoever builds the description.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"

namespace media {
class TCompositeItem;
class TVolumeParams;
}  // namespace media

namespace engine {

// The volume factor at TimeMs (1.0 = unchanged) for the segment's Param.
using TVolumeFunction = core::TKeptMethod<double(int32_t TimeMs, intptr_t Param)>;

class TVolumeSegment : public core::TRefObject {
 public:
  int32_t StartTime = 0;  // ms
  int32_t EndTime = 0;    // ms
  // Empty: the factor 1.0 throughout.
  TVolumeFunction Function;
  intptr_t Param = 0;
};

// The segment owner: its segments in the order they were added.
class TVolumeSegments : public core::TRefObject {
 public:
  TVolumeSegments();
  // Appends a new segment (owned by the list) and answers it (borrowed).
  TVolumeSegment* Add(int32_t StartTime, int32_t EndTime, TVolumeFunction Function, intptr_t Param);
  int32_t Count() const { return List_->Count(); }
  TVolumeSegment* Segment(int32_t I) const { return static_cast<TVolumeSegment*>(List_->GetItem(I)); }

 protected:
  void Dispose() override;

 private:
  core::TRef<core::TList> List_;
};

// The envelope segments are sampled into: the item's first envelope that is
// not a generated one, made (and so kept) when it has none.
media::TVolumeParams* SegmentEnvelopeOf(media::TCompositeItem& Item);

// Samples every segment of Owner, in order, into Item's envelope (made even
// when Owner holds no segment).
void SampleVolumeSegments(const TVolumeSegments& Owner, media::TCompositeItem& Item);

// Appends the points of Segment: one every 100 ms from its start while below
// its end - 1, then one at its end; volumes are the factor x 1000 rounded to
// the nearest integer, halves to even (NaN gives 0, the rest is clamped to
// int32). Points are neither merged nor sorted.
void SampleVolumeSegment(const TVolumeSegment& Segment, media::TVolumeParams& Envelope);

}  // namespace engine
