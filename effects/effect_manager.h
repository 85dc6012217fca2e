// Effect stores and the effects in them.
//
// A store is an INI document (the shipped "effectstore.ini", the user's
// "effectuser.ini", or a project) whose section "Main" holds the store root,
// the block "TheEffect" of type "AnEffect":
//
//     [Main]
//     object TheEffect:AnEffect
//       time=2000                       default transition time, ms
//       object dissolve:dissolve        one block per effect, named after its
//         caption=...                   built-in type or a GUID ("custom")
//       end
//     end
//
// A project also gives each slide a transition entry, a reference: block
// "TheEffect" of type "AnEffect" in section "Slide<index + 1>" whose "ref"
// names a store effect and whose other keys override the effect's. A custom
// effect keeps one section "effect_<GUID>" per variant (a one-slide project).
//
// TXYLEffectManager works on one document it does not own (nor load or save);
// TEffectProp is its view of one entry, store effect or reference. Every read
// goes to the document, so changes made there are seen at once; the props
// cache only whether they are references and their check-state keys.
//
// Names of effects, keys and sections compare under Unicode case folding.
// Times are milliseconds. A read-only manager refuses every write (answers
// nil / false and changes nothing). A manager made with NoCreate (and a
// read-only one) reads without adding anything to the document: a missing
// store root or slide entry reads as a stand-in of its own ("time" 2000,
// "ref" default), a missing variant item or section as none. Its explicit
// writers (AddCustomEffect, SetDefaultTime) still add what they write to.
//
// Not thread-safe: one thread uses a manager and its document at a time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/date_time.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace effects {

using core::UString;

class TXYLEffectManager;

// Variant counts above this are cut to it: every loop over the variants of
// an effect stays bounded whatever its keys hold.
constexpr int32_t kMaxVariantCount = 4096;
// An effect naming more variant keys than this has no variants: each loop
// over the variants reads every key once per variant.
constexpr int32_t kMaxVariantKeys = 64;
// The default transition time a new store root gets.
constexpr int32_t kNewStoreTime = 2000;

// --- Flag texts and descriptors ------------------------------------------------

// 0: no "1" at all (or empty); 2: starts with "1" and no "0" follows; 1: mixed.
int32_t FlagTextState(const UString& Text);
// The flag text for a check state: 0 all "0", 2 all "1", 1 the first "1"
// only (the first character when there was none); other states leave the
// text. An empty text counts as "0".
UString SetFlagText(const UString& Text, int32_t State);
// The value of the first "name:value" part whose name is Name (without
// case); empty when none.
UString GetDescriptorField(const core::TCommaList& Parts, const UString& Name);
// Deletes, last to first, every child of List whose name is not one of
// Names (without case); answers how many went.
int32_t RemoveItemsNotIn(ini::TIniList* List, const std::vector<UString>& Names);

// --- The revision clock -----------------------------------------------------------

// The UTC time "revision" stamps take (the system's real-time clock, to the
// millisecond). Tests install their own; nil puts the system clock back.
using TUtcClock = core::TSystemTime (*)();
TUtcClock SetRevisionClock(TUtcClock Clock);
core::TSystemTime CurrentUtcTime();
// A date-time number (days since 30 December 1899, UTC) as "revision" is
// written: 16 significant digits, trailing zeros dropped.
core::TByteString DateTimeText(double DateTime);

// --- TEffectProp -----------------------------------------------------------------

class TEffectProp : public core::TRefObject {
 public:
  // Node: the entry's block (a reference is held); Manager: borrowed, must
  // outlive the prop.
  TEffectProp(ini::TIniObject* Node, TXYLEffectManager* Manager);

  ini::TIniObject* GetNode() const { return Node_.Get(); }
  TXYLEffectManager* GetManager() const { return Manager_; }

  // A slide's reference (type "AnEffect") rather than a store effect.
  bool IsReference();
  // Case-folded: a reference's "ref", a store effect's block name.
  UString GetName();
  // A reference: the type of the store effect it names, else its "ref"; a
  // store effect: its block's type as written.
  UString GetEffectType();
  // A reference: its store effect's index, else by name (default 0,
  // defowntime 1, quick 3, other 2). A store effect: "stdidx", -1 when
  // missing or no number.
  int32_t GetTypeIndex();
  // The item of Name in the own block; a store effect's "time" is the store
  // root's. Create adds it (empty) when missing; nil when there is no block
  // to hold it.
  ini::TIniItem* FindParam(const UString& Name, bool Create);
  // The value with the fallbacks: a reference without its own item reads its
  // store effect, or the store root when that effect is missing.
  UString GetParamValue(const UString& Name);
  // False when read-only; "caption" and "group" written through a reference
  // go to its store effect too.
  bool SetParamValue(const UString& Name, const UString& Text);
  // The transition time in ms (0 when none plays).
  virtual int32_t GetDuration();
  bool IsLocal();

  // The keys holding the check state.
  core::TCommaList GetKeyList();
  // 0 unchecked, 1 some variants, 2 all.
  int32_t GetCheckState();
  void SetChecked(int32_t State);
  bool IsChecked() { return GetCheckState() != 0; }
  void Uncheck() { SetChecked(0); }

  // The variant keys ("sectionfield" of a custom store effect).
  core::TCommaList GetVariantKeys();
  // The product of the variant keys' lengths, at most kMaxVariantCount; 0
  // unless custom, and 0 when it names more than kMaxVariantKeys keys.
  int32_t GetVariantCount();
  // The item "slide_<digits>" of variant I, whose value names its section.
  ini::TIniItem* GetVariantItem(int32_t I);
  // The variants I whose GetVariantItem(I) the entry holds, ascending. Read
  // from the items the entry has (not by trying every variant), so the cost
  // follows the entry's size, not its variant count.
  std::vector<int32_t> VariantsWithItems();
  bool IsVariantChecked(int32_t I);
  // The section "effect_<GUID>" of variant I; Create adds it when missing.
  virtual ini::TIniSection* GetVariantSection(int32_t I, bool Create);
  virtual ini::TIniSection* GetVariantSectionByName(const UString& Guid, bool Create);
  // A free-standing copy of variant I's section with the user properties and
  // background options filled in; nil without a variant item (or, reading
  // without creating, without a section). The caller owns it.
  core::TRef<ini::TIniSection> BuildVariantSection(int32_t I);
  void AddUserProps(ini::TIniList* Section);
  virtual void WriteBackgroundOptions(ini::TIniList* Section);
  // List := one key per checked variant (its section GUID) holding "1".
  void WriteCheckedVariants(ini::TIniList* List);
  // The check state back from such a list.
  void ReadCheckedVariants(ini::TIniList* List);

  // Name, type and contents of Source (case-folded name).
  void Assign(TEffectProp* Source, bool CopySections);
  // The contents of Source's block (and with CopySections its variant
  // sections) over this one's. False, with nothing changed, when read-only or
  // when both are references and the effect Source names is neither stored
  // nor built in here (the copy could read nothing through it).
  virtual bool AssignFrom(TEffectProp* Source, bool CopySections);
  virtual void Save() {}
  virtual void SetNameAndType(const UString& Name, const UString& Type);
  // "revision" := now (UTC, CurrentUtcTime); the item, nil when there is none
  // to stamp (a reference whose store effect is missing, read-only).
  ini::TIniItem* TouchRevision();

  // The store effect a reference names (nil when missing, or when that block
  // is itself a reference); a store effect answers itself.
  TEffectProp* StoreEffect();

 protected:
  void Dispose() override;

 private:
  // The own item's value and whether there is one.
  bool OwnValue(const UString& Name, UString& Value);
  void ChangedIfStored();
  void ReadKeys();
  // The name of variant I's item from the lengths of the own key values; false
  // when one is missing or empty.
  bool VariantItemName(int32_t I, const core::TCommaList& Keys, UString& Name);
  // The variant whose item name VariantItemName makes is Name (compared
  // without case), given the lengths of the own key values in key order;
  // -1 when Name is no such name.
  static int64_t VariantOfItemName(const UString& Name, const std::vector<int32_t>& Choices);

  core::TCommaList Keys_;
  int32_t RefState_ = 0;
  TXYLEffectManager* Manager_;
  core::TRef<ini::TIniObject> Node_;
};

// Nil-safe reads.
UString GetName(TEffectProp* Effect);
UString GetEffectType(TEffectProp* Effect);
int32_t GetTypeIndex(TEffectProp* Effect);  // 3 for nil
UString GetParamValue(TEffectProp* Effect, const UString& Name);
int32_t GetDuration(TEffectProp* Effect);
int32_t GetCheckState(TEffectProp* Effect);
// The transition time of a reference block Node (type "AnEffect") of
// Manager's, as a prop over it answers it (GetDuration): a "defowntime"
// entry without its own "time" takes the store's, unless Manager only reads.
int32_t GetReferenceDuration(TXYLEffectManager* Manager, ini::TIniObject* Node);

// --- TXYLEffectManager ------------------------------------------------------------

// MergeNewer flags.
enum : uint32_t { mnTargetChanged = 1, mnSourceChanged = 2 };

class TXYLEffectManager : public core::TRefObject {
 public:
  // Document must not be nil (assertion "There is no IniFile for EffectRuller").
  // Width or Height below 1: "opt_scr_width" / "opt_scr_height" of "Main",
  // default 1920 x 1080. NoCreate: see the file comment.
  TXYLEffectManager(ini::TIniFile* Document, int32_t Width, int32_t Height, bool NoCreate = false);

  bool ReadOnly = false;
  bool BuiltinsEnabled = true;
  UString BasePath;
  bool NoCreate() const { return NoCreate_; }

  // The store root (made when missing; a stand-in when reading without creating).
  ini::TIniObject* GetStoreRoot();
  UString GetDefaultTimeText();
  int32_t GetDefaultTime();
  void SetDefaultTime(const UString& Text);

  int32_t GetEffectCount() { return GetEffectCountEx(BuiltinsEnabled); }
  // Stored effects, and with WithBuiltins the built-in entries not stored.
  int32_t GetEffectCountEx(bool WithBuiltins);
  // Stored effects first, then "default", "defowntime", "quick" (those not
  // stored); nil outside.
  TEffectProp* GetEffect(int32_t I);
  TEffectProp* FindEffect(const UString& Name);
  TEffectProp* GetBuiltinEntry(const UString& Name);
  // The stored block's position, -1 when none.
  int32_t IndexOf(const UString& Name);
  int32_t IndexOfEffect(TEffectProp* Effect);
  bool AnyEffectChecked();
  // While one lives, AnyEffectChecked asks the effects once and keeps the
  // answer: for a run of transition-time reads that checks and unchecks no
  // effect (the durations of a loaded project). Nests; a nil Manager holds
  // nothing.
  class THeldChecked {
   public:
    explicit THeldChecked(TXYLEffectManager* Manager);
    ~THeldChecked();
    THeldChecked(const THeldChecked&) = delete;
    THeldChecked& operator=(const THeldChecked&) = delete;

   private:
    TXYLEffectManager* Manager_;
    bool Outer_;
  };

  // A new custom effect named by a new GUID; nil when read-only.
  TEffectProp* AddCustomEffect();
  // Removes a stored effect and its block; false when read-only or not stored.
  virtual bool DeleteEffect(TEffectProp* Effect);
  TEffectProp* DuplicateEffect(TEffectProp* Effect, const UString& Caption);

  virtual int32_t GetSlideCount();
  // Slide entries: nil outside 0 .. GetSlideCount - 1 or without the slide's section.
  TEffectProp* GetSlideEffect(int32_t I);
  // -1 and below: the store's default time.
  int32_t GetSlideEffectTime(int32_t I);
  // Times[I] := GetSlideEffectTime(I) for each I of Times (sized by the
  // caller), with the same changes to the document. Whether any effect is
  // checked is asked once for the lot, and a slide whose entry has no prop
  // yet is read from its block without making one (nor caching it): a
  // snapshot asks every slide after the cached props went.
  void GetSlideEffectTimes(std::vector<int32_t>& Times);
  void SetSlideEffectTime(int32_t I, int32_t Ms);
  void SetSlideEffect(int32_t I, TEffectProp* Effect, bool CopySections);
  void UpdateSlideEffectFrom(int32_t I, TEffectProp* Effect);
  void RefreshSlideEffects();
  // The indexes of the slides with a section, ascending (at most GetSlideCount).
  std::vector<int32_t> SlideIndexes();

  // Newer "revision" wins between effects of the same name; flags mn*.
  static uint32_t MergeNewer(TXYLEffectManager* Target, TXYLEffectManager* Source);
  static void CopyAllEffects(TXYLEffectManager* Source, TXYLEffectManager* Target, bool CopySections);
  // Deletes the "effect_" sections that belong to no stored effect.
  void PurgeEffectSections();
  bool ApplyEffectSettings(TEffectProp* From, TEffectProp* To);

  static UString GetEffectStoreFileName();
  static UString GetEffectUserFileName();
  // A fresh variant section: cover mode and the two effect-buffer pictures.
  static void SetEffectCoverMode(ini::TIniList* List);
  static void AddEffectBufferImage(ini::TIniList* Root, int32_t Mode);

  virtual int32_t GetWidth() { return Width_; }
  virtual int32_t GetHeight() { return Height_; }
  virtual ini::TIniFile* GetIniFile() { return IniFile_; }
  // A new prop over slide I's entry (made when missing); nil without the slide's section.
  core::TRef<TEffectProp> GetSlideEffectObject(int32_t I);
  // Slide I's entry block, made when missing (without creating: a stand-in
  // held by the answer alone); nil without the slide's section.
  virtual core::TRef<ini::TIniObject> GetSlideEffectBlock(int32_t I);
  virtual core::TRef<TEffectProp> NewEffectProp(ini::TIniObject* Node);
  // Called after each write through a store effect, after SetDefaultTime and
  // after a slide took a transition (SetSlideEffect).
  virtual void Changed() {}
  // Frees the cached props (the built-in entries stay).
  virtual void Clear();
  virtual UString GetEffectPath(const UString& Name);
  virtual UString GetFolder(const UString&) { return {}; }

 protected:
  void Dispose() override;

 private:
  ini::TIniFile* IniFile_;  // borrowed
  int32_t Width_, Height_;
  bool NoCreate_;
  std::vector<core::TRef<TEffectProp>> Effects_;
  std::map<int32_t, core::TRef<TEffectProp>> SlideEffects_;
  core::TRef<TEffectProp> DefaultEntry_, DefOwnTimeEntry_, QuickEntry_;
  // The root read in place of a missing one without creating.
  core::TRef<ini::TIniObject> StandInRoot_;
  // While a THeldChecked lives: AnyEffectChecked's answer once known (-1:
  // not yet), nothing changing it meanwhile.
  bool HoldChecked_ = false;
  int8_t HeldChecked_ = -1;

  // Readers add nothing to the document without creating, nor when read-only.
  bool MayCreate() const { return !NoCreate_ && !ReadOnly; }
  bool FindCheckedEffect();
  // ForWrite: the root in the document, made when missing (unless read-only).
  ini::TIniObject* StoreRoot(bool ForWrite);
};

}  // namespace effects
