// The whole opener of old projects on untrusted text: the revision read from
// the raw bytes, the converter chosen for it and every step from that
// revision to the current one, then the converted text loaded again. No
// input may crash, hang or grow the document without bound.
//
// Old projects name files (pictures, themes, custom transitions); an input
// that could name one outside the fuzzer's folder (any "/", "\" or "%") is
// left out, so a run reads nothing but what it was given.
#include <cstdint>
#include <string_view>

#include "core/ref_object.h"
#include "core/stream.h"
#include "ini/ini_document.h"
#include "project/convert/project_converter.h"
#include "text/win_vectorizer.h"

namespace {

core::UString Params(uint8_t Kind) {
  if (Kind == 0) return u"nonexistent-buttons/";
  return Kind == 1 ? u"0" : u"";
}

}  // namespace

// fontconfig loses a few hundred bytes while it parses its configuration
// (the test programs suppress it alike); measuring texts loads it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 15)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  if (input.find_first_of("/\\%") != input.npos) return 0;
  core::LeakReportOff = true;
  text::InstallWinVectorizer();
  auto source = core::New<core::TMemoryStream>();
  source->WriteData(Data, int32_t(Size));
  source->SetPosition(0);
  core::TRef<project::TXylConverter> converter = project::TConvertServices::FindConverter(
      source.Get(), project::kCurrentProjectVersion, u"nonexistent-show.xyl",
      project::TConverterParams(&Params));
  if (!converter) return 0;
  if (auto* main = dynamic_cast<project::TXylConverter1*>(converter.Get()))
    main->MaxConvertedBytes = 64 << 20;  // what one input may cost
  core::TRef<ini::TIniFile> doc = project::TConvertServices::LoadProject(converter.Get());
  if (doc && doc->ReadInteger(u"Main", u"MinorVersion", 0) != project::kCurrentMinorVersion &&
      converter->SourceVersion < project::kCurrentProjectVersion)
    __builtin_trap();  // a converted project is marked current
  return 0;
}
