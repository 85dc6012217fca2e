// Modifier formulas run a million times each: the compiled calculator programs
// against muparser evaluating the same texts, in one run. muparser is given the
// names it lacks (QSplineGraph, Lerp, Sqr) over the same C++ routines; the
// built-ins both know are written in lower case, which our registry takes
// without case. Goal: ratio <= 1.0.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "scene/calc.h"
#include "scene/calc_splines.h"
#include "scene/scene_units.h"

namespace {

// Runs five formula texts over a time value that climbs from 0 towards 1, once as compiled
// programs and once in muparser. Formulas is the only list of texts, and both sides walk it in the
// same order, so program k and parser k always belong together. The programs read the time from
// g_T through TTime, and the parsers read a local variable whose address they were given. Before
// anything is timed, CheckAgreement compares the two results formula by formula.
constexpr int32_t kRuns = 1000000;

const std::vector<std::string>& Formulas() {
  static const std::vector<std::string> formulas = {
      "QSplineGraph(t, 0.42, 0, 0.58, 1)*200 + 10",           // easing
      "sin(t*6.283185307179586)*cos(t*3)*50 + 2*tan(t*0.5)",  // trigonometry
      "((3*t - 2)*t + 0.5)*t*t - 4*t + 1",                    // polynomial
      "Lerp(10, 20, t) + Lerp(t, 1 - t, 0.25)*3",             // interpolation
      "Sqr(t + 1)*Sqr(t) + sqrt(t + 2)*Sqr(Sqr(t*0.5))",      // powers
  };
  return formulas;
}

// Global because Execute receives nothing but the stack; it has to be set before a program runs.
double g_T = 0;

// The formulas' t, as a function that pushes g_T at the moment it is executed. A program compiled
// once therefore follows each new value without being compiled again.
class TTime : public scene::TCalcFunc {
 public:
  TTime() : TCalcFunc(u"t", 0, false) {}
  void Execute(scene::TCalcStack& Stack) override { Stack.Push(g_T); }
};

// The same routines for muparser.
double SplineGraph(double X, double X1, double Y1, double X2, double Y2) {
  scene::TBezierPoints curve;
  // For the formula's arguments 0.42, 0, 0.58, 1 the points set here are (0.42, 0), (0.58, 1) and
  // (1, 1), narrowed to float.
  curve.P1 = {float(X1), float(Y1)};
  curve.P2 = {float(X2), float(Y2)};
  curve.P3 = {1, 1};
  return scene::FindCurveY(curve, 0, 1, X, scene::kSplineEps);
}
// T isn't limited to 0 .. 1. Lerp(10, 20, 0.25) is 10 * 0.25 + 10 = 12.5.
double Lerp(double A, double B, double T) { return (B - A) * T + A; }
double Sqr(double X) { return X * X; }

std::vector<scene::TCalcCmdList> CompileAll() {
  scene::EnsureSceneUnits();
  // Static, so the function object is still there when the returned programs run, after this call
  // has ended.
  static const core::TRef<TTime> time = core::New<TTime>();
  auto resolve = [](const core::TByteString& Text, int32_t Start,
                    int32_t Length) -> core::TRef<scene::TCalcFunc> {
    // The parser passes a name as a range of its text. Only the exact name t is answered here; a
    // longer one such as tan gives null.
    return Text.View().substr(size_t(Start), size_t(Length)) == "t" ? core::TRef<scene::TCalcFunc>(time.Get())
                                                                    : nullptr;
  };
  std::vector<scene::TCalcCmdList> programs;
  for (const std::string& formula : Formulas()) {
    scene::TExpressionParser parser;
    parser.Text = core::TByteString::FromString(formula);
    // One text that fails empties the whole result. BM_Modifiers_Xyl notices by the count, and
    // CheckAgreement then has nothing to compare.
    if (!parser.Compile(resolve)) return {};
    programs.push_back(parser.Program);
  }
  return programs;
}

void BM_Modifiers_Xyl(benchmark::State& State) {
  const std::vector<scene::TCalcCmdList> programs = CompileAll();
  if (programs.size() != Formulas().size()) return State.SkipWithError("a formula did not compile");
  scene::TCalcStack stack;
  double sum = 0;
  for (auto _ : State) {
    for (int32_t i = 0; i < kRuns; ++i) {
      // The division is done in double and gives 0 to 0.999999; 1 itself isn't reached.
      g_T = double(i) / kRuns;
      for (const scene::TCalcCmdList& program : programs) {
        // One stack serves all the runs, so it is emptied before each program, whose result is
        // then read from Top.
        stack.Count = 0;
        if (!scene::RunCalcProgram(program, stack)) return State.SkipWithError("a run failed");
        sum += stack.Top;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  // An item is one formula evaluated once: five million in an iteration.
  State.SetItemsProcessed(int64_t(State.iterations()) * kRuns * int64_t(programs.size()));
}
BENCHMARK(BM_Modifiers_Xyl)->Name("Modifiers/xyl")->Unit(benchmark::kMillisecond);

void BM_Modifiers_Muparser(benchmark::State& State) {
  std::vector<mu::Parser> parsers(Formulas().size());
  double t = 0;
  try {
    for (size_t k = 0; k < parsers.size(); ++k) {
      // muparser keeps the address, so t must outlive the parsers; assigning to it in the loop is
      // all it takes to change their input.
      parsers[k].DefineVar("t", &t);
      parsers[k].DefineFun("QSplineGraph", &SplineGraph);
      parsers[k].DefineFun("Lerp", &Lerp);
      parsers[k].DefineFun("Sqr", &Sqr);
      parsers[k].SetExpr(Formulas()[k]);
      // muparser parses a text on its first evaluation. Doing that here keeps parsing out of the
      // timed loop and brings a bad formula's exception inside this try.
      parsers[k].Eval();
    }
  } catch (const mu::Parser::exception_type& e) {
    return State.SkipWithError(e.GetMsg().c_str());
  }
  double sum = 0;
  for (auto _ : State) {
    for (int32_t i = 0; i < kRuns; ++i) {
      t = double(i) / kRuns;
      for (mu::Parser& parser : parsers) sum += parser.Eval();
    }
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(int64_t(State.iterations()) * kRuns * int64_t(parsers.size()));
}
BENCHMARK(BM_Modifiers_Muparser)->Name("Modifiers/muparser")->Unit(benchmark::kMillisecond);

// Both sides give the same values (the spline within its flattening).
void CheckAgreement() {
  const std::vector<scene::TCalcCmdList> programs = CompileAll();
  double t = 0;
  for (size_t k = 0; k < programs.size(); ++k) {
    mu::Parser parser;
    parser.DefineVar("t", &t);
    parser.DefineFun("QSplineGraph", &SplineGraph);
    parser.DefineFun("Lerp", &Lerp);
    parser.DefineFun("Sqr", &Sqr);
    parser.SetExpr(Formulas()[k]);
    double worst = 0;
    for (int i = 0; i <= 1000; ++i) {
      // One assignment gives both sides the identical value. The 1001 steps include both ends, 0
      // and 1.
      g_T = t = i / 1000.0;
      scene::TCalcStack stack;
      scene::RunCalcProgram(programs[k], stack);
      worst = std::max(worst, std::fabs(stack.Top - parser.Eval()));
    }
    std::printf("formula %zu: largest difference from muparser %.3g\n", k + 1, worst);
  }
}

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  CheckAgreement();
  bench::TRatioReporter reporter({"muparser"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("Modifiers/xyl", "Modifiers/muparser",
                      "five modifier formulas vs muparser (goal <= 1.0)");
  benchmark::Shutdown();
  return 0;
}
