// What the calculator tests share: variables a formula can name, a resolver
// over them, and the reference scripts they are compared with.
#pragma once

#include <string>

#include "core/utf8.h"
#include "scene/calc.h"
#include "tests/support/test_paths.h"
#include "text/tests/run_command.h"

namespace scene::test_support {

// A variable of the caller: no parameters, not foldable, pushes its value.
class TVariable : public TCalcFunc {
 public:
  TVariable(const core::UString& Name, double Value) : TCalcFunc(Name, 0, false), Value(Value) {}
  double Value;
  void Execute(TCalcStack& Stack) override { Stack.Push(Value); }
};

// Resolves the names of its variables (case-sensitive), nil otherwise.
struct TVariables {
  core::TRef<TVariable> Items[3] = {core::New<TVariable>(u"x", 0.7), core::New<TVariable>(u"y", -1.3),
                                    core::New<TVariable>(u"Obj.X", 5)};
  core::TRef<TCalcFunc> Find(const core::TByteString& Text, int32_t Start, int32_t Length) {
    for (const core::TRef<TVariable>& v : Items)
      if (v->Name.View() == Text.View().substr(size_t(Start), size_t(Length)))
        return core::TRef<TCalcFunc>(v.Get());
    return nullptr;
  }
  TGetFunctionEvent Resolver() { return TGetFunctionEvent::Of<&TVariables::Find>(this); }
};

// Compiles Formula; the parser keeps the result and the error.
inline bool CompileText(TExpressionParser& Parser, const std::string& Formula,
                        TGetFunctionEvent Resolver = {}) {
  Parser.Text = core::TByteString::FromString(Formula);
  return Parser.Compile(Resolver);
}

// What a shell command printed (empty when it could not start).
inline std::string CommandOutput(const std::string& Command) { return text::test_support::RunCommand(Command); }

// Runs one of scene/tests/data's scripts with Debian's interpreter (where
// python3-numpy lives, not a user's own python).
inline std::string RunReference(const std::string& Script, const std::string& Arguments) {
  return CommandOutput("/usr/bin/python3 '" + ::test_support::SourceDir() + "/scene/tests/data/" + Script +
                       "' " + Arguments);
}

}  // namespace scene::test_support
