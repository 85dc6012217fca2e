// The scene object base: what every object of a slide shares (an image, a
// text, a button, a box, a viewport, a mask, a video clip, and the slide
// itself at the root). An object is bound to its property set
// (TXylObjectProps), reads the keys common to every kind, is placed in 3D
// space from its animated parameters, knows when it is visible in time and by
// side, draws its tree, is hit-tested for the mouse and keeps the change flags
// that let the renderer skip frames that did not change.
//
// Geometry (slide units, the slide's natural size w x h): x to the right, y
// down, z away from the viewer. The slide's eye point is (w / 2, h / 2, -h)
// with the projection's depth factor 0.5, so the effective viewpoint is
// (w / 2, h / 2, -2h). An object's world matrix has rows = its X, Y and Z axes
// in slide space, scale included, composed own x parent. Its placement basis
// is that matrix with the pivot as origin; the content rectangle in local
// units is [left, left + width] x [top, top + height] of the natural size,
// (left, top) being the centre offset.
//
// Ownership: a property set owns the object bound to it (the set holds the
// one reference); the object refers to its set and to its parent without
// owning them, and its child list holds no references. Disposing an object
// unbinds its children from their sets (which releases them) and takes it
// out of its parent's list.
//
// Threads: a slide's object tree is used by one thread at a time (the thread
// that renders or edits that slide); nothing here locks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/color_types.h"
#include "render3d/drawer3d.h"
#include "render3d/image_drawing.h"
#include "scene/color_grading.h"
#include "scene/object_props.h"

namespace scene {

class TXylObject;
class TXylSlide;

// "FitMode", "PosMode", "CenterMode".
enum : uint8_t { fmNone = 0, fmPlaceInto = 1, fmCover = 2 };
enum : uint8_t { pmAbsolute = 0, pmPercent = 1 };

// Readiness of an object for drawing.
enum : int32_t { rdNotReady = 0, rdPartly = 1, rdReady = 2 };

// min(A.x / B.x, A.y / B.y); 0 when B has a zero component.
inline float MinRatio(const core::TFloatPoint& A, const core::TFloatPoint& B) {
  if (B.X == 0 || B.Y == 0) return 0;
  return std::min(A.X / B.X, A.Y / B.Y);
}
// Every component equal.
bool SameBasis(const core::T3DBasis& A, const core::T3DBasis& B);
// 0 when either is 0, 2 when both are 2, else 1.
int32_t CombineReadiness(int32_t A, int32_t B);

// The per-keyframe holder of an object's colour-grading texture: the filter
// chain it is built from (one reference held) and its settings text.
class TColorGradeWrapper : public core::TRefObject {
 public:
  explicit TColorGradeWrapper(TObjectFilter* Chain);
  // Holds Chain; a different chain or a changed revision text makes the
  // texture dirty.
  void SetChain(TObjectFilter* Chain);
  // Makes the texture for Screen when there is none, or when its kind does
  // not fit Level (3 needs a colour cube, below a ramp); then, when dirty,
  // gives it the source's table (Source may be nil) and the chain.
  void Update(render3d::T3DScreen* Screen, int32_t Level, raster::TSysBitmap* Source);
  TCustomColorGradeTexture* Texture() const { return Texture_.Get(); }
  TObjectFilter* Chain() const { return Chain_.Get(); }
  bool Dirty = true;

 protected:
  void Dispose() override;

 private:
  core::TRef<TCustomColorGradeTexture> Texture_;
  core::TRef<TObjectFilter> Chain_;
  core::TByteString Settings_;
};

class TXylSlideHost;
class TShadow;

// The object factory of the slides: an object of Kind for Props under
// Parent, or nil for a kind it does not know. It points to the scene's own
// factory (CreateDefaultSceneObject, runtime_slide.h) at start; units that
// add kinds put theirs in front and hand the other kinds on to the one they
// replaced (tests install their own); nil makes no objects.
using TCreateSceneObjectFunc = core::TRef<TXylObject> (*)(uint8_t Kind, TXylObject* Parent,
                                                          TXylObjectProps* Props);
TCreateSceneObjectFunc SetCreateSceneObjectHook(TCreateSceneObjectFunc Hook);
core::TRef<TXylObject> CreateSceneObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

// A draw item carrying one property set (borrowed: the set owns the item).
// ChangedA is the content-changed flag, ChangedB the placement-changed flag.
class TXylParams : public render3d::TDrawItem {
 public:
  explicit TXylParams(TXylObjectProps* AProps) : Props(AProps) {}

  TXylObjectProps* Props;

  // The current parameter values (percent, degrees, natural units).
  float GetAngle() const { return Props->Values[xpAngle]; }
  float GetAngleX() const { return Props->Values[xpAngleX]; }
  float GetAngleY() const { return Props->Values[xpAngleY]; }
  core::TFloatPoint GetCenter() const { return {Props->Values[xpCenterX], Props->Values[xpCenterY]}; }
  float GetOpacityValue() const { return Props->Values[xpOpacity]; }
  core::TFloatPoint GetPosition() const { return {Props->Values[xpPosX], Props->Values[xpPosY]}; }
  float GetPosZ() const { return Props->Values[xpPosZ]; }
  float GetScaleX() const { return Props->Values[xpScaleX]; }
  float GetScaleY() const { return Props->Values[xpScaleY]; }
  float GetFrameZoom() const { return Props->Values[xpFrameS]; }
  float GetFrameX() const { return Props->Values[xpFrameX]; }
  float GetFrameY() const { return Props->Values[xpFrameY]; }

  // Percent; here the current "Opacity".
  virtual float GetOpacity();
  virtual void UpdatePlacement(bool Recursive) = 0;
  // Show time (ms) of anchor 0 begin, 1 end of the incoming transition, 2
  // begin of the outgoing transition, 3 end.
  virtual double GetAnchorTime(int32_t Anchor) = 0;
};

class TXylObject : public TXylParams {
 public:
  // Links Parent (may be nil) and Props (asserted non-nil and not yet bound).
  // The binding to the set, the place in the parent's list and InitDefaults
  // happen once the object is whole (AfterConstruction).
  TXylObject(TXylObject* Parent, TXylObjectProps* Props);
  void AfterConstruction() override;

  // ---- the draw item ----
  bool IsChanged() override;
  // Current "Blur" times the slide's natural width.
  float GetBlur() override;
  void EndFrame() override;
  // When in the time window, facing a visible side and not hidden:
  // DrawContent; then StoreDrawnState (not recursive); then every child
  // through the drawer, in list order (the last on top).
  void Draw(render3d::T3DDrawer* Drawer) override;

  // ---- parameters ----
  // The slide's opacity times the current "Opacity" / 100 (not the parent's).
  float GetOpacity() override;
  void UpdatePlacement(bool Recursive) override;
  // The anchors of the object's slide (TXylSlide::SlideAnchorTime), the
  // slide's own included: final, so the timing of every object reads them
  // without a virtual call.
  double GetAnchorTime(int32_t Anchor) final;

  // ---- what object classes override ----
  // The parent's natural size and placement basis; the slide answers for itself.
  virtual core::TFloatPoint GetContainerSize();
  virtual const core::T3DBasis& GetContainerMatrix();
  // Screen point (slide units) to local point; true when it lies on the
  // content rectangle (closed intervals). False on a slide without height.
  virtual bool PointToLocal(const core::TFloatPoint& Screen, core::TFloatPoint& Local);
  virtual void DrawContent(render3d::T3DDrawer* Drawer);
  // Every child from index From on through the drawer, in list order (the
  // last on top).
  void DrawChildren(render3d::T3DDrawer* Drawer, size_t From = 0);
  // The frame source an object class draws from; nil here.
  virtual codecs::TFrameSource* GetSource();
  // The 32 x 1024 colour table a picture is graded through before its
  // keyframes' filters (colour management); nil here.
  virtual raster::TSysBitmap* GetColorTable() { return nullptr; }
  // Creates or rebinds the child objects from the child sets.
  virtual void BuildChildren();
  // Reads the common keys.
  virtual void LoadFromIni();
  // LoadFromIni, then BuildChildren.
  virtual void Bind(TXylObjectProps* AProps, bool Reused);
  // Show time in ms: the set at slide time, the children with Recursive,
  // then the time window.
  virtual void SetTime(double Time, bool Recursive);
  virtual void InitDefaults(bool First);
  // The picture size and its margin (pixels); zero here.
  virtual core::TFloatPoint GetNaturalSize(float& Margin);
  virtual void SetPressed(bool Pressed);
  // Buttons and texts have a mouse look (0 normal, 1 hover, 2 pressed).
  virtual bool HasMouseLook() { return false; }
  virtual void SetMouseLook(int32_t) {}
  // Whether this object is a slide's main picture (the plain image class
  // says so when it has an image index), with its file name and its picture
  // (nil when not loaded).
  virtual bool GetMainImage(core::UString&, core::TRef<raster::TImage>&) { return false; }
  // Whether this object tried to open its source and could not (a missing or
  // unreadable file): a picture it lacks then will not come, as opposed to one
  // not loaded yet. Only asked on the thread that moves the slide.
  virtual bool SourceFailed() const { return false; }
  // The measured largest on-screen size changed, here or above (texts
  // render again).
  virtual void LargestSizeChanged() {}
  virtual TXylSlideHost* GetSlideHost();
  // The root of the tree (asserted to be a slide). Remembered until a parent
  // link anywhere changes.
  virtual TXylSlide* GetSlide();
  // The host's degenerate-hit callback; false without one.
  virtual bool AskHost();
  // Passed to the children while the drawer's device is usable.
  virtual void LoadResources(render3d::T3DDrawer* Drawer);
  // Time is the slide's time (ms since the slide's begin), as its owner
  // draws it: not the show's.
  virtual void PrepareFrame(render3d::T3DDrawer* Drawer, double Time);
  // The children's combined readiness (2 when there are none), at the
  // slide's time as for PrepareFrame.
  virtual int32_t GetReadiness(render3d::T3DDrawer* Drawer, double Time);
  // The deepest object at a screen point that Filter accepts (an empty
  // filter accepts all), children topmost first; nil when none.
  virtual TXylObject* FindObjectAt(const core::TFloatPoint& Screen, core::TFloatPoint& Local,
                                   const std::function<bool(TXylObject*)>& Filter);
  // Deep: FindObjectAt without filter; else this object when the point is on it.
  virtual TXylObject* HitTest(const core::TFloatPoint& Screen, core::TFloatPoint& Local, bool Deep);
  // SetTime, then UpdatePlacement. Recursive: one walk of the tree in list
  // order, each object timed and placed (both not recursive) before its
  // children; the placements equal those of SetTime and then UpdatePlacement
  // of the whole tree (below a root that is no slide, not when a text in the
  // middle of the walk measures the slide again: the rest of the walk keeps
  // Time, the slide's walk takes the time the measure left the tree at).
  virtual void MoveToTime(double Time, bool Recursive);
  // The time (ms, as MoveToTime takes it) before which this object and its
  // children look by themselves as they do at Time: Time itself when they
  // may change at once (keyframes that move, modifiers, a video, an
  // animated picture), else the next edge of a time window, +infinity when
  // nothing changes. Input (mouse looks) is not foreseen: it marks the
  // object changed when it comes.
  virtual double StillUntil(double Time);
  // Records the drawn values, clears the change flags, acknowledges the
  // set's keyframe changes; the children too with Recursive.
  virtual void StoreDrawnState(bool Recursive);

  // ---- the rest ----
  void ReloadFromIni();
  void SetNaturalSize(const core::TFloatPoint& Size) { NaturalSize = Size; }
  void SetShadowEnabled(bool Value);
  void SetShadowDistance(float Value);
  void SetShadowAngle(double Value);
  // The four corners of the content rectangle in slide space, top-left,
  // top-right, bottom-right, bottom-left, each first moved outward by Margin
  // along the unit X and Y axes. Corners must hold four points (asserted).
  void GetCorners(core::T3DPoint* Corners, int32_t Count, float Margin);
  // The same projected onto the screen with the slide's camera.
  void GetScreenCorners(core::TFloatPoint* Corners, int32_t Count, float Margin);
  // Fills the grading part of Params for the drawer.
  void PrepareColorGrade(render3d::TImageDrawParams& Params, render3d::T3DDrawer* Drawer);
  // The front side faces the viewer and is not hidden, or the back side does.
  bool IsSideVisible();
  // A slide-space point in the container's coordinates and position units.
  core::T3DPoint WorldToPosUnits(const core::T3DPoint& P);
  // The "ZPos" value (percent units) of a depth Z in container units:
  // Z x 200 / container height; 0 unless the position mode is Percent and
  // the container has a nonzero size.
  float DepthToPosZ(float Z);
  // Makes the slide measure its objects again at its next placement (a
  // changed keyframe moved the largest sizes); nothing without a slide.
  void InvalidateSlideMeasure();
  // The editor's drag: the container-space position (container units, as
  // placement composes it: pivot = container origin + x U + y V + z W) that
  // puts the point Anchor of the object's plane (local units from the pivot,
  // as PointToLocal gives them) on screen point Screen (slide units), seen
  // from the eye point Eye with the projection's depth factor Factor (the
  // effective viewpoint is (Eye.X, Eye.Y, Eye.Z / Factor), the screen at z = 0).
  // The pivot keeps the container depth Depth and the object keeps its axes,
  // so writing Pos back (DepthToPosZ for z) and placing the object again
  // projects the anchor onto Screen. False, Pos untouched, when the viewpoint
  // is not in front of the screen (Eye.Z >= 0 or Factor <= 0), the container
  // has a zero side or a singular basis, the ray runs along the container's
  // plane, meets it behind the viewer or at the viewpoint itself (closer
  // than 1e-4 of the screen's distance), or the result is not finite.
  bool DragToContainerPos(const core::TFloatPoint& Screen, const core::TFloatPoint& Anchor,
                          const core::T3DPoint& Eye, float Depth, double Factor, core::T3DPoint& Pos);
  float KeyFrameValue(const TXylKeyFrame* Key, int32_t Param) const;

  int32_t GetChildCount() const { return int32_t(Children.size()); }
  TXylObject* GetChild(int32_t I) const;
  int32_t IndexInParent() const;
  TXylObject* GetParent() const { return Parent; }
  core::UString GetGUIDText() const;
  bool InTimeWindow() const { return InWindow; }
  bool IsHidden() const { return Hidden; }
  const core::T3DBasis& Basis() const { return Basis_; }
  bool BasisValid() const { return BasisValid_; }

  std::vector<TXylObject*> Children;  // drawing order; no references held
  core::UString Name;
  bool TranspForClick = false;
  core::UString Action;
  // Shadow.
  bool ShadowEnabled = false;
  float ShadowDistance = 1.5f;
  double ShadowAngle = 45;
  raster::TFColor ShadowColor{0, 0, 0};
  float ShadowOpacity = 59;
  float ShadowSize = 16;
  int32_t ShadowSpreadIndex = 0;
  bool Shadow3D = false;
  raster::TFColor ShadowDisplayColor{0, 0, 0};
  // Measuring (the slide resets them).
  double MaxEdgeX = 0, MaxEdgeY = 0, NearestDepth = 1000000;
  // Of the last placement.
  double SinX = 0, CosX = 1, SinY = 0, CosY = 1, SinZ = 0, CosZ = 1;
  double ScaleFactorX = 0, ScaleFactorY = 0;
  core::TFloatPoint LargestSize{0, 0};
  bool HideFront = false, HideBack = false, ChildInvis = false, TreeNode = true;
  bool SplitterMark = false;
  float World[3][3] = {};
  core::TFloatPoint NaturalSize{0, 0};
  // Borrowed. Changed only by the tree's own code (construction, binding,
  // release), which invalidates every remembered slide.
  TXylObject* Parent;
  core::TFloatPoint CenterOffset{0, 0};  // the top-left corner from the pivot
  bool InWindow = false;
  // As last drawn.
  float DrawnOpacity = 0, DrawnBlur = 0;
  core::TFloatRect DrawnFrame{0, 0, 0, 0};
  double DrawnGradeFraction = 0;
  bool Pressed = false;
  bool Hidden = false;
  std::vector<core::TRef<TColorGradeWrapper>> GradeWrappers;  // one per keyframe, may hold nils
  // Frames of pictures and video.
  bool FrameSet = false, FrameActive = false;
  int32_t FrameMode = 0;
  float FrameDivisor = 100;
  core::TFloatPoint FrameOffset{0, 0}, FrameSize{0, 0};
  core::TFloatRect FrameRect{0, 0, 0, 0};
  uint8_t FitMode = fmPlaceInto, PosMode = pmPercent, CenterMode = pmPercent;

 protected:
  void Dispose() override;
  // Whether the property set holds this object (the slide holds its own set instead).
  virtual bool BoundBySet() const { return true; }
  // Whether the colour-grading fraction moved since it was drawn.
  bool GradeFractionMoved();
  // UpdatePlacement(true) of every child in list order.
  void PlaceChildren();
  // The scale factors of the own matrix for a container of Container
  // units: here "Scale.X" and "Scale.Y" percent of the fit mode's factor.
  virtual void PlacementScale(const core::TFloatPoint& Container, double& Sx, double& Sy);
  // The frame rectangle (picture units) and frame data of this placement;
  // here the whole natural size unless the class set a frame.
  virtual void ComputeFrame();
  // Draws Shadow from the content rectangle's top-left corner along the
  // placement axes, with the shadow keys' distance (scaled by DistanceScale,
  // pixels), angle, colour and opacity. Render thread.
  void DrawObjectShadow(render3d::T3DDrawer& Drawer, TShadow& Shadow, float DistanceScale);
  // Where the objects of a tree lie, in the order a move walks them: cache
  // hints for the walk (addresses only, never read through, so a hint left
  // from an older tree is merely useless). Their sets need none: a set's
  // update asks for the sets that follow it in their pool itself.
  struct TWalkHint {
    uintptr_t Object;
  };
  // MoveToTime(Time, true), asking for the fields of the objects a few
  // steps ahead of the walk as Hints gives them; when the walk met other
  // objects than Hints lists, Hints is made again from the tree (it
  // allocates only then, when the tree grew). Time is read again for each
  // object: the caller may change it during the walk (the slide does when a
  // measure in the middle of the walk leaves the tree at another time), and
  // the objects not yet walked take the new time.
  void MoveTreeAhead(const double& Time, std::vector<TWalkHint>& Hints);
  // For roots that place themselves.
  void SetBasis(const core::T3DBasis& B, bool Valid) {
    Basis_ = B;
    BasisValid_ = Valid;
  }

 private:
  void TurnAngles();
  void OwnMatrix(double Sx, double Sy, double (&Own)[3][3]) const;
  // World and the basis (pivot Origin) from the scale factors, the angles
  // and the parent's matrix.
  void PlaceOwnMatrix(const core::T3DPoint& Origin, double Sx, double Sy);
  // The same with the pivot at container position (X, Y, Z) of Cm, in SSE2
  // lanes, for objects with a parent: the same results bit for bit.
  void PlaceInParentSSE2(const core::T3DBasis& Cm, double X, double Y, double Z, double Sx, double Sy);
  void LeaveParent();
  void ReleaseChildren();

  void SetParent(TXylObject* NewParent);
  // The progress of a walk along its hints.
  struct TWalk {
    const double* Time;  // of the objects not yet walked
    const TWalkHint* Hints;
    size_t Count, Next;
    bool Matches;
  };
  // GetSlide, without its virtual call while the remembered slide is current.
  TXylSlide* RememberedSlide();
  // MoveToTime(Time, true) below the root's override.
  void MoveTree(TWalk& Walk);
  // Appends the hints of Object's tree in the walk's order.
  static void CollectWalk(TXylObject* Object, std::vector<TWalkHint>& Hints);
  // Hints to the cache for the walks over the tree (change nothing).
  void PrefetchForTime() const;
  void PrefetchForPlacement() const;

  core::T3DBasis Basis_{};
  bool BasisValid_ = false;
  // The slide GetSlide found, valid while SlideEpoch_ equals the process's
  // count of parent changes.
  TXylSlide* Slide_ = nullptr;
  uint64_t SlideEpoch_ = 0;
};

}  // namespace scene
