// Custom transitions drawn as a slide of their own: a designed background
// slide plays over the transition while the outgoing and the incoming slide
// show inside it, through its image objects marked as effect buffer 1 or 2.
//
// The 3D drawer drives the filter once a frame (see render3d/transitions.h):
// it renders both slides into the effecter's two targets, then calls
// SetProgress, SetItems (the background preparation), clears the view,
// Prepare (attaching the targets to the buffer images), draws RootItem (the
// background slide) and Finish (detaching them again).
//
// Threads: the drawer's thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "effects/draw_filters.h"
#include "render3d/transitions.h"
#include "scene/runtime_slide.h"
#include "scene/slide_producer.h"

namespace ini {
class TIniSection;
}

namespace effects {

// "CustomEffBg": whose background the background slide shows.
enum : int32_t {
  cbOwn = 0,       // its own
  cbOutgoing = 1,  // the outgoing slide's
  cbIncoming = 2,  // the incoming slide's
  cbBlend = 3,     // the outgoing slide's blending into the incoming one's
};

class TRealSlideFilter : public render3d::TSlideEffFilter {
 public:
  // Takes a reference to both (asserted assigned).
  TRealSlideFilter(scene::TXylSlide* Background, scene::TSlideProducer* Producer, bool TransparentBackground,
                   int32_t BackgroundMode);

  // The effecter's target 0 attached to every buffer-1 image's picture,
  // target 1 to every buffer-2 one's (other buffers get none). An effecter
  // that is not ours, or one without targets, attaches nothing.
  void AttachBuffers(render3d::TCustomD3DEffecter* Effecter);
  // The attached texture taken off every image's picture.
  void DetachBuffers();
  // The background slide moved to Progress (0 .. 1; NaN counts as 0) of its time.
  void SetProgress(float Progress) override;
  // Backgrounds and carried objects from the two slides by BackgroundMode;
  // items that are not slides leave the background as it is.
  void PrepareBackground(render3d::TDrawItem* Outgoing, render3d::TDrawItem* Incoming);
  // A T3DDrawer argument: the background slide's resources are loaded.
  void LoadResources(core::TRefObject* Argument) override;
  // The frame of the background slide ended (its videos let their frames go).
  void EndFrame() override;

  // The drawer's names for the operations above.
  void Prepare(render3d::TCustomD3DEffecter* Effecter) override { AttachBuffers(Effecter); }
  void Finish() override { DetachBuffers(); }
  void SetItems(render3d::TDrawItem* First, render3d::TDrawItem* Second) override {
    PrepareBackground(First, Second);
  }

  scene::TXylSlide* BackgroundSlide() const { return Background_; }
  scene::TSlideProducer* Producer() const { return Producer_.Get(); }
  bool TransparentBackground() const { return Flag != 0; }
  int32_t BackgroundMode() const { return Mode_; }
  float Progress() const { return Progress_; }

 protected:
  void Dispose() override;

 private:
  scene::TXylSlide* Background_;  // = RootItem, which the base releases
  core::TRef<scene::TSlideProducer> Producer_;
  int32_t Mode_;
  float Progress_ = 0;
};

// The filter of a custom transition whose incoming slide is Slide, from the
// variant's section Block: a cross-fade without a block, nil when Slide is
// not a slide made by a slide producer.
render3d::TDrawFilter* CreateCustomEffectFilter(render3d::TDrawItem* Slide, ini::TIniSection* Block);

// Puts CreateCustomEffectFilter into the filter factory's custom hook.
void InstallCustomEffectFilter();

}  // namespace effects
