// The property-tree and "KeyPoint" loaders on untrusted project text: every
// object block of any document loads into a property tree, is evaluated at
// times inside and outside the slide, gets a keyframe added, is written back
// and loaded again, without crashing, hanging or leaving the numbers: every
// current value stays finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "scene/object_props.h"
#include "scene/scene_units.h"

namespace {

constexpr int32_t kMaxTrees = 16;  // what one input may cost

void CheckValues(const scene::TXylObjectProps* Props) {
  for (float v : Props->Values) {
    if (!std::isfinite(v)) std::abort();
  }
  for (int32_t i = 0; i < Props->ChildCount(); ++i) CheckValues(Props->Child(i));
}

void Exercise(ini::TIniList* Block, int32_t Duration, int32_t Incoming, int32_t Outgoing) {
  auto props = core::New<scene::TXylObjectProps>();
  props->LoadFromIni(Block, Duration, Incoming, Outgoing);
  for (double t : {-100.0, 0.0, 0.00005, 250.5, double(Duration) / 2, double(Duration), 1e12, 17.0}) {
    props->UpdateToTime(t, true);
    CheckValues(props.Get());
  }
  props->ApplyAspect(640, 480);
  if (props->KeyFrameCount() > 0) props->AddKeyFrame(double(Duration) / 3, props->KeyFrame(0));
  props->RescaleTimes(Duration, Incoming, Outgoing, 1.5f, (Duration & 1) != 0);
  props->WriteKeyFrames(true, true);
  props->LoadFromIni(Block, Duration, Incoming, Outgoing);
  props->UpdateToTime(double(Duration) * 0.7, true);
  CheckValues(props.Get());
  int32_t a = 0, b = 0;
  props->GetKeyFrameSpan(a, b);
  props->GetShowSpan(a, b);
  props->MapToTree(props.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4 || Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  scene::EnsureSceneUnits();
  // The first bytes choose the slide timing.
  const int32_t duration = int32_t(Data[0]) * 50 + int32_t(Data[1]);
  const int32_t incoming = int32_t(Data[2]) * 10, outgoing = int32_t(Data[3]) * 10;
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(
      core::TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data + 4), Size - 4)));
  int32_t trees = 0;
  for (ini::TIniObject* block = doc->GetFirstObject(); block && trees < kMaxTrees;
       block = doc->GetNextObject(block), ++trees)
    Exercise(block, duration, incoming, outgoing);
  for (int32_t i = 0; i < doc->SectionCount() && trees < kMaxTrees; ++i) {
    ini::TIniSection* section = doc->GetSection(i);
    for (ini::TIniObject* block = section->GetFirstObject(); block && trees < kMaxTrees;
         block = section->GetNextObject(block), ++trees)
      Exercise(block, duration, incoming, outgoing);
  }
  return 0;
}
