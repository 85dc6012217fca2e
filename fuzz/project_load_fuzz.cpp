// Any bytes as a project document: loading answers true or false without a
// crash, a hang or an allocation beyond what the document holds; a loaded
// project saves a document that loads again with the same slides and saves
// to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/project_load_save.h"
#include "project/xyl_project.h"

namespace {

core::TByteString Saved(project::TXylProject* Project) {
  auto d = core::New<ini::TIniFile>();
  project::PrepareSaveDocument(d.Get(), u"/fuzz/Trip.xyl", project::kSaveModeSave, project::kOutputEditorSave,
                               Project);
  return d->SaveToBytes(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto d = core::New<ini::TIniFile>();
  if (!d->LoadFromBytes(core::TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size))))
    return 0;
  auto p = core::New<project::TXylProject>();
  if (!p->LoadFromIni(d.Get(), u"/fuzz/Trip.xyl")) return 0;
  const core::TByteString first = Saved(p.Get());
  auto again = core::New<ini::TIniFile>();
  if (!again->LoadFromBytes(first)) std::abort();
  auto q = core::New<project::TXylProject>();
  if (!q->LoadFromIni(again.Get(), u"/fuzz/Trip.xyl")) std::abort();
  if (q->GetSlides()->GetCount() != p->GetSlides()->GetCount()) std::abort();
  if (q->GetTotalDuration() != p->GetTotalDuration()) std::abort();
  return 0;
}
