// Any bytes read as a show container and opened as a show end in a locator
// or none, never in a crash, a hang, a read out of bounds or an exception:
// the project document is read within its caps, the file-name table of any
// project resolves every name in bounded steps (cycles included), the
// orientation table answers every name, and every entry opens through the
// packed source or gives nil.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/stream.h"
#include "engine/mapped_file_source.h"
#include "engine/show_locator.h"
#include "ini/ini_document.h"
#include "player/packed_file_source.h"
#include "project/container/xyl_unpack.h"

namespace {

// Entries inflate to at most this here: the fuzzer counts memory.
constexpr int64_t kEntryLimit = int64_t(8) << 20;

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/xyl_show_locator_fuzz_" + std::to_string(::getpid());
  }();
  static const bool removedAtExit = std::atexit([] { ::unlink(InputPath().c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

void ReadAllOf(core::TStream* Stream) {
  uint8_t buffer[65536];
  if (Stream)
    while (Stream->ReadData(buffer, int32_t(sizeof buffer)) > 0) {
    }
}

// Every name a line of the section may hold, opened and turned.
void Exercise(player::TPackedFileSource* Source, scene::TFileAccessor* Accessor, ini::TIniSection* Section) {
  if (!Section) return;
  for (const ini::TIniItem* item : Section->Items()) {
    core::UString name, target;
    int32_t code;
    const core::UString line = engine::IniLineText(item);
    if (engine::ParseFileMapLine(line, name, target)) {
      core::TRef<core::TStream> stream = Accessor->OpenStream(name);
      ReadAllOf(stream.Get());
      Source->ResolveName(target, name);
    }
    if (engine::ParseRotationLine(line, name, code)) {
      raster::TImageParams params;
      params.Name = name;
      params.Size = {3, 2};
      if (Source->DecodeCallback) Source->DecodeCallback(params);
      // A turn of a code the table accepted.
      const int32_t stored = Source->RotationOf(name);
      if (stored != 1 && stored != 3 && stored != 6 && stored != 8) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  std::ofstream(InputPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  const std::string& path = InputPath();
  auto reader = core::New<project::TXylUnpack>(core::UString(path.begin(), path.end()), kEntryLimit);
  if (!reader->IsOpen()) return 0;
  auto source = core::New<player::TPackedFileSource>(reader.Detach(), true);
  auto accessor = core::New<scene::TFileAccessor>(source.Get());
  auto locator = core::New<engine::TXylShowLocator>(accessor.Get(), true, u"Project.xyl");
  ini::TIniFile* ini = locator->Ini();
  if (ini) {
    Exercise(source.Get(), accessor.Get(), ini->FindSection(engine::kFileMapSection));
    Exercise(source.Get(), accessor.Get(), ini->FindSection(engine::kRotationStateSection));
  }
  // Every entry the structure names, through the packed source.
  ini::TIniFile* structure = source->Reader()->Structure();
  for (int32_t i = 0; i < structure->SectionCount() && i < 64; ++i) {
    core::TRef<core::TStream> stream = source->OpenFile(structure->GetSection(i)->GetName());
    ReadAllOf(stream.Get());
  }
  return 0;
}
