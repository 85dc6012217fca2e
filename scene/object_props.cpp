#include "scene/object_props.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/prefetch.h"
#include "core/simd_level.h"
#include "core/slot_pool.h"
#include "core/string_utils.h"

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
    // The update counts on the colour group being the only one without values.
    for (int32_t g = 0; g < kXylGroupCount; ++g)
      XYL_ASSERT((t.GroupFirst[g] == t.GroupEnd[g]) == (g == xgColor), "Invalid Group Range");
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

}  // namespace

int32_t ReadKeyTime(const ini::TIniItem* Item) {
  const core::TByteString& text = ini::GetValueBytes(Item);
  int32_t end = 0;
  while (end < text.Length() && text.GetByte(end) != '.') ++end;
  return text.ToIntDef(0, 0, end);
}

uint8_t ReadKeyOrigin(const ini::TIniList* Block) { return KeyOriginOf(Block ? Block->FindValue(u"Origin") : nullptr); }

uint8_t KeyOriginOf(const ini::TIniItem* Origin) {
  if (!Origin) return xoSlideBegin;
  // Files spell the words as written here: matched as bytes first, and only a
  // difference costs the folding compare.
  const core::TByteString& bytes = Origin->GetValueBytes();
  for (uint8_t o = xoSlideBegin; o <= xoSlideEnd; ++o) {
    const std::u16string_view word = kXylOriginNames[o];
    if (size_t(bytes.Length()) != word.size()) continue;
    size_t i = 0;
    while (i < word.size() && bytes.Data()[i] == word[i]) ++i;
    if (i == word.size()) return o;
  }
  static const std::vector<core::UString> origins(kXylOriginNames, kXylOriginNames + 4);
  const int32_t origin = ini::ValueIndexOf(Origin, origins, true, 0);
  return origin >= xoSlideBegin && origin <= xoSlideEnd ? uint8_t(origin) : uint8_t(xoSlideBegin);
}

void TXylKeyFrame::Dispose() {
  Block_.Reset();
  Mods_.clear();
  Filters_.Reset();
  for (TXylObjectMod*& slot : GroupMods_) slot = nullptr;
  for (TXylObjectMod*& slot : ParamMods_) slot = nullptr;
  for (core::TCommaList& pair : Pairs) pair = core::TCommaList();
  core::TRefObject::Dispose();
}

double TXylKeyFrame::AnchorOffset(uint8_t AnOrigin) const {
  if (!Owner) return 0;
  switch (AnOrigin) {
    case xoPrevEffectEnd:
      return Owner->Incoming();
    case xoNextEffectBegin:
      return double(Owner->Duration) - Owner->Outgoing();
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
  Origin = ReadKeyOrigin(Block);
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
  LoadChildBlocks();
  // The owner's keyframe cache holds this keyframe's time, values and
  // modifiers as they were: it must be made again before the next update.
  CountChange();
}

// Filters and modifiers of the previous load are kept when their blocks still
// accept them (same id and revision), so a reload keeps what was prepared.
void TXylKeyFrame::LoadChildBlocks() {
  std::vector<core::TRef<TObjectFilter>> oldFilters;
  for (core::TRef<TObjectFilter> chain = std::move(Filters_); chain;)
    oldFilters.push_back(TakeChainHead(chain));
  TXylObjectMod* oldGroupMods[kXylGroupCount];
  TXylObjectMod* oldParamMods[kXylParamCount];
  std::copy(std::begin(GroupMods_), std::end(GroupMods_), oldGroupMods);
  std::copy(std::begin(ParamMods_), std::end(ParamMods_), oldParamMods);
  std::vector<core::TRef<TXylObjectMod>> oldMods = std::move(Mods_);
  Mods_.clear();
  for (TXylObjectMod*& slot : GroupMods_) slot = nullptr;
  for (TXylObjectMod*& slot : ParamMods_) slot = nullptr;

  std::vector<core::TRef<TObjectFilter>> filters;
  const TModResolver resolver =
      Owner ? TModResolver::Of<&TXylObjectProps::ResolveParam>(Owner) : TModResolver();
  for (ini::TIniObject* child = Block_ ? Block_->GetFirstObject() : nullptr; child;
       child = Block_->GetNextObject(child)) {
    if (core::SameText(child->GetValue(), u"Filter")) {
      const size_t j = filters.size();
      if (j < oldFilters.size() && oldFilters[j] && AttachNode(oldFilters[j].Get(), child)) {
        filters.push_back(std::move(oldFilters[j]));
      } else if (core::TRef<TObjectFilter> f = CreateFilterFromNode(child)) {
        filters.push_back(std::move(f));
      }
    } else if (core::SameText(child->GetValue(), u"Mod")) {
      int32_t param = -1;
      const int32_t group = ParseParamRef(ini::GetValue(child->FindValue(u"dst")), param);
      if (group < 0) continue;
      TXylObjectMod*& slot = param < 0 ? GroupMods_[group] : ParamMods_[param];
      TXylObjectMod* previous = param < 0 ? oldGroupMods[group] : oldParamMods[param];
      core::TRef<TXylObjectMod> mod;
      if (previous && AttachNode(previous, child) && !previous->Invalid) {
        mod = core::TRef<TXylObjectMod>(previous);
      } else {
        mod = core::New<TXylObjectMod>(resolver);
        if (!AttachNode(mod.Get(), child) || mod->Invalid) continue;
      }
      slot = mod.Get();
      Mods_.push_back(std::move(mod));
    }
  }
  for (size_t j = filters.size(); j-- > 1;) filters[j - 1]->SetNext(std::move(filters[j]));
  if (!filters.empty()) Filters_ = std::move(filters[0]);
}

bool TXylKeyFrame::GroupHasModifiers(int32_t Group) const {
  if (Group == xgColor) return bool(Filters_);
  const TXylPropTables& t = XylPropTables();
  for (int32_t p = t.GroupFirst[Group]; p < t.GroupEnd[Group]; ++p) {
    if (ParamMods_[p]) return true;
  }
  return false;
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

namespace {

// Whole milliseconds for a key, inside what a 32-bit reader takes back.
int32_t RoundTime(double Time) {
  if (!(Time > -2147483648.0)) return std::isnan(Time) ? 0 : INT32_MIN;
  if (Time > 2147483647.0) return INT32_MAX;
  return int32_t(std::lround(Time));
}

}  // namespace

void TXylKeyFrame::WriteTime() {
  if (!Owner || !Block_) return;
  if (!std::isfinite(Time)) {
    core::GetLog()->Add(u"Keyframe time not written, not a finite number: " + Block_->GetName());
    return;
  }
  uint8_t origin = xoSlideBegin;
  if (!Owner->FixedOrigin()) {
    for (uint8_t anchor : {xoPrevEffectEnd, xoNextEffectBegin, xoSlideEnd}) {
      if (std::fabs(Time - AnchorOffset(anchor)) < 0.0001) {
        origin = anchor;
        break;
      }
    }
  }
  Origin = origin;
  Block_->GetOrAddValue(u"Origin")->SetValue(kXylOriginNames[origin]);
  Block_->GetOrAddValue(u"Time")->SetInteger(RoundTime(Time - AnchorOffset(origin)));
  if (Owner->BlockOrderDirty()) Owner->ReorderBlocks();
}

core::TRef<ini::TIniItem> TXylKeyFrame::DetachBlock() {
  if (!Owner || Owner->KeyFrameCount() < 2 || !Block_ || !Block_->Parent()) return nullptr;
  ini::TIniItem* block = Block_.Get();
  block->Detach();
  return core::TRef<ini::TIniItem>::Adopt(block);
}

void TXylKeyFrame::CountChange() {
  if (Owner) ++Owner->ChangeCount;
}

// --- TXylObjectProps ---------------------------------------------------------

namespace {

// The existing children being matched by GUID after a first mismatch; a
// chained hash over them is made once more than three candidates remain.
class TGuidSideList {
 public:
  explicit TGuidSideList(std::vector<core::TRef<TXylObjectProps>> Entries) : Entries_(std::move(Entries)) {
    for (const core::TRef<TXylObjectProps>& e : Entries_) Remaining_ += bool(e);
  }

  // Takes the entry with Guid out of the list; nil when none.
  core::TRef<TXylObjectProps> Take(const core::TByteString& Guid) {
    if (Remaining_ > 3 && Heads_.empty()) BuildHash();
    if (!Heads_.empty()) {
      for (int32_t e = Heads_[Hash(Guid) & (Heads_.size() - 1)]; e >= 0; e = Next_[size_t(e)]) {
        if (Entries_[size_t(e)] && Entries_[size_t(e)]->Guid().SameAsRange(Guid)) return TakeAt(size_t(e));
      }
      return nullptr;
    }
    for (size_t e = 0; e < Entries_.size(); ++e) {
      if (Entries_[e] && Entries_[e]->Guid().SameAsRange(Guid)) return TakeAt(e);
    }
    return nullptr;
  }

 private:
  static uint32_t Hash(const core::TByteString& Guid) { return core::HashAnsi(Guid.View()); }
  core::TRef<TXylObjectProps> TakeAt(size_t E) {
    --Remaining_;
    return std::move(Entries_[E]);
  }
  void BuildHash() {
    size_t capacity = 8;
    while (capacity < Entries_.size()) capacity *= 2;
    Heads_.assign(capacity, -1);
    Next_.assign(Entries_.size(), -1);
    // Linked from the back, so that a chain lists equal GUIDs in their old
    // order, as the plain search finds them.
    for (size_t e = Entries_.size(); e-- > 0;) {
      if (!Entries_[e]) continue;
      int32_t& head = Heads_[Hash(Entries_[e]->Guid()) & (capacity - 1)];
      Next_[e] = head;
      head = int32_t(e);
    }
  }

  std::vector<core::TRef<TXylObjectProps>> Entries_;  // taken entries are nil
  int32_t Remaining_ = 0;
  std::vector<int32_t> Heads_, Next_;
};

bool FitsFloat(double Value) {
  return std::isfinite(Value) && std::fabs(Value) <= double(std::numeric_limits<float>::max());
}

}  // namespace

void TFieldGetter::SetValue(double Value) {
  if (FitsFloat(Value)) Props->Values[Index] = float(Value);
}

core::TRef<TCalcFunc> MakeParamGetter(TXylObjectProps* Props, const core::TByteString& Text, int32_t Start,
                                      int32_t Length, bool Time) {
  if (!Props || Start < 0 || Length <= 0 || Start + Length > Text.Length()) return nullptr;
  const core::UString name = Text.ToStr(Start, Length);
  if (Time) {
    const int32_t group = FindGroup(name, int32_t(name.size()));
    if (group < 0) return nullptr;
    return core::New<TTimeGetter>(name, Props, group);
  }
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    if (core::SameText(name, kXylParams[p].Name)) return core::New<TFieldGetter>(name, Props, p);
  }
  return nullptr;
}

core::TRef<TCalcFunc> TXylObjectProps::ResolveParam(const core::TByteString& Text, int32_t Start,
                                                    int32_t Length, bool Time) {
  return MakeParamGetter(this, Text, Start, Length, Time);
}

namespace {

core::TSlotPool& PropsPool() {
  // Never destroyed: sets may be released by other static destructors.
  static core::TSlotPool* pool = new core::TSlotPool(sizeof(TXylObjectProps));
  return *pool;
}

}  // namespace

void* TXylObjectProps::operator new(size_t Size) {
  if (Size != sizeof(TXylObjectProps)) return core::TRefObject::operator new(Size);
  return AdoptInstanceMemory(PropsPool().Allocate(), Size);
}

void TXylObjectProps::operator delete(void* Memory, size_t Size) {
  if (Size != sizeof(TXylObjectProps)) {
    core::TRefObject::operator delete(Memory);
    return;
  }
  ForgetInstanceMemory(Memory);
  PropsPool().Release(Memory);
}

void TXylObjectProps::Dispose() {
  Cold_->BoundObject.Reset();
  Clear();
  core::TRefObject::Dispose();
}

void TXylObjectProps::Clear() {
  Cold_->Block.Reset();
  ReleaseChildrenFrom(0);
  FreeKeyFramesFrom(0);
  AckCount = ChangeCount;
}

// The released sets leave the list before they go: their bound objects may
// look at the tree as they end, and must find only sets that are whole.
void TXylObjectProps::ReleaseChildrenFrom(int32_t I) {
  if (I >= int32_t(Cold_->Children.size())) return;
  std::vector<core::TRef<TXylObjectProps>> released(std::make_move_iterator(Cold_->Children.begin() + I),
                                                    std::make_move_iterator(Cold_->Children.end()));
  Cold_->Children.resize(size_t(I));
}

ini::TIniItem* TXylObjectProps::FindKey(const core::UString& Name) const {
  return Cold_->Block ? Cold_->Block->FindValue(Name) : nullptr;
}

ini::TIniItem* TXylObjectProps::GetKey(const core::UString& Name) {
  return Cold_->Block ? Cold_->Block->GetOrAddValue(Name) : nullptr;
}

void TXylObjectProps::FreeKeyFramesFrom(int32_t K) {
  for (int32_t j = int32_t(Cold_->KeyFrames.size()); j-- > K;) {
    TXylKeyFrame* key = Cold_->KeyFrames[size_t(j)].Get();
    XYL_ASSERT(key->Index == j, "TXylKeyFrame Index mismatch");
    key->Owner = nullptr;
    Cold_->KeyFrames.pop_back();
  }
  KeyFramesStored();
}

void TXylObjectProps::KeyFramesStored() {
  KeyData_ = Cold_->KeyFrames.data();
  KeyCount_ = int32_t(Cold_->KeyFrames.size());
}

void TXylObjectProps::LoadFromIni(ini::TIniList* ABlock, int32_t ADuration, int32_t AIncoming,
                                  int32_t AOutgoing) {
  Cold_->Block = core::TRef<ini::TIniList>(ABlock);
  Duration = ADuration;
  Cold_->Incoming = AIncoming;
  Cold_->Outgoing = AOutgoing;
  Cold_->Name = ABlock ? ABlock->GetName() : core::UString();
  ReadKind(ABlock);
  TimeScale = 1;
  DeltaTime[0] = ini::GetFloat(FindKey(u"DeltaTime1"), 0);
  DeltaTime[1] = ini::GetFloat(FindKey(u"DeltaTime2"), 0);
  if (!FitsFloat(DeltaTime[0])) DeltaTime[0] = 0;
  if (!FitsFloat(DeltaTime[1])) DeltaTime[1] = 0;
  Cold_->TreeNode = ini::GetInteger(FindKey(u"TreeNode"), 1);

  bool needsSort = false;
  int32_t k = 0;
  if (ABlock) {
    for (ini::TIniObject* child = ABlock->GetFirstObject(); child; child = ABlock->GetNextObject(child)) {
      if (core::SameText(child->GetValue(), u"KeyPoint")) LoadKeyFrame(child, k++, needsSort);
    }
  }
  LoadChildren(ABlock);
  FreeKeyFramesFrom(k);
  if (needsSort) SortKeyFrames();
  ChangeCount = 1;
  AckCount = 0;
  ResetCursors();
  CollectModifierRanges();
  ResetCount_ = ChangeCount;
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    Values[p] = kXylParams[p].Default;
    if (!Cold_->KeyFrames.empty()) Cold_->KeyFrames[0]->GetValue(p, Values[p]);
  }
  LastTime = -1;
  UpdateToTime(0, false);
}

void TXylObjectProps::LoadKeyFrame(ini::TIniList* KeyBlock, int32_t K, bool& NeedsSort) {
  if (K == int32_t(Cold_->KeyFrames.size())) {
    Cold_->KeyFrames.push_back(core::New<TXylKeyFrame>());
    Cold_->KeyFrames.back()->Owner = this;
    Cold_->KeyFrames.back()->Index = K;
    KeyFramesStored();
  }
  TXylKeyFrame* key = Cold_->KeyFrames[size_t(K)].Get();
  key->LoadFromIni(KeyBlock);
  if (K > 0 && key->Time < Cold_->KeyFrames[size_t(K - 1)]->Time) NeedsSort = true;
  ++ChangeCount;
}

void TXylObjectProps::LoadChildren(ini::TIniList* ABlock) {
  std::unique_ptr<TGuidSideList> side;
  int32_t i = 0;
  for (ini::TIniObject* child = ABlock ? ABlock->GetFirstObject() : nullptr; child;
       child = ABlock->GetNextObject(child)) {
    if (core::SameText(child->GetValue(), u"KeyPoint")) continue;
    ini::TIniItem* guidKey = child->GetOrAddValue(u"GUID");
    if (guidKey->GetValueBytes().IsEmpty())
      guidKey->SetValueBytes(core::GUIDToByteString(core::CreateGUID()));
    const core::TByteString guid = guidKey->GetValueBytes();
    core::TRef<TXylObjectProps> props;
    if (!side && i < int32_t(Cold_->Children.size()) && Cold_->Children[size_t(i)]->Guid().SameAsRange(guid)) {
      ++i;
      Cold_->Children[size_t(i - 1)]->Cold_->ParentIndex = i - 1;
      Cold_->Children[size_t(i - 1)]->LoadFromIni(child, Duration, Cold_->Incoming, Cold_->Outgoing);
      continue;
    }
    if (!side) {
      std::vector<core::TRef<TXylObjectProps>> rest(std::make_move_iterator(Cold_->Children.begin() + i),
                                                    std::make_move_iterator(Cold_->Children.end()));
      Cold_->Children.resize(size_t(i));
      side = std::make_unique<TGuidSideList>(std::move(rest));
    }
    props = side->Take(guid);
    if (!props) props = core::New<TXylObjectProps>(guid, this);
    props->Cold_->Parent = this;
    props->Cold_->ParentIndex = i;
    Cold_->Children.push_back(props);
    props->LoadFromIni(child, Duration, Cold_->Incoming, Cold_->Outgoing);
    ++i;
  }
  // Sets whose GUIDs vanished go with the side list; without one, the
  // children beyond the last block.
  if (!side) ReleaseChildrenFrom(i);
}

void TXylObjectProps::SortKeyFrames() {
  std::stable_sort(
      Cold_->KeyFrames.begin(), Cold_->KeyFrames.end(),
      [](const core::TRef<TXylKeyFrame>& A, const core::TRef<TXylKeyFrame>& B) { return A->Time < B->Time; });
  for (int32_t j = 0; j < int32_t(Cold_->KeyFrames.size()); ++j) {
    if (Cold_->KeyFrames[size_t(j)]->Index != j) Cold_->BlockOrderDirty = true;
    Cold_->KeyFrames[size_t(j)]->Index = j;
  }
}

void TXylObjectProps::KeyFramesChanged(bool Resort) {
  if (Resort) SortKeyFrames();
  if (Cold_->KeyFrames.size() > 1) ResetCursors();
  ++ChangeCount;
}

void TXylObjectProps::ResetCursors() {
  const size_t n = Cold_->KeyFrames.size();
  // Kept at its largest: a reset of the same keyframes allocates nothing.
  Cold_->Keys.resize(n);
  TKeyCache* keys = Cold_->Keys.data();
  KeyCache_ = keys;
  for (size_t k = 0; k < n; ++k) {
    const TXylKeyFrame* key = Cold_->KeyFrames[k].Get();
    TKeyCache& cache = keys[k];
    cache.Time = key->Time;
    cache.TimeMod = nullptr;
    cache.Bits = key->Groups & 0xFF;
    for (int32_t g = 0; g < kXylGroupCount; ++g) {
      TXylObjectMod* mod = key->GroupMod(g);
      if (!mod) continue;
      if (!cache.TimeMod) cache.TimeMod = mod;
      cache.Bits |= 1u << (kGroupModShift + uint32_t(g));
    }
    for (int32_t p = 0; p < kXylParamCount; ++p) {
      cache.Values[p] = key->StoredValue(p);
      if (key->ParamMod(p)) cache.Bits |= 1u << (kParamModShift + uint32_t(p));
    }
  }
  TXylBracket brackets[kXylGroupCount];
  int32_t leads = 0;
  for (int32_t g = 0; g < kXylGroupCount; ++g) {
    TXylBracket& c = brackets[g];
    Fractions[g] = 0;
    for (int32_t k = 0; k < int32_t(n); ++k) {
      if (!((keys[k].Bits >> g) & 1)) continue;
      if (c.Last < c.First) c.First = k;
      c.Last = k;
    }
    c.Left = c.Right = c.First;
    // A group defined by exactly the keyframes of an earlier one moves
    // with it: its bracket is that group's.
    Leads_[g] = uint8_t(g);
    for (int32_t h = 0; h < g; ++h) {
      if (Leads_[h] != h) continue;
      bool same = true;
      for (size_t k = 0; k < n && same; ++k) same = ((keys[k].Bits >> g) & 1) == ((keys[k].Bits >> h) & 1);
      if (same) {
        Leads_[g] = uint8_t(h);
        break;
      }
    }
    leads += Leads_[g] == g;
  }
  PlaceBrackets(brackets, leads);
  for (uint8_t slot = 0; slot < SlotCount_; ++slot) RefreshSlot(slot);
  const TXylPropTables& tables = XylPropTables();
  OneBracket_ = !Brackets()[0].IsEmpty();
  for (int32_t g = 1; g < kXylGroupCount; ++g) {
    if (tables.GroupFirst[g] != tables.GroupEnd[g] && Leads_[g] != 0) OneBracket_ = false;
  }
}

// One slot for each lead's bracket, in the order of the groups (group 0's
// first); the set's own while they fit.
void TXylObjectProps::PlaceBrackets(const TXylBracket* ByGroup, int32_t LeadCount) {
  if (LeadCount > kInlineBrackets) {
    if (!Cold_->MoreBrackets) Cold_->MoreBrackets = std::make_unique<TSlot[]>(kXylGroupCount);
  } else {
    Cold_->MoreBrackets.reset();
  }
  Brackets_ = Cold_->MoreBrackets ? Cold_->MoreBrackets.get() : InlineBrackets_;
  TSlot* store = Brackets();
  SlotCount_ = 0;
  for (int32_t g = 0; g < kXylGroupCount; ++g) {
    if (Leads_[g] != g) {
      Slots_[g] = Slots_[Leads_[g]];
      continue;
    }
    Slots_[g] = SlotCount_++;
    store[Slots_[g]] = TSlot{ByGroup[g]};
  }
}

void TXylObjectProps::CollectModifierRanges() {
  int32_t gFirst = kXylGroupCount, gEnd = 0, pFirst = kXylParamCount, pEnd = 0;
  for (const core::TRef<TXylKeyFrame>& key : Cold_->KeyFrames) {
    for (int32_t g = 0; g < kXylGroupCount; ++g) {
      if (key->GroupMod(g)) gFirst = std::min(gFirst, g), gEnd = std::max(gEnd, g + 1);
    }
    for (int32_t p = 0; p < kXylParamCount; ++p) {
      if (key->ParamMod(p)) pFirst = std::min(pFirst, p), pEnd = std::max(pEnd, p + 1);
    }
  }
  GroupModFirst = uint8_t(gEnd ? gFirst : 0);
  GroupModEnd = uint8_t(gEnd);
  ParamModFirst = uint8_t(pEnd ? pFirst : 0);
  ParamModEnd = uint8_t(pEnd);
}

bool TXylObjectProps::SetValue(int32_t Param, float Value) {
  XYL_ASSERT(Param >= 0 && Param < kXylParamCount, "Invalid xyl keyframe param index");
  if (!std::isfinite(Value)) {
    core::GetLog()->Add(u"Property value refused, not a finite number: " +
                        core::UString(kXylParams[Param].Name));
    return false;
  }
  Values[Param] = Value;
  return true;
}

namespace {

// 1 / Length ms, or 0 for a bracket too short to move through (its values hold).
inline double ReciprocalOver(double Length) { return Length > 0.0001 ? 1 / Length : 0.0; }

}  // namespace

void TXylObjectProps::RefreshSlot(uint8_t Slot) {
  TSlot& c = Brackets()[Slot];
  if (c.IsEmpty()) return;
  const TKeyCache& left = Keys()[c.Left];
  const TKeyCache& right = Keys()[c.Right];
  c.LeftTime = left.Time;
  c.RightTime = right.Time;
  c.LeftTimeMod = left.TimeMod;
  c.LeftBits = left.Bits;
  // Value by value, without calls: many sets move in the same frame.
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    if (Slots_[kXylParams[p].Group] != Slot) continue;
    LeftValues_[p] = left.Values[p];
    RightValues_[p] = right.Values[p];
  }
}

// Moves a bracket to the clamped time Tc, as far as the time moved, and
// answers the time fraction in it. Inside the bracket (the common case of a
// frame) only the bracket itself is read; a move reads the keyframe cache.
inline void TXylObjectProps::AdvanceBracket(int32_t Group, TSlot& c, double& Fraction, double Tc) {
  if (c.First == c.Last) {
    if (c.Left != c.First || c.Right != c.First) {
      c.Left = c.Right = c.First;
      RefreshSlot(Slots_[Group]);
    }
    // From the keyframe to the slide's end: modifiers run their time on to 1.
    c.Reciprocal = Tc < c.LeftTime ? 0 : ReciprocalOver(double(Duration) - c.LeftTime);
  } else if (Tc >= c.LeftTime) {
    // Inside the bracket nothing moves: the common case of a frame.
    if (Tc >= c.RightTime) MoveForward(Group, c, Tc);
  } else if (Tc < c.LeftTime) {
    MoveBack(Group, c, Tc);
  }
  Fraction = (Tc - c.LeftTime) * c.Reciprocal;
}

// The bracket's moves with the time, past its right keyframe or before its
// left one: out of line, as few frames take them.
void TXylObjectProps::MoveForward(int32_t Group, TSlot& c, double Tc) {
  const TKeyCache* keys = Keys();
  if (c.Right < c.Last) {
    c.Left = c.Right;
    do {
      ++c.Right;
      if ((keys[c.Right].Bits >> Group) & 1) {
        if (Tc < keys[c.Right].Time) break;
        c.Left = c.Right;
      }
    } while (c.Right != c.Last);
    c.Reciprocal = c.Left < c.Right ? ReciprocalOver(keys[c.Right].Time - keys[c.Left].Time)
                                    : ReciprocalOver(double(Duration) - keys[c.Last].Time);
  } else if (c.Left != c.Right) {
    c.Left = c.Right;
    c.Reciprocal = ReciprocalOver(double(Duration) - keys[c.Last].Time);
  } else {
    return;
  }
  RefreshSlot(Slots_[Group]);
}

void TXylObjectProps::MoveBack(int32_t Group, TSlot& c, double Tc) {
  const TKeyCache* keys = Keys();
  if (c.Left > c.First) {
    c.Right = c.Left;
    do {
      --c.Left;
      if ((keys[c.Left].Bits >> Group) & 1) {
        if (Tc >= keys[c.Left].Time) break;
        c.Right = c.Left;
      }
    } while (c.Left != c.First);
    c.Reciprocal = c.Left < c.Right ? ReciprocalOver(keys[c.Right].Time - keys[c.Left].Time) : 0.0;
  } else if (c.Right != c.Left) {
    c.Right = c.Left;
    c.Reciprocal = 0;
  } else {
    return;
  }
  RefreshSlot(Slots_[Group]);
}

// Each bracket of its own moves; the groups that share one copy its
// fraction.
inline void TXylObjectProps::AdvanceCursors(double Tc) {
  if (OneBracket_) {
    // Every group with parameters shares group 0's bracket; only the colour
    // group, which has none, may have one of its own (no group follows it).
    // The copies go to every group in a few wide stores, the colour
    // group's own fraction back over its copy.
    AdvanceBracket(0, Brackets()[0], Fractions[0], Tc);
    const double f = Fractions[0], colour = Fractions[xgColor];
    for (int32_t g = 1; g < kXylGroupCount; ++g) Fractions[g] = f;
    if (Leads_[xgColor] == xgColor) {
      Fractions[xgColor] = colour;
      TSlot& color = Brackets()[Slots_[xgColor]];
      if (!color.IsEmpty()) AdvanceBracket(xgColor, color, Fractions[xgColor], Tc);
    }
    return;
  }
  for (int32_t g = 0; g < kXylGroupCount; ++g) {
    const int32_t lead = Leads_[g];
    TSlot& c = Brackets()[Slots_[g]];
    if (c.IsEmpty()) continue;
    if (lead == g) {
      AdvanceBracket(g, c, Fractions[g], Tc);
    } else {
      Fractions[g] = Fractions[lead];
    }
  }
}

// Gives Group a bracket of its own, equal to the one it had; groups that
// shared its bracket keep theirs.
void TXylObjectProps::OwnBracket(int32_t Group) {
  if (Leads_[Group] != Group) {
    const uint8_t slot = NewSlot();
    Brackets()[slot] = Brackets()[Slots_[Group]];
    Leads_[Group] = uint8_t(Group);
    Slots_[Group] = slot;
    return;
  }
  int32_t heir = -1;
  uint8_t slot = 0;
  for (int32_t h = Group + 1; h < kXylGroupCount; ++h) {
    if (Leads_[h] != Group) continue;
    if (heir < 0) {
      heir = h;
      slot = NewSlot();
      Brackets()[slot] = Brackets()[Slots_[Group]];
    }
    Leads_[h] = uint8_t(heir);
    Slots_[h] = slot;
  }
}

// Each lead has one slot, so there are never more than one a group.
uint8_t TXylObjectProps::NewSlot() {
  XYL_ASSERT(SlotCount_ < kXylGroupCount, "More xyl brackets than groups");
  if (SlotCount_ >= kInlineBrackets && !Cold_->MoreBrackets) {
    Cold_->MoreBrackets = std::make_unique<TSlot[]>(kXylGroupCount);
    std::copy(InlineBrackets_, InlineBrackets_ + SlotCount_, Cold_->MoreBrackets.get());
    Brackets_ = Cold_->MoreBrackets.get();
  }
  return SlotCount_++;
}

namespace {

// The lanes of V whose magnitude a float holds (all bits set), none for NaN.
inline __m128d FitsFloatLanes(__m128d V) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  return _mm_cmple_pd(_mm_and_pd(V, magnitude), _mm_set1_pd(double(std::numeric_limits<float>::max())));
}

// Lanes of Yes where Mask is set, of No elsewhere.
inline __m128d SelectLanes(__m128d Mask, __m128d Yes, __m128d No) {
  return _mm_or_pd(_mm_and_pd(Mask, Yes), _mm_andnot_pd(Mask, No));
}

// Out := A + (B - A) x F(p) for the values p of [From, End), one at a time,
// in double, A where the result leaves the float range. F(p) is the fraction
// of value p.
template <class TFractions>
void BlendScalar(const float* A, const float* B, TFractions F, int32_t From, int32_t End, float* Out) {
  for (int32_t p = From; p < End; ++p) {
    const double x = A[p], v = x + (double(B[p]) - x) * F(p);
    Out[p] = float(std::fabs(v) <= double(std::numeric_limits<float>::max()) ? v : x);
  }
}

// The same four values at a time in two double lanes each (the same
// operations in the same order as one at a time), the rest alone.
template <class TFractions>
void BlendValues(const float* A, const float* B, TFractions F, int32_t End, float* Out) {
  // The two floats in the low half of A2 and B2.
  auto blendTwo = [](__m128 A2, __m128 B2, __m128d F2) {
    const __m128d x = _mm_cvtps_pd(A2), y = _mm_cvtps_pd(B2);
    const __m128d v = _mm_add_pd(x, _mm_mul_pd(_mm_sub_pd(y, x), F2));
    return _mm_cvtpd_ps(SelectLanes(FitsFloatLanes(v), v, x));
  };
  int32_t p = 0;
  for (; p + 4 <= End; p += 4) {
    const __m128 a = _mm_loadu_ps(A + p), b = _mm_loadu_ps(B + p);
    const __m128 low = blendTwo(a, b, _mm_set_pd(F(p + 1), F(p)));
    const __m128 high = blendTwo(_mm_movehl_ps(a, a), _mm_movehl_ps(b, b), _mm_set_pd(F(p + 3), F(p + 2)));
    _mm_storeu_ps(Out + p, _mm_movelh_ps(low, high));
  }
  BlendScalar(A, B, F, p, End, Out);
}

// The same four values at a time in four double lanes (AVX2): the same
// operations in the same order, so the same bits.
template <class TFractions>
__attribute__((target("avx2"))) void BlendValuesAvx2(const float* A, const float* B, TFractions F, int32_t End,
                                                     float* Out) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d largest = _mm256_set1_pd(double(std::numeric_limits<float>::max()));
  int32_t p = 0;
  for (; p + 4 <= End; p += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(A + p)), y = _mm256_cvtps_pd(_mm_loadu_ps(B + p));
    const __m256d f = _mm256_set_pd(F(p + 3), F(p + 2), F(p + 1), F(p));
    const __m256d v = _mm256_add_pd(x, _mm256_mul_pd(_mm256_sub_pd(y, x), f));
    const __m256d fits = _mm256_cmp_pd(_mm256_and_pd(v, magnitude), largest, _CMP_LE_OQ);
    _mm_storeu_ps(Out + p, _mm256_cvtpd_ps(_mm256_blendv_pd(x, v, fits)));
  }
  BlendScalar(A, B, F, p, End, Out);
}

// The blend at the level loops may use now (core/simd_level.h); every level
// gives the same bits.
template <class TFractions>
void BlendAtLevel(core::TSimdLevel Level, const float* A, const float* B, TFractions F, int32_t End, float* Out) {
  switch (Level) {
    case core::TSimdLevel::AVX2:
      BlendValuesAvx2(A, B, F, End, Out);
      return;
    case core::TSimdLevel::SSE2:
      BlendValues(A, B, F, End, Out);
      return;
    case core::TSimdLevel::Scalar:
      BlendScalar(A, B, F, 0, End, Out);
      return;
  }
}

}  // namespace

// "Frame.X" and "Frame.Y" between two keyframes: the offsets move as parts
// of the picture's overhang, so that a pan and a zoom change together keep
// the picture's edges moving smoothly. Needs "Frame.S" computed first.
// Both offsets at once, X in the low lane and Y in the high one: per lane,
// where the zoom and the offset both change and the picture overhangs (d > 0),
//   v = (((zb h - 1) b - (za h - 1) a) f + (za h - 1) a) / d,  d = s h - 1
// with h the lane's zoom factor and s the current "Frame.S"; elsewhere, or
// where v leaves the float range, the linear blend a + (b - a) f; a where that
// leaves it too. The lanes run the operations of the one-at-a-time formula in
// its order, so the results are the same bits.
inline void TXylObjectProps::InterpolateOffsets(double Fraction) {
  const float* left = LeftValues_;
  const float* right = RightValues_;
  const double za = left[xpFrameS], zb = right[xpFrameS];
  const __m128d a = _mm_set_pd(left[xpFrameY], left[xpFrameX]);
  const __m128d b = _mm_set_pd(right[xpFrameY], right[xpFrameX]);
  const __m128d f = _mm_set1_pd(Fraction);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d linear = _mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(b, a), f));
  __m128d v = SelectLanes(FitsFloatLanes(linear), linear, a);
  if (std::fabs(za - zb) > 0.0001) {
    const __m128d one = _mm_set1_pd(1);
    const __m128d h = _mm_set_pd(double(FrameZoomY), double(FrameZoomX));
    const __m128d d = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(double(Values[xpFrameS])), h), one);
    const __m128d ha = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(za), h), one), a);
    const __m128d hb = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_set1_pd(zb), h), one), b);
    const __m128d over = _mm_div_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(hb, ha), f), ha), d);
    const __m128d moves = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(a, b), magnitude), _mm_set1_pd(0.0001));
    const __m128d use =
        _mm_and_pd(_mm_and_pd(moves, _mm_cmpgt_pd(d, _mm_setzero_pd())), FitsFloatLanes(over));
    v = SelectLanes(use, over, v);
  }
  const __m128 out = _mm_cvtpd_ps(v);
  Values[xpFrameX] = _mm_cvtss_f32(out);
  Values[xpFrameY] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
}

// The current values from the brackets and fractions.
inline void TXylObjectProps::ComputeValues(bool TimesRewritten) {
  if (!OneBracket_) {
    ComputeGroupValues();
    return;
  }
  // One pair of keyframes for all: one loop over the fifteen values, each
  // with its group's fraction (a time modifier may have changed one).
  const TXylBracket& c = Brackets()[0];
  const float* a = LeftValues_;
  if (c.Left >= c.Right) {
    std::copy(a, a + kXylParamCount, Values);
    return;
  }
  const float* b = RightValues_;
  // Without a time modifier that moved a group's fraction, every value
  // blends with the lead's: no lookup per value. Same bits, not equal
  // values: a fraction of -0 against +0 changes the sign of a zero result.
  bool uniform = true;
  // Unless a time modifier ran, every group's fraction is a copy of the lead's.
  // The colour group has no values: its fraction does not count.
  if (TimesRewritten) {
    const uint64_t lead = std::bit_cast<uint64_t>(Fractions[0]);
    for (int32_t g = 1; g < kXylGroupCount; ++g)
      uniform &= std::bit_cast<uint64_t>(Fractions[g]) == lead || g == xgColor;
  }
  // The offsets of the frame group are blended apart (below).
  const core::TSimdLevel level = core::SimdLevel();
  if (uniform) {
    const double f = Fractions[0];
    BlendAtLevel(
        level, a, b, [f](int32_t) { return f; }, xpFrameX, Values);
  } else {
    BlendAtLevel(
        level, a, b, [this](int32_t P) { return Fractions[kXylParams[P].Group]; }, xpFrameX, Values);
  }
  InterpolateOffsets(Fractions[xgFrame]);
}

// The values group by group: a group whose cursor holds copies its
// keyframe's values, the others blend with one fraction. Groups are
// contiguous and ascending, so "Frame.S" is ready before the offsets. Out of
// line, so that the update of a set with one bracket for all stays small
// enough to be taken inline.
void TXylObjectProps::ComputeGroupValues() {
  const TXylPropTables& tables = XylPropTables();
  for (int32_t g = 0; g < kXylGroupCount; ++g) {
    const TXylBracket& c = Brackets()[Slots_[g]];
    const int32_t first = tables.GroupFirst[g], end = tables.GroupEnd[g];
    if (c.IsEmpty()) {
      for (int32_t p = first; p < end; ++p) Values[p] = kXylParams[p].Default;
      continue;
    }
    const float* a = LeftValues_;
    if (c.Left >= c.Right) {
      for (int32_t p = first; p < end; ++p) Values[p] = a[p];
      continue;
    }
    const float* b = RightValues_;
    const double f = Fractions[g];
    // The offsets of the frame group are blended apart (above).
    const int32_t blendEnd = g == xgFrame ? xpFrameX : end;
    for (int32_t p = first; p < blendEnd; ++p) {
      const double v = double(a[p]) + (double(b[p]) - double(a[p])) * f;
      Values[p] = float(std::fabs(v) <= double(std::numeric_limits<float>::max()) ? v : double(a[p]));
    }
    if (blendEnd != end) InterpolateOffsets(f);
  }
}

namespace {

// A modifier's result as a stored value; a result a float cannot hold
// leaves the value as it was.
void RunModifier(TXylObjectMod* Mod, float& Value) {
  double v = 0;
  if (Mod && Mod->EvaluateChainHere(v) && FitsFloat(v)) Value = float(v);
}

}  // namespace

inline void TXylObjectProps::UpdateKeyFrames(double Time, bool ResetDue) {
  if (ResetDue) {
    CollectModifierRanges();
    ResetCursors();
  }
  const double tc = Time < 0 ? 0 : Time > Duration ? double(Duration) : Time;
  AdvanceCursors(tc);
  // The keyframe cache says which left keyframes have a modifier, so the
  // keyframes themselves are only visited for those.
  bool timesRewritten = false;
  for (int32_t g = GroupModFirst; g < GroupModEnd; ++g) {
    const TSlot& c = Brackets()[Slots_[g]];
    if (c.IsEmpty()) continue;
    const uint32_t mods = (c.LeftBits >> kGroupModShift) & 0xFF;
    if (!((mods >> g) & 1)) continue;
    TXylObjectMod* mod = g == std::countr_zero(mods) ? c.LeftTimeMod : KeyData_[c.Left]->GroupMod(g);
    if (mod) timesRewritten |= mod->EvaluateChainHere(Fractions[g]);
  }
  ComputeValues(timesRewritten);
  for (int32_t p = ParamModFirst; p < ParamModEnd; ++p) {
    const TSlot& c = Brackets()[Slots_[kXylParams[p].Group]];
    if (c.IsEmpty() || !((c.LeftBits >> (kParamModShift + uint32_t(p))) & 1)) continue;
    RunModifier(KeyData_[c.Left]->ParamMod(p), Values[p]);
  }
}

void TXylObjectProps::UpdateSingleKeyFrame(double Time, bool ResetDue) {
  TXylKeyFrame* key = KeyData_[0].Get();
  const double tk = key->Time;
  const bool modsRun = key->ModifierCount() > 0 && double(Duration) - tk > 0.0001;
  if (ResetDue || modsRun) {
    OwnBracket(xgColor);
    Brackets()[Slots_[xgColor]].Last = key->DefinesGroup(xgColor) ? 0 : -1;
  }
  if (!modsRun || Time <= tk) {
    // Before the keyframe its groups' times have not started, however far
    // an earlier update had run them.
    if (modsRun) {
      for (int32_t g = 0; g < kXylGroupCount; ++g) {
        if (key->DefinesGroup(g)) Fractions[g] = 0;
      }
    }
    for (int32_t p = 0; p < kXylParamCount; ++p) key->GetValue(p, Values[p]);
    return;
  }
  const double f = (Time - tk) / (double(Duration) - tk);
  for (int32_t g = 0; g < kXylGroupCount; ++g) {
    if (!key->DefinesGroup(g)) continue;
    Fractions[g] = f;
    if (TXylObjectMod* mod = key->GroupMod(g)) mod->EvaluateChainHere(Fractions[g]);
  }
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    if (key->GetValue(p, Values[p])) RunModifier(key->ParamMod(p), Values[p]);
  }
}

void TXylObjectProps::DeleteKey(const core::UString& KeyName) {
  if (ini::TIniItem* item = FindKey(KeyName)) Cold_->Block->Delete(item->Index());
}

void TXylObjectProps::SetDeltaTime(int32_t Which, int32_t Time) {
  if (!Cold_->Block || !(TimeScale > 0)) return;
  const double value = double(Time) / TimeScale;
  if (!std::isfinite(value)) {
    core::GetLog()->Add(u"Delta time not written, not a finite number: " + Cold_->Name);
    return;
  }
  if (std::fabs(value - DeltaTime[Which & 1]) <= 0.0001) return;
  DeltaTime[Which & 1] = value;
  GetKey(Which & 1 ? u"DeltaTime2" : u"DeltaTime1")->SetFloat(value);
}

void TXylObjectProps::RescaleTimes(int32_t ADuration, int32_t AIncoming, int32_t AOutgoing, float Scale,
                                   bool KeepAnchors) {
  Duration = ADuration;
  Cold_->Incoming = AIncoming;
  Cold_->Outgoing = AOutgoing;
  Cold_->FixedOrigin = !KeepAnchors;
  if (!(Scale >= 0.0001f) || !std::isfinite(Scale)) Scale = 1;
  TimeScale = Scale;
  bool ordered = true;
  for (size_t k = 0; k < Cold_->KeyFrames.size(); ++k) {
    Cold_->KeyFrames[k]->Time = RoundTime(Cold_->KeyFrames[k]->Time * Scale);
    if (k > 0 && Cold_->KeyFrames[k]->Time < Cold_->KeyFrames[k - 1]->Time) ordered = false;
  }
  if (!ordered) SortKeyFrames();
  ResetCursors();
  for (const core::TRef<TXylObjectProps>& child : Cold_->Children)
    child->RescaleTimes(ADuration, AIncoming, AOutgoing, Scale, KeepAnchors);
}

void TXylObjectProps::ApplyAspect(float Width, float Height) {
  FrameZoomX = FrameZoomY = 0.01f;
  if (!ini::GetBool(FindKey(u"EnableAspect"), false)) return;
  const double a = ini::GetFloat(FindKey(u"Aspect"), 0);
  if (!(a > 0) || !FitsFloat(a) || !(Width > 0) || !(Height > 0)) return;
  const double w = Width, h = Height;
  const double x = w / (h * a) * 0.01, y = h * (a / w) * 0.01;
  if (a < w / h) {
    if (FitsFloat(x)) FrameZoomX = float(x);
  } else if (FitsFloat(y)) {
    FrameZoomY = float(y);
  }
}

void TXylObjectProps::ReorderBlocks() {
  Cold_->BlockOrderDirty = false;
  if (!Cold_->Block) return;
  int32_t first = Cold_->Block->Count();
  std::vector<core::TRef<ini::TIniItem>> blocks;
  for (const core::TRef<TXylKeyFrame>& key : Cold_->KeyFrames) {
    ini::TIniList* block = key->Block();
    if (!block || block->Parent() != Cold_->Block.Get()) continue;
    first = std::min(first, block->Index());
  }
  for (const core::TRef<TXylKeyFrame>& key : Cold_->KeyFrames) {
    ini::TIniList* block = key->Block();
    if (!block || block->Parent() != Cold_->Block.Get()) continue;
    block->Detach();
    blocks.push_back(core::TRef<ini::TIniItem>::Adopt(block));
  }
  int32_t n = 0;
  for (core::TRef<ini::TIniItem>& block : blocks) {
    block->SetNameBytes(core::TByteString::FromString("KeyPoint" + std::to_string(n + 1)));
    if (Cold_->Block->Insert(first + n, block.Get())) block.Detach();
    ++n;
  }
}

void TXylObjectProps::RenumberBlocks() {
  int32_t j = 0;
  for (const core::TRef<TXylKeyFrame>& key : Cold_->KeyFrames) {
    ini::TIniList* block = key->Block();
    if (!block || block->Parent() != Cold_->Block.Get()) continue;
    ++j;
    if (j != key->Index + 1)
      block->SetNameBytes(core::TByteString::FromString("KeyPoint" + std::to_string(j)));
  }
}

core::UString TXylObjectProps::ReadKeyString(const core::UString& KeyName,
                                             const core::UString& Default) const {
  const ini::TIniItem* item = FindKey(KeyName);
  return item ? item->GetValue() : Default;
}

bool TXylObjectProps::ReadKeyBool(const core::UString& KeyName, bool Default) const {
  return ini::GetBool(FindKey(KeyName), Default);
}

TXylKeyFrame* TXylObjectProps::AddKeyFrame(double Time, const TXylKeyFrame* Template) {
  if (!KindHasKeyFrames(Kind) || !Cold_->Block || !std::isfinite(Time)) return nullptr;
  const TXylKeyFrame* before = nullptr;
  for (const core::TRef<TXylKeyFrame>& key : Cold_->KeyFrames) {
    if (key->Time <= Time) before = key.Get();
  }
  const core::UString name = u"KeyPoint" + core::IntToUString(KeyFrameCount() + 1);
  ini::TIniObject* block = nullptr;
  const ini::TIniList* anchor = nullptr;
  if (before && before->Block() && before->Block()->Parent() == Cold_->Block.Get()) {
    anchor = before->Block();
  }
  if (!anchor && !Cold_->Block->GetFirstObject()) {
    block = ini::TIniObject::Create(Cold_->Block.Get(), name, u"KeyPoint");
  } else {
    int32_t position;
    if (anchor) {
      position = anchor->Index() + 1;
    } else if (!Cold_->KeyFrames.empty() && Cold_->KeyFrames[0]->Block() &&
               Cold_->KeyFrames[0]->Block()->Parent() == Cold_->Block.Get()) {
      position = Cold_->KeyFrames[0]->Block()->Index();
    } else {
      position = Cold_->Block->GetFirstObject()->Index();
    }
    block = ini::TIniObject::Create(nullptr, name, u"KeyPoint");
    if (!Cold_->Block->Insert(position, block)) {
      block->Free();
      return nullptr;
    }
  }
  Cold_->KeyFrames.push_back(core::New<TXylKeyFrame>());
  KeyFramesStored();
  TXylKeyFrame* key = Cold_->KeyFrames.back().Get();
  key->Owner = this;
  key->Index = KeyFrameCount() - 1;
  key->LoadFromIni(block);
  key->SetTime(Time);
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    float value = Values[p];
    if (Template && Template->DefinesGroup(kXylParams[p].Group)) value = Template->StoredValue(p);
    key->SetValue(p, value);
  }
  key->SetGroups(Template ? Template->Groups : 0);
  SortKeyFrames();
  WriteKeyFrames(false, false);
  return key;
}

void TXylObjectProps::WriteKeyFrames(bool Recursive, bool WriteDeltaTimes) {
  if (Cold_->BlockOrderDirty) ReorderBlocks();
  for (const core::TRef<TXylKeyFrame>& key : Cold_->KeyFrames) key->WriteTime();
  if (WriteDeltaTimes) {
    const double d1 = DeltaTime[0] * TimeScale, d2 = DeltaTime[1] * TimeScale;
    TimeScale = 1;
    SetDeltaTime(0, RoundTime(d1));
    SetDeltaTime(1, RoundTime(d2));
  }
  if (Recursive) {
    for (const core::TRef<TXylObjectProps>& child : Cold_->Children) child->WriteKeyFrames(true, WriteDeltaTimes);
  }
}

bool TXylObjectProps::GetKeyFrameSpan(int32_t& First, int32_t& Last) const {
  if (Cold_->KeyFrames.empty()) return false;
  First = RoundTime(std::trunc(Cold_->KeyFrames.front()->Time));
  Last = RoundTime(std::ceil(Cold_->KeyFrames.back()->Time));
  return true;
}

bool TXylObjectProps::ValuesHold() const {
  if (GroupModEnd > GroupModFirst || ParamModEnd > ParamModFirst) return false;
  const std::vector<core::TRef<TXylKeyFrame>>& keys = Cold_->KeyFrames;
  for (const core::TRef<TXylKeyFrame>& key : keys) {
    if (key->ModifierCount() > 0) return false;
    if (keys.size() > 1 && key->ColorFilters()) return false;
  }
  for (int32_t p = 0; p < kXylParamCount; ++p) {
    bool seen = false;
    float first = 0;
    for (const core::TRef<TXylKeyFrame>& key : keys) {
      float value = 0;
      if (!key->GetValue(p, value)) continue;
      if (!seen) {
        seen = true;
        first = value;
      } else if (value != first) {
        return false;
      }
    }
  }
  return true;
}

bool TXylObjectProps::GetShowSpan(int32_t& Appear, int32_t& Disappear) const {
  if (!Cold_->Block) return false;
  Appear = RoundTime(DeltaTime[0] * TimeScale);
  Disappear = RoundTime(double(Duration) - RoundTime(DeltaTime[1] * TimeScale));
  return true;
}

TXylObjectProps* TXylObjectProps::FindByGUID(const core::TByteString& AGuid) const {
  for (const core::TRef<TXylObjectProps>& child : Cold_->Children) {
    if (child->Guid().SameAsRange(AGuid)) return child.Get();
  }
  for (const core::TRef<TXylObjectProps>& child : Cold_->Children) {
    if (TXylObjectProps* found = child->FindByGUID(AGuid)) return found;
  }
  return nullptr;
}

TXylObjectProps* TXylObjectProps::MapToTree(TXylObjectProps* OtherRoot) {
  if (!OtherRoot) return nullptr;
  std::vector<const TXylObjectProps*> path;
  for (const TXylObjectProps* set = this; set->Parent(); set = set->Parent()) path.push_back(set);
  TXylObjectProps* there = OtherRoot;
  for (size_t i = path.size(); i-- > 0;) {
    TXylObjectProps* next = nullptr;
    for (const core::TRef<TXylObjectProps>& child : there->Cold_->Children) {
      if (child->Guid().SameAsRange(path[i]->Guid())) {
        next = child.Get();
        break;
      }
    }
    if (!next) return nullptr;
    there = next;
  }
  return there;
}

void TXylObjectProps::SetTreeNode(int32_t Flags) {
  Cold_->TreeNode = Flags;
  if (!Cold_->Block) return;
  if (Flags == 1) {
    DeleteKey(u"TreeNode");
  } else {
    GetKey(u"TreeNode")->SetInteger(Flags);
  }
}

bool TXylObjectProps::SetTreeNodeFlags(int32_t Mask, bool On) {
  const int32_t flags = On ? Cold_->TreeNode | Mask : Cold_->TreeNode & ~Mask;
  if (flags == Cold_->TreeNode) return false;
  SetTreeNode(flags);
  return true;
}

void TXylObjectProps::SetKeyFramesUnfolded(bool Unfolded) {
  SetTreeNodeFlags(2, Unfolded);
  if (!Unfolded) DeleteKey(u"$SelFrames");
}

bool TXylObjectProps::GetSelFrames(core::TByteString& Text) const {
  const ini::TIniItem* item = FindKey(u"$SelFrames");
  Text = ini::GetValueBytes(item);
  return item != nullptr;
}

void TXylObjectProps::SetSelFrames(const core::TByteString& Text) {
  if (!Cold_->Block) return;
  if (Text.IsEmpty()) {
    DeleteKey(u"$SelFrames");
  } else {
    GetKey(u"$SelFrames")->SetValueBytes(Text);
  }
}

// The time modifier the keyframe cache holds for the left keyframe of the
// first group that has one, as the last update left the bracket: most often
// the one this update runs. Its cache misses would come after the set's own,
// one after the other; asked for now, they overlap the work before it runs.
// Modifiers lie side by side in their pool in the order the sets' keyframes
// were loaded, so the one a few slots on is most likely the one a set a few
// updates on runs: asked for as well, it is near by then (a hint only, like
// PrefetchFollowingSet).
inline void TXylObjectProps::PrefetchTimeModifier() const {
  if (GroupModFirst >= GroupModEnd) return;
  const TSlot& c = Brackets()[Slots_[GroupModFirst]];
  if (c.IsEmpty()) return;
  if (const TXylObjectMod* mod = c.LeftTimeMod) {
    constexpr uintptr_t kAhead = 6 * core::TSlotPool::SlotStride(sizeof(TXylObjectMod));
    const uintptr_t at = reinterpret_cast<uintptr_t>(mod);
    core::PrefetchForWrite(at + TXylObjectMod::kRunOffset, TXylObjectMod::kRunBytes);
    core::PrefetchForWrite(at + kAhead + TXylObjectMod::kRunOffset, TXylObjectMod::kRunBytes);
  }
}

// No hints for this set itself: a walk asked for it already (the set a few
// slots back asked for it as its following set, the tree walk asks for each
// child's before it updates it), and a hint per line of the set on every
// update would cost more instructions than the little they still overlap.
void TXylObjectProps::UpdateToTime(double Time, bool Recursive) {
  PrefetchFollowingSet();
  LastTime = Time;
  const bool resetDue = ChangeCount != ResetCount_;
  ResetCount_ = ChangeCount;
  if (KeyCount_ >= 2) {
    // The keyframe cache is read only once it is current.
    if (!resetDue) PrefetchTimeModifier();
    UpdateKeyFrames(Time, resetDue);
  } else if (KeyCount_ == 1) {
    UpdateSingleKeyFrame(Time, resetDue);
  }
  if (Recursive) {
    for (const core::TRef<TXylObjectProps>& child : Cold_->Children) child->UpdateToTime(Time, true);
  }
}

void TXylObjectProps::ReadKind(const ini::TIniList* Block) {
  Kind = Block ? ParseKindName(Block->GetValue()) : uint8_t(xkUnknown);
  if (Kind == xkImage && Block->ReadValueBool(u"AnimEnable", false)) Kind = xkAniImage;
}

}  // namespace scene
