// Any bytes read as a show container end in an open reader or a closed one
// with one of its error texts, never in a crash, a hang, a read out of bounds
// or an exception out of the reader; every entry an open reader lists lies
// within the file, and opening it raises at most a stream error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/stream.h"
#include "ini/ini_document.h"
#include "project/container/xyl_unpack.h"

namespace {

// Entries inflate to at most this here: the fuzzer counts memory.
constexpr int64_t kEntryLimit = int64_t(8) << 20;

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/xyl_show_container_fuzz_" + std::to_string(::getpid());
  }();
  static const bool removedAtExit = std::atexit([] { ::unlink(InputPath().c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

void ReadAllOf(core::TStream* Stream) {
  uint8_t buffer[65536];
  while (Stream->ReadData(buffer, int32_t(sizeof buffer)) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  std::ofstream(InputPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  const std::string& path = InputPath();
  auto reader = core::New<project::TXylUnpack>(core::UString(path.begin(), path.end()), kEntryLimit);
  if (!reader->IsOpen()) {
    const core::UString& error = reader->ErrorText();
    if (!error.empty() && error != project::kErrorModified && error != project::kErrorDamaged) std::abort();
    if (reader->Structure()) std::abort();
    return 0;
  }
  ini::TIniFile* structure = reader->Structure();
  for (int32_t i = 0; i < structure->SectionCount(); ++i) {
    ini::TIniSection* section = structure->GetSection(i);
    if (!section->FindValue(u"_ps") || !section->FindValue(u"_sz")) continue;
    // By the stored positions: a section's name need not escape to itself.
    const int64_t position = ini::GetInt64(section->FindValue(u"_ps"), -1) + reader->BaseShift();
    const int64_t size = ini::GetInt64(section->FindValue(u"_sz"), -1);
    if (position < 0 || size < 0 || position + size > reader->EndPosition()) std::abort();
    try {
      core::TRef<core::TStream> entry =
          reader->OpenEntry(position, size, ini::GetInteger(section->FindValue(u"_pm"), 0));
      ReadAllOf(entry.Get());
    } catch (const core::TCommonException&) {
      // Damaged entry data: the caller's stream error.
    }
  }
  return 0;
}
