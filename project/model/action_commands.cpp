#include "project/model/action_commands.h"

namespace project {

void ParseObjectAction(const core::UString& Text, int32_t& Kind, core::UString& Argument) {
  Kind = akNone;
  Argument = Text;
}

}  // namespace project
