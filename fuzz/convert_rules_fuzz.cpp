// The object rules of the project conversion on untrusted old project text:
// every section of any document goes through the geometry, shadow, button,
// crop, key and comment rules without crashing or hanging, and no rule
// writes a number that is not finite where the input had none.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/convert/object_geometry.h"
#include "project/convert/object_key_rules.h"
#include "project/convert/project_converter.h"
#include "project/convert/text_comments.h"
#include "text/win_vectorizer.h"

namespace {

constexpr int32_t kMaxSections = 8;  // what one input may cost

bool HasNonFinite(std::string_view Text) {
  for (std::string_view word : {"nan", "inf", "NaN", "Inf", "NAN", "INF"})
    if (Text.find(word) != Text.npos) return true;
  return false;
}

}  // namespace

// fontconfig loses a few hundred bytes while it parses its configuration
// (the test programs suppress it alike); measuring texts loads it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2 || Size > (1u << 15)) return 0;
  core::LeakReportOff = true;
  text::InstallWinVectorizer();
  const std::string_view input(reinterpret_cast<const char*>(Data + 2), Size - 2);
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(input));
  auto converter = core::New<project::TXylConverter1>();
  converter->FileName = u"/nonexistent/show.xyl";  // no pictures or themes are found
  const project::TObjectSize show{int32_t(Data[0]) * 8, int32_t(Data[1]) * 8};
  for (int32_t i = 0; i < doc->SectionCount() && i < kMaxSections; ++i) {
    ini::TIniSection* s = doc->GetSection(i);
    project::HasFixedPlacement(s);
    project::HasButton(s);
    project::ConvertGeometry(converter.Get(), s, show);
    project::ConvertShadowSizes(converter.Get(), s);
    project::ConvertButtonScale(converter.Get(), s, show);
    project::ConvertCropAndBorder(converter.Get(), s);
    project::ConvertMipLevels(converter.Get(), s);
    std::vector<core::UString> used;
    project::NumberPictures(converter.Get(), s, used);
    project::ReorderCropRects(converter.Get(), s);
    project::ConvertTextComments(converter.Get(), s);
    project::SwitchAnimations(converter.Get(), s);
    project::ConvertColorisation(converter.Get(), s);
    project::ConvertViewports(converter.Get(), s);
    project::SwitchChromaKeys(converter.Get(), s);
    project::ConvertAspects(converter.Get(), s);
    project::MarkRestoreAlpha(converter.Get(), s, false);
    project::ConvertBoxesAndTexts(converter.Get(), s);
    project::TTextCommentParams params;
    project::TCommentStyleResult style;
    project::ReadCommentStyle(doc.Get(), s, params, style, show.X, show.Y, (i & 1) != 0);
    project::AddTextComment(s, style.PositionCode, style.Offset, 10, 1.5f, params, true, false, u"Comment1");
    project::ConvertBackgroundPicture(s, converter->FileName, show.X, show.Y, (i & 1) != 0);
  }
  if (!HasNonFinite(input) && HasNonFinite(std::string_view(doc->SaveToBytes(false).View()))) std::abort();
  return 0;
}
