#include "scene/scene_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <numbers>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/prefetch.h"
#include "core/simd_level.h"
#include "core/utf8.h"
#include "project/model/property_values.h"
#include "render3d/draw_screen.h"
#include "render3d/engine_access.h"
#include "scene/runtime_slide.h"
#include "scene/shadow_generator.h"

namespace scene {

namespace {

// Constant-initialised: the scene's own factory before any start-up code runs.
std::atomic<TCreateSceneObjectFunc> CreateSceneObjectHook{&CreateDefaultSceneObject};

// Counts the parent links changed in the process (64 bits: it never wraps):
// a remembered slide is valid while the count it was found at is current.
// Trees of other threads only make it look again.
std::atomic<uint64_t> ParentEpoch{0};

// A float key of the object's block, Default when missing, unreadable or
// not finite in single precision.
float ObjectKeyFloat(const TXylObjectProps* Props, const char16_t* Key, float Default) {
  const double v = ini::GetFloat(Props->FindKey(Key), Default);
  return std::isfinite(v) && std::fabs(v) <= 3.4e38 ? float(v) : Default;
}

bool ObjectKeyBool(const TXylObjectProps* Props, const char16_t* Key, bool Default) {
  return ini::GetBool(Props->FindKey(Key), Default);
}

// The index of Text among Names without regard to case, else Default.
uint8_t KeyEnum(const TXylObjectProps* Props, const char16_t* Key, std::initializer_list<const char16_t*> Names,
                uint8_t Default) {
  const ini::TIniItem* item = Props->FindKey(Key);
  if (!item) return Default;
  const core::UString value = item->GetValue();
  uint8_t i = 0;
  for (const char16_t* name : Names) {
    if (core::SameText(value, name)) return i;
    ++i;
  }
  return Default;
}

bool SameRect(const core::TFloatRect& A, const core::TFloatRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

core::T3DPoint Row(const float (&M)[3][3], int32_t I) { return {M[I][0], M[I][1], M[I][2]}; }

// The unit vector of V (V itself when it has no length).
core::T3DPoint Unit(const core::T3DPoint& V) {
  core::T3DPoint u;
  core::Normalize3DVector(u, V);
  return u;
}

// How many objects ahead of itself a walk asks for (far enough for the
// fields to arrive from memory while the objects between are moved).
constexpr size_t kWalkAhead = 6;

// The keyframe of a cursor position, nil out of range.
TXylKeyFrame* KeyAt(const TXylObjectProps* Props, int32_t I) {
  return I >= 0 && I < Props->KeyFrameCount() ? Props->KeyFrame(I) : nullptr;
}

// The colour cursor's bracketing keyframes are both there and distinct.
bool BracketValid(const TXylObjectProps* Props) {
  const TXylCursor& c = Props->Cursor(xgColor);
  return !c.IsEmpty() && KeyAt(Props, c.Left) && KeyAt(Props, c.Right);
}

}  // namespace

// GetSlide without the virtual call while the remembered slide is current;
// an object whose class answers GetSlide itself never remembers one here.
inline TXylSlide* TXylObject::RememberedSlide() {
  if (Slide_ && SlideEpoch_ == ParentEpoch.load(std::memory_order_relaxed)) return Slide_;
  return GetSlide();
}

bool SameBasis(const core::T3DBasis& A, const core::T3DBasis& B) {
  const core::T3DPoint* a[4] = {&A.Origin, &A.U, &A.V, &A.W};
  const core::T3DPoint* b[4] = {&B.Origin, &B.U, &B.V, &B.W};
  for (int32_t i = 0; i < 4; ++i)
    if (a[i]->X != b[i]->X || a[i]->Y != b[i]->Y || a[i]->Z != b[i]->Z) return false;
  return true;
}

int32_t CombineReadiness(int32_t A, int32_t B) {
  if (A == rdNotReady || B == rdNotReady) return rdNotReady;
  if (A == rdReady && B == rdReady) return rdReady;
  return rdPartly;
}

XYL_DECLARE_HOOK(g_CreateSceneObjectHook, "scene::SetCreateSceneObjectHook");
TCreateSceneObjectFunc SetCreateSceneObjectHook(TCreateSceneObjectFunc Hook) {
  if (Hook) g_CreateSceneObjectHook.MarkInstalled();
  return CreateSceneObjectHook.exchange(Hook);
}

core::TRef<TXylObject> CreateSceneObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props) {
  const TCreateSceneObjectFunc hook = CreateSceneObjectHook.load();
  return hook ? hook(Kind, Parent, Props) : nullptr;
}

// ---- TColorGradeWrapper --------------------------------------------------------------

TColorGradeWrapper::TColorGradeWrapper(TObjectFilter* Chain) { SetChain(Chain); }

void TColorGradeWrapper::SetChain(TObjectFilter* Chain) {
  const core::TByteString settings = ChainRevisionKey(Chain);
  if (Chain != Chain_.Get()) {
    Chain_ = core::TRef<TObjectFilter>(Chain);
    Settings_ = settings;
    Dirty = true;
  } else if (settings.View() != Settings_.View()) {
    Settings_ = settings;
    Dirty = true;
  }
}

void TColorGradeWrapper::Update(render3d::T3DScreen* Screen, int32_t Level, raster::TSysBitmap* Source) {
  if (!Screen) return;
  const int32_t kind = Level == fkMixing ? gkCube : gkRamp;
  if (!Texture_ || Texture_->Kind != kind || Texture_->Screen != Screen) {
    Texture_ = core::New<TCustomColorGradeTexture>(Screen, kind);
    Dirty = true;
  }
  if (!Dirty) return;
  if (Source) Texture_->SetBase(Source, false);
  Texture_->SetFilter(Chain_.Get());
  Dirty = false;
}

void TColorGradeWrapper::Dispose() {
  Texture_ = nullptr;
  Chain_ = nullptr;
  core::TRefObject::Dispose();
}

// ---- TXylParams ------------------------------------------------------------------------

float TXylParams::GetOpacity() { return GetOpacityValue(); }

// ---- TXylObject: construction and binding ---------------------------------------------

TXylObject::TXylObject(TXylObject* AParent, TXylObjectProps* AProps) : TXylParams(AProps), Parent(AParent) {
  XYL_ASSERT(Props != nullptr, "TXylObject: no property set");
  XYL_ASSERT(Props->BoundObject() == nullptr, "TXylObject: the property set is bound already");
}

void TXylObject::AfterConstruction() {
  TXylParams::AfterConstruction();
  if (BoundBySet()) Props->Bind(core::TRef<core::TRefObject>(this));
  if (Parent) Parent->Children.push_back(this);
  InitDefaults(true);
}

void TXylObject::Dispose() {
  GradeWrappers.clear();
  Props = nullptr;  // the set let go of this object, or never held it
  ReleaseChildren();
  LeaveParent();
  TXylParams::Dispose();
}

void TXylObject::ReleaseChildren() {
  const std::vector<TXylObject*> children = std::move(Children);
  Children.clear();
  for (TXylObject* child : children) {
    child->SetParent(nullptr);
    if (child->Props && child->Props->BoundObject() == child) child->Props->Bind(nullptr);
  }
}

void TXylObject::LeaveParent() {
  if (!Parent) return;
  auto& list = Parent->Children;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  SetParent(nullptr);
}

void TXylObject::SetParent(TXylObject* NewParent) {
  if (Parent == NewParent) return;
  Parent = NewParent;
  ParentEpoch.fetch_add(1, std::memory_order_relaxed);
}

void TXylObject::BuildChildren() {
  Children.clear();
  for (int32_t i = 0; i < Props->ChildCount(); ++i) {
    TXylObjectProps* set = Props->Child(i);
    if (core::TRefObject* bound = set->BoundObject()) {
      auto* object = dynamic_cast<TXylObject*>(bound);
      XYL_ASSERT(object != nullptr, "TXylObject.BuildChildren: a set is bound to something else");
      object->SetParent(this);
      Children.push_back(object);
      object->Bind(set, true);
      continue;
    }
    // The constructor binds the object to the set and appends it here.
    if (core::TRef<TXylObject> made = CreateSceneObject(set->Kind, this, set)) made->Bind(set, false);
  }
}

void TXylObject::Bind(TXylObjectProps*, bool) {
  LoadFromIni();
  BuildChildren();
}

void TXylObject::InitDefaults(bool) {}

void TXylObject::LoadFromIni() {
  Name = Props->Name();
  FitMode = KeyEnum(Props, u"FitMode", {u"None", u"PlaceInto", u"Cover"}, fmPlaceInto);
  PosMode = KeyEnum(Props, u"PosMode", {u"Absolute", u"Percent"}, pmPercent);
  CenterMode = KeyEnum(Props, u"CenterMode", {u"Absolute", u"Percent"}, pmPercent);
  TranspForClick = ObjectKeyBool(Props, u"TranspForClick", false);
  TreeNode = ObjectKeyBool(Props, u"TreeNode", true);
  ShadowEnabled = ObjectKeyBool(Props, u"ShadowEnable", Props->Kind == xkText);
  ShadowSize = ObjectKeyFloat(Props, u"ShadowSize", 16);
  ShadowColor = project::IniItemGetRGB(Props->FindKey(u"ShadowColor"), raster::TFColor{0, 0, 0});
  ShadowOpacity = ObjectKeyFloat(Props, u"ShadowOpacity", 59);
  ShadowDistance = ObjectKeyFloat(Props, u"ShadowDistance", 1.5f);
  ShadowAngle = ObjectKeyFloat(Props, u"ShadowAngle", 45);
  ShadowSpreadIndex = ini::GetInteger(Props->FindKey(u"ShadowSpreadIndex"), 0);
  Shadow3D = ObjectKeyBool(Props, u"3DShadow", false);
  const int32_t hide = ini::GetInteger(Props->FindKey(u"HideMode"), 0);
  HideBack = (hide & 1) != 0;
  HideFront = hide >= 2;
  ChildInvis = ObjectKeyBool(Props, u"ChildInvis", false);
  Action = Props->ReadKeyString(u"Action", u"");
  ShadowDisplayColor = ShadowColor;
  if (ShadowEnabled && raster::ColorManagementEnabled()) {
    TXylSlideHost* host = GetSlideHost();
    raster::TColorProfile::ConvertColor(host ? host->OutputProfile.Get() : nullptr, ShadowDisplayColor,
                                        ShadowColor);
  }
}

void TXylObject::ReloadFromIni() {
  LoadFromIni();
  for (TXylObject* child : Children) child->ReloadFromIni();
}

// ---- time and placement ------------------------------------------------------------------

// The objects of a slide and their sets lie apart in memory, more of them
// than the caches hold, and each is reached through the one before: the
// walks ask for the next objects' fields while the current one is worked on.
void TXylObject::PrefetchForTime() const {
  __builtin_prefetch(this);
  __builtin_prefetch(&Children);
  __builtin_prefetch(&InWindow);
  __builtin_prefetch(&Slide_);
}

void TXylObject::PrefetchForPlacement() const {
  core::PrefetchForWrite<sizeof(TXylObject)>(reinterpret_cast<uintptr_t>(this));
}

double TXylObject::GetAnchorTime(int32_t Anchor) { return RememberedSlide()->SlideAnchorTime(Anchor); }

void TXylObject::SetTime(double Time, bool Recursive) {
  const size_t n = Recursive ? Children.size() : 0;
  for (size_t i = 0; i < n && i < 2; ++i) Children[i]->PrefetchForTime();
  // The set's update changes no parent link; the children's timing might.
  const TXylSlide* slide = RememberedSlide();
  Props->UpdateToTime(Time - slide->Begin, false);
  if (n) Children[0]->Props->PrefetchHotFields();
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 < n) Children[i + 2]->PrefetchForTime();
    if (i + 1 < n) Children[i + 1]->Props->PrefetchHotFields();
    Children[i]->SetTime(Time, true);
  }
  if (n) slide = RememberedSlide();
  const double appear = slide->SlideAnchorTime(xoSlideBegin) + Props->GetDeltaTime(0);
  const double disappear = slide->SlideAnchorTime(xoSlideEnd) - Props->GetDeltaTime(1);
  const bool in = Time - appear > -0.00001 && Time - disappear < 0.00001;
  if (in != InWindow) ChangedB = 1;
  InWindow = in;
}

double TXylObject::StillUntil(double Time) {
  if (!Props || !Props->ValuesHold()) return Time;
  double until = std::numeric_limits<double>::infinity();
  const TXylSlide* slide = RememberedSlide();
  // The window's edges as SetTime tests them.
  const double appear = slide->SlideAnchorTime(xoSlideBegin) + Props->GetDeltaTime(0);
  const double disappear = slide->SlideAnchorTime(xoSlideEnd) - Props->GetDeltaTime(1);
  for (const double edge : {appear, disappear})
    if (edge > Time) until = std::min(until, edge);
  for (TXylObject* child : Children) {
    until = std::min(until, child->StillUntil(Time));
    if (!(until > Time)) return Time;
  }
  return until;
}

void TXylObject::MoveToTime(double Time, bool Recursive) {
  if (!Recursive) {
    SetTime(Time, false);
    UpdatePlacement(false);
    return;
  }
  TWalk walk{&Time, nullptr, 0, 0, false};
  MoveTree(walk);
}

void TXylObject::MoveTreeAhead(const double& Time, std::vector<TWalkHint>& Hints) {
  TWalk walk{&Time, Hints.data(), Hints.size(), 0, true};
  MoveTree(walk);
  if (walk.Matches && walk.Next == walk.Count) return;
  Hints.clear();
  CollectWalk(this, Hints);
}

void TXylObject::CollectWalk(TXylObject* Object, std::vector<TWalkHint>& Hints) {
  Hints.push_back({reinterpret_cast<uintptr_t>(Object)});
  for (TXylObject* child : Object->Children) CollectWalk(child, Hints);
}

// Each object is timed and placed while its fields are in the cache, then its
// children are: one walk over the tree instead of a timing walk and a
// placement walk that each bring every object in from memory again. Nothing
// that timing an object changes is read by the placement of its parent or
// of an earlier sibling, so the order gives the placements of the two walks.
void TXylObject::MoveTree(TWalk& Walk) {
  const size_t at = Walk.Next++;
  if (Walk.Matches) {
    if (at >= Walk.Count || Walk.Hints[at].Object != reinterpret_cast<uintptr_t>(this)) {
      Walk.Matches = false;
    } else if (at + kWalkAhead < Walk.Count) {
      const TWalkHint& ahead = Walk.Hints[at + kWalkAhead];
      core::PrefetchForWrite<sizeof(TXylObject)>(ahead.Object);
    }
  }
  // Without hints, the first children's fields arrive while this object is worked on.
  if (!Walk.Matches)
    for (size_t i = 0; i < Children.size() && i < 2; ++i) Children[i]->PrefetchForPlacement();
  SetTime(*Walk.Time, false);
  UpdatePlacement(false);
  const size_t n = Children.size();
  for (size_t i = 0; i < n; ++i) Children[i]->MoveTree(Walk);
}

core::TFloatPoint TXylObject::GetContainerSize() {
  return Parent ? Parent->NaturalSize : core::TFloatPoint{0, 0};
}

const core::T3DBasis& TXylObject::GetContainerMatrix() {
  static const core::T3DBasis none{};
  return Parent ? Parent->Basis() : none;
}

// The sines and cosines of the current angles, kept for the object's readers.
inline void TXylObject::TurnAngles() {
  const double k = std::numbers::pi / 180;
  const double a = GetAngleX() * k, b = GetAngleY() * k, c = GetAngle() * k;
  // The library's sincos straight into the members, the call an optimised
  // std::sin and std::cos pair of one angle becomes (the same results).
  ::sincos(a, &SinX, &CosX);
  ::sincos(b, &SinY, &CosY);
  ::sincos(c, &SinZ, &CosZ);
}

// Own := diag(Sx, Sy, Sy) Rx Ry Rz of the angles TurnAngles took.
inline void TXylObject::OwnMatrix(double Sx, double Sy, double (&Own)[3][3]) const {
  const double sinX = SinX, cosX = CosX, sinY = SinY, cosY = CosY, sinZ = SinZ, cosZ = CosZ;
  Own[0][0] = Sx * cosY * cosZ, Own[0][1] = Sx * cosY * sinZ, Own[0][2] = Sx * sinY;
  Own[1][0] = Sy * (sinX * sinY * cosZ - cosX * sinZ), Own[1][1] = Sy * (sinX * sinY * sinZ + cosX * cosZ);
  Own[1][2] = Sy * -sinX * cosY;
  Own[2][0] = Sy * -(cosX * sinY * cosZ + sinX * sinZ), Own[2][1] = Sy * (sinX * cosZ - cosX * sinY * sinZ);
  Own[2][2] = Sy * cosX * cosY;
}

// World := own x the parent's matrix (the slide's objects have no parent:
// own alone), then the basis from Origin and World's rows. Inline in
// UpdatePlacement, its only caller: no call and no second set of saved
// registers per object.
inline void TXylObject::PlaceOwnMatrix(const core::T3DPoint& Origin, double Sx, double Sy) {
  double own[3][3];
  OwnMatrix(Sx, Sy, own);
  if (!Parent) {
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) World[i][j] = float(own[i][j]);
  } else {
    // The parent's matrix read once: written through World, it would have to
    // be read again after every element (the compiler cannot tell them apart).
    double parent[3][3];
    for (int32_t m = 0; m < 3; ++m)
      for (int32_t j = 0; j < 3; ++j) parent[m][j] = double(Parent->World[m][j]);
    float world[3][3];
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        double sum = 0;
        for (int32_t m = 0; m < 3; ++m) sum += own[i][m] * parent[m][j];
        world[i][j] = float(sum);
      }
    std::copy(&world[0][0], &world[0][0] + 9, &World[0][0]);
  }
  BasisValid_ = core::Init3DBasis(Basis_, Origin, Row(World, 0), Row(World, 1), Row(World, 2));
}

namespace {

// The two floats at P, widened (exact) into the two lanes.
inline __m128d WidenTwo(const float* P) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P))));
}

// Lane 1 of V in lane 0.
inline double High(__m128d V) { return _mm_cvtsd_f64(_mm_unpackhi_pd(V, V)); }

// ((0 + A0 x B0) + A1 x B1) + A2 x B2 in each lane: one element of a matrix
// product, the terms in the scalar loop's order.
inline __m128d Dot3(__m128d A0, __m128d B0, __m128d A1, __m128d B1, __m128d A2, __m128d B2) {
  const __m128d s = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(A0, B0));
  return _mm_add_pd(_mm_add_pd(s, _mm_mul_pd(A1, B1)), _mm_mul_pd(A2, B2));
}

}  // namespace

// The pivot and PlaceOwnMatrix of an object with a parent, two doubles at a
// time in SSE2 lanes: every element takes the same operations on the same
// operands in the same order as the scalar code, so each result is the
// scalar one bit for bit. Floats are widened two per instruction, the own
// matrix stays in registers, and the basis's determinant is taken from the
// rounded rows already there.
inline void TXylObject::PlaceInParentSSE2(const core::T3DBasis& Cm, double X, double Y, double Z, double Sx,
                                          double Sy) {
  // Pivot: Cm.Origin + X U + Y V + Z W, x and y in the lanes, z alone.
  const __m128d px = _mm_set1_pd(X), py = _mm_set1_pd(Y), pz = _mm_set1_pd(Z);
  __m128d oxy = _mm_add_pd(WidenTwo(&Cm.Origin.X), _mm_mul_pd(px, WidenTwo(&Cm.U.X)));
  oxy = _mm_add_pd(_mm_add_pd(oxy, _mm_mul_pd(py, WidenTwo(&Cm.V.X))), _mm_mul_pd(pz, WidenTwo(&Cm.W.X)));
  const float oz = float(Cm.Origin.Z + X * Cm.U.Z + Y * Cm.V.Z + Z * Cm.W.Z);

  const double sinX = SinX, cosX = CosX, sinY = SinY, cosY = CosY;
  const __m128d cz = _mm_set_pd(SinZ, CosZ), zc = _mm_shuffle_pd(cz, cz, 1);  // (cos, sin), (sin, cos)
  const __m128d vsy = _mm_set1_pd(Sy);
  // Own rows, columns 0 and 1 in the lanes, column 2 alone.
  const __m128d o0 = _mm_mul_pd(_mm_set1_pd(Sx * cosY), cz);
  const __m128d p1 = _mm_mul_pd(_mm_set1_pd(sinX * sinY), cz), q1 = _mm_mul_pd(_mm_set1_pd(cosX), zc);
  const __m128d o1 = _mm_mul_pd(vsy, _mm_move_sd(_mm_add_pd(p1, q1), _mm_sub_pd(p1, q1)));
  const __m128d m2 = _mm_mul_pd(_mm_set1_pd(cosX * sinY), cz), n2 = _mm_mul_pd(_mm_set1_pd(sinX), zc);
  const __m128d neg0 = _mm_castsi128_pd(_mm_set_epi64x(0, int64_t(0x8000000000000000ull)));
  const __m128d o2 = _mm_mul_pd(vsy, _mm_move_sd(_mm_sub_pd(n2, m2), _mm_xor_pd(_mm_add_pd(m2, n2), neg0)));
  const double o02 = Sx * sinY, o12 = Sy * -sinX * cosY, o22 = Sy * cosX * cosY;

  const float(&pw)[3][3] = Parent->World;
  const __m128d p0 = WidenTwo(&pw[0][0]), pp1 = WidenTwo(&pw[1][0]), p2 = WidenTwo(&pw[2][0]);
  const __m128d q0 = _mm_set1_pd(pw[0][2]), qq1 = _mm_set1_pd(pw[1][2]), q2 = _mm_set1_pd(pw[2][2]);
  // Rows 0 .. 2, columns 0 and 1; then column 2 of rows 0 and 1; then the last element.
  auto row = [&](__m128d O, double O2) {
    return Dot3(_mm_unpacklo_pd(O, O), p0, _mm_unpackhi_pd(O, O), pp1, _mm_set1_pd(O2), p2);
  };
  const __m128d r0 = row(o0, o02), r1 = row(o1, o12), r2 = row(o2, o22);
  const __m128d c2 = Dot3(_mm_unpacklo_pd(o0, o1), q0, _mm_unpackhi_pd(o0, o1), qq1, _mm_set_pd(o12, o02), q2);
  const __m128d w22 = Dot3(o2, q0, _mm_unpackhi_pd(o2, o2), qq1, _mm_set_sd(o22), q2);
  const __m128 f0 = _mm_cvtpd_ps(r0), f1 = _mm_cvtpd_ps(r1), f2 = _mm_cvtpd_ps(r2);
  const __m128 fc = _mm_cvtpd_ps(c2), fz = _mm_cvtpd_ps(w22);
  // The rows into World and the basis's axes alike, from the registers.
  const __m128 fv = _mm_shuffle_ps(fc, fc, 1);
  auto store = [](float* Row, __m128 XY, __m128 Z) {
    _mm_storel_pi(reinterpret_cast<__m64*>(Row), XY);
    _mm_store_ss(Row + 2, Z);
  };
  store(World[0], f0, fc), store(&Basis_.U.X, f0, fc);
  store(World[1], f1, fv), store(&Basis_.V.X, f1, fv);
  store(World[2], f2, fz), store(&Basis_.W.X, f2, fz);
  _mm_storel_pi(reinterpret_cast<__m64*>(&Basis_.Origin.X), _mm_cvtpd_ps(oxy));
  Basis_.Origin.Z = oz;
  // det[U V W] of the rounded rows, as core::Determinant3D takes it: the
  // products in pairs (U.X V.Y W.Z, U.X W.Y V.Z), (V.X W.Y U.Z, V.X U.Y W.Z),
  // (W.X U.Y V.Z, W.X V.Y U.Z), then summed in its order.
  const __m128d u = _mm_cvtps_pd(f0), v = _mm_cvtps_pd(f1), wv = _mm_cvtps_pd(f2);
  const __m128d zs = _mm_cvtps_pd(fc), wz = _mm_cvtps_pd(fz);  // (U.Z, V.Z), (W.Z, 0)
  const __m128d uz = _mm_unpacklo_pd(zs, zs), vz = _mm_unpackhi_pd(zs, zs), wzz = _mm_unpacklo_pd(wz, wz);
  const __m128d a = _mm_mul_pd(_mm_mul_pd(_mm_unpacklo_pd(u, u), _mm_unpackhi_pd(v, wv)), _mm_unpacklo_pd(wzz, vz));
  const __m128d b = _mm_mul_pd(_mm_mul_pd(_mm_unpacklo_pd(v, v), _mm_unpackhi_pd(wv, u)), _mm_unpacklo_pd(uz, wzz));
  const __m128d c = _mm_mul_pd(_mm_mul_pd(_mm_unpacklo_pd(wv, wv), _mm_unpackhi_pd(u, v)), _mm_unpacklo_pd(vz, uz));
  const double det = _mm_cvtsd_f64(a) + _mm_cvtsd_f64(b) + _mm_cvtsd_f64(c) - High(a) - High(b) - High(c);
  BasisValid_ = core::IsNonZero(det);
  Basis_.InvDet = BasisValid_ ? 1.0 / det : det;
}

void TXylObject::UpdatePlacement(bool Recursive) {
  // The first child's fields arrive while this object is placed.
  if (Recursive)
    for (size_t i = 0; i < Children.size() && i < 2; ++i) Children[i]->PrefetchForPlacement();
  const bool lanes = Parent && core::SimdLevel() >= core::TSimdLevel::SSE2;
  // Before the rest: the library's sine and cosine may use every vector
  // register, so nothing of the placement is live across them (their results
  // wait in the members); the calls below read neither the angles nor their sines.
  TurnAngles();
  const core::TFloatPoint cs = GetContainerSize();
  const core::T3DBasis& cm = GetContainerMatrix();
  const core::TFloatPoint ns = NaturalSize;
  // Through locals: written through references to the members, each would
  // be read back from memory after every call that follows.
  double sx, sy;
  PlacementScale(cs, sx, sy);
  ScaleFactorX = sx, ScaleFactorY = sy;

  // The pivot's position in the container.
  double x, y;
  const core::TFloatPoint pos = GetPosition();
  XYL_ASSERT(PosMode == pmPercent || PosMode == pmAbsolute, "TXylObject.UpdatePlacement: position mode");
  if (PosMode == pmPercent) {
    x = cs.X * double(pos.X) * 0.005;
    y = cs.Y * double(pos.Y) * 0.005;
  } else {
    x = pos.X;
    y = pos.Y;
  }
  const double z = double(GetPosZ()) * cs.Y / 200;
  const core::T3DBasis previous = Basis_;
  if (lanes) {
    PlaceInParentSSE2(cm, x, y, z, sx, sy);
  } else {
    const core::T3DPoint origin{float(cm.Origin.X + x * cm.U.X + y * cm.V.X + z * cm.W.X),
                                float(cm.Origin.Y + x * cm.U.Y + y * cm.V.Y + z * cm.W.Y),
                                float(cm.Origin.Z + x * cm.U.Z + y * cm.V.Z + z * cm.W.Z)};
    PlaceOwnMatrix(origin, sx, sy);
  }
  // By now the first child has arrived; its values are asked for next.
  if (Recursive && !Children.empty() && Children[0]->Props) __builtin_prefetch(Children[0]->Props->Values);

  // An absolute centre is an offset in natural units from the middle.
  const core::TFloatPoint centre = GetCenter();
  const core::TFloatPoint previousCentre = CenterOffset;
  if (CenterMode == pmPercent)
    CenterOffset = {float(-ns.X * double(centre.X) * 0.005 - ns.X * 0.5),
                    float(-ns.Y * double(centre.Y) * 0.005 - ns.Y * 0.5)};
  else
    CenterOffset = {float(-double(centre.X) - ns.X * 0.5), float(-double(centre.Y) - ns.Y * 0.5)};

  const core::TFloatRect previousFrame = FrameRect;
  ComputeFrame();

  Hidden = ChildInvis && !IsSideVisible() ? true : (Parent ? Parent->Hidden : false);

  if (!ChangedB) {
    const bool moved = GetOpacity() != DrawnOpacity || GetBlur() != DrawnBlur || GradeFractionMoved() ||
                       !SameBasis(previous, Basis_) || previousCentre.X != CenterOffset.X ||
                       previousCentre.Y != CenterOffset.Y || !SameRect(previousFrame, FrameRect) ||
                       !SameRect(DrawnFrame, FrameRect);
    ChangedB = moved ? 1 : 0;
  }
  if (Recursive) PlaceChildren();
}

void TXylObject::PlacementScale(const core::TFloatPoint& Container, double& Sx, double& Sy) {
  const core::TFloatPoint ns = NaturalSize;
  // A fit mode of None keeps the natural size.
  double f = 1;
  if (FitMode == fmPlaceInto)
    f = MinRatio(Container, ns);
  else if (FitMode == fmCover) {
    const float r = MinRatio(ns, Container);
    f = r != 0 ? 1 / double(r) : 0;
  }
  Sx = GetScaleX() * f * 0.01;
  Sy = GetScaleY() * f * 0.01;
}

// Pictures show their whole natural size until their class sets a frame.
void TXylObject::ComputeFrame() {
  if (FrameSet) return;
  FrameMode = 0;
  FrameRect = {0, 0, NaturalSize.X, NaturalSize.Y};
}

void TXylObject::PlaceChildren() {
  const size_t n = Children.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 < n) Children[i + 2]->PrefetchForPlacement();
    if (i + 1 < n && Children[i + 1]->Props) __builtin_prefetch(Children[i + 1]->Props->Values);
    Children[i]->UpdatePlacement(true);
  }
}

bool TXylObject::GradeFractionMoved() {
  if (!BracketValid(Props)) return false;
  const TXylCursor& c = Props->Cursor(xgColor);
  if (c.Left == c.Right) return false;
  TXylKeyFrame* left = Props->KeyFrame(c.Left);
  TXylKeyFrame* right = Props->KeyFrame(c.Right);
  if (!left->ColorFilters() && !right->ColorFilters()) return false;
  return c.Fraction != DrawnGradeFraction;
}

bool TXylObject::IsSideVisible() {
  TXylSlide* slide = RememberedSlide();
  const core::T3DPoint eye = slide->GetEyePoint();
  const core::T3DPoint viewpoint{eye.X, eye.Y, float(eye.Z / render3d::PerspectiveFactor)};
  const core::T3DPoint local = core::PointTo3DBasis(Basis_, viewpoint);
  return local.Z < 0 ? !HideFront : !HideBack;
}

// ---- drawing -----------------------------------------------------------------------

bool TXylObject::IsChanged() {
  if (ChangedA || ChangedB) return true;
  for (TXylObject* child : Children)
    if (child->IsChanged()) return true;
  return false;
}

float TXylObject::GetBlur() { return Props->Values[xpBlur] * RememberedSlide()->NaturalSize.X; }

void TXylObject::EndFrame() {
  for (TXylObject* child : Children) child->EndFrame();
}

float TXylObject::GetOpacity() { return RememberedSlide()->GetSlideOpacity() * GetOpacityValue() / 100; }

void TXylObject::Draw(render3d::T3DDrawer* Drawer) {
  if (InWindow && IsSideVisible() && !Hidden) DrawContent(Drawer);
  StoreDrawnState(false);
  DrawChildren(Drawer);
}

void TXylObject::DrawChildren(render3d::T3DDrawer* Drawer, size_t From) {
  // The list may change while a child draws (an object class building its
  // children): walked by index, its length read each step, rather than by
  // an iterator the change would invalidate, or by a copy taken from the
  // heap every frame.
  for (size_t i = From; i < Children.size(); ++i) Drawer->DrawItem(Children[i]);
}

void TXylObject::DrawContent(render3d::T3DDrawer*) {}

codecs::TFrameSource* TXylObject::GetSource() { return nullptr; }

void TXylObject::StoreDrawnState(bool Recursive) {
  DrawnOpacity = GetOpacity();
  DrawnBlur = GetBlur();
  DrawnFrame = FrameRect;
  DrawnGradeFraction = Props->Cursor(xgColor).Fraction;
  ChangedA = ChangedB = 0;
  Props->AckCount = Props->ChangeCount;
  if (Recursive)
    for (TXylObject* child : Children) child->StoreDrawnState(true);
}

void TXylObject::LoadResources(render3d::T3DDrawer* Drawer) {
  if (!Drawer || !render3d::IsScreenReady(Drawer->Screen)) return;
  for (TXylObject* child : Children) child->LoadResources(Drawer);
}

void TXylObject::PrepareFrame(render3d::T3DDrawer* Drawer, double Time) {
  if (!Drawer || !render3d::IsScreenReady(Drawer->Screen)) return;
  for (TXylObject* child : Children) child->PrepareFrame(Drawer, Time);
}

int32_t TXylObject::GetReadiness(render3d::T3DDrawer* Drawer, double Time) {
  int32_t r = rdReady;
  for (TXylObject* child : Children) {
    r = CombineReadiness(r, child->GetReadiness(Drawer, Time));
    if (r == rdNotReady) break;
  }
  return r;
}

void TXylObject::GetCorners(core::T3DPoint* Corners, int32_t Count, float Margin) {
  XYL_ASSERT(Corners && Count >= 4, "TXylObject.GetCorners: fewer than four points");
  const float l = CenterOffset.X, t = CenterOffset.Y;
  const float r = l + NaturalSize.X, b = t + NaturalSize.Y;
  const core::TFloatPoint local[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  const core::T3DPoint ux = Unit(Basis_.U), uy = Unit(Basis_.V);
  for (int32_t i = 0; i < 4; ++i) {
    const double x = local[i].X, y = local[i].Y, m = Margin;
    const core::T3DPoint& o = Basis_.Origin;
    Corners[i] = {float(o.X + x * Basis_.U.X + y * Basis_.V.X + m * (sx[i] * ux.X + sy[i] * uy.X)),
                  float(o.Y + x * Basis_.U.Y + y * Basis_.V.Y + m * (sx[i] * ux.Y + sy[i] * uy.Y)),
                  float(o.Z + x * Basis_.U.Z + y * Basis_.V.Z + m * (sx[i] * ux.Z + sy[i] * uy.Z))};
  }
}

void TXylObject::GetScreenCorners(core::TFloatPoint* Corners, int32_t Count, float Margin) {
  XYL_ASSERT(Corners && Count >= 4, "TXylObject.GetScreenCorners: fewer than four points");
  core::T3DPoint world[4];
  GetCorners(world, 4, Margin);
  const core::T3DPoint eye = GetSlide()->GetEyePoint();
  for (int32_t i = 0; i < 4; ++i) Corners[i] = render3d::ProjectPoint3D(world[i], eye, render3d::PerspectiveFactor);
}

void TXylObject::PrepareColorGrade(render3d::TImageDrawParams& Params, render3d::T3DDrawer* Drawer) {
  raster::TSysBitmap* table = GetColorTable();
  const bool source = GetSource() != nullptr || table != nullptr;
  const TXylCursor& cursor = Props->Cursor(xgColor);
  const bool any = !cursor.IsEmpty();
  const int32_t keys = Props->KeyFrameCount();
  if (int32_t(GradeWrappers.size()) < keys) GradeWrappers.resize(size_t(keys));
  for (int32_t i = 0; i < keys; ++i) {
    TObjectFilter* chain = any ? Props->KeyFrame(i)->ColorFilters() : nullptr;
    if (!chain && !source) continue;
    if (GradeWrappers[size_t(i)])
      GradeWrappers[size_t(i)]->SetChain(chain);
    else
      GradeWrappers[size_t(i)] = core::New<TColorGradeWrapper>(chain);
  }
  Params.GradeMix = 0;
  Params.Lookup1 = Params.Lookup2 = nullptr;
  Params.ColourMode = 0;
  if (!BracketValid(Props) || !(any || source)) return;
  TXylKeyFrame* left = Props->KeyFrame(cursor.Left);
  TXylKeyFrame* right = Props->KeyFrame(cursor.Right);
  int32_t level = 3;
  if (!source) {
    const int32_t a = left->ColorFilters() ? CombinedKind(left->ColorFilters()) : 0;
    const int32_t b = right->ColorFilters() ? CombinedKind(right->ColorFilters()) : 0;
    level = std::max(a, b);
  }
  if (level <= 1 || !Drawer) return;
  // A side without a chain grades through the identity table.
  for (int32_t i : {cursor.Left, cursor.Right})
    if (!GradeWrappers[size_t(i)]) GradeWrappers[size_t(i)] = core::New<TColorGradeWrapper>(nullptr);
  TColorGradeWrapper* l = GradeWrappers[size_t(cursor.Left)].Get();
  TColorGradeWrapper* r = GradeWrappers[size_t(cursor.Right)].Get();
  l->Update(Drawer->Screen, level, table);
  r->Update(Drawer->Screen, level, table);
  Params.Lookup1 = l->Texture();
  Params.Lookup2 = r->Texture();
  Params.GradeMix = float(cursor.Fraction);
  Params.ColourMode = level == 3 ? 1 : 2;
}

// ---- mouse -------------------------------------------------------------------------

bool TXylObject::PointToLocal(const core::TFloatPoint& Screen, core::TFloatPoint& Local) {
  TXylSlide* slide = GetSlide();
  // A slide without height has no eye point in front of it to cast the ray from.
  const core::T3DPoint eye = slide->GetEyePoint();
  if (!(eye.Z < 0)) return false;
  core::T3DBasis basis = Basis_;
  if (!BasisValid_) {
    if (!AskHost()) return false;
    const double area = double(slide->GetScaleX()) * slide->NaturalSize.X / 100 * slide->NaturalSize.Y *
                        slide->GetScaleY() / 100;
    basis.InvDet = area != 0 ? 1000000 / area : 0;
  }
  core::T3DPoint hit;
  render3d::UnprojectToPlane(hit, Screen, basis, eye, render3d::PerspectiveFactor);
  const core::T3DPoint local = core::PointTo3DBasis(basis, hit);
  Local = {local.X, local.Y};
  const float l = CenterOffset.X, t = CenterOffset.Y;
  return l <= local.X && local.X <= l + NaturalSize.X && t <= local.Y && local.Y <= t + NaturalSize.Y;
}

TXylObject* TXylObject::FindObjectAt(const core::TFloatPoint& Screen, core::TFloatPoint& Local,
                                     const std::function<bool(TXylObject*)>& Filter) {
  for (auto child = Children.rbegin(); child != Children.rend(); ++child)
    if (TXylObject* hit = (*child)->FindObjectAt(Screen, Local, Filter)) return hit;
  core::TFloatPoint local;
  if (PointToLocal(Screen, local) && (!Filter || Filter(this))) {
    Local = local;
    return this;
  }
  return nullptr;
}

TXylObject* TXylObject::HitTest(const core::TFloatPoint& Screen, core::TFloatPoint& Local, bool Deep) {
  if (Deep) return FindObjectAt(Screen, Local, nullptr);
  return PointToLocal(Screen, Local) ? this : nullptr;
}

void TXylObject::SetPressed(bool APressed) { Pressed = APressed; }

bool TXylObject::AskHost() {
  TXylSlideHost* host = GetSlideHost();
  return host && host->OnDegenerateHit && host->OnDegenerateHit(this);
}

// ---- tree access and the rest ------------------------------------------------------------

TXylSlideHost* TXylObject::GetSlideHost() { return Parent ? Parent->GetSlideHost() : nullptr; }

// Asked several times per object and frame: up the parents to the slide,
// which answers for itself, without a cast; then remembered.
TXylSlide* TXylObject::GetSlide() {
  const uint64_t epoch = ParentEpoch.load(std::memory_order_relaxed);
  if (SlideEpoch_ == epoch && Slide_) return Slide_;
  XYL_ASSERT(Parent != nullptr, "TXylObject.GetSlide: the root is no slide");
  Slide_ = Parent->GetSlide();
  SlideEpoch_ = epoch;
  return Slide_;
}

core::TFloatPoint TXylObject::GetNaturalSize(float& Margin) {
  Margin = 0;
  return {0, 0};
}

TXylObject* TXylObject::GetChild(int32_t I) const {
  return I >= 0 && I < GetChildCount() ? Children[size_t(I)] : nullptr;
}

int32_t TXylObject::IndexInParent() const {
  if (!Parent) return -1;
  const auto& list = Parent->Children;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int32_t(it - list.begin());
}

core::UString TXylObject::GetGUIDText() const { return Props ? core::UTF8ToUTF16(Props->Guid().View()) : u""; }

void TXylObject::SetShadowEnabled(bool Value) {
  if (ShadowEnabled == Value) return;
  ShadowEnabled = Value;
  ChangedB = 1;
}

void TXylObject::SetShadowDistance(float Value) {
  if (ShadowDistance == Value) return;
  ShadowDistance = Value;
  ChangedB = 1;
}

void TXylObject::SetShadowAngle(double Value) {
  if (ShadowAngle == Value) return;
  ShadowAngle = Value;
  ChangedB = 1;
}

float TXylObject::KeyFrameValue(const TXylKeyFrame* Key, int32_t Param) const {
  float v = 0;
  if (Key) Key->GetValue(Param, v);
  return v;
}

core::T3DPoint TXylObject::WorldToPosUnits(const core::T3DPoint& P) {
  const core::T3DPoint local = core::PointTo3DBasis(GetContainerMatrix(), P);
  if (PosMode == pmAbsolute) return local;
  XYL_ASSERT(PosMode == pmPercent, "TXylObject.WorldToPosUnits: position mode");
  const core::TFloatPoint cs = GetContainerSize();
  if (cs.X == 0 || cs.Y == 0) return {0, 0, 0};
  return {float(local.X * 200.0 / cs.X), float(local.Y * 200.0 / cs.Y), float(local.Z * 200.0 / cs.Y)};
}

float TXylObject::DepthToPosZ(float Z) {
  if (PosMode != pmPercent) return 0;
  const core::TFloatPoint cs = GetContainerSize();
  if (cs.X == 0 || cs.Y == 0) return 0;
  return float(Z * 200.0 / cs.Y);
}

void TXylObject::InvalidateSlideMeasure() {
  // The root, without GetSlide's assertion: an object outside a slide has nothing to invalidate.
  TXylObject* root = this;
  while (root->Parent) root = root->Parent;
  if (auto* slide = dynamic_cast<TXylSlide*>(root)) slide->InvalidateSlideMeasure();
}

namespace {

struct TVec {
  double X, Y, Z;
};
TVec Vec(const core::T3DPoint& P) { return {P.X, P.Y, P.Z}; }
double Det3(const TVec& A, const TVec& B, const TVec& C) {
  return A.X * (B.Y * C.Z - B.Z * C.Y) - B.X * (A.Y * C.Z - A.Z * C.Y) + C.X * (A.Y * B.Z - A.Z * B.Y);
}
double Length(const TVec& A) { return std::sqrt(A.X * A.X + A.Y * A.Y + A.Z * A.Z); }

}  // namespace

bool TXylObject::DragToContainerPos(const core::TFloatPoint& Screen, const core::TFloatPoint& Anchor,
                                    const core::T3DPoint& Eye, float Depth, double Factor, core::T3DPoint& Pos) {
  if (!(Eye.Z < 0) || !(Factor > 0) || !std::isfinite(Eye.X) || !std::isfinite(Eye.Y)) return false;
  const core::TFloatPoint cs = GetContainerSize();
  if (!(cs.X != 0 && cs.Y != 0)) return false;
  const core::T3DBasis& cm = GetContainerMatrix();
  const TVec u = Vec(cm.U), v = Vec(cm.V), w = Vec(cm.W), x = Vec(Basis_.U), y = Vec(Basis_.V);
  // The anchor's world point with the pivot at the container's origin, moved to Depth.
  const TVec q{cm.Origin.X + Depth * w.X + Anchor.X * x.X + Anchor.Y * y.X,
               cm.Origin.Y + Depth * w.Y + Anchor.X * x.Y + Anchor.Y * y.Y,
               cm.Origin.Z + Depth * w.Z + Anchor.X * x.Z + Anchor.Y * y.Z};
  // The ray from the viewpoint through the screen point (z = 0): e + t d.
  const TVec e{Eye.X, Eye.Y, Eye.Z / Factor};
  const TVec d{Screen.X - e.X, Screen.Y - e.Y, -e.Z};
  // q + a u + b v = e + t d, three equations in a, b and t.
  const TVec nd{-d.X, -d.Y, -d.Z}, r{e.X - q.X, e.Y - q.Y, e.Z - q.Z};
  const double det = Det3(u, v, nd);
  if (!(std::fabs(det) > 1e-9 * Length(u) * Length(v) * Length(d))) return false;
  const double a = Det3(r, v, nd) / det, b = Det3(u, r, nd) / det, t = Det3(u, v, r) / det;
  // t is the hit's distance from the viewpoint as a fraction of the screen's.
  // A plane through (or a hair from) the viewpoint is met right at the eye,
  // where the projection magnifies the float rounding of the placed pivot
  // without bound: no position shows the anchor on Screen there.
  constexpr double MinHitDistance = 1e-4;
  // Finite in double may still overflow the stored float.
  const core::T3DPoint result{float(a), float(b), Depth};
  if (!(t > MinHitDistance) || !std::isfinite(result.X) || !std::isfinite(result.Y)) return false;
  Pos = result;
  return true;
}

void TXylObject::DrawObjectShadow(render3d::T3DDrawer& Drawer, TShadow& Shadow, float DistanceScale) {
  Shadow.DistanceScale = DistanceScale;
  const core::T3DBasis& b = Basis();
  const core::TFloatPoint c = CenterOffset;
  Shadow.Draw(Drawer,
              {b.Origin.X + c.X * b.U.X + c.Y * b.V.X, b.Origin.Y + c.X * b.U.Y + c.Y * b.V.Y,
               b.Origin.Z + c.X * b.U.Z + c.Y * b.V.Z},
              NaturalSize, b.U, b.V, ShadowDistance, float(ShadowAngle), GetOpacity() * ShadowOpacity / 100,
              ShadowDisplayColor);
}

}  // namespace scene
