#include "ini/option_stores.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"

namespace ini {

namespace {

TByteString Utf8(const UString& Text) { return TByteString(core::UTF16ToUTF8Bytes(Text)); }

// The descriptor's parts, or false when it is not ":" section ":" key [":" default].
bool SplitDescriptor(const UString& Descriptor, UString& Section, UString& Key, UString& Default,
                     bool& HasDefault) {
  if (Descriptor.empty() || Descriptor[0] != u':') return false;
  const size_t second = Descriptor.find(u':', 1);
  if (second == UString::npos) return false;
  const size_t third = Descriptor.find(u':', second + 1);
  size_t end = Descriptor.size();
  HasDefault = third != UString::npos;
  if (HasDefault) {
    if (Descriptor.find(u':', third + 1) != UString::npos) return false;  // five parts or more
    end = third;
  }
  Section = Descriptor.substr(1, second - 1);
  Key = Descriptor.substr(second + 1, end - second - 1);
  Default = HasDefault ? Descriptor.substr(third + 1) : UString();
  return true;
}

}  // namespace

bool ParseOptionKey(const UString& Descriptor, UString& Section, UString& Key, UString& Default) {
  UString section, key, fallback;
  bool hasDefault = false;
  if (!SplitDescriptor(Descriptor, section, key, fallback, hasDefault)) return false;
  Section = std::move(section);
  Key = std::move(key);
  Default = std::move(fallback);
  return true;
}

bool SplitOptionKeyValue(UString& Name, UString& Value) {
  const size_t eq = Name.find(u'=');
  if (eq == UString::npos) return false;
  size_t nameEnd = eq;
  while (nameEnd > 0 && Name[nameEnd - 1] <= u' ') --nameEnd;
  size_t valueStart = eq + 1;
  while (valueStart < Name.size() && Name[valueStart] <= u' ') ++valueStart;
  Value = Name.substr(valueStart);
  Name.resize(nameEnd);
  return true;
}

void GetOptionKeyDefault(TByteString& Result, const UString& Descriptor) {
  if (Descriptor.empty()) return;
  UString section, key, fallback;
  bool hasDefault = false;
  Result = SplitDescriptor(Descriptor, section, key, fallback, hasDefault) ? Utf8(fallback) : TByteString();
}

UString GetOptionKeyDefaultText(const UString& Descriptor) {
  TByteString bytes;
  GetOptionKeyDefault(bytes, Descriptor);
  return DecodeIniBytes(bytes);
}

const TByteString& OptionTrueText() {
  static const TByteString one = TByteString::FromString("1");
  return one;
}

const TByteString& OptionFalseText() {
  static const TByteString zero = TByteString::FromString("0");
  return zero;
}

TByteString OptionIntegerText(int64_t Value) { return TByteString::FromString(std::to_string(Value)); }

TByteString OptionFloatText(double Value) {
  // No number text reads back as NaN or infinity: they are written as 0.
  if (!std::isfinite(Value)) return TByteString::FromString("0");
  // 309 digits and 16 decimals fit.
  char buffer[400];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, 16);
  std::string text(buffer, done.ec == std::errc() ? done.ptr : buffer);
  if (const size_t point = text.find('.'); point != std::string::npos) {
    size_t end = text.size();
    while (end > point + 1 && text[end - 1] == '0') --end;
    if (end == point + 1) --end;
    text.resize(end);
  }
  if (text == "-0" || text.empty()) return TByteString::FromString("0");
  return TByteString::FromString(text);
}

// --- TOptionsStore -------------------------------------------------------------

void TOptionsStore::SaveControl(TOptionControlProp* Prop) {
  if (!Prop) return;
  const UString descriptor = Prop->GetOptionKey();
  if (descriptor.empty()) return;
  const UString value = Prop->GetOptionValue();
  // A stored text that is no valid UTF-8 reads with U+FFFD in place of its
  // bad bytes: a page saved untouched would write those back instead, and
  // the bytes (a name in another encoding, say) would be lost for good.
  const TByteString stored = GetValueBytes(descriptor);
  UString decoded;
  if (!stored.IsEmpty() && !core::TryUTF8ToUTF16(stored.Data(), stored.Length() - 1, 0, stored.Length(), decoded) &&
      DecodeIniBytes(stored) == value)
    return;
  WriteString(descriptor, value);
}

void TOptionsStore::LoadControl(TOptionControlProp* Prop) {
  if (!Prop) return;
  const UString descriptor = Prop->GetOptionKey();
  if (!descriptor.empty()) Prop->SetOptionValue(ReadString(descriptor));
}

namespace {

bool IsTestDescriptor(const UString& Descriptor) {
  UString section, key, fallback, value;
  return ParseOptionKey(Descriptor, section, key, fallback) && SplitOptionKeyValue(key, value);
}

}  // namespace

void TOptionsStore::IsControlChanged(TOptionControlProp* Prop, bool& Changed) {
  if (!Prop) return;
  const UString descriptor = Prop->GetOptionKey();
  if (descriptor.empty()) return;
  UString stored = ReadString(descriptor);
  // A test reads empty only while its key is absent and it has no default:
  // then none of the group is chosen, which an unchecked button shows as "0".
  if (stored.empty() && IsTestDescriptor(descriptor)) stored = u"0";
  if (stored != Prop->GetOptionValue()) Changed = true;
}

void TOptionsStore::GetValue(TByteString& Value, const UString& Descriptor) {
  Value = TByteString();
  UString section, key, fallback;
  bool hasDefault = false;
  if (!SplitDescriptor(Descriptor, section, key, fallback, hasDefault)) return;
  UString testValue;
  if (!SplitOptionKeyValue(key, testValue)) {
    DoReadValue(Value, section, key);
    if (Value.IsEmpty()) Value = Utf8(fallback);
    return;
  }
  TByteString stored;
  DoReadValue(stored, section, key);
  if (stored.IsEmpty()) {
    Value = Utf8(fallback);
    return;
  }
  const TByteString wanted = Utf8(testValue);
  Value = stored.View() == wanted.View() ? OptionTrueText() : OptionFalseText();
}

void TOptionsStore::SetValue(const UString& Descriptor, const TByteString& Value) {
  UString section, key, fallback;
  bool hasDefault = false;
  if (!SplitDescriptor(Descriptor, section, key, fallback, hasDefault)) return;
  // A value is one line of the text form: a line break would end it there
  // and make the rest lines of their own, so the document would no longer
  // open as it was saved. Multi-line texts are stored escaped by their own
  // writers (EscapeIniText).
  if (HoldsLineBreak(Value.View())) {
    core::GetLog()->Add(u"Option \"" + Descriptor + u"\" not written: the value holds a line break");
    return;
  }
  UString testValue;
  if (!SplitOptionKeyValue(key, testValue)) {
    DoWriteValue(section, key, Value);
    return;
  }
  if (Value.View() == "1") DoWriteValue(section, key, Utf8(testValue));
}

TByteString TOptionsStore::GetValueBytes(const UString& Descriptor) {
  TByteString value;
  GetValue(value, Descriptor);
  return value;
}

UString TOptionsStore::ReadString(const UString& Descriptor) {
  return DecodeIniBytes(GetValueBytes(Descriptor));
}

int32_t TOptionsStore::ReadInteger(const UString& Descriptor) { return GetValueBytes(Descriptor).ToInt(); }

double TOptionsStore::ReadFloat(const UString& Descriptor) {
  // A number beyond the double range reads as 0, as any other non-number does.
  const double value = GetValueBytes(Descriptor).ToFloat();
  return std::isfinite(value) ? value : 0;
}

bool TOptionsStore::ReadBool(const UString& Descriptor) { return GetValueBytes(Descriptor).View() == "1"; }

void TOptionsStore::WriteString(const UString& Descriptor, const UString& Text) {
  SetValue(Descriptor, Utf8(Text));
}

void TOptionsStore::WriteInteger(const UString& Descriptor, int32_t Value) {
  SetValue(Descriptor, OptionIntegerText(Value));
}

void TOptionsStore::WriteFloat(const UString& Descriptor, double Value) {
  SetValue(Descriptor, OptionFloatText(Value));
}

void TOptionsStore::WriteBool(const UString& Descriptor, bool Value) {
  SetValue(Descriptor, Value ? OptionTrueText() : OptionFalseText());
}

void TOptionsStore::WriteDefault(const UString& Descriptor) {
  TByteString fallback;
  GetOptionKeyDefault(fallback, Descriptor);
  SetValue(Descriptor, fallback);
}

// --- TIniOptionsStore ------------------------------------------------------------

void TIniOptionsStore::DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) {
  if (!IniFile) return;
  if (TIniItem* item = IniFile->GetOrAddSection(Section)->GetOrAddValue(Key)) item->SetValueBytes(Value);
}

void TIniOptionsStore::DoReadValue(TByteString& Value, const UString& Section, const UString& Key) {
  Value = TByteString();
  if (!IniFile) return;
  if (const TIniItem* item = FindValue(IniFile->FindSection(Section), Key)) Value = item->GetValueBytes();
}

// --- TItemOptionsStore -------------------------------------------------------------

void TItemOptionsStore::DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) {
  if (!Item || !Section.empty()) return;
  if (TIniItem* item = Item->GetOrAddValue(Key)) item->SetValueBytes(Value);
}

void TItemOptionsStore::DoReadValue(TByteString& Value, const UString& Section, const UString& Key) {
  Value = TByteString();
  if (!Item || !Section.empty()) return;
  if (const TIniItem* item = FindValue(Item, Key)) Value = item->GetValueBytes();
}

}  // namespace ini
