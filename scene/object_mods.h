// Object modifiers: a small formula stored with a keyframe of a scene object
// that computes one animated parameter (or the running time of a parameter
// group) from other values, typically an easing curve:
//     object Speed:Mod
//       Preset=DefaultSpeedTemplates#3
//       dst=Pos.t
//       fn=QSplineGraph(value,x1/100,y1/100,1-x2/100,1-y2/100)
//       x1=26
//       ...
//       pcount=4
//       pinfo0=name:AccelTime;id:x1;type:int;range:0,100,50
//       ...
//     end
// "dst" names a parameter ("Pos.X", "Opacity") or a group's time (the group
// name and ".t"); "fn" is the formula; its own parameters are plain keys;
// "pcount" and "pinfo<N>" describe them for the editor; "Preset" names the
// preset the values came from ("section#key" of the language file).
//
// A modifier is a value filter (scene/object_filters.h): it shares the block
// binding, the revision and the chains. Names in a formula resolve, in this
// order, to calculator functions, to times ("t", "<group>.t"), to "value"
// (the destination itself), to keys of the block (constants), and last to the
// object's own parameters through the resolver its owner supplies.
//
// Threads: one thread at a time, like the filters. Evaluate allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "core/byte_string.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "scene/calc.h"
#include "scene/calc_utils.h"
#include "scene/object_filters.h"

namespace scene {

// The base of the variables a modifier's resolver hands out (the time of a
// group, the current value of a parameter). Execute pushes the value.
class TParamGetter : public TCalcFunc {
 public:
  using TCalcFunc::TCalcFunc;
  // The current value.
  virtual double GetValue() = 0;
  // Stores a new value.
  virtual void SetValue(double Value) = 0;
  // Where the value lives when reading it is all GetValue does (a modifier
  // then reads it in place); nil otherwise. Valid while the getter is.
  virtual const double* ValueSource() const { return nullptr; }
};

// The owner's resolver: the getter for the name in Start .. Start + Length of
// Text (a group's time when Time is set, else a parameter), with a reference
// for the caller; nil for a name the object does not have.
using TModResolver = core::TKeptMethod<core::TRef<TCalcFunc>(const core::TByteString& Text, int32_t Start,
                                                             int32_t Length, bool Time)>;

// The longest formula a modifier compiles, in bytes.
constexpr int32_t kMaxModFormula = 256;

class TXylObjectMod : public TObjectFilter {
  // What a run reads and writes comes first, next to the filter's own
  // fields, so that a run per frame touches few cache lines.
  static constexpr int32_t kNearCommands = 8;
  int32_t NearCount_ = -1;  // -1: run Program_
  // The near commands call no function: they run on a TFixedCalcStack in
  // the caller's frame, and Stack_ serves the others.
  bool NearFixed_ = false;
  TCalcStack Stack_;

 public:
  explicit TXylObjectMod(TModResolver Resolver = {}) : Resolver(Resolver) {}

  // Modifiers live side by side in a pool of their own (core/slot_pool.h):
  // the modifiers of a slide's sets are made in the order its frames run
  // them, so a frame that runs many streams through them instead of taking a
  // cache miss at each one's scattered heap chunk. Classes derived from this
  // one come from the heap.
  static void* operator new(size_t Size);
  static void operator delete(void* Memory, size_t Size);

  // How many bytes from its start a run of a short formula reads, about: its
  // fields and first commands (a hint for asking the memory early).
  static constexpr size_t kRunBytes = 256;

  // The compiled formula (made by Prepare) and the result of its last run.
  const TCalcCmdList& Program() const { return Program_; }
  int32_t ResultKind = 0;  // 1: a number
  double ResultValue = 0;

 private:
  TCalcCmd Near_[kNearCommands];

 public:
  core::TByteString Dst;  // "dst"
  TModResolver Resolver;
  core::TRef<TCalcFunc> TimeGetter;  // the getter last made for a time name

  // The formula's value; 0 for an invalid modifier or a run that fails.
  double Evaluate() override;
  // Reads "dst" and "fn" and compiles the formula. False for an empty "dst",
  // an empty "fn", a formula longer than kMaxModFormula bytes or one that does
  // not compile.
  bool Prepare() override;
  uint8_t GetKind() override { return fkValue; }
  core::UString GetTitle() override;
  int32_t SetParam(int32_t Index, const core::UString& Text) override;

  // The function for a name of the formula (see the top of this file).
  core::TRef<TCalcFunc> ResolveModName(const core::TByteString& Text, int32_t Start, int32_t Length);
  // Reads the "pinfo" descriptions once: "name" the title, "id" the key,
  // "type" one of String, Int, Float, Color, Combo (any case) and, for Int and
  // Float, "range" as min,max,default (0, 100, 0 for parts left out). An entry
  // that is missing, does not parse, names another type or has an "id" the
  // block cannot hold as a key (empty, "a=b", "object X") is skipped.
  void LoadParamInfos();
  int32_t ParamCount() const { return ParamInfos_ ? int32_t(ParamInfos_->size()) : 0; }
  bool ParamsLoaded() const { return bool(ParamInfos_); }

 protected:
  void Dispose() override;
  std::shared_ptr<const TFilterParams> ParamTable() override;

 private:
  core::TRef<TCalcFunc> ResolveTimeOrField(const core::TByteString& Text, int32_t Start, int32_t Length);
  core::TRef<TCalcFunc> Ask(const core::TByteString& Text, int32_t Start, int32_t Length, bool Time);

  // Program_ and, for a short one, a copy of its commands kept in the
  // modifier, with the variables that allow it read in place: a run per frame
  // then stays within the modifier instead of visiting the command array and
  // each variable (and, without calls, its stack's array). Both are set
  // together, by Prepare and Dispose only.
  void SetProgram(const TCalcCmdList& Program);
  TCalcCmdList Program_;
  std::shared_ptr<const TFilterParams> ParamInfos_;
};

// The filter's Evaluate (0 for nil).
double EvaluateFilter(TObjectFilter* Filter);

// Registers what modifiers' formulas call besides the built-ins: the spline
// graph "QSplineGraph". Run by the library's start (scene/scene_units.h).
void RegisterModifierFunctions();

}  // namespace scene
