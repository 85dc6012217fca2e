// The timing of a slide in its show and the two small records that carry a
// slide's transition: its description (TXylEffect, filled by the show
// source's transition readers) and the running instance a runtime slide owns
// (TXylFilter, which the drawer draws through).
//
// Units: milliseconds of show time (from the start of the show).
// Threads: records are used by one thread at a time; a TXylEffect's Data is
// shared between copies by reference counting.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "render3d/transitions.h"

namespace scene {

// Where a slide sits in its show.
struct TSlideTiming {
  // The slide's sync position: its incoming transition begins here.
  double Start = 0;
  // The next slide's sync position: the outgoing transition begins here.
  double NextStart = 0;
  // The incoming transition's length, never more than NextStart - Start.
  double EffectTime = 0;
  // The outgoing transition's length (the next slide's EffectTime).
  double NextEffectTime = 0;

  bool operator==(const TSlideTiming&) const = default;
};

// The last moment the slide is visible: NextStart + NextEffectTime.
inline double SlideTimingEnd(const TSlideTiming& T) { return T.NextStart + T.NextEffectTime; }
// The moment the incoming transition is over: Start + EffectTime.
inline double SlideTimingEffectEnd(const TSlideTiming& T) { return T.Start + T.EffectTime; }
// Field += X (Field one of T's four times).
inline void AddToTime(double& Field, double X) { Field += X; }

// Transition kinds of TXylEffect::Kind.
enum : int32_t {
  tkDissolve = 1,
  tkHourhand = 2,
  tkShapes = 3,
  tkGates = 4,
  tkPage = 5,
  tkMosaic = 6,
  tkPush = 7,
  tkSlide = 8,
  tkCurling = 9,
  tkFlip = 10,
  tkSwap = 11,
  tkCustom = 12,
};

// One transition's description. The meaning of the parameter arrays depends
// on Kind (see the show source's readers).
class TXylEffect : public core::TRefObject {
 public:
  explicit TXylEffect(int32_t AKind) : Kind(AKind) {}

  // Stores X when X >= 0.1, else 0.001 (NaN too).
  void SetSmoothLine(double X) { SmoothLine = X >= 0.1 ? X : 0.001; }

  // Softness of the transition's edge.
  double SmoothLine = 0.001;
  int32_t Kind;
  // Usable variants; 0: the record is not usable.
  int32_t VariantCount = 0;
  std::vector<int32_t> IntParams;
  std::vector<float> FloatParams;
  std::vector<uint8_t> BoolParams;  // 0 or 1
  core::UString Name;
  // A custom transition's chosen variant as a small playable project.
  core::TRef<ini::TIniSection> Data;
};

// The transition instance of one runtime slide, as the drawer takes it:
// Effect (the TXylEffect, owned here), Duration (the transition's "time",
// ms), Parameter (its "smoothline"), Position (ms since the slide's Start,
// set every frame) and Filter (the running mask the drawing layer attaches,
// owned).
class TXylFilter : public render3d::TTransition {
 public:
  TXylFilter() = default;
  // Takes Effect (may be nil) in place of the one held.
  void SetEffect(core::TRef<TXylEffect> AEffect);
  TXylEffect* GetEffect() const { return Effect_.Get(); }

 protected:
  void Dispose() override;

 private:
  core::TRef<TXylEffect> Effect_;
};

}  // namespace scene
