// What the expression calculator runs on: the value stack, the base class of
// every function a formula can call, and the process-wide registry of named
// functions with the mathematical built-ins.
//
// Threads: a TCalcStack belongs to one user. Registered functions are never
// changed once registered, so any thread may look them up and call them at
// once; registration is serialised by one lock and lookups take none (a chain
// only grows at its head, by an atomic exchange).
//
// Failures: a function's Execute raises ECalcError for a value it cannot give
// (an integer conversion out of range); the compiler turns that into its error
// 5 and a run into a false result. Floating-point exceptions stay masked, so
// results outside the real numbers come back as infinities and NaNs, which the
// compiler and the run refuse as well.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_string.h"
#include "core/exceptions.h"
#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace scene {

using core::TCommonException;
XYL_DECLARE_EXCEPTION(ECalcError, TCommonException);

using TCalcFloatArray = std::vector<double>;

// Top is kept outside the array; Items holds every value below it, bottom
// first. Count counts the top too. The array starts with 8 entries and
// doubles; it never shrinks, so a stack used again allocates nothing.
struct TCalcStack {
  TCalcFloatArray Items;
  int32_t Count = 0;
  double Top = 0;

  void Push(double Value) {
    if (Count < 1) {
      Count = 1;
      Top = Value;
      return;
    }
    if (size_t(Count - 1) >= Items.size()) Grow();
    Items[size_t(Count - 1)] = Top;
    ++Count;
    Top = Value;
  }
  // Answers Top. With values left below it, the next one becomes Top; popping
  // the last value leaves Count 0 and Top as it was; an empty stack stays empty.
  double Pop() {
    const double value = Top;
    if (Count > 1) {
      --Count;
      Top = Items[size_t(Count - 1)];
    } else {
      Count = 0;
    }
    return value;
  }
  // The two top values as a point: X the lower, Y the old top. Count >= 2 is
  // asserted.
  core::TFloatPoint PopPoint();
  // Gives an empty array its first entries now, so that a stack made ready
  // before its first run allocates nothing while it runs.
  void MakeRoom() {
    if (Items.empty()) Grow();
  }

 private:
  void Grow();
};

// The base of every function a formula can call. Name is UTF-8; ParamCount
// values are taken from the stack (the last argument on top) and one result
// is left in their place. Foldable: a call whose arguments are all constants
// may be evaluated once when the formula is compiled.
class TCalcFunc : public core::TRefObject {
 public:
  TCalcFunc(const core::UString& Name, int32_t ParamCount, bool Foldable);

  core::TByteString Name;
  int32_t ParamCount;
  bool Foldable;

  virtual void Execute(TCalcStack& Stack) = 0;
  // Stack holds the values of the constant trailing arguments of a call, in
  // argument order. True hands over, in Replacement, a function taking fewer
  // parameters that stands for this one with those arguments. Here: false.
  virtual bool Optimize(TCalcStack& Stack, core::TRef<TCalcFunc>& Replacement);
};

// A function that can sit in the registry: Next links its bucket chain.
class TMathFunc : public TCalcFunc {
 public:
  using TCalcFunc::TCalcFunc;
  TMathFunc* Next = nullptr;
};

class TMathConst : public TMathFunc {
 public:
  TMathConst(const core::UString& Name, double Value);
  double Value;
  void Execute(TCalcStack& Stack) override { Stack.Push(Value); }
};

// Wrappers of plain functions; a nil function fails an assertion.
class TMathWrapper0 : public TMathFunc {
 public:
  using TFn = double (*)();
  TMathWrapper0(const core::UString& Name, TFn Fn, bool Foldable);
  TFn Fn;
  void Execute(TCalcStack& Stack) override { Stack.Push(Fn()); }
};

class TMathWrapper1 : public TMathFunc {
 public:
  using TFn = double (*)(double);
  TMathWrapper1(const core::UString& Name, TFn Fn, bool Foldable);
  TFn Fn;
  void Execute(TCalcStack& Stack) override { Stack.Top = Fn(Stack.Top); }
};

// The math library's functions (on this platform its extended precision is
// a double, so the form differs from TMathWrapper1 only by its class).
class TMathWrapper1Ext : public TMathFunc {
 public:
  using TFn = double (*)(double);
  TMathWrapper1Ext(const core::UString& Name, TFn Fn, bool Foldable);
  TFn Fn;
  void Execute(TCalcStack& Stack) override { Stack.Top = Fn(Stack.Top); }
};

class TMathWrapper2Ext : public TMathFunc {
 public:
  using TFn = double (*)(double, double);
  TMathWrapper2Ext(const core::UString& Name, TFn Fn, bool Foldable);
  TFn Fn;
  void Execute(TCalcStack& Stack) override {
    const double b = Stack.Pop();
    Stack.Top = Fn(Stack.Top, b);
  }
};

class TMathWrapper3 : public TMathFunc {
 public:
  using TFn = double (*)(double, double, double);
  TMathWrapper3(const core::UString& Name, TFn Fn, bool Foldable);
  TFn Fn;
  void Execute(TCalcStack& Stack) override {
    const double c = Stack.Pop();
    const double b = Stack.Pop();
    Stack.Top = Fn(Stack.Top, b, c);
  }
};

// Power (base, exponent) whose calls with the constant exponent 2 compile to
// "Sqr".
class TPowerOptFunc : public TMathFunc {
 public:
  explicit TPowerOptFunc(const core::UString& Name);
  void Execute(TCalcStack& Stack) override;
  bool Optimize(TCalcStack& Stack, core::TRef<TCalcFunc>& Replacement) override;
};

// Base to the power Exponent: 1 for exponent 0; 0 for base 0 and a positive
// exponent; repeated squaring for an integral exponent up to 2147483647 in
// magnitude (a negative one gives the reciprocal); else exp(e * ln a), which is
// NaN for a negative base.
double CalcPower(double Base, double Exponent);
// The built-ins' integer conversions: halves to even (64-bit range), toward
// zero (64-bit range), the least integer not below (32-bit range). A value
// outside the range, NaN included, raises ECalcError.
double CalcRound(double X);
double CalcTrunc(double X);
double CalcCeil(double X);
// Frac: X - Trunc(X), keeping the sign of X (for any finite X).
double CalcFrac(double X);
// "Rnd": a uniform integer 0 .. 2147483646 divided by 2147483646. Each thread
// draws from a generator of its own, seeded apart.
double CalcRandom();

// A constant for a caller (ParamCount 0, foldable); the caller owns it.
core::TRef<TMathConst> CreateCalcConst(const core::UString& Name, double Value);

// Registers Func (the registry takes a reference of its own); a function with
// an empty name is not added. A later function of the same name hides an
// earlier one. The built-ins are registered first, on the first call of any
// registry function.
void RegisterCalcFunction(TMathFunc* Func);
// The function of a name compared under Unicode case folding, with a reference
// the caller owns; nil when none has that name.
core::TRef<TCalcFunc> FindCalcFunction(std::u16string_view Name);
// The same for the UTF-8 text of a byte range.
core::TRef<TCalcFunc> FindCalcFunctionRange(const core::TByteString& Text, int32_t Start, int32_t Length);

}  // namespace scene
