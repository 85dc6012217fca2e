// Object properties and keyframes: the animated parameters of a scene object,
// the keyframes stored as "KeyPoint" child blocks of the object's block, and
// the tables that name parameters, groups and object kinds.
//
// A keyframe block looks like
//     object KeyPoint2:KeyPoint
//       Origin=PrevEffectEnd
//       Time=250
//       grps=1
//       Opacity=100
//       Position=0,28.5
//     end
// "Origin" anchors "Time" (SlideBegin, PrevEffectEnd, NextEffectBegin,
// SlideEnd; any case; missing or unknown is SlideBegin); "Time" is whole
// milliseconds from the anchor (the part before a "." is read; malformed or
// beyond 32 bits is 0); "grps" the bit set of the groups the keyframe defines
// (default 255, masked by the object's kind); the single parameters and the
// two pairs "Position" and "CenterPos" (two floats split at ","; a missing,
// empty or unreadable part is 0). Single values are written with 6 decimals,
// pair elements with 16, trailing zeros dropped.
//
// Units: times in milliseconds from the slide's begin; opacity, scale, zoom
// and centre in percent; angles in degrees; frame offsets in percent.
//
// Values are parsed when a keyframe is loaded or set, never when it is read:
// reading a keyframe value costs no parse and no allocation.
//
// Threads: a property tree belongs to the thread that builds or draws its
// slide. The tables are built before main and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/prefetch.h"
#include "core/ref_object.h"
#include "core/slot_pool.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "scene/object_mods.h"

namespace scene {

constexpr int32_t kXylParamCount = 15;
constexpr int32_t kXylGroupCount = 8;

// The groups a keyframe defines values for (bit n of a group set = group n).
enum : uint8_t {
  xgOpacity = 0,
  xgPos = 1,
  xgScale = 2,
  xgAngle = 3,
  xgCenter = 4,
  xgBlur = 5,
  xgColor = 6,  // no parameters: the keyframe's colour-filter chain
  xgFrame = 7,
};

// The parameters, by index.
enum : uint8_t {
  xpOpacity = 0,
  xpPosX = 1,
  xpPosY = 2,
  xpPosZ = 3,
  xpScaleX = 4,
  xpScaleY = 5,
  xpAngle = 6,
  xpAngleX = 7,
  xpAngleY = 8,
  xpCenterX = 9,
  xpCenterY = 10,
  xpBlur = 11,
  xpFrameS = 12,
  xpFrameX = 13,
  xpFrameY = 14,
};

// Object kinds, from the block's type text.
enum : uint8_t {
  xkUnknown = 0,
  xkFrame = 1,
  xkBox = 2,
  xkSplitter = 3,
  xkImage = 4,
  xkAniImage = 5,
  xkText = 6,
  xkButton = 7,
  xkVideo = 8,
  xkViewPort = 9,
  xkMaskStencil = 10,
  xkMaskContent = 11,
};
constexpr int32_t kXylKindCount = 12;

// Keyframe time anchors ("Origin").
enum : uint8_t { xoSlideBegin = 0, xoPrevEffectEnd = 1, xoNextEffectBegin = 2, xoSlideEnd = 3 };

// One row of the parameter table.
struct TXylParamInfo {
  uint8_t Group;
  uint8_t Index;         // equal to the row number
  const char16_t* Name;  // "Pos.X"
  const char16_t* Key;   // "Position"; nil for the second element of a pair
  uint8_t Pair;          // 1: the second element of the pair begun by the row before
  float Default;
};

extern const TXylParamInfo kXylParams[kXylParamCount];
extern const char16_t* const kXylGroupNames[kXylGroupCount];
// The type texts by kind; nil where a kind has none (0, and 5, which is an
// "Image" block with "AnimEnable" set).
extern const char16_t* const kXylKindNames[kXylKindCount];
extern const char16_t* const kXylOriginNames[4];

// A "KeyPoint" block's "Time": the whole milliseconds before the first ".",
// 0 when malformed or beyond 32 bits (nil reads 0).
int32_t ReadKeyTime(const ini::TIniItem* Item);
// Its "Origin" (xo*): the name without case; missing or unknown is SlideBegin.
uint8_t ReadKeyOrigin(const ini::TIniList* Block);
// The same from the "Origin" item itself (nil reads SlideBegin).
uint8_t KeyOriginOf(const ini::TIniItem* Origin);

// What is derived from the parameter table.
struct TXylPropTables {
  uint8_t GroupFirst[kXylGroupCount];  // the group's parameters: [first, end)
  uint8_t GroupEnd[kXylGroupCount];
  int8_t PairHead[kXylParamCount];  // the pair's first element, -1 for a single parameter
  int8_t PairSlot[kXylParamCount];  // 0 "Position", 1 "CenterPos", -1 single
  uint8_t PairHeads[2];
};

// Builds the derived tables of a parameter table and checks it: each row's
// index is its position, groups are 0 .. 7 and contiguous in ascending order,
// a pair's first element has a key and its second none, there are exactly two
// pairs. A violation is a programming error: EAssertionFailed
// ("Invalid Group Range").
TXylPropTables BuildPropTables(const TXylParamInfo* Params, int32_t Count);
// The tables of kXylParams (checked before main; see also the kind names).
const TXylPropTables& XylPropTables();

// The kind named by a type text (case-insensitive; "AniImage" is 5), 0 when
// unknown.
uint8_t ParseKindName(const core::UString& Type);
// The groups a keyframe of Kind may define: 0 for 3, 10, 11; 0xFF for 4 and
// 8; 0x7F for 5, 6, 7; 0x3F otherwise.
uint32_t KindGroupMask(uint8_t Kind);
inline bool KindHasKeyFrames(uint8_t Kind) { return KindGroupMask(Kind) != 0; }

// The group whose name equals the first Length characters of Text
// (case-insensitive), or -1.
int32_t FindGroup(const core::UString& Text, int32_t Length);
// The parameter of Group whose full name equals Text (case-insensitive), or -1.
int32_t FindGroupParam(int32_t Group, const core::UString& Text);
// Parses a modifier's destination: the group, or -1 for an unknown text.
// Param is the parameter, or -1 for the group's time ("Pos.T", "Pos.t"). A
// text without "." names a group or a full parameter name ("Opacity" is group
// 0, parameter 0).
int32_t ParseParamRef(const core::UString& Text, int32_t& Param);

class TXylObjectProps;

// One keyframe: a "KeyPoint" block of the object's block.
class TXylKeyFrame : public core::TRefObject {
 public:
  TXylObjectProps* Owner = nullptr;  // borrowed
  int32_t Index = 0;                 // position in the owner's list
  double Time = 0;                   // ms from the slide's begin
  uint8_t Origin = xoSlideBegin;
  uint32_t Groups = 0;
  core::TCommaList Pairs[2];  // "Position", "CenterPos" as read

  // The keyframe block (a reference of its own; the document owns it too).
  ini::TIniList* Block() const { return Block_.Get(); }

  // Reads the block (see the top of this file) and counts a change. Needs an
  // owner for the kind and the slide timing.
  void LoadFromIni(ini::TIniList* Block);
  // Value := the stored value of parameter Param and true when the keyframe
  // defines its group, else the table default and false. Param above 14 is a
  // programming error.
  bool GetValue(int32_t Param, float& Value) const;
  // The stored value whether the group is defined or not.
  float StoredValue(int32_t Param) const { return Values_[Param]; }
  // Writes parameter Param to the block, parses it back, adds its group and
  // counts a change. Nothing for kinds without keyframes or without a block;
  // a value that is not finite is refused and logged (false).
  bool SetValue(int32_t Param, float Value);
  void SetTime(double NewTime);
  // Masks Groups by kind; on a change stores it, writes "grps", counts a change.
  void SetGroups(uint32_t NewGroups);
  bool DefinesGroup(int32_t Group) const { return (Groups >> Group) & 1; }
  // The time of an anchor under the owner's timing.
  double AnchorOffset(uint8_t AnOrigin) const;
  // Writes "Origin" (the anchor the time falls on within 0.0001 ms, tested
  // PrevEffectEnd, NextEffectBegin, SlideEnd; else, and always for a set with
  // fixed origins, SlideBegin) and "Time" (whole ms from it).
  void WriteTime();
  // Takes the block out of the object's block and hands it to the caller,
  // only while the owner has more than one keyframe (else nil).
  core::TRef<ini::TIniItem> DetachBlock();

  // Group 6: whether a colour-filter chain is present; otherwise whether a
  // parameter of the group has a modifier.
  bool GroupHasModifiers(int32_t Group) const;
  int32_t ModifierCount() const { return int32_t(Mods_.size()); }
  // The modifier rewriting a group's time fraction or a parameter (borrowed;
  // nil when none).
  TXylObjectMod* GroupMod(int32_t Group) const { return GroupMods_[Group]; }
  TXylObjectMod* ParamMod(int32_t Param) const { return ParamMods_[Param]; }
  // The colour-filter chain (borrowed head; nil when none).
  TObjectFilter* ColorFilters() const { return Filters_.Get(); }

 protected:
  void Dispose() override;

 private:
  void LoadChildBlocks();
  void ParseSingle(int32_t Param);
  void ParsePair(int32_t Slot);
  void CountChange();

  core::TRef<ini::TIniList> Block_;
  float Values_[kXylParamCount] = {};
  std::vector<core::TRef<TXylObjectMod>> Mods_;    // every modifier of the keyframe
  TXylObjectMod* GroupMods_[kXylGroupCount] = {};  // borrowed from Mods_
  TXylObjectMod* ParamMods_[kXylParamCount] = {};
  core::TRef<TObjectFilter> Filters_;
};

// Where the time stands among the keyframes that define a group: the first
// and last of them (empty: 0, -1) and the two around the time.
struct TXylBracket {
  int32_t First = 0;
  int32_t Last = -1;
  int32_t Left = 0;
  int32_t Right = 0;
  double Reciprocal = 0;  // 1 / bracket length in ms; 0 when the values hold
  bool IsEmpty() const { return Last < First; }
};

// The interpolation state of one group: its bracket and how far the time is
// between the two keyframes.
struct TXylCursor : TXylBracket {
  double Fraction = 0;
};

// The property set of one scene object: the mirror of its block, its
// keyframes, its current parameter values and the sets of its child blocks.
// A set owns its children and the scene object bound to it; the object only
// refers to its set, so the objects survive a reload of the tree.
class TXylObjectProps : public core::TRefObject {
 public:
  TXylObjectProps() = default;
  TXylObjectProps(const core::TByteString& AGuid, TXylObjectProps* AParent) {
    Cold_->Guid = AGuid;
    Cold_->Parent = AParent;
  }

  // Sets live side by side in one pool (core/slot_pool.h): a tree is made in
  // the order its frames walk it, so an update streams through memory.
  static void* operator new(size_t Size);
  static void operator delete(void* Memory, size_t Size);

  // What an update reads and writes comes first and lies together, so that a
  // frame walks few cache lines of each set. What every frame writes (the
  // time of the last update, the time fractions and the values) lies in one
  // run of about three cache lines: a line a frame dirties costs it a write
  // back to memory besides the read.
  double LastTime = -1;

 private:
  int32_t ResetCount_ = -1;

 public:
  // Slide timing, ms.
  int32_t Duration = 0;
  // Incremented by every change of the keyframe list; the scene object
  // acknowledges it after drawing (AckCount, written each drawn frame).
  int32_t ChangeCount = 0;
  int32_t AckCount = 0;
  // The time fraction of each group's cursor (a time modifier rewrites its
  // group's after the bracket moved).
  double Fractions[kXylGroupCount] = {};
  float Values[kXylParamCount] = {};

 private:
  // Each parameter's values at the two keyframes around the time under its
  // group's bracket (undefined while the bracket is empty): what a frame
  // blends, copied from the keyframe cache when a bracket moves, so a frame
  // reads no keyframe it does not stand between.
  float LeftValues_[kXylParamCount] = {};
  float RightValues_[kXylParamCount] = {};
  int32_t KeyCount_ = 0;  // the keyframes' count and where they lie, as KeyFramesStored left them

 public:
  float FrameZoomX = 0.01f, FrameZoomY = 0.01f;
  // The groups and parameters some keyframe has a modifier for: [first, end).
  uint8_t GroupModFirst = 0, GroupModEnd = 0;
  uint8_t ParamModFirst = 0, ParamModEnd = 0;
  uint8_t Kind = xkUnknown;

 private:
  // What the cursors read of the keyframes: their times, values and which
  // of them have modifiers (in the cold part: a frame reads it only when a
  // bracket moves). Rebuilt with the cursors.
  struct TKeyCache {
    double Time;
    // The time modifier of the lowest group the keyframe has one for, run
    // from here without visiting the keyframe; the others are the keyframe's
    // (the keyframes in the same order).
    TXylObjectMod* TimeMod;
    // Bits 0-7: the groups the keyframe defines; 8-15: the groups whose time
    // it modifies; 16-30: the parameters it modifies.
    uint32_t Bits;
    float Values[kXylParamCount];
  };
  static constexpr uint32_t kGroupModShift = 8, kParamModShift = 16;
  // A bracket with what a frame needs of its two keyframes besides their
  // values (those are in LeftValues_, RightValues_): refreshed from the
  // keyframe cache whenever the bracket moves or the cache is rebuilt.
  struct TSlot : TXylBracket {
    double LeftTime = 0, RightTime = 0;
    TXylObjectMod* LeftTimeMod = nullptr;  // the left keyframe's TKeyCache::TimeMod
    uint32_t LeftBits = 0;                 // the left keyframe's TKeyCache::Bits
  };
  // A set most often needs two brackets (all groups on one, and the colour
  // group's own) and never more than one a group: two lie in the set, more
  // move it to the cold part's (made when the cursors are reset or a group
  // gets a bracket of its own, never by a plain frame).
  static constexpr int32_t kInlineBrackets = 2;
  // Every part of a set that no frame reads: a frame streams through each
  // byte of a set, so what lies here costs it nothing. Made with the set,
  // never nil.
  struct TColdPart {
    core::TByteString Guid;
    core::UString Name;
    TXylObjectProps* Parent = nullptr;
    int32_t ParentIndex = 0;
    int32_t Incoming = 0, Outgoing = 0;
    int32_t TreeNode = 1;
    bool BlockOrderDirty = false;
    bool FixedOrigin = false;
    core::TRef<ini::TIniList> Block;
    std::vector<core::TRef<TXylObjectProps>> Children;
    core::TRef<core::TRefObject> BoundObject;
    std::vector<core::TRef<TXylKeyFrame>> KeyFrames;
    // The keyframe cache, one entry a keyframe, and the brackets of more
    // than kInlineBrackets leads (else nil; Brackets_ says where the set's lie).
    std::vector<TKeyCache> Keys;
    std::unique_ptr<TSlot[]> MoreBrackets;  // kXylGroupCount entries
  };
  uint8_t SlotCount_ = 1;  // brackets in use
  // Every group with parameters follows the bracket of group 0: all fifteen
  // values stand between the same two keyframes.
  bool OneBracket_ = false;
  // Groups whose keyframes are those of an earlier group share that group's
  // bracket (Leads_[g] = g for a bracket of its own): one bracket moves and
  // the others only copy its fraction. Slots_[g]: where the bracket g uses
  // lies in Brackets() (group 0 always leads, in slot 0). A new set has one
  // empty bracket for all.
  uint8_t Leads_[kXylGroupCount] = {};
  uint8_t Slots_[kXylGroupCount] = {};
  core::TRef<TXylKeyFrame>* KeyData_ = nullptr;  // the cold part's keyframes
  const std::unique_ptr<TColdPart> Cold_ = std::make_unique<TColdPart>();
  // The bracket of group 0 first, as the one every update reads when all
  // groups share it.
  TSlot InlineBrackets_[kInlineBrackets];
  // InlineBrackets_ or the cold part's (a set is never copied or moved, so
  // the pointer to its own stays good): one load where a frame asks.
  TSlot* Brackets_ = InlineBrackets_;
  // The cold part's keyframe cache (ResetCursors keeps it current): a
  // bracket's move reads it with no visit to the cold part itself.
  const TKeyCache* KeyCache_ = nullptr;

 public:
  // Read by the scene object's frame to place its appear and disappear times.
  double TimeScale = 1;
  double DeltaTime[2] = {0, 0};  // "DeltaTime1", "DeltaTime2", ms before scaling

 public:
  // The block's "GUID" and object name; the parent set (borrowed; nil for a
  // root) and the set's position among its children.
  const core::TByteString& Guid() const { return Cold_->Guid; }
  // Writable, as a field: matching by GUID reads it, nothing writes it back.
  core::TByteString& Guid() { return Cold_->Guid; }
  const core::UString& Name() const { return Cold_->Name; }
  TXylObjectProps* Parent() const { return Cold_->Parent; }
  int32_t ParentIndex() const { return Cold_->ParentIndex; }
  // Slide timing besides Duration, ms: the lengths of the incoming and
  // outgoing effects (read when keyframe times are anchored; writable, as
  // fields).
  int32_t Incoming() const { return Cold_->Incoming; }
  int32_t& Incoming() { return Cold_->Incoming; }
  int32_t Outgoing() const { return Cold_->Outgoing; }
  int32_t& Outgoing() { return Cold_->Outgoing; }
  // "TreeNode" as held (SetTreeNode writes it).
  int32_t TreeNode() const { return Cold_->TreeNode; }
  // The keyframe blocks are out of keyframe order (WriteKeyFrames reorders them).
  bool BlockOrderDirty() const { return Cold_->BlockOrderDirty; }
  // The last rescale wrote keyframes from the slide's begin (see WriteTime).
  bool FixedOrigin() const { return Cold_->FixedOrigin; }
  ini::TIniList* Block() const { return Cold_->Block.Get(); }
  int32_t ChildCount() const { return int32_t(Cold_->Children.size()); }
  TXylObjectProps* Child(int32_t I) const { return Cold_->Children[size_t(I)].Get(); }
  int32_t KeyFrameCount() const { return KeyCount_; }
  TXylKeyFrame* KeyFrame(int32_t I) const { return KeyData_[I].Get(); }
  // The scene object bound to this set (held; released by Dispose).
  core::TRefObject* BoundObject() const { return Cold_->BoundObject.Get(); }
  // The cursor of Group (0 .. 7) as the last update left it.
  TXylCursor Cursor(int32_t Group) const {
    TXylCursor c;
    static_cast<TXylBracket&>(c) = Brackets()[Slots_[Group]];
    c.Fraction = Fractions[Group];
    return c;
  }
  void Bind(core::TRef<core::TRefObject> Object) { Cold_->BoundObject = std::move(Object); }

  // Builds or refreshes the tree below Block with the slide timing (ms).
  // Child sets are matched by "GUID" and kept with their bound objects; a
  // child block without a GUID gets a new one written into it.
  void LoadFromIni(ini::TIniList* Block, int32_t Duration, int32_t Incoming, int32_t Outgoing);
  // The fifteen current values at slide time Time (ms); the whole subtree
  // with Recursive. Allocates nothing.
  void UpdateToTime(double Time, bool Recursive);
  // Asks the memory early for what UpdateToTime reads (a hint to the cache;
  // changes nothing).
  void PrefetchHotFields() const;
  // The same for the set a few pool slots on, most likely the next one a
  // frame updates (sets are made in the order frames walk them).
  void PrefetchFollowingSet() const;
  // After an outside change of keyframe times.
  void KeyFramesChanged(bool Resort);
  // Stores a current value directly; a non-finite value is refused and logged.
  bool SetValue(int32_t Param, float Value);
  // DeltaTime1 (Which 0) or DeltaTime2 (1) times the time scale.
  double GetDeltaTime(int32_t Which) const { return DeltaTime[Which & 1] * TimeScale; }
  // Writes Time / time scale to "DeltaTime1" or "DeltaTime2" when it differs
  // from the held value by more than 0.0001; nothing without a block or for
  // a time scale that is not positive.
  void SetDeltaTime(int32_t Which, int32_t Time);
  // Multiplies every keyframe time of the subtree by Scale (below 0.0001: 1)
  // and installs the timing; without KeepAnchors keyframes are written from
  // the slide's begin.
  void RescaleTimes(int32_t Duration, int32_t Incoming, int32_t Outgoing, float Scale, bool KeepAnchors);
  // The frame zoom factors from "EnableAspect" and "Aspect" for a picture of
  // Width x Height.
  void ApplyAspect(float Width, float Height);
  // A new keyframe at Time (ms) with the template's values for the groups it
  // defines and the current values for the rest, and the template's groups
  // (none without one); nil for kinds without keyframes or without a block.
  TXylKeyFrame* AddKeyFrame(double Time, const TXylKeyFrame* Template);
  // Writes "Origin" and "Time" of every keyframe, putting the blocks in time
  // order when needed; WriteDeltaTimes folds the time scale into the delta
  // times.
  void WriteKeyFrames(bool Recursive, bool WriteDeltaTimes);
  // First keyframe time (truncated) and last (rounded up); false without keyframes.
  bool GetKeyFrameSpan(int32_t& First, int32_t& Last) const;
  // Whether the values stay the same at every time: each parameter has one
  // value at all the keyframes that define its group, and no keyframe has a
  // modifier (those run their own time) nor, with two keyframes or more, a
  // colour-filter chain (chains blend between keyframes). Not the children.
  bool ValuesHold() const;
  // Appear and disappear times in ms; false without a block.
  bool GetShowSpan(int32_t& Appear, int32_t& Disappear) const;
  // The set with Guid below this one: the children, then each child's
  // subtree in order; nil when none.
  TXylObjectProps* FindByGUID(const core::TByteString& Guid) const;
  // The set of the tree under OtherRoot reached by the GUID path that leads
  // from this tree's root to this set; nil when a step is missing.
  TXylObjectProps* MapToTree(TXylObjectProps* OtherRoot);
  // "TreeNode": the default 1 deletes the key.
  void SetTreeNode(int32_t Flags);
  // Sets or clears Mask; true when the flags changed.
  bool SetTreeNodeFlags(int32_t Mask, bool On);
  // Bit 1: the keyframes are unfolded in the editor; folding drops "$SelFrames".
  void SetKeyFramesUnfolded(bool Unfolded);
  // The raw "$SelFrames"; false when the key is missing. An empty text deletes it.
  bool GetSelFrames(core::TByteString& Text) const;
  void SetSelFrames(const core::TByteString& Text);
  // After keyframe blocks were detached: the blocks still in the object's
  // block are named "KeyPoint1", "KeyPoint2" ... in keyframe order, counting
  // only those; a block is renamed only where its number differs from its
  // keyframe's position.
  void RenumberBlocks();
  core::UString ReadKeyString(const core::UString& Name, const core::UString& Default) const;
  bool ReadKeyBool(const core::UString& Name, bool Default) const;
  // The key of the block; nil without a block or key. GetKey adds it empty.
  ini::TIniItem* FindKey(const core::UString& Name) const;
  ini::TIniItem* GetKey(const core::UString& Name);
  // The kind from the block's type text; an "Image" block with "AnimEnable"
  // true is 5.
  void ReadKind(const ini::TIniList* Block);
  // Drops the block, the children and the keyframes.
  void Clear();

 protected:
  void Dispose() override;

 private:
  friend class TXylKeyFrame;
  void LoadKeyFrame(ini::TIniList* Block, int32_t K, bool& NeedsSort);
  // After the keyframe list changed in length: the count and place a frame reads.
  void KeyFramesStored();
  void ReorderBlocks();
  void DeleteKey(const core::UString& Name);
  void LoadChildren(ini::TIniList* Block);
  void FreeKeyFramesFrom(int32_t K);
  void ReleaseChildrenFrom(int32_t I);
  void SortKeyFrames();
  void ResetCursors();
  void CollectModifierRanges();
  // Where the brackets lie and Slots_ from the brackets by group, Leads_ being set.
  void PlaceBrackets(const TXylBracket* ByGroup, int32_t LeadCount);
  void AdvanceBracket(int32_t Group, TSlot& Bracket, double& Fraction, double Time);
  // After the bracket in Slot moved or the cache was rebuilt: what a frame
  // reads of its keyframes, for every group that uses it.
  void RefreshSlot(uint8_t Slot);
  void MoveForward(int32_t Group, TSlot& Bracket, double Time);
  void MoveBack(int32_t Group, TSlot& Bracket, double Time);
  void AdvanceCursors(double Time);
  void OwnBracket(int32_t Group);
  // A slot for a new bracket (the cold part's made when the set's are taken).
  uint8_t NewSlot();
  const TKeyCache* Keys() const { return KeyCache_; }
  TSlot* Brackets() { return Brackets_; }
  const TSlot* Brackets() const { return Brackets_; }
  void InterpolateOffsets(double Fraction);
  // TimesRewritten: a time modifier may have moved a group's fraction off its lead's.
  // This and UpdateKeyFrames are taken inline into UpdateToTime whatever the
  // compiler's size rules say: a set's update is one call, not three.
  [[gnu::always_inline]] inline void ComputeValues(bool TimesRewritten);
  void ComputeGroupValues();
  void UpdateSingleKeyFrame(double Time, bool ResetDue);
  [[gnu::always_inline]] inline void UpdateKeyFrames(double Time, bool ResetDue);
  void PrefetchTimeModifier() const;
  core::TRef<TCalcFunc> ResolveParam(const core::TByteString& Text, int32_t Start, int32_t Length, bool Time);

};

// What an update reads and writes is nearly all of the set (what is not lies
// in its cold part); asking for all of it at once overlaps the cache misses
// that a walk through it would take one after the other. A fixed count of
// hints, without a loop; defined here so that the tree walk takes them inline.
inline void TXylObjectProps::PrefetchHotFields() const {
  core::PrefetchForWrite<sizeof(TXylObjectProps)>(reinterpret_cast<uintptr_t>(this));
}

// Sets are made in the order frames walk them and lie side by side in their
// pool, so the set a few slots on is most likely updated soon after this one:
// asking for it now overlaps its cache misses with this update. A hint only
// (a prefetch never faults): the memory there may hold another set or none.
inline void TXylObjectProps::PrefetchFollowingSet() const {
  constexpr uintptr_t kAhead = 4 * core::TSlotPool::SlotStride(sizeof(TXylObjectProps));
  core::PrefetchForWrite<sizeof(TXylObjectProps)>(reinterpret_cast<uintptr_t>(this) + kAhead);
}

// A variable of a modifier's formula: the time fraction of the cursor of
// group Index.
class TTimeGetter final : public TParamGetter {
 public:
  TTimeGetter(const core::UString& Name, TXylObjectProps* Props, int32_t Index)
      : TParamGetter(Name, 0, false), Props(Props), Index(Index) {}
  TXylObjectProps* Props;  // borrowed: the getter lives in a modifier of the set
  int32_t Index;
  void Execute(TCalcStack& Stack) override { Stack.Push(GetValue()); }
  double GetValue() override { return Props->Fractions[Index]; }
  void SetValue(double Value) override { Props->Fractions[Index] = Value; }
  const double* ValueSource() const override { return &Props->Fractions[Index]; }
};

// A variable of a modifier's formula: current value Index of the set.
class TFieldGetter final : public TParamGetter {
 public:
  TFieldGetter(const core::UString& Name, TXylObjectProps* Props, int32_t Index)
      : TParamGetter(Name, 0, false), Props(Props), Index(Index) {}
  TXylObjectProps* Props;  // borrowed, as above
  int32_t Index;
  void Execute(TCalcStack& Stack) override { Stack.Push(GetValue()); }
  double GetValue() override { return Props->Values[Index]; }
  void SetValue(double Value) override;
};

// The variables a modifier of Props may use: with Time, a group name gives
// its TTimeGetter; otherwise a full parameter name gives its TFieldGetter.
// The getter is named by the text; nil for anything else.
core::TRef<TCalcFunc> MakeParamGetter(TXylObjectProps* Props, const core::TByteString& Text, int32_t Start,
                                      int32_t Length, bool Time);

}  // namespace scene
