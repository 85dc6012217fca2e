// Any bytes as the project document of a sound export: the parser lays the
// soundtrack and the slides' sounds out without a crash, a hang or an
// allocation beyond its caps, and every laid-out track has a length. The
// sound itself is not mixed (a document may claim a show of weeks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/byte_string.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "publish/audio/project_audio_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  auto d = core::New<ini::TIniFile>();
  if (!d->LoadFromBytes(core::TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size))))
    return 0;
  publish::TXylAudioParser parser;
  parser.SetProject(d.Get());
  parser.Parse(d.Get());
  // The soundtrack's copies, plus one track per slide section at most.
  if (parser.Count() > publish::kMaxSoundtrackCopies + d->SectionCount()) std::abort();
  for (int32_t i = 0; i < parser.Count(); ++i)
    if (parser.Item(i).Length <= 0 || parser.Item(i).FileName.empty()) std::abort();
  return 0;
}
