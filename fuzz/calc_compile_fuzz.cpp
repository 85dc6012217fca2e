// The formula compiler on untrusted text: any input must compile or fail with
// one of its error codes and an empty program, never crash or hang; a compiled
// program must run on a fresh stack to one value that is finite, or fail. With
// its variables read in place (as a modifier reads them), a program that
// compiles to a kernel must give what a fixed stack gives, to the bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/calc.h"
#include "scene/scene_units.h"

namespace {

class TVariable : public scene::TCalcFunc {
 public:
  TVariable(const core::UString& Name, double Value) : TCalcFunc(Name, 0, false), Value(Value) {}
  double Value;
  void Execute(scene::TCalcStack& Stack) override { Stack.Push(Value); }
};

struct TVariables {
  core::TRef<TVariable> X = core::New<TVariable>(u"x", 0.3), Y = core::New<TVariable>(u"y", -2.5);
  core::TRef<scene::TCalcFunc> Find(const core::TByteString& Text, int32_t Start, int32_t Length) {
    const std::string_view name = Text.View().substr(size_t(Start), size_t(Length));
    if (name == "x") return core::TRef<scene::TCalcFunc>(X.Get());
    if (name == "y") return core::TRef<scene::TCalcFunc>(Y.Get());
    return nullptr;
  }
};

// The program with the calls of the variables turned into reads in place.
std::vector<scene::TCalcCmd> ReadInPlace(const scene::TCalcCmdList& Program, TVariables& Variables) {
  std::vector<scene::TCalcCmd> cmds;
  for (int32_t i = 0; i < Program.Count(); ++i) {
    scene::TCalcCmd cmd = Program[i];
    for (TVariable* v : {Variables.X.Get(), Variables.Y.Get()}) {
      if (cmd.Code == scene::ccCall && cmd.Func == v) {
        cmd.Code = scene::ccLoadFrom;
        cmd.Source = &v->Value;
      }
    }
    cmds.push_back(cmd);
  }
  return cmds;
}

void CheckKernel(const scene::TCalcCmdList& Program, TVariables& Variables) {
  const std::vector<scene::TCalcCmd> cmds = ReadInPlace(Program, Variables);
  const scene::TCalcCmd* begin = cmds.data();
  const scene::TCalcCmd* end = begin + cmds.size();
  scene::TCalcKernel kernel;
  if (!kernel.Compile(begin, end)) {
    if (!kernel.IsEmpty()) std::abort();
    return;
  }
  if (scene::CalcCommandsDepth(begin, end) < 0) std::abort();  // a kernel calls nothing
  // The kernel reads the variables when it runs: other values give their results.
  const double x = Variables.X->Value, y = Variables.Y->Value;
  for (const auto& [vx, vy] : {std::pair{x, y}, std::pair{-0.0, 1e308}, std::pair{5e-324, 0.0}}) {
    Variables.X->Value = vx;
    Variables.Y->Value = vy;
    scene::TFixedCalcStack fixed;
    const bool wanted = scene::RunCalcCommands(begin, end, fixed) && fixed.Count == 1;
    double got = 0;
    if (kernel.Run(got) != wanted) std::abort();
    if (wanted && std::bit_cast<uint64_t>(got) != std::bit_cast<uint64_t>(fixed.Top)) std::abort();
  }
  Variables.X->Value = x;
  Variables.Y->Value = y;
}

void Check(scene::TExpressionParser& Parser, bool Ok, TVariables& Variables) {
  if (Ok != (Parser.ErrorCode == scene::ceNoError)) std::abort();
  if (!Ok) {
    if (Parser.Program.Count() != 0 || Parser.ErrorCode < 1 || Parser.ErrorCode > 5) std::abort();
    if (Parser.TokenStart < 0 || Parser.TokenStart > Parser.Text.Length()) std::abort();
    return;
  }
  if (Parser.Program.Count() < 1) std::abort();
  scene::TCalcStack stack;
  if (scene::RunCalcProgram(Parser.Program, stack) && (stack.Count != 1 || !std::isfinite(stack.Top)))
    std::abort();
  CheckKernel(Parser.Program, Variables);
}

// The trace lines are built from the values and names being compiled.
void CheckTraceLine(const std::string& Line) {
  if (Line.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  scene::EnsureSceneUnits();
  static TVariables variables;
  scene::TExpressionParser parser;
  parser.Text = core::TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  const auto resolver = scene::TGetFunctionEvent::Of<&TVariables::Find>(&variables);
  // The whole text with the trace on, a range of it without.
  scene::SetCalcTraceHook(&CheckTraceLine);
  Check(parser, parser.Compile(resolver), variables);
  scene::SetCalcTraceHook(nullptr);
  // A range inside the text, taken from its first bytes.
  if (Size >= 2) Check(parser, parser.Compile(Data[0] % 8, int32_t(Data[1]), resolver), variables);
  return 0;
}
