#include "scene/calc_splines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scene/calc.h"
#include "scene/scene_units.h"
#include "scene/tests/calc_test_support.h"

namespace scene {
namespace {

using test_support::CompileText;
using test_support::RunReference;
using test_support::TVariables;

std::string Num(double V) {
  std::ostringstream text;
  text.precision(17);
  text << V;
  return text.str();
}

double RunProgram(const TCalcCmdList& Program, bool& Ok) {
  TCalcStack stack;
  Ok = RunCalcProgram(Program, stack) && stack.Count == 1;
  return stack.Top;
}

TEST(QSplineGraph, RegisteredAtStart) {
  const core::TRef<TCalcFunc> graph = FindCalcFunction(u"QSplineGraph");
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->ParamCount, 5);
  EXPECT_TRUE(graph->Foldable);
  EXPECT_NE(dynamic_cast<TQSplineGraph*>(graph.Get()), nullptr);
}

TEST(QSplineGraph, DiagonalAndEnds) {
  for (double x = 0; x <= 1.0001; x += 0.03125) {
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser, "QSplineGraph(" + Num(x) + ", 0, 0, 1, 1)"));
    ASSERT_EQ(parser.Program.Count(), 1);
    EXPECT_NEAR(parser.Program[0].Value, x, 1e-6) << x;
  }
  for (const char* points : {"0.25,0.1,0.25,1", "0.9,0,0.1,1", "0,1,1,0", "0.5,0.5,0.5,0.5"}) {
    for (const char* x : {"0", "1"}) {
      TExpressionParser parser;
      ASSERT_TRUE(CompileText(parser, std::string("QSplineGraph(") + x + "," + points + ")"));
      EXPECT_NEAR(parser.Program[0].Value, std::stod(x), 1e-6) << points;
    }
  }
}

TEST(QSplineGraph, ConstantControlPointsCompileToOneCurve) {
  TVariables variables;
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "QSplineGraph(x, 0.25, 0.1, 0.25, 1)", variables.Resolver()));
  ASSERT_EQ(parser.Program.Count(), 2);
  EXPECT_EQ(parser.Program[0].Func, variables.Items[0].Get());
  ASSERT_EQ(parser.Program[1].Code, ccCall + 1);
  EXPECT_EQ(parser.Program[1].Func->Name.View(), "QSplineGraph-opt(0.25:0.1;0.25:1)");
  auto* opt = dynamic_cast<TQSplineGraph_opt*>(parser.Program[1].Func);
  ASSERT_NE(opt, nullptr);
  EXPECT_GT(opt->Curve()->SegmentCount(), 1);
  bool ok = false;
  const double y = RunProgram(parser.Program, ok);
  ASSERT_TRUE(ok);
  // The same curve solved by halving, the control points from the variables.
  ASSERT_TRUE(CompileText(parser, "QSplineGraph(x, x-0.45, 0.1, 0.25, x*1/0.7)", variables.Resolver()));
  EXPECT_EQ(parser.Program[parser.Program.Count() - 1].Code, ccCall + 5);
  EXPECT_NEAR(RunProgram(parser.Program, ok), y, 1e-3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(FormatSplinePoint({0.123456789f, 2}), "0.12346:2");
}

TEST(QSplineGraph, CursorWalksBothWays) {
  const core::TRef<TCubicBezier> curve = core::New<TCubicBezier>();
  curve->P1 = {0.25f, 0.1f};
  curve->P2 = {0.25f, 1};
  curve->P3 = {1, 1};
  EXPECT_THROW(curve->Evaluate(0.5), core::EAssertionFailed);  // never prepared
  curve->Prepare(0, 1, kSplineEps);
  const int32_t count = curve->SegmentCount();
  ASSERT_GT(count, 4);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_LE(curve->Segment(i)->X0, curve->Segment(i)->X1);
    if (i > 0) {
      EXPECT_EQ(curve->Segment(i)->X0, curve->Segment(i - 1)->X1);
    }
  }
  int32_t last = 0;
  for (double x = 0; x <= 1; x += 0.01) {
    curve->Evaluate(x);
    EXPECT_GE(curve->Cursor.load(), last);
    last = curve->Cursor.load();
  }
  EXPECT_EQ(last, count - 1);
  curve->Evaluate(0.3);
  const int32_t back = curve->Cursor.load();
  EXPECT_LT(back, last);
  const TKusochek* piece = curve->Segment(back);
  EXPECT_LE(piece->X0, 0.3);
  EXPECT_GE(piece->X1, 0.3);
  // Before the first and after the last piece: extrapolated along them.
  const TKusochek* first = curve->Segment(0);
  EXPECT_DOUBLE_EQ(curve->Evaluate(-1), (-1 - first->X0) * first->Slope + first->Y0);
  EXPECT_EQ(curve->Cursor.load(), 0);
  curve->Evaluate(2);
  EXPECT_EQ(curve->Cursor.load(), count - 1);
}

// Control points that never give a flat range end at the depth bound: a
// failed run, never a deep recursion or a flood of pieces.
TEST(QSplineGraph, BadControlPointsAreBounded) {
  TVariables variables;
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser, "QSplineGraph(x, (x-x)/(x-x), 0, 1, 1)", variables.Resolver()));
  bool ok = true;
  RunProgram(parser.Program, ok);
  EXPECT_FALSE(ok);
  ASSERT_TRUE(CompileText(parser, "QSplineGraph(x, 1e300, 1, 0, 1)", variables.Resolver()));
  ASSERT_EQ(parser.Program.Count(), 6);
  EXPECT_EQ(parser.Program[parser.Program.Count() - 1].Code, ccCall + 5);  // no curve of infinities made
  RunProgram(parser.Program, ok);
  EXPECT_FALSE(ok);
  const core::TRef<TCubicBezier> curve = core::New<TCubicBezier>();
  curve->P1 = {std::numeric_limits<float>::quiet_NaN(), 0};
  curve->P2 = {1e30f, -1e30f};
  curve->P3 = {1, 1};
  curve->Prepare(0, 1, kSplineEps);
  EXPECT_EQ(curve->SegmentCount(), 1 << kMaxSubdivideDepth);
  EXPECT_TRUE(std::isnan(curve->FindY(0, 1, 0.5, kSplineEps)));
  // Huge but finite points: many pieces, each finite or of zero width.
  curve->P1 = {1e30f, 1e30f};
  curve->P2 = {-1e30f, 1};
  curve->Prepare(0, 1, kSplineEps);
  EXPECT_LE(curve->SegmentCount(), 1 << kMaxSubdivideDepth);
  // A formula may hold many such calls: each flattened curve stays small.
  ASSERT_TRUE(CompileText(parser, "QSplineGraph(x, 1e30, 1e30, -1e30, 1)", variables.Resolver()));
  const auto* opt = dynamic_cast<const TQSplineGraph_opt*>(parser.Program[parser.Program.Count() - 1].Func);
  ASSERT_NE(opt, nullptr);
  EXPECT_LE(opt->Curve()->SegmentCount(), 1024);
}

TEST(QSplineGraph, ZeroWidthPieceHasSlopeZero) {
  const core::TRef<TCubicBezier> curve = core::New<TCubicBezier>();
  curve->P0 = {0.5f, 0};
  curve->P1 = {0.5f, 0.25f};
  curve->P2 = {0.5f, 0.75f};
  curve->P3 = {0.5f, 1};  // a vertical line
  curve->Prepare(0, 1, kSplineEps);
  for (int32_t i = 0; i < curve->SegmentCount(); ++i) EXPECT_EQ(curve->Segment(i)->Slope, 0);
  EXPECT_EQ(curve->Evaluate(0.5), 0);
  EXPECT_TRUE(std::isfinite(curve->FindY(0, 1, 0.7, kSplineEps)));
}

// Random easing curves against a bisection of the same cubic in Python, both
// the curve solved per call and the curve flattened at compile time. The
// halving stops where the curve lies within 0.001 of its chord, so the error
// is the distance of the answer from the curve: the ordinate's error divided
// by the length of the tangent's unit vector's horizontal part (where the curve
// is steep, a small step of x moves y a lot).
// The flatness test looks at three points of a range in single precision;
// between them the curve may stray a little further than 0.001 from its chord
// (the worst of these 10^4 curves: 0.001025).
constexpr double kSplineTolerance = 1.05e-3;
TEST(QSplineGraph, AgainstPythonBisection) {
  std::istringstream lines(RunReference("spline_bisection.py", "10000 77"));
  TVariables variables;
  core::TRef<TCalcFunc> graph = FindCalcFunction(u"QSplineGraph");
  int32_t count = 0;
  double worstSolved = 0, worstFlat = 0, worstOrdinate = 0;
  auto distance = [](double Error, double Dx, double Dy) {
    return std::fabs(Error) * std::fabs(Dx) / std::hypot(Dx, Dy);
  };
  for (double x1, y1, x2, y2, x, y, dx, dy; lines >> x1 >> y1 >> x2 >> y2 >> x >> y >> dx >> dy;) {
    const std::string where = Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2) + " at " + Num(x);
    TCalcStack stack;
    for (double v : {x, x1, y1, x2, y2}) stack.Push(v);
    graph->Execute(stack);
    ASSERT_EQ(stack.Count, 1);
    const double solved = distance(stack.Top - y, dx, dy);
    worstSolved = std::max(worstSolved, solved);
    worstOrdinate = std::max(worstOrdinate, std::fabs(stack.Top - y));
    ASSERT_LE(solved, kSplineTolerance) << where;
    variables.Items[0]->Value = x;
    TExpressionParser parser;
    ASSERT_TRUE(CompileText(parser,
                            "QSplineGraph(x," + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2) + ")",
                            variables.Resolver()));
    ASSERT_EQ(parser.Program.Count(), 2);
    bool ok = false;
    const double flat = distance(RunProgram(parser.Program, ok) - y, dx, dy);
    ASSERT_TRUE(ok);
    worstFlat = std::max(worstFlat, flat);
    ASSERT_LE(flat, kSplineTolerance) << where;
    ++count;
  }
  EXPECT_EQ(count, 10000) << "python3 with the bisection script";
  RecordProperty("worst_distance_solved", std::to_string(worstSolved));
  RecordProperty("worst_distance_flattened", std::to_string(worstFlat));
  RecordProperty("worst_ordinate_error", std::to_string(worstOrdinate));
}

// One compiled program run from eight threads, each with its own stack and its
// own value of x: the flattened curve's cursor and the per-call curve of the
// registered function are shared.
thread_local double t_X = 0;
class TThreadX : public TCalcFunc {
 public:
  TThreadX() : TCalcFunc(u"x", 0, false) {}
  void Execute(TCalcStack& Stack) override { Stack.Push(t_X); }
};

TEST(CalcThreads, SplineFormulaFromEightThreads) {
  const core::TRef<TThreadX> x = core::New<TThreadX>();
  auto resolve = [&x](const core::TByteString& Text, int32_t Start, int32_t Length) -> core::TRef<TCalcFunc> {
    return Text.View().substr(size_t(Start), size_t(Length)) == "x" ? core::TRef<TCalcFunc>(x.Get())
                                                                    : nullptr;
  };
  TExpressionParser parser;
  ASSERT_TRUE(CompileText(parser,
                          "QSplineGraph(x, 0.42, 0, 0.58, 1) * 100 + QSplineGraph(x, x/2, 0.1, 1-x/2, 0.9) + "
                          "Sin(x*Pi)",
                          resolve));
  const TCalcCmdList program = parser.Program;
  parser.Program.Clear();
  // What one thread alone computes.
  std::vector<double> want(200);
  for (size_t i = 0; i < want.size(); ++i) {
    t_X = double(i) / double(want.size() - 1);
    bool ok = false;
    want[i] = RunProgram(program, ok);
    ASSERT_TRUE(ok);
  }
  std::vector<int32_t> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < mismatches.size(); ++t)
    threads.emplace_back([&program, &want, &mismatches, t] {
      TCalcStack stack;
      for (int pass = 0; pass < 20; ++pass)
        for (size_t k = 0; k < want.size(); ++k) {
          // Each thread walks its own order, so the shared cursor jumps about.
          const size_t i = (k * (2 * t + 1) + t * 7) % want.size();
          t_X = double(i) / double(want.size() - 1);
          stack.Count = 0;
          if (!RunCalcProgram(program, stack) || std::fabs(stack.Top - want[i]) > 1e-9) ++mismatches[t];
        }
    });
  for (std::thread& thread : threads) thread.join();
  for (int32_t m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace scene
