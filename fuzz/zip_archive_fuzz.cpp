// Outside bytes as a zip archive: the directory is read (or rebuilt by the
// repair scan), every entry extracted, then one entry deleted and one added.
// Each step may raise the archive's documented errors, but never crash, read
// outside its buffers, reach an assertion, loop without end or spend more
// than a bounded amount of memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "publish/zip/zip_archive.h"

namespace {

// Reads at most this much of each entry: a declared size may be 4 GiB.
constexpr int32_t EntryReadLimit = 1 << 20;

core::TRef<core::TMemoryStream> MemoryOf(const uint8_t* Data, size_t Size) {
  auto m = core::New<core::TMemoryStream>();
  m->WriteData(Data, int32_t(Size));
  m->SetPosition(0);
  return m;
}

template <class TAction>
void Expecting(TAction Action) {
  try {
    Action();
  } catch (const core::TCommonException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (4u << 20)) return 0;
  auto stream = MemoryOf(Data, Size);
  auto archive = core::New<publish::TZipArchive>();
  auto cb = core::New<publish::TDefaultCallBack>();
  cb->OnExtract = [](publish::TDefaultCallBack*, core::TStream* In) {
    uint8_t buffer[16384];
    for (int32_t total = 0, n; total < EntryReadLimit && (n = In->ReadData(buffer, int32_t(sizeof buffer))) > 0;) {
      if (n > int32_t(sizeof buffer)) std::abort();
      total += n;
    }
  };
  cb->OnDataError = [](publish::TDefaultCallBack*, const core::UString&) {};
  cb->OnHeaderError = [](publish::TDefaultCallBack*, const core::UString&) {};
  cb->OnSource = [](publish::TDefaultCallBack*, core::TStream* Out) { Out->WriteData("fuzz data", 9); };
  archive->Callback = cb.Get();
  archive->SetStream(stream.Get());
  bool opened = false;
  Expecting([&] {
    archive->Open();
    opened = true;
  });
  if (!opened) return 0;
  Expecting([&] {
    archive->MarkForExtraction();
    archive->Extract();
  });
  Expecting([&] {
    if (archive->GetCount() > 0) archive->GetChild(0)->Delete();
    archive->AddItem(u"added.txt", 9);
    archive->Update(3);
    archive->Open();
  });
  archive->Callback = nullptr;
  return 0;
}
