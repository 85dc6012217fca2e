#include "project/convert/transition_list.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/utf8.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/convert_sections.h"
#include "project/convert/transition_effects.h"
#include "project/model/object_tree.h"
#include "project/model/property_values.h"

namespace project {

namespace {

using ini::TIniList;
using ini::TIniObject;

// A built-in transition of the list: its word, "key", "group", "stdidx", its
// options from the old value (one raw option takes the whole value), and
// whether it gets the list's "smoothline".
struct TBuiltInTransition {
  const char16_t* Name;
  const char* Key;
  const char* Group;
  const char* Index;
  std::vector<const char16_t*> Options;
  bool Raw;
  bool Smoothline;
};

const std::vector<TBuiltInTransition>& BuiltInTransitions() {
  static const std::vector<TBuiltInTransition> table = {
      {u"dissolve", "checked", "GroupBasic", "2", {u"checked"}, true, false},
      {u"hourhand", "action,direction", "GroupStandart", "4", {u"action", u"direction", u"offset"}, false, true},
      {u"shapes", "action,direction", "GroupStandart", "5",
       {u"action", u"direction", u"centerx", u"centery"}, false, true},
      {u"gates", "direction", "GroupStandart", "6", {u"direction"}, true, true},
      {u"page", "direction", "GroupStandart", "7", {u"direction"}, true, true},
      {u"mosaic", "checked", "GroupStandart", "8", {u"checked", u"cols", u"rows", u"appearence"}, false, false},
      {u"push", "direction", "GroupStandart", "9", {u"direction"}, true, false},
      {u"slide", "direction", "GroupStandart", "10", {u"direction"}, true, false},
      {u"curling", "action,direction", "GroupStandart", "11",
       {u"action", u"direction", u"pipe", u"radius", u"usecolor", u"color", u"usevolume", u"3dvolume"}, false, false},
      {u"flip", "direction", "Group3D", "12", {u"direction", u"3dvolume", u"spin_center", u"nonlinear_speed"}, false,
       false},
      {u"swap", "direction", "Group3D", "13", {u"direction", u"depth", u"distance", u"angle"}, false, false},
  };
  return table;
}

// The slide classes whose parameters become named options: the first part
// used and the option names.
struct TSlideClass {
  const char16_t* Name;
  int32_t FirstPart;
  std::vector<const char16_t*> Options;
};

const std::vector<TSlideClass>& SlideClasses() {
  static const std::vector<TSlideClass> table = {
      {u"default", 0, {}},
      {u"defowntime", 0, {}},
      {u"quick", 0, {}},
      {u"dissolve", 0, {}},
      {u"gates", 0, {u"direction"}},
      {u"page", 0, {u"direction"}},
      {u"push", 0, {u"direction"}},
      {u"slide", 0, {u"direction"}},
      {u"hourhand", 0, {u"action", u"direction", u"offset"}},
      {u"shapes", 0, {u"action", u"direction", u"centerx", u"centery"}},
      {u"mosaic", 1, {u"cols", u"rows", u"appearence"}},
      {u"curling", 0, {u"action", u"direction", u"pipe", u"radius", u"usecolor", u"color", u"usevolume", u"3dvolume"}},
      {u"flip", 0, {u"direction", u"3dvolume", u"spin_center", u"nonlinear_speed"}},
      {u"swap", 0, {u"direction", u"depth", u"distance", u"angle"}},
  };
  return table;
}

std::string Part(const core::TCommaList& Parts, int32_t N) { return std::string(Parts.GetByteString(N).View()); }

core::UString Wide(const std::string& Text) { return core::UTF8ToUTF16(Text); }

// The "CustomEffectName" of section "effect_" + Id (empty when missing).
std::string CustomCaption(const ini::TIniFile* Document, const std::string& Id) {
  return KeyText(FindEffectSection(Document, Wide(Id)), u"CustomEffectName");
}

TIniObject* AddCustomEntry(TIniList* List, const std::string& Id, const std::string& Caption,
                           const std::string& Checked) {
  TIniObject* entry = TIniObject::Create(List, Wide(Id), u"custom");
  SetKeyText(entry, u"caption", Caption);
  SetKeyText(entry, u"group", "GroupCustom");
  SetKeyText(entry, u"key", "checked");
  SetKeyText(entry, u"checked", Checked);
  return entry;
}

// The project's first slide made the transition it is the source of.
void ConvertTransitionSource(ini::TIniFile* Document, TIniList* List) {
  ini::TIniSection* main = Document->FindSection(u"main");
  ini::TIniSection* slide = Document->FindSection(u"Slide1");
  const core::UString guid = NewGUIDText();
  const std::string id = core::UTF16ToUTF8(guid);
  if (List) {
    TIniObject* entry = AddCustomEntry(List, id, KeyText(main, u"CustomEffectName"), "1");
    SetKeyText(entry, u"slide_1", id);
    CopyEffectBackground(entry, main, ReadIntKey(slide, u"CustomEffBg", 0) != 0);
    SetKeyText(entry, u"TransparentBg", KeyText(slide, u"TransparentBg"));
    SetKeyText(entry, u"CustomEffBg", KeyText(slide, u"CustomEffBg"));
  }
  if (!slide) return;
  SetKeyText(slide, u"opt_scr_width", KeyText(main, u"opt_scr_width"));
  SetKeyText(slide, u"opt_scr_height", KeyText(main, u"opt_scr_height"));
  WriteIntKey(slide, u"CustomEffTime", ReadIntKey(main, u"opt_synchpos1", 2000));
  slide->SetName(u"effect_" + guid);
}

// Custom transitions copied into the project once per file name.
class TCustomImports {
 public:
  TCustomImports(TXylConverter1* Converter, ini::TIniFile* Document) : Converter_(Converter), Document_(Document) {}
  // The identifier of the copy of Name; false when it cannot be copied.
  bool Import(const std::string& Name, std::string& Id) {
    if (auto known = Ids_.find(Name); known != Ids_.end()) {
      Id = known->second;
      return !Id.empty();
    }
    core::UString guid;
    const bool done = ImportCustomEffect(Converter_, Document_, Wide(Name), guid);
    Id = done ? core::UTF16ToUTF8(guid) : std::string();
    Ids_.emplace(Name, Id);
    return done;
  }

 private:
  TXylConverter1* Converter_;
  ini::TIniFile* Document_;
  std::unordered_map<std::string, std::string> Ids_;  // "" for a name that failed
};

}  // namespace

void ConvertCustomTransitions(TXylConverter1* Converter, ini::TIniFile* Document) {
  TIniList* list = GetOrAddEffectObject(Document->FindSection(u"main"), false);
  if (Converter->TransitionSource) {
    ConvertTransitionSource(Document, list);
    return;
  }
  TCustomImports imports(Converter, Document);
  std::vector<ini::TIniItem*> failed;  // deleted together: one by one costs the keys after each
  for (int32_t t : ExistingIndexedKeys(list, "custom", ReadIntKey(list, u"custom_count", 0))) {
    ini::TIniItem* key = list->FindValueIndexed(u"custom", t);
    core::TCommaList parts;
    key->SplitValue(parts, ',');
    std::string id;
    if (imports.Import(Part(parts, 1), id))
      key->SetValueBytes(core::TByteString::FromString(Part(parts, 0) + ',' + id));
    else
      failed.push_back(key);
  }
  if (list) list->DeleteItems(failed);
  ForEachSlideSection(Document, [&](int32_t, ini::TIniSection* Slide) {
    TIniObject* effect = GetOrAddEffectObject(Slide, false);
    if (!effect || !ini::ValueIs(effect->FindValue(u"EffectClass"), u"custom", false)) return;
    std::string id;
    if (imports.Import(KeyText(effect, u"EffectParams"), id))
      SetKeyText(effect, u"EffectParams", id);
    else
      SetKeyText(effect, u"EffectClass", "dissolve");
  });
}

void ConvertTransitionList(TXylConverter1*, ini::TIniFile* Document) {
  TIniList* list = GetOrAddEffectObject(Document->FindSection(u"main"), false);
  if (list) {
    const double smooth = ReadDoubleKey(list, u"smoothline", 0.35);
    RemoveKey(list, u"smoothline");
    const std::string smoothText = core::UTF16ToUTF8(FloatToIniText(smooth));
    for (const TBuiltInTransition& t : BuiltInTransitions()) {
      const std::string old = TakeKeyText(list, t.Name);
      TIniObject* entry = TIniObject::Create(list, t.Name, t.Name);
      SetKeyText(entry, u"caption", core::UTF16ToUTF8(t.Name));
      SetKeyText(entry, u"key", t.Key);
      SetKeyText(entry, u"group", t.Group);
      SetKeyText(entry, u"stdidx", t.Index);
      core::TCommaList parts = core::TCommaList::Split(core::TByteString::FromString(old), ',');
      for (size_t i = 0; i < t.Options.size(); ++i)
        SetKeyText(entry, t.Options[i], t.Raw ? old : Part(parts, int32_t(i)));
      if (t.Smoothline) SetKeyText(entry, u"smoothline", smoothText);
    }
    std::vector<ini::TIniItem*> taken;  // deleted together: one by one costs the keys after each
    for (int32_t t : ExistingIndexedKeys(list, "custom", ReadIntKey(list, u"custom_count", 0))) {
      ini::TIniItem* key = list->FindValueIndexed(u"custom", t);
      core::TCommaList parts;
      key->SplitValue(parts, ',');
      const std::string id = Part(parts, 1), checked = Part(parts, 0);
      taken.push_back(key);
      if (!id.empty()) SetKeyText(AddCustomEntry(list, id, CustomCaption(Document, id), checked), u"slide_1", id);
    }
    list->DeleteItems(taken);
  }
  ForEachSlideSection(Document, [&](int32_t, ini::TIniSection* Slide) {
    TIniObject* effect = GetOrAddEffectObject(Slide, false);
    if (!effect) return;
    const std::string cls = TakeKeyText(effect, u"EffectClass");
    const std::string params = TakeKeyText(effect, u"EffectParams");
    SetKeyText(effect, u"time", TakeKeyText(effect, u"EffectTime"));
    SetKeyText(effect, u"smoothline", TakeKeyText(effect, u"EffectSmoothline"));
    SetKeyText(effect, u"ref", cls);
    const core::TCommaList parts = core::TCommaList::Split(core::TByteString::FromString(params), ',');
    const core::UString wideClass = Wide(cls);
    for (const TSlideClass& c : SlideClasses()) {
      if (!core::SameText(wideClass, c.Name)) continue;
      for (size_t i = 0; i < c.Options.size(); ++i)
        SetKeyText(effect, c.Options[i], Part(parts, c.FirstPart + int32_t(i)));
      return;
    }
    // A custom transition: named by its identifier, listed when missing.
    const std::string id = Part(parts, 0);
    SetKeyText(effect, u"ref", id);
    if (list && !id.empty() && !list->FindObject(Wide(id))) AddCustomEntry(list, id, CustomCaption(Document, id), "0");
  });
}

}  // namespace project
