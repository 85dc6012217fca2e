// The show frame renderer of the video export: renders a project's show at
// a given time into a 24-bit bitmap, off screen. It builds what the playback
// engine builds for a show (the show source, the slide producer and the slide
// cache feeding the root item of an off-screen draw proxy, and the engine's
// show overlay above the slides) and draws through the proxy, whose output
// set-up takes the export options.
//
// The overlay is the player's own: the logo lands in the picture exactly where
// the player puts it in the show's rectangle (also a filled picture's, which
// overhangs the frame). An exported video has no pointer, so the overlay is
// made without its navigation bar.
//
// A frame whose picture did not change since the previous one (no slide
// change, no animation, no multi-frame motion blur) is not drawn again: the
// caller's bitmap still holds it.
//
// Units: times in ms of show time, sizes in pixels.
// Threads: one thread only, the one that renders (the render monitor's
// worker). The draw target is made on that thread at its first Render; off
// the GUI thread making it waits for the GUI thread, which must be running
// its message loop.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "ini/ini_document.h"
#include "render3d/draw_proxy.h"
#include "scene/file_accessor.h"
#include "scene/root_item.h"
#include "scene/slide_cache.h"

namespace effects {
class TXylSource;
}

namespace publish {

class TXylVideoTransform : public core::TRefObject {
 public:
  // MotionBlur: two passes a frame (the second half a frame later), woven
  // by the output; OptionA and OptionB: the output's vertical smoothing and
  // swapped pass order; ColorCorrection: studio range; InProcess: the
  // consumer is the encoder of this process (frames leave as YCbCr, bytes
  // Cr, Cb, Y), else RGB for the other process. The proxy comes from the
  // rendering layer's factory (none: every Setup fails).
  TXylVideoTransform(bool MotionBlur, bool OptionA, bool OptionB, bool ColorCorrection, bool InProcess);

  // Releases what an earlier Setup made, then builds the show of Project
  // (borrowed; must outlive the renderer; "Main"/"opt_repeat" becomes "stop")
  // over Accessor (borrowed likewise) for a picture of RenderSize placed by
  // ViewRect (left and top may be negative: a filled picture overhanging the
  // frame is cut), with the show's overlay (none for a project the overlay
  // refuses: no "Main", no usable screen size). False without a proxy, its
  // root item or a usable size.
  bool Setup(scene::TFileAccessor* Accessor, ini::TIniFile* Project, bool Fill, raster::TSize RenderSize,
             const core::TFloatRect& ViewRect);
  // Makes the draw target when the proxy asks for one (or Force), over the
  // target size, with the output set-up of the flags. True when ready.
  bool AllocTarget(bool Force = false);
  // Renders the show at T (and with motion blur its second pass at T2) into
  // Bitmap (asserted: a 24-bit bitmap at least the target size; the picture
  // lands at its top-left). True when Bitmap holds the frame.
  bool Render(double T, double T2, raster::TBitmap* Bitmap);

  // The target the picture is drawn into (the visible part of the view).
  raster::TSize TargetSize() const { return TargetSize_; }
  raster::TSize RenderSize() const { return RenderSize_; }
  const core::TFloatRect& ViewRect() const { return ViewRect_; }
  // Draws made (each pass counts once), for the tests of skipped frames.
  int32_t DrawCount() const { return DrawCount_; }
  render3d::TDrawProxy* Proxy() const { return Proxy_.Get(); }
  scene::TSlideCache* SlideCache() const { return Cache_.Get(); }

  const bool MotionBlur, OptionA, OptionB, ColorCorrection, InProcess;
  // The render settings taken from the project at Setup.
  uint8_t HiderColor[3] = {0, 0, 0};
  float UnsharpAmount = 0;
  int32_t MotionBlurFrames = 0;
  double BlurSampleCount = 0;
  int32_t MotionBlurFade = 0;

 protected:
  void Dispose() override;

 private:
  class TClock;
  class TOverlayView;
  void ReleaseShow();
  // The engine's show overlay for the project of Setup, in the picture's
  // rectangle; nil when the project has none.
  core::TRef<TOverlayView> MakeOverlay(scene::TFileAccessor* Accessor, bool Fill);
  // Picks the slides of T; true when a slide is shown.
  bool Select(double T);
  // Draws the root at T in blur pass Pass; on failure the target is made
  // again and the draw repeated once.
  bool Draw(double T, uint8_t Pass);
  bool DrawOnce(double T, uint8_t Pass);
  // Asks every slide shown at T for its frame of T and waits for it: a
  // video shows the frame of its time exactly, so an export is the same
  // frames on every run. (The player draws the nearest decoded frame
  // rather than wait; here that would follow the decoder thread's pace.)
  void PrepareFrames(double T);

  core::TRef<render3d::TDrawProxy> Proxy_;
  scene::TRootItem* Root_ = nullptr;  // the proxy's
  core::TRef<TClock> Clock_;
  core::TRef<effects::TXylSource> Source_;
  core::TRef<scene::TSlideProducer> Producer_;
  core::TRef<scene::TSlideCache> Cache_;
  core::TRef<scene::TSlideCacheFeed> Feed_;
  core::TRef<TOverlayView> Overlay_;
  ini::TIniFile* Project_ = nullptr;  // borrowed
  raster::TSize RenderSize_{0, 0}, TargetSize_{0, 0};
  core::TFloatRect ViewRect_;
  bool SecondChanged_ = false;
  bool LastResult_ = false;
  int32_t DrawCount_ = 0;
};

}  // namespace publish
