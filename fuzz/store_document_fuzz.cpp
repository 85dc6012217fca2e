// The effect stores on untrusted documents: every effect and slide entry of
// any document is read, its variants walked and built, its check state and
// times written back, two stores merged and copied, and the document saved,
// without crashing, hanging or leaving the bounds: variant counts stay within
// kMaxVariantCount, and a manager reading without creating leaves its
// document's text as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ref_object.h"
#include "effects/effect_manager.h"
#include "effects/template_ini_utils.h"
#include "ini/ini_document.h"

namespace {

constexpr int32_t kMaxEffects = 32;   // what one input may cost
constexpr int32_t kMaxVariants = 64;  // variants built into sections per effect

using effects::TEffectProp;
using effects::TXYLEffectManager;

core::TRef<ini::TIniFile> Load(const core::TByteString& Text) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(Text);
  return doc;
}

void Read(TEffectProp* Effect) {
  Effect->GetName();
  Effect->GetEffectType();
  Effect->GetTypeIndex();
  Effect->GetParamValue(u"caption");
  Effect->GetParamValue(u"time");
  Effect->GetParamValue(u"smoothline");
  Effect->GetDuration();
  Effect->GetCheckState();
  const int32_t count = Effect->GetVariantCount();
  if (count < 0 || count > effects::kMaxVariantCount) std::abort();
  for (int32_t i = 0; i < std::min(count, kMaxVariants); ++i) {
    Effect->GetVariantItem(i);
    Effect->IsVariantChecked(i);
    Effect->GetVariantSection(i, false);
    Effect->BuildVariantSection(i);
  }
}

void Exercise(TXYLEffectManager* Manager) {
  const int32_t count = std::min(Manager->GetEffectCount(), kMaxEffects);
  for (int32_t i = 0; i < count; ++i) {
    if (TEffectProp* effect = Manager->GetEffect(i)) Read(effect);
  }
  for (int32_t i : Manager->SlideIndexes()) {
    if (TEffectProp* slide = Manager->GetSlideEffect(i)) Read(slide);
    Manager->GetSlideEffectTime(i);
  }
}

void Write(TXYLEffectManager* Manager) {
  const auto scratch = core::New<ini::TIniSection>(false);
  const int32_t count = std::min(Manager->GetEffectCount(), kMaxEffects);
  for (int32_t i = 0; i < count; ++i) {
    TEffectProp* effect = Manager->GetEffect(i);
    if (!effect) continue;
    effect->WriteCheckedVariants(scratch.Get());
    effect->SetChecked(i % 3);
    effect->ReadCheckedVariants(scratch.Get());
    effect->TouchRevision();
  }
  const std::vector<int32_t> slides = Manager->SlideIndexes();
  for (size_t n = 0; n < slides.size() && n < size_t(kMaxEffects); ++n) {
    const int32_t i = slides[n];
    Manager->SetSlideEffectTime(i, 3000);
    Manager->SetSlideEffectTime(i, Manager->GetDefaultTime());
    Manager->SetSlideEffect(i, Manager->GetEffect(int32_t(n) % std::max(count, 1)), true);
    Manager->ApplyEffectSettings(Manager->GetSlideEffect(i), Manager->GetEffect(0));
  }
  Manager->RefreshSlideEffects();
  if (TEffectProp* first = Manager->GetEffect(0)) Manager->DuplicateEffect(first, u"copy");
  Manager->PurgeEffectSections();
  effects::MakeKeyPointsAbsolute(Manager->GetIniFile(), 500, 4000, 1000);
  effects::ReanchorKeyPoints(Manager->GetIniFile(), 500, 4000, 1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  const core::TByteString text =
      core::TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  {
    // Reading without creating changes nothing.
    const auto doc = Load(text);
    const core::TByteString before = doc->SaveToBytes(false);
    const auto reader = core::New<TXYLEffectManager>(doc.Get(), 0, 0, true);
    Exercise(reader.Get());
    if (!doc->SaveToBytes(false).SameAsRange(before)) std::abort();
  }
  const auto doc = Load(text);
  const auto other = Load(text);
  const auto manager = core::New<TXYLEffectManager>(doc.Get(), 0, 0);
  const auto library = core::New<TXYLEffectManager>(other.Get(), 640, 480);
  Exercise(manager.Get());
  Write(manager.Get());
  TXYLEffectManager::MergeNewer(manager.Get(), library.Get());
  TXYLEffectManager::CopyAllEffects(library.Get(), manager.Get(), true);
  Exercise(manager.Get());
  doc->SaveToBytes(true);
  return 0;
}
