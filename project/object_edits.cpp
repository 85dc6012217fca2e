/*
 * Runs edits over whole slides and projects: new GUIDs, clip synchronisation, swapping in
 * converted videos, keyframe rescaling, and gathering vector-text keys. The edits work directly on
 * the ini object tree, with recursive walks that step over keyframe blocks except where their
 * times are rescaled. Converted videos come through a process-wide hook, which must be installed
 * before ConvertWaitingVideos can do anything. Text collection instead builds scene slides and
 * dialogs on a host held by TTextToExeHelper, one at a time, and reads the keys off their objects.
 */
#include "project/object_edits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "core/hook_registry.h"
#include "core/log.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "ini/ini_text.h"
#include "project/convert/convert_numbers.h"
#include "project/model/object_tree.h"
#include "project/slides.h"
#include "project/xyl_project.h"
#include "scene/file_accessor.h"
#include "scene/runtime_slide.h"
#include "scene/scene_units.h"
#include "scene/slide_producer.h"
#include "scene/text_object.h"
#include "text/glyph_cache.h"
#include "text/text_utils.h"
#include "text/vector_text.h"

namespace project {

namespace {

constexpr char16_t kTracks[] = u"Tracks";

std::atomic<TFinishedConversionHook> FinishedConversion{nullptr};

// Each object block below List in depth-first order, keyframe blocks and what
// they hold skipped.
void ForEachObject(ini::TIniList* List, const std::function<void(ini::TIniObject*)>& Visit) {
  if (!List) return;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) continue;
    Visit(o);
    ForEachObject(o, Visit);
  }
}

// "Slide" + decimal digits: the number (0 for "Slide0"), or -1 for any other
// name; numbers beyond 32 bits read as INT32_MAX (no such slide).
int64_t SlideNumberOf(const core::UString& Name) {
  if (Name.size() <= 5 || !core::SameText(Name.substr(0, 5), u"Slide")) return -1;
  int64_t n = 0;
  for (size_t i = 5; i < Name.size(); ++i) {
    if (Name[i] < u'0' || Name[i] > u'9') return -1;
    // The cap is applied at each digit, so n * 10 never gets near the 64-bit limit however long
    // the name is; once at INT32_MAX it stays there.
    n = std::min<int64_t>(n * 10 + (Name[i] - u'0'), INT32_MAX);
  }
  return n;
}

// "dialog_help" is dialog 0, "dialog_<j>_" (j decimal, canonical) dialog j;
// -1 for any other name.
int64_t DialogNumberOf(const core::UString& Name) {
  if (core::SameText(Name, u"dialog_help")) return 0;
  if (Name.size() < 9 || !core::SameText(Name.substr(0, 7), u"dialog_") || Name.back() != u'_') return -1;
  // Strips the seven-unit prefix and the closing underscore: "dialog_12_" has 10 units, so
  // substr(7, 2) gives "12".
  const core::UString digits = Name.substr(7, Name.size() - 8);
  // Nine digits at most keep the result below 2^31 for the cast to int32_t in CollectTextItems.
  // "dialog_0_" fails here, so dialog 0 has the single name "dialog_help".
  if (digits.size() > 9 || digits[0] == u'0') return -1;
  int64_t n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// Nearest integer, halves to even, held to the 32-bit range.
int32_t ClampedRound(double Value) {
  const double r = std::nearbyint(Value);
  // Written as negated comparisons so that NaN, which fails both kinds of test, ends as INT32_MIN
  // instead of reaching the cast, where it would be undefined behaviour.
  if (!(r >= double(INT32_MIN))) return INT32_MIN;
  if (!(r <= double(INT32_MAX))) return INT32_MAX;
  return int32_t(r);
}

bool Near(double A, double B) { return std::fabs(A - B) < 0.00001; }

// Turns the key's time into one counted from the slide's begin, scales it, then looks for a new
// anchor. With Origin "PrevEffectEnd", Time 500, Before.PrevEffectEnd 1000 and Factor 2, t is 1500
// and scaled 3000; if After.NextEffectBegin is 3000, and After.PrevEffectEnd is not, the key
// becomes "NextEffectBegin" with Time 0.
void ScaleKeyPoint(ini::TIniObject* Key, const TSlideTimeAnchors& Before, const TSlideTimeAnchors& After,
                   double Factor) {
  const double time = ReadDoubleKey(Key, u"Time", 0);
  const core::UString origin = Key->ReadValueString(u"Origin", u"SlideBegin");
  double t = time;
  if (core::SameText(origin, u"PrevEffectEnd"))
    t = Before.PrevEffectEnd + time;
  else if (core::SameText(origin, u"NextEffectBegin"))
    t = Before.NextEffectBegin + time;
  else if (core::SameText(origin, u"SlideEnd"))
    t = double(Before.NextEffectBegin) + Before.NextEffectDuration + time;
  const double scaled = Factor * t;
  const char16_t* anchor = u"SlideBegin";
  // The first match wins, so when two anchors fall on the same time the earlier test decides the
  // Origin.
  if (Near(scaled, After.PrevEffectEnd))
    anchor = u"PrevEffectEnd";
  else if (Near(scaled, After.NextEffectBegin))
    anchor = u"NextEffectBegin";
  else if (Near(scaled, double(After.NextEffectBegin) + After.NextEffectDuration))
    anchor = u"SlideEnd";
  Key->WriteValueString(u"Origin", anchor);
  WriteIntKey(Key, u"Time", core::SameText(anchor, u"SlideBegin") ? ClampedRound(scaled) : 0);
}

void ScaleTimesBelow(ini::TIniList* List, const TSlideTimeAnchors& Before, const TSlideTimeAnchors& After,
                     double Factor) {
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) {
      ScaleKeyPoint(o, Before, After, Factor);
      continue;
    }
    // These are scaled directly, with no anchor added; a missing key reads as 0 and scales to 0.
    for (const char16_t* key : {u"DeltaTime1", u"DeltaTime2"})
      WriteIntKey(o, key, ClampedRound(Factor * ReadDoubleKey(o, key, 0)));
    ScaleTimesBelow(o, Before, After, Factor);
  }
}

// The keys of the text objects of Object's tree, in tree order.
void AddTextItems(scene::TXylObject* Object, core::TStringList* Items) {
  // A rasterised text gives no key, but its children are still visited below.
  if (auto* text = dynamic_cast<scene::TXylText*>(Object); text && !text->Rasterized()) {
    text->RefreshTextParams();
    // Name and style alone are taken from the object; the rest of the font is the default, so a
    // difference in other font settings does not reach the key.
    text::TFontParams font = text::DefaultFontParams();
    font.Name = text->TextParams().FontName;
    font.Style = text->TextParams().Style;
    const auto encoded = core::TRef<core::TStringList>::Adopt(text::EncodeTextCase(text->Lines()));
    Items->Add(text::BuildVectorTextKey(font, encoded.Get()));
  }
  for (scene::TXylObject* child : Object->Children) AddTextItems(child, Items);
}

}  // namespace

void RenewSlideObjectGUIDs(TSlide* Slide) {
  XYL_ASSERT(Slide, "RenewSlideObjectGUIDs without a slide");
  RenewObjectGUIDs(Slide->GetRootObject());
  Slide->SetLinkedAudio(core::UString());
}

ini::TIniList* TCBWrapper::GetProjectSection(const core::UString& Name) {
  if (!Project_) return nullptr;
  // A slide name never falls through to GetOrAddSection: "Slide0" or a number past the last slide
  // gives null here instead of adding a stray section to the document. "Slide3" asks for item 2.
  const int64_t number = SlideNumberOf(Name);
  if (number >= 0) {
    TSlide* slide = number >= 1 ? Project_->GetSlides()->GetItem(int32_t(number - 1)) : nullptr;
    return slide ? slide->GetSection() : nullptr;
  }
  return Project_->GetDocument()->GetOrAddSection(Name);
}

bool SyncProjectVideoClips(TXylProject* Project) {
  if (!Project) return false;
  core::TRef<TCBWrapper> getter = core::New<TCBWrapper>(Project);
  const bool changed = SyncVideoClips(*getter);
  if (changed)
    if (ini::TAbstractXylUndo* undo = Project->GetUndo()) undo->AddKey(kTracks);
  return changed;
}

void MarkProjectVideosWaitForConvert(TXylProject* Project, const std::vector<core::UString>& Guids) {
  if (!Project) return;
  ini::TIniList* tracks = Project->GetTracksSection(false);
  TSlides* slides = Project->GetSlides();
  for (int32_t i = 0; i < slides->GetCount(); ++i)
    MarkVideosWaitForConvert(tracks, slides->GetItem(i)->GetRootObject(), Guids);
}

XYL_DECLARE_HOOK(g_FinishedConversionHook, "project::SetFinishedConversionHook");
TFinishedConversionHook SetFinishedConversionHook(TFinishedConversionHook Hook) {
  // Passing null restores the default without marking the hook installed; the former hook is
  // returned so a caller can put it back.
  if (Hook) g_FinishedConversionHook.MarkInstalled();
  return FinishedConversion.exchange(Hook);
}

bool ConvertWaitingVideos(TXylProject* Project, ini::TIniList* List) {
  // Loaded once, so the whole pass uses one function even if another thread swaps the hook
  // meanwhile.
  const TFinishedConversionHook finished = FinishedConversion.load();
  if (!Project || !List || !finished) return false;
  ini::TIniList* tracks = Project->GetTracksSection(false);
  // The names first: replacing a file renames blocks of the tree walked.
  std::vector<std::pair<core::UString, core::UString>> done;
  ForEachObject(List, [&](ini::TIniObject* o) {
    if (!IsObjectType(o, u"Video")) return;
    ini::TIniList* target = o;
    // A ClipGUID that finds no clip falls back to the object's own keys, so flag and file name
    // come from the same block.
    const core::UString clip = o->ReadValueString(u"ClipGUID", u"");
    if (!clip.empty())
      if (ini::TIniObject* c = FindVideoClipObject(tracks, clip)) target = c;
    if (ReadIntKey(target, u"WaitForConvert", 0) != 1) return;
    const core::UString file = target->ReadValueString(u"FileName", u"");
    core::UString converted;
    if (finished(file, converted) && !converted.empty()) done.emplace_back(file, converted);
  });
  bool changed = false;
  // |= runs the replacement for each pair even after one has reported a change, which || would
  // not. Objects that share a clip can put the same pair here more than once.
  for (const auto& [from, to] : done) changed |= ReplaceVideoFile(tracks, List, from, to, false).Changed;
  return changed;
}

void ScaleKeyframeTimes(ini::TIniList* List, const TSlideTimeAnchors& Before, const TSlideTimeAnchors& After,
                        double Factor) {
  if (!List || !std::isfinite(Factor)) return;
  ScaleTimesBelow(List, Before, After, Factor);
}

TTextToExeHelper::TTextToExeHelper(int32_t SlideCount) {
  scene::EnsureSceneUnits();  // the text objects the slides are built of
  core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
  Host_ = core::New<scene::TXylSlideHost>(
      accessor.Get(), true, core::UString(),
      [](int32_t& W, int32_t& H) {
        W = 1920;
        H = 1080;
      },
      [](const core::UString&) -> ini::TIniList* { return nullptr; });
  Host_->SlidesCount = SlideCount;
  Host_->TextureScale = 1;
}

void TTextToExeHelper::Dispose() {
  Host_ = nullptr;
  core::TRefObject::Dispose();
}

core::TRef<core::TStringList> TTextToExeHelper::CollectTextItems(ini::TIniFile* Document) {
  core::TRef<core::TStringList> items = core::New<core::TStringList>();
  if (!Document) return items;
  ini::TIniSection* main = Document->FindSection(u"Main");
  ini::TIniSection* times = Document->FindSection(u"Times");
  const int32_t dialogs = ReadIntKey(main, u"opt_customdialogscount", 0);
  // The numbers of the sections there are, rather than every number a count
  // names: a hostile count costs nothing.
  std::vector<std::pair<int32_t, ini::TIniSection*>> slides, custom;
  for (int32_t s = 0; s < Document->SectionCount(); ++s) {
    ini::TIniSection* section = Document->GetSection(s);
    if (Document->FindSection(section->GetName()) != section) continue;  // a later one of the name counts
    const core::UString name = section->GetName();
    const int64_t n = SlideNumberOf(name);
    // A slide's section is named as "Slide" + its number is written: no leading zero.
    if (n >= 1 && n <= Host_->SlidesCount && name[5] != u'0') slides.emplace_back(int32_t(n), section);
    const int64_t d = DialogNumberOf(name);
    if (d >= 0 && d <= dialogs) custom.emplace_back(int32_t(d), section);
  }
  // Orders by number, so slide 2 precedes slide 10 wherever their sections stand in the document.
  std::sort(slides.begin(), slides.end());
  std::sort(custom.begin(), custom.end());
  for (const auto& [n, section] : slides) {
    // Built and released within one pass of the loop; the index handed over is zero-based, while
    // dialogs pass -1.
    core::TRef<scene::TXylSlide> slide = core::New<scene::TXylSlide>(Host_.Get());
    slide->LoadSlide(main, section, times, false, n - 1, 0, 0, false);
    AddTextItems(slide.Get(), items.Get());
  }
  for (const auto& [j, section] : custom) {
    core::TRef<scene::TXylDialog> dialog = core::New<scene::TXylDialog>(Host_.Get());
    dialog->LoadSlide(main, section, times, false, -1, 0, 0, false);
    AddTextItems(dialog.Get(), items.Get());
  }
  return items;
}

core::TRef<core::TStringList> CollectProjectTextItems(ini::TIniFile* Document) {
  // A null document still gets a helper, for one slide, and CollectTextItems then returns an empty
  // list.
  const int32_t count = Document ? ReadIntKey(Document->FindSection(u"Times"), u"opt_slidescount", 1) : 1;
  core::TRef<TTextToExeHelper> helper = core::New<TTextToExeHelper>(count);
  return helper->CollectTextItems(Document);
}

}  // namespace project
