#include "project/guid_index.h"

#include <algorithm>

#include "core/utf8.h"
#include "ini/ini_document.h"

namespace project {

void InitGuidIndex(core::TIntHashList& Index) { Index.Clear(); }

void SetGuidIndex(core::TIntHashList& Index, int32_t Value, const UString& Key) { Index.SetValueText(Key, Value); }

void SetGuidIndexRange(core::TIntHashList& Index, int32_t Value, const UString& Text, int32_t Start, int32_t Length) {
  const size_t From = size_t(std::clamp<int64_t>(int64_t(Start) - 1, 0, int64_t(Text.size())));
  const size_t Count = size_t(std::clamp<int64_t>(Length, 0, int64_t(Text.size() - From)));
  Index.SetValueText(std::u16string_view(Text).substr(From, Count), Value);
}

bool DeleteGuidIndex(core::TIntHashList& Index, const UString& Key) { return Index.Remove(core::UTF16ToUTF8(Key)); }

int32_t GetGuidIndex(const core::TIntHashList& Index, const UString& Key, int32_t Default) {
  return Index.GetValueText(Key, Default);
}

int32_t AddBraceGroups(core::TIntHashList& Index, int32_t Value, const UString& Text) {
  size_t Pos = 0;
  while (Pos < Text.size() && Text[Pos] == u'{') {
    const size_t Close = Text.find(u'}', Pos);
    const size_t End = Close == UString::npos ? Text.size() : Close + 1;
    SetGuidIndexRange(Index, Value, Text, int32_t(Pos + 1), int32_t(End - Pos));
    Pos = End;
  }
  return Pos >= Text.size() ? 0 : int32_t(Pos + 1);
}

core::TByteString GetSectionUndoId(const ini::TIniList* Section) {
  return Section ? ini::GetValueBytes(Section->FindValue(u"undoid")) : core::TByteString();
}

void SetSectionUndoId(ini::TIniList* Section, const core::TByteString& Id) {
  if (!Section) return;
  if (Id.Length() == 0) {
    if (ini::TIniItem* Item = Section->FindValue(u"undoid")) Item->Free();
    return;
  }
  Section->GetOrAddValue(u"undoid")->SetValueBytes(Id);
}

}  // namespace project
