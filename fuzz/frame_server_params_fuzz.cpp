// Outside text through the frame-server parameter string (the consumer in
// another process writes it): no crash; a string is taken only with a braced
// GUID as its block name; the geometry and frame count of any fields it
// holds stay inside the frame and the int32 range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ref_object.h"
#include "core/types.h"
#include "publish/frame_server/render_monitor.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The linked libraries' process-wide registrations live to the end.
  core::LeakReportOff = true;
  if (Size > (1u << 16)) return 0;
  core::UString text(Size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), Data, text.size() * 2);
  publish::TFrameServerParams p;
  if (!publish::ParseFrameServerParams(text, p)) return 0;
  Check(p.BlockName.size() == 38 && p.BlockName.front() == u'{' && p.BlockName.back() == u'}');
  // The frame sizes Setup takes, with any project and source size.
  const raster::TSize frame{1 + (p.Frame.Width & 0x1FFF), 1 + (p.Frame.Height & 0x1FFF)};
  for (const bool fill : {false, true}) {
    const publish::TRenderGeometry g = publish::ComputeRenderGeometry(frame, p.Source, p.Frame, fill);
    const publish::TRenderGeometry h = publish::ComputeRenderGeometry(frame, p.Source, {0, 0}, fill);
    Check(g.RenderSize.Width >= 0 && g.RenderSize.Height >= 0 && h.RenderSize.Width >= 0);
    Check(h.DestRect.Left >= 0 && h.DestRect.Top >= 0 && h.DestRect.Right <= frame.Width &&
          h.DestRect.Bottom <= frame.Height);
  }
  const double fps = p.TimeScale != 0 ? double(p.TimeRate) / p.TimeScale : 0;
  const int32_t frames = publish::FrameCountOf(p.LimitSeconds, fps);
  Check(frames >= 0);
  if (frames > 0 && fps > 0) {
    double t = 0, t2 = 0;
    publish::FrameTimesOf(frames - 1, fps, p.LimitSeconds, true, t, t2);
    Check(t >= 0 && t2 >= t - 1 && t2 < (p.LimitSeconds > 0 ? p.LimitSeconds : 1));
  }
  return 0;
}
