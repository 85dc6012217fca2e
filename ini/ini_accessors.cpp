// Typed values on items, lists and documents. Numbers are read in place from
// the value bytes and written through a byte builder, never through strings,
// and always with "." as the decimal separator whatever the locale.
#include <cmath>

#include "core/byte_string.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"

namespace ini {

namespace {

constexpr int32_t kFloatDigits = 16;

// Runs Append on a fresh builder, so a setter replaces the whole value and keeps nothing of the
// old bytes.
template <class Write>
core::TByteString Build(Write&& Append) {
  core::TByteStringBuilder builder;
  Append(builder);
  return builder.ToByteString();
}

}  // namespace

// --- Items ------------------------------------------------------------------------

int32_t GetInteger(const TIniItem* Item, int32_t Default) {
  // A nil item counts as a missing key and gives Default, which lets callers pass a lookup's
  // result straight in. The range covers the whole value.
  return Item ? Item->GetValueBytes().ToIntDef(Default, 0, Item->GetValueBytes().Length()) : Default;
}

int64_t GetInt64(const TIniItem* Item, int64_t Default) {
  return Item ? Item->GetValueBytes().ToInt64Def(Default, 0, Item->GetValueBytes().Length()) : Default;
}

double GetFloat(const TIniItem* Item, double Default) {
  if (!Item) return Default;
  // A number beyond the double range ("1e400", a run of digits) reads as no number.
  const double value = Item->GetValueBytes().ToFloatDef(Default, 0, Item->GetValueBytes().Length());
  // The test turns away NaN as well as the infinities.
  return std::isfinite(value) ? value : Default;
}

bool GetBool(const TIniItem* Item, bool Default) {
  if (!Item) return Default;
  const core::TByteString& v = Item->GetValueBytes();
  // Just the single bytes 1 and 0 count; an empty value, "true" or "01" gives Default.
  if (v.Length() != 1) return Default;
  if (v.GetByte(0) == '1') return true;
  if (v.GetByte(0) == '0') return false;
  return Default;
}

// The member names hide the free functions inside the class, hence the ini:: prefix; without it
// the call would look among the members only.
int32_t TIniItem::GetInteger(int32_t Default) const { return ini::GetInteger(this, Default); }
int64_t TIniItem::GetInt64(int64_t Default) const { return ini::GetInt64(this, Default); }
double TIniItem::GetFloat(double Default) const { return ini::GetFloat(this, Default); }
bool TIniItem::GetBool(bool Default) const { return ini::GetBool(this, Default); }

// Replaces the value alone; the name, and with it the item's place in its parent's hash, stays as
// it was.
void TIniItem::SetInteger(int32_t Value) {
  Value_ = Build([&](core::TByteStringBuilder& b) { b.InsertInt(-1, Value); });
}

void TIniItem::SetInt64(int64_t Value) {
  Value_ = Build([&](core::TByteStringBuilder& b) { b.InsertInt64(-1, Value); });
}

void TIniItem::SetFloat(double Value) {
  Value_ = Build([&](core::TByteStringBuilder& b) { b.InsertFloat(-1, Value, kFloatDigits); });
}

void TIniItem::SetBool(bool Value) { Value_ = BytesOf(Value ? "1" : "0", 1); }

// List is replaced in either case; a nil item splits an empty text, with the comma and not with
// Separator.
void SplitValue(const TIniItem* Item, core::TCommaList& List, char Separator) {
  List = Item ? core::TCommaList::Split(Item->GetValueBytes(), uint8_t(Separator))
              : core::TCommaList::Split(core::TByteString(), ',');
}

void TIniItem::SplitValue(core::TCommaList& List, char Separator) const {
  ini::SplitValue(this, List, Separator);
}

// --- Lists ---------------------------------------------------------------------------

bool TIniList::ReadValueBool(const core::UString& Name, bool Default) const {
  return ini::GetBool(FindValue(Name), Default);
}

core::UString TIniList::ReadValueString(const core::UString& Name, const core::UString& Default) const {
  // Default stands for a missing item only: a value that is present but empty comes back as an
  // empty string.
  const TIniItem* item = FindValue(Name);
  return item ? item->GetValue() : Default;
}

void TIniList::WriteValueString(const core::UString& Name, const core::UString& Text) {
  // An empty Name yields no item, so nothing is written.
  if (TIniItem* item = GetOrAddValue(Name)) item->SetValue(Text);
}

// --- Documents -------------------------------------------------------------------------

namespace {

// Both steps accept nil, so a missing section simply ends as a missing key. An empty Section is
// the document itself, which finds the keys it holds directly.
const TIniItem* FindKey(const TIniFile* File, const core::UString& Section, const core::UString& Key) {
  return FindValue(FindSection(File, Section), Key);
}

// An empty key name has no effect at all: not even the section is added.
TIniItem* AddKey(TIniFile* File, const core::UString& Section, const core::UString& Key) {
  if (Key.empty()) return nullptr;
  // An empty Section adds the key to the document itself; a second write finds the same key again
  // instead of adding one.
  return GetOrAddValue(File->GetOrAddSection(Section), Key);
}

}  // namespace

core::UString TIniFile::ReadString(const core::UString& Section, const core::UString& Key,
                                   const core::UString& Default) const {
  const TIniItem* item = FindKey(this, Section, Key);
  return item ? item->GetValue() : Default;
}

// A missing section, a missing key and a value that is no integer all lead to Default.
int32_t TIniFile::ReadInteger(const core::UString& Section, const core::UString& Key, int32_t Default) const {
  return ini::GetInteger(FindKey(this, Section, Key), Default);
}

double TIniFile::ReadFloat(const core::UString& Section, const core::UString& Key, double Default) const {
  return ini::GetFloat(FindKey(this, Section, Key), Default);
}

bool TIniFile::ReadBool(const core::UString& Section, const core::UString& Key, bool Default) const {
  return ini::GetBool(FindKey(this, Section, Key), Default);
}

void TIniFile::ReadSplit(const core::UString& Section, const core::UString& Key, core::TCommaList& List,
                         char Separator) const {
  // A missing key is split as empty bytes, with Separator here and not the comma.
  List = core::TCommaList::Split(ini::GetValueBytes(FindKey(this, Section, Key)), uint8_t(Separator));
}

void TIniFile::WriteString(const core::UString& Section, const core::UString& Key,
                           const core::UString& Text) {
  if (TIniItem* item = AddKey(this, Section, Key)) item->SetValue(Text);
}

void TIniFile::WriteInteger(const core::UString& Section, const core::UString& Key, int32_t Value) {
  if (TIniItem* item = AddKey(this, Section, Key)) item->SetInteger(Value);
}

void TIniFile::WriteFloat(const core::UString& Section, const core::UString& Key, double Value) {
  if (TIniItem* item = AddKey(this, Section, Key)) item->SetFloat(Value);
}

// Stores 1 or 0, the two forms ReadBool accepts.
void TIniFile::WriteBool(const core::UString& Section, const core::UString& Key, bool Value) {
  if (TIniItem* item = AddKey(this, Section, Key)) item->SetBool(Value);
}

}  // namespace ini
