/*
 * Compiles a text expression into a list of postfix commands and runs them on a stack of doubles.
 * A recursive descent parser pulls tokens one at a time and emits commands as soon as an
 * operator's operands are complete, folding constants and merging them into neighbouring commands
 * on the way. The command list shares its storage between copies until one is changed, and owns a
 * reference to every function it calls. RunCommands executes a finished program, while TCalcKernel
 * packs short programs without calls into a compact form. Parsing methods signal failure through
 * their result and ErrorCode, and Compile empties the program when it fails.
 */
#include "scene/calc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/hook_registry.h"
#include "core/utf8.h"

namespace scene {

// --- commands --------------------------------------------------------------------------------

namespace {

// How many stack values a command consumes, indexed by its code. The forms with a built-in
// constant take one, since their other operand is in the command.
constexpr int32_t kOperandCounts[ccCall] = {0, 1, 2, 2, 2, 2, 1, 1, 1, 1};
std::atomic<TCalcTraceHook> g_TraceHook{nullptr};

// A call command owns one reference to its function. Resetting the code afterwards makes a second
// release of the same slot harmless.
void ReleaseCommand(TCalcCmd& Cmd) {
  if (Cmd.Code >= ccCall) core::Free(Cmd.Func);
  Cmd.Code = 0;
  Cmd.Value = 0;
}

}  // namespace

bool CalcCmdHasValue(int32_t Code) {
  return Code == ccLoad || Code == ccAddC || Code == ccMulC || Code == ccCSub || Code == ccCDiv;
}

int32_t CalcCmdOperands(int32_t Code) {
  if (Code == ccLoadFrom) return 0;
  // A call's code carries its parameter count: ccCall + 2 is a call that takes two values.
  return Code >= ccCall ? Code - ccCall : kOperandCounts[Code];
}

std::string CalcCmdName(int32_t Code) {
  static const char* const kNames[ccCall] = {"load", "neg",  "add",  "sub",  "mul",
                                             "div",  "addc", "mulc", "csub", "cdiv"};
  if (Code == ccLoadFrom) return "loadfrom";
  if (Code >= 0 && Code < ccCall) return kNames[Code];
  if (Code == ccCall) return "call";
  return std::string("call(").append(std::to_string(int64_t(Code) - ccCall)).append(")");
}

TCalcCmdList::TStore::~TStore() {
  // Slots from Count up own nothing, so the loop stops there.
  for (int32_t i = 0; i < Count; ++i) ReleaseCommand(Items[size_t(i)]);
}

// Gives storage that this list alone holds, with space for Room more commands. Changes to the
// commands must go through here, or other lists sharing the store would change as well. Capacity
// starts at 16 and doubles: 16 commands and one more move to a store of 32.
TCalcCmdList::TStore& TCalcCmdList::Writable(int32_t Room) {
  const int32_t count = Store_ ? Store_->Count : 0;
  const int32_t capacity = Store_ ? Store_->Capacity : 0;
  if (Store_ && Store_.use_count() == 1 && count + Room <= capacity) return *Store_;
  int32_t wanted = std::max(capacity, 16);
  while (wanted < count + Room) wanted *= 2;
  auto store = std::make_shared<TStore>();
  store->Items = std::make_unique<TCalcCmd[]>(size_t(wanted));
  store->Capacity = wanted;
  if (Store_) {
    // The raw copy duplicates function pointers without counting them; the two branches below
    // settle who owns the references.
    std::memcpy(static_cast<void*>(store->Items.get()), Store_->Items.get(),
                sizeof(TCalcCmd) * size_t(count));
    if (Store_.use_count() == 1) {
      Store_->Count = 0;  // the commands (and their references) moved over
    } else {
      // The old store lives on in other lists and keeps its references, so the copy needs its own.
      for (int32_t i = 0; i < count; ++i)
        if (store->Items[size_t(i)].Code >= ccCall) store->Items[size_t(i)].Func->_AddRef();
    }
    store->Count = count;
  }
  Store_ = std::move(store);
  return *Store_;
}

int32_t TCalcCmdList::Add(int32_t Code, double Value) {
  TStore& store = Writable(1);
  TCalcCmd& cmd = store.Items[size_t(store.Count)];
  cmd.Code = Code;
  cmd.Value = Value;
  return store.Count++;
}

// The list takes its own reference, so the caller may let go of the function afterwards.
int32_t TCalcCmdList::AddCall(TCalcFunc* Func) {
  XYL_ASSERT(Func != nullptr, "TCalcCmdList.AddCall: no function");
  TStore& store = Writable(1);
  TCalcCmd& cmd = store.Items[size_t(store.Count)];
  cmd.Code = ccCall + Func->ParamCount;
  cmd.Func = Func;
  Func->_AddRef();
  return store.Count++;
}

bool TCalcCmdList::Delete(int32_t Index) {
  if (!Store_ || Index < 0 || Index >= Store_->Count) return false;
  // A shared store is copied here first. The order of commands stays the same, so Index still
  // fits.
  TStore& store = Writable(0);
  // The reference has to go before the move below overwrites the slot.
  ReleaseCommand(store.Items[size_t(Index)]);
  std::memmove(static_cast<void*>(&store.Items[size_t(Index)]), &store.Items[size_t(Index) + 1],
               sizeof(TCalcCmd) * size_t(store.Count - Index - 1));
  --store.Count;
  // After the move the last slot repeats its neighbour's bytes. It is blanked without a release,
  // because the reference moved along with the command.
  store.Items[size_t(store.Count)] = TCalcCmd();
  return true;
}

// A sole owner keeps its storage for the next program. A shared store is left to the other lists
// and replaced by an empty one of the same capacity.
void TCalcCmdList::Clear() {
  if (!Store_) return;
  if (Store_.use_count() == 1) {
    for (int32_t i = 0; i < Store_->Count; ++i) ReleaseCommand(Store_->Items[size_t(i)]);
    Store_->Count = 0;
    return;
  }
  auto store = std::make_shared<TStore>();
  store->Items = std::make_unique<TCalcCmd[]>(size_t(Store_->Capacity));
  store->Capacity = Store_->Capacity;
  Store_ = std::move(store);
}

XYL_DECLARE_HOOK(g_CalcTraceHook, "scene::SetCalcTraceHook");
TCalcTraceHook SetCalcTraceHook(TCalcTraceHook Hook) {
  if (Hook) g_CalcTraceHook.MarkInstalled();
  // The previous hook is returned, so a caller can put it back later.
  return g_TraceHook.exchange(Hook);
}

// --- errors ----------------------------------------------------------------------------------

std::u16string_view CalcErrorName(int32_t Code) {
  switch (Code) {
    case ceNoError:
      return u"No Error";
    case ceExpected:
      return u"Expected";
    case ceInvalidNumber:
      return u"Invalid Number Format";
    case ceDivisionByZero:
      return u"Division by Zerro";
    case ceUnknownName:
      return u"Unknown Function or Variable";
    case ceCallError:
      return u"Function Call Error";
    default:
      return u"";
  }
}

void TExpressionParser::SetError(int32_t Code, core::UString Text) {
  ErrorCode = Code;
  ErrorText = std::move(Text);
}

// --- tokens ----------------------------------------------------------------------------------

namespace {

bool IsDigit(uint8_t C) { return C >= '0' && C <= '9'; }
bool IsLetter(uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }

void Trace(const std::string& Text) {
  if (const TCalcTraceHook hook = g_TraceHook.load(std::memory_order_relaxed)) hook(Text);
}
bool Tracing() { return g_TraceHook.load(std::memory_order_relaxed) != nullptr; }

}  // namespace

// Reads on from the end of the last token and leaves the new one in TokenStart up to, but not
// including, TokenEnd. Bytes below 33 count as blanks. An unknown character still gives true with
// tkUnknown; the grammar rejects it where it expects something else.
bool TExpressionParser::NextToken() {
  if (ErrorCode != ceNoError) return false;
  const uint8_t* text = Text.Data();
  int32_t pos = TokenEnd;
  while (pos < TextEnd && text[pos] < 33) ++pos;
  TokenStart = pos;
  if (pos >= TextEnd) {
    TokenEnd = pos;
    TokenKind = tkEnd;
    return true;
  }
  const uint8_t c = text[pos];
  if (std::strchr("()*+,-/", c) && c != 0) {
    TokenKind = tkOperator;
    TokenEnd = pos + 1;
  } else if (IsDigit(c)) {
    // A sign is not part of a number: "-3" arrives as an operator and a number, and ParseFactor
    // joins them.
    TokenKind = tkNumber;
    while (pos < TextEnd && IsDigit(text[pos])) ++pos;
    if (pos < TextEnd && text[pos] == '.') {
      ++pos;
      while (pos < TextEnd && IsDigit(text[pos])) ++pos;
    }
    if (pos < TextEnd && (text[pos] == 'E' || text[pos] == 'e')) {
      ++pos;
      // Once an "e" follows the digits an exponent is required, so "2e5" and "2e-5" are numbers
      // while "2e" and "2e+" are errors.
      if (pos < TextEnd && (text[pos] == '+' || text[pos] == '-')) ++pos;
      if (pos >= TextEnd || !IsDigit(text[pos])) {
        TokenEnd = pos;
        TokenKind = tkUnknown;
        SetError(ceInvalidNumber);
        return false;
      }
      while (pos < TextEnd && IsDigit(text[pos])) ++pos;
    }
    TokenEnd = pos;
  } else if (IsLetter(c)) {
    // Dots and digits are allowed after the first character, so "a.b1" is one name.
    TokenKind = tkName;
    ++pos;
    while (pos < TextEnd && (IsLetter(text[pos]) || IsDigit(text[pos]) || text[pos] == '.')) ++pos;
    TokenEnd = pos;
  } else {
    TokenKind = tkUnknown;
    TokenEnd = pos + 1;
  }
  return true;
}

bool TExpressionParser::TokenIs(char C) const {
  // After an error this is false for every character, which ends the operator loops of the
  // grammar.
  return ErrorCode == ceNoError && TokenKind == tkOperator && Text.Data()[TokenStart] == uint8_t(C);
}

bool TExpressionParser::Expect(char C, const char16_t* What) {
  if (TokenIs(C)) return true;
  SetError(ceExpected, What);
  return false;
}

// --- emitting --------------------------------------------------------------------------------

void TExpressionParser::Emit(int32_t Code, double Value) {
  Program.Add(Code, Value);
  // The check comes first so that no trace text is built while no hook is set.
  if (Tracing()) {
    std::string line = CalcCmdName(Code);
    if (CalcCmdHasValue(Code)) line.append(" ").append(core::FloatToByteString(Value, 16).View());
    Trace(line);
  }
}

void TExpressionParser::EmitCall(TCalcFunc* Func) {
  Program.AddCall(Func);
  if (Tracing())
    Trace(CalcCmdName(ccCall + Func->ParamCount)
              .append(" ")
              .append(Func->Name.IsEmpty() ? "???" : Func->Name.View()));
}

void TExpressionParser::DropLast(int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    Program.Delete(Program.Count() - 1);
    Trace("/drop");
  }
}

bool TExpressionParser::IsLoad(int32_t Index) const {
  return Index >= 0 && Index < Program.Count() && Program[Index].Code == ccLoad;
}

// Finds where the operand that ends just before End begins, by walking back until one value is
// accounted for. For load, load, add and End 3, the add raises the pending count from 1 to 2 and
// the loads lower it to 1 and 0, which gives index 0.
int32_t TExpressionParser::OperandStart(int32_t End) const {
  int32_t pending = 1;
  for (int32_t i = End - 1; i >= 0; --i) {
    pending += CalcCmdOperands(Program[i].Code) - 1;
    if (pending <= 0) return i;
  }
  return 0;
}

// --- code generation -------------------------------------------------------------------------

void TExpressionParser::AddConst(double X) {
  // Adds X to the value the program leaves, merging it into the last command where possible: (x +
  // 2) + 3 becomes addc 5, (5 - x) + 3 becomes csub 8, and -x + 3 becomes csub 3.
  int32_t code = ccAddC;
  const int32_t last = Program.Count() - 1;
  if (last >= 0) {
    const TCalcCmd& l = Program[last];
    if (l.Code == ccAddC || l.Code == ccCSub) {
      // The reference l points into the program, so its value and code are taken before DropLast
      // removes the command.
      X += l.Value;
      code = l.Code;
      DropLast();
    } else if (l.Code == ccNeg) {
      code = ccCSub;
      DropLast();
    }
  }
  // An addition this close to zero is left out altogether, but a csub of zero still has to change
  // the sign: (5 - x) - 5 becomes a plain neg.
  if (std::fabs(X) < 1e-8) {
    if (code == ccAddC) {
      Trace("(addc 0 \\drop)");
      return;
    }
    code = ccNeg;
    X = 0;
  }
  Emit(code, X);
}

void TExpressionParser::MulConst(double X) {
  // The counterpart of AddConst for factors: (x * 2) * 3 becomes mulc 6, (6 / x) * 2 becomes cdiv
  // 12, and -x * 3 becomes mulc -3.
  int32_t code = ccMulC;
  const int32_t last = Program.Count() - 1;
  if (last >= 0) {
    const TCalcCmd& l = Program[last];
    if (l.Code == ccMulC || l.Code == ccCDiv) {
      X *= l.Value;
      code = l.Code;
      DropLast();
    } else if (l.Code == ccNeg) {
      X = -X;
      DropLast();
    }
  }
  // A factor of 1 disappears and a factor of -1 becomes neg. A cdiv keeps its constant, as
  // dividing it by the operand is still needed.
  if (code == ccMulC) {
    if (std::fabs(X - 1) < 1e-8) {
      Trace("(mulc 1 \\drop)");
      return;
    }
    if (std::fabs(X + 1) < 1e-8) {
      code = ccNeg;
      X = 0;
    }
  }
  Emit(code, X);
}

void TExpressionParser::ApplyNegation() {
  const int32_t last = Program.Count() - 1;
  // A constant simply changes its sign, so it remains a load that later operators can fold.
  if (IsLoad(last)) {
    const double value = -Program[last].Value;
    DropLast();
    Emit(ccLoad, value);
  } else {
    Emit(ccNeg);
  }
}

void TExpressionParser::ApplyOperator(char Operator, int32_t Position) {
  EmitOperator(Operator, Position);
  // A folded constant, and a constant merged into an immediate operand
  // (x+1e308+1e308, x/1e-320), can leave the range of a double; such a
  // program could never give a number.
  const int32_t last = Program.Count() - 1;
  if (ErrorCode == ceNoError && last >= 0 && CalcCmdHasValue(Program[last].Code) &&
      !std::isfinite(Program[last].Value)) {
    // Moves the reported error position back to the operator, since the parser has already read
    // past the right operand.
    TokenStart = Position;
    SetError(ceCallError, core::UString(1, char16_t(Operator)));
  }
}

void TExpressionParser::EmitOperator(char Operator, int32_t Position) {
  const int32_t count = Program.Count();
  // The left operand ends right before the right one starts. For 2 * (x + 1) the right operand
  // starts at index 1, and the load at index 0 is the whole left operand.
  const int32_t rightStart = OperandStart(count);
  const bool rightConst = IsLoad(count - 1);
  const bool leftConst = IsLoad(rightStart - 1);
  // Both constants are copied out now, because the branches below delete their commands before
  // using them.
  const double right = rightConst ? Program[count - 1].Value : 0;
  const double left = leftConst ? Program[rightStart - 1].Value : 0;
  // Removes the constant left operand from the middle of the program.
  auto dropLeft = [&] {
    const int32_t distance = Program.Count() - rightStart;
    Program.Delete(rightStart - 1);
    Trace(std::string("/drop(").append(std::to_string(distance)).append(")"));
  };
  auto fold = [&](double Value) {
    DropLast(2);
    Emit(ccLoad, Value);
  };
  switch (Operator) {
    case '+':
      if (leftConst && rightConst) return fold(left + right);
      // The load must be gone before AddConst runs, as that looks at the last command to find
      // something to merge with.
      if (rightConst) return DropLast(), AddConst(right);
      // Addition can swap its operands, so 2 + (x + 3) drops the 2 and ends as addc 5.
      if (leftConst) return dropLeft(), AddConst(left);
      return Emit(ccAdd);
    case '-':
      if (leftConst && rightConst) return fold(left - right);
      if (rightConst) return DropLast(), AddConst(-right);
      // Subtraction cannot swap them; csub keeps the left constant and subtracts the stack's top
      // from it.
      if (leftConst) return dropLeft(), Emit(ccCSub, left);
      return Emit(ccSub);
    case '*':
      if (leftConst && rightConst) return fold(left * right);
      if (rightConst) return DropLast(), MulConst(right);
      if (leftConst) return dropLeft(), MulConst(left);
      return Emit(ccMul);
    case '/':
      // A constant zero divisor is refused while compiling. A divisor that becomes zero during a
      // run gives a result that is not finite, which RunCommands reports.
      if (rightConst && right == 0) {
        TokenStart = Position;
        return SetError(ceDivisionByZero);
      }
      if (leftConst && rightConst) return fold(left / right);
      // Division by a constant turns into a factor: x / 4 becomes mulc 0.25 and can merge with
      // factors before it.
      if (rightConst) return DropLast(), MulConst(1 / right);
      if (leftConst) return dropLeft(), Emit(ccCDiv, left);
      return Emit(ccDiv);
    default:
      Trace(std::string("unknown operator ") + Operator);
      TokenStart = Position;
      return SetError(ceUnknownName);
  }
}

void TExpressionParser::FoldCall(TCalcFunc* Func, int32_t NameStart, int32_t NameLength) {
  const int32_t params = Func->ParamCount;
  const int32_t count = Program.Count();
  // Counts the constant arguments from the last one backwards: for f(x, 2, 3) it is 2, for f(2, x)
  // it is 0, as the commands for x stand at the end.
  int32_t constants = 0;
  while (constants < params && IsLoad(count - 1 - constants)) ++constants;
  TCalcStack stack;
  // Pushed in program order, so the last argument is on top, just as in a run.
  for (int32_t i = count - constants; i < count; ++i) stack.Push(Program[i].Value);
  auto callError = [&] {
    // The error points at the function's name, as the current token is already beyond the
    // arguments.
    TokenStart = NameStart;
    SetError(ceCallError, Text.ToStr(NameStart, NameLength));
  };
  // With all arguments constant the call is made now and replaced by its result. A foldable
  // function without parameters takes this way too and becomes a load.
  if (constants == params) {
    double value = 0;
    try {
      Func->Execute(stack);
      value = stack.Top;
    } catch (const std::exception&) {
      return callError();
    }
    if (!std::isfinite(value)) return callError();
    DropLast(constants);
    return Emit(ccLoad, value);
  }
  if (constants > 0) {
    core::TRef<TCalcFunc> replacement;
    bool replaced = false;
    try {
      // With some constants at the end the function may offer a replacement that has them built
      // in.
      replaced = Func->Optimize(stack, replacement);
    } catch (const std::exception&) {
      return callError();
    }
    if (replaced && replacement) {
      XYL_ASSERT(replacement->ParamCount < params,
                 "TExpressionParser: a replacement must take fewer parameters");
      // The constants absorbed are removed: a replacement with one parameter for a function with
      // three drops the last two loads.
      DropLast(params - replacement->ParamCount);
      return EmitCall(replacement.Get());
    }
  }
  EmitCall(Func);
}

// --- the grammar -----------------------------------------------------------------------------

bool TExpressionParser::ParseExpression() {
  // Parentheses and call arguments both come back through here, so this one count limits the depth
  // of the recursion.
  if (Depth_ >= kMaxCalcNesting) {
    SetError(ceExpected, u"Expression");
    return false;
  }
  ++Depth_;
  bool ok = ParseTerm();
  // Applying the operator inside the loop makes it group from the left: 8 - 3 - 2 is (8 - 3) - 2 =
  // 3.
  while (ok && (TokenIs('+') || TokenIs('-'))) {
    const char op = char(Text.Data()[TokenStart]);
    // Kept for error reports, since NextToken moves TokenStart on.
    const int32_t position = TokenStart;
    ok = NextToken() && ParseTerm();
    if (ok) {
      ApplyOperator(op, position);
      ok = ErrorCode == ceNoError;
    }
  }
  --Depth_;
  return ok;
}

// Products are finished here before ParseExpression sees the next sum operator, which gives them
// their precedence.
bool TExpressionParser::ParseTerm() {
  bool ok = ParseFactor();
  while (ok && (TokenIs('*') || TokenIs('/'))) {
    const char op = char(Text.Data()[TokenStart]);
    const int32_t position = TokenStart;
    ok = NextToken() && ParseFactor();
    if (ok) {
      ApplyOperator(op, position);
      ok = ErrorCode == ceNoError;
    }
  }
  return ok;
}

bool TExpressionParser::ParseFactor() {
  // Signs are counted and applied after the factor, because the negation has to follow its operand
  // in the program. An even number cancels out: --2 is 2.
  int32_t minus = 0;
  while (TokenIs('+') || TokenIs('-')) {
    if (TokenIs('-')) ++minus;
    if (!NextToken()) return false;
  }
  if (TokenIs('(')) {
    if (!NextToken() || !ParseExpression()) return false;
    if (!Expect(')', u"Operator or \")\"")) return false;
    if (!NextToken()) return false;
  } else if (!ParsePrimary()) {
    return false;
  }
  if (minus % 2 == 1) ApplyNegation();
  return true;
}

bool TExpressionParser::ParsePrimary() {
  if (ErrorCode != ceNoError) return false;
  if (TokenKind == tkNumber) {
    // NaN as the default brings unreadable text and numbers out of range to the same check below.
    const double value =
        Text.ToFloatDef(std::numeric_limits<double>::quiet_NaN(), TokenStart, TokenEnd - TokenStart);
    if (!std::isfinite(value)) {
      SetError(ceInvalidNumber);
      return false;
    }
    Emit(ccLoad, value);
    return NextToken();
  }
  if (TokenKind == tkName) return ParseCall();
  SetError(ceExpected, u"Expression");
  return false;
}

bool TExpressionParser::ParseCall() {
  // The range of the name is saved before the next token replaces it; FoldCall needs it for its
  // errors.
  const int32_t nameStart = TokenStart, nameLength = TokenEnd - TokenStart;
  core::TRef<TCalcFunc> func;
  // The caller's resolver is asked first, so its names take precedence over the built-in
  // functions.
  if (OnGetFunction) func = OnGetFunction(Text, nameStart, nameLength);
  if (!func) func = FindCalcFunctionRange(Text, nameStart, nameLength);
  if (!func) {
    SetError(ceUnknownName);
    return false;
  }
  // The result matters directly just for a function without parameters. Otherwise Expect fails by
  // itself after a token error.
  const bool read = NextToken();
  const int32_t params = func->ParamCount;
  if (params > 0) {
    if (!Expect('(', u"(")) return false;
    if (!NextToken() || !ParseExpression()) return false;
    // Exactly ParamCount arguments are required, and their commands are left in the program in the
    // order written.
    for (int32_t i = 1; i < params; ++i) {
      if (!Expect(',', u",")) return false;
      if (!NextToken() || !ParseExpression()) return false;
    }
    if (!Expect(')', u")")) return false;
    if (!NextToken()) return false;
  } else if (!read) {
    return false;
  }
  if (func->Foldable)
    FoldCall(func.Get(), nameStart, nameLength);
  else
    EmitCall(func.Get());
  return ErrorCode == ceNoError;
}

bool TExpressionParser::Compile(int32_t Start, int32_t Length, TGetFunctionEvent Resolver) {
  Program.Clear();
  OnGetFunction = Resolver;
  const int32_t length = Text.Length();
  Start = std::clamp(Start, 0, length);
  // The sum is made in 64 bits, so a very large Length cannot overflow: with 10 characters and
  // Start 4 the end is at most 10.
  TextEnd = int32_t(std::min<int64_t>(length, int64_t(Start) + std::max(Length, 0)));
  TokenStart = TokenEnd = Start;
  TokenKind = tkEnd;
  SetError(ceNoError);
  Depth_ = 0;
  bool ok = NextToken() && ParseExpression();
  // A complete expression followed by more text is an error: in "2 3" an operator is missing.
  if (ok && TokenKind != tkEnd) {
    SetError(ceExpected, u"Operator");
    ok = false;
  }
  // A failed compilation leaves no partial program to run.
  if (!ok) Program.Clear();
  if (Program.Count() == 0) Trace("--nocmd--");
  OnGetFunction = nullptr;
  return ok;
}

// --- running ---------------------------------------------------------------------------------

bool RunCalcProgram(const TCalcCmdList& Program, TCalcStack& Stack) {
  // A list without storage counts as a successful run and leaves the stack as it was.
  if (!Program.HasArray()) return true;
  return RunCalcCommands(Program.Items(), Program.Items() + Program.Count(), Stack);
}

namespace {

// One run for both kinds of stack: the same operations in the same order.
template <class TStack>
bool RunCommands(const TCalcCmd* Begin, const TCalcCmd* End, TStack& Stack) {
  // Brings an empty stack to a defined state first, as commands such as neg or addc work on Top
  // without checking Count.
  if constexpr (std::is_same_v<TStack, TCalcStack>) {
    if (Stack.Items.empty()) {
      Stack.Count = 0;
      Stack.Top = 0;
    } else if (Stack.Count == 0) {
      Stack.Top = 0;
    }
  } else if (Stack.Count == 0) {
    Stack.Top = 0;
  }
  const TCalcCmd* cmd = Begin;
  const TCalcCmd* const end = End;
  try {
    for (; cmd != end; ++cmd) {
      switch (cmd->Code) {
        case ccLoad:
          Stack.Push(cmd->Value);
          break;
        case ccLoadFrom:
          Stack.Push(*cmd->Source);
          break;
        case ccNeg:
          Stack.Top = -Stack.Top;
          break;
        case ccAdd: {
          // The right operand is on top. Once it is popped, Top holds the left operand and takes
          // the result.
          const double b = Stack.Pop();
          Stack.Top += b;
          break;
        }
        case ccSub: {
          const double b = Stack.Pop();
          Stack.Top -= b;
          break;
        }
        case ccMul: {
          const double b = Stack.Pop();
          Stack.Top *= b;
          break;
        }
        case ccDiv: {
          const double b = Stack.Pop();
          Stack.Top /= b;
          break;
        }
        case ccAddC:
          Stack.Top += cmd->Value;
          break;
        case ccMulC:
          Stack.Top *= cmd->Value;
          break;
        case ccCSub:
          // The reversed forms have the constant on the left: csub 5 with 2 on top gives 3.
          Stack.Top = cmd->Value - Stack.Top;
          break;
        case ccCDiv:
          Stack.Top = cmd->Value / Stack.Top;
          break;
        default:
          if constexpr (std::is_same_v<TStack, TCalcStack>) {
            // The remaining codes are calls; the function takes its arguments from the stack
            // itself.
            cmd->Func->Execute(Stack);
          } else {
            XYL_ASSERT(false, "TFixedCalcStack: a program with calls");
          }
          break;
      }
    }
  } catch (const std::exception&) {
    // A function that throws ends the run at once, and the stack keeps what it held at that
    // moment.
    return false;
  }
  // Floating-point exceptions are masked: a division by zero or a function
  // outside its domain gives an infinity or NaN, which must not reach the
  // matrices and positions computed from the result.
  return Stack.Count == 0 || std::isfinite(Stack.Top);
}

}  // namespace

// The dispatch loop is the run's whole cost: starting on a cache line, its
// branches and jump targets sit alike in every build, whatever else the
// library holds (placed by the linker alone, its speed moved by a tenth from
// one build to the next).
[[gnu::aligned(64)]] bool RunCalcCommands(const TCalcCmd* Begin, const TCalcCmd* End, TCalcStack& Stack) {
  return RunCommands(Begin, End, Stack);
}

bool RunCalcCommands(const TCalcCmd* Begin, const TCalcCmd* End, TFixedCalcStack& Stack) {
  return RunCommands(Begin, End, Stack);
}

// Finds the largest number of values the program holds at once, or -1 when it contains a call. For
// load, load, add, load, mul the count runs 1, 2, 1, 2, 1, so the result is 2.
int32_t CalcCommandsDepth(const TCalcCmd* Begin, const TCalcCmd* End) {
  int32_t count = 0, most = 0;
  for (const TCalcCmd* cmd = Begin; cmd != End; ++cmd) {
    if (cmd->Code == ccLoad || cmd->Code == ccLoadFrom) {
      count = count < 1 ? 1 : count + 1;
      most = std::max(most, count);
    } else if (cmd->Code >= ccAdd && cmd->Code <= ccDiv) {
      count = count > 1 ? count - 1 : 0;  // one Pop; the result replaces the top
    } else if (cmd->Code < 0 || cmd->Code >= ccCall) {
      return -1;
    }
  }
  return most;
}

bool TCalcKernel::Compile(const TCalcCmd* Begin, const TCalcCmd* End) {
  // Both tables are indexed by add, sub, mul, div. Subtracting a constant uses kAddC as well, with
  // the constant's sign turned below.
  static constexpr uint8_t kWithConstant[] = {kAddC, kAddC, kMulC, kDivC};
  static constexpr uint8_t kWithSource[] = {kAddFrom, kSubFrom, kMulFrom, kDivFrom};
  *this = TCalcKernel();
  // Built aside and copied over at the end, so a failure leaves this kernel empty and not half
  // filled.
  TCalcKernel k;
  int32_t count = 0, ops = 0, operands = 0;
  // The op with its slot, and the operand it takes (if Takes).
  auto emit = [&](uint8_t Code, int32_t Slot, bool Takes, TOperand Operand) {
    if (ops == kMaxOps || (Takes && operands == kMaxOperands)) return false;
    // The code sits in the low four bits and the slot above them: slot 2 adds 2 << 4 = 32.
    k.Ops[ops++] = uint8_t(Code | Slot << 4);
    if (Takes) k.Operands[operands++] = Operand;
    return true;
  };
  auto isOperator = [](int32_t Code) { return Code >= ccAdd && Code <= ccDiv; };
  for (const TCalcCmd* cmd = Begin; cmd != End; ++cmd) {
    const int32_t code = cmd->Code;
    TOperand operand;
    operand.Value = cmd->Value;
    if (code == ccLoadFrom) operand.Source = cmd->Source;
    bool ok;
    if (code == ccLoad || code == ccLoadFrom) {
      // A stack of kFixedCalcDepth values refuses one more, taken at once
      // by an operator or not.
      if (count >= kFixedCalcDepth) return false;
      const bool from = code == ccLoadFrom;
      // A load followed directly by an operator becomes one op on the top value. The operator is
      // skipped and the count stays, as the pair leaves as many values as before.
      if (count >= 1 && cmd + 1 != End && isOperator(cmd[1].Code)) {
        const int32_t which = cmd[1].Code - ccAdd;
        // A constant can be negated here, but a value read through a source is not known until the
        // run, so it keeps a subtraction of its own.
        if (!from && cmd[1].Code == ccSub) operand.Value = -operand.Value;
        ok = emit(from ? kWithSource[which] : kWithConstant[which], 0, true, operand);
        ++cmd;
      } else {
        // The first load has no top to save (its slot is never read).
        ok = emit(from ? kPushFrom : kPush, count >= 1 ? count - 1 : 0, true, operand);
        ++count;
      }
    } else if (count < 1) {
      return false;  // an operation on an empty stack
    } else if (code == ccNeg) {
      ok = emit(kNeg, 0, false, operand);
    } else if (isOperator(code)) {
      if (count < 2) return false;
      // The left operand is in the slot where the second load saved it: that load ran with a count
      // of 1 and used slot 0, and the operator now sees 2 and reads 2 - 2 = 0.
      ok = emit(uint8_t(kAdd + (code - ccAdd)), count - 2, false, operand);
      --count;
    } else if (code == ccAddC || code == ccMulC || code == ccCSub || code == ccCDiv) {
      const uint8_t op = code == ccAddC ? kAddC : code == ccMulC ? kMulC : code == ccCSub ? kCSub : kCDiv;
      ok = emit(op, 0, true, operand);
    } else {
      return false;  // calls
    }
    if (!ok) return false;
  }
  // A program must leave exactly one value; an empty one is refused here too.
  if (count != 1) return false;
  k.OpCount = uint8_t(ops);
  *this = k;
  return true;
}

}  // namespace scene
