// The expression calculator: formulas compiled into a flat stack program and
// run on a TCalcStack.
//
// The language: numbers ("." as the point whatever the locale, an optional
// exponent), identifiers (ASCII letters, digits, "_" and "."; a name such as
// Obj.X is one identifier) naming functions of the registry or of the caller's
// resolver, "+ - * /", unary signs, parentheses and calls with "," between
// arguments. The compiler folds constant sub-expressions, merges constant
// operands into immediate-operand commands and evaluates calls of foldable
// functions whose arguments are all constant, so a per-frame run is a short
// loop over 16-byte commands.
//
// Threads: a parser, a program and a stack belong to one owner; a compiled
// program may be run from several threads at once, each with its own stack,
// when the functions it calls allow it (the built-ins and the spline graphs do).
//
// Failures are codes in the parser, never exceptions; a run answers false for
// a fault or a result that is not a finite number.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/byte_string.h"
#include "core/exceptions.h"
#include "core/method.h"
#include "core/types.h"
#include "scene/calc_utils.h"

namespace scene {

// Opcodes. Codes 10 + N call a function of N parameters.
enum : int32_t {
  ccLoad = 0,  // push Value
  ccNeg = 1,   // Top := -Top
  ccAdd = 2,   // pop b; Top := a + b
  ccSub = 3,
  ccMul = 4,
  ccDiv = 5,
  ccAddC = 6,  // Top := Top + Value
  ccMulC = 7,  // Top := Top * Value
  ccCSub = 8,  // Top := Value - Top
  ccCDiv = 9,  // Top := Value / Top
  ccCall = 10,
  // Push the double at Source. Never compiled: only in copies of a program
  // whose owner replaced calls of its variables by where they read.
  ccLoadFrom = -1,
};

// True for the codes that carry a Value (load, addc, mulc, csub, cdiv).
bool CalcCmdHasValue(int32_t Code);
// Values a command takes from the stack.
int32_t CalcCmdOperands(int32_t Code);
// "load", "neg", ... "cdiv", "call", "call(N)", "loadfrom".
std::string CalcCmdName(int32_t Code);

// One command: Code, then Value or (for calls) Func, which holds one counted
// reference owned by the command list. An empty command is all zero.
struct TCalcCmd {
  int32_t Code = 0;
  union {
    double Value = 0;
    TCalcFunc* Func;
    const double* Source;  // ccLoadFrom (borrowed)
  };
};
static_assert(sizeof(TCalcCmd) == 16);

// The command list, a value: copies share their commands until one of them is
// changed (that one then gets commands of its own), so the program of a parser
// can be handed to its owner cheaply. A list that never held a command has no
// array. The first Add makes room for 16 commands; a full list doubles.
class TCalcCmdList {
 public:
  int32_t Count() const { return Store_ ? Store_->Count : 0; }
  bool HasArray() const { return bool(Store_); }
  const TCalcCmd& operator[](int32_t Index) const { return Store_->Items[size_t(Index)]; }
  const TCalcCmd* Items() const { return Store_ ? Store_->Items.get() : nullptr; }

  // Answers the index of the new command.
  int32_t Add(int32_t Code, double Value = 0);
  // Code 10 + Func's parameter count; the list takes a reference of its own.
  // A nil Func fails an assertion.
  int32_t AddCall(TCalcFunc* Func);
  // False without an array or for an index outside 0 .. Count - 1.
  bool Delete(int32_t Index);
  // Count 0; the room stays.
  void Clear();

 private:
  struct TStore {
    std::unique_ptr<TCalcCmd[]> Items;
    int32_t Capacity = 0;
    int32_t Count = 0;  // commands whose references the store holds
    ~TStore();
  };
  TStore& Writable(int32_t Room);

  std::shared_ptr<TStore> Store_;
};

// Error codes of the parser.
enum : int32_t {
  ceNoError = 0,
  ceExpected = 1,
  ceInvalidNumber = 2,
  ceDivisionByZero = 3,
  ceUnknownName = 4,
  ceCallError = 5,
};
// The unit's own text of an error code ("No Error", "Expected", ...).
std::u16string_view CalcErrorName(int32_t Code);

// Token kinds.
enum : int32_t { tkEnd = -1, tkUnknown = 0, tkOperator = 1, tkNumber = 2, tkName = 3 };

// The resolver of a caller's names: the function named by a byte range of
// Text with a reference the caller hands to the program, or nil for a name
// that is not the caller's (the registry is asked then).
using TGetFunctionEvent =
    core::TMethod<core::TRef<TCalcFunc>(const core::TByteString& Text, int32_t Start, int32_t Length)>;

// The deepest nesting of parentheses, signs and calls a formula may have;
// deeper formulas fail with error 1 "Expression" where the limit is reached.
constexpr int32_t kMaxCalcNesting = 256;

// Compiles one formula. Positions are 0-based byte offsets into Text.
struct TExpressionParser {
  TGetFunctionEvent OnGetFunction;
  int32_t TokenStart = 0, TokenEnd = 0, TextEnd = 0;
  int32_t TokenKind = tkEnd;
  core::TByteString Text;
  TCalcCmdList Program;
  int32_t ErrorCode = ceNoError;
  core::UString ErrorText;

  // Compiles the bytes Start .. Start + Length of Text (clamped) with the
  // resolver. On failure Program is empty and ErrorCode, ErrorText and
  // TokenStart tell what and where. A constant that folds to infinity or NaN,
  // alone or merged into an operand, is error 5 (a literal out of the range of
  // a double: error 2).
  bool Compile(int32_t Start, int32_t Length, TGetFunctionEvent Resolver = {});
  // The whole of Text.
  bool Compile(TGetFunctionEvent Resolver = {}) { return Compile(0, INT32_MAX, Resolver); }

  bool NextToken();
  void SetError(int32_t Code, core::UString Text = {});

 private:
  bool TokenIs(char C) const;
  bool ParseExpression();
  bool ParseTerm();
  bool ParseFactor();
  bool ParsePrimary();
  bool ParseCall();
  bool Expect(char C, const char16_t* What);
  void ApplyOperator(char Operator, int32_t Position);
  void EmitOperator(char Operator, int32_t Position);
  void ApplyNegation();
  void AddConst(double X);
  void MulConst(double X);
  void FoldCall(TCalcFunc* Func, int32_t NameStart, int32_t NameLength);
  // Emitting with the trace.
  void Emit(int32_t Code, double Value = 0);
  void EmitCall(TCalcFunc* Func);
  void DropLast(int32_t Count = 1);
  bool IsLoad(int32_t Index) const;
  // The first command of the operand whose code ends just before End.
  int32_t OperandStart(int32_t End) const;

  int32_t Depth_ = 0;
};

// Runs Program on Stack (not cleared first: the caller sets Count to 0 and
// takes the result from Top when Count is 1). A program that never held a
// command answers true and leaves the stack alone; otherwise an empty stack
// gets Top 0.0 first. False when a command faulted or a value left on the
// stack is not finite; the stack is then as the run left it.
bool RunCalcProgram(const TCalcCmdList& Program, TCalcStack& Stack);
// The same for the commands Begin .. End of a program held elsewhere (a copy
// its owner keeps at hand); the commands' functions must still be alive.
bool RunCalcCommands(const TCalcCmd* Begin, const TCalcCmd* End, TCalcStack& Stack);

// A stack for commands that call no function and never hold more than
// kFixedCalcDepth values (CalcCommandsDepth): Push and Pop follow TCalcStack's
// rules, but the values below the top lie in the stack itself. Made in the
// caller's frame for one run, it needs no array on the heap, whose first
// write in a frame would be a cache miss of its own.
constexpr int32_t kFixedCalcDepth = 8;
struct TFixedCalcStack {
  double Items[kFixedCalcDepth - 1] = {};
  int32_t Count = 0;
  double Top = 0;

  // A value beyond the depth is a programming error (EAssertionFailed).
  void Push(double Value) {
    if (Count < 1) {
      Count = 1;
      Top = Value;
      return;
    }
    XYL_ASSERT(Count < kFixedCalcDepth, "TFixedCalcStack: too many values");
    Items[Count - 1] = Top;
    ++Count;
    Top = Value;
  }
  double Pop() {
    const double value = Top;
    if (Count > 1) {
      --Count;
      Top = Items[Count - 1];
    } else {
      Count = 0;
    }
    return value;
  }
};

// The most values Begin .. End hold on the stack at once (as TCalcStack
// counts them), or -1 when one of them calls a function.
int32_t CalcCommandsDepth(const TCalcCmd* Begin, const TCalcCmd* End);
// RunCalcCommands on a fixed stack, for commands CalcCommandsDepth allows
// (a call or a deeper program fails the run, as a programming error).
bool RunCalcCommands(const TCalcCmd* Begin, const TCalcCmd* End, TFixedCalcStack& Stack);

// A short command list without calls turned into straight-line register
// operations: the stack's depth before every command follows from the
// commands alone, so each value below the top gets a fixed slot, the top
// stays in a register, and the count and the checks of Push and Pop drop out
// of the run; a load followed at once by an operator becomes that operator
// with its operand in the op. The arithmetic is that of RunCalcCommands in
// the same order, so a result has the same bits.
//
// Only lists that run to exactly one value without ever popping more than
// they pushed compile (the compiler makes no others); such a list starts
// with a load, which the run takes first. A list that does not compile keeps
// its run on a stack. Source pointers are borrowed and must outlive the
// kernel. A kernel is a value; runs do not change it, so several threads may
// run one at once.
struct TCalcKernel {
  // As many as fit one cache line with a modifier's result (48 bytes in all).
  static constexpr int32_t kMaxOps = 7;
  static constexpr int32_t kMaxOperands = 5;
  // Operation codes: the low four bits of an op (all sixteen used, so the
  // run's dispatch needs no range check); the high four are the slot a push
  // saves the top in, or the slot of the left operand of a two-value
  // operator. A constant subtracted is added negated (the same bits).
  enum : uint8_t {
    kPush, kPushFrom,                        // slot := top; top := operand
    kNeg,                                    // top := -top
    kAdd, kSub, kMul, kDiv,                  // top := slot op top
    kAddC, kMulC, kDivC,                     // top := top op constant
    kCSub, kCDiv,                            // top := constant op top
    kAddFrom, kSubFrom, kMulFrom, kDivFrom,  // top := top op *source
  };
  union TOperand {
    double Value;
    const double* Source;
  };

  // Ops[0] is the first load (its code kPush or kPushFrom); the rest follow.
  uint8_t Ops[kMaxOps] = {};
  uint8_t OpCount = 0;  // 0: no kernel
  TOperand Operands[kMaxOperands] = {};

  bool IsEmpty() const { return OpCount == 0; }
  // Compiles Begin .. End; false (and an empty kernel) for a list that does
  // not compile or needs more ops or operands than a kernel holds.
  bool Compile(const TCalcCmd* Begin, const TCalcCmd* End);
  // Runs a compiled kernel: true with the value in Result when it is finite,
  // as a run on a stack answers true with one value left. Nothing allocated,
  // nothing thrown.
  inline bool Run(double& Result) const;
};
static_assert(sizeof(TCalcKernel) == 48, "a kernel and a modifier's result share a cache line");

inline bool TCalcKernel::Run(double& Result) const {
  double slots[kFixedCalcDepth - 1];
  double top = Ops[0] == kPushFrom ? *Operands[0].Source : Operands[0].Value;
  const TOperand* operand = Operands + 1;
  for (int32_t i = 1; i < OpCount; ++i) {
    const uint8_t op = Ops[i];
    double& slot = slots[op >> 4];
    switch (op & 15) {
      case kPush: slot = top; top = operand++->Value; break;
      case kPushFrom: slot = top; top = *operand++->Source; break;
      case kNeg: top = -top; break;
      case kAdd: top = slot + top; break;
      case kSub: top = slot - top; break;
      case kMul: top = slot * top; break;
      case kDiv: top = slot / top; break;
      case kAddC: top = top + operand++->Value; break;
      case kMulC: top = top * operand++->Value; break;
      case kDivC: top = top / operand++->Value; break;
      case kCSub: top = operand++->Value - top; break;
      case kCDiv: top = operand++->Value / top; break;
      case kAddFrom: top = top + *operand++->Source; break;
      case kSubFrom: top = top - *operand++->Source; break;
      case kMulFrom: top = top * *operand++->Source; break;
      case kDivFrom: top = top / *operand++->Source; break;
    }
  }
  Result = top;
  return std::isfinite(top);
}

// While set, the compiler reports every step: each emitted command (its name,
// then a blank and its value or its function's name), "--nocmd--" for an empty
// program, "/drop" or "/drop(N)" for removed commands, "(mulc 1 \drop)" and
// "(addc 0 \drop)" for left-out ones, "unknown operator X". Unset by default;
// set it only while no formula is being compiled elsewhere.
using TCalcTraceHook = void (*)(const std::string& Text);
TCalcTraceHook SetCalcTraceHook(TCalcTraceHook Hook);

}  // namespace scene
