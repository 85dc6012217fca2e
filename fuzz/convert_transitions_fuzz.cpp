// The transition and speed steps of the project conversion on untrusted old
// project text: the slides' and the show's old transition keys, the slide
// containers, custom transitions, the transition list and keyframe speeds
// (with presets held in memory) run without crashing or hanging, whatever
// the counts, indices and variant texts say.
//
// Custom transitions name files; an input that could name one outside the
// fuzzer's folder (any "/", "\" or "%") is left out, so a run reads nothing
// but what it was given.
#include <cstdint>
#include <string_view>

#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/convert/convert_sections.h"
#include "project/convert/keyframe_speeds.h"
#include "project/convert/project_converter.h"
#include "project/convert/transition_effects.h"
#include "project/convert/transition_list.h"

namespace {

constexpr int32_t kMaxSections = 16;  // what one input may cost

const char kPresets[] =
    "[Speed]\r\nobject Speed:Group\r\nobject A#1:Mod\r\nPreset=A#1\r\nx1=42\r\nx2=42\r\nend\r\n"
    "object A#2:Mod\r\nPreset=A#2\r\nx1=9\r\nx2=46\r\nend\r\nend\r\n";

ini::TIniList* Presets() {
  static core::TRef<ini::TIniFile> mods = [] {
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(core::TByteString::FromString(kPresets));
    return doc;
  }();
  return mods->FindSection(u"Speed")->FindObject(u"Speed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1u << 15)) return 0;
  const std::string_view input(reinterpret_cast<const char*>(Data + 1), Size - 1);
  if (input.find_first_of("/\\%") != input.npos) return 0;
  core::LeakReportOff = true;
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(input));
  if (doc->SectionCount() > kMaxSections) return 0;
  auto converter = core::New<project::TXylConverter1>();
  converter->FileName = u"/nonexistent/show.xyl";
  converter->ModsPath = u"/nonexistent/";
  converter->TransitionSource = (Data[0] & 1) != 0;
  ini::TIniSection* main = doc->GetOrAddSection(u"main");
  project::ForEachSlideSection(doc.Get(), [&](int32_t, ini::TIniSection* Slide) {
    project::ConvertSlideTransition(Slide, main);
  });
  project::ConvertShowTransitions(main);
  project::ForEachSlideSection(doc.Get(), [&](int32_t, ini::TIniSection* Slide) { project::WrapObjectsInRoot(Slide); });
  project::ConvertCustomTransitions(converter.Get(), doc.Get());
  project::ConvertTransitionList(converter.Get(), doc.Get());
  project::ConvertSpeeds(converter.Get(), doc.Get());  // no "mods.ini": the keys stay
  converter->SlideDuration = int32_t(Data[0]) * 100;
  for (int32_t i = 0; i < doc->SectionCount(); ++i)
    project::ConvertObjectSpeeds(converter.Get(), doc->GetSection(i), Presets());
  doc->SaveToBytes(false);
  return 0;
}
