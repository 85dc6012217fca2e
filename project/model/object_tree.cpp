#include "project/model/object_tree.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/case_folding.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "ini/ini_text.h"
#include "os/path_strings.h"
#include "project/model/property_values.h"

namespace project {

bool IsObjectType(const ini::TIniObject* O, std::u16string_view Type) {
  const core::TByteString& bytes = O->GetValueBytes();
  if (size_t(bytes.Length()) != Type.size()) {
    // Plain ASCII of another length cannot fold to Type; other text may.
    bool ascii = true;
    for (int32_t i = 0; i < bytes.Length() && ascii; ++i) ascii = bytes.Data()[i] < 0x80;
    if (ascii) return false;
  }
  return IsIniName(bytes, Type);
}

bool IsIniName(const core::TByteString& Bytes, std::u16string_view Text) {
  // Files nearly always spell names as written here: the bytes are matched
  // as they stand first, and only a difference costs the folding compare.
  if (size_t(Bytes.Length()) == Text.size()) {
    const uint8_t* b = Bytes.Data();
    size_t i = 0;
    while (i < Text.size() && Text[i] < 0x80 && b[i] == Text[i]) ++i;
    if (i == Text.size()) return true;
  }
  return ini::SameNameText(Bytes, Text.data(), int32_t(Text.size()));
}

ini::TIniObject* GetOrAddRootObject(ini::TIniList* List) {
  if (!List) return nullptr;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o))
    if (core::SameText(o->GetValue(), u"Root")) return o;
  return ini::TIniObject::Create(List, u"Container", u"Root");
}

ini::TIniObject* FindVideoClipObject(const ini::TIniList* List, const core::UString& Guid) {
  if (!List || Guid.empty()) return nullptr;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o))
    if (core::SameText(o->GetValue(), u"VideoClip") &&
        core::SameText(o->ReadValueString(u"ClipGUID", u""), Guid))
      return o;
  return nullptr;
}

core::UString MakeClipKey(const core::UString& Guid, int32_t Number) {
  core::UString key;
  for (char c : std::to_string(Number)) key += char16_t(c);
  return key + u':' + Guid;
}

core::UString ClipGUIDFromKey(const core::UString& Key) {
  const size_t first = Key.find(u':');
  if (first == core::UString::npos) return {};
  const size_t second = Key.find(u':', first + 1);
  return Key.substr(first + 1, second == core::UString::npos ? core::UString::npos : second - first - 1);
}

namespace {

core::UString Decimal(int64_t N) { return core::IntToUString(N); }

// SameText(O's type, Kind). Types are ASCII as a rule, and ASCII folds as
// ASCII does: those compare in place, without decoding the type.
bool IsKind(const ini::TIniObject* O, std::u16string_view Kind) {
  const std::string_view Type = O->GetValueBytes().View();
  const auto Ascii = [](auto Text) {
    return std::all_of(Text.begin(), Text.end(), [](auto C) { return uint32_t(C) < 0x80; });
  };
  if (!Ascii(Type) || !Ascii(Kind)) return core::SameText(O->GetValue(), Kind);
  const auto Fold = [](uint32_t C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; };
  return Type.size() == Kind.size() &&
         std::equal(Type.begin(), Type.end(), Kind.begin(),
                    [&](char A, char16_t B) { return Fold(uint8_t(A)) == Fold(B); });
}

bool IsKeyFrameNode(const ini::TIniObject* O) { return IsKind(O, u"KeyPoint"); }

ini::TIniObject* FirstObjectOfKind(const ini::TIniList* List, std::u16string_view Kind) {
  if (!List) return nullptr;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o))
    if (IsKind(o, Kind)) return o;
  return nullptr;
}

void SetNewGUID(ini::TIniList* O) { O->WriteValueString(u"GUID", NewGUIDText()); }

void DeleteKeys(ini::TIniList* O, std::initializer_list<std::u16string_view> Keys) {
  for (std::u16string_view key : Keys)
    if (ini::TIniItem* item = O->FindValue(core::UString(key))) O->Delete(item->Index());
}

}  // namespace

ini::TIniSection* FindEffectSection(const ini::TIniFile* Document, const core::UString& Name) {
  return Document ? Document->FindSection(u"effect_" + Name) : nullptr;
}

ini::TIniObject* GetOrAddEffectObject(ini::TIniList* List, bool Create) {
  if (!List) return nullptr;
  if (ini::TIniObject* o = FirstObjectOfKind(List, u"AnEffect")) return o;
  if (!Create) return nullptr;
  ini::TIniObject* o = ini::TIniObject::Create(List, u"TheEffect", u"AnEffect");
  o->WriteValueString(u"ref", u"default");
  o->WriteValueString(u"stdidx", u"0");
  return o;
}

ini::TIniObject* FindMusicObject(const ini::TIniList* List) { return FirstObjectOfKind(List, u"Music"); }

bool FindValueItem(const ini::TIniList* List, const core::UString& Name, ini::TIniItem*& Item) {
  Item = List ? List->FindValue(Name) : nullptr;
  return Item != nullptr;
}

core::UString ExtractFileNameNoExt(const core::UString& Path) {
  const core::UString name = os::ExtractLastPathElement(Path);
  const size_t dot = name.rfind(u'.');
  return dot == core::UString::npos ? name : name.substr(0, dot);
}

core::UString NewGUIDText() { return core::GUIDToString(core::CreateGUID()); }

void EnsureObjectGUIDs(ini::TIniList* List) {
  if (!List) return;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (o->ReadValueString(u"GUID", u"").empty()) SetNewGUID(o);
    EnsureObjectGUIDs(o);
  }
}

void EnsureMusicGUIDs(ini::TIniFile* Document) {
  if (!Document) return;
  if (ini::TIniObject* music = FindMusicObject(Document->FindSection(u"Main"))) EnsureObjectGUIDs(music);
}

void RenewObjectGUIDs(ini::TIniList* List) {
  if (!List) return;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsKeyFrameNode(o)) continue;
    SetNewGUID(o);
    RenewObjectGUIDs(o);
  }
}

void ReplaceTextIgnoreCase(core::UString& Text, std::u16string_view Pattern, std::u16string_view Replacement) {
  // Folded code unit by code unit, so positions in the folded text are
  // positions in Text; the scan goes on after each replacement.
  Text = core::ReplaceText(Text, Pattern, Replacement, true);
}

void ReplaceSlideNumberMacros(ini::TIniList* List, int32_t Count, int32_t Number) {
  if (!List) return;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsKeyFrameNode(o)) continue;
    if (IsKind(o, u"Text")) {
      if (ini::TIniItem* item = o->FindValue(u"Text")) {
        core::UString text = ini::UnescapeIniText(item->GetValueBytes());
        const core::UString before = text;
        ReplaceTextIgnoreCase(text, u"<%SlideIndex%>", Decimal(Number));
        ReplaceTextIgnoreCase(text, u"<%SlidesCount%>", Decimal(Count));
        if (text != before) item->SetValueBytes(ini::EscapeIniText(text));
      }
    }
    ReplaceSlideNumberMacros(o, Count, Number);
  }
}

core::UString MakeIndexedName(int32_t N, const core::UString& Text) { return Decimal(N) + u':' + Text; }

core::UString ExtractIndexedName(const core::UString& Text) {
  const size_t colon = Text.find(u':');
  return colon == core::UString::npos ? core::UString() : Text.substr(colon + 1);
}

std::string NameToIndexText(std::string_view Value, const std::vector<std::string>& Names, int32_t Limit) {
  if (Value.empty()) return {};
  const size_t n = std::min(Names.size(), size_t(std::max(Limit, 0)));
  for (size_t i = 0; i < n; ++i)
    if (Names[i] == Value) return std::to_string(i);
  return {};
}

std::string IndexTextToName(std::string_view Text, const std::vector<std::string>& Names, int32_t Limit) {
  if (Names.empty()) return std::string(Text);
  const core::UString wide(Text.begin(), Text.end());  // digits are ASCII; anything else is malformed
  int64_t index = 0;
  if (!core::TryStrToInt64(wide, index)) index = 0;
  const int64_t n = int64_t(std::min(Names.size(), size_t(std::max(Limit, 0))));
  return index >= 0 && index < n ? Names[size_t(index)] : Names[0];
}

// ---- file scan ---------------------------------------------------------------------------

void TXylFileScanner::ReportFile(ini::TIniObject* Object, ini::TIniItem* Item, bool LoadFromDisk, bool MainPicture) {
  if (!Object || !Item || !OnFile) return;
  const core::UString oldName = Item->GetValue();
  core::UString fileName = oldName;
  bool changed = false;
  OnFile(this, Object, fileName, changed, LoadFromDisk, MainPicture);
  if (!changed) return;
  if (Object->GetName() == ExtractFileNameNoExt(oldName)) Object->SetName(ExtractFileNameNoExt(fileName));
  Item->SetValue(fileName);
}

namespace {

bool StartsWithIgnoreCase(const core::UString& Text, std::u16string_view Prefix) {
  return Text.size() >= Prefix.size() && core::SameText(std::u16string_view(Text).substr(0, Prefix.size()), Prefix);
}

// The names every object of a walk is asked for, made once (a project
// opens by walking tens of thousands of objects).
const core::UString& ImageNameKey() {
  static const core::UString Key(u"ImageName");
  return Key;
}
const core::UString& FileNameKey() {
  static const core::UString Key(u"FileName");
  return Key;
}
const core::UString& EffectBufferKey() {
  static const core::UString Key(u"ReplaceWithEffectBuffer");
  return Key;
}

void ScanObject(TXylFileScanner* Scanner, ini::TIniObject* O, const ini::TIniList* Tracks, bool CheckLoadFromDisk) {
  if (ini::TIniItem* image = O->FindValue(ImageNameKey())) {
    bool report;
    if (IsKind(O, u"Text")) {
      report = ini::GetInteger(O->FindValue(u"Rasterize"), 0) == 1;
    } else {
      const core::UString name = image->GetValue();
      report = !StartsWithIgnoreCase(name, u"PresetedMask:") &&
               !StartsWithIgnoreCase(name, u"TextWithSize:") &&
               ini::GetInteger(O->FindValue(EffectBufferKey()), 0) == 0;
    }
    if (report) Scanner->ReportFile(O, image, false, false);
  } else if (IsKind(O, u"Video")) {
    // A video names its file itself or through its clip in Tracks; the
    // clip's object needs no file name of its own (the player finds the
    // file through the clip), and a built show must carry it all the same.
    ini::TIniItem* file = O->FindValue(u"FileName");
    const core::UString clipGuid = O->ReadValueString(u"ClipGUID", u"");
    if (clipGuid.empty()) {
      if (file) {
        const bool fromDisk = CheckLoadFromDisk && ini::GetInteger(O->FindValue(u"LoadFromDisk"), 0) != 0;
        Scanner->ReportFile(O, file, fromDisk, false);
      }
    } else if (ini::TIniObject* clip = FindVideoClipObject(Tracks, clipGuid)) {
      // Without Tracks no clip is found: the reference is skipped rather
      // than failing the walk over the user's document.
      if (ini::TIniItem* clipFile = clip->FindValue(u"FileName")) {
        const bool fromDisk = CheckLoadFromDisk && ini::GetInteger(clip->FindValue(u"LoadFromDisk"), 0) != 0;
        const bool mainPicture = !O->ReadValueString(u"ImageIndex", u"").empty();
        Scanner->ReportFile(clip, clipFile, fromDisk, mainPicture);
      }
    }
  } else if (IsKind(O, u"TMusicItem") || IsKind(O, u"TSoundComment")) {
    // A slide's sound comment is a file of the show like a track's item: a
    // built show must carry it and a moved project must find it again.
    if (ini::TIniItem* file = O->FindValue(FileNameKey())) Scanner->ReportFile(O, file, false, false);
  }
}

}  // namespace

void ScanObjectFiles(TXylFileScanner* Scanner, ini::TIniList* List, const ini::TIniList* Tracks,
                     bool CheckLoadFromDisk) {
  if (!Scanner || !List) return;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    ScanObject(Scanner, o, Tracks, CheckLoadFromDisk);
    ScanObjectFiles(Scanner, o, Tracks, false);
  }
}

// ---- conversions -------------------------------------------------------------------------

void TXylSlideConverter::ConvertSlidePicture(ini::TIniList* Slide, bool FitNone) {
  if (!Slide) return;
  if (ini::GetInteger(Slide->FindValue(u"ShowPic"), 1) != 1) return;
  const ini::TIniItem* picture = Slide->FindValue(u"Picture");
  if (!picture || picture->GetValueBytes().Length() == 0) return;
  ini::TIniObject* image = ini::TIniObject::Create(Slide, u"Image1", u"Image");
  SetNewGUID(image);
  image->GetOrAddValue(u"ImageName")->SetValueBytes(picture->GetValueBytes());
  image->WriteValueString(u"FitMode", FitNone ? u"None" : u"PlaceInto");
  ini::TIniObject::Create(image, u"KeyPoint1", u"KeyPoint");
}

void ConvertObjectToVideo(ini::TIniObject* Object, const core::UString& FileName, int32_t DurationMs) {
  if (!Object) return;
  Object->SetValue(u"Video");
  Object->WriteValueString(u"FileName", FileName);
  Object->WriteValueString(u"Duration", Decimal(DurationMs));
  Object->WriteValueString(u"AutoRotate", u"1");
  SetNewGUID(Object);
  DeleteKeys(Object, {u"ImageName", u"MipLodBias", u"Filtering", u"Processing", u"AnimColumns", u"AnimRows",
                      u"AnimInterval", u"AnimRepCount", u"AnimOffset", u"AnimCount", u"IsMask"});
}

void ConvertObjectToImage(ini::TIniObject* Object, const core::UString& FileName, bool Mask) {
  if (!Object) return;
  Object->SetValue(u"Image");
  Object->WriteValueString(u"ImageName", FileName);
  if (Mask) Object->WriteValueString(u"IsMask", u"1");
  SetNewGUID(Object);
  DeleteKeys(Object, {u"FileName", u"DeinterlaceType", u"Duration", u"StartXYLTime", u"StartVideoTime", u"ClipGUID",
                      u"LoadFromDisk", u"Mute", u"Master"});
}

// ---- toolbar profiles --------------------------------------------------------------------

namespace {

constexpr std::u16string_view kToolbarAreas[] = {u"top-left", u"top-right", u"bottom-left", u"statusbar-left"};

// The raw values of "item1", "item2", ... of a section, to the first gap.
std::vector<core::UString> AreaItems(const ini::TIniList* Area) {
  std::vector<core::UString> items;
  if (!Area) return items;
  for (int32_t i = 1;; ++i) {
    const ini::TIniItem* item = Area->FindValue(u"item" + Decimal(i));
    if (!item) break;
    items.push_back(item->GetValue());
  }
  return items;
}

core::UString ToolbarIdentifier(const core::UString& Value) {
  return Value.substr(0, Value.size() >= 2 ? Value.size() - 2 : 0);
}

}  // namespace

core::TRef<ini::TIniFile> MergeToolbarProfile(const ini::TIniFile* Imported, const ini::TIniFile* Current) {
  auto merged = core::New<ini::TIniFile>();
  if (Imported) merged->Assign(Imported);
  // Hashed: an imported profile may hold any number of items, and each item
  // is looked up in both lists.
  std::unordered_set<core::UString> importedIds, currentIds;
  std::vector<std::vector<core::UString>> importedAreas, currentAreas;
  for (std::u16string_view area : kToolbarAreas) {
    importedAreas.push_back(AreaItems(merged->FindSection(core::UString(area))));
    currentAreas.push_back(AreaItems(Current ? Current->FindSection(core::UString(area)) : nullptr));
    for (const core::UString& v : importedAreas.back()) importedIds.insert(ToolbarIdentifier(v));
    for (const core::UString& v : currentAreas.back()) currentIds.insert(ToolbarIdentifier(v));
  }
  auto holds = [](const std::unordered_set<core::UString>& Ids, const core::UString& Id) { return Ids.contains(Id); };
  for (size_t a = 0; a < std::size(kToolbarAreas); ++a) {
    std::vector<core::UString> items = importedAreas[a];
    for (const core::UString& v : currentAreas[a])
      if (!holds(importedIds, ToolbarIdentifier(v))) items.push_back(v);
    std::erase_if(items, [&](const core::UString& v) { return !holds(currentIds, ToolbarIdentifier(v)); });
    if (items.empty() && importedAreas[a].empty()) continue;
    const core::UString areaName(kToolbarAreas[a]);
    ini::TIniSection* section = merged->FindSection(areaName);
    if (!section) section = merged->GetOrAddSection(areaName);
    const size_t before = importedAreas[a].size();
    for (size_t i = 0; i < items.size(); ++i) section->WriteValueString(u"item" + Decimal(int64_t(i) + 1), items[i]);
    for (size_t i = items.size(); i < before; ++i)
      if (ini::TIniItem* stale = section->FindValue(u"item" + Decimal(int64_t(i) + 1))) section->Delete(stale->Index());
  }
  return merged;
}

}  // namespace project
