// The factory of transition filters: one maker per transition kind, the
// first family's makers filled in here.
#include <array>
#include <atomic>
#include <cmath>

#include "effects/draw_filters.h"
#include "effects/roll_filter.h"
#include "effects/sweep_filters.h"
#include "effects/turn_filters.h"

namespace effects {
namespace {

using scene::TXylEffect;

// A parameter past the end of its list reads as false or zero here and in the two readers below,
// so a maker can ask for any index of an effect that carries fewer values.
bool Flag(const TXylEffect& E, size_t N) { return N < E.BoolParams.size() && E.BoolParams[N] != 0; }
int32_t Int(const TXylEffect& E, size_t N) { return N < E.IntParams.size() ? E.IntParams[N] : 0; }
float Single(const TXylEffect& E, size_t N) { return N < E.FloatParams.size() ? E.FloatParams[N] : 0.0f; }

// The first set flag of Flags (in that order) gives its entry of Results; -1: none.
template <size_t N>
int32_t FirstSet(const TXylEffect& E, const std::array<std::pair<size_t, int32_t>, N>& Choices) {
  for (const auto& [flag, result] : Choices)
    if (Flag(E, flag)) return result;
  return -1;
}

TDrawFilter* MakeDissolve(const TFilterSize&, const TXylEffect&, double, render3d::TDrawItem*) {
  return core::Create<TAlphaFilter>();
}

TDrawFilter* MakeShapes(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  // The centre arrives in percent of the picture: 50 and 25 become 0.5 and 0.25.
  const float cx = float(Int(E, 0) * 0.01), cy = float(Int(E, 1) * 0.01);
  const bool reverse = Flag(E, 0);
  TDrawFilter* f = nullptr;
  // Flag 2 wins over 3, and 3 over 4; with none of them set the result is null. The circle takes
  // the reversal through its constructor, the other two through their Reversed field.
  if (Flag(E, 2))
    return core::Create<TCircleFilter>(cx, cy, reverse);
  else if (Flag(E, 3))
    f = core::Create<TRhombFilter>(cx, cy);
  else if (Flag(E, 4))
    f = core::Create<TSquareFilter>(cx, cy);
  if (f) f->Reversed = reverse ? 1 : 0;
  return f;
}

// T needs a constructor from two floats and a Reversed field; the field is set after construction
// because the constructor takes only the centre.
template <class T>
TDrawFilter* Lines(float CX, float CY, bool Reverse) {
  T* f = core::Create<T>(CX, CY);
  f->Reversed = Reverse ? 1 : 0;
  return f;
}

TDrawFilter* MakeGates(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  // The lowest set flag decides and the rest are ignored. Flags 0 and 4, like 1 and 5, make the
  // same filter around the middle and differ only in Reversed.
  for (size_t flag = 0; flag < 8; ++flag) {
    if (!Flag(E, flag)) continue;
    switch (flag) {
      case 0: return Lines<THLines>(0.5f, 0.5f, true);
      case 1: return Lines<TVLines>(0.5f, 0.5f, true);
      case 2: return TDiagLines::CreateKind(8, 1);
      case 3: return TDiagLines::CreateKind(8, 3);
      case 4: return Lines<THLines>(0.5f, 0.5f, false);
      case 5: return Lines<TVLines>(0.5f, 0.5f, false);
      case 6: return TDiagLines::CreateKind(8, 2);
      default: return TDiagLines::CreateKind(8, 4);
    }
  }
  return nullptr;
}

TDrawFilter* MakePage(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  // Also settled by the lowest set flag. No line filter is reversed here; the direction comes from
  // the start point instead, so flags 1 and 6 both give TVLines, from (0, 1) and from (0, 0).
  for (size_t flag = 0; flag < 8; ++flag) {
    if (!Flag(E, flag)) continue;
    switch (flag) {
      case 0: return TDiagLines::CreateKind(10, 2);
      case 1: return Lines<TVLines>(0, 1, false);
      case 2: return TDiagLines::CreateKind(10, 3);
      case 3: return Lines<THLines>(1, 0, false);
      case 4: return Lines<THLines>(0, 0, false);
      case 5: return TDiagLines::CreateKind(10, 4);
      case 6: return Lines<TVLines>(0, 0, false);
      default: return TDiagLines::CreateKind(10, 1);
    }
  }
  return nullptr;
}

TDrawFilter* MakeMosaic(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  // Cols and rows are limited by the filter; a negative appearance counts as 0.
  TRandomFilter* f = core::Create<TRandomFilter>(Int(E, 0), Int(E, 1), Int(E, 3));
  const int32_t spread = Int(E, 2);
  // 0 to 99 pass through unchanged, -5 becomes 0, and everything from 100 up becomes 1000.
  f->Spread = spread < 100 ? float(std::max(spread, 0)) : 1000.0f;
  return f;
}

// Flags 0 .. 3 give the directions 2, 4, 1, 3.
int32_t PushDirection(const TXylEffect& E) {
  // The order of the pairs ranks the flags: with 1 and 3 both set the answer is 4. No flag gives
  // -1, which the callers turn into a null filter.
  return FirstSet<4>(E, {{{0, 2}, {1, 4}, {2, 1}, {3, 3}}});
}

TDrawFilter* MakePush(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  const int32_t d = PushDirection(E);
  return d < 0 ? nullptr : core::Create<TPushFilter>(uint8_t(d));
}

TDrawFilter* MakeSlide(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  const int32_t d = PushDirection(E);
  return d < 0 ? nullptr : core::Create<TSlideFilter>(uint8_t(d));
}

// The centre cell of the direction grid (flag 6) is the clock; the other
// cells pivot a broom beyond their edge or corner, flag 1 runs it backwards.
TDrawFilter* MakeHourhand(const TFilterSize& Size, const TXylEffect& E, double, render3d::TDrawItem*) {
  // Tested before the direction cells, so the clock wins even when one of them is set too.
  if (Flag(E, 6)) return core::Create<TClockEffect>(0.5f, 0.5f, Flag(E, 1));
  const int32_t step = FirstSet<8>(E, {{{2, 8}, {3, 1}, {4, 5}, {5, 4}, {7, 2}, {8, 7}, {9, 3}, {10, 6}}});
  if (step < 0) return nullptr;
  // Half the sum of width and height, scaled by the first float: 800 by 600 with 0.5 gives 350.
  // Adding in double keeps two large sides from overflowing an int.
  const float offset = float((double(Size.Width) + Size.Height) * 0.5 * double(Single(E, 0)));
  // Steps 1 to 8 run forwards and 9 to 16 backwards: flag 5 alone gives 4, with flag 1 it gives
  // 12.
  return core::Create<TBroomEffect>((Flag(E, 1) ? 8 : 0) + step, offset);
}

// Flags 2 .. 9 are the direction cells; any of 2, 4, 7, 9 rolls diagonally.
TDrawFilter* MakeCurling(const TFilterSize& Size, const TXylEffect& E, double, render3d::TDrawItem*) {
  const int32_t shape = Flag(E, 2) || Flag(E, 4) || Flag(E, 7) || Flag(E, 9) ? 15 : 14;
  int32_t step = FirstSet<8>(E, {{{2, 3}, {3, 4}, {4, 4}, {5, 3}, {6, 1}, {7, 2}, {8, 2}, {9, 1}}});
  // Unlike the push family, a curl without a direction cell still gets a filter: shape 14 with
  // step 1.
  if (step < 0) step = 1;
  // Flag 1 moves steps 1 to 4 up to 5 to 8, so flag 7 gives step 2 alone and step 6 together with
  // flag 1.
  auto* f = core::Create<TRollEffect2>(shape, (Flag(E, 1) ? 4 : 0) + step);
  f->Pipe = Int(E, 0) == 1;
  f->RollRadius = RollRadiusFor(Size.Width, Size.Height, Single(E, 0));
  f->UseColor = Flag(E, 10);
  f->Color = raster::ColorToRGBTriple(uint32_t(Int(E, 1)));
  // A volume of 0 or less (or not a number) switches the lift off.
  f->Volume = Single(E, 1);
  f->UseVolume = Flag(E, 11) && f->Volume > 0;
  return f;
}

TDrawFilter* MakeFlip(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  const int32_t d = PushDirection(E);
  return d < 0 ? nullptr : core::Create<TOverturnEffect>(d, Single(E, 0), Flag(E, 4), Flag(E, 5));
}

TDrawFilter* MakeSwap(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem*) {
  const int32_t d = PushDirection(E);
  return d < 0 ? nullptr : core::Create<TTwoSlidesEffect>(d, Single(E, 0), Single(E, 1), Single(E, 2));
}

TDrawFilter* MakeCustom(const TFilterSize&, const TXylEffect& E, double, render3d::TDrawItem* Context) {
  // The pointer is loaded once, so the one tested is the one called even if another thread swaps
  // it meanwhile. Without a creator the custom kind gets the same filter as a dissolve.
  if (TCustomFilterCreatorFunc make = CustomFilterCreator.load()) return make(Context, E.Data.Get());
  return core::Create<TAlphaFilter>();
}

// Highest valid kind. Makers is indexed by the kind itself, hence the extra slot: entry 0 stays
// null and the range checks below keep it from being read. The initialisers must follow the order
// of the kind numbers.
constexpr int32_t kKinds = scene::tkCustom;
// Constant-initialised: later units may fill their slots from their own start.
std::array<std::atomic<TTransitionFilterMaker>, kKinds + 1> Makers = {
    nullptr,      &MakeDissolve, &MakeHourhand, &MakeShapes, &MakeGates, &MakePage, &MakeMosaic,
    &MakePush,    &MakeSlide,    &MakeCurling, &MakeFlip,   &MakeSwap,  &MakeCustom};

// Adapts the drawer's hook signature. An Effect that is null or of another type leaves the
// dynamic_cast null, and CreateFilterForRect then returns null.
render3d::TDrawFilter* FromDrawer(const core::TRect& Rect, core::TRefObject* Effect, double Duration,
                                  float Parameter, render3d::TDrawItem* Second) {
  return CreateFilterForRect(Rect, dynamic_cast<TXylEffect*>(Effect), Duration, Parameter, Second);
}

}  // namespace

std::atomic<TCustomFilterCreatorFunc> CustomFilterCreator{nullptr};
XYL_DEFINE_SHARED_HOOK(CustomFilterCreatorEntry, "effects::CustomFilterCreator");

// Kinds outside 1 to kKinds are ignored. Storing null empties the slot, after which
// CreateTransitionFilter returns null for that kind.
void SetTransitionFilterMaker(int32_t Kind, TTransitionFilterMaker Maker) {
  if (Kind >= 1 && Kind <= kKinds) Makers[size_t(Kind)].store(Maker);
}

// An unknown kind falls back to the dissolve, while an empty slot inside the range comes back as
// null; callers have to test for that.
TTransitionFilterMaker GetTransitionFilterMaker(int32_t Kind) {
  return Kind >= 1 && Kind <= kKinds ? Makers[size_t(Kind)].load() : &MakeDissolve;
}

TDrawFilter* CreateTransitionFilter(const TFilterSize& Size, const TXylEffect* Effect, double Duration,
                                    render3d::TDrawItem* Context) {
  if (!Effect) return nullptr;
  TTransitionFilterMaker make = GetTransitionFilterMaker(Effect->Kind);
  return make ? make(Size, *Effect, Duration, Context) : nullptr;
}

TDrawFilter* CreateFilterForRect(const core::TRect& Rect, const TXylEffect* Effect, double Duration,
                                 double SmoothFraction, render3d::TDrawItem* Context) {
  if (!Effect) return nullptr;
  const TFilterSize size{Rect.Right - Rect.Left, Rect.Bottom - Rect.Top};
  TDrawFilter* f = CreateTransitionFilter(size, Effect, Duration, Context);
  if (!f) return nullptr;
  // Not a number, infinite, zero and negative all count as 0. With a width of 800, a fraction of
  // 0.25 gives 200.
  const double fraction = std::isfinite(SmoothFraction) && SmoothFraction > 0 ? SmoothFraction : 0.0;
  const double width = double(size.Width) * fraction;
  // The finite test must come first, since std::clamp would let a NaN through. The bounds lie just
  // inside the float range, so the narrowing cast stays defined.
  const float length = std::isfinite(Duration) ? float(std::clamp(Duration, -3.4e38, 3.4e38)) : 0.0f;
  f->PrepareForRect(Rect, length, float(std::min(width, 3.4e38)));
  // Assigned after PrepareForRect, so the filter ends up with this rectangle whatever that call
  // leaves in the field.
  f->Rect = Rect;
  return f;
}

// The pointer is stored before the entry is marked, so the mark does not run ahead of the hook.
void InstallDrawFilterHook() {
  render3d::CreateDrawFilterHook.store(&FromDrawer);
  render3d::CreateDrawFilterHookEntry.MarkInstalled();
}

}  // namespace effects
