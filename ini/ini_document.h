// The INI document model: every structured text the system keeps (projects,
// styles, themes, settings, language files, undo snapshots) is one tree of
// these items.
//
//   TIniItem     one line: a key (name=value), a text line (empty name, the
//                line as value) or a blank line (both empty)
//   TIniList     an item with ordered children, found by name through a lazily
//                built case-insensitive hash
//   TIniObject   "object name:type" ... "end" block, in any list, any depth
//   TIniSection  "[name]", only directly below the document
//   TIniFile     the document; its children before the first section are the
//                keys of the unnamed section
//
// Names and values are UTF-8 byte strings, so a document keeps the bytes it
// read. Names compare under simple case folding; when several children share a
// name, lookups find the one that stands last.
//
// Ownership
//   - A list holds one reference to each child. Add/Insert take over the
//     caller's reference (or move the item, with its reference, out of its old
//     parent); when they refuse, the caller keeps it. Extract and Detach hand
//     the list's reference to the caller.
//   - Free() on a borrowed child drops the list's reference, which takes the
//     child out of the list: that is how a child is deleted.
//   - Clear releases the children; one still referenced elsewhere survives,
//     detached.
//
// Nil safety: the free functions (FindValue(list, ...), GetValue(item), ...)
// accept nil and answer nil / the default; the members require an object.
//
// Not thread-safe: one thread uses a document at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "ini/text_savers.h"

namespace ini {

// Inserting a section into a list that is not a document.
using core::TCommonException;
XYL_DECLARE_EXCEPTION(EInvalidCast, TCommonException);

class TIniList;
class TIniObject;
class TIniSection;
class TIniFile;

// The run-time class of an item, for kind tests without dynamic_cast.
enum class TIniKind : uint8_t { Item, List, Object, Section, File };
// What a FindItem lookup accepts.
enum class TIniItemClass : uint8_t { AnyItem, Value, List, Object, Section };

class TIniItem : public TTextWriter {
 public:
  TIniItem() = default;
  TIniItem(core::TByteString Name, core::TByteString Value);

  TIniList* Parent() const { return Parent_; }
  int32_t Index() const { return Index_; }
  TIniKind Kind() const { return Kind_; }
  const core::TByteString& GetNameBytes() const { return Name_; }
  const core::TByteString& GetValueBytes() const { return Value_; }
  // UTF-8 decoded; malformed bytes read as U+FFFD rather than failing.
  core::UString GetName() const;
  core::UString GetValue() const;

  // Renaming: equal under case folding only replaces the bytes; otherwise the
  // item is taken out and inserted back at its index, so that its chain and
  // its kind (key or text line) follow the new name.
  void SetName(const core::UString& Name);
  void SetNameBytes(const core::TByteString& Name);
  void SetValue(const core::UString& Text);
  void SetValueBytes(const core::TByteString& Bytes) { Value_ = Bytes; }

  // Takes the item out of its parent and hands the parent's reference to the
  // caller; false (and nothing to free) when it had no parent.
  bool Detach();
  // Comparison of the value: exact when CaseSensitive, else under case folding.
  bool ValueIs(const core::UString& Text, bool CaseSensitive) const;
  int32_t ValueIndexOf(const std::vector<core::UString>& Strings, bool IgnoreCase, int32_t Default) const;
  // The value viewed as parts between Separator bytes (no copy).
  void SplitValue(core::TCommaList& List, char Separator) const;

  // Typed values (ini_accessors.cpp). Getters give the default for malformed text
  // (for floats also for a number beyond the double range: no NaN or infinity).
  int32_t GetInteger(int32_t Default) const;
  int64_t GetInt64(int64_t Default) const;
  double GetFloat(double Default) const;
  bool GetBool(bool Default) const;
  void SetInteger(int32_t Value);
  void SetInt64(int64_t Value);
  void SetFloat(double Value);
  void SetBool(bool Value);

  // Writes the item at indent 0.
  void SaveToWriter(TTextSaver* Saver) override;
  virtual void SaveTo(TTextSaver* Saver, int32_t Indent);
  // True when Item stands inside this item (at any depth); false for a plain item.
  virtual bool Contains(const TIniItem* Item) const;
  // After insertion into a list (true) and before removal from it (false).
  virtual void Attached(bool IsAttached);
  // A new detached item of the same kind with copies of name, value, children.
  virtual core::TRef<TIniItem> Clone() const;
  // A plain item with a name (a key).
  virtual bool IsValue() const;

  bool IsList() const { return Kind_ != TIniKind::Item; }
  // The cached case-insensitive hash of the name (0 for an empty name).
  // Inline: every lookup in a small list asks it of each item it passes.
  uint32_t NameHash() const { return NameHashValid_ ? NameHash_ : ComputeNameHash(); }

 protected:
  explicit TIniItem(TIniKind Kind) : Kind_(Kind) {}
  void Dispose() override;

 private:
  friend class TIniList;
  friend class TIniObject;
  friend class TIniSection;
  friend class TIniFile;
  friend class TObjectList;
  uint32_t ComputeNameHash() const;
  TIniList* Parent_ = nullptr;
  int32_t Index_ = 0;
  TIniItem* NextInHash_ = nullptr;
  core::TByteString Name_;
  core::TByteString Value_;
  mutable uint32_t NameHash_ = 0;
  mutable bool NameHashValid_ = false;
  TIniKind Kind_ = TIniKind::Item;
};

// The index of the object-block children of a list, in document order.
class TObjectList : public core::TRefObject {
 public:
  int32_t GetCount() const { return int32_t(Items_.size()); }
  // Nil for an index outside 0 .. count - 1.
  TIniList* GetObject(int32_t I) const;
  // Inserts by document order (Index), renumbering the entries behind it.
  void AddSorted(TIniList* Obj);
  void Delete(int32_t I);
  // Deletes every entry I with Marked[I] (Marked as long as the list), in one
  // pass, renumbering the entries kept.
  void DeleteMarked(const std::vector<bool>& Marked);
  void Clear() { Items_.clear(); }
  // The entries in document order (borrowed).
  const std::vector<TIniList*>& Items() const { return Items_; }

 private:
  std::vector<TIniList*> Items_;  // borrowed; the list owns its children
};

// The index of the sections of a document.
class TSectionList : public TObjectList {
 public:
  TIniSection* GetSection(int32_t I) const;
};

class TIniList : public TIniItem {
 public:
  TIniList() : TIniItem(TIniKind::List) {}

  int32_t Count() const { return int32_t(Items_.size()); }
  // Index must be within 0 .. Count - 1.
  TIniItem* Item(int32_t I) const { return Items_[size_t(I)]; }
  const std::vector<TIniItem*>& Items() const { return Items_; }
  int32_t NamedCount() const { return NamedCount_; }
  int32_t ValueInsertPos() const { return ValueInsertPos_; }
  int32_t BucketCount() const { return int32_t(HashBuckets_.size()); }
  int32_t ObjectIndex() const { return ObjectIndex_; }
  int32_t SectionIndex() const { return ObjectIndex_; }
  const TObjectList* Objects() const { return Objects_; }
  // Counts the changes of the list's membership: an item placed, taken out
  // or renamed to another name, or the list cleared. While it stays the same
  // every find on this list answers as before (a value changed in place is no
  // such change). Read by the thread that may change the list, or by readers
  // while nobody changes it.
  uint64_t Revision() const { return Revision_; }

  // Appends; the index, or -1 when refused (see Insert).
  int32_t Add(TIniItem* Item);
  // Refused (false, nothing changed) for nil, an index outside 0 .. Count, the
  // list itself or a list that contains it.
  bool Insert(int32_t Index, TIniItem* Item);
  // Nil for an index out of range.
  core::TRef<TIniItem> Extract(int32_t Index);
  // Extract and release.
  void Delete(int32_t Index);
  // Extracts those of Children that are children of this list (nil, repeats
  // and others are passed over), as Extract of each would, in one pass: linear
  // in the list, where Extract one by one costs the items after each. The
  // taken items in their order in the list.
  std::vector<core::TRef<TIniItem>> ExtractItems(const std::vector<TIniItem*>& Children);
  // ExtractItems and release.
  void DeleteItems(const std::vector<TIniItem*>& Children);
  void AddClonesOf(const TIniList* List);

  TIniItem* FindValue(const core::UString& Name) const;
  TIniItem* FindValueBytes(const core::TByteString& Bytes, int32_t Start, int32_t Length) const;
  TIniItem* FindValueBytes(const core::TByteString& Bytes) const;
  TIniItem* FindItem(const core::UString& Name, TIniItemClass Class) const;
  TIniItem* FindItemRange(const core::UString& Text, int32_t Start, int32_t Length,
                          TIniItemClass Class) const;
  TIniItem* FindItemBytes(const uint8_t* Name, int32_t Length, TIniItemClass Class) const;
  // The key named Prefix + decimal Index (prefix folded, digits exact).
  TIniItem* FindValueIndexed(const core::UString& Prefix, int32_t Index) const;
  // As the finds; a missing key is inserted empty at ValueInsertPos. An empty
  // name gives nil.
  TIniItem* GetOrAddValue(const core::UString& Name);
  TIniItem* GetOrAddValueBytes(const core::TByteString& Bytes, int32_t Start, int32_t Length);
  TIniItem* GetOrAddValueIndexed(const core::UString& Prefix, int32_t Index);

  // Walks Path between separators (see the .cpp); Create adds what is missing.
  TIniItem* ResolvePath(const core::UString& Path, char16_t Separator, bool Create);
  // ResolvePath(Path, ':', true): "Key", "Section:Key", "Section:Obj:Key",
  // "Section::Key" (first block), "Section:" (the section). Adds what is
  // missing, so it is for writers; readers use FindValueByPath.
  TIniItem* GetValueByPath(const core::UString& Path);
  // ResolvePath(Path, ':', false): never changes the document.
  TIniItem* FindValueByPath(const core::UString& Path);

  TIniObject* FindObject(const core::UString& Name) const;
  TIniObject* FindObjectOfType(const core::UString& Name, const core::UString& Type) const;
  TIniObject* GetFirstObject() const;
  // The block after Obj (a child block of this list) in document order.
  TIniObject* GetNextObject(const TIniObject* Obj) const;

  void SaveItems(TTextSaver* Saver, int32_t Indent);
  bool SaveChildrenTo(TTextSaver* Saver, TIniList* List);

  bool ReadValueBool(const core::UString& Name, bool Default) const;
  core::UString ReadValueString(const core::UString& Name, const core::UString& Default) const;
  void WriteValueString(const core::UString& Name, const core::UString& Text);

  bool Contains(const TIniItem* Item) const override;
  core::TRef<TIniItem> Clone() const override;
  bool IsValue() const override { return false; }
  virtual core::TRef<TIniList> NewEmpty() const;
  virtual void Clear();
  virtual void Assign(const TIniItem* Item);

 protected:
  explicit TIniList(TIniKind Kind) : TIniItem(Kind) {}
  void Dispose() override;

 private:
  friend class TIniItem;
  friend class TIniObject;
  friend class TIniSection;
  friend class TIniFile;
  friend struct TIniTreeBuilder;

  TIniItem* ExtractRaw(int32_t Index);
  // A new empty key named Name at ValueInsertPos.
  TIniItem* AddValue(core::TByteString Name);
  // Clear, then clones of the children of a list; false (cleared) when Item
  // is a plain item, which the caller then takes through its text.
  bool AssignList(const TIniItem* Item);
  void EnsureHash() const;
  void LinkIntoHash(TIniItem* Item) const;
  void UnlinkFromHash(TIniItem* Item);
  template <class Match>
  TIniItem* WalkChain(uint32_t Hash, Match&& Matches) const;
  // Puts a detached item that passed Insert's checks at Index.
  void Place(int32_t Index, TIniItem* Item);
  // Appends a new detached item (the tree builder): Insert without the checks.
  void AppendNew(TIniItem* Item) { Place(Count(), Item); }
  void ClearChildren();

  std::vector<TIniItem*> Items_;
  mutable std::vector<TIniItem*> HashBuckets_;
  uint64_t Revision_ = 0;
  int32_t NamedCount_ = 0;
  int32_t ValueInsertPos_ = 0;
  TObjectList* Objects_ = nullptr;
  int32_t ObjectIndex_ = 0;  // ObjectIndex of a block, SectionIndex of a section
  friend class TObjectList;
};

// The object blocks among List's children in document order (empty for nil
// or none), from the list's own index of them: a walk over the objects of a
// tree that passes no value item.
inline const std::vector<TIniList*>& ObjectsOf(const TIniList* List) {
  static const std::vector<TIniList*>* const kNone = new std::vector<TIniList*>();  // never torn down
  return List && List->Objects() ? List->Objects()->Items() : *kNone;
}

class TIniObject : public TIniList {
 public:
  TIniObject() : TIniList(TIniKind::Object) {}
  // A block named Name of type Type; with a parent it is inserted right after
  // the parent's last block, or at its ValueInsertPos when it has none, and the
  // parent holds the reference (the pointer returned is borrowed). Without a
  // parent the caller owns it.
  static TIniObject* Create(TIniList* Parent, const core::UString& Name, const core::UString& Type);

  void SaveTo(TTextSaver* Saver, int32_t Indent) override;
  void Attached(bool IsAttached) override;
  core::TRef<TIniList> NewEmpty() const override;
};

class TIniSection : public TIniList {
 public:
  // With the flag the section gets one blank-line child: the saved text shows
  // an empty line after the section's content.
  explicit TIniSection(bool WithBlankLine = false);

  void SaveTo(TTextSaver* Saver, int32_t Indent) override;
  void Attached(bool IsAttached) override;
  core::TRef<TIniList> NewEmpty() const override;

 protected:
  explicit TIniSection(TIniKind Kind) : TIniList(Kind) {}
};

class TIniFile : public TIniSection {
 public:
  TIniFile();

  const TSectionList* Sections() const { return Sections_; }
  // Unique among every document the process ever makes (a document made at a
  // freed one's address has another), so that with Revision it names this
  // document's state for a cache of lookups. Any thread.
  uint64_t Serial() const { return Serial_; }
  int32_t SectionCount() const { return Sections_->GetCount(); }
  TIniSection* GetSection(int32_t I) const { return Sections_->GetSection(I); }

  // An empty name gives the document itself (the keys before the first section).
  TIniSection* FindSection(const core::UString& Name) const;
  TIniSection* FindSectionBytes(const uint8_t* Name, int32_t Length) const;
  // FindSection, else a new section with a blank line appended at the end.
  TIniSection* GetOrAddSection(const core::UString& Name);

  // Text form (ini_text.cpp). Loading never writes the file nor changes
  // anything but this document. Only a UTF-8 mark at a text's first byte is
  // its encoding mark; a U+FEFF anywhere else (after blanks, in a name, a
  // value or a comment) is text and is saved again. A text whose first line
  // begins with U+FEFF, or with the bytes FF FE (which a stream loader takes
  // for a UTF-16 mark), is therefore saved with a UTF-8 mark before it even
  // when WithBOM is false, so it loads back as it was.
  bool LoadFromStream(core::TStream* Stream);
  bool LoadFromFile(const core::UString& FileName);
  bool LoadFromBytes(const core::TByteString& Text);
  // Skip: items left out of the text (see TTextSaver::SkipItem). False when
  // the text could not be written, is beyond the loaders' size limit, or a
  // name or value holds a CR or LF (one line cannot hold it: the text would
  // read back as another document); the text is written all the same.
  bool SaveToStream(core::TStream* Stream, bool WithBOM, TTextSaver::TSkipItem Skip = nullptr);
  // Through a temporary file in the same folder, renamed over the old one; a
  // failed save leaves the old file as it was and answers false.
  bool SaveToFile(const core::UString& FileName);
  core::TByteString SaveToBytes(bool WithBOM);
  core::TByteString GetEscapedText();
  bool LoadFromEscapedText(const core::TByteString& Bytes);
  // Whether the saved text would begin with bytes a loader takes for an
  // encoding mark (U+FEFF in UTF-8, or FF FE), so it needs a UTF-8 mark.
  bool TextNeedsMark() const;

  // Typed section/key accessors (ini_accessors.cpp). Readers never create.
  core::UString ReadString(const core::UString& Section, const core::UString& Key,
                           const core::UString& Default) const;
  int32_t ReadInteger(const core::UString& Section, const core::UString& Key, int32_t Default) const;
  double ReadFloat(const core::UString& Section, const core::UString& Key, double Default) const;
  bool ReadBool(const core::UString& Section, const core::UString& Key, bool Default) const;
  // The value split at Separator; an empty list when the section or key is missing.
  void ReadSplit(const core::UString& Section, const core::UString& Key, core::TCommaList& List,
                 char Separator) const;
  void WriteString(const core::UString& Section, const core::UString& Key, const core::UString& Text);
  void WriteInteger(const core::UString& Section, const core::UString& Key, int32_t Value);
  void WriteFloat(const core::UString& Section, const core::UString& Key, double Value);
  void WriteBool(const core::UString& Section, const core::UString& Key, bool Value);

  void SaveTo(TTextSaver* Saver, int32_t Indent) override;
  core::TRef<TIniList> NewEmpty() const override;
  void Clear() override;
  void Assign(const TIniItem* Item) override;

 protected:
  void Dispose() override;

 private:
  friend class TIniSection;
  friend class TIniList;  // ExtractItems takes many sections in one pass
  TSectionList* Sections_ = nullptr;
  const uint64_t Serial_;
};

// --- Nil-safe forms ----------------------------------------------------------
core::UString GetValue(const TIniItem* Item);
const core::TByteString& GetValueBytes(const TIniItem* Item);
bool ValueIs(const TIniItem* Item, const core::UString& Text, bool CaseSensitive);
int32_t ValueIndexOf(const TIniItem* Item, const std::vector<core::UString>& Strings, bool IgnoreCase,
                     int32_t Default);
// A nil item splits the empty value at ",".
void SplitValue(const TIniItem* Item, core::TCommaList& List, char Separator);
int32_t GetInteger(const TIniItem* Item, int32_t Default);
int64_t GetInt64(const TIniItem* Item, int64_t Default);
double GetFloat(const TIniItem* Item, double Default);
bool GetBool(const TIniItem* Item, bool Default);
TIniItem* FindValue(const TIniList* List, const core::UString& Name);
TIniItem* GetOrAddValue(TIniList* List, const core::UString& Name);
TIniSection* FindSection(const TIniFile* File, const core::UString& Name);

// Case-insensitive comparison of a byte name with a byte range / UTF-16 text.
bool SameNameBytes(const core::TByteString& Name, const uint8_t* Other, int32_t Length);
bool SameNameText(const core::TByteString& Name, const char16_t* Text, int32_t Length);

}  // namespace ini
