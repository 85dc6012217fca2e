#include "project/text_keyframes.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/ref_object.h"
#include "ini/ini_text.h"
#include "project/model/property_values.h"
#include "text/text_bitmap_store.h"
#include "text/text_utils.h"
#include "text/vector_text.h"

namespace project {

namespace {

text::TFontParams ObjectFont(const ini::TIniList* Object) {
  text::TFontParams font = text::DefaultFontParams();
  if (const ini::TIniItem* name = Object->FindValue(u"FontName")) font.Name = name->GetValue();
  font.Style = FontStyleFromText(Object->FindValue(u"FontStyle"));
  return font;
}

}  // namespace

double TextObjectHeight(const ini::TIniList* Object, core::TStringList* Lines) {
  if (!Object) return 0;
  core::TRef<core::TStringList> own;
  if (!Lines) {
    own = core::New<core::TStringList>();
    const ini::TIniItem* item = Object->FindValue(u"Text");
    text::QuotedTextToLines(item ? ini::UnescapeIniText(item->GetValueBytes()) : core::UString(), own.Get());
    Lines = own.Get();
  }
  // A text without a character has no height to keep: the vector text's
  // size is then its one-pixel floor, and a factor against it would blow
  // the keyframes up (or shrink them) by the whole new height.
  bool anyText = false;
  for (int32_t i = 0; i < Lines->GetCount() && !anyText; ++i) anyText = !Lines->GetString(i).empty();
  if (!anyText) return 0;
  core::TRef<text::TSimpleVectorText> vector = text::CreateVectorText(ObjectFont(Object), Lines);
  if (!vector) return 0;
  // Bounded as the text object bounds it when drawing.
  const int32_t spacing =
      std::clamp(ini::GetInteger(Object->FindValue(u"LineSpacing"), text::DefaultTextParams().LineSpacing),
                 text::kMinTextKeyLineSpacing, text::kMaxTextKeyLineSpacing);
  float width = 0, height = 0;
  vector->GetSize(1, float(spacing), width, height);
  return height;
}

void ScaleKeyframes(ini::TIniList* Object, double Factor) {
  if (!Object || !std::isfinite(Factor) || !(Factor > 0)) return;
  for (ini::TIniObject* block = Object->GetFirstObject(); block; block = Object->GetNextObject(block)) {
    if (!core::SameText(block->GetValue(), u"KeyPoint")) continue;
    for (const char16_t* key : {u"ScaleX", u"ScaleY"}) {
      const double scaled = ini::GetFloat(block->FindValue(key), 100) * Factor;
      // A stored scale beyond the doubles stays as it was.
      if (std::isfinite(scaled)) block->GetOrAddValue(key)->SetValue(FloatToIniText(scaled));
    }
  }
}

bool ScaleTextKeyframesToLines(ini::TIniList* Object, core::TStringList* Lines) {
  if (!Object || !Lines) return false;
  const double now = TextObjectHeight(Object, nullptr), next = TextObjectHeight(Object, Lines);
  if (!(now > 0) || !(next > 0)) return false;
  ScaleKeyframes(Object, next / now);
  return true;
}

bool ScaleTextKeyframesToObject(const ini::TIniList* Reference, ini::TIniList* Object) {
  if (!Reference || !Object) return false;
  const double reference = TextObjectHeight(Reference, nullptr), own = TextObjectHeight(Object, nullptr);
  if (!(reference > 0) || !(own > 0)) return false;
  ScaleKeyframes(Object, own / reference);
  return true;
}

}  // namespace project
