// Outside text through the encoder option parser (preset files and settings
// hold these texts): no crash, and every token lands in exactly one place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/types.h"
#include "publish/audio/command_line.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  // Two bytes a character: blanks, controls, quotes and lone surrogates alike.
  core::UString text(Size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), Data, text.size() * 2);
  const char16_t prefix = Size % 2 ? char16_t(Data[Size - 1]) : u'-';
  core::TRef<publish::TCommandLine> line = core::New<publish::TCommandLine>(text, prefix);
  size_t placed = 0;
  for (int32_t i = 0; i < line->Count(); ++i) {
    const publish::TCommand* command = line->Commands(i);
    Check(command != nullptr);
    // A command came from a prefixed token, except a first one of parameters.
    const bool prefixed = !(i == 0 && command->GetName().empty() && command->ParamCount() > 0 &&
                            line->Tokens()[0].front() != prefix);
    placed += size_t(prefixed) + size_t(command->ParamCount());
    for (int32_t p = 0; p < command->ParamCount(); ++p) Check(command->Params(p) != nullptr);
    Check(command->Params(command->ParamCount()) == nullptr);
    (void)command->GetParamsText();
    Check(line->Find(command->GetName()) != nullptr);
  }
  Check(placed == line->Tokens().size());
  for (const core::UString& token : line->Tokens()) Check(!token.empty());
  return 0;
}
