#include "core/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/utf8.h"

namespace core {
namespace {

bool TracerAttached() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return attached;
}

bool DefaultChannelOpen() {
  // Decided once: attaching a debugger later is rare enough not to poll /proc on every line.
  static const bool open = [] {
    const char* forced = std::getenv("XYL_DEBUG_OUTPUT");
    return (forced && *forced) || TracerAttached();
  }();
  return open;
}

TDebugOutputSink& Sink() {
  static TDebugOutputSink sink;
  return sink;
}

std::mutex& StderrLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void DebugOutputUtf8(const std::string& Text) {
  if (Sink()) {
    Sink()(Text);
    return;
  }
  if (!DefaultChannelOpen()) return;
  std::lock_guard<std::mutex> guard(StderrLock());
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fputc('\n', stderr);
}

void DebugOutput(const UString& Text, int32_t Number) {
  std::string text = UTF16ToUTF8(Text);
  if (Number != kNoDebugNumber) text += std::to_string(Number);
  DebugOutputUtf8(text);
}

void SetDebugOutputSink(TDebugOutputSink NewSink) { Sink() = std::move(NewSink); }

}  // namespace core
