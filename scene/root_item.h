// The root of the draw tree of one show view (the editor's preview, the
// player, the video encoder). Once per frame its owner hands it the slide
// cache's containers and the overlay; the root picks the slide shown now
// and, while a transition runs, the outgoing slide and the transition,
// moves them to their times and draws them (with optional motion blur and
// sharpening), then the overlay.
//
// Frame order for the owner: SelectSlides, IsChanged (to decide whether to
// redraw), Draw, EndFrame. The root holds no references: the containers and
// the overlay must outlive the frame.
//
// Units: milliseconds of show time; Context in the drawer's view units.
// Threads: one drawing thread per view.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "render3d/draw_proxy.h"
#include "render3d/drawer3d.h"
#include "scene/draw_container.h"
#include "scene/slide_timing.h"

namespace scene {

// The most motion-blur sub-frames a frame draws; more are cut to it.
constexpr int32_t kMaxBlurFrames = 64;

class TRootItem : public render3d::TRootItem {
 public:
  explicit TRootItem(bool AFillBorders = true);

  // Picks from Containers (ascending play index, Count of them, borrowed)
  // the slide shown at the containers' clock time + TimeOffset and, during
  // a transition, the outgoing slide; moves them to their times and fills
  // the children (slide, [incoming slide,] Overlay). False when there is no
  // container or the time lies before the first one's Start.
  bool SelectSlides(TDrawContainer* const* Containers, int32_t Count, render3d::TDrawItem* Overlay);
  // The draw proxy's form: asks Feed for the containers of Source at Time;
  // without a Feed nothing is selected (false).
  bool SelectSlides(core::TRefObject* Source, uint8_t Mode, double Time, int32_t Option) override;

  // PrevChildren := Children; Children emptied; no transition; not Changed.
  // Both lists keep their slots: selecting a frame allocates nothing.
  void Reset();
  // Changed when Item is not the previous frame's child at Index.
  void SetChild(int32_t Index, render3d::TDrawItem* Item);
  // Changed when Filter's position moved since the last selection.
  void SetTransition(TXylFilter* Filter);
  // Frames 0 or 1: no motion blur. Frames are cut to kMaxBlurFrames; a
  // negative Span counts as 0 (all sub-frames at the same time).
  void SetMotionBlur(int32_t Frames, int32_t Span);

  bool IsChanged() override;
  // The time (ms on the clock SelectSlides read, TimeOffset included) before
  // which the last selection's picture stays as it is by itself: no other
  // slide is selected and the shown slide does not change (see
  // TXylObject::StillUntil); the selection's Time when it may change at
  // once (a transition runs, the slide moves, a video plays) or nothing was
  // selected; +infinity when nothing changes. The overlay is its owner's to
  // judge. Input is not foreseen.
  double StillUntil();
  // Ends the frame of the children and of the transition's filter (see
  // render3d::TDrawFilter::EndFrame).
  void EndFrame() override;
  void Draw(render3d::T3DDrawer* Drawer) override;

  // The owner's supply of containers for the proxy's form: fills Containers
  // (handed over empty) and Overlay for Source at Time, false when it has
  // none.
  using TContainerFeed = std::function<bool(core::TRefObject* Source, double Time,
                                            std::vector<TDrawContainer*>& Containers,
                                            render3d::TDrawItem*& Overlay)>;
  TContainerFeed Feed;

  bool Changed = false;
  // 0: the slide shown (or the outgoing one); 1: the incoming slide during a
  // transition, else the overlay; 2: the overlay during a transition.
  core::TRef<core::TList> Children;      // of borrowed TDrawItem*
  core::TRef<core::TList> PrevChildren;  // the previous frame's
  const bool FillBorders;
  TXylFilter* Transition = nullptr;  // borrowed from its slide
  double TransitionPosition = 0;
  double Time = 0;  // the time given to the current slide
  bool InTransition = false;
  // The view the slides are centred in: the owner's (the draw proxy fills it
  // as View before each draw).
  render3d::TViewState& Context = View;
  uint8_t BorderColor[3] = {0, 0, 0};  // red, green, blue
  float SharpenAmount = 0;             // percent
  int32_t BlurFrames = 0;
  double BlurWeightBase = 1;  // the smallest power of two not below BlurFrames
  int32_t BlurSpan = 0;       // ms covered by the sub-frames
  double TimeOffset = 0;      // ms added to the clock's time

  render3d::TDrawItem* Child(int32_t I) const { return static_cast<render3d::TDrawItem*>(Children->GetItem(I)); }
  // Context with the item's size and centred in Context's viewport when the
  // item is a slide; Context itself for anything else.
  render3d::TViewState ItemContext(render3d::TDrawItem* Item) const;

 private:
  void SetSubFrame(double S, double Base);
  // What StillUntil reads of the last selection: the slide shown alone (nil
  // in a transition or without a selection), its container's loop offset,
  // the clock time it was selected at and the next time the selection
  // itself changes.
  void NoteStillSelection(TDrawContainer* const* C, int32_t Count, int32_t Shown);
  TXylSlide* StillSlide_ = nullptr;
  double StillLoopOffset_ = 0;
  double StillSelectedAt_ = 0;
  double StillSelectionEnds_ = 0;
  // The loop offsets of the containers of children 0 and 1.
  double ChildLoopOffsets_[2] = {0, 0};
  // The feed's list, reused from frame to frame.
  std::vector<TDrawContainer*> FeedContainers_;
  void DrawPass(render3d::T3DDrawer* Drawer, bool Sharpen);
};

// Points CreateRootItemHook at the scene's root item (done at start).
void InstallRootItemHook();

}  // namespace scene
