/*
 * Exercises keyframe animation of scene objects end to end: text blocks are loaded into a property
 * set, the set is moved to a time, and its blended values, per-group fractions and rewritten
 * blocks are compared with expected ones. Most cases build a small document from lines, load it
 * through one helper and call the update, so time, text and keyframe order are the shared state
 * under test. A keyframe's parsed values and its text must agree after edits, and time edits made
 * on a keyframe directly are followed by a call that tells the set. The later cases compare a set
 * that has been edited, reloaded or stepped with a freshly loaded one, often bit for bit. Some
 * cases also count allocations, run several threads or switch the vector level.
 */
#include "scene/object_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/simd_level.h"
#include "core/slot_pool.h"
#include "core/tests/german_locale.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "tests/support/allocation_count.h"

namespace scene {
namespace {

using test_support::Block;
using test_support::TLogCapture;

TEST(XylPropTables, GroupsPairsAndHeadsFollowTheParameterTable) {
  const TXylPropTables& t = XylPropTables();
  // Half-open ranges over the fifteen parameters: group 1 owns 1 to 3, and each group begins where
  // the one before it ends. Group 6 has 12 for both bounds, so it owns no parameter at all; it
  // still counts as a group for masks and cursors, and code that walks a group's range must cope
  // with an empty one.
  const int first[8] = {0, 1, 4, 6, 9, 11, 12, 12}, end[8] = {1, 4, 6, 9, 11, 12, 12, 15};
  for (int g = 0; g < kXylGroupCount; ++g) {
    EXPECT_EQ(t.GroupFirst[g], first[g]) << g;
    EXPECT_EQ(t.GroupEnd[g], end[g]) << g;
  }
  // Two parameters may share one text entry, as Position=1,2 does for 1 and 2. PairHeads lists the
  // first parameter of each such pair, PairHead maps either half back to it, and PairSlot gives
  // the pair's place in PairHeads. Parameter 10 therefore gives head 9 and slot 1, while parameter
  // 3 stands alone and gives -1 for both.
  EXPECT_EQ(t.PairHeads[0], 1);
  EXPECT_EQ(t.PairHeads[1], 9);
  for (int p = 0; p < kXylParamCount; ++p) {
    const int head = (p == 1 || p == 2) ? 1 : (p == 9 || p == 10) ? 9 : -1;
    const int slot = head == 1 ? 0 : head == 9 ? 1 : -1;
    EXPECT_EQ(t.PairHead[p], head) << p;
    EXPECT_EQ(t.PairSlot[p], slot) << p;
  }
}

// Each broken table stops with the table fault.
TEST(XylPropTables, ABrokenTableIsAProgrammingError) {
  struct TCase {
    const char* What;
    int Row;
    TXylParamInfo Replacement;
  };
  // Each case replaces one row of a good table, so exactly that row breaks a rule. The pair rows
  // show how the key text carries the pairing: a null key means the value lives in the entry of
  // the row before it. Row 8 without a key makes a third pair out of 7 and 8, and row 10 with a
  // key of its own leaves just the pair 1 and 2.
  const TCase cases[] = {
      {"index not its position", 3, {xgPos, 4, u"Pos.Z", u"ZPos", 0, 0}},
      {"group beyond 7", 11, {8, 11, u"Blur", u"Blur", 0, 0}},
      {"groups out of order", 3, {xgOpacity, 3, u"Pos.Z", u"ZPos", 0, 0}},
      {"pair second with a key", 2, {xgPos, 2, u"Pos.Y", u"PosY", 1, 0}},
      {"pair first without a key", 9, {xgCenter, 9, u"Center.X", nullptr, 0, 0}},
      {"a third pair", 8, {xgAngle, 8, u"Angle.Y", nullptr, 1, 0}},
      {"one pair only", 10, {xgCenter, 10, u"Center.Y", u"CenterY", 0, 0}},
  };
  for (const TCase& c : cases) {
    // The table is copied afresh for each case, so one case's broken row can't leak into the next
    // and the shared kXylParams stays as it is for the other tests.
    TXylParamInfo table[kXylParamCount];
    for (int i = 0; i < kXylParamCount; ++i) table[i] = kXylParams[i];
    table[c.Row] = c.Replacement;
    try {
      BuildPropTables(table, kXylParamCount);
      // Reached when the builder returns normally. An exception of another type isn't caught here,
      // so the test framework reports that as a failure too.
      ADD_FAILURE() << c.What << ": accepted";
    } catch (const core::EAssertionFailed& e) {
      EXPECT_EQ(e.Text(), "Invalid Group Range") << c.What;
    }
  }
}

TEST(XylKinds, TypeTextsAndGroupMasks) {
  struct TCase {
    const char16_t* Type;
    uint8_t Kind;
    uint32_t Mask;
  };
  // Masks hold one bit per group: 0x3F is groups 0 to 5, 0x7F adds the colour group 6 and 0xFF
  // adds the frame group 7 as well. A mask of 0 marks a kind that takes no keyframe values. Names
  // match without regard to case but not to spaces, so "Image " with a trailing blank falls back
  // to kind 0, like the unknown "Picture".
  const TCase cases[] = {
      {u"", 0, 0x3F},          {u"Frame", 1, 0x3F},    {u"box", 2, 0x3F},      {u"Splitter", 3, 0},
      {u"Image", 4, 0xFF},     {u"AniImage", 5, 0x7F}, {u"aniimage", 5, 0x7F}, {u"Text", 6, 0x7F},
      {u"BUTTON", 7, 0x7F},    {u"Video", 8, 0xFF},    {u"viewport", 9, 0x3F}, {u"MaskStencil", 10, 0},
      {u"MaskContent", 11, 0}, {u"Picture", 0, 0x3F},  {u"Image ", 0, 0x3F},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ParseKindName(c.Type), c.Kind)
        << std::string(c.Type, c.Type + std::char_traits<char16_t>::length(c.Type));
    EXPECT_EQ(KindGroupMask(ParseKindName(c.Type)), c.Mask);
  }
  for (int k = 0; k < kXylKindCount; ++k) {
    // The name table may hold null for a kind that has no name in the text, so such a slot is
    // passed over; every name that exists must parse back to its own index.
    if (kXylKindNames[k]) {
      EXPECT_EQ(ParseKindName(kXylKindNames[k]), k);
    }
  }
}

TEST(XylKinds, AnImageBlockWithAnimationReadsAsAnimatedImage) {
  auto props = core::New<TXylObjectProps>();
  props->ReadKind(Block(u"Pic", {"AnimEnable=1"}, u"Image").Get());
  EXPECT_EQ(props->Kind, xkAniImage);
  // The same set is read three times on purpose: the second read has to take the kind back from
  // animated image to plain image, so nothing of the earlier read may stick. A text with the same
  // AnimEnable entry stays a text, because the entry refines the kind Image alone.
  props->ReadKind(Block(u"Pic", {"AnimEnable=0"}, u"Image").Get());
  EXPECT_EQ(props->Kind, xkImage);
  props->ReadKind(Block(u"Txt", {"AnimEnable=1"}, u"Text").Get());
  EXPECT_EQ(props->Kind, xkText);
}

TEST(XylParamRefs, DestinationsOfModifiers) {
  struct TCase {
    const char16_t* Text;
    int Group, Param;
  };
  // A reference names a parameter, a whole group or a group's time. Pos.T and plain Pos both give
  // group 1 with parameter -1, while Angle and Blur are group names that are also parameters and
  // give 6 and 11. The time suffix is a single T in either case right after the group: Pos.Tx,
  // Scale.Y.T and .T are refused with group -1.
  const TCase cases[] = {
      {u"Opacity", 0, 0},  {u"opacity", 0, 0},     {u"Pos.X", 1, 1},       {u"pos.y", 1, 2},
      {u"Pos.Z", 1, 3},    {u"Pos.T", 1, -1},      {u"Pos.t", 1, -1},      {u"Frame.t", 7, -1},
      {u"Color.T", 6, -1}, {u"Frame.S", 7, 12},    {u"Angle", 3, 6},       {u"Angle.X", 3, 7},
      {u"Blur", 5, 5 + 6}, {u"Pos", 1, -1},        {u"Center.Y", 4, 10},   {u"Pos.W", -1, -1},
      {u"Pos.", -1, -1},   {u"Pos.Tx", -1, -1},    {u"Scale.Y.T", -1, -1}, {u"", -1, -1},
      {u".T", -1, -1},     {u"Opacity.X", -1, -1}, {u"Angle.Y", 3, 8},
  };
  for (const TCase& c : cases) {
    // 99 is no valid parameter, so a call that accepts the reference but forgets to store the
    // parameter shows up. For a refused reference the parameter isn't compared, and callers should
    // look at the group first.
    int32_t param = 99;
    const int32_t group = ParseParamRef(c.Text, param);
    const std::string name(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(group, c.Group) << name;
    if (group >= 0) {
      EXPECT_EQ(param, c.Param) << name;
    }
  }
  // The length decides how much of the text is compared: the first 3 characters of Position spell
  // Pos and match group 1, while 4 characters of Pos take in the terminating zero and match
  // nothing. This lets a parser look up a part of a longer reference without copying it.
  EXPECT_EQ(FindGroup(u"Position", 3), 1);
  EXPECT_EQ(FindGroup(u"Pos", 4), -1);
  // The search stays inside the group it is given. Scale.X is parameter 4 of group 2, so asking
  // for it in group 1 gives -1 even though the name exists in the table.
  EXPECT_EQ(FindGroupParam(1, u"Scale.X"), -1);
  EXPECT_EQ(FindGroupParam(2, u"scale.x"), 4);
}

// A property set of a kind and timing with one keyframe loaded from Keys.
struct TKeyFixture {
  core::TRef<TXylObjectProps> Props = core::New<TXylObjectProps>();
  core::TRef<TXylKeyFrame> Key = core::New<TXylKeyFrame>();
  core::TRef<ini::TIniObject> Node;
  TKeyFixture(const std::vector<std::string>& Keys, uint8_t Kind = xkImage, int32_t Duration = 6000,
              int32_t Incoming = 1000, int32_t Outgoing = 500) {
    // The kind, the duration and the two effect times go into the set, and the set is made the
    // owner, before the keyframe is loaded. Loading masks the groups by the owner's kind and turns
    // an origin into an absolute time with the owner's timing, so a later assignment would come
    // too late for both.
    Props->Kind = Kind;
    Props->Duration = Duration;
    Props->Incoming() = Incoming;
    Props->Outgoing() = Outgoing;
    Key->Owner = Props.Get();
    Node = Block(u"KeyPoint1", Keys, u"KeyPoint");
    Key->LoadFromIni(Node.Get());
  }
  // The keyframe was never added to the set's own list; its owner was set by hand above, so it is
  // taken back by hand before the members are released, which happens in reverse order: node,
  // keyframe, set.
  ~TKeyFixture() { Key->Owner = nullptr; }
  float Value(int32_t Param) {
    // Starts at -1 so that a GetValue that leaves its output alone can be told from one that
    // writes a 0. The returned flag is dropped here; tests that care whether the group is defined
    // call GetValue themselves.
    float v = -1;
    Key->GetValue(Param, v);
    return v;
  }
};

TEST(XylKeyFrames, LoadingTable) {
  struct TCase {
    const char* What;
    std::vector<std::string> Keys;
    uint8_t Kind;
    double Time;
    uint32_t Groups;
    float PosX, PosY, CenterX, CenterY;
  };
  // With a duration of 6000, 1000 in and 500 out, the origins give: SlideEnd 6000 + 1500 = 7500
  // (the .7 is dropped), PrevEffectEnd 1000 + 250 = 1250, NextEffectBegin 6000 - 500 - 100 = 5400.
  // An unknown origin counts from 0. 4294968296 is 2^32 + 1000: cut to 32 bits it would pass for
  // 1000, so the expected 0 shows that it is refused and not wrapped. Malformed groups mean all
  // groups the kind allows.
  const TCase cases[] = {
      {"nothing", {}, xkImage, 0, 0xFF, 0, 0, 0, 0},
      {"pair 5", {"Position=5"}, xkImage, 0, 0xFF, 5, 0, 0, 0},
      {"pair ,7", {"Position=,7"}, xkImage, 0, 0xFF, 0, 7, 0, 0},
      {"pair empty", {"Position="}, xkImage, 0, 0xFF, 0, 0, 0, 0},
      {"pair unreadable", {"CenterPos=x,2.5"}, xkImage, 0, 0xFF, 0, 0, 0, 2.5f},
      {"pair beyond float", {"Position=1e300,-1e300"}, xkImage, 0, 0xFF, 0, 0, 0, 0},
      {"pair of three", {"CenterPos=1,2,3"}, xkImage, 0, 0xFF, 0, 0, 1, 2},
      {"SlideEnd 1500.7", {"Origin=SlideEnd", "Time=1500.7"}, xkImage, 7500, 0xFF, 0, 0, 0, 0},
      {"PrevEffectEnd", {"Origin=preveffectend", "Time=250"}, xkImage, 1250, 0xFF, 0, 0, 0, 0},
      {"NextEffectBegin", {"Origin=NextEffectBegin", "Time=-100"}, xkImage, 5400, 0xFF, 0, 0, 0, 0},
      {"unknown origin", {"Origin=Middle", "Time=20"}, xkImage, 20, 0xFF, 0, 0, 0, 0},
      {"malformed time", {"Time=1x"}, xkImage, 0, 0xFF, 0, 0, 0, 0},
      {"time beyond 32 bits", {"Time=4294968296"}, xkImage, 0, 0xFF, 0, 0, 0, 0},
      {"time just in 32 bits", {"Time=2147483647"}, xkImage, 2147483647.0, 0xFF, 0, 0, 0, 0},
      {"time below 32 bits", {"Time=-2147483649"}, xkImage, 0, 0xFF, 0, 0, 0, 0},
      {"malformed grps", {"grps=x"}, xkText, 0, 0x7F, 0, 0, 0, 0},
      {"grps masked", {"grps=255"}, xkBox, 0, 0x3F, 0, 0, 0, 0},
      {"splitter", {"grps=255"}, xkSplitter, 0, 0, 0, 0, 0, 0},
      {"stencil", {"grps=3"}, xkMaskStencil, 0, 0, 0, 0, 0, 0},
      {"content", {}, xkMaskContent, 0, 0, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    TKeyFixture f(c.Keys, c.Kind);
    EXPECT_EQ(f.Key->Time, c.Time) << c.What;
    EXPECT_EQ(f.Key->Groups, c.Groups) << c.What;
    // StoredValue returns what was parsed whether or not the keyframe defines the group, so the
    // pairs can be checked in every case, even for the kinds whose mask is 0. A missing or
    // unreadable half of a pair takes its default without harming the other half.
    EXPECT_EQ(f.Key->StoredValue(xpPosX), c.PosX) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpPosY), c.PosY) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpCenterX), c.CenterX) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpCenterY), c.CenterY) << c.What;
  }
}

TEST(XylKeyFrames, SingleValuesDefaultsAndUndefinedGroups) {
  // The mask 1 defines opacity alone. ScaleX is not a number and 3e39 lies past the largest float,
  // about 3.4e38, so both fall back to the table default of 100 instead of becoming NaN or
  // infinity.
  TKeyFixture f({"grps=1", "Opacity=25.5", "ScaleX=nan", "Zoom=3e39", "Blur=0.25"});
  EXPECT_EQ(f.Value(xpOpacity), 25.5f);
  // Not defined: the table default whatever the block holds.
  float v = 0;
  EXPECT_FALSE(f.Key->GetValue(xpBlur, v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(f.Key->StoredValue(xpBlur), 0.25f);
  // Unreadable or beyond a float: the default.
  EXPECT_EQ(f.Key->StoredValue(xpScaleX), 100);
  EXPECT_EQ(f.Key->StoredValue(xpFrameS), 100);
  // Valid indices run from 0 to 14. One past the end and one below the start raise an assertion
  // error, so a bad index is a programming fault and not an ordinary "false" answer.
  EXPECT_THROW(f.Key->GetValue(15, v), core::EAssertionFailed);
  EXPECT_THROW(f.Key->SetValue(-1, 0), core::EAssertionFailed);
}

// Values are parsed at load and at SetValue; reading never looks at the text.
TEST(XylKeyFrames, ValuesAreKeptParsed) {
  TKeyFixture f({"grps=255", "Opacity=40", "Position=1,2"});
  // The node's text is edited behind the keyframe's back. The old numbers must still come out
  // until LoadFromIni runs on the block again, which is also the step a caller needs after such an
  // edit.
  f.Node->FindValue(u"Opacity")->SetValue(u"90");
  f.Node->FindValue(u"Position")->SetValue(u"8,9");
  EXPECT_EQ(f.Value(xpOpacity), 40);
  EXPECT_EQ(f.Value(xpPosX), 1);
  f.Key->LoadFromIni(f.Node.Get());
  EXPECT_EQ(f.Value(xpOpacity), 90);
  EXPECT_EQ(f.Value(xpPosY), 9);
}

TEST(XylKeyFrames, SetValueWritesTextAndParsesItBack) {
  TKeyFixture f({"grps=0"}, xkText);
  const int32_t before = f.Props->ChangeCount;
  // Setting a value also defines its group. Starting from grps=0, opacity sets bit 1, position bit
  // 2 and angle bit 8, which makes the "11" seen below. The change counter goes up once for each
  // call, not once for each entry written, hence 4 after four values.
  EXPECT_TRUE(f.Key->SetValue(xpOpacity, 19.0f));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Opacity"), "19");
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"grps"), "1");
  // Writing one half of a pair rewrites the shared entry and leaves the other half as it was. With
  // no Position entry yet, the first half stays empty and reads as its default 0; setting X next
  // keeps the 28.5 already there.
  EXPECT_TRUE(f.Key->SetValue(xpPosY, 28.5f));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Position"), ",28.5");
  EXPECT_EQ(f.Value(xpPosX), 0);
  EXPECT_EQ(f.Value(xpPosY), 28.5f);
  EXPECT_TRUE(f.Key->SetValue(xpPosX, 0.1f));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Position"), "0.1000000014901161,28.5");
  EXPECT_EQ(f.Value(xpPosX), 0.1f);
  // A third is written as 0.333333, which is not the float that was passed in. The keyframe keeps
  // the parsed text and not the argument, so that what plays now and what plays after saving and
  // loading are the same number.
  EXPECT_TRUE(f.Key->SetValue(xpAngle, 1.0f / 3));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Angle"), "0.333333");
  // The value kept is what a reload of the text gives.
  EXPECT_EQ(f.Value(xpAngle), 0.333333f);
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"grps"), "11");
  EXPECT_EQ(f.Props->ChangeCount, before + 4);
  // Group 7 is not a text's.
  EXPECT_TRUE(f.Key->SetValue(xpFrameS, 50));
  EXPECT_EQ(f.Key->Groups, 11u | 0x80u);
}

TEST(XylKeyFrames, NonFiniteValuesAreRefusedAndLogged) {
  TLogCapture log;
  TKeyFixture f({"grps=1", "Opacity=40", "Position=1,2"});
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  // Three bad values on two parameters make the six log lines counted below. The refusal comes
  // before anything is touched: position was not defined by grps=1, and its bit must stay off even
  // though a value for it was offered.
  for (float v : bad) {
    EXPECT_FALSE(f.Key->SetValue(xpOpacity, v));
    EXPECT_FALSE(f.Key->SetValue(xpPosX, v));
  }
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Opacity"), "40");
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Position"), "1,2");
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"grps"), "1");
  EXPECT_EQ(f.Value(xpOpacity), 40);
  EXPECT_EQ(log.Count("not a finite number"), 6);
}

TEST(XylKeyFrames, KindsWithoutKeyFramesTakeNoValuesOrGroups) {
  // The three kinds whose group mask is 0. SetValue answers false and must not leave an Opacity
  // entry in the block, and SetGroups(3) is masked down to 0, so such a keyframe can't gain a
  // group by either way.
  for (uint8_t kind : {xkSplitter, xkMaskStencil, xkMaskContent}) {
    TKeyFixture f({"grps=255"}, kind);
    EXPECT_FALSE(f.Key->SetValue(xpOpacity, 5));
    f.Key->SetGroups(3);
    EXPECT_EQ(f.Key->Groups, 0u);
    EXPECT_EQ(f.Node->FindValue(u"Opacity"), nullptr);
  }
}

TEST(XylKeyFrames, SetGroupsMasksAndWritesOnlyOnChange) {
  TKeyFixture f({"grps=1"}, xkBox);
  const int32_t before = f.Props->ChangeCount;
  f.Key->SetGroups(0xFF);
  EXPECT_EQ(f.Key->Groups, 0x3Fu);
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"grps"), "63");
  // The request is masked before it is compared: 0x7F & 0x3F is 0x3F, which the keyframe already
  // has, so there is no write and no second count. Comparing before masking would report a change
  // each time.
  f.Key->SetGroups(0x7F);
  EXPECT_EQ(f.Props->ChangeCount, before + 1);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

using test_support::Document;

// An object block "Obj:Image" with the given keyframes ("time:key=v;key=v").
core::TRef<ini::TIniFile> KeyDocument(const std::vector<std::vector<std::string>>& Keys,
                                      const char* Type = "Image") {
  // Builds the block as text lines so that the real parser is part of each test. Keyframe blocks
  // are numbered in the order given, not in time order, which lets a test write them out of order
  // on purpose.
  std::vector<std::string> lines = {std::string("object Obj:") + Type, "  GUID={OBJ}"};
  int n = 1;
  for (const std::vector<std::string>& key : Keys) {
    lines.push_back("  object KeyPoint" + std::to_string(n++) + ":KeyPoint");
    // Each entry goes in as a line of its own, unchecked. That is how tests nest a modifier in a
    // keyframe: they pass "object Ease:Mod", its dst and fn lines and an "end" as if they were
    // entries.
    for (const std::string& kv : key) lines.push_back("    " + kv);
    lines.push_back("  end");
  }
  lines.push_back("end");
  return Document(lines);
}

core::TRef<TXylObjectProps> LoadProps(ini::TIniFile* Doc, int32_t Duration = 2000) {
  auto props = core::New<TXylObjectProps>();
  // Both effect times are 0, so PrevEffectEnd falls on the slide's begin and NextEffectBegin on
  // its end. Tests that need distinct anchors call LoadFromIni directly with their own timing.
  props->LoadFromIni(Doc->FindObject(u"Obj"), Duration, 0, 0);
  return props;
}

TEST(XylObjectProps, EvaluationTable) {
  struct TCase {
    const char* What;
    std::vector<std::vector<std::string>> Keys;
    double Time;
    int32_t Param;
    float Expected;
  };
  // The masks matter more than the times. In twoKeys position is defined by the second keyframe
  // alone, so it is 50 at every time, even at 0. In stepOver the middle keyframe defines just
  // position, so opacity runs straight from 0 at 0 to 100 at 2000 and is 25 at 500; stopping at
  // the middle keyframe would give another curve.
  const std::vector<std::vector<std::string>> twoKeys = {
      {"Time=0", "grps=1", "Opacity=0"}, {"Time=1000", "grps=3", "Opacity=100", "Position=50,0"}};
  const std::vector<std::vector<std::string>> stepOver = {{"Time=0", "grps=1", "Opacity=0"},
                                                          {"Time=1000", "grps=2", "Position=7,8"},
                                                          {"Time=2000", "grps=1", "Opacity=100"}};
  // Frame offsets don't blend in a straight line while the zoom changes. A plain blend of 0 and 50
  // would give 12.5 at 250, but 50 is expected there and at 500. This fits weighing each offset by
  // its zoom beyond 100: (0 x 0 x 0.75 + 50 x 100 x 0.25) / 25 = 50. At time 0 nothing overhangs
  // and the left value 0 stands.
  const std::vector<std::vector<std::string>> zoomPan = {{"Time=0", "grps=128", "Zoom=100", "OffsX=0"},
                                                         {"Time=1000", "grps=128", "Zoom=200", "OffsX=50"}};
  const TCase cases[] = {
      {"no keyframes: opacity", {}, 500, xpOpacity, 100},
      {"no keyframes: scale", {}, -5, xpScaleY, 100},
      {"no keyframes: zoom", {}, 1e9, xpFrameS, 100},
      {"no keyframes: angle", {}, 100, xpAngleX, 0},
      {"one keyframe, before", {{"Time=1000", "grps=1", "Opacity=30"}}, 0, xpOpacity, 30},
      {"one keyframe, after", {{"Time=1000", "grps=1", "Opacity=30"}}, 1900, xpOpacity, 30},
      {"one keyframe, other group", {{"Time=1000", "grps=1", "ScaleX=30"}}, 1900, xpScaleX, 100},
      {"0 and 1000: opacity at 500", twoKeys, 500, xpOpacity, 50},
      {"0 and 1000: Pos.X at 500", twoKeys, 500, xpPosX, 50},
      {"0 and 1000: Pos.X at 0", twoKeys, 0, xpPosX, 50},
      {"0 and 1000: clamped at 3000", twoKeys, 3000, xpOpacity, 100},
      {"0 and 1000: before the slide", twoKeys, -300, xpOpacity, 0},
      {"stepped over at 500", stepOver, 500, xpOpacity, 25},
      {"stepped over at 1000", stepOver, 1000, xpOpacity, 50},
      {"stepped over at 1500", stepOver, 1500, xpOpacity, 75},
      {"stepped over: Pos.Y", stepOver, 1500, xpPosY, 8},
      {"overhang at 250", zoomPan, 250, xpFrameX, 50},
      {"overhang at 500", zoomPan, 500, xpFrameX, 50},
      {"overhang at 0", zoomPan, 0, xpFrameX, 0},
      {"overhang: zoom at 500", zoomPan, 500, xpFrameS, 150},
      {"splitter keeps defaults",
       {{"Time=0", "Opacity=10"}, {"Time=1000", "Opacity=20"}},
       500,
       xpOpacity,
       100},
  };
  for (const TCase& c : cases) {
    auto doc = KeyDocument(c.Keys);
    auto props = LoadProps(doc.Get());
    // The splitter case is picked out by its text, so that text must keep the word. Its block is
    // turned into a Splitter and loaded again over the set that was an image before; both
    // keyframes then define nothing and opacity stays at its default of 100.
    if (std::string(c.What).find("splitter") != std::string::npos) {
      doc->FindObject(u"Obj")->SetValue(u"Splitter");
      props->LoadFromIni(doc->FindObject(u"Obj"), 2000, 0, 0);
    }
    props->UpdateToTime(c.Time, false);
    EXPECT_FLOAT_EQ(props->Values[c.Param], c.Expected) << c.What;
  }
}

TEST(XylObjectProps, BracketsShorterThanATenThousandthHold) {
  auto doc = KeyDocument({{"Time=0", "grps=1", "Opacity=0"}, {"Time=1", "grps=1", "Opacity=100"}});
  auto props = LoadProps(doc.Get());
  // Loading drops the fraction of a time, so a bracket this short can be made just through
  // SetTime. The set is then told that its keyframes changed, since its brackets were built for
  // the old times.
  props->KeyFrame(1)->SetTime(0.00005);
  props->KeyFramesChanged(false);
  props->UpdateToTime(0.00002, false);
  // The bracket from 0 to 0.00005 would have a reciprocal of 20000. It is held at 0 instead, so
  // the fraction stays 0 and the left value shows until the time passes the second keyframe. This
  // keeps two keyframes at practically the same time from dividing by nearly nothing.
  EXPECT_EQ(props->Values[xpOpacity], 0);
  EXPECT_EQ(props->Cursor(xgOpacity).Reciprocal, 0);
  props->UpdateToTime(0.00006, false);
  EXPECT_EQ(props->Values[xpOpacity], 100);
  EXPECT_TRUE(std::isfinite(props->Cursor(xgOpacity).Fraction));
}

// The cursors give the same values whichever way the time moves.
TEST(XylObjectProps, SteppingInAnyOrderMatchesAFreshEvaluation) {
  auto doc = KeyDocument({{"Time=0", "grps=255", "Opacity=0", "Position=1,2"},
                          {"Time=300", "grps=2", "Position=-5,9"},
                          {"Time=700", "grps=1", "Opacity=70"},
                          {"Time=700", "grps=4", "ScaleX=10"},
                          {"Time=1200", "grps=3", "Opacity=20", "Position=4,4"},
                          {"Time=1900", "grps=255", "Opacity=90", "ScaleX=200"}});
  auto stepped = LoadProps(doc.Get());
  uint32_t seed = 7;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The times run from -200 to 2399.9 in tenths and jump about at random, so the cursors have to
    // search forwards and backwards and also past both ends of the keyframes at 0 and 1900. The
    // seed is fixed, so a failure comes back at the same step.
    const double t = double(seed % 26000) / 10 - 200;
    stepped->UpdateToTime(t, false);
    auto fresh = LoadProps(doc.Get());
    fresh->UpdateToTime(t, false);
    // Exact equality is asked for, not closeness: a cursor that arrived from another side must
    // have the same bracket and do the same arithmetic as one that has just been built. Any
    // shortcut that builds up error from step to step fails here.
    for (int p = 0; p < kXylParamCount; ++p) ASSERT_EQ(stepped->Values[p], fresh->Values[p]) << t << " " << p;
    for (int g = 0; g < kXylGroupCount; ++g) {
      ASSERT_EQ(stepped->Cursor(g).Fraction, fresh->Cursor(g).Fraction) << t << " " << g;
    }
  }
}

TEST(XylObjectProps, ModifiersRewriteTimesAndValues) {
  auto doc = Document({"object Obj:Image",
                       "  GUID={OBJ}",
                       "  object KeyPoint1:KeyPoint",
                       "    Time=0",
                       "    grps=3",
                       "    Opacity=0",
                       "    object Ease:Mod",
                       "      dst=Opacity.T",
                       "      fn=value*value",
                       "    end",
                       "    object Follow:Mod",
                       "      dst=Pos.Y",
                       "      fn=Opacity/2",
                       "    end",
                       "  end",
                       "  object KeyPoint2:KeyPoint",
                       "    Time=1000",
                       "    grps=3",
                       "    Opacity=100",
                       "  end",
                       "end"});
  auto props = LoadProps(doc.Get());
  EXPECT_EQ(props->KeyFrame(0)->ModifierCount(), 2);
  EXPECT_TRUE(props->KeyFrame(0)->GroupHasModifiers(xgPos));
  // At 500 the raw fraction is 0.5. Ease squares it to 0.25, so opacity blends to 25, and Follow
  // then reads that opacity and gives 12.5 for Pos.Y. The formula sees the eased opacity and not
  // the 50 of a plain blend, so opacity must be settled before Pos.Y is computed.
  props->UpdateToTime(500, false);
  EXPECT_DOUBLE_EQ(props->Cursor(xgOpacity).Fraction, 0.25);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 25);
  EXPECT_FLOAT_EQ(props->Values[xpPosY], 12.5f);
  // A reload of the same blocks keeps the modifiers.
  TXylObjectMod* ease = props->KeyFrame(0)->GroupMod(xgOpacity);
  props->LoadFromIni(doc->FindObject(u"Obj"), 2000, 0, 0);
  EXPECT_EQ(props->KeyFrame(0)->GroupMod(xgOpacity), ease);
}

// Keyframes of all groups, one group's time eased: that group alone moves
// by its eased fraction.
TEST(XylObjectProps, TimeModifierOnKeyFramesOfAllGroups) {
  auto doc = Document({"object Obj:Image",
                       "  object KeyPoint1:KeyPoint",
                       "    Time=0",
                       "    Opacity=0",
                       "    Position=0,10",
                       "    Zoom=100",
                       "    OffsX=0",
                       "    object Ease:Mod",
                       "      dst=Pos.T",
                       "      fn=value*value",
                       "    end",
                       "  end",
                       "  object KeyPoint2:KeyPoint",
                       "    Time=1000",
                       "    Opacity=100",
                       "    Position=100,20",
                       "    Zoom=200",
                       "    OffsX=50",
                       "  end",
                       "end"});
  auto props = LoadProps(doc.Get());
  props->UpdateToTime(500, false);
  // Without a grps entry both keyframes define all groups, which invites sharing one bracket and
  // one fraction. Position must still go by 0.25 (X = 25, Y = 10 + 10 x 0.25 = 12.5) while opacity
  // and zoom go by 0.5, so an eased group needs a fraction of its own.
  EXPECT_DOUBLE_EQ(props->Cursor(xgPos).Fraction, 0.25);
  EXPECT_DOUBLE_EQ(props->Cursor(xgOpacity).Fraction, 0.5);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 50);
  EXPECT_FLOAT_EQ(props->Values[xpPosX], 25);
  EXPECT_FLOAT_EQ(props->Values[xpPosY], 12.5f);
  EXPECT_FLOAT_EQ(props->Values[xpFrameS], 150);
  EXPECT_FLOAT_EQ(props->Values[xpFrameX], 50);  // the overhang formula
  props->UpdateToTime(1500, false);
  EXPECT_FLOAT_EQ(props->Values[xpPosX], 100);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 100);
}

TEST(XylObjectProps, ParamGetters) {
  auto props = core::New<TXylObjectProps>();
  // Offsets in the text count from 0: 2 with length 5 is Pos.X and 8 with length 5 is Frame. The
  // text has 13 characters, so 10 with length 5 runs past its end and must be refused and not
  // read.
  const auto text = core::TByteString::FromString("x+Pos.X*Frame");
  auto field = MakeParamGetter(props.Get(), text, 2, 5, false);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->Name.View(), "Pos.X");
  auto* getter = static_cast<TParamGetter*>(field.Get());
  getter->SetValue(12.5);
  EXPECT_EQ(props->Values[xpPosX], 12.5f);
  EXPECT_EQ(getter->GetValue(), 12.5);
  getter->SetValue(1e300);  // beyond a float: left alone
  EXPECT_EQ(props->Values[xpPosX], 12.5f);
  // The last argument chooses what the name is looked up as. With true it must be a group, and the
  // getter then reads and writes that group's fraction instead of a value; a group name without
  // true, or a parameter name with it, gives no getter.
  auto time = MakeParamGetter(props.Get(), text, 8, 5, true);
  ASSERT_TRUE(time);
  static_cast<TParamGetter*>(time.Get())->SetValue(0.5);
  EXPECT_EQ(props->Cursor(xgFrame).Fraction, 0.5);
  EXPECT_FALSE(MakeParamGetter(props.Get(), text, 8, 5, false));  // "Frame" is no parameter
  EXPECT_FALSE(MakeParamGetter(props.Get(), text, 2, 5, true));   // "Pos.X" is no group
  EXPECT_FALSE(MakeParamGetter(props.Get(), text, 10, 5, true));  // out of the text
  EXPECT_FALSE(MakeParamGetter(nullptr, text, 2, 5, false));
}

// A scene object that records its end.
class TWatchedObject : public core::TRefObject {
 public:
  // The flag belongs to the caller and is written when the object ends, so it must outlive the
  // object.
  explicit TWatchedObject(bool* Gone) : Gone_(Gone) {}

 protected:
  void Dispose() override {
    *Gone_ = true;
    core::TRefObject::Dispose();
  }

 private:
  bool* Gone_;
};

std::vector<std::string> TreeLines(const std::vector<std::string>& Guids) {
  std::vector<std::string> lines = {"object Root:Frame", "  GUID={ROOT}"};
  for (const std::string& g : Guids) {
    lines.push_back("  object C" + g + ":Text");
    // The name "none" stands for a child without a GUID entry; any other name becomes both part of
    // the block's name and its GUID. Passing the same name twice makes two blocks with one GUID,
    // which the duplicate test below relies on.
    if (g != "none") lines.push_back("    GUID={" + g + "}");
    lines.push_back("    object KeyPoint1:KeyPoint");
    lines.push_back("      Opacity=" + std::to_string(g.size()));
    lines.push_back("    end");
    lines.push_back("  end");
  }
  lines.push_back("end");
  return lines;
}

TEST(XylObjectProps, ReloadMatchesChildrenByGuid) {
  for (const bool many : {false, true}) {
    std::vector<std::string> first = {"a", "b", "c"}, second = {"c", "a", "d"};
    // The short and the long lists aim at both ways of matching children, the plain search and the
    // hashed one. In the second list b is missing, d is new and the others have changed places, so
    // keeping, making, dropping and moving sets all happen in one reload.
    if (many) {
      first = {"a", "b", "c", "e", "f", "g", "h"};
      second = {"h", "g", "f", "d", "e", "a", "c"};
    }
    auto doc = Document(TreeLines(first));
    auto root = core::New<TXylObjectProps>();
    root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
    ASSERT_EQ(root->ChildCount(), int32_t(first.size()));
    std::map<std::string, TXylObjectProps*> sets;
    std::map<std::string, bool> gone;
    for (size_t i = 0; i < first.size(); ++i) {
      TXylObjectProps* child = root->Child(int32_t(i));
      sets[first[i]] = child;
      gone[first[i]] = false;
      // The set gets the one reference to the watched object, so the flag turns true when the set
      // lets it go. The addresses of the flags stay good while more are added, because a std::map
      // doesn't move its elements.
      child->Bind(core::New<TWatchedObject>(&gone[first[i]]));
    }
    auto doc2 = Document(TreeLines(second));
    root->LoadFromIni(doc2->FindObject(u"Root"), 2000, 0, 0);
    ASSERT_EQ(root->ChildCount(), int32_t(second.size()));
    for (size_t i = 0; i < second.size(); ++i) {
      TXylObjectProps* child = root->Child(int32_t(i));
      EXPECT_EQ(child->ParentIndex(), int32_t(i));
      EXPECT_EQ(child->Parent(), root.Get());
      EXPECT_EQ(child->Guid().View(), "{" + second[i] + "}");
      if (sets.count(second[i])) {
        EXPECT_EQ(child, sets[second[i]]) << second[i];
        EXPECT_FALSE(gone[second[i]]);
      }
    }
    // b had a block in the first document and none in the second, so its set is gone by now and
    // its bound object with it. The pointer to it in sets is stale from the reload on and must not
    // be followed.
    EXPECT_TRUE(gone["b"]);
    // The root is released here and not left to the end of the scope: it was declared before the
    // map of flags, so the map would be destroyed first and the dying objects would write into it.
    root.Reset();
    for (auto& [guid, isGone] : gone) EXPECT_TRUE(isGone) << guid;
  }
}

TEST(XylObjectProps, ChildWithoutGuidGetsOne) {
  auto doc = Document(TreeLines({"none", "a"}));
  auto root = core::New<TXylObjectProps>();
  root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
  const std::string written = test_support::Value(doc->FindObject(u"Root")->FindObject(u"Cnone"), u"GUID");
  // Two braces, 32 hex digits and 4 hyphens make 38 characters. The new GUID is written into the
  // block itself, not just kept in the set; without that the next load would find no match and
  // make a new set, losing what is bound to the old one.
  EXPECT_EQ(written.size(), 38u);
  EXPECT_EQ(written.front(), '{');
  EXPECT_EQ(root->Child(0)->Guid().View(), written);
  // The second load finds it again by the written GUID.
  TXylObjectProps* child = root->Child(0);
  root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
  EXPECT_EQ(root->Child(0), child);
}

TEST(XylObjectProps, KeyFramesOutOfOrderAreSortedAndMarked) {
  auto doc = KeyDocument({{"Time=900", "grps=1", "Opacity=90"}, {"Time=100", "grps=1", "Opacity=10"}});
  auto props = LoadProps(doc.Get());
  EXPECT_EQ(props->KeyFrame(0)->Time, 100);
  EXPECT_EQ(props->KeyFrame(0)->Index, 0);
  // Sorting happens in memory at load, while the blocks in the document keep their old order until
  // they are written. The load itself therefore leaves one change that hasn't been acknowledged:
  // ChangeCount is 1 and AckCount still 0.
  EXPECT_TRUE(props->BlockOrderDirty());
  EXPECT_EQ(props->ChangeCount, 1);
  EXPECT_EQ(props->AckCount, 0);
  props->UpdateToTime(500, false);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 50);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// KeyPoint1 has the mask 127, so it defines groups 0 to 6 and not the frame group; KeyPoint2
// defines opacity alone. With 1000 ms in, PrevEffectEnd plus 250 puts the second keyframe at 1250,
// which is the time its block shows after writing.
const std::vector<std::string> kTitleBlock = {"object Title:Text",
                                              "  GUID={7A0D3C52-1B44-4F7E-9C21-5E8A6B0F3D19}",
                                              "  DeltaTime1=500",
                                              "  object KeyPoint1:KeyPoint",
                                              "    Origin=SlideBegin",
                                              "    Time=0",
                                              "    grps=127",
                                              "    Opacity=0",
                                              "    Position=0,28.5",
                                              "    ScaleX=19",
                                              "    ScaleY=19",
                                              "  end",
                                              "  object KeyPoint2:KeyPoint",
                                              "    Origin=PrevEffectEnd",
                                              "    Time=250",
                                              "    grps=1",
                                              "    Opacity=100",
                                              "  end",
                                              "end"};

// The block after AddKeyFrame(750) and WriteKeyFrames on a 6000 ms slide with
// 1000 ms in and 500 ms out.
const char* const kTitleAfterAdd = R"(object Title:Text
  GUID={7A0D3C52-1B44-4F7E-9C21-5E8A6B0F3D19}
  DeltaTime1=500
  object KeyPoint1:KeyPoint
    Origin=SlideBegin
    Time=0
    grps=127
    Opacity=0
    Position=0,28.5
    ScaleX=19
    ScaleY=19
  end
  object KeyPoint2:KeyPoint
    Opacity=0
    grps=0
    Position=0,28.5
    ZPos=0
    ScaleX=19
    ScaleY=19
    Angle=0
    AngleX=0
    AngleY=0
    CenterPos=0,0
    Blur=0
    Zoom=100
    OffsX=0
    OffsY=0
    Origin=SlideBegin
    Time=750
  end
  object KeyPoint3:KeyPoint
    Origin=SlideBegin
    Time=1250
    grps=1
    Opacity=100
  end
end
)";

std::string SavedText(ini::TIniFile* Doc) {
  std::string text(Doc->SaveToBytes(false).View());
  std::string out;
  for (char ch : text) {
    // Carriage returns are dropped so that the saved text can be compared with the raw string
    // above, whose lines end in a plain line feed.
    if (ch != '\r') out += ch;
  }
  return out;
}

TEST(XylKeyFrameWriting, AddedKeyFrameIsWrittenInTimeOrder) {
  auto doc = Document(kTitleBlock);
  auto props = core::New<TXylObjectProps>();
  props->LoadFromIni(doc->FindObject(u"Title"), 6000, 1000, 500);
  // Without a template the new keyframe takes the set's current values and defines no group. No
  // update has run since the load, so these are the values at the first keyframe: opacity 0,
  // position 0,28.5 and scale 19. The blend at 750 would have an opacity of 60, so a caller who
  // wants that must move the set to the time first.
  TXylKeyFrame* added = props->AddKeyFrame(750, nullptr);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->Index, 1);
  EXPECT_EQ(added->Groups, 0u);
  props->WriteKeyFrames(true, true);
  EXPECT_EQ(SavedText(doc.Get()), kTitleAfterAdd);
  // Written again, nothing changes; loaded again, the same keyframes.
  props->WriteKeyFrames(true, true);
  EXPECT_EQ(SavedText(doc.Get()), kTitleAfterAdd);
  props->LoadFromIni(doc->FindObject(u"Title"), 6000, 1000, 500);
  ASSERT_EQ(props->KeyFrameCount(), 3);
  EXPECT_EQ(props->KeyFrame(1)->Time, 750);
  EXPECT_EQ(props->KeyFrame(2)->Time, 1250);
}

TEST(XylKeyFrameWriting, AnchorsAndFixedOrigins) {
  auto doc = KeyDocument({{"Time=0"},
                          {"Origin=PrevEffectEnd", "Time=0"},
                          {"Origin=NextEffectBegin", "Time=0"},
                          {"Origin=SlideEnd", "Time=0"},
                          {"Origin=SlideEnd", "Time=-1"}});
  auto props = core::New<TXylObjectProps>();
  props->LoadFromIni(doc->FindObject(u"Obj"), 6000, 1000, 500);
  props->WriteKeyFrames(false, false);
  // The anchors of this slide are 0, 1000, 5500 and 6000. A time exactly on an anchor is written
  // as that origin with 0; any other is counted from the slide's begin, so SlideEnd -1 becomes
  // SlideBegin 5999. The last two blocks lie at 6000 and 5999, and sorting swaps them, which is
  // why the SlideBegin entry comes fourth.
  const char* origins[] = {"SlideBegin", "PrevEffectEnd", "NextEffectBegin", "SlideBegin", "SlideEnd"};
  const char* times[] = {"0", "0", "0", "5999", "0"};
  for (int k = 0; k < 5; ++k) {
    ini::TIniList* block = props->KeyFrame(k)->Block();
    EXPECT_EQ(test_support::Value(block, u"Origin"), origins[k]) << k;
    EXPECT_EQ(test_support::Value(block, u"Time"), times[k]) << k;
  }
  // Rescaled without keeping anchors: every time from the slide's begin.
  props->RescaleTimes(12000, 2000, 1000, 2, false);
  props->WriteKeyFrames(false, false);
  EXPECT_EQ(test_support::Value(props->KeyFrame(4)->Block(), u"Origin"), "SlideBegin");
  EXPECT_EQ(test_support::Value(props->KeyFrame(4)->Block(), u"Time"), "12000");
}

TEST(XylKeyFrameWriting, NonFiniteTimesAreNotWritten) {
  TLogCapture log;
  auto doc = KeyDocument({{"Time=100"}, {"Time=200"}});
  auto props = LoadProps(doc.Get());
  // The times are set without telling the set to sort again, so both keyframes keep their places
  // for the checks below. Each refused time leaves the old Time entry standing, so the document
  // can still be loaded after a bad value got into memory.
  props->KeyFrame(1)->SetTime(std::numeric_limits<double>::quiet_NaN());
  props->KeyFrame(0)->SetTime(std::numeric_limits<double>::infinity());
  props->TimeScale = 1e-320;  // folding the scale overflows to infinity
  props->SetDeltaTime(0, 1000);
  props->WriteKeyFrames(false, false);
  EXPECT_EQ(test_support::Value(props->KeyFrame(0)->Block(), u"Time"), "100");
  EXPECT_EQ(test_support::Value(props->KeyFrame(1)->Block(), u"Time"), "200");
  EXPECT_EQ(doc->FindObject(u"Obj")->FindValue(u"DeltaTime1"), nullptr);
  // One line for each keyframe time and one for the delta time, whose entry must not even be
  // created in the block.
  EXPECT_EQ(log.Count("not a finite number"), 3);
}

TEST(XylKeyFrameWriting, RescaleTable) {
  struct TCase {
    float Scale;
    double First, Last;
  };
  // Scales that are zero, negative or as small as 0.00005 leave the times alone. Others multiply
  // and round to whole milliseconds: with 0.001, 100 gives 0.1 and so 0, and 1500 gives 1.5 and so
  // 2. The new duration is taken over in all cases, as the last check shows.
  const TCase cases[] = {{0, 100, 1500},  {-3, 100, 1500},   {0.00005f, 100, 1500},
                         {0.5f, 50, 750}, {1.5f, 150, 2250}, {0.001f, 0, 2}};
  for (const TCase& c : cases) {
    auto doc = KeyDocument({{"Time=100", "grps=1", "Opacity=0"}, {"Time=1500", "grps=1", "Opacity=100"}});
    auto props = LoadProps(doc.Get());
    // The counters are made equal first. If they are still equal afterwards, rescaling has left no
    // change of its own waiting to be acknowledged.
    props->AckCount = props->ChangeCount;
    props->RescaleTimes(4000, 0, 0, c.Scale, true);
    EXPECT_EQ(props->KeyFrame(0)->Time, c.First) << c.Scale;
    EXPECT_EQ(props->KeyFrame(1)->Time, c.Last) << c.Scale;
    EXPECT_EQ(props->AckCount, props->ChangeCount);
    EXPECT_EQ(props->Duration, 4000);
  }
}

TEST(XylKeyFrameWriting, DeltaTimesFoldTheTimeScale) {
  auto doc = Document({"object Obj:Box", "  DeltaTime1=500", "  DeltaTime2=250.4", "end"});
  auto props = LoadProps(doc.Get(), 4000);
  props->RescaleTimes(8000, 0, 0, 2, true);
  // Rescaling leaves the delta times as loaded and keeps the factor in TimeScale; readers
  // multiply. 500 x 2 gives 1000, and 250.4 x 2 = 500.8 rounds to 501, so the object disappears
  // 501 ms before the end, at 7499.
  EXPECT_EQ(props->GetDeltaTime(0), 1000);
  int32_t appear = 0, disappear = 0;
  ASSERT_TRUE(props->GetShowSpan(appear, disappear));
  EXPECT_EQ(appear, 1000);
  EXPECT_EQ(disappear, 8000 - 501);
  // The second argument true folds the factor into the stored delta times and sets TimeScale back
  // to 1. Both must happen together, or the factor would be applied twice to the next reading.
  props->WriteKeyFrames(false, true);
  EXPECT_EQ(props->TimeScale, 1);
  EXPECT_EQ(test_support::Value(doc->FindObject(u"Obj"), u"DeltaTime1"), "1000");
  EXPECT_EQ(test_support::Value(doc->FindObject(u"Obj"), u"DeltaTime2"), "501");
  // The object has a span in which it shows but no keyframes, so asking for the span of its
  // keyframes answers false.
  EXPECT_FALSE(props->GetKeyFrameSpan(appear, disappear));
}

TEST(XylKeyFrameWriting, KindsWithoutKeyFramesAddNone) {
  for (const char* type : {"Splitter", "MaskStencil", "MaskContent"}) {
    auto doc = KeyDocument({{"Time=0", "Opacity=5"}}, type);
    auto props = LoadProps(doc.Get());
    EXPECT_EQ(props->KeyFrame(0)->Groups, 0u) << type;
    EXPECT_EQ(props->AddKeyFrame(100, nullptr), nullptr) << type;
    EXPECT_EQ(props->KeyFrameCount(), 1);
  }
}

TEST(XylKeyFrameWriting, AddKeyFrameTakesTheTemplatesGroups) {
  auto doc =
      KeyDocument({{"Time=0", "grps=1", "Opacity=10"}, {"Time=1000", "grps=5", "Opacity=90", "ScaleX=50"}});
  auto props = LoadProps(doc.Get());
  props->UpdateToTime(500, false);
  // With a template the groups and values come from that keyframe and not from the current blend:
  // opacity is 90 although the set stands at 50 at this time. The time is the one passed in, and
  // the blocks are renumbered at once, so the old KeyPoint2 is now KeyPoint3.
  TXylKeyFrame* key = props->AddKeyFrame(500, props->KeyFrame(1));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Index, 1);
  EXPECT_EQ(key->Groups, 5u);
  float v = 0;
  EXPECT_TRUE(key->GetValue(xpOpacity, v));
  EXPECT_EQ(v, 90);
  EXPECT_EQ(key->StoredValue(xpPosX), 0);
  EXPECT_EQ(test_support::Value(key->Block(), u"Time"), "500");
  EXPECT_EQ(key->Block()->GetNameBytes().View(), "KeyPoint2");
  EXPECT_EQ(props->KeyFrame(2)->Block()->GetNameBytes().View(), "KeyPoint3");
  int32_t first = 0, last = 0;
  ASSERT_TRUE(props->GetKeyFrameSpan(first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1000);
}

TEST(XylKeyFrameWriting, DetachedBlocksAndRenumbering) {
  auto doc = KeyDocument({{"Time=0", "grps=1"}, {"Time=100", "grps=1"}, {"Time=200", "grps=1"}});
  auto props = LoadProps(doc.Get());
  auto only = KeyDocument({{"Time=0"}});
  auto single = LoadProps(only.Get());
  EXPECT_EQ(single->KeyFrame(0)->DetachBlock(), nullptr);  // the last keyframe keeps its block
  // Detaching takes the block out of the document, but the set still lists three keyframes until
  // it is loaded again. Renumbering has to pass over the one without a place in the document, so
  // the third keyframe's block becomes KeyPoint2 and no number is left out.
  core::TRef<ini::TIniItem> detached = props->KeyFrame(1)->DetachBlock();
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->Parent(), nullptr);
  props->RenumberBlocks();
  EXPECT_EQ(props->KeyFrame(0)->Block()->GetNameBytes().View(), "KeyPoint1");
  EXPECT_EQ(props->KeyFrame(2)->Block()->GetNameBytes().View(), "KeyPoint2");
  EXPECT_EQ(props->ReadKeyString(u"GUID", u"-"), u"{OBJ}");
  EXPECT_EQ(props->ReadKeyString(u"Missing", u"-"), u"-");
  EXPECT_TRUE(props->ReadKeyBool(u"Missing", true));
}

TEST(XylKeyFrameWriting, AspectFactors) {
  struct TCase {
    const char* Enable;
    const char* Aspect;
    float W, H, X, Y;
  };
  // 0.01 turns a zoom in percent into a factor, and the aspect stretches one side. A frame of 200
  // x 100 with aspect 1 gives X = 200 / (100 x 1) x 0.01 = 0.02; with aspect 4 the height is the
  // short side and Y = 100 x 4 / 200 x 0.01 = 0.02. When the entry is off, or a width or aspect is
  // 0 or too small to divide by, both stay at 0.01.
  const TCase cases[] = {{"1", "1", 200, 100, 0.02f, 0.01f}, {"1", "4", 200, 100, 0.01f, 0.02f},
                         {"0", "1", 200, 100, 0.01f, 0.01f}, {"1", "0", 200, 100, 0.01f, 0.01f},
                         {"1", "2", 0, 100, 0.01f, 0.01f},   {"1", "1e-300", 200, 100, 0.01f, 0.01f}};
  for (const TCase& c : cases) {
    auto doc = Document({"object Obj:Image", std::string("  EnableAspect=") + c.Enable,
                         std::string("  Aspect=") + c.Aspect, "end"});
    auto props = LoadProps(doc.Get());
    props->ApplyAspect(c.W, c.H);
    EXPECT_FLOAT_EQ(props->FrameZoomX, c.X) << c.Aspect;
    EXPECT_FLOAT_EQ(props->FrameZoomY, c.Y) << c.Aspect;
  }
}

TEST(XylKeyFrameWriting, TreeNodeAndSelectionKeys) {
  auto doc = Document({"object Obj:Box", "  TreeNode=3", "  $SelFrames=1,2", "end"});
  auto props = LoadProps(doc.Get());
  ini::TIniList* block = doc->FindObject(u"Obj");
  EXPECT_EQ(props->TreeNode(), 3);
  core::TByteString sel;
  EXPECT_TRUE(props->GetSelFrames(sel));
  EXPECT_EQ(sel.View(), "1,2");
  // Folding clears the bit 2 of the 3 and leaves 1. That is the default, so the entry is removed
  // instead of being written as 1, and the selection goes with it. Setting the bit 4 next starts
  // from this default and writes 1 | 4 = 5.
  props->SetKeyFramesUnfolded(false);
  EXPECT_EQ(block->FindValue(u"TreeNode"), nullptr);
  EXPECT_EQ(block->FindValue(u"$SelFrames"), nullptr);
  EXPECT_FALSE(props->GetSelFrames(sel));
  EXPECT_TRUE(props->SetTreeNodeFlags(4, true));
  // The answer tells whether anything changed, so setting a flag that is already set gives false.
  EXPECT_FALSE(props->SetTreeNodeFlags(4, true));
  EXPECT_EQ(test_support::Value(block, u"TreeNode"), "5");
  props->SetSelFrames(core::TByteString::FromString("3"));
  EXPECT_EQ(test_support::Value(block, u"$SelFrames"), "3");
  props->SetSelFrames({});
  EXPECT_EQ(block->FindValue(u"$SelFrames"), nullptr);
}

TEST(XylKeyFrameWriting, FindByGuidAndMapToTree) {
  const std::vector<std::string> lines = {"object Root:Frame",
                                          "  object A:Frame",
                                          "    GUID={A}",
                                          "    object B:Text",
                                          "      GUID={B}",
                                          "    end",
                                          "  end",
                                          "  object C:Box",
                                          "    GUID={C}",
                                          "    object B2:Box",
                                          "      GUID={B}",
                                          "    end",
                                          "  end",
                                          "end"};
  auto doc = Document(lines), doc2 = Document(lines);
  auto root = core::New<TXylObjectProps>(), root2 = core::New<TXylObjectProps>();
  root->LoadFromIni(doc->FindObject(u"Root"), 1000, 0, 0);
  root2->LoadFromIni(doc2->FindObject(u"Root"), 1000, 0, 0);
  TXylObjectProps* b = root->FindByGUID(core::TByteString::FromString("{B}"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Name(), u"B");  // the first subtree first
  EXPECT_EQ(root->FindByGUID(core::TByteString::FromString("{C}")), root->Child(1));
  EXPECT_EQ(root->FindByGUID(core::TByteString::FromString("{X}")), nullptr);
  // The GUID {B} occurs in both subtrees, so a search by GUID alone would land under A. The
  // mapping goes by the path of GUIDs from the root and finds the one under C. The two roots match
  // each other as the starting point of that path.
  TXylObjectProps* mapped = root->Child(1)->Child(0)->MapToTree(root2.Get());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped, root2->Child(1)->Child(0));
  EXPECT_EQ(root->MapToTree(root2.Get()), root2.Get());
  EXPECT_EQ(b->MapToTree(nullptr), nullptr);
  // Changing the GUID of A in the second tree breaks the path to B. The result is null even though
  // a set with the GUID {B} still exists there, since one missing step on the way is enough.
  root2->Child(0)->Guid() = core::TByteString::FromString("{Z}");
  EXPECT_EQ(b->MapToTree(root2.Get()), nullptr);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// Random keyframe sets over all groups, evaluated frame by frame (and, for
// every other set, at random times), against scene/tests/data/keyframe_reference.py.
TEST(XylObjectProps, AgainstNumpyEvaluation) {
  // Sets 10 and up draw their group sets from a few, so that groups share
  // their keyframes (all of them in sets 10 and 11).
  constexpr int kSets = 14, kTimes = 1000;
  const uint32_t pools[2][3] = {{255, 0xBF, 255}, {255, 0x03, 0xFC}};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed](uint32_t Range) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of a generator that works modulo a power of two
    // repeat after short periods. Range must not be 0.
    return uint32_t(seed >> 33) % Range;
  };
  auto decimal = [](int32_t Hundredths) {
    // Makes a decimal text from whole hundredths without any floating-point step: -1234 gives
    // -12.34 and 5 gives 0.05. The reference script and the ini blocks get the very same digits,
    // so a difference in the results can't come from the inputs.
    const int32_t a = Hundredths < 0 ? -Hundredths : Hundredths;
    return std::string(Hundredths < 0 ? "-" : "") + std::to_string(a / 100) + "." +
           std::to_string(a % 100 / 10) + std::to_string(a % 10);
  };
  std::string input;
  std::vector<core::TRef<ini::TIniFile>> docs;
  std::vector<int32_t> durations;
  std::vector<std::vector<double>> times;
  for (int s = 0; s < kSets; ++s) {
    const int32_t duration = 1000 + int32_t(next(9000));
    const int keys = 2 + int(next(5));
    input += "set " + std::to_string(duration) + "\n";
    std::vector<std::vector<std::string>> blocks;
    for (int k = 0; k < keys; ++k) {
      // Some at equal times, some beyond the slide's end.
      const int32_t time =
          next(4) == 0 && k > 0 ? int32_t(next(3)) * 500 : int32_t(next(uint32_t(duration + 800)));
      // The first ten sets draw any mask, 0 included. Sets 10 and 11 use masks that differ at most
      // in the colour group, which owns no value; sets 12 and 13 mix full keyframes with ones that
      // define groups 0 and 1 or groups 2 to 7.
      const uint32_t grps = s < 10 ? next(256) : pools[s < 12 ? 0 : 1][next(3)];
      std::vector<std::string> values(kXylParamCount);
      for (int p = 0; p < kXylParamCount; ++p) {
        values[size_t(p)] =
            p == xpFrameS ? decimal(5000 + int32_t(next(35000))) : decimal(int32_t(next(40001)) - 20000);
      }
      input += "key " + std::to_string(time) + " " + std::to_string(grps);
      for (const std::string& v : values) input += " " + v;
      input += "\n";
      blocks.push_back({"Time=" + std::to_string(time), "grps=" + std::to_string(grps),
                        "Opacity=" + values[0], "Position=" + values[1] + "," + values[2],
                        "ZPos=" + values[3], "ScaleX=" + values[4], "ScaleY=" + values[5],
                        "Angle=" + values[6], "AngleX=" + values[7], "AngleY=" + values[8],
                        "CenterPos=" + values[9] + "," + values[10], "Blur=" + values[11],
                        "Zoom=" + values[12], "OffsX=" + values[13], "OffsY=" + values[14]});
    }
    docs.push_back(KeyDocument(blocks));
    durations.push_back(duration);
    std::vector<double> t(kTimes);
    for (int i = 0; i < kTimes; ++i) {
      // Odd sets jump about between 300 ms before the start and about 300 ms after the end, with a
      // random fraction of a millisecond; even sets step evenly from -200 on, as playback does.
      // Both therefore visit the clamped stretches on either side of the keyframes.
      t[size_t(i)] = s % 2 ? double(next(uint32_t(duration + 600))) - 300 + double(next(1000)) / 1000
                           : -200 + i * (double(duration) + 500) / kTimes;
    }
    input += "times";
    for (double v : t) {
      char text[40];
      // Seventeen significant digits are enough to bring a double back bit for bit, so the script
      // evaluates at exactly the same times as the code here. Fewer digits would show up as false
      // mismatches.
      std::snprintf(text, sizeof text, " %.17g", v);
      input += text;
    }
    input += "\n";
    times.push_back(std::move(t));
  }
  const std::string path = ::testing::TempDir() + "keyframe_sets.txt";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  const std::string reference = test_support::RunReference("keyframe_reference.py", "'" + path + "'");
  std::istringstream lines(reference);
  int mismatches = 0;
  for (int s = 0; s < kSets; ++s) {
    auto props = LoadProps(docs[size_t(s)].Get(), durations[size_t(s)]);
    for (int i = 0; i < kTimes; ++i) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << "reference ended at set " << s << " time " << i;
      std::istringstream fields(line);
      props->UpdateToTime(times[size_t(s)][size_t(i)], false);
      // Each line of the reference holds 23 numbers for one set at one time: first the fifteen
      // values, then the eight group fractions. The lines must come in the same order as the two
      // loops walk, sets outside and times inside.
      for (int n = 0; n < kXylParamCount + kXylGroupCount; ++n) {
        std::string field;
        fields >> field;
        const double expected = std::strtod(field.c_str(), nullptr);
        const double got =
            n < kXylParamCount ? double(props->Values[n]) : props->Cursor(n - kXylParamCount).Fraction;
        // The comparison is exact. Every mismatch is counted but just the first ten are reported,
        // so a broken blend doesn't bury the log under hundreds of thousands of lines, and the
        // count is checked at the end.
        if (got != expected && mismatches++ < 10) {
          ADD_FAILURE() << "set " << s << " time " << times[size_t(s)][size_t(i)] << " field " << n << ": "
                        << got << " != " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// A keyframe moved from outside, then re-sorted: values follow the new order
// and the blocks are written in it.
TEST(XylObjectProps, KeyFramesChangedResortsAfterATimeMoved) {
  auto doc = KeyDocument({{"Time=0", "grps=1", "Opacity=0"},
                          {"Time=1000", "grps=1", "Opacity=40"},
                          {"Time=2000", "grps=1", "Opacity=100"}});
  auto props = LoadProps(doc.Get(), 3000);
  props->UpdateToTime(1500, false);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 70);
  TXylKeyFrame* moved = props->KeyFrame(0);
  const int32_t before = props->ChangeCount;
  // SetTime moves the keyframe but leaves the list in its old order; KeyFramesChanged sorts it.
  // Together they count two changes. The order is now 1000 with 40, 2000 with 100 and 2500 with 0.
  moved->SetTime(2500);
  props->KeyFramesChanged(true);
  EXPECT_EQ(props->ChangeCount, before + 2);
  EXPECT_EQ(props->KeyFrame(2), moved);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(props->KeyFrame(k)->Index, k);
  EXPECT_TRUE(props->BlockOrderDirty());
  const struct {
    double Time;
    float Opacity;
  } expected[] = {{500, 40}, {1500, 70}, {2250, 50}, {2900, 0}, {1200, 52}};
  for (const auto& e : expected) {
    props->UpdateToTime(e.Time, false);
    EXPECT_FLOAT_EQ(props->Values[xpOpacity], e.Opacity) << e.Time;
  }
  props->WriteKeyFrames(false, false);
  EXPECT_FALSE(props->BlockOrderDirty());
  ini::TIniList* obj = doc->FindObject(u"Obj");
  // Writing reorders and renames the blocks as well, so the names follow the times again: the
  // keyframe at 1000 is now KeyPoint1, and the moved one has become KeyPoint3 while keeping its
  // own block.
  EXPECT_EQ(test_support::Value(obj->FindObject(u"KeyPoint1"), u"Time"), "1000");
  EXPECT_EQ(test_support::Value(obj->FindObject(u"KeyPoint3"), u"Time"), "2500");
  EXPECT_EQ(obj->FindObject(u"KeyPoint3"), moved->Block());
  // Loaded again from what was written: the same evaluation.
  auto reloaded = LoadProps(doc.Get(), 3000);
  reloaded->UpdateToTime(2250, false);
  EXPECT_FLOAT_EQ(reloaded->Values[xpOpacity], 50);
}

// One keyframe with modifiers: its groups' fractions run from 0 at the
// keyframe to 1 at the slide's end (not clamped beyond it) and are 0 before
// it, whichever way the time moved there; the modifiers run only after it.
TEST(XylObjectProps, SingleKeyFrameFractionsWithModifiers) {
  auto doc = Document({"object Obj:Image",
                       "  object KeyPoint1:KeyPoint",
                       "    Time=1000",
                       "    grps=5",
                       "    Opacity=30",
                       "    ScaleX=30",
                       "    object Ease:Mod",
                       "      dst=Opacity.T",
                       "      fn=value",
                       "    end",
                       "    object Twice:Mod",
                       "      dst=Scale.X",
                       "      fn=value*2",
                       "    end",
                       "  end",
                       "end"});
  auto props = LoadProps(doc.Get(), 2000);
  const struct {
    double Time;
    double Fraction;
    float ScaleX;
  } steps[] = {{500, 0, 30},  {1000, 0, 30},    {1500, 0.5, 60}, {2000, 1, 60},
               {500, 0, 30},  {2500, 1.5, 60},  {999, 0, 30},    {1250, 0.25, 60}};
  for (const auto& s : steps) {
    props->UpdateToTime(s.Time, false);
    EXPECT_DOUBLE_EQ(props->Cursor(xgOpacity).Fraction, s.Fraction) << s.Time;
    EXPECT_FLOAT_EQ(props->Values[xpScaleX], s.ScaleX) << s.Time;
    EXPECT_FLOAT_EQ(props->Values[xpOpacity], 30) << s.Time;
    EXPECT_FLOAT_EQ(props->Values[xpPosX], 0) << s.Time;  // not a group of the keyframe
  }
  // At the slide's end there is no time left to run: the values hold.
  props->LoadFromIni(doc->FindObject(u"Obj"), 1000, 0, 0);
  props->UpdateToTime(1000, false);
  EXPECT_EQ(props->Cursor(xgOpacity).Fraction, 0);
  EXPECT_FLOAT_EQ(props->Values[xpScaleX], 30);
}

// A scene object that, as it goes, lists the sets beside its own and unbinds
// itself, the way an object leaves its parent when it is released.
class TLookingBackObject : public core::TRefObject {
 public:
  TLookingBackObject(TXylObjectProps* Props, std::vector<std::string>* Seen) : Props_(Props), Seen_(Seen) {}

 protected:
  void Dispose() override {
    // The root's GUID is empty at this point, so its entry is written as "root". The part after
    // the colon lists the siblings still reachable through the parent, and stays empty once the
    // link to the parent has been cut.
    std::string seen = Props_->Guid().View().empty() ? "root" : std::string(Props_->Guid().View());
    seen += ":";
    if (const TXylObjectProps* parent = Props_->Parent()) {
      for (int32_t i = 0; i < parent->ChildCount(); ++i) seen += std::string(parent->Child(i)->Guid().View());
    }
    Seen_->push_back(seen);
    // Unbinding from inside its own release calls back into the set that is letting the object go.
    // The set has to stand that, without releasing the object a second time.
    Props_->Bind(nullptr);
    core::TRefObject::Dispose();
  }

 private:
  TXylObjectProps* Props_;
  std::vector<std::string>* Seen_;
};

TEST(XylObjectProps, DisposeWithObjectsThatLookBack) {
  for (const bool reload : {false, true}) {
    auto doc = Document(TreeLines({"a", "b", "c"}));
    auto root = core::New<TXylObjectProps>();
    root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
    std::vector<std::string> seen;
    root->Bind(core::New<TLookingBackObject>(root.Get(), &seen));
    for (int32_t i = 0; i < root->ChildCount(); ++i)
      root->Child(i)->Bind(core::New<TLookingBackObject>(root->Child(i), &seen));
    if (reload) {
      // The sets whose blocks vanished go while the others stay: once from
      // the list of moved sets, once from the end of the list.
      auto doc2 = Document(TreeLines({"b", "a"}));
      root->LoadFromIni(doc2->FindObject(u"Root"), 2000, 0, 0);
      ASSERT_EQ(root->ChildCount(), 2);
      ASSERT_EQ(seen.size(), 1u);
      // When the set of c goes, the parent's list already holds its new content, b and a in the
      // order of the new blocks. The dying object must not see itself or a half-moved list. In the
      // next reload a sees b alone in the same way.
      EXPECT_EQ(seen[0], "{c}:{b}{a}");
      auto doc3 = Document(TreeLines({"b"}));
      root->LoadFromIni(doc3->FindObject(u"Root"), 2000, 0, 0);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1], "{a}:{b}");
      root.Reset();
      ASSERT_EQ(seen.size(), 4u);
      EXPECT_EQ(seen[2], "root:");
      EXPECT_EQ(seen[3], "{b}:");
    } else {
      root.Reset();
      ASSERT_EQ(seen.size(), 4u);
      // The root's object goes first, then the children, each seeing only
      // sets that are still whole.
      EXPECT_EQ(seen, (std::vector<std::string>{"root:", "{a}:", "{b}:", "{c}:"}));
    }
  }
}

// Copied blocks share a GUID; after a reload that moves them, the sets keep
// the order of their blocks whether the lookup is hashed or not.
TEST(XylObjectProps, DuplicateGuidsKeepTheirOrder) {
  for (const bool many : {false, true}) {
    // The set x at the front vanishes, so both sets of a move up by one place. Matching by GUID
    // alone could hand them out in either order, and the objects bound to the two copies would
    // then trade places.
    std::vector<std::string> first = {"x", "a", "a"}, second = {"a", "a"};
    if (many) first = {"x", "a", "a", "b", "c", "d"}, second = {"a", "a", "b", "c", "d"};
    auto doc = Document(TreeLines(first));
    auto root = core::New<TXylObjectProps>();
    root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
    TXylObjectProps* firstA = root->Child(1);
    TXylObjectProps* secondA = root->Child(2);
    auto doc2 = Document(TreeLines(second));
    root->LoadFromIni(doc2->FindObject(u"Root"), 2000, 0, 0);
    ASSERT_EQ(root->ChildCount(), int32_t(second.size()));
    EXPECT_EQ(root->Child(0), firstA) << many;
    EXPECT_EQ(root->Child(1), secondA) << many;
  }
}

// Hostile value texts: nothing that is not a finite float gets in, and an
// evaluation over them stays finite.
TEST(XylKeyFrames, HostileTexts) {
  struct TCase {
    const char* What;
    std::vector<std::string> Keys;
    double Time;
    uint32_t Groups;
    float Opacity, ScaleX;
  };
  // Times and values are read by different rules: 1e3 is a good opacity of 1000 but no time, so
  // the time falls back to 0. Text that isn't a number, hex and a comma decimal give the defaults,
  // as does -3.5e38, which is past the float range. 1e-50 is too small for a float and becomes 0,
  // which is finite and so accepted. Unreadable masks mean all groups.
  const TCase cases[] = {
      {"nan time", {"Time=nan", "Opacity=nan"}, 0, 0xFF, 100, 100},
      {"inf time", {"Time=inf", "Opacity=inf", "ScaleX=-inf"}, 0, 0xFF, 100, 100},
      {"1e300 time", {"Time=1e300", "Opacity=1e300", "ScaleX=-1e300"}, 0, 0xFF, 100, 100},
      {"exponent time", {"Time=1e3", "Opacity=1e3"}, 0, 0xFF, 1000, 100},
      {"float edge", {"Opacity=3.4028234e38", "ScaleX=-3.5e38"}, 0, 0xFF, 3.4028234e38f, 100},
      {"tiny", {"Opacity=1e-50", "ScaleX=-0"}, 0, 0xFF, 0, 0},
      {"negative grps", {"grps=-1"}, 0, 0xFF, 100, 100},
      {"grps beyond 32 bits", {"grps=99999999999"}, 0, 0xFF, 100, 100},
      {"grps float", {"grps=1.5"}, 0, 0xFF, 100, 100},
      {"hex", {"Time=0x10", "Opacity=0x10"}, 0, 0xFF, 100, 100},
      {"comma decimal", {"Opacity=12,5", "Time=12,5"}, 0, 0xFF, 100, 100},
      {"long digits", {"Time=" + std::string(400, '9'), "Opacity=" + std::string(400, '9')}, 0, 0xFF, 100, 100},
  };
  for (const TCase& c : cases) {
    TKeyFixture f(c.Keys);
    EXPECT_EQ(f.Key->Time, c.Time) << c.What;
    EXPECT_EQ(f.Key->Groups, c.Groups) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpOpacity), c.Opacity) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpScaleX), c.ScaleX) << c.What;
  }
  // The two ends of the float range blended: every value stays finite.
  auto doc = KeyDocument({{"Time=0", "Opacity=3.4e38", "OffsX=-3.4e38", "Zoom=3.4e38"},
                          {"Time=1000", "Opacity=-3.4e38", "OffsX=3.4e38", "Zoom=101"}});
  // The difference between the two ends is 6.8e38, about twice the largest float, so a blend that
  // subtracts in float would give infinity. The times include ones near both keyframes and one
  // past the last.
  auto props = LoadProps(doc.Get());
  for (double t : {0.0, 1.0, 333.3, 500.0, 999.0, 1500.0}) {
    props->UpdateToTime(t, false);
    for (int p = 0; p < kXylParamCount; ++p) EXPECT_TRUE(std::isfinite(props->Values[p])) << t << " " << p;
  }
}

// Many keyframes written in reverse order load sorted and evaluate like a
// plain search over them.
TEST(XylObjectProps, ManyKeyFramesInReverseOrder) {
  constexpr int kKeys = 3000;
  std::vector<std::vector<std::string>> keys;
  for (int k = kKeys; k-- > 0;)
    keys.push_back({"Time=" + std::to_string(k * 10), "grps=1", "Opacity=" + std::to_string(k % 7)});
  auto doc = KeyDocument(keys);
  auto props = LoadProps(doc.Get(), kKeys * 10);
  ASSERT_EQ(props->KeyFrameCount(), kKeys);
  for (double t : {5.0, 29995.0, 12345.0, 12.5, 29990.0, 40000.0, -1.0}) {
    props->UpdateToTime(t, false);
    // Works out the expected value without the set's cursors. At 12345, k is 1234, whose value is
    // 1234 % 7 = 2, the next is 3 and the fraction is 0.5, so 2.5 is expected. Times are clamped
    // to 0 and 29990 first, and the last keyframe has no right neighbour, so its value is used as
    // it is.
    const double tc = std::min(std::max(t, 0.0), double(kKeys * 10 - 10));
    const int k = int(tc / 10);
    const double a = k % 7, b = (k + 1) % 7, f = (tc - k * 10) / 10;
    const float expected = k + 1 < kKeys ? float(a + (b - a) * f) : float(a);
    EXPECT_EQ(props->Values[xpOpacity], expected) << t;
  }
}

// Values and times are read and written with a decimal point whatever the
// locale says.
TEST(XylKeyFrames, NumbersIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  const core::testing_tools::TGermanNumbers numbers(german);
  char c_text[16];
  std::snprintf(c_text, sizeof c_text, "%.2f", 0.25);
  // Proves that the comma is really in force; without this check the test would pass on any system
  // where the locale had no effect, and would say nothing about the parser.
  ASSERT_STREQ(c_text, "0,25");  // the C library follows the locale now
  auto doc = Document({"object Obj:Image", "  DeltaTime1=250.5", "  Aspect=1.5", "  EnableAspect=1",
                       "  object KeyPoint1:KeyPoint", "    Time=100.9", "    Opacity=12.25",
                       "    Position=1.5,-2.75", "  end", "  object KeyPoint2:KeyPoint", "    Time=1100",
                       "    Opacity=0.5", "  end", "end"});
  auto props = LoadProps(doc.Get(), 4000);
  EXPECT_EQ(props->DeltaTime[0], 250.5);
  EXPECT_EQ(props->KeyFrame(0)->Time, 100);
  EXPECT_EQ(props->KeyFrame(0)->StoredValue(xpOpacity), 12.25f);
  EXPECT_EQ(props->KeyFrame(0)->StoredValue(xpPosY), -2.75f);
  props->UpdateToTime(600, false);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 6.375f);
  props->ApplyAspect(300, 100);
  EXPECT_FLOAT_EQ(props->FrameZoomX, 300.0f / (100 * 1.5f) * 0.01f);
  ASSERT_TRUE(props->KeyFrame(1)->SetValue(xpAngle, 0.125f));
  ASSERT_TRUE(props->KeyFrame(1)->SetValue(xpCenterY, 2.5f));
  EXPECT_EQ(test_support::Value(props->KeyFrame(1)->Block(), u"Angle"), "0.125");
  EXPECT_EQ(test_support::Value(props->KeyFrame(1)->Block(), u"CenterPos"), ",2.5");
  EXPECT_EQ(props->KeyFrame(1)->StoredValue(xpCenterY), 2.5f);
  // The factor 1.5 goes straight into the keyframe times, so 1100 becomes 1650. The delta time set
  // next is given in scaled time and is stored divided by the factor, 333 / 1.5 = 222. The write
  // passes false for folding, so 222 is what reaches the text.
  props->RescaleTimes(8000, 0, 0, 1.5f, true);
  props->SetDeltaTime(1, 333);
  props->WriteKeyFrames(false, false);
  EXPECT_EQ(test_support::Value(props->KeyFrame(1)->Block(), u"Time"), "1650");
  EXPECT_EQ(test_support::Value(doc->FindObject(u"Obj"), u"DeltaTime2"), "222");
}

// A tree's sets are made in the order a frame walks it (each set, then its
// children) and lie side by side in their pool: the update streams through
// memory. Its own suite, so that the pool has no holes from other cases.
TEST(XylObjectPropsPool, ATreeLiesInWalkOrder) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "each set is a heap allocation of its own under AddressSanitizer";
#endif
  std::vector<std::string> lines = {"object Root:Frame", "  GUID={ROOT}"};
  for (int c = 0; c < 6; ++c) {
    lines.push_back("  object C" + std::to_string(c) + ":Image");
    lines.push_back("    object G" + std::to_string(c) + ":Image");
    lines.push_back("    end");
    lines.push_back("  end");
  }
  lines.push_back("end");
  auto doc = Document(lines);
  auto root = core::New<TXylObjectProps>();
  root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
  std::vector<const TXylObjectProps*> walk = {root.Get()};
  for (int32_t c = 0; c < root->ChildCount(); ++c) {
    walk.push_back(root->Child(c));
    walk.push_back(root->Child(c)->Child(0));
  }
  ASSERT_EQ(walk.size(), 13u);
  // Asks a pool for the same size how far apart its slots lie, because the pool may round the size
  // up; sizeof alone could be less than the real distance.
  const size_t slot = core::TSlotPool(sizeof(TXylObjectProps)).SlotSize();
  int adjacent = 0;
  for (size_t i = 1; i < walk.size(); ++i) {
    EXPECT_EQ(walk[i]->InstanceSize(), sizeof(TXylObjectProps));
    // The addresses are compared as integers. If a set lies before the one made earlier, the
    // unsigned difference wraps to a huge number and just doesn't count as adjacent. Thirteen sets
    // have twelve steps between them.
    adjacent += reinterpret_cast<uintptr_t>(walk[i]) - reinterpret_cast<uintptr_t>(walk[i - 1]) == slot;
  }
  // At most one step crosses into a new block of the pool.
  EXPECT_GE(adjacent, 11);
}

// Sets made on several threads at once share the one pool; a set may be
// released on another thread than the one that made it.
TEST(XylObjectPropsPool, ThreadsMakeAndReleaseSetsTogether) {
  constexpr int kThreads = 4, kRounds = 30;
  const std::vector<std::string> lines = {"object Root:Frame",
                                          "  object KeyPoint1:KeyPoint",
                                          "    Time=0",
                                          "    Opacity=0",
                                          "  end",
                                          "  object KeyPoint2:KeyPoint",
                                          "    Time=1000",
                                          "    Opacity=100",
                                          "  end",
                                          "  object C0:Image",
                                          "  end",
                                          "  object C1:Image",
                                          "  end",
                                          "end"};
  const size_t before = core::LiveInstanceCount();
  std::mutex lock;
  std::vector<core::TRef<TXylObjectProps>> made;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        auto doc = Document(lines);
        auto root = core::New<TXylObjectProps>();
        root->LoadFromIni(doc->FindObject(u"Root"), 2000, 0, 0);
        root->UpdateToTime(250, true);
        EXPECT_FLOAT_EQ(root->Values[xpOpacity], 25);
        std::lock_guard<std::mutex> guard(lock);
        // Odd rounds hand the set over, and it then outlives the document it was loaded from. In
        // even rounds it is released by the thread that made it, and as locals end in reverse
        // order the lock is given up first, so these releases do run at the same time as other
        // threads' work.
        if (round % 2) made.push_back(std::move(root));  // released by this test's thread
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(made.size(), size_t(kThreads * kRounds / 2));
  made.clear();
  // Counted after the threads have joined and the kept sets are cleared. Being back at the
  // starting number shows that nothing leaked, whichever thread made or released a set.
  EXPECT_EQ(core::LiveInstanceCount(), before);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

uint32_t FloatBits(float Value) {
  // Copies the bits out, since == treats -0 and +0 as equal and would hide the very difference
  // these tests look for.
  uint32_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  return bits;
}

// A group whose time modifier leaves its fraction a zero of the other sign
// than the lead group's blends with its own fraction, as every other group
// does: -0 + d x (+0) is +0 but -0 + d x (-0) is -0, so a shared fraction
// taken for "equal" would flip the value's sign.
TEST(XylObjectProps, AGroupFractionOfTheOtherZeroKeepsItsSign) {
  struct TCase {
    const char* What;
    const char* Fn;
    double Time;
  };
  const TCase cases[] = {
      {"lead -0 (a time of -0), blur +0", "0", -0.0},
      {"lead +0, blur -0", "value*-1", 0.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto doc = KeyDocument({{"Time=0", "grps=255", "Blur=-0", "Opacity=-0", "object Ease:Mod", "  dst=Blur.T",
                             std::string("  fn=") + c.Fn, "end"},
                            {"Time=1000", "grps=255", "Blur=10", "Opacity=10"}});
    auto props = LoadProps(doc.Get());
    props->UpdateToTime(c.Time, false);
    const double lead = props->Cursor(xgOpacity).Fraction, own = props->Cursor(xgBlur).Fraction;
    ASSERT_EQ(lead, 0.0);
    ASSERT_EQ(own, 0.0);
    // Both fractions compare equal to 0, so the signs must be seen to differ first; otherwise the
    // case wouldn't reach the situation it is meant for, and the comparisons below would prove
    // nothing.
    ASSERT_NE(std::signbit(lead), std::signbit(own));
    const float a = -0.0f, b = 10.0f;
    // Repeats the blend as a difference in double, scaled and added in double and rounded once to
    // float. With a = -0 and b = 10 the sign of the result depends on the sign of the fraction
    // alone.
    EXPECT_EQ(FloatBits(props->Values[xpBlur]), FloatBits(float(double(a) + (double(b) - double(a)) * own)));
    EXPECT_EQ(FloatBits(props->Values[xpOpacity]), FloatBits(float(double(a) + (double(b) - double(a)) * lead)));
  }
}

// Groups defined by the same keyframes share one bracket. A single keyframe
// that stops defining the colour group empties that group's cursor only: the
// groups that shared its bracket keep theirs, before and after the set gains
// a second keyframe.
TEST(XylObjectProps, GroupsSharingABracketKeepItWhenTheColourGroupEmpties) {
  auto doc = KeyDocument({{"Time=500", "grps=255", "Opacity=20", "Zoom=150"}});
  auto props = LoadProps(doc.Get());
  for (int32_t g = 0; g < kXylGroupCount; ++g) ASSERT_FALSE(props->Cursor(g).IsEmpty()) << g;
  // 0xBF is 255 without the bit 64 of the colour group. No call tells the set about it: SetGroups
  // on one of its keyframes is a change the next update must notice by itself.
  props->KeyFrame(0)->SetGroups(0xBF);  // every group but colour
  props->UpdateToTime(700, false);
  EXPECT_TRUE(props->Cursor(xgColor).IsEmpty());
  for (int32_t g : {xgOpacity, xgPos, xgBlur, xgFrame}) {
    const TXylCursor c = props->Cursor(g);
    EXPECT_EQ(c.First, 0) << g;
    EXPECT_EQ(c.Last, 0) << g;
  }
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 20);
  EXPECT_FLOAT_EQ(props->Values[xpFrameS], 150);

  // The template carries the mask 0xBF over, so the colour group stays undefined in both
  // keyframes. At 1000, halfway from 500 to 1500, opacity is 20 + 40 x 0.5 = 40, and the frame
  // group has the same bracket and fraction.
  ASSERT_NE(props->AddKeyFrame(1500, props->KeyFrame(0)), nullptr);
  props->KeyFrame(1)->SetValue(xpOpacity, 60);
  props->UpdateToTime(1000, false);
  EXPECT_TRUE(props->Cursor(xgColor).IsEmpty());
  EXPECT_EQ(props->Cursor(xgOpacity).Left, 0);
  EXPECT_EQ(props->Cursor(xgOpacity).Right, 1);
  EXPECT_DOUBLE_EQ(props->Cursor(xgFrame).Fraction, 0.5);
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 40);

  // The frame group follows the colour group's bracket (the two alone are
  // defined): it keeps it when the colour group's empties.
  auto ownDoc = KeyDocument({{"Time=500", "grps=192", "Zoom=150"}});
  auto own = LoadProps(ownDoc.Get());
  ASSERT_FALSE(own->Cursor(xgFrame).IsEmpty());
  own->KeyFrame(0)->SetGroups(0x80);
  own->UpdateToTime(700, false);
  EXPECT_TRUE(own->Cursor(xgColor).IsEmpty());
  EXPECT_FALSE(own->Cursor(xgFrame).IsEmpty());
  EXPECT_TRUE(own->Cursor(xgOpacity).IsEmpty());
  EXPECT_FLOAT_EQ(own->Values[xpFrameS], 150);
}

// A short formula runs from the modifier's own copy of its commands, reading
// the group's time in place; a long one runs the program itself. Both follow
// the fraction frame by frame, bit for bit the formula computed here.
TEST(XylObjectProps, ShortAndLongTimeFormulasFollowTheFraction) {
  const char* const shortFn = "value*value";
  const char* const longFn = "value*value+value*0.5-value*0.5+value*value-value*value";
  for (const char* fn : {shortFn, longFn}) {
    SCOPED_TRACE(fn);
    auto doc = KeyDocument({{"Time=0", "grps=255", "Opacity=0", "object Ease:Mod", "  dst=Opacity.T",
                             std::string("  fn=") + fn, "end"},
                            {"Time=1000", "grps=255", "Opacity=100"}});
    auto props = LoadProps(doc.Get());
    // 37.5 is exact in binary, so adding it up brings no rounding error and the frame times are
    // the same numbers the expectation uses.
    for (double t = 0; t < 1000; t += 37.5) {
      props->UpdateToTime(t, false);
      const double f = t * (1.0 / 1000);  // the bracket keeps the reciprocal of its length
      // Comparing the pointers is enough, since the loop variable is one of these two pointers.
      // The long formula is written out term by term in the order the program works, because
      // cancelling its equal terms first could change the last bits.
      const double expected = fn == shortFn ? f * f : f * f + f * 0.5 - f * 0.5 + f * f - f * f;
      EXPECT_EQ(props->Cursor(xgOpacity).Fraction, expected) << t;
      EXPECT_EQ(props->Values[xpOpacity], float(0.0 + (100.0 - 0.0) * expected)) << t;
    }
  }
}

// A short time formula without calls runs on a stack in the caller's frame;
// one with calls, or with variables it cannot read in place, on the
// modifier's own: either way its value is that of its compiled program, bit
// for bit.
TEST(XylObjectProps, ShortTimeFormulasRunAsTheirPrograms) {
  for (const char* fn : {"value*value", "1-value", "value/3+t", "(value-1)*(value+1)/(2-value)",
                         "sqrt(value)", "value*Opacity", "1-(1-value)*(1-value)*(1-value)"}) {
    SCOPED_TRACE(fn);
    auto doc = KeyDocument({{"Time=0", "grps=255", "Opacity=30", "object Ease:Mod", "  dst=Pos.T",
                             std::string("  fn=") + fn, "end"},
                            {"Time=1000", "grps=255", "Opacity=100"}});
    auto props = LoadProps(doc.Get());
    TXylObjectMod* mod = props->KeyFrame(0)->GroupMod(xgPos);
    ASSERT_NE(mod, nullptr);
    for (double f : {0.0, 0.125, 0.3, 0.999, -0.0, 1.5}) {
      // Puts the fraction where the formula's "value" is read from, so the compiled program and
      // the modifier start from the same input without an update in between. -0 and 1.5 are tried
      // as well, since a fraction isn't bound to 0 .. 1.
      props->Fractions[xgPos] = f;
      TCalcStack stack;
      ASSERT_TRUE(RunCalcProgram(mod->Program(), stack));
      ASSERT_EQ(stack.Count, 1);
      EXPECT_EQ(std::bit_cast<uint64_t>(mod->Evaluate()), std::bit_cast<uint64_t>(stack.Top)) << f;
      EXPECT_EQ(mod->ResultKind, 1);
    }
    // The first update brings opacity to its value at 250, which one of the formulas reads. It
    // also leaves the eased fraction behind, so the raw 0.25 is put back before Evaluate is called
    // by hand; a second update must then arrive at the same result.
    props->UpdateToTime(250, false);
    const double f = 250 * (1.0 / 1000);
    props->Fractions[xgPos] = f;
    const double eased = mod->Evaluate();
    props->UpdateToTime(250, false);
    EXPECT_EQ(props->Cursor(xgPos).Fraction, eased);
  }
}

// The fifteen values blend at whatever level the vector loops run
// (core/simd_level.h): every level gives the scalar blend's bits, for values
// near the float range's ends (the largest float itself, subnormals),
// signed zeros, and fractions that time modifiers push outside 0 .. 1 or
// down to subnormals (a blend beyond the range keeps the left value).
TEST(XylObjectProps, ValuesBlendToTheSameBitsAtEverySimdLevel) {
  const char* const numbers[] = {"0",
                                 "-0",
                                 "1.5",
                                 "-250.25",
                                 "100",
                                 "340000000000000000000000000000000000000",
                                 "-340000000000000000000000000000000000000",
                                 "0.000001",
                                 "77",
                                 "1e-45",
                                 "-1.1754942e-38",
                                 "340282346638528859811704183484516925440"};
  const char* const keys[] = {"Opacity", "ZPos", "ScaleX", "ScaleY", "Angle", "AngleX",
                              "AngleY",  "Blur", "Zoom",   "OffsX",  "OffsY"};
  const char* const formulas[] = {"value*3-1", "value*value", "1-value*4", "value+2", "value*1e-310"};
  const char* const groups[] = {"Opacity.T", "Pos.T", "Scale.T", "Frame.T", "Angle.T"};
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  std::vector<core::TRef<ini::TIniFile>> docs;
  for (int32_t d = 0; d < 60; ++d) {
    std::vector<std::vector<std::string>> frames;
    const int32_t count = 2 + int32_t(next() % 3);
    for (int32_t k = 0; k < count; ++k) {
      // The random part stays below 300 and the step is 700, so the times rise strictly and no
      // bracket has a length of 0.
      std::vector<std::string> key = {"Time=" + std::to_string(k * 700 + int32_t(next() % 300)), "grps=255"};
      for (const char* name : keys) key.push_back(std::string(name) + "=" + numbers[next() % 12]);
      key.push_back(std::string("Position=") + numbers[next() % 12] + "," + numbers[next() % 12]);
      key.push_back(std::string("CenterPos=") + numbers[next() % 12] + "," + numbers[next() % 12]);
      if (next() % 2) {
        key.insert(key.end(), {"object Ease:Mod", std::string("  dst=") + groups[next() % 5],
                               std::string("  fn=") + formulas[next() % 5], "end"});
      }
      frames.push_back(key);
    }
    docs.push_back(KeyDocument(frames));
  }
  auto run = [&docs](core::TSimdLevel Level) {
    // The level holds while this object lives, which covers loading as well as updating. The run
    // returns raw bits and not floats, so that signed zeros count as different.
    const core::TSimdLevelScope scope(Level);
    std::vector<uint32_t> bits;
    for (const core::TRef<ini::TIniFile>& doc : docs) {
      auto props = LoadProps(doc.Get(), 2500);
      for (double t = 0; t < 2600; t += 37.5) {
        props->UpdateToTime(t, false);
        for (float v : props->Values) bits.push_back(std::bit_cast<uint32_t>(v));
      }
    }
    return bits;
  };
  const std::vector<uint32_t> scalar = run(core::TSimdLevel::Scalar);
  for (core::TSimdLevel level : {core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
    // Levels are compared by their order in the enumeration, lowest first. A level the processor
    // lacks is named in the output and skipped, so a pass on such a machine says nothing about it.
    if (level > core::MaxSimdLevel()) {
      std::printf("%s: not on this processor\n", core::SimdLevelName(level));
      continue;
    }
    SCOPED_TRACE(core::SimdLevelName(level));
    const std::vector<uint32_t> bits = run(level);
    ASSERT_EQ(bits.size(), scalar.size());
    int32_t differing = 0;
    for (size_t i = 0; i < bits.size(); ++i) differing += bits[i] != scalar[i];
    EXPECT_EQ(differing, 0);
  }
}

// The count and place of the keyframes a frame reads stay those of the list
// after every kind of edit (adding, deleting, moving a time, reloading with
// fewer or more, rescaling, clearing), each followed by updates: a place left
// over from a list that has since grown or shrunk would be read after it was
// freed (the address sanitizer's build finds that).
TEST(XylObjectProps, KeyFramesStayInStepWithTheirListThroughRandomEdits) {
  uint32_t seed = 987654321;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  std::vector<core::TRef<ini::TIniFile>> docs;
  auto newDoc = [&docs, &next](int32_t Count) {
    std::vector<std::vector<std::string>> frames;
    for (int32_t k = 0; k < Count; ++k) {
      std::vector<std::string> key = {
          "Time=" + std::to_string(next() % 4000), "grps=" + std::to_string(1 + next() % 255),
          "Opacity=" + std::to_string(next() % 100), "Angle=" + std::to_string(next() % 360)};
      if (next() % 3 == 0)
        key.insert(key.end(), {"object Ease:Mod", "  dst=Opacity.T", "  fn=value*value", "end"});
      if (next() % 4 == 0) key.insert(key.end(), {"object Spin:Mod", "  dst=Angle", "  fn=value+1", "end"});
      frames.push_back(key);
    }
    // The documents are kept in a list that lives as long as the test, because the caller gets a
    // bare pointer to a block inside and goes on using it in later steps.
    docs.push_back(KeyDocument(frames));
    return docs.back()->FindObject(u"Obj");
  };
  auto props = core::New<TXylObjectProps>();
  int32_t duration = 4000;
  props->LoadFromIni(newDoc(3), duration, 0, 0);
  int32_t expected = 3;
  for (int32_t step = 0; step < 3000; ++step) {
    const uint32_t edit = next() % 8;
    const int32_t count = props->KeyFrameCount();
    switch (edit) {
      case 0: {
        const TXylKeyFrame* from =
            count > 0 && next() % 2 ? props->KeyFrame(int32_t(next() % uint32_t(count))) : nullptr;
        // The expected count goes up just when a keyframe was really made, since the call may
        // answer null.
        if (props->AddKeyFrame(double(next() % uint32_t(duration)), from)) ++expected;
        break;
      }
      case 1:
        // The last remaining keyframe doesn't give up its block, so deleting needs at least two.
        // The detached block is held until the reload is over; the reload then finds one block
        // fewer and drops its keyframe.
        if (count >= 2) {
          core::TRef<ini::TIniItem> gone = props->KeyFrame(int32_t(next() % uint32_t(count)))->DetachBlock();
          ASSERT_TRUE(gone);
          props->LoadFromIni(props->Block(), duration, 0, 0);
          --expected;
        }
        break;
      case 2:
        if (count > 0) {
          props->KeyFrame(int32_t(next() % uint32_t(count)))->SetTime(double(next() % uint32_t(duration)));
          props->KeyFramesChanged(true);
        }
        break;
      case 3:
        expected = int32_t(next() % 9);
        props->LoadFromIni(newDoc(expected), duration, 0, 0);
        break;
      case 4: {
        const float scale = 0.5f + float(next() % 4) * 0.5f;
        duration = std::max(1000, std::min(16000, int32_t(float(duration) * scale)));
        props->RescaleTimes(duration, 0, 0, scale, next() % 2 != 0);
        break;
      }
      case 5:
        props->WriteKeyFrames(false, false);
        break;
      case 6:
        props->Clear();
        expected = 0;
        break;
      default:
        break;
    }
    ASSERT_EQ(props->KeyFrameCount(), expected) << "step " << step << ", edit " << edit;
    for (int32_t k = 0; k < expected; ++k) {
      const TXylKeyFrame* key = props->KeyFrame(k);
      ASSERT_TRUE(key) << "step " << step;
      ASSERT_EQ(key->Owner, props.Get()) << "step " << step;
      ASSERT_EQ(key->Index, k) << "step " << step;
      // Equal times are allowed, since random times do coincide, but no keyframe may lie before
      // its neighbour on the left. Together with the owner and index checks this covers the list
      // after each edit, before the updates read through it.
      if (k > 0) {
        ASSERT_LE(props->KeyFrame(k - 1)->Time, key->Time) << "step " << step << ", edit " << edit;
      }
    }
    for (int32_t u = 0; u < 3; ++u) props->UpdateToTime(double(next() % uint32_t(duration + 500)), false);
  }
}

// What a frame blends is copied from the keyframes when a bracket moves or the
// cursors are rebuilt; after any edit the editor or a caller makes, and any
// walk of the time (on, back, far, before the start, past the end, the wrap
// to 0), a tree must give the bits a fresh load of its saved text gives at the
// same time.
TEST(XylObjectProps, RandomEditsGiveTheValuesOfTheSavedTextReloaded) {
  uint32_t seed = 24681357;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  int32_t duration = 3000;
  // Keyframe times stay below the slide's end, so that no time written falls
  // on an end anchor that a direct write of Duration would move.
  auto keyLines = [&next, &duration](std::vector<std::string>& Lines, int32_t Count,
                                     const std::string& Indent) {
    for (int32_t k = 0; k < Count; ++k) {
      Lines.push_back(Indent + "object KeyPoint" + std::to_string(k + 1) + ":KeyPoint");
      const std::string in = Indent + "  ";
      Lines.push_back(in + "Time=" + std::to_string(next() % uint32_t(duration)));
      Lines.push_back(in + "grps=" + std::to_string(1 + next() % 255));
      Lines.push_back(in + "Opacity=" + std::to_string(next() % 100));
      Lines.push_back(in + "Position=" + std::to_string(int(next() % 200) - 100) + "," +
                      std::to_string(next() % 50));
      Lines.push_back(in + "Angle=" + std::to_string(next() % 360));
      Lines.push_back(in + "ScaleX=" + std::to_string(next() % 300));
      if (next() % 3 == 0) {
        for (const char* l : {"object Ease:Mod", "  dst=Opacity.T", "  fn=value*value", "end"})
          Lines.push_back(in + l);
      }
      if (next() % 4 == 0) {
        for (const char* l : {"object Slide:Mod", "  dst=Pos.T", "  fn=1-value", "end"})
          Lines.push_back(in + l);
      }
      if (next() % 4 == 0) {
        for (const char* l : {"object Spin:Mod", "  dst=Angle", "  fn=value+1", "end"})
          Lines.push_back(in + l);
      }
      Lines.push_back(Indent + "end");
    }
  };
  // The root with some of its three children, in some order.
  auto newDoc = [&next, &keyLines] {
    std::vector<std::string> lines = {"object Obj:Image", "  GUID={OBJ}"};
    keyLines(lines, int32_t(next() % 6), "  ");
    std::vector<char> names = {'A', 'B', 'C'};
    // A shuffle that swaps each place with a random one at or before it, so all orders of the
    // three children can come up; about a quarter of the children are then left out. Reloads thus
    // meet sets that move, vanish and come back under the same GUID.
    for (size_t i = names.size(); i > 1; --i) std::swap(names[i - 1], names[next() % i]);
    for (char name : names) {
      if (next() % 4 == 0) continue;
      lines.push_back(std::string("  object ") + name + ":Image");
      lines.push_back(std::string("    GUID={") + name + "}");
      keyLines(lines, int32_t(next() % 5), "    ");
      lines.push_back("  end");
    }
    lines.push_back("end");
    return Document(lines);
  };
  std::vector<TXylObjectProps*> sets;
  auto collect = [&sets](TXylObjectProps* Root) {
    sets.clear();
    sets.push_back(Root);
    // Walks by index while the list grows, because adding an element may move the storage and
    // would break an iterator. The result is the whole tree, level by level, which is the same
    // order for two trees of the same shape.
    for (size_t i = 0; i < sets.size(); ++i) {
      for (int32_t c = 0; c < sets[i]->ChildCount(); ++c) sets.push_back(sets[i]->Child(c));
    }
  };
  auto same = [](TXylObjectProps& A, TXylObjectProps& B) {
    ASSERT_EQ(A.KeyFrameCount(), B.KeyFrameCount());
    ASSERT_EQ(A.ChildCount(), B.ChildCount());
    for (int32_t k = 0; k < A.KeyFrameCount(); ++k) ASSERT_EQ(A.KeyFrame(k)->Time, B.KeyFrame(k)->Time) << k;
    // A set without keyframes isn't compared by value: the edits below write current values into
    // sets directly, and the saved text knows nothing of those.
    if (A.KeyFrameCount() == 0) return;
    for (int p = 0; p < kXylParamCount; ++p)
      ASSERT_EQ(std::bit_cast<uint32_t>(A.Values[p]), std::bit_cast<uint32_t>(B.Values[p])) << "value " << p;
    if (A.KeyFrameCount() < 2) return;
    for (int g = 0; g < kXylGroupCount; ++g) {
      const TXylCursor a = A.Cursor(g), b = B.Cursor(g);
      ASSERT_EQ(a.Left, b.Left) << "group " << g;
      ASSERT_EQ(a.Right, b.Right) << "group " << g;
      ASSERT_EQ(std::bit_cast<uint64_t>(a.Fraction), std::bit_cast<uint64_t>(b.Fraction)) << "group " << g;
    }
  };
#if XYL_COUNTS_ALLOCATIONS
  ASSERT_TRUE(::test_support::InstallAllocationHooks());
#endif
  core::TRef<ini::TIniFile> doc = newDoc();
  auto props = core::New<TXylObjectProps>();
  props->LoadFromIni(doc->FindObject(u"Obj"), duration, 0, 0);
  double time = 0;
  for (int32_t step = 0; step < 600; ++step) {
    collect(props.Get());
    TXylObjectProps* set = sets[next() % sets.size()];
    const int32_t count = set->KeyFrameCount();
    const uint32_t edit = next() % 12;
    switch (edit) {
      case 0: {  // a keyframe, from a template or from the current values
        const TXylKeyFrame* from =
            count > 0 && next() % 2 ? set->KeyFrame(int32_t(next() % uint32_t(count))) : nullptr;
        if (!from) {
          for (int32_t p = 0; p < kXylParamCount; ++p)
            if (next() % 3 == 0) set->SetValue(p, float(int(next() % 400) - 200));
        }
        set->AddKeyFrame(double(next() % uint32_t(duration)), from);
        break;
      }
      case 1:  // a keyframe's value
        if (count > 0)
          set->KeyFrame(int32_t(next() % uint32_t(count)))
              ->SetValue(int32_t(next() % kXylParamCount), float(int(next() % 400) - 200));
        break;
      case 2:  // a keyframe's time, resorted and written
        if (count > 0) {
          set->KeyFrame(int32_t(next() % uint32_t(count)))->SetTime(double(next() % uint32_t(duration)));
          set->KeyFramesChanged(true);
          // The moved time is written to the block at once. The comparison below loads the saved
          // text, and a time held just in memory would differ from it.
          set->WriteKeyFrames(false, false);
        }
        break;
      case 3:  // a keyframe deleted, the tree reloaded from its blocks
        if (count >= 2) {
          core::TRef<ini::TIniItem> gone = set->KeyFrame(int32_t(next() % uint32_t(count)))->DetachBlock();
          ASSERT_TRUE(gone);
          // The block may belong to any set in the tree, but the reload starts at the root, so the
          // children are matched again as well.
          props->LoadFromIni(props->Block(), duration, 0, 0);
        }
        break;
      case 4: {  // every time rescaled (a scale of 0 leaves them), written
        const float scales[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
        // Shorter again past 20 s, so that the times stay below the end.
        const float scale = duration > 20000 ? 0.5f : scales[next() % 5];
        const float applied = scale == 0 ? 1.0f : scale;
        // Rounds up and adds 1, so the new end lies beyond every scaled time: 3000 with a scale of
        // 1.5 becomes 4501. The scale 0 leaves the times alone and so counts as 1 here.
        duration = int32_t(std::ceil(float(duration) * applied)) + 1;
        props->RescaleTimes(duration, 0, 0, scale, next() % 2 != 0);
        props->WriteKeyFrames(true, next() % 2 != 0);
        break;
      }
      case 5:  // another text: children reordered, vanished, come back
        doc = newDoc();
        props->LoadFromIni(doc->FindObject(u"Obj"), duration, 0, 0);
        break;
      case 6:
        props->WriteKeyFrames(true, next() % 2 != 0);
        break;
      case 7:
        set->SetDeltaTime(int32_t(next() % 2), int32_t(next() % 500));
        break;
      case 8:  // a caller writes the slide's length into every set
        // A bracket's length to the end is taken as it moves: the times
        // are said to have changed, as after any other edit of them.
        duration += int32_t(next() % 1000);
        for (TXylObjectProps* s : sets) {
          s->Duration = duration;
          s->KeyFramesChanged(false);
        }
        break;
      case 9:
        set->ApplyAspect(float(1 + next() % 1920), float(1 + next() % 1080));
        break;
      case 10:  // a keyframe's groups
        if (count > 0) set->KeyFrame(int32_t(next() % uint32_t(count)))->SetGroups(next() % 256);
        break;
      default:
        break;
    }
    // Saved once after the edit and used for all four updates, so an update that altered what the
    // text should say would show up in the later comparisons.
    const core::TByteString text = doc->SaveToBytes(false);
    for (int32_t u = 0; u < 4; ++u) {
      switch (next() % 7) {
        case 0:
          time += double(next() % 40);
          break;
        case 1:
          time -= double(next() % 40);
          break;
        case 2:
          time = double(next() % uint32_t(duration + 1000)) - 500;
          break;
        case 3:
          time = 0;
          break;
        case 4:
          time = double(duration) + 2000;
          break;
        case 5:
          time = -300;
          break;
        default:
          time += double(next() % 1000) / 7;
          break;
      }
#if XYL_COUNTS_ALLOCATIONS
      // Only the first update after an edit may rebuild the cursors (and
      // allocate); the frames after it allocate nothing, wherever the time goes.
      if (u > 0) ::test_support::ArmAllocationCount();
      // The children are compared below too, so these updates pass true as the second argument.
      props->UpdateToTime(time, true);
      if (u > 0) {
        ::test_support::DisarmAllocationCount();
        // Checked after the counter is switched off, since building the failure message allocates
        // memory itself.
        ASSERT_EQ(::test_support::AllocationCount(), 0) << "step " << step << ", time " << time;
      }
#else
      props->UpdateToTime(time, true);
#endif
      auto saved = core::New<ini::TIniFile>();
      ASSERT_TRUE(saved->LoadFromBytes(text));
      auto fresh = core::New<TXylObjectProps>();
      fresh->LoadFromIni(saved->FindObject(u"Obj"), duration, 0, 0);
      fresh->UpdateToTime(time, true);
      collect(props.Get());
      // Collecting the fresh tree overwrites the shared list, so the edited tree's sets are copied
      // out first.
      std::vector<TXylObjectProps*> edited = sets;
      collect(fresh.Get());
      ASSERT_EQ(edited.size(), sets.size()) << "step " << step;
      for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(step) + ", edit " + std::to_string(edit) + ", set " +
                     std::to_string(i) + ", time " + std::to_string(time));
        same(*edited[i], *sets[i]);
        // A fatal check inside the lambda leaves just the lambda. Without this return the test
        // would go on through the remaining steps with a tree that is already known to differ.
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A set reloaded with keyframes whose groups share brackets otherwise (one
// for all, a few, one a group, a single keyframe with a time modifier, none)
// keeps nothing of its earlier brackets: after the same updates it is what a
// fresh load of the new block is, bit for bit.
TEST(XylObjectProps, AReloadWithOtherSharedBracketsMatchesAFreshLoad) {
  const std::string ease[] = {"object Ease:Mod", "  dst=Pos.T", "  fn=value*value", "end"};
  const std::vector<std::vector<std::vector<std::string>>> layouts = {
      {{"Time=0", "grps=255", "Opacity=0"}, {"Time=800", "grps=255", "Opacity=80"}},
      {{"Time=0", "grps=1", "Opacity=0"},
       {"Time=100", "grps=2", "Position=1,2"},
       {"Time=200", "grps=4", "ScaleX=30"},
       {"Time=300", "grps=8", "Angle=10"},
       {"Time=400", "grps=16", "CenterX=5"},
       {"Time=500", "grps=32", "Blur=3"},
       {"Time=600", "grps=64"},
       {"Time=700", "grps=128"},
       {"Time=900", "grps=255", "Opacity=90", "ScaleX=120"}},
      {{"Time=0", "grps=255", "Opacity=10", ease[0], ease[1], ease[2], ease[3]},
       {"Time=500", "grps=3", "Opacity=50", "Position=3,3"},
       {"Time=1000", "grps=69", "Opacity=70", "ScaleX=60"},
       {"Time=1500", "grps=255", "Opacity=100"}},
      {{"Time=300", "grps=255", "Opacity=40", ease[0], ease[1], ease[2], ease[3]}},
      {},
  };
  // The times rise past the end and then drop back to 650, so the cursors move both ways before
  // the reload and after it.
  const double times[] = {-10, 0, 150, 450, 799, 1200, 1999, 2500, 650};
  auto same = [](TXylObjectProps& A, TXylObjectProps& B) {
    for (int p = 0; p < kXylParamCount; ++p)
      EXPECT_EQ(std::bit_cast<uint32_t>(A.Values[p]), std::bit_cast<uint32_t>(B.Values[p])) << p;
    for (int g = 0; g < kXylGroupCount; ++g) {
      const TXylCursor a = A.Cursor(g), b = B.Cursor(g);
      EXPECT_EQ(a.First, b.First) << g;
      EXPECT_EQ(a.Last, b.Last) << g;
      EXPECT_EQ(a.Left, b.Left) << g;
      EXPECT_EQ(a.Right, b.Right) << g;
      EXPECT_EQ(std::bit_cast<uint64_t>(a.Reciprocal), std::bit_cast<uint64_t>(b.Reciprocal)) << g;
      EXPECT_EQ(std::bit_cast<uint64_t>(a.Fraction), std::bit_cast<uint64_t>(b.Fraction)) << g;
    }
  };
  // Every layout is followed by every other and by itself, 25 pairs. Going from many brackets to
  // one or none matters as much as the other way, since what is left over would show there.
  for (size_t from = 0; from < layouts.size(); ++from) {
    for (size_t to = 0; to < layouts.size(); ++to) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      auto first = KeyDocument(layouts[from]);
      auto second = KeyDocument(layouts[to]);
      auto reloaded = LoadProps(first.Get());
      for (double t : times) reloaded->UpdateToTime(t, false);
      reloaded->LoadFromIni(second->FindObject(u"Obj"), 2000, 0, 0);
      auto fresh = LoadProps(second.Get());
      for (double t : times) {
        reloaded->UpdateToTime(t, false);
        fresh->UpdateToTime(t, false);
        same(*reloaded, *fresh);
      }
    }
  }
}

// Time formulas as a project file may hold them, short and long, deep and
// flat, up to the nesting the compiler takes and past it: each compiles or is
// refused, and every run gives the bits of its compiled program on a stack of
// its own, whichever stack the modifier runs it on (the short ones that only
// read the fraction run on the one in the caller's frame).
TEST(XylObjectProps, HostileTimeFormulasRunAsTheirPrograms) {
  std::vector<std::string> formulas = {"value", "-value", "1-value", "value*value", "(value)", "-(-(-(value)))",
                                       "value+value+value+value", "((value*value)*(value*value))/value"};
  const char ops[] = {'+', '-', '*', '/'};
  for (int n = 1; n <= 12; ++n) {
    // Each round wraps the three formulas once more. After the first they are value+(value),
    // (value)-value and (Opacity*value). The right-nested one piles up operands on the stack, the
    // left-nested one uses them up at once, and the mixed one reads a variable besides the
    // fraction.
    std::string right = "value", left = "value", mixed = "Opacity";
    for (int i = 0; i < n; ++i) {
      right = "value" + std::string(1, ops[i % 4]) + "(" + right + ")";
      left = "(" + left + ")" + std::string(1, ops[(i + 1) % 4]) + "value";
      mixed = (i % 2 ? "-(" : "(") + mixed + std::string(1, ops[(i + 2) % 4]) + "value)";
    }
    formulas.insert(formulas.end(), {right, left, mixed});
  }
  std::string chain = "value";
  while (chain.size() + 6 <= 256) chain += "+value";
  formulas.push_back(chain);
  for (int nesting : {8, 120, 255, 256, 300})
    formulas.push_back(std::string(size_t(nesting), '(') + "value" + std::string(size_t(nesting), ')'));
  int32_t prepared = 0;
  for (const std::string& fn : formulas) {
    SCOPED_TRACE(fn);
    auto doc = KeyDocument({{"Time=0", "grps=255", "Opacity=30", "object Ease:Mod", "  dst=Pos.T", "  fn=" + fn, "end"},
                            {"Time=1000", "grps=255", "Opacity=100"}});
    auto props = LoadProps(doc.Get());
    TXylObjectMod* mod = props->KeyFrame(0)->GroupMod(xgPos);
    // A formula the compiler refuses leaves the group without a modifier. That is an allowed
    // outcome for the deepest nestings, and there is nothing to compare then.
    if (!mod) continue;
    ++prepared;
    for (double f : {0.25, 0.0, -0.0, 1.0, 3e-300, 1e300}) {
      props->Fractions[xgPos] = f;
      TCalcStack stack;
      const bool ran = RunCalcProgram(mod->Program(), stack);
      const double result = mod->Evaluate();
      // A run counts as good when the program finishes with exactly one number on the stack.
      // Otherwise, as may happen when a formula divides by a fraction of 0, the modifier must
      // report kind 0 and the value 0 and not whatever was left behind.
      if (ran && stack.Count == 1) {
        EXPECT_EQ(mod->ResultKind, 1) << f;
        EXPECT_EQ(std::bit_cast<uint64_t>(result), std::bit_cast<uint64_t>(stack.Top)) << f;
      } else {
        EXPECT_EQ(mod->ResultKind, 0) << f;
        EXPECT_EQ(result, 0) << f;
      }
    }
    for (double t : {0.0, 250.0, 999.0, 1500.0}) props->UpdateToTime(t, false);
  }
  // 50 formulas are tried. Asking for at least 40 that compiled keeps the test from passing when
  // nearly all of them are refused.
  EXPECT_GE(prepared, 40);
}

// Time modifiers of several groups on one keyframe, and on another: each
// group runs its own, and they stay with their keyframes when the keyframes
// change order.
TEST(XylObjectProps, TimeModifiersOfSeveralGroupsFollowTheirKeyFrames) {
  auto doc = KeyDocument(
      {{"Time=0", "grps=255", "Opacity=0", "object A:Mod", "  dst=Opacity.T", "  fn=value*value", "end",
        "object B:Mod", "  dst=Scale.T", "  fn=value*value*value", "end", "object C:Mod", "  dst=Pos.Y",
        "  fn=Opacity/2", "end"},
       {"Time=1000", "grps=255", "Opacity=100", "object D:Mod", "  dst=Scale.T", "  fn=value*0.5", "end"},
       {"Time=1500", "grps=255", "Opacity=50"}});
  auto props = LoadProps(doc.Get());
  struct TStep {
    double Time;
    double Opacity, Scale, Angle;  // the groups' fractions
  };
  auto check = [&props](const TStep& Step) {
    props->UpdateToTime(Step.Time, false);
    EXPECT_EQ(props->Cursor(xgOpacity).Fraction, Step.Opacity) << Step.Time;
    EXPECT_EQ(props->Cursor(xgScale).Fraction, Step.Scale) << Step.Time;
    EXPECT_EQ(props->Cursor(xgAngle).Fraction, Step.Angle) << Step.Time;
  };
  check({500, 0.25, 0.125, 0.5});
  EXPECT_FLOAT_EQ(props->Values[xpOpacity], 25);
  EXPECT_FLOAT_EQ(props->Values[xpPosY], 12.5f);
  // Halfway between the second and third keyframes the raw fraction is 0.5. The second keyframe
  // eases scale alone, to 0.25; opacity is back to plain blending, because the first keyframe's
  // modifier works just in the bracket that starts there.
  check({1250, 0.5, 0.25, 0.5});
  // The first keyframe moves behind the others: its modifiers go with it.
  props->KeyFrame(0)->SetTime(1750);
  props->KeyFramesChanged(true);
  // Moved to 1750, the keyframe is now the last one and has kept its three modifiers. After it the
  // fraction runs on towards the slide's end at 2000: 1800 gives 50 / 250 = 0.2, which opacity
  // squares and scale cubes while angle takes it as it is. Before the first keyframe all fractions
  // are 0.
  ASSERT_EQ(props->KeyFrame(2)->ModifierCount(), 3);
  check({1250, 0.5, 0.25, 0.5});
  const double f = (1800 - 1750) * (1.0 / (2000 - 1750));  // on to the slide's end
  check({1800, f * f, f * f * f, f});
  check({500, 0, 0, 0});
}

// A keyframe read again from its edited block is a change of its set: the
// next update reads the keyframe's new modifiers, not those it had before
// (which the keyframe let go).
TEST(XylObjectProps, AKeyFrameReadAgainRunsItsNewModifiers) {
  auto doc = KeyDocument({{"Time=0", "grps=255", "Opacity=0", "object Ease:Mod", "  dst=Opacity.T",
                           "  fn=value*value", "end"},
                          {"Time=1000", "grps=255", "Opacity=100"}},
                         "Image");
  auto props = LoadProps(doc.Get());
  props->UpdateToTime(500, false);
  EXPECT_EQ(props->Cursor(xgOpacity).Fraction, 0.25);
  TXylKeyFrame* key = props->KeyFrame(0);
  const int32_t changes = props->ChangeCount;
  // Retargets the modifier by editing its text inside the block. The keyframe takes no notice
  // until it is loaded again, and that load must count as a change of the set, or the next update
  // would follow a modifier that no longer exists.
  key->Block()->GetFirstObject()->FindValue(u"dst")->SetValue(u"Scale.T");
  key->LoadFromIni(key->Block());
  EXPECT_GT(props->ChangeCount, changes);
  ASSERT_EQ(key->GroupMod(xgOpacity), nullptr);
  ASSERT_NE(key->GroupMod(xgScale), nullptr);
  props->UpdateToTime(600, false);
  EXPECT_DOUBLE_EQ(props->Cursor(xgOpacity).Fraction, 0.6);
  EXPECT_DOUBLE_EQ(props->Cursor(xgScale).Fraction, 0.36);
}

#if XYL_COUNTS_ALLOCATIONS
// A modifier is made ready with its set: even its first run in a frame
// allocates nothing (its value stack is made with its formula).
TEST(XylObjectProps, AModifiersFirstRunAllocatesNothing) {
  ASSERT_TRUE(::test_support::InstallAllocationHooks());
  auto doc =
      KeyDocument({{"Time=0", "grps=255", "Opacity=0"},
                   {"Time=1000", "grps=255", "Opacity=100", "object Ease:Mod", "  dst=Opacity.T",
                    "  fn=value*value", "end", "object Half:Mod", "  dst=Pos.X", "  fn=Opacity/2", "end"},
                   {"Time=2000", "grps=255", "Opacity=0"}});
  auto props = LoadProps(doc.Get());
  ::test_support::ArmAllocationCount();
  props->UpdateToTime(500, false);
  // The modifiers sit on the second keyframe, so they first run once the time has passed 1000. At
  // 1500 the eased fraction is 0.25, opacity falls from 100 to 75 and Pos.X is half of that.
  props->UpdateToTime(1500, false);  // the modifiers' first runs
  ::test_support::DisarmAllocationCount();
  EXPECT_EQ(::test_support::AllocationCount(), 0);
  EXPECT_EQ(props->Cursor(xgOpacity).Fraction, 0.25);
  EXPECT_FLOAT_EQ(props->Values[xpPosX], 75.0f / 2);
}

// A set of one keyframe with a modifier gives the colour group a bracket of
// its own (also when the colour group follows another group's bracket or
// leads the frame group's, and the set's two own brackets are taken): that
// is done by the load, so its frames allocate nothing.
TEST(XylObjectProps, ASingleKeyFramesFramesAllocateNothing) {
  ASSERT_TRUE(::test_support::InstallAllocationHooks());
  // The masks cover all groups, opacity with colour, everything but colour and frame, opacity
  // alone and none, so the colour group is met sharing a bracket, leading one and being empty.
  for (const char* groups : {"grps=255", "grps=65", "grps=63", "grps=1", "grps=0"}) {
    SCOPED_TRACE(groups);
    auto doc = KeyDocument(
        {{"Time=100", groups, "Opacity=30", "object Ease:Mod", "  dst=Opacity.T", "  fn=value*value", "end"}});
    auto props = LoadProps(doc.Get());
    ::test_support::ArmAllocationCount();
    for (double t : {0.0, 600.0, 1100.0, 1999.0, 50.0}) props->UpdateToTime(t, false);
    ::test_support::DisarmAllocationCount();
    EXPECT_EQ(::test_support::AllocationCount(), 0);
    // An empty cursor has -1 as its last keyframe. With one keyframe in the set, a defined group
    // has 0, so this ties the cursor to the mask after the frames have run.
    EXPECT_EQ(props->Cursor(xgColor).Last, props->KeyFrame(0)->DefinesGroup(xgColor) ? 0 : -1);
  }
}
#endif

}  // namespace
}  // namespace scene
