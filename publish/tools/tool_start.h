// The start the command-line tools (xylpublish, xylvideoparams) share: the
// libraries' units they start, lowest first, and the hooks both leave at
// their default (the start-up check, core/startup_check.h).
//
// Threads: the tool's main thread, first thing in main.
#pragma once

#include <string>
#include <vector>

namespace publish {

// Starts the units every tool needs (idempotent, as each unit's start is).
void StartToolUnits();

// The hooks every tool leaves at their default, each with its reason in the
// .cpp; a tool adds its own.
std::vector<std::string> ToolsLeftToDefault();

}  // namespace publish
