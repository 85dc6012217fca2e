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
#include <optional>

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
 public:
  // The outcome of the last run: ResultKind 1 and the formula's value, or 0
  // and 0.
  int32_t ResultKind = 0;

 private:
  // What a run of a short formula reads and writes lies in the cache line
  // after the filter's own fields (ResultKind shares theirs): the kernel of
  // a formula without calls and ResultValue. Kernel_ is compiled only for a
  // modifier of this very class (a derived one may run otherwise).
  TCalcKernel Kernel_;

 public:
  double ResultValue = 0;

 private:
  // What no run of a kernel reads (the names, the editor's descriptions, the
  // program and what a formula that is no kernel runs with): made with the
  // modifier, never nil, so that its slot is three cache lines.
  struct TColdPart;
  std::unique_ptr<TColdPart> Cold_;

 public:
  // Resolver: the owner's, for the names of the formula (see the top).
  explicit TXylObjectMod(TModResolver Resolver = {});

  // Modifiers live side by side in a pool of their own (core/slot_pool.h):
  // the modifiers of a slide's sets are made in the order its frames run
  // them, so a frame that runs many streams through them instead of taking a
  // cache miss at each one's scattered heap chunk. Classes derived from this
  // one come from the heap.
  static void* operator new(size_t Size);
  static void operator delete(void* Memory, size_t Size);

  // Where, in bytes from its start, what a run of a short formula reads
  // begins, and how many bytes it spans, about (a hint for asking the memory
  // early).
  static constexpr size_t kRunOffset = 64;
  static constexpr size_t kRunBytes = 128;

  // The compiled formula (made by Prepare).
  const TCalcCmdList& Program() const;
  // "dst" as the last Prepare read it.
  const core::TByteString& Dst() const;
  // The getter last made for a time name (nil before one was).
  const core::TRef<TCalcFunc>& TimeGetter() const;

  // EvaluateChain (scene/object_filters.h) of the chain this modifier heads:
  // the same answer, value, results and reports. An enabled modifier with a
  // kernel is the chain's value filter, and runs it here without the walk
  // and the virtual calls (a frame runs one per eased group of every object).
  bool EvaluateChainHere(double& Value) {
    if (Kernel_.IsEmpty() || !IsEnabled()) return EvaluateChain(this, Value);
    double v = 0;
    const bool ran = Kernel_.Run(v);
    Value = StoreResult(ran, v);
    return true;
  }

 private:
  static constexpr int32_t kNearCommands = 8;

  // Sets the results for a run that Ran (with Value) or failed; answers
  // ResultValue. ResultKind is written only when it changes, so that runs
  // leave its line clean.
  double StoreResult(bool Ran, double Value) {
    const int32_t kind = Ran ? 1 : 0;
    if (ResultKind != kind) ResultKind = kind;
    ResultValue = Ran ? Value : 0;
    return ResultValue;
  }

 public:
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
  int32_t ParamCount() const;
  bool ParamsLoaded() const;

 protected:
  ~TXylObjectMod() override;
  void Dispose() override;
  std::shared_ptr<const TFilterParams> ParamTable() override;

 private:
  core::TRef<TCalcFunc> ResolveTimeOrField(const core::TByteString& Text, int32_t Start, int32_t Length);
  core::TRef<TCalcFunc> Ask(const core::TByteString& Text, int32_t Start, int32_t Length, bool Time);

  // The program and, for a short one, its kernel when it compiles to one,
  // else a copy of its commands in the cold part, with the variables that
  // allow it read in place: a run per frame then visits neither the command
  // array nor each variable (nor, without calls, a stack's array). All are
  // set together, by Prepare and Dispose only.
  void SetProgram(const TCalcCmdList& Program);
};

// The filter's Evaluate (0 for nil).
double EvaluateFilter(TObjectFilter* Filter);

// Registers what modifiers' formulas call besides the built-ins: the spline
// graph "QSplineGraph". Run by the library's start (scene/scene_units.h).
void RegisterModifierFunctions();

}  // namespace scene
