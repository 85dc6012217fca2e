// Diagnostics that must reach a developer whatever log is installed.
//
// On Linux the debugger-output channel is standard error, written only when a
// debugger or tracer is attached to the process or XYL_DEBUG_OUTPUT is set to
// a non-empty value; otherwise the text goes nowhere, as it does on a desktop
// without a debugger. A sink installed with SetDebugOutputSink receives every
// text instead (tests use it to capture output).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/types.h"

namespace core {

constexpr int32_t kNoDebugNumber = INT32_MIN;

// Writes Text; when Number is not kNoDebugNumber its decimal form is appended.
void DebugOutput(const UString& Text, int32_t Number = kNoDebugNumber);
// The same for UTF-8 text.
void DebugOutputUtf8(const std::string& Text);

// Receives the UTF-8 text of each DebugOutput call; an empty function restores
// the default channel. Not for use while other threads write.
using TDebugOutputSink = std::function<void(const std::string& Text)>;
void SetDebugOutputSink(TDebugOutputSink Sink);

}  // namespace core
