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

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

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

  // Reads the block (see the top of this file). Needs an owner for the kind
  // and the slide timing.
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

 protected:
  void Dispose() override;

 private:
  void ParseSingle(int32_t Param);
  void ParsePair(int32_t Slot);
  void CountChange();

  core::TRef<ini::TIniList> Block_;
  float Values_[kXylParamCount] = {};
};

// The property set of one scene object.
class TXylObjectProps : public core::TRefObject {
 public:
  uint8_t Kind = xkUnknown;
  // Slide timing, ms.
  int32_t Duration = 0;
  int32_t Incoming = 0;
  int32_t Outgoing = 0;
  // Incremented by every change of the keyframe list.
  int32_t ChangeCount = 0;

  // The kind from the block's type text; an "Image" block with "AnimEnable"
  // true is 5.
  void ReadKind(const ini::TIniList* Block);
};

}  // namespace scene
