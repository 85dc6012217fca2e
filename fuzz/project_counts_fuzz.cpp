// The opener's screen of a raw project text: the section and slide counts read
// in one pass, no document built, then the verdict. No input may crash, hang
// or cost more than a line of memory; the counts are never negative, and a
// text past the limits is never let through.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/ref_object.h"
#include "core/stream.h"
#include "project/convert/project_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  core::LeakReportOff = true;
  auto source = core::New<core::TMemoryStream>();
  source->WriteData(Data, int32_t(Size));
  source->SetPosition(0);
  const project::TProjectTextCounts counts = project::CountProjectText(source.Get());
  if (counts.Sections < 0 || counts.Slides < 0 || source->GetPosition() != 0) std::abort();
  for (const bool converted : {false, true}) {
    const project::TProjectRefusal verdict = project::ScreenProjectText(source.Get(), converted);
    if (source->GetPosition() != 0) std::abort();
    // The old formats' conversion makes at most one slide per section.
    const int64_t slides = converted ? std::min(counts.Slides, counts.Sections) : counts.Slides;
    const bool pastLimits = counts.Sections > project::kMaxProjectSectionCount || slides > project::kMaxProjectSlides;
    if (pastLimits && verdict == project::TProjectRefusal::None) std::abort();
  }
  return 0;
}
