// The click action of an object ("Action"), parsed into a kind and its
// argument. So far no command is known: every text gives kind 0 (none) with
// the text as its argument (empty for an empty text); the action commands of
// the playback engine add the other kinds.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace project {

enum : int32_t { akNone = 0 };

// Kind := the action kind of Text (akNone here), Argument := its argument.
void ParseObjectAction(const core::UString& Text, int32_t& Kind, core::UString& Argument);

}  // namespace project
