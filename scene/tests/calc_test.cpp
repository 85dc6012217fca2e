#include "scene/calc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "scene/calc_utils.h"
#include "scene/tests/calc_test_support.h"

namespace scene {
namespace {

using test_support::CompileText;
using test_support::RunReference;
using test_support::TVariables;

// --- the trace ------------------------------------------------------------------------------

std::vector<std::string> g_Trace;
void Collect(const std::string& Line) { g_Trace.push_back(Line); }

class TTraceScope {
 public:
  TTraceScope() : Saved_(SetCalcTraceHook(&Collect)) { g_Trace.clear(); }
  ~TTraceScope() { SetCalcTraceHook(Saved_); }
  std::string Joined() const {
    std::string all;
    for (const std::string& line : g_Trace) all += (all.empty() ? "" : "|") + line;
    return all;
  }

 private:
  TCalcTraceHook Saved_;
};

struct TCompileCase {
  const char* Formula;
  int32_t Error;         // 0: compiles
  const char16_t* Text;  // ErrorText
  int32_t Position;      // TokenStart after a failure; -1 unchecked
  const char* Trace;     // the whole trace, "|" between lines; nullptr unchecked
};

// Every compile step through the trace hook, with the program left, the error
// code, its text and where the parser stopped.
TEST(CalcCompile, CasesThroughTheTrace) {
  const TCompileCase cases[] = {
      {"", 1, u"Expression", 0, "--nocmd--"},
      {"  \t\r\n", 1, u"Expression", 5, "--nocmd--"},
      {"2+3*4", 0, u"", -1, "load 2|load 3|load 4|/drop|/drop|load 12|/drop|/drop|load 14"},
      {"Pi", 0, u"", -1, "load 3.1415926535897931"},
      {"pi*2", 0, u"", -1, "load 3.1415926535897931|load 2|/drop|/drop|load 6.2831853071795862"},
      {"x*1", 0, u"", -1, "call x|load 1|/drop|(mulc 1 \\drop)"},
      {"1*x", 0, u"", -1, "load 1|call x|/drop(1)|(mulc 1 \\drop)"},
      {"x+0", 0, u"", -1, "call x|load 0|/drop|(addc 0 \\drop)"},
      {"0+x", 0, u"", -1, "load 0|call x|/drop(1)|(addc 0 \\drop)"},
      {"x*-1", 0, u"", -1, "call x|load 1|/drop|load -1|/drop|neg"},
      {"0-x", 0, u"", -1, "load 0|call x|/drop(1)|csub 0"},
      {"2/x", 0, u"", -1, "load 2|call x|/drop(1)|cdiv 2"},
      {"--3", 0, u"", -1, "load 3"},
      {"---3", 0, u"", -1, "load 3|/drop|load -3"},
      {"2*x*3", 0, u"", -1, "load 2|call x|/drop(1)|mulc 2|load 3|/drop|/drop|mulc 6"},
      {"-(x)+1", 0, u"", -1, "call x|neg|load 1|/drop|/drop|csub 1"},
      {"x/4", 0, u"", -1, "call x|load 4|/drop|mulc 0.25"},
      {"x+2+3", 0, u"", -1, "call x|load 2|/drop|addc 2|load 3|/drop|/drop|addc 5"},
      {"3-x-1", 0, u"", -1, "load 3|call x|/drop(1)|csub 3|load 1|/drop|/drop|csub 2"},
      {"x*2/2", 0, u"", -1, "call x|load 2|/drop|mulc 2|load 2|/drop|/drop|(mulc 1 \\drop)"},
      {"x-x", 0, u"", -1, "call x|call x|sub"},
      // A constant sum smaller than 1e-8 is dropped; one just above stays.
      {"x+0.000000005", 0, u"", -1, "call x|load 0.000000005|/drop|(addc 0 \\drop)"},
      {"x-0.000000009", 0, u"", -1, "call x|load 0.000000009|/drop|(addc 0 \\drop)"},
      {"x+0.00000002", 0, u"", -1, "call x|load 0.00000002|/drop|addc 0.00000002"},
      {"x*y+x/y", 0, u"", -1, "call x|call y|mul|call x|call y|div|add"},
      {"1/(x-x)", 0, u"", -1, "load 1|call x|call x|sub|/drop(3)|cdiv 1"},
      {"Power(x,2)", 0, u"", -1, "call x|load 2|/drop|call(1) Sqr"},
      {"Power(x,3)", 0, u"", -1, "call x|load 3|call(2) Power"},
      {"Pow(x, 2.0000001)", 0, u"", -1, "call x|load 2.0000000999999998|/drop|call(1) Sqr"},
      {"Sin(0)+Cos(0)", 0, u"", -1, "load 0|/drop|load 0|load 0|/drop|load 1|/drop|/drop|load 1"},
      {"Lerp(10, 20, 0.25)", 0, u"", -1, "load 10|load 20|load 0.25|/drop|/drop|/drop|load 12.5"},
      {"Rnd", 0, u"", -1, "call Rnd"},
      {"Obj.X*2", 0, u"", -1, "call Obj.X|load 2|/drop|mulc 2"},
      {"2e+5", 0, u"", -1, "load 200000"},
      {"2.e3", 0, u"", -1, "load 2000"},
      {"2e", 2, u"", 0, "--nocmd--"},
      {"1+2E-", 2, u"", 2, "load 1|--nocmd--"},
      {"1e999", 2, u"", 0, "--nocmd--"},
      {".5", 1, u"Expression", 0, "--nocmd--"},
      {"1/0", 3, u"", 1, "load 1|load 0|--nocmd--"},
      {"x/(2-2)", 3, u"", 1, "call x|load 2|load 2|/drop|/drop|load 0|--nocmd--"},
      {"(1+2", 1, u"Operator or \")\"", 4, "load 1|load 2|/drop|/drop|load 3|--nocmd--"},
      {"1 2", 1, u"Operator", 2, "load 1|--nocmd--"},
      {"x$1", 1, u"Operator", 1, "call x|--nocmd--"},
      {"x\xc3\xa9", 1, u"Operator", 1, "call x|--nocmd--"},
      {"Pi(1)", 1, u"Operator", 2, "load 3.1415926535897931|--nocmd--"},
      {"Power(2)", 1, u",", 7, "load 2|--nocmd--"},
      {"Sqrt(1,2)", 1, u")", 6, "load 1|--nocmd--"},
      {"Sqrt 2", 1, u"(", 5, "--nocmd--"},
      {"Sqrt 2e", 1, u"(", 5, "--nocmd--"},
      {"Sqrt(2e)", 2, u"", 5, "--nocmd--"},
      {"foo+1", 4, u"", 0, "--nocmd--"},
      {"1+ X", 4, u"", 3, "load 1|--nocmd--"},
      {"Sqrt(-1)", 5, u"Sqrt", 0, "load 1|/drop|load -1|--nocmd--"},
      {"2*Power(-2,0.5)", 5, u"Power", 2, nullptr},
      {"Round(1e300)", 5, u"Round", 0, nullptr},
      {"Trunc(-1e19)", 5, u"Trunc", 0, nullptr},
      {"Ceil(3e9)", 5, u"Ceil", 0, nullptr},
      {"1e300*1e300", 5, u"*", 5, nullptr},
      // Constants merged into an immediate operand leave the range alike.
      {"x+1e308+1e308", 5, u"+", 7, nullptr},
      {"x-1e308-1e308", 5, u"-", 7, nullptr},
      {"x*1e300*1e300", 5, u"*", 7, nullptr},
      {"(1e300/x)*1e300", 5, u"*", 9, nullptr},
      {"x/1e-320", 5, u"/", 1, nullptr},
      {"ArcSin(2)", 5, u"ArcSin", 0, nullptr},
  };
  TVariables variables;
  for (const TCompileCase& c : cases) {
    SCOPED_TRACE(c.Formula);
    const TTraceScope trace;
    TExpressionParser parser;
    const bool ok = CompileText(parser, c.Formula, variables.Resolver());
    EXPECT_EQ(ok, c.Error == 0);
    EXPECT_EQ(parser.ErrorCode, c.Error);
    EXPECT_EQ(parser.ErrorText, c.Text);
    if (c.Position >= 0) {
      EXPECT_EQ(parser.TokenStart, c.Position);
    }
    if (c.Trace) {
      EXPECT_EQ(trace.Joined(), c.Trace);
    }
    if (!ok) {
      EXPECT_EQ(parser.Program.Count(), 0);
    }
  }
}

// Formulas are stored text: the point is "." and the trace writes "." under a
// locale with a decimal comma too.
TEST(CalcCompile, NumbersIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  const core::testing_tools::TGermanNumbers numbers(german);
  char c_text[16];
  std::snprintf(c_text, sizeof c_text, "%.2f", 0.25);
  ASSERT_STREQ(c_text, "0,25");  // the C library does follow the locale now
  TVariables variables;
  const TTraceScope trace;
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "x*0.25+1.5e3-QSplineGraph(x, 0.25, 0.1, 0.25, 1)", variables.Resolver()));
  EXPECT_EQ(trace.Joined(),
            "call x|load 0.25|/drop|mulc 0.25|load 1500|/drop|addc 1500|call x|load 0.25|load 0.1|load 0.25|"
            "load 1|/drop|/drop|/drop|/drop|call(1) QSplineGraph-opt(0.25:0.1;0.25:1)|sub");
  EXPECT_FALSE(CompileText(parser, "1,5", variables.Resolver()));
}

TEST(CalcCompile, ProgramsOfTheFoldedForms) {
  TVariables variables;
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "-(x)+1", variables.Resolver()));
  ASSERT_EQ(parser.Program.Count(), 2);
  EXPECT_EQ(parser.Program[0].Code, ccCall);
  EXPECT_EQ(parser.Program[0].Func, variables.Items[0].Get());
  EXPECT_EQ(parser.Program[1].Code, ccCSub);
  EXPECT_EQ(parser.Program[1].Value, 1);
  ASSERT_TRUE(CompileText(parser, "Power(x,2)", variables.Resolver()));
  ASSERT_EQ(parser.Program.Count(), 2);
  EXPECT_EQ(parser.Program[1].Code, ccCall + 1);
  EXPECT_EQ(parser.Program[1].Func->Name.View(), "Sqr");
  EXPECT_EQ(CalcErrorName(ceNoError), u"No Error");
  EXPECT_EQ(CalcErrorName(ceDivisionByZero), u"Division by Zerro");
  EXPECT_EQ(CalcErrorName(ceCallError), u"Function Call Error");
}

TEST(CalcCompile, RangeOfTheText) {
  TExpressionParser parser;
  parser.Text = core::TByteString::FromString("zz1+2zz");
  ASSERT_TRUE(parser.Compile(2, 3));
  ASSERT_EQ(parser.Program.Count(), 1);
  EXPECT_EQ(parser.Program[0].Value, 3);
  EXPECT_FALSE(parser.Compile(2, 4));  // "1+2z"
  EXPECT_EQ(parser.ErrorText, u"Operator");
  EXPECT_EQ(parser.TokenStart, 5);
  EXPECT_FALSE(parser.Compile(-5, 0));
  EXPECT_EQ(parser.ErrorText, u"Expression");
  EXPECT_FALSE(parser.Compile(5, INT32_MAX - 1));  // "zz", no overflow of the end
  EXPECT_EQ(parser.ErrorCode, ceUnknownName);
  EXPECT_EQ(parser.TokenStart, 5);
  EXPECT_FALSE(parser.Compile(100, 1));  // clamped to the end: nothing
  EXPECT_EQ(parser.ErrorText, u"Expression");
}

TEST(CalcCompile, CompilingAgainClearsTheProgramAndCopiesKeepTheirs) {
  TVariables variables;
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "x*y+Sin(x)", variables.Resolver()));
  const TCalcCmdList kept = parser.Program;
  const int32_t refs = variables.Items[0]->RefCount();
  ASSERT_FALSE(CompileText(parser, "1+", variables.Resolver()));
  EXPECT_EQ(parser.Program.Count(), 0);
  EXPECT_EQ(kept.Count(), 6);
  TCalcStack stack;
  ASSERT_TRUE(RunCalcProgram(kept, stack));
  EXPECT_DOUBLE_EQ(stack.Top, 0.7 * -1.3 + std::sin(0.7));
  EXPECT_EQ(variables.Items[0]->RefCount(), refs);
}

TEST(CalcCompile, NestingDepthIsBounded) {
  for (int32_t depth : {kMaxCalcNesting - 1, kMaxCalcNesting, 100000}) {
    SCOPED_TRACE(depth);
    TExpressionParser parser;
    const std::string text = std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')');
    const bool ok = CompileText(parser, text);
    EXPECT_EQ(ok, depth < kMaxCalcNesting);
    if (!ok) {
      EXPECT_EQ(parser.ErrorCode, ceExpected);
      EXPECT_EQ(parser.ErrorText, u"Expression");
      EXPECT_EQ(parser.TokenStart, kMaxCalcNesting);
    }
  }
  // Calls nest through their arguments alike; signs are counted, not nested.
  TExpressionParser parser;
  std::string calls;
  for (int i = 0; i < 5000; ++i) calls += "Sin(";
  EXPECT_FALSE(CompileText(parser, calls + "1" + std::string(5000, ')')));
  EXPECT_TRUE(CompileText(parser, std::string(100000, '-') + "2"));
  ASSERT_EQ(parser.Program.Count(), 1);
  EXPECT_EQ(parser.Program[0].Value, 2);
}

// --- running ------------------------------------------------------------------------------

TEST(CalcRun, EmptyAndClearedPrograms) {
  TCalcCmdList never;
  TCalcStack stack;
  stack.Push(5);
  stack.Push(6);
  EXPECT_TRUE(RunCalcProgram(never, stack));
  EXPECT_EQ(stack.Count, 2);
  EXPECT_EQ(stack.Top, 6);

  TCalcCmdList cleared;
  cleared.Add(ccLoad, 1);
  cleared.Clear();
  EXPECT_TRUE(cleared.HasArray());
  TCalcStack fresh;
  fresh.Top = 9;
  EXPECT_TRUE(RunCalcProgram(cleared, fresh));
  EXPECT_EQ(fresh.Count, 0);
  EXPECT_EQ(fresh.Top, 0);
  TCalcStack used;
  used.Push(1);
  used.Push(2);
  used.Pop();
  used.Pop();
  used.Top = 9;
  EXPECT_TRUE(RunCalcProgram(cleared, used));
  EXPECT_EQ(used.Top, 0);
}

TEST(CalcRun, ResultsThatAreNotFiniteFail) {
  TVariables variables;
  for (const char* formula :
       {"1/(x-x)", "Sqrt(x-1)", "Power(x-2.7,0.5)", "Power(x*1e200,3)", "ArcCos(x+1)", "Round(x*1e300)",
        "Trunc(x*1e19*2)", "Ceil(x*1e10)", "-1/(x-x)", "(x-x)/(x-x)"}) {
    SCOPED_TRACE(formula);
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, formula, variables.Resolver()));
    TCalcStack stack;
    EXPECT_FALSE(RunCalcProgram(parser.Program, stack));
  }
  for (const char* formula : {"Round(x*1e18)", "Ceil(x*3e9)", "Trunc(-x)", "1/(x*1e-300)"}) {
    SCOPED_TRACE(formula);
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, formula, variables.Resolver()));
    TCalcStack stack;
    EXPECT_TRUE(RunCalcProgram(parser.Program, stack));
    EXPECT_TRUE(std::isfinite(stack.Top));
  }
}

TEST(CalcRun, EveryOpcode) {
  TCalcCmdList program;
  program.Add(ccLoad, 7);
  program.Add(ccLoad, 2);
  program.Add(ccSub);       // 5
  program.Add(ccNeg);       // -5
  program.Add(ccAddC, 8);   // 3
  program.Add(ccMulC, 4);   // 12
  program.Add(ccCSub, 20);  // 8
  program.Add(ccCDiv, 2);   // 0.25
  program.Add(ccLoad, 3);
  program.Add(ccAdd);  // 3.25
  program.Add(ccLoad, 2);
  program.Add(ccMul);  // 6.5
  program.Add(ccLoad, 13);
  program.Add(ccDiv);  // 0.5
  const core::TRef<TCalcFunc> sqr = FindCalcFunction(u"Sqr");
  program.AddCall(sqr.Get());  // 0.25
  TCalcStack stack;
  ASSERT_TRUE(RunCalcProgram(program, stack));
  EXPECT_EQ(stack.Count, 1);
  EXPECT_EQ(stack.Top, 0.25);
  EXPECT_EQ(CalcCmdName(ccCall), "call");
  EXPECT_EQ(CalcCmdName(ccCall + 3), "call(3)");
  EXPECT_EQ(CalcCmdName(ccCDiv), "cdiv");
}

TEST(CalcCmdList, AddDeleteClearAndReferences) {
  const core::TRef<TCalcFunc> sin = FindCalcFunction(u"Sin");
  const int32_t refs = sin->RefCount();
  TCalcCmdList list;
  EXPECT_FALSE(list.HasArray());
  EXPECT_FALSE(list.Delete(0));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(list.Add(ccLoad, i), i);
  EXPECT_EQ(list.AddCall(sin.Get()), 40);
  EXPECT_EQ(list[40].Code, ccCall + 1);
  EXPECT_EQ(sin->RefCount(), refs + 1);
  {
    TCalcCmdList copy = list;
    EXPECT_EQ(copy.Items(), list.Items());  // shared until changed
    copy.Delete(0);
    EXPECT_NE(copy.Items(), list.Items());
    EXPECT_EQ(sin->RefCount(), refs + 2);
    EXPECT_EQ(copy[0].Value, 1);
    EXPECT_EQ(list[0].Value, 0);
  }
  EXPECT_EQ(sin->RefCount(), refs + 1);
  EXPECT_FALSE(list.Delete(41));
  EXPECT_FALSE(list.Delete(-1));
  EXPECT_TRUE(list.Delete(40));
  EXPECT_EQ(sin->RefCount(), refs);
  list.AddCall(sin.Get());
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(sin->RefCount(), refs);
  EXPECT_THROW(list.AddCall(nullptr), core::EAssertionFailed);
}

// The parser's program with each variable's call replaced by a read of its
// value in place, as a modifier keeps its short formulas.
std::vector<TCalcCmd> ReadInPlace(const TExpressionParser& Parser, const TVariables& Variables) {
  std::vector<TCalcCmd> copy;
  for (int32_t i = 0; i < Parser.Program.Count(); ++i) {
    TCalcCmd cmd = Parser.Program[i];
    for (const core::TRef<test_support::TVariable>& v : Variables.Items) {
      if (cmd.Code == ccCall && cmd.Func == v.Get()) {
        cmd.Code = ccLoadFrom;
        cmd.Source = &v->Value;
      }
    }
    copy.push_back(cmd);
  }
  return copy;
}

// A fixed stack keeps TCalcStack's rules: a generated formula whose variable
// calls are replaced by reads in place (as a modifier keeps its short
// formulas) gives the same bits, count and outcome on either stack.
TEST(CalcRun, AFixedStackRunsAsTheStackDoes) {
  std::istringstream lines(RunReference("calc_formulas.py", "3000 77"));
  TVariables variables;
  int32_t compared = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string formula = line.substr(0, line.rfind('\t'));
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, formula, variables.Resolver())) << formula;
    const std::vector<TCalcCmd> copy = ReadInPlace(parser, variables);
    const int32_t depth = CalcCommandsDepth(copy.data(), copy.data() + copy.size());
    if (depth < 0 || depth > kFixedCalcDepth) continue;
    TCalcStack stack;
    TFixedCalcStack fixed;
    const bool ran = RunCalcProgram(parser.Program, stack);
    EXPECT_EQ(RunCalcCommands(copy.data(), copy.data() + copy.size(), fixed), ran) << formula;
    EXPECT_EQ(fixed.Count, stack.Count) << formula;
    EXPECT_EQ(std::bit_cast<uint64_t>(fixed.Top), std::bit_cast<uint64_t>(stack.Top)) << formula;
    ++compared;
  }
  EXPECT_GT(compared, 300);
}

// The depth counts as the stack does (a pop of the last value leaves none);
// a call has none; a program deeper than the fixed stack fails its run there
// instead of writing past it.
TEST(CalcRun, FixedStackDepths) {
  const double x = 2;
  auto load = [&x] {
    TCalcCmd cmd;
    cmd.Code = ccLoadFrom;
    cmd.Source = &x;
    return cmd;
  };
  auto op = [](int32_t Code) {
    TCalcCmd cmd;
    cmd.Code = Code;
    return cmd;
  };
  const std::vector<TCalcCmd> square = {load(), load(), op(ccMul)};
  EXPECT_EQ(CalcCommandsDepth(square.data(), square.data() + square.size()), 2);
  const std::vector<TCalcCmd> popped = {load(), op(ccAdd), op(ccAdd), load(), load(), op(ccNeg)};
  EXPECT_EQ(CalcCommandsDepth(popped.data(), popped.data() + popped.size()), 2);
  // Commands no compiler makes (more pops than values) still run as on a
  // TCalcStack.
  const std::vector<std::vector<TCalcCmd>> odd = {
      popped, {op(ccSub)}, {load(), op(ccDiv), load()}, {load(), load(), op(ccMul), op(ccMul), op(ccMul), load()}};
  for (const std::vector<TCalcCmd>& cmds : odd) {
    TCalcStack stack;
    TFixedCalcStack fixed;
    EXPECT_EQ(RunCalcCommands(cmds.data(), cmds.data() + cmds.size(), fixed),
              RunCalcCommands(cmds.data(), cmds.data() + cmds.size(), stack));
    EXPECT_EQ(fixed.Count, stack.Count) << cmds.size();
    EXPECT_EQ(std::bit_cast<uint64_t>(fixed.Top), std::bit_cast<uint64_t>(stack.Top)) << cmds.size();
  }
  EXPECT_EQ(CalcCommandsDepth(nullptr, nullptr), 0);
  const core::TRef<TCalcFunc> sqr = FindCalcFunction(u"Sqr");
  TCalcCmd call = op(ccCall + 1);
  call.Func = sqr.Get();
  const std::vector<TCalcCmd> called = {load(), call};
  EXPECT_EQ(CalcCommandsDepth(called.data(), called.data() + called.size()), -1);
  TFixedCalcStack stack;
  EXPECT_FALSE(RunCalcCommands(called.data(), called.data() + called.size(), stack));

  std::vector<TCalcCmd> deep(size_t(kFixedCalcDepth), load());
  EXPECT_EQ(CalcCommandsDepth(deep.data(), deep.data() + deep.size()), kFixedCalcDepth);
  TFixedCalcStack full;
  EXPECT_TRUE(RunCalcCommands(deep.data(), deep.data() + deep.size(), full));
  EXPECT_EQ(full.Count, kFixedCalcDepth);
  deep.push_back(load());
  TFixedCalcStack over;
  EXPECT_FALSE(RunCalcCommands(deep.data(), deep.data() + deep.size(), over));
  EXPECT_EQ(over.Count, kFixedCalcDepth);
}

// Random command lists, also ones no compiler makes (more pops than values,
// runs of loads): the depth is the most values the stack held after any
// prefix, a fixed stack runs every list within that depth as TCalcStack does
// (outcome, count and bits), and a deeper list fails on it without a value
// written past its end.
TEST(CalcRun, RandomCommandListsRunAlikeOnBothStacks) {
  const double sources[] = {0.0, -0.0, 1.5, -3.0, 1e308, std::numeric_limits<double>::infinity()};
  uint64_t seed = 0x5eed;
  auto next = [&seed](uint32_t Range) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(seed >> 33) % Range;
  };
  int32_t fixedRuns = 0, deeper = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<TCalcCmd> cmds(next(kFixedCalcDepth + 5));
    for (TCalcCmd& cmd : cmds) {
      // Every other list mostly loads, to reach past the fixed depth.
      const bool load = round % 2 && next(5) != 0;
      cmd.Code = load ? ccLoad - int32_t(next(2)) : int32_t(next(11)) - 1;  // ccLoadFrom .. ccCDiv
      if (cmd.Code == ccLoadFrom)
        cmd.Source = &sources[next(6)];
      else
        cmd.Value = sources[next(6)] + double(next(4));
    }
    const TCalcCmd* begin = cmds.data();
    const TCalcCmd* end = begin + cmds.size();
    int32_t most = 0;
    for (size_t n = 1; n <= cmds.size(); ++n) {
      TCalcStack prefix;
      RunCalcCommands(begin, begin + n, prefix);
      most = std::max(most, prefix.Count);
    }
    const int32_t depth = CalcCommandsDepth(begin, end);
    ASSERT_EQ(depth, most) << round;
    TCalcStack stack;
    const bool ran = RunCalcCommands(begin, end, stack);
    TFixedCalcStack fixed;
    const bool fixedRan = RunCalcCommands(begin, end, fixed);
    EXPECT_LE(fixed.Count, kFixedCalcDepth) << round;
    if (depth > kFixedCalcDepth) {
      EXPECT_FALSE(fixedRan) << round;
      ++deeper;
      continue;
    }
    EXPECT_EQ(fixedRan, ran) << round;
    EXPECT_EQ(fixed.Count, stack.Count) << round;
    EXPECT_EQ(std::bit_cast<uint64_t>(fixed.Top), std::bit_cast<uint64_t>(stack.Top)) << round;
    ++fixedRuns;
  }
  EXPECT_GT(fixedRuns, 15000);
  EXPECT_GT(deeper, 0);
}

// --- kernels --------------------------------------------------------------------------------

// What a modifier takes from a run on a fixed stack: its value when the run
// ended with one finite value, else nothing (false).
bool FixedOutcome(const TCalcCmd* Begin, const TCalcCmd* End, double& Value) {
  TFixedCalcStack fixed;
  const bool ran = RunCalcCommands(Begin, End, fixed);
  Value = fixed.Top;
  return ran && fixed.Count == 1;
}

// A kernel gives what the fixed stack gives, bit for bit, for every list it
// compiles: random lists (also ones no compiler makes, which must not
// compile where they pop more than they pushed) and generated formulas with
// their variables read in place.
TEST(CalcKernel, RunsAsTheFixedStackDoes) {
  const double sources[] = {0.0, -0.0, 1.5, -3.0, 1e308, 5e-324, std::numeric_limits<double>::infinity()};
  uint64_t seed = 0x6b65726e;
  auto next = [&seed](uint32_t Range) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(seed >> 33) % Range;
  };
  int32_t compiled = 0, refused = 0;
  for (int round = 0; round < 60000; ++round) {
    std::vector<TCalcCmd> cmds(next(TCalcKernel::kMaxOps + 4));
    for (TCalcCmd& cmd : cmds) {
      // Most lists load often, so that many of them end with one value.
      const bool load = next(3) == 0;
      cmd.Code = load ? ccLoad - int32_t(next(2)) : int32_t(next(11)) - 1;  // ccLoadFrom .. ccCDiv
      if (cmd.Code == ccLoadFrom)
        cmd.Source = &sources[next(7)];
      else
        cmd.Value = sources[next(7)] + double(next(4));
    }
    const TCalcCmd* begin = cmds.data();
    const TCalcCmd* end = begin + cmds.size();
    TCalcKernel kernel;
    double want = 0, got = 0;
    const bool wanted = FixedOutcome(begin, end, want);
    if (!kernel.Compile(begin, end)) {
      EXPECT_TRUE(kernel.IsEmpty()) << round;
      ++refused;
      continue;
    }
    ASSERT_LE(CalcCommandsDepth(begin, end), kFixedCalcDepth) << round;
    const bool ran = kernel.Run(got);
    EXPECT_EQ(ran, wanted && std::isfinite(want)) << round;
    if (ran) {
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << round;
    }
    ++compiled;
  }
  EXPECT_GT(compiled, 3000);
  EXPECT_GT(refused, 30000);

  std::istringstream lines(RunReference("calc_formulas.py", "3000 91"));
  TVariables variables;
  int32_t formulas = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string formula = line.substr(0, line.rfind('\t'));
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, formula, variables.Resolver())) << formula;
    const std::vector<TCalcCmd> copy = ReadInPlace(parser, variables);
    TCalcKernel kernel;
    if (!kernel.Compile(copy.data(), copy.data() + copy.size())) continue;
    TCalcStack stack;
    const bool wanted = RunCalcProgram(parser.Program, stack) && stack.Count == 1;
    double got = 0;
    EXPECT_EQ(kernel.Run(got), wanted) << formula;
    if (wanted) {
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(stack.Top)) << formula;
    }
    ++formulas;
  }
  EXPECT_GT(formulas, 300);
}

// Which lists compile: one value at the end, no pop of a value not pushed, no
// call, at most kFixedCalcDepth values at once and room for the ops and
// operands; a refused list leaves the kernel empty.
TEST(CalcKernel, CompilesOnlyWhatItCanRunAlike) {
  const double x = 3, y = -0.5;
  auto from = [](const double& Source) {
    TCalcCmd cmd;
    cmd.Code = ccLoadFrom;
    cmd.Source = &Source;
    return cmd;
  };
  auto op = [](int32_t Code, double Value = 0) {
    TCalcCmd cmd;
    cmd.Code = Code;
    cmd.Value = Value;
    return cmd;
  };
  auto compiles = [](const std::vector<TCalcCmd>& Cmds) {
    TCalcKernel kernel;
    kernel.Ops[0] = 99;  // a stale kernel is cleared either way
    const bool ok = kernel.Compile(Cmds.data(), Cmds.data() + Cmds.size());
    EXPECT_EQ(kernel.IsEmpty(), !ok);
    return ok;
  };
  auto run = [](const std::vector<TCalcCmd>& Cmds) {
    TCalcKernel kernel;
    EXPECT_TRUE(kernel.Compile(Cmds.data(), Cmds.data() + Cmds.size()));
    double value = 0;
    EXPECT_TRUE(kernel.Run(value));
    return value;
  };
  EXPECT_FALSE(compiles({}));
  EXPECT_EQ(run({from(x), from(x), op(ccMul)}), 9);  // value*value
  EXPECT_EQ(run({from(x), from(y), op(ccSub)}), 3.5);
  EXPECT_EQ(run({op(ccLoad, 1), from(x), from(y), op(ccMul), op(ccDiv)}), 1 / (3 * -0.5));
  EXPECT_EQ(run({from(x), op(ccCSub, 1), op(ccNeg), op(ccMulC, 2), op(ccCDiv, 4), op(ccAddC, 1)}),
            4 / ((-(1 - 3)) * 2.0) + 1);
  EXPECT_FALSE(compiles({from(x), from(x)}));          // two values left
  EXPECT_FALSE(compiles({from(x), op(ccAdd)}));        // a pop of a value not pushed
  EXPECT_FALSE(compiles({op(ccNeg), from(x)}));        // an operation on an empty stack
  EXPECT_FALSE(compiles({op(ccAdd), from(x)}));
  const core::TRef<TCalcFunc> sqr = FindCalcFunction(u"Sqr");
  TCalcCmd call = op(ccCall + 1);
  call.Func = sqr.Get();
  EXPECT_FALSE(compiles({from(x), call}));
  // As deep as ops and operands allow (every value pushed takes an operand,
  // and a pop an op): 3 - (3 - (3 - 3)).
  std::vector<TCalcCmd> deep(size_t(TCalcKernel::kMaxOps + 1) / 2, from(x));
  while (deep.size() < size_t(TCalcKernel::kMaxOps)) deep.push_back(op(ccSub));
  ASSERT_LE(TCalcKernel::kMaxOps, 2 * TCalcKernel::kMaxOperands);
  EXPECT_EQ(run(deep), 0);
  deep.insert(deep.begin(), op(ccLoad, 1));
  deep.push_back(op(ccSub));
  EXPECT_FALSE(compiles(deep));
  // Ops: kMaxOps fit, one more does not.
  std::vector<TCalcCmd> negs = {from(y)};
  for (int32_t i = 1; i < TCalcKernel::kMaxOps; ++i) negs.push_back(op(ccNeg));
  EXPECT_EQ(run(negs), TCalcKernel::kMaxOps % 2 ? y : -y);
  negs.push_back(op(ccNeg));
  EXPECT_FALSE(compiles(negs));
  // Operands: kMaxOperands fit, one more does not.
  std::vector<TCalcCmd> operands = {from(x)};
  for (int32_t i = 1; i < TCalcKernel::kMaxOperands; ++i) operands.push_back(op(ccAddC, i));
  EXPECT_EQ(run(operands), 3 + 1 + 2 + 3 + 4);
  operands.push_back(op(ccAddC, 5));
  EXPECT_FALSE(compiles(operands));
  // A result that is not finite is no value.
  const double big = 1e308;
  TCalcKernel kernel;
  const std::vector<TCalcCmd> over = {from(big), op(ccMulC, 10)};
  ASSERT_TRUE(kernel.Compile(over.data(), over.data() + over.size()));
  double value = 0;
  EXPECT_FALSE(kernel.Run(value));
}

// --- against Python -------------------------------------------------------------------------

// Formulas generated from the grammar by a script, evaluated by Python itself
// from the same text.
TEST(CalcAgainstPython, GeneratedFormulas) {
  std::istringstream lines(RunReference("calc_formulas.py", "10000 4049"));
  TVariables variables;
  TCalcStack stack;
  int32_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.rfind('\t');  // formulas may hold tabs too
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string formula = line.substr(0, tab);
    const double want = std::stod(line.substr(tab + 1));
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, formula, variables.Resolver()))
        << formula << ": error " << parser.ErrorCode << " at " << parser.TokenStart;
    stack.Count = 0;
    ASSERT_TRUE(RunCalcProgram(parser.Program, stack)) << formula;
    ASSERT_EQ(stack.Count, 1) << formula;
    ASSERT_NEAR(stack.Top, want, 1e-12 * std::max(1.0, std::fabs(want))) << formula;
    ++count;
  }
  EXPECT_EQ(count, 10000) << "python3 generating the formulas";
}

}  // namespace
}  // namespace scene
