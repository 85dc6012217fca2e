#include "project/model/object_tree.h"

#include <string>

#include "core/case_folding.h"

namespace project {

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

ini::TIniSection* GetSlideSectionAt(const ini::TIniFile* Document, int32_t Position) {
  if (!Document || Position < 0) return nullptr;
  core::UString name = u"Slide";
  for (char c : std::to_string(int64_t(Position) + 1)) name += char16_t(c);
  return Document->FindSection(name);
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

}  // namespace project
