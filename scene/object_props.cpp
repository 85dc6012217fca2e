#include "scene/object_props.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"

namespace scene {

const TXylParamInfo kXylParams[kXylParamCount] = {
    {xgOpacity, 0, u"Opacity", u"Opacity", 0, 100},
    {xgPos, 1, u"Pos.X", u"Position", 0, 0},
    {xgPos, 2, u"Pos.Y", nullptr, 1, 0},
    {xgPos, 3, u"Pos.Z", u"ZPos", 0, 0},
    {xgScale, 4, u"Scale.X", u"ScaleX", 0, 100},
    {xgScale, 5, u"Scale.Y", u"ScaleY", 0, 100},
    {xgAngle, 6, u"Angle", u"Angle", 0, 0},
    {xgAngle, 7, u"Angle.X", u"AngleX", 0, 0},
    {xgAngle, 8, u"Angle.Y", u"AngleY", 0, 0},
    {xgCenter, 9, u"Center.X", u"CenterPos", 0, 0},
    {xgCenter, 10, u"Center.Y", nullptr, 1, 0},
    {xgBlur, 11, u"Blur", u"Blur", 0, 0},
    {xgFrame, 12, u"Frame.S", u"Zoom", 0, 100},
    {xgFrame, 13, u"Frame.X", u"OffsX", 0, 0},
    {xgFrame, 14, u"Frame.Y", u"OffsY", 0, 0},
};

const char16_t* const kXylGroupNames[kXylGroupCount] = {u"Opacity", u"Pos",  u"Scale", u"Angle",
                                                        u"Center",  u"Blur", u"Color", u"Frame"};

const char16_t* const kXylKindNames[kXylKindCount] = {nullptr,  u"Frame",    u"Box",         u"Splitter",
                                                      u"Image", nullptr,     u"Text",        u"Button",
                                                      u"Video", u"ViewPort", u"MaskStencil", u"MaskContent"};

const char16_t* const kXylOriginNames[4] = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin", u"SlideEnd"};

namespace {

constexpr const char* kTableFault = "Invalid Group Range";

// Pair element 0 or 1 of a pair parameter (the head is element 0).
int32_t PairElement(const TXylPropTables& T, int32_t Param) { return Param - T.PairHead[Param]; }

// The tables are checked before main, so a broken table stops every program
// at once rather than at the first slide.
const TXylPropTables& CheckedTables() {
  static const TXylPropTables tables = [] {
    TXylPropTables t = BuildPropTables(kXylParams, kXylParamCount);
    for (int32_t kind = 0; kind < kXylKindCount; ++kind) {
      if (kXylKindNames[kind])
        XYL_ASSERT(ParseKindName(kXylKindNames[kind]) == kind, "Invalid kind name table");
    }
    return t;
  }();
  return tables;
}

[[maybe_unused]] const TXylPropTables& g_Tables = CheckedTables();

}  // namespace

TXylPropTables BuildPropTables(const TXylParamInfo* Params, int32_t Count) {
  TXylPropTables t{};
  for (int32_t g = 0; g < kXylGroupCount; ++g) t.GroupFirst[g] = t.GroupEnd[g] = 0;
  int32_t pairs = 0;
  int32_t lastGroup = -1;
  for (int32_t i = 0; i < Count; ++i) {
    const TXylParamInfo& row = Params[i];
    XYL_ASSERT(row.Index == i && row.Group < kXylGroupCount, kTableFault);
    // Groups are contiguous: a row either continues the group before it or
    // opens a later one.
    XYL_ASSERT(int32_t(row.Group) >= lastGroup, kTableFault);
    if (int32_t(row.Group) != lastGroup) {
      // Empty groups skipped over start and end where this one starts.
      for (int32_t g = lastGroup + 1; g <= row.Group; ++g) t.GroupFirst[g] = t.GroupEnd[g] = uint8_t(i);
      lastGroup = row.Group;
    }
    t.GroupEnd[row.Group] = uint8_t(i + 1);
    t.PairHead[i] = -1;
    t.PairSlot[i] = -1;
    if (row.Pair) {
      XYL_ASSERT(i > 0 && !row.Key && Params[i - 1].Key && !Params[i - 1].Pair, kTableFault);
      XYL_ASSERT(Params[i - 1].Group == row.Group && pairs < 2, kTableFault);
      t.PairHeads[pairs] = uint8_t(i - 1);
      t.PairHead[i - 1] = t.PairHead[i] = int8_t(i - 1);
      t.PairSlot[i - 1] = t.PairSlot[i] = int8_t(pairs);
      ++pairs;
    } else {
      XYL_ASSERT(row.Key, kTableFault);
    }
  }
  for (int32_t g = lastGroup + 1; g < kXylGroupCount; ++g) t.GroupFirst[g] = t.GroupEnd[g] = uint8_t(Count);
  XYL_ASSERT(pairs == 2, kTableFault);
  return t;
}

const TXylPropTables& XylPropTables() { return CheckedTables(); }

uint8_t ParseKindName(const core::UString& Type) {
  if (core::SameText(Type, u"AniImage")) return xkAniImage;
  for (int32_t kind = 0; kind < kXylKindCount; ++kind) {
    if (kXylKindNames[kind] && core::SameText(Type, kXylKindNames[kind])) return uint8_t(kind);
  }
  return xkUnknown;
}

uint32_t KindGroupMask(uint8_t Kind) {
  switch (Kind) {
    case xkSplitter:
    case xkMaskStencil:
    case xkMaskContent:
      return 0;
    case xkImage:
    case xkVideo:
      return 0xFF;
    case xkAniImage:
    case xkText:
    case xkButton:
      return 0x7F;
    default:
      return 0x3F;
  }
}

int32_t FindGroup(const core::UString& Text, int32_t Length) {
  if (Length < 0 || size_t(Length) > Text.size()) return -1;
  const std::u16string_view name(Text.data(), size_t(Length));
  for (int32_t g = 0; g < kXylGroupCount; ++g) {
    if (core::SameText(name, kXylGroupNames[g])) return g;
  }
  return -1;
}

int32_t FindGroupParam(int32_t Group, const core::UString& Text) {
  if (Group < 0 || Group >= kXylGroupCount) return -1;
  const TXylPropTables& t = XylPropTables();
  for (int32_t p = t.GroupFirst[Group]; p < t.GroupEnd[Group]; ++p) {
    if (core::SameText(Text, kXylParams[p].Name)) return p;
  }
  return -1;
}

int32_t ParseParamRef(const core::UString& Text, int32_t& Param) {
  Param = -1;
  const size_t dot = Text.rfind(u'.');
  if (dot == core::UString::npos) {
    const int32_t group = FindGroup(Text, int32_t(Text.size()));
    if (group < 0) return -1;
    Param = FindGroupParam(group, Text);
    return group;
  }
  const int32_t group = FindGroup(Text, int32_t(dot));
  if (group < 0) return -1;
  if (dot + 2 == Text.size() && (Text[dot + 1] == u'T' || Text[dot + 1] == u't')) return group;
  Param = FindGroupParam(group, Text);
  return Param < 0 ? -1 : group;
}

// --- TXylKeyFrame ------------------------------------------------------------

namespace {

// A value text as a float: the default when it is missing, malformed or does
// not fit a float (a conversion out of range is undefined, and an infinite
// value would poison every interpolation that touches it).
float ReadStoredFloat(double Value, float Default) {
  if (!std::isfinite(Value) || std::fabs(Value) > double(std::numeric_limits<float>::max())) return Default;
  return float(Value);
}

// "Time": the whole milliseconds before the first ".", 0 when malformed or
// beyond 32 bits.
int32_t ReadKeyTime(const ini::TIniItem* Item) {
  const core::TByteString& text = ini::GetValueBytes(Item);
  int32_t end = 0;
  while (end < text.Length() && text.GetByte(end) != '.') ++end;
  return text.ToIntDef(0, 0, end);
}

}  // namespace

void TXylKeyFrame::Dispose() {
  Block_.Reset();
  for (core::TCommaList& pair : Pairs) pair = core::TCommaList();
  core::TRefObject::Dispose();
}

double TXylKeyFrame::AnchorOffset(uint8_t AnOrigin) const {
  if (!Owner) return 0;
  switch (AnOrigin) {
    case xoPrevEffectEnd:
      return Owner->Incoming;
    case xoNextEffectBegin:
      return double(Owner->Duration) - Owner->Outgoing;
    case xoSlideEnd:
      return Owner->Duration;
    default:
      return 0;
  }
}

void TXylKeyFrame::ParseSingle(int32_t Param) {
  const TXylParamInfo& info = kXylParams[Param];
  Values_[Param] = ReadStoredFloat(
      ini::GetFloat(Block_ ? Block_->FindValue(info.Key) : nullptr, info.Default), info.Default);
}

void TXylKeyFrame::ParsePair(int32_t Slot) {
  const int32_t head = XylPropTables().PairHeads[Slot];
  for (int32_t element = 0; element < 2; ++element) {
    const float def = kXylParams[head + element].Default;
    Values_[head + element] = ReadStoredFloat(Pairs[Slot].GetFloatDef(element, def), def);
  }
}

void TXylKeyFrame::LoadFromIni(ini::TIniList* Block) {
  Block_ = core::TRef<ini::TIniList>(Block);
  const uint8_t kind = Owner ? Owner->Kind : uint8_t(xkUnknown);
  const uint32_t mask = KindGroupMask(kind);
  Groups = mask ? uint32_t(ini::GetInteger(Block ? Block->FindValue(u"grps") : nullptr, 255)) & mask : 0;
  const ini::TIniItem* origin = Block ? Block->FindValue(u"Origin") : nullptr;
  static const std::vector<core::UString> origins(kXylOriginNames, kXylOriginNames + 4);
  Origin = uint8_t(ini::ValueIndexOf(origin, origins, true, 0));
  if (Origin > xoSlideEnd) Origin = xoSlideBegin;
  Time = double(ReadKeyTime(Block ? Block->FindValue(u"Time") : nullptr)) + AnchorOffset(Origin);
  const TXylPropTables& t = XylPropTables();
  for (int32_t slot = 0; slot < 2; ++slot) {
    const ini::TIniItem* item = Block ? Block->FindValue(kXylParams[t.PairHeads[slot]].Key) : nullptr;
    ini::SplitValue(item, Pairs[slot], ',');
    ParsePair(slot);
  }
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    if (t.PairSlot[p] < 0) ParseSingle(p);
  }
}

bool TXylKeyFrame::GetValue(int32_t Param, float& Value) const {
  XYL_ASSERT(Param >= 0 && Param < kXylParamCount, "Invalid xyl keyframe param index");
  if (!DefinesGroup(kXylParams[Param].Group)) {
    Value = kXylParams[Param].Default;
    return false;
  }
  Value = Values_[Param];
  return true;
}

bool TXylKeyFrame::SetValue(int32_t Param, float Value) {
  XYL_ASSERT(Param >= 0 && Param < kXylParamCount, "Invalid xyl keyframe param index");
  if (!Owner || !KindHasKeyFrames(Owner->Kind) || !Block_) return false;
  if (!std::isfinite(Value)) {
    core::GetLog()->Add(u"Keyframe value refused, not a finite number: " +
                        core::UString(kXylParams[Param].Name));
    return false;
  }
  const TXylPropTables& t = XylPropTables();
  const int32_t slot = t.PairSlot[Param];
  if (slot < 0) {
    Block_->GetOrAddValue(kXylParams[Param].Key)->SetValueBytes(core::FloatToByteString(Value, 6));
    ParseSingle(Param);
  } else {
    ini::TIniItem* item = Block_->GetOrAddValue(kXylParams[t.PairHeads[slot]].Key);
    core::TByteString text = item->GetValueBytes();
    core::ReplaceCommaPart(text, PairElement(t, Param), core::FloatToByteString(Value, 16), ',');
    item->SetValueBytes(text);
    Pairs[slot] = core::TCommaList::Split(text, ',');
    ParsePair(slot);
  }
  Groups |= 1u << kXylParams[Param].Group;
  Block_->GetOrAddValue(u"grps")->SetInteger(int32_t(Groups));
  CountChange();
  return true;
}

void TXylKeyFrame::SetTime(double NewTime) {
  Time = NewTime;
  CountChange();
}

void TXylKeyFrame::SetGroups(uint32_t NewGroups) {
  if (!Owner || !Block_) return;
  const uint32_t mask = KindGroupMask(Owner->Kind);
  if (!mask) return;
  NewGroups &= mask;
  if (NewGroups == Groups) return;
  Groups = NewGroups;
  Block_->GetOrAddValue(u"grps")->SetInteger(int32_t(Groups));
  CountChange();
}

void TXylKeyFrame::CountChange() {
  if (Owner) ++Owner->ChangeCount;
}

// --- TXylObjectProps ---------------------------------------------------------

void TXylObjectProps::ReadKind(const ini::TIniList* Block) {
  Kind = Block ? ParseKindName(Block->GetValue()) : uint8_t(xkUnknown);
  if (Kind == xkImage && Block->ReadValueBool(u"AnimEnable", false)) Kind = xkAniImage;
}

}  // namespace scene
