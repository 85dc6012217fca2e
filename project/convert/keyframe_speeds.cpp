#include "project/convert/keyframe_speeds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/byte_string_lists.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/stream.h"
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

uint32_t LittleEndian(const uint8_t* P, int32_t Bytes) {
  uint32_t v = 0;
  for (int32_t i = Bytes - 1; i >= 0; --i) v = v << 8 | P[i];
  return v;
}

// The entries of a 101 x 101 uncompressed 24-bit BMP (bottom-up or top-down);
// false for anything else.
bool DecodeSpeedTable(const std::vector<uint8_t>& Bmp, TSpeedTable& Table) {
  if (Bmp.size() < 54 || Bmp[0] != 'B' || Bmp[1] != 'M') return false;
  const uint32_t offset = LittleEndian(&Bmp[10], 4);
  const int32_t width = int32_t(LittleEndian(&Bmp[18], 4)), height = int32_t(LittleEndian(&Bmp[22], 4));
  const uint32_t bits = LittleEndian(&Bmp[28], 2), compression = LittleEndian(&Bmp[30], 4);
  if (width != kSpeedTableSize || std::abs(height) != kSpeedTableSize || bits != 24 || compression != 0) return false;
  const size_t stride = (size_t(kSpeedTableSize) * 3 + 3) / 4 * 4;
  if (offset > Bmp.size() || Bmp.size() - offset < stride * kSpeedTableSize) return false;
  for (int32_t row = 0; row < kSpeedTableSize; ++row) {
    // Row 0 is the top of the picture: stored last in a bottom-up file.
    const size_t stored = height > 0 ? size_t(kSpeedTableSize - 1 - row) : size_t(row);
    const uint8_t* line = &Bmp[offset + stored * stride];
    for (int32_t column = 0; column < kSpeedTableSize; ++column)
      Table[size_t(row * kSpeedTableSize + column)] = {line[column * 3 + 2], line[column * 3 + 1]};
  }
  return true;
}

const TSpeedTable& LoadedSpeedTable() {
  static const TSpeedTable table = [] {
    TSpeedTable t{};
    RegisterSpeedTableResource();
    std::vector<uint8_t> bytes;
    try {
      if (core::TRef<core::TStream> s = core::ReadFile(u"RES:SPEEDTABLE")) {
        const int64_t size = s->GetSize();
        if (size > 0 && size < (1 << 20)) {
          bytes.resize(size_t(size));
          s->SetPosition(0);
          bytes.resize(size_t(std::max(0, s->Read(bytes, 0, int32_t(size)))));
        }
      }
    } catch (const core::TCommonException&) {
      bytes.clear();
    }
    if (!DecodeSpeedTable(bytes, t)) {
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
  int64_t anchor = 0;
  switch (scene::ReadKeyOrigin(KeyPoint)) {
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
  return anchor + scene::ReadKeyTime(KeyPoint->FindValue(u"Time"));
}

// The "Speed" block of the kind in KeyPoint, copied from the first preset and
// given its curve's control values and the name of the preset they match.
void AddSpeedBlock(TIniObject* KeyPoint, TIniList* Presets, int32_t Kind, const scene::TCubicBezier& Curve) {
  TIniObject* first = Presets->GetFirstObject();
  const int32_t x1 = RoundHalfEvenInt(ToSingle(Curve.P1.X * 100.0f));
  const int32_t x2 = 100 - RoundHalfEvenInt(ToSingle(Curve.P2.X * 100.0f));
  core::UString name;
  int32_t seen = 0;
  for (TIniObject* p = first; p && seen < 3; p = Presets->GetNextObject(p), ++seen) {
    if (std::abs(int64_t(ReadIntKey(p, u"x1", 0)) - x1) > 1 || std::abs(int64_t(ReadIntKey(p, u"x2", 0)) - x2) > 1)
      continue;
    name = p->ReadValueString(u"Preset", u"");
    break;
  }
  TIniObject* block = TIniObject::Create(KeyPoint, u"Speed", first->GetValue());
  block->AddClonesOf(first);
  block->WriteValueString(u"dst", core::UString(kSpeedKindNames[Kind]) + u".t");
  WriteIntKey(block, u"x1", x1);
  WriteIntKey(block, u"x2", x2);
  if (!name.empty())
    block->WriteValueString(u"Preset", name);
  else
    RemoveKey(block, u"Preset");
}

// Each keyframe I of KeyPoints loses Bit Inside[I] times from "grps"
// (default 255); Inside is turned from a difference array (+1 at a range's
// first inner keyframe, -1 after its last) into counts as it goes.
void SubtractGroupBits(const std::vector<TIniObject*>& KeyPoints, std::vector<int64_t>& Inside, int32_t Bit) {
  int64_t count = 0;
  for (size_t i = 0; i < KeyPoints.size(); ++i) {
    count += Inside[i];
    if (count <= 0) continue;
    ini::TIniItem* grps = KeyPoints[i]->GetOrAddValue(u"grps");
    const int64_t value = int64_t(ini::GetInteger(grps, 255)) - count * Bit;
    grps->SetInt64(value);
  }
}

bool RangeFits(const std::vector<TIniObject*>& KeyPoints, int32_t E, int32_t F) {
  return E >= 0 && E < F && size_t(F) < KeyPoints.size();
}

// The ranges of one old speed key turned into blocks; the key then goes.
void ConvertSpeedKey(TXylConverter1* Converter, TIniObject* Object, TIniList* Presets, int32_t Kind,
                     std::vector<int64_t>& Inside) {
  ini::TIniItem* key = Object->FindValue(kSpeedKeyNames[Kind]);
  if (!key) return;
  core::TCommaList fields;
  key->SplitValue(fields, ';');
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
  RemoveKey(Object, kSpeedKeyNames[Kind]);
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

void ConvertRoot(TXylConverter1* Converter, ini::TIniList* Section, ini::TIniList* Presets) {
  ini::TIniObject* root = GetOrAddRootObject(Section);
  if (Presets) ConvertObjectSpeeds(Converter, root, Presets);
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
    if (IsObjectType(o, u"keypoint")) timed.push_back({KeyPointTime(Converter, o), o});
  // Mostly in order already: an insertion sort is linear then, and stable.
  if (!std::is_sorted(timed.begin(), timed.end(), [](const TTimed& A, const TTimed& B) { return A.Time < B.Time; }))
    std::stable_sort(timed.begin(), timed.end(), [](const TTimed& A, const TTimed& B) { return A.Time < B.Time; });
  Converter->KeyPoints.clear();
  for (const TTimed& t : timed) Converter->KeyPoints.push_back(t.KeyPoint);
}

bool AddSpeedModifier(TXylConverter1* Converter, ini::TIniList* Object, ini::TIniList* Presets, int32_t E,
                      int32_t F, int32_t Kind, const scene::TCubicBezier& Curve) {
  (void)Object;  // the keyframes are those SortKeyPoints took from it
  const std::vector<TIniObject*>& keyPoints = Converter->KeyPoints;
  if (!Presets || !Presets->GetFirstObject() || Kind < 0 || Kind >= kSpeedKinds || !RangeFits(keyPoints, E, F))
    return false;
  AddSpeedBlock(keyPoints[size_t(E)], Presets, Kind, Curve);
  std::vector<int64_t> inside(keyPoints.size() + 1, 0);
  inside[size_t(E) + 1] += 1;
  inside[size_t(F)] -= 1;
  SubtractGroupBits(keyPoints, inside, kSpeedGroupBits[Kind]);
  return true;
}

void ConvertObjectSpeeds(TXylConverter1* Converter, ini::TIniList* List, ini::TIniList* Presets) {
  if (!Presets || !Presets->GetFirstObject()) return;
  std::vector<int64_t> inside;
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"keypoint")) continue;
    bool hasKey = false;
    for (const char16_t* name : kSpeedKeyNames) hasKey = hasKey || o->FindValue(name);
    if (hasKey) {
      SortKeyPoints(Converter, o);
      inside.assign(Converter->KeyPoints.size() + 1, 0);
      for (int32_t kind = 0; kind < kSpeedKinds; ++kind) ConvertSpeedKey(Converter, o, Presets, kind, inside);
    }
    ConvertObjectSpeeds(Converter, o, Presets);
  }
}

void ConvertSpeeds(TXylConverter1* Converter, ini::TIniFile* Document) {
  auto mods = core::New<ini::TIniFile>();
  const bool read = mods->LoadFromFile(Converter->ModsPath + u"mods.ini");
  ini::TIniObject* presets = read ? FindPresets(mods.Get()) : nullptr;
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
