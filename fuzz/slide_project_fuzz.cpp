// Any bytes as a project document: the slide project of any slide builds
// without a crash, holds no music and counts one slide.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/model/object_tree.h"
#include "project/single_media_projects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  auto document = core::New<ini::TIniFile>();
  document->LoadFromBytes(core::TByteString::FromString({reinterpret_cast<const char*>(Data + 1), Size - 1}));
  // The first byte picks the slide: small indexes and the extremes.
  const int32_t index = Data[0] == 255 ? INT32_MAX : Data[0] == 254 ? -1 : int32_t(Data[0] % 8);
  core::TRef<ini::TIniFile> slide = project::BuildSlideShowProject(document.Get(), index);
  if (index < 0) {
    if (slide) std::abort();
    return 0;
  }
  if (!slide || slide->ReadInteger(u"Times", u"opt_slidescount", -1) != 1) std::abort();
  if (project::FindMusicObject(slide->FindSection(u"Main")) || project::FindMusicObject(slide->FindSection(u"Slide1")))
    std::abort();
  return 0;
}
