#include "core/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace core {
namespace {

// Standalone UTF-16 to UTF-8 for the diagnostic channel, which must work before
// and without the text services; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8ForDebug(const UString& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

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
  std::string text = Utf16ToUtf8ForDebug(Text);
  if (Number != kNoDebugNumber) text += std::to_string(Number);
  DebugOutputUtf8(text);
}

void SetDebugOutputSink(TDebugOutputSink NewSink) { Sink() = std::move(NewSink); }

}  // namespace core
