/*
 * Checks the calculator's value stack, its registry of named functions, its built-in functions and
 * its random numbers. Formulas go through CompileText into a parser, and the tests then either
 * read the folded constant from the first command of its program or run the program on a stack and
 * read Top. Most expected values of the built-ins come from a Python process started once for the
 * whole table, so that test needs python3 on the path. The registry is shared by the process, and
 * functions registered here are not taken out again.
 */
#include "scene/calc_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scene/calc.h"
#include "scene/tests/calc_test_support.h"

namespace scene {
namespace {

using test_support::CommandOutput;
using test_support::CompileText;

TEST(CalcStack, PushAndPop) {
  TCalcStack stack;
  stack.Push(1);
  EXPECT_EQ(stack.Count, 1);
  // Top holds the newest value and Items the ones below it, so ten values need nine places: the
  // array grows from 8 to 16.
  EXPECT_TRUE(stack.Items.empty());  // the first value is only the top
  stack.Push(2);
  ASSERT_EQ(stack.Items.size(), 8u);
  EXPECT_EQ(stack.Items[0], 1);
  for (int i = 3; i <= 10; ++i) stack.Push(i);
  EXPECT_EQ(stack.Items.size(), 16u);
  EXPECT_EQ(stack.Count, 10);
  for (int i = 10; i >= 2; --i) EXPECT_EQ(stack.Pop(), i);
  EXPECT_EQ(stack.Count, 1);
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(stack.Count, 0);
  EXPECT_EQ(stack.Top, 1);  // left as it was
  // Popping an empty stack is allowed: the count stays at 0 and does not go negative.
  stack.Pop();
  EXPECT_EQ(stack.Count, 0);
}

TEST(CalcStack, PopPoint) {
  TCalcStack stack;
  stack.Push(9);
  stack.Push(0.25);
  stack.Push(0.5);
  // Y was pushed last and so comes off first. Both values are exact in single precision, which
  // allows the plain comparison.
  const core::TFloatPoint p = stack.PopPoint();
  EXPECT_EQ(p.X, 0.25f);
  EXPECT_EQ(p.Y, 0.5f);
  EXPECT_EQ(stack.Count, 1);
  EXPECT_EQ(stack.Top, 9);
  EXPECT_THROW(stack.PopPoint(), core::EAssertionFailed);
  // One more value makes a pair with the 9, so this also shows that the refused call had taken
  // nothing off.
  stack.Push(1);
  stack.PopPoint();
  EXPECT_EQ(stack.Count, 0);
}

TEST(CalcRegistry, NamesWithoutCase) {
  const core::TRef<TCalcFunc> pi = FindCalcFunction(u"Pi");
  ASSERT_TRUE(pi);
  EXPECT_EQ(FindCalcFunction(u"pi").Get(), pi.Get());
  EXPECT_EQ(FindCalcFunction(u"PI").Get(), pi.Get());
  const core::TByteString text = core::TByteString::FromString("2*pI+1");
  // Start and length count from zero: in "2*pI+1" the two characters from index 2 are "pI".
  EXPECT_EQ(FindCalcFunctionRange(text, 2, 2).Get(), pi.Get());
  EXPECT_FALSE(FindCalcFunction(u"Pie"));
  EXPECT_FALSE(FindCalcFunction(u""));
  EXPECT_FALSE(FindCalcFunctionRange(text, 2, 0));
  for (const char16_t* name :
       {u"Sin",   u"Cos", u"Tan", u"Cotan", u"ArcSin", u"ArcCos", u"ArcTan", u"ArcTan2", u"Hypot", u"Sqrt",
        u"Power", u"Pow", u"Sqr", u"Abs",   u"Frac",   u"Round",  u"Trunc",  u"Ceil",    u"Lerp",  u"Rnd"})
    EXPECT_TRUE(FindCalcFunction(name)) << core::UTF16ToUTF8(name);
  // Folding Rnd would freeze one draw into the compiled program.
  EXPECT_FALSE(FindCalcFunction(u"Rnd")->Foldable);
  EXPECT_EQ(FindCalcFunction(u"Lerp")->ParamCount, 3);
}

TEST(CalcRegistry, ALaterFunctionHidesAnEarlierOne) {
  // The names differ only in case, including the accented letter, so both land on one key and case
  // folding must reach beyond ASCII.
  const core::TRef<TMathConst> first = CreateCalcConst(u"Answer\u00c9", 41);
  const core::TRef<TMathConst> second = CreateCalcConst(u"answer\u00e9", 42);
  RegisterCalcFunction(first.Get());
  EXPECT_EQ(first->RefCount(), 2);  // the registry keeps its own
  EXPECT_EQ(FindCalcFunction(u"ANSWER\u00c9").Get(), first.Get());
  RegisterCalcFunction(second.Get());
  EXPECT_EQ(FindCalcFunction(u"Answer\u00e9").Get(), second.Get());
  const core::TByteString text = core::TByteString::FromString("answer\xc3\x89");
  // The accented capital takes two bytes in UTF-8. The range is given in bytes, and the lookup has
  // to decode it before it compares.
  EXPECT_EQ(FindCalcFunctionRange(text, 0, text.Length()).Get(), second.Get());
  const core::TRef<TMathConst> nameless = CreateCalcConst(u"", 1);
  RegisterCalcFunction(nameless.Get());
  // The count stays at 1 because a function without a name is not taken into the registry.
  EXPECT_EQ(nameless->RefCount(), 1);
  EXPECT_THROW(TMathWrapper1(u"f", nullptr, true), core::EAssertionFailed);
}

// The built-ins against Python's math module on the same arguments.
TEST(CalcBuiltins, AgainstPythonMath) {
  struct TCase {
    const char* Formula;
    const char* Python;
  };
  const TCase cases[] = {
      {"Pi", "math.pi"},
      {"Sin(0.5)", "math.sin(0.5)"},
      {"Cos(-2.5)", "math.cos(-2.5)"},
      {"Tan(1.25)", "math.tan(1.25)"},
      {"Cotan(0.3)", "1/math.tan(0.3)"},
      {"ArcSin(0.25)", "math.asin(0.25)"},
      {"ArcCos(-0.75)", "math.acos(-0.75)"},
      {"ArcTan(7)", "math.atan(7)"},
      {"ArcTan2(1, 0)", "math.atan2(1, 0)"},
      {"ArcTan2(-1, -3)", "math.atan2(-1, -3)"},
      {"Hypot(3, 4)", "math.hypot(3, 4)"},
      {"Sqrt(2)", "math.sqrt(2)"},
      {"Power(2, 10)", "2.0**10"},
      {"Power(2, -1)", "2.0**-1"},
      {"Power(0, 3)", "0.0**3"},
      {"Power(5, 0)", "5.0**0"},
      {"Power(-2, 3)", "(-2.0)**3"},
      {"Pow(2.5, 1.5)", "math.exp(1.5*math.log(2.5))"},
      {"Sqr(-1.5)", "(-1.5)*(-1.5)"},
      {"Abs(-3.25)", "abs(-3.25)"},
      {"Frac(-1.25)", "-1.25-math.trunc(-1.25)"},
      {"Frac(7.75)", "7.75-math.trunc(7.75)"},
      {"Round(2.5)", "round(2.5)"},
      {"Round(3.5)", "round(3.5)"},
      {"Round(-2.5)", "round(-2.5)"},
      {"Round(1e18+1)", "round(1e18+1)"},
      {"Trunc(-1.7)", "math.trunc(-1.7)"},
      {"Ceil(-1.2)", "math.ceil(-1.2)"},
      {"Ceil(1.2)", "math.ceil(1.2)"},
      {"Ceil(2147483646.5)", "math.ceil(2147483646.5)"},
      {"Lerp(10, 20, 0.25)", "(20-10)*0.25+10"},
  };
  // The script is passed to the shell in single quotes, so no Python expression in the table may
  // contain one. float() turns the integer results of round, trunc and ceil into doubles, and repr
  // prints enough digits to read the same double back.
  std::string script = "import math\n";
  for (const TCase& c : cases) script += "print(repr(float(" + std::string(c.Python) + ")))\n";
  std::istringstream out(CommandOutput("python3 -c '" + script + "'"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Formula);
    std::string line;
    // Output lines pair with the cases by position. An expression that raised in Python would end
    // the script, and the lines from there on would be missing.
    ASSERT_TRUE(std::getline(out, line)) << "python3";
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, c.Formula));
    ASSERT_EQ(parser.Program.Count(), 1);  // folded
    // Equality is exact, with no tolerance. Round(2.5) gives 2 and Round(3.5) gives 4, as halves
    // go to the even neighbour on both sides.
    EXPECT_EQ(parser.Program[0].Value, std::stod(line));
  }
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "Power(2, 10)"));
  EXPECT_EQ(parser.Program[0].Value, 1024.0);  // exactly
  ASSERT_TRUE(CompileText(parser, "ArcTan2(1, 0)"));
  EXPECT_EQ(parser.Program[0].Value, std::numbers::pi / 2);
}

TEST(CalcBuiltins, IntegerConversionsOutOfRangeRaise) {
  EXPECT_THROW(CalcRound(1e300), ECalcError);
  // This is 2 to the 63rd, one above the largest 64-bit integer; its negative on the next line is
  // the smallest one and still fits.
  EXPECT_THROW(CalcRound(9223372036854775808.0), ECalcError);
  EXPECT_EQ(CalcRound(-9223372036854775808.0), -9223372036854775808.0);
  EXPECT_THROW(CalcRound(std::nan("")), ECalcError);
  EXPECT_THROW(CalcTrunc(-1e19), ECalcError);
  EXPECT_THROW(CalcTrunc(INFINITY), ECalcError);
  // CalcCeil is bound to 32 bits, and the rounded result counts, not the argument: -2147483648.5
  // rounds up to the smallest 32-bit integer, while 2147483647.5 would become 2147483648.
  EXPECT_EQ(CalcCeil(-2147483648.5), -2147483648.0);
  EXPECT_THROW(CalcCeil(2147483647.5), ECalcError);
  EXPECT_THROW(CalcCeil(std::nan("")), ECalcError);
  // The exponent is odd, so the overflowing result keeps the minus sign of the base.
  EXPECT_EQ(CalcPower(-2, 2147483647.0), -INFINITY);
  EXPECT_TRUE(std::isnan(CalcPower(-2, 0.5)));
  EXPECT_EQ(CalcPower(0, -0.5), INFINITY);
}

TEST(CalcBuiltins, RndCoversItsRange) {
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "Rnd"));
  TCalcStack stack;
  double lo = 1, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    // The result stays on the stack after a run, so the count is reset to keep the stack from
    // growing over 2000 runs.
    stack.Count = 0;
    ASSERT_TRUE(RunCalcProgram(parser.Program, stack));
    lo = std::min(lo, stack.Top);
    hi = std::max(hi, stack.Top);
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 1);
  // With even draws, the chance that 2000 of them all miss the lowest hundredth is 0.99 to the
  // power 2000, about 2 in a billion.
  EXPECT_LT(lo, 0.01);
  EXPECT_GT(hi, 0.99);
}

// Rnd drawn from several threads at once: no shared generator to race on,
// and the threads do not repeat one another's draws.
TEST(CalcThreads, RndFromEightThreads) {
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "Rnd*2147483646"));
  const TCalcCmdList program = parser.Program;
  std::vector<std::vector<double>> draws(8);
  std::vector<std::thread> threads;
  // The threads share the program for reading only. Each has its own stack and its own, already
  // existing, element of draws, so no lock is needed.
  for (size_t t = 0; t < draws.size(); ++t)
    threads.emplace_back([&program, &draws, t] {
      TCalcStack stack;
      for (int i = 0; i < 2000; ++i) {
        stack.Count = 0;
        if (RunCalcProgram(program, stack)) draws[t].push_back(stack.Top);
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::set<double> all;
  for (const auto& d : draws) {
    EXPECT_EQ(d.size(), 2000u);
    all.insert(d.begin(), d.end());
  }
  // There are 8 * 2000 = 16000 draws, and 100 chance repeats are allowed. Two threads with the
  // same sequence would leave at most 14000 different values.
  EXPECT_GT(all.size(), 15900u);
}

}  // namespace
}  // namespace scene
