#include "project/convert/keyframe_speeds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/byte_string_lists.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/pixel_format.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/convert_sections.h"
#include "project/convert/object_key_rules.h"
#include "project/model/object_tree.h"
#include "scene/object_props.h"

namespace project {

namespace {

using ini::TIniList;
using ini::TIniObject;

constexpr int32_t kEntries = kSpeedTableSize * kSpeedTableSize;
using TSpeedTable = std::array<TSpeedTableEntry, kEntries>;

// The entries of the table's picture: 101 x 101, 24-bit (row 0 the top row
// of the picture, as the reader gives rows); false for anything else.
bool DecodeSpeedTable(core::TStream* Picture, TSpeedTable& Table) {
  Picture->SetPosition(0);
  const core::TRef<raster::TDirectBitmap> bitmap = raster::LoadBmpFromStream(Picture, false);
  if (!bitmap || bitmap->Width() != kSpeedTableSize || bitmap->Height() != kSpeedTableSize ||
      bitmap->PixelFormat() != raster::pfR8G8B8.Get())
    return false;
  for (int32_t row = 0; row < kSpeedTableSize; ++row) {
    const raster::TFColor* line = bitmap->Lines24(row);
    for (int32_t column = 0; column < kSpeedTableSize; ++column)
      Table[size_t(row * kSpeedTableSize + column)] = {line[column].R, line[column].G};
  }
  return true;
}

const TSpeedTable& LoadedSpeedTable() {
  static const TSpeedTable table = [] {
    TSpeedTable t{};
    RegisterSpeedTableResource();
    bool read = false;
    try {
      core::TRef<core::TStream> picture = core::ReadFile(u"RES:SPEEDTABLE");
      read = picture && DecodeSpeedTable(picture.Get(), t);
    } catch (const core::TCommonException&) {
      read = false;
    }
    if (!read) {
      t = TSpeedTable{};
      core::GetLog()->Add(u"Project conversion: the easing table could not be read; speeds convert as linear");
    }
    return t;
  }();
  return table;
}

// Index of a parameter scaled by 99: truncated toward zero, held to 0 .. 100
// (a non-finite parameter counts as 0).
int32_t TableIndex(double Value, int32_t Add) {
  const double scaled = std::isfinite(Value) ? std::trunc(Value * 99) : 0;
  return int32_t(std::clamp(scaled + Add, 0.0, 100.0));
}

// The absolute time of a keyframe in ms (64 bits: anchors and offsets added).
int64_t KeyPointTime(const TXylConverter1* Converter, const TIniObject* KeyPoint) {
  ini::TIniItem* origin = nullptr;
  ini::TIniItem* time = nullptr;
  // One scan for both keys (the last of each name, as FindValue finds it).
  for (ini::TIniItem* item : KeyPoint->Items()) {
    if (item->Kind() != ini::TIniKind::Item) continue;
    const core::TByteString& name = item->GetNameBytes();
    if (SameKeyName(name, u"Origin")) origin = item;
    if (SameKeyName(name, u"Time")) time = item;
  }
  int64_t anchor = 0;
  switch (scene::KeyOriginOf(origin)) {
    case scene::xoPrevEffectEnd:
      anchor = Converter->PrevTransition;
      break;
    case scene::xoNextEffectBegin:
      anchor = Converter->SlideDuration;
      break;
    case scene::xoSlideEnd:
      anchor = int64_t(Converter->SlideDuration) + Converter->NextTransition;
      break;
    default:
      break;
  }
  return anchor + scene::ReadKeyTime(time);
}

// The presets of one conversion made ready once: the first preset's copy with
// the keys every new block sets (their places known), and the three presets'
// control values and names.
struct TPreparedPresets {
  // A new block's copy with the keys it sets, their places known: one with
  // "Preset" and one without (so that no block loses a key after its copy).
  struct TTemplate {
    core::TRef<ini::TIniItem> Block;
    int32_t Dst = -1, X1 = -1, X2 = -1, Preset = -1;
  };
  TTemplate Named, Unnamed;
  struct TPreset {
    int32_t X1, X2;
    core::TByteString Name;
  };
  std::vector<TPreset> Presets;

  // False for a nil block or one without presets.
  bool Prepare(TIniList* Speed) {
    TIniObject* first = Speed ? Speed->GetFirstObject() : nullptr;
    if (!first) return false;
    int32_t seen = 0;
    for (TIniObject* p = first; p && seen < 3; p = Speed->GetNextObject(p), ++seen)
      Presets.push_back({ReadIntKey(p, u"x1", 0), ReadIntKey(p, u"x2", 0),
                         ini::GetValueBytes(p->FindValue(u"Preset"))});
    MakeTemplate(first, true, Named);
    MakeTemplate(first, false, Unnamed);
    return true;
  }

 private:
  static void MakeTemplate(TIniObject* First, bool WithName, TTemplate& T) {
    T.Block = First->Clone();
    auto* block = static_cast<TIniList*>(T.Block.Get());
    block->SetNameBytes(core::TByteString::FromString("Speed"));
    T.Dst = block->GetOrAddValue(u"dst")->Index();
    T.X1 = block->GetOrAddValue(u"x1")->Index();
    T.X2 = block->GetOrAddValue(u"x2")->Index();
    if (WithName) {
      T.Preset = block->GetOrAddValue(u"Preset")->Index();
    } else {
      RemoveKey(block, u"Preset");
      // The places of the keys after the removed ones moved up.
      T.Dst = block->FindValue(u"dst")->Index();
      T.X1 = block->FindValue(u"x1")->Index();
      T.X2 = block->FindValue(u"x2")->Index();
    }
  }
};

const core::TByteString& KindTarget(int32_t Kind) {
  static const core::TByteString targets[kSpeedKinds] = {
      core::TByteString::FromString("Pos.t"), core::TByteString::FromString("Angle.t"),
      core::TByteString::FromString("Scale.t")};
  return targets[Kind];
}

const core::UString& SpeedKeyName(int32_t Kind) {
  static const core::UString names[kSpeedKinds] = {kSpeedKeyNames[0], kSpeedKeyNames[1], kSpeedKeyNames[2]};
  return names[Kind];
}

// The "Speed" block of the kind in KeyPoint (placed as a new block is: after
// the keyframe's last block), a copy of the first preset given its curve's
// control values and the name of the first preset they match.
void AddSpeedBlock(TIniObject* KeyPoint, const TPreparedPresets& Presets, int32_t Kind,
                   const scene::TCubicBezier& Curve) {
  const int32_t x1 = RoundHalfEvenInt(ToSingle(Curve.P1.X * 100.0f));
  const int32_t x2 = 100 - RoundHalfEvenInt(ToSingle(Curve.P2.X * 100.0f));
  const core::TByteString* name = nullptr;
  for (const TPreparedPresets::TPreset& p : Presets.Presets) {
    if (std::abs(int64_t(p.X1) - x1) > 1 || std::abs(int64_t(p.X2) - x2) > 1) continue;
    name = &p.Name;
    break;
  }
  const bool named = name && name->Length() > 0;
  const TPreparedPresets::TTemplate& t = named ? Presets.Named : Presets.Unnamed;
  core::TRef<ini::TIniItem> copy = t.Block->Clone();
  auto* block = static_cast<TIniList*>(copy.Get());
  block->Item(t.Dst)->SetValueBytes(KindTarget(Kind));
  block->Item(t.X1)->SetInteger(x1);
  block->Item(t.X2)->SetInteger(x2);
  if (named) block->Item(t.Preset)->SetValueBytes(*name);
  const ini::TObjectList* blocks = KeyPoint->Objects();
  const ini::TIniList* last = blocks && blocks->GetCount() > 0 ? blocks->GetObject(blocks->GetCount() - 1) : nullptr;
  KeyPoint->Insert(last ? last->Index() + 1 : KeyPoint->ValueInsertPos(), copy.Detach());
}

// Each keyframe I of KeyPoints loses Bit Inside[I] times from "grps"
// (default 255); Inside is turned from a difference array (+1 at a range's
// first inner keyframe, -1 after its last) into counts as it goes.
void SubtractGroupBits(const std::vector<TIniObject*>& KeyPoints, std::vector<int64_t>& Inside, int32_t Bit) {
  int64_t count = 0;
  for (size_t i = 0; i < KeyPoints.size(); ++i) {
    count += Inside[i];
    if (count <= 0) continue;
    TIniObject* keyPoint = KeyPoints[i];
    ini::TIniItem* grps = FindKeyByScan(keyPoint, u"grps");
    const int64_t value = int64_t(ini::GetInteger(grps, 255)) - count * Bit;
    if (!grps) {
      // Where GetOrAddValue would put it, without building the name hash.
      static const core::TByteString kName = core::TByteString::FromString("grps");
      core::TRef<ini::TIniItem> added = core::New<ini::TIniItem>(kName, core::TByteString());
      grps = added.Get();
      keyPoint->Insert(keyPoint->ValueInsertPos(), added.Detach());
    }
    grps->SetInt64(value);
  }
}

bool RangeFits(const std::vector<TIniObject*>& KeyPoints, int32_t E, int32_t F) {
  return E >= 0 && E < F && size_t(F) < KeyPoints.size();
}

// The ranges of one old speed key turned into blocks.
void ConvertSpeedKey(TXylConverter1* Converter, ini::TIniItem* Key,
                     const TPreparedPresets& Presets, int32_t Kind, std::vector<int64_t>& Inside) {
  core::TCommaList fields;
  Key->SplitValue(fields, ';');
  const int64_t fieldCount = fields.Count();
  const int64_t skip = fields.GetIntDef(0, 0);
  const std::vector<TIniObject*>& keyPoints = Converter->KeyPoints;
  if (skip >= 0 && skip + 1 < fieldCount) {
    // Ranges past the fields the key holds read as zeros (f not above e):
    // only those the fields reach can do anything.
    const int64_t first = skip + 2;
    const int64_t reachable = fieldCount > first ? (fieldCount - first + 3) / 4 : 0;
    const int64_t ranges = std::min<int64_t>(fields.GetIntDef(int32_t(skip + 1), 0), reachable);
    bool any = false;
    for (int64_t j = 0; j < ranges; ++j) {
      const int32_t at = int32_t(first + 4 * j);
      const int32_t e = fields.GetIntDef(at, 0), f = fields.GetIntDef(at + 1, 0);
      const double g = fields.GetFloatDef(at + 2, 0), h = fields.GetFloatDef(at + 3, 0);
      if (!RangeFits(keyPoints, e, f)) continue;
      if (std::fabs(g) <= 0.000001 && std::fabs(h - 1) <= 0.000001) continue;  // linear
      if (!any) std::fill(Inside.begin(), Inside.end(), 0), any = true;
      AddSpeedBlock(keyPoints[size_t(e)], Presets, Kind, *SpeedCurve(g, h));
      Inside[size_t(e) + 1] += 1;
      Inside[size_t(f)] -= 1;
    }
    if (any) SubtractGroupBits(keyPoints, Inside, kSpeedGroupBits[Kind]);
  }
}

// The transition time of a slide: "default" takes the show's, "quick" none,
// anything else the slide's own "time" (2000 when missing); a slide without
// an effect object has none.
int32_t TransitionTime(ini::TIniList* Slide, ini::TIniObject* MainEffect) {
  ini::TIniObject* effect = GetOrAddEffectObject(Slide, false);
  if (!effect) return 0;
  const ini::TIniItem* ref = effect->FindValue(u"ref");
  if (ini::ValueIs(ref, u"default", false)) return ReadIntKey(MainEffect, u"time", 2000);
  if (ini::ValueIs(ref, u"quick", false)) return 0;
  return ReadIntKey(effect, u"time", 2000);
}

// The "Speed" block of "mods.ini" when it has a preset; nil otherwise.
ini::TIniObject* FindPresets(ini::TIniFile* Mods) {
  ini::TIniSection* section = Mods->FindSection(u"Speed");
  ini::TIniObject* presets = section ? section->FindObject(u"Speed") : nullptr;
  return presets && presets->GetFirstObject() ? presets : nullptr;
}

void ConvertObjects(TXylConverter1* Converter, ini::TIniList* List, const TPreparedPresets& Presets) {
  std::vector<int64_t> inside;
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) continue;
    // The speed keys by one scan (the last line of a name is the value, as a
    // lookup finds it), without building the object's name hash.
    ini::TIniItem* keys[kSpeedKinds] = {};
    int32_t lines[kSpeedKinds] = {};
    bool any = false;
    for (ini::TIniItem* item : o->Items()) {
      if (item->Kind() != ini::TIniKind::Item) continue;
      for (int32_t kind = 0; kind < kSpeedKinds; ++kind)
        if (SameKeyName(item->GetNameBytes(), kSpeedKeyNames[kind])) keys[kind] = item, ++lines[kind], any = true;
    }
    if (any) {
      SortKeyPoints(Converter, o);
      inside.assign(Converter->KeyPoints.size() + 1, 0);
      for (int32_t kind = 0; kind < kSpeedKinds; ++kind) {
        if (!keys[kind]) continue;
        ConvertSpeedKey(Converter, keys[kind], Presets, kind, inside);
        if (lines[kind] == 1)
          o->Delete(keys[kind]->Index());
        else
          RemoveKey(o, SpeedKeyName(kind));  // every line of the name
      }
    }
    ConvertObjects(Converter, o, Presets);
  }
}

void ConvertRoot(TXylConverter1* Converter, ini::TIniList* Section, const TPreparedPresets* Presets) {
  ini::TIniObject* root = GetOrAddRootObject(Section);
  if (Presets) ConvertObjects(Converter, root, *Presets);
  ConvertColorisation(Converter, root);
}

}  // namespace

TSpeedTableEntry SpeedTableEntry(int32_t Row, int32_t Column) {
  Row = std::clamp(Row, 0, kSpeedTableSize - 1);
  Column = std::clamp(Column, 0, kSpeedTableSize - 1);
  return LoadedSpeedTable()[size_t(Row * kSpeedTableSize + Column)];
}

core::TRef<scene::TCubicBezier> SpeedCurve(double G, double H) {
  const TSpeedTableEntry e = SpeedTableEntry(TableIndex(G, 0), TableIndex(H, 1));
  auto curve = core::New<scene::TCubicBezier>();
  curve->P0 = {0, 0};
  curve->P1 = {float(e.R) / 255.0f, 0};
  curve->P2 = {1.0f - float(e.G) / 255.0f, 1};
  curve->P3 = {1, 1};
  return curve;
}

void SortKeyPoints(TXylConverter1* Converter, ini::TIniList* Object) {
  using TTimed = TXylConverter1::TTimedKeyPoint;
  std::vector<TTimed>& timed = Converter->SortScratch;
  timed.clear();
  for (TIniObject* o = Object->GetFirstObject(); o; o = Object->GetNextObject(o))
    if (IsObjectType(o, u"KeyPoint")) timed.push_back({KeyPointTime(Converter, o), o});
  // Objects hold a handful of keyframes, mostly in order: an insertion sort
  // (stable, no allocation) for those, a merge sort for long lists.
  const auto earlier = [](const TTimed& A, const TTimed& B) { return A.Time < B.Time; };
  if (timed.size() > 32) {
    std::stable_sort(timed.begin(), timed.end(), earlier);
  } else {
    for (size_t i = 1; i < timed.size(); ++i)
      for (size_t j = i; j > 0 && earlier(timed[j], timed[j - 1]); --j) std::swap(timed[j], timed[j - 1]);
  }
  Converter->KeyPoints.clear();
  for (const TTimed& t : timed) Converter->KeyPoints.push_back(t.KeyPoint);
}

bool AddSpeedModifier(TXylConverter1* Converter, ini::TIniList* Object, ini::TIniList* Presets, int32_t E,
                      int32_t F, int32_t Kind, const scene::TCubicBezier& Curve) {
  (void)Object;  // the keyframes are those SortKeyPoints took from it
  const std::vector<TIniObject*>& keyPoints = Converter->KeyPoints;
  TPreparedPresets prepared;
  if (Kind < 0 || Kind >= kSpeedKinds || !RangeFits(keyPoints, E, F) || !prepared.Prepare(Presets)) return false;
  AddSpeedBlock(keyPoints[size_t(E)], prepared, Kind, Curve);
  std::vector<int64_t> inside(keyPoints.size() + 1, 0);
  inside[size_t(E) + 1] += 1;
  inside[size_t(F)] -= 1;
  SubtractGroupBits(keyPoints, inside, kSpeedGroupBits[Kind]);
  return true;
}

void ConvertObjectSpeeds(TXylConverter1* Converter, ini::TIniList* List, ini::TIniList* Presets) {
  TPreparedPresets prepared;
  if (prepared.Prepare(Presets)) ConvertObjects(Converter, List, prepared);
}

void ConvertSpeeds(TXylConverter1* Converter, ini::TIniFile* Document) {
  auto mods = core::New<ini::TIniFile>();
  const bool read = mods->LoadFromFile(Converter->ModsPath + u"mods.ini");
  TPreparedPresets prepared;
  const TPreparedPresets* presets = read && prepared.Prepare(FindPresets(mods.Get())) ? &prepared : nullptr;
  if (!presets)
    core::GetLog()->Add(u"Project conversion: no speed presets in " + Converter->ModsPath +
                        u"mods.ini; the old speed keys are kept");
  ini::TIniSection* times = Document->GetOrAddSection(u"times");
  ini::TIniObject* mainEffect = GetOrAddEffectObject(Document->FindSection(u"main"), false);
  std::vector<ini::TIniSection*> slides;
  ForEachSlideSection(Document, [&](int32_t, ini::TIniSection* Slide) { slides.push_back(Slide); });
  int32_t previousSynch = ReadIntKey(times, u"opt_synchpos0", 0);
  for (size_t i = 0; i < slides.size(); ++i) {
    const int32_t synch = ReadIntKey(times, u"opt_synchpos" + core::IntToUString(int64_t(i) + 1), 0);
    Converter->SlideDuration = int32_t(std::clamp<int64_t>(int64_t(synch) - previousSynch, INT32_MIN, INT32_MAX));
    previousSynch = synch;
    Converter->PrevTransition = i == 0 ? TransitionTime(slides[0], mainEffect) : Converter->NextTransition;
    Converter->NextTransition = i + 1 < slides.size() ? TransitionTime(slides[i + 1], mainEffect) : 0;
    ConvertRoot(Converter, slides[i], presets);
  }
  for (int32_t s = 0; s < Document->SectionCount(); ++s) {
    ini::TIniSection* section = Document->GetSection(s);
    if (IsSlideSectionName(section->GetNameBytes())) continue;
    Converter->SlideDuration = ReadIntKey(section, u"CustomEffTime", 2000);
    Converter->PrevTransition = 0;
    Converter->NextTransition = 0;
    ConvertRoot(Converter, section, presets);
  }
}

}  // namespace project
