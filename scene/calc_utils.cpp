/*
 * Supplies the operand stack's growth and point pop, the function objects a formula can call, the
 * arithmetic behind them and the table that finds them by name. Functions sit in chains chosen by
 * a case-insensitive hash of the name. Adding happens under a lock, while lookups walk the chains
 * without one and rely on the release and acquire ordering of the chain heads. The first access to
 * the table registers the built-ins. Nothing leaves a chain before the process ends, so a lookup
 * never meets an unlinked function.
 */
#include "scene/calc_utils.h"

#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <random>

#include "core/case_folding.h"
#include "core/hashing.h"
#include "core/sys_lock.h"
#include "core/ticks.h"
#include "core/utf8.h"

namespace scene {

// --- the stack ------------------------------------------------------------------------

void TCalcStack::Grow() { Items.resize(Items.empty() ? 8 : Items.size() * 2); }

// The top value lives in Top and those below it in Items: after pushing a, x, y, Items[0] is a,
// Items[1] is x and Top is y. The point is (x, y), narrowed to single precision, and Top is
// reloaded with a. If the point was all the stack held, Count becomes 0 and Top keeps its old
// value.
core::TFloatPoint TCalcStack::PopPoint() {
  XYL_ASSERT(Count >= 2, "TCalcStack.PopPoint: fewer than two values");
  core::TFloatPoint point{float(Items[size_t(Count - 2)]), float(Top)};
  Count -= 2;
  if (Count > 0) Top = Items[size_t(Count - 1)];
  return point;
}

// --- functions ----------------------------------------------------------------------------

TCalcFunc::TCalcFunc(const core::UString& Name, int32_t ParamCount, bool Foldable)
    : Name(core::StrToByteString(Name)), ParamCount(ParamCount), Foldable(Foldable) {}

bool TCalcFunc::Optimize(TCalcStack&, core::TRef<TCalcFunc>&) { return false; }

TMathConst::TMathConst(const core::UString& Name, double Value) : TMathFunc(Name, 0, true), Value(Value) {}

namespace {

// Called from the member initialisers, so a null function pointer is caught when the wrapper is
// built and not at its first call.
template <class T>
T CheckedFn(T Fn) {
  XYL_ASSERT(Fn != nullptr, "calculator wrapper: no function");
  return Fn;
}

}  // namespace

TMathWrapper0::TMathWrapper0(const core::UString& Name, TFn Fn, bool Foldable)
    : TMathFunc(Name, 0, Foldable), Fn(CheckedFn(Fn)) {}
TMathWrapper1::TMathWrapper1(const core::UString& Name, TFn Fn, bool Foldable)
    : TMathFunc(Name, 1, Foldable), Fn(CheckedFn(Fn)) {}
TMathWrapper1Ext::TMathWrapper1Ext(const core::UString& Name, TFn Fn, bool Foldable)
    : TMathFunc(Name, 1, Foldable), Fn(CheckedFn(Fn)) {}
TMathWrapper2Ext::TMathWrapper2Ext(const core::UString& Name, TFn Fn, bool Foldable)
    : TMathFunc(Name, 2, Foldable), Fn(CheckedFn(Fn)) {}
TMathWrapper3::TMathWrapper3(const core::UString& Name, TFn Fn, bool Foldable)
    : TMathFunc(Name, 3, Foldable), Fn(CheckedFn(Fn)) {}

TPowerOptFunc::TPowerOptFunc(const core::UString& Name) : TMathFunc(Name, 2, true) {}

// The exponent was pushed last, so it comes off first; the result then replaces the base in Top.
void TPowerOptFunc::Execute(TCalcStack& Stack) {
  const double exponent = Stack.Pop();
  Stack.Top = CalcPower(Stack.Top, exponent);
}

// Looks only at the last argument, the exponent. Within 1e-6 of 2 the call is replaced by Sqr,
// which takes the base alone: Power(x, 2) becomes Sqr(x), while Power(x, 3) stays as it is.
bool TPowerOptFunc::Optimize(TCalcStack& Stack, core::TRef<TCalcFunc>& Replacement) {
  if (Stack.Count < 1 || std::fabs(Stack.Top - 2) > 1e-6) return false;
  Replacement = FindCalcFunction(u"Sqr");
  return bool(Replacement);
}

// The order of the tests decides the corner cases: 0 to the power 0 is 1 because the exponent is
// tested first. Whole exponents go to IntPower, which lets a negative base work: (-2)^3 is -8. A
// fractional exponent uses the logarithm, so a negative base gives NaN there.
double CalcPower(double Base, double Exponent) {
  if (Exponent == 0) return 1;
  if (Base == 0 && Exponent > 0) return 0;
  // The bound keeps the cast to int32_t within range; larger whole exponents take the logarithm
  // path.
  if (Exponent == std::trunc(Exponent) && std::fabs(Exponent) <= 2147483647.0)
    return core::IntPower(Base, int32_t(Exponent));
  return std::exp(Exponent * std::log(Base));
}

namespace {

// The 64-bit integer range as doubles: [-2^63, 2^63). NaN is outside.
bool InInt64Range(double X) { return X >= -9223372036854775808.0 && X < 9223372036854775808.0; }

[[noreturn]] void OutOfRange(const char* Name) {
  throw ECalcError(std::string(Name) + ": value outside the integer range");
}

}  // namespace

double CalcRound(double X) {
  // nearbyint rounds halves to even in the default rounding mode, which the
  // program never changes.
  if (!InInt64Range(X)) OutOfRange("Round");
  // 2.5 gives 2 and 3.5 gives 4.
  return std::nearbyint(X);
}

double CalcTrunc(double X) {
  if (!InInt64Range(X)) OutOfRange("Trunc");
  return std::trunc(X);
}

// Unlike Round and Trunc this keeps to the 32-bit range, and tests the result, not the argument:
// -2147483648.5 passes as -2147483648, while 2147483647.5 becomes 2147483648 and throws. The
// negated condition also rejects NaN.
double CalcCeil(double X) {
  const double c = std::ceil(X);
  if (!(c >= -2147483648.0 && c <= 2147483647.0)) OutOfRange("Ceil");
  return c;
}

// The fraction keeps the sign of X: -2.75 gives -0.75.
double CalcFrac(double X) { return X - std::trunc(X); }

// Each thread seeds a generator of its own on its first draw, so draws need no lock. The stream
// counter makes the seeds differ between threads even if the other two sources coincide.
double CalcRandom() {
  static std::atomic<uint32_t> g_Streams{0};
  thread_local std::mt19937 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), uint32_t(core::GetCurrentTicks()), g_Streams.fetch_add(1)};
    return std::mt19937(seed);
  }());
  std::uniform_int_distribution<int32_t> draw(0, 2147483646);
  // The divisor equals the largest draw, so both 0 and 1 can be returned.
  return double(draw(generator)) / 2147483646.0;
}

core::TRef<TMathConst> CreateCalcConst(const core::UString& Name, double Value) {
  return core::New<TMathConst>(Name, Value);
}

// --- the registry ------------------------------------------------------------------------

namespace {

constexpr uint32_t kBucketCount = 16;

double Sqr(double X) { return X * X; }
double Cotan(double X) { return 1 / std::tan(X); }
// T is not clamped: Lerp(10, 20, 0.25) is 12.5 and Lerp(10, 20, 2) is 30.
double Lerp(double A, double B, double T) { return (B - A) * T + A; }
double Sin(double X) { return std::sin(X); }
double Cos(double X) { return std::cos(X); }
double Tan(double X) { return std::tan(X); }
double ArcSin(double X) { return std::asin(X); }
double ArcCos(double X) { return std::acos(X); }
double ArcTan(double X) { return std::atan(X); }
double ArcTan2(double Y, double X) { return std::atan2(Y, X); }
double Hypot(double A, double B) { return std::hypot(A, B); }
double Sqrt(double X) { return std::sqrt(X); }
double Abs(double X) { return std::fabs(X); }

// Each chain is linked through the functions' own Next field and holds one reference per function.
// A function object can therefore be in one chain, once; adding it again would overwrite its link.
struct TRegistry {
  core::TSysLock Lock = 0;
  std::atomic<bool> BuiltinsDone{false};
  std::array<std::atomic<TMathFunc*>, kBucketCount> Heads{};

  TRegistry() { core::SysLockCreate(Lock); }
  // The process end: every chain is emptied and its functions released.
  ~TRegistry() {
    for (auto& head : Heads)
      for (TMathFunc* f = head.exchange(nullptr); f;) {
        // Next is read before Free, which may destroy the function.
        TMathFunc* next = f->Next;
        f->Free();
        f = next;
      }
  }

  // Under the lock.
  void Add(TMathFunc* Func) {
    if (Func->Name.IsEmpty()) return;
    Func->_AddRef();
    std::atomic<TMathFunc*>& head = Heads[Func->Name.HashCodeIgnoreCase() % kBucketCount];
    TMathFunc* old = head.load(std::memory_order_acquire);
    for (;;) {
      // A failed exchange reloads old, so Next is set again on every turn. It must be written
      // before the exchange, whose release ordering makes the link visible to lookups that take no
      // lock. New functions go to the front, so a later registration hides an earlier one of the
      // same name.
      Func->Next = old;
      if (head.compare_exchange_weak(old, Func, std::memory_order_release, std::memory_order_acquire)) break;
      core::SleepMs(0);
    }
  }

  // For a function just created: the chain keeps the reference Add took, and the creator's own is
  // given up here.
  void AddOwned(TMathFunc* Func) {
    Add(Func);
    Func->Free();
  }

  void RegisterBuiltinCalcFunctions();
  void EnsureBuiltins() {
    if (BuiltinsDone.load(std::memory_order_acquire)) return;
    core::SysLockEnter(Lock);
    // Checked again under the lock, since another thread may have done the registration while this
    // one waited.
    if (!BuiltinsDone.load(std::memory_order_relaxed)) RegisterBuiltinCalcFunctions();
    core::SysLockLeave(Lock);
  }
};

void TRegistry::RegisterBuiltinCalcFunctions() {
  // The flag is set first: RegisterCalcFunction called from here must not
  // come back (the lock is re-entrant, the flag stops the recursion).
  BuiltinsDone.store(true, std::memory_order_release);
  AddOwned(core::Create<TMathConst>(u"Pi", std::numbers::pi));
  AddOwned(core::Create<TMathWrapper1Ext>(u"Sin", &Sin, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"Cos", &Cos, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"Tan", &Tan, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"Cotan", &Cotan, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"ArcSin", &ArcSin, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"ArcCos", &ArcCos, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"ArcTan", &ArcTan, true));
  AddOwned(core::Create<TMathWrapper2Ext>(u"ArcTan2", &ArcTan2, true));
  AddOwned(core::Create<TMathWrapper2Ext>(u"Hypot", &Hypot, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"Sqrt", &Sqrt, true));
  // Power and Pow are two objects, because the name and the chain link belong to the object.
  AddOwned(core::Create<TPowerOptFunc>(u"Power"));
  AddOwned(core::Create<TPowerOptFunc>(u"Pow"));
  AddOwned(core::Create<TMathWrapper1>(u"Sqr", &Sqr, true));
  AddOwned(core::Create<TMathWrapper1>(u"Abs", &Abs, true));
  AddOwned(core::Create<TMathWrapper1Ext>(u"Frac", &CalcFrac, true));
  AddOwned(core::Create<TMathWrapper1>(u"Round", &CalcRound, true));
  AddOwned(core::Create<TMathWrapper1>(u"Trunc", &CalcTrunc, true));
  AddOwned(core::Create<TMathWrapper1>(u"Ceil", &CalcCeil, true));
  AddOwned(core::Create<TMathWrapper3>(u"Lerp", &Lerp, true));
  // Not foldable: a folded call would repeat one draw on every run.
  AddOwned(core::Create<TMathWrapper0>(u"Rnd", &CalcRandom, false));
}

TRegistry& Registry() {
  // Made on first use, after the core statics it needs, so it goes before them
  // at process end (the live-object chain itself is never destroyed).
  static TRegistry registry;
  registry.EnsureBuiltins();
  return registry;
}

// Hash must come from the same case-insensitive hashing that Add applies to the name, or the wrong
// chain is searched. Different names can share a chain, so SameName makes the final decision.
template <class Equal>
core::TRef<TCalcFunc> Find(uint32_t Hash, Equal&& SameName) {
  TRegistry& registry = Registry();
  for (TMathFunc* f = registry.Heads[Hash % kBucketCount].load(std::memory_order_acquire); f; f = f->Next)
    if (SameName(f->Name)) return core::TRef<TCalcFunc>(f);
  return nullptr;
}

}  // namespace

void RegisterCalcFunction(TMathFunc* Func) {
  if (!Func) return;
  TRegistry& registry = Registry();
  core::SysLockEnter(registry.Lock);
  registry.Add(Func);
  core::SysLockLeave(registry.Lock);
}

core::TRef<TCalcFunc> FindCalcFunction(std::u16string_view Name) {
  if (Name.empty()) return nullptr;
  return Find(core::HashTextNoCase(Name),
              [Name](const core::TByteString& Candidate) { return Candidate.CompareText(Name) == 0; });
}

// Looks a name up where it stands in the formula, without copying it out. A negative Start counts
// as 0, and an empty range finds nothing. The candidate's whole name is compared with the range,
// so "Sin" does not match "Sinus".
core::TRef<TCalcFunc> FindCalcFunctionRange(const core::TByteString& Text, int32_t Start, int32_t Length) {
  const int32_t from = std::max(Start, 0);
  const int32_t count = Text.RangeLength(from, Length);
  if (count <= 0) return nullptr;
  return Find(Text.HashCodeIgnoreCase(from, count), [&](const core::TByteString& Candidate) {
    return core::CompareUTF8RangesNoCase(Candidate.Data(), Candidate.Length() - 1, 0, Candidate.Length(),
                                         Text.Data(), Text.Length() - 1, from, count) == 0;
  });
}

}  // namespace scene
