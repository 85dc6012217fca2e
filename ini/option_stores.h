// Option stores: every option of the system (program settings, project and
// slide options, dialog pages) is read and written through one text, the
// key descriptor, that names the section, the key and the default at once.
//
// Key descriptor: ":" section ":" key [":" default]. Cut at every colon it
// must give exactly 3 or 4 parts, the first one empty; anything else is
// invalid (reads give the empty text without a default, writes are dropped).
// There is no escape, so no part holds a colon. An empty section is the
// store's default place (the document's own items before the first section
// for a plain document store; derived stores redirect it).
//
// Test keys: a key holding "=" is a test "name=value" (cut at its first "=";
// blanks at or below U+0020 trimmed from the end of the name and the start of
// the value). It reads "1" when the stored key holds exactly that value, "0"
// when it holds another, the default while the key is empty or absent; and
// writing "1" to it stores the value (anything else writes nothing). A group
// of tests on one key drives a radio group: "::bstyle=0:1", "::bstyle=1".
//
// Values are UTF-8 byte strings; the typed readers and writers convert. A
// value holding a CR or LF is not written (logged): one line of the text
// form cannot hold it.
// Number texts never depend on the locale.
//
// Stores are reference counted; a store and its document belong to one
// thread at a time.
#pragma once

#include <cstdint>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace ini {

using core::TByteString;
using core::UString;

// The property of a value control of an options list, as the stores see it:
// the list layer derives its property from this (this library names no GUI
// type). An interface only, without a reference count of its own: the
// deriving prop is already reference counted as a control, and the stores
// only borrow it for the length of one call.
class TOptionControlProp {
 public:
  // The key descriptor the prop is bound to; empty: not bound (labels,
  // captions, buttons), which every store operation skips.
  virtual UString GetOptionKey() = 0;
  // The value as text ("1"/"0" for checks and radios).
  virtual UString GetOptionValue() = 0;
  virtual void SetOptionValue(const UString& Text) = 0;

 protected:
  virtual ~TOptionControlProp() = default;
};

// Splits a descriptor; false (outputs untouched) when it is invalid. Key is
// given as written, a test form included; Default is empty without a fourth part.
bool ParseOptionKey(const UString& Descriptor, UString& Section, UString& Key, UString& Default);
// False, Name unchanged, when Name holds no "="; else Name becomes the trimmed
// name and Value the trimmed test value.
bool SplitOptionKeyValue(UString& Name, UString& Value);
// The raw default part; empty for an invalid descriptor or one without default.
void GetOptionKeyDefault(TByteString& Result, const UString& Descriptor);
UString GetOptionKeyDefaultText(const UString& Descriptor);

// The shared one-byte texts "1" and "0".
const TByteString& OptionTrueText();
const TByteString& OptionFalseText();

// Decimal text of an integer (no blanks, "-" before negatives).
TByteString OptionIntegerText(int64_t Value);
// A float as fixed-point text with 16 decimals, trailing zeros and a bare
// point removed ("2.5", "3", "0.3333333333333333"); a value that rounds to
// zero is "0". Independent of the locale.
TByteString OptionFloatText(double Value);

class TOptionsStore : public core::TRefObject {
 public:
  // The value controls of an options list. Save writes the prop's value to
  // its descriptor, Load sets the prop to what the descriptor reads, and
  // IsControlChanged sets Changed (never clears it) when the two differ as
  // texts. A prop without a key, or nil, is skipped. Save leaves a stored
  // text that is no valid UTF-8 as it is while the prop shows what it reads
  // (its bad bytes read as U+FFFD). For a test descriptor
  // that reads empty (no default, key absent) the stored side counts as "0":
  // an unchecked radio of an untouched group is no change.
  virtual void SaveControl(TOptionControlProp* Prop);
  virtual void LoadControl(TOptionControlProp* Prop);
  virtual void IsControlChanged(TOptionControlProp* Prop, bool& Changed);
  // The storage: one key of one section, raw UTF-8.
  virtual void DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) = 0;
  virtual void DoReadValue(TByteString& Value, const UString& Section, const UString& Key) = 0;
  // The stored text with the default applied / stores a text (see the file comment).
  virtual void GetValue(TByteString& Value, const UString& Descriptor);
  virtual void SetValue(const UString& Descriptor, const TByteString& Value);

  // Typed forms, all through GetValue and SetValue.
  TByteString GetValueBytes(const UString& Descriptor);
  // Malformed UTF-8 reads as U+FFFD.
  UString ReadString(const UString& Descriptor);
  // Decimal digits after blanks and one sign; anything else, or outside the
  // 32-bit range, is 0 (the default is not used for a malformed value).
  int32_t ReadInteger(const UString& Descriptor);
  // Digits with at most one "." (whatever the locale), an optional exponent;
  // else, and beyond the double range, 0.
  double ReadFloat(const UString& Descriptor);
  // True exactly for the one character "1".
  bool ReadBool(const UString& Descriptor);
  void WriteString(const UString& Descriptor, const UString& Text);
  void WriteInteger(const UString& Descriptor, int32_t Value);
  void WriteFloat(const UString& Descriptor, double Value);
  void WriteBool(const UString& Descriptor, bool Value);
  // Writes the descriptor's own default part (fills a new document).
  void WriteDefault(const UString& Descriptor);
};

// A store over a whole document (borrowed; the derived store that sets it
// owns it). Without a document every read is empty and writes do nothing.
class TIniOptionsStore : public TOptionsStore {
 public:
  explicit TIniOptionsStore(TIniFile* Document = nullptr) : IniFile(Document) {}

  // Section and key found without regard to case; the empty section is the
  // document's own items. Writes add a missing section at the end and a
  // missing key at the list's value insertion point.
  void DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) override;
  void DoReadValue(TByteString& Value, const UString& Section, const UString& Key) override;

  TIniFile* IniFile;  // borrowed
};

// A store over one list (a section or an object block; borrowed, set by the
// derived store). Only descriptors without a section reach it: others read
// empty and write nothing.
class TItemOptionsStore : public TOptionsStore {
 public:
  explicit TItemOptionsStore(TIniList* List = nullptr) : Item(List) {}

  void DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) override;
  void DoReadValue(TByteString& Value, const UString& Section, const UString& Key) override;

  TIniList* Item;  // borrowed
};

}  // namespace ini
