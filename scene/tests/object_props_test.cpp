#include "scene/object_props.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "scene/tests/filter_test_support.h"

namespace scene {
namespace {

using test_support::Block;
using test_support::TLogCapture;

TEST(XylPropTables, GroupsPairsAndHeadsFollowTheParameterTable) {
  const TXylPropTables& t = XylPropTables();
  const int first[8] = {0, 1, 4, 6, 9, 11, 12, 12}, end[8] = {1, 4, 6, 9, 11, 12, 12, 15};
  for (int g = 0; g < kXylGroupCount; ++g) {
    EXPECT_EQ(t.GroupFirst[g], first[g]) << g;
    EXPECT_EQ(t.GroupEnd[g], end[g]) << g;
  }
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
    TXylParamInfo table[kXylParamCount];
    for (int i = 0; i < kXylParamCount; ++i) table[i] = kXylParams[i];
    table[c.Row] = c.Replacement;
    try {
      BuildPropTables(table, kXylParamCount);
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
    if (kXylKindNames[k]) {
      EXPECT_EQ(ParseKindName(kXylKindNames[k]), k);
    }
  }
}

TEST(XylKinds, AnImageBlockWithAnimationReadsAsAnimatedImage) {
  auto props = core::New<TXylObjectProps>();
  props->ReadKind(Block(u"Pic", {"AnimEnable=1"}, u"Image").Get());
  EXPECT_EQ(props->Kind, xkAniImage);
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
  const TCase cases[] = {
      {u"Opacity", 0, 0},  {u"opacity", 0, 0},     {u"Pos.X", 1, 1},       {u"pos.y", 1, 2},
      {u"Pos.Z", 1, 3},    {u"Pos.T", 1, -1},      {u"Pos.t", 1, -1},      {u"Frame.t", 7, -1},
      {u"Color.T", 6, -1}, {u"Frame.S", 7, 12},    {u"Angle", 3, 6},       {u"Angle.X", 3, 7},
      {u"Blur", 5, 5 + 6}, {u"Pos", 1, -1},        {u"Center.Y", 4, 10},   {u"Pos.W", -1, -1},
      {u"Pos.", -1, -1},   {u"Pos.Tx", -1, -1},    {u"Scale.Y.T", -1, -1}, {u"", -1, -1},
      {u".T", -1, -1},     {u"Opacity.X", -1, -1}, {u"Angle.Y", 3, 8},
  };
  for (const TCase& c : cases) {
    int32_t param = 99;
    const int32_t group = ParseParamRef(c.Text, param);
    const std::string name(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(group, c.Group) << name;
    if (group >= 0) {
      EXPECT_EQ(param, c.Param) << name;
    }
  }
  EXPECT_EQ(FindGroup(u"Position", 3), 1);
  EXPECT_EQ(FindGroup(u"Pos", 4), -1);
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
    Props->Kind = Kind;
    Props->Duration = Duration;
    Props->Incoming = Incoming;
    Props->Outgoing = Outgoing;
    Key->Owner = Props.Get();
    Node = Block(u"KeyPoint1", Keys, u"KeyPoint");
    Key->LoadFromIni(Node.Get());
  }
  ~TKeyFixture() { Key->Owner = nullptr; }
  float Value(int32_t Param) {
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
    EXPECT_EQ(f.Key->StoredValue(xpPosX), c.PosX) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpPosY), c.PosY) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpCenterX), c.CenterX) << c.What;
    EXPECT_EQ(f.Key->StoredValue(xpCenterY), c.CenterY) << c.What;
  }
}

TEST(XylKeyFrames, SingleValuesDefaultsAndUndefinedGroups) {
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
  EXPECT_THROW(f.Key->GetValue(15, v), core::EAssertionFailed);
  EXPECT_THROW(f.Key->SetValue(-1, 0), core::EAssertionFailed);
}

// Values are parsed at load and at SetValue; reading never looks at the text.
TEST(XylKeyFrames, ValuesAreKeptParsed) {
  TKeyFixture f({"grps=255", "Opacity=40", "Position=1,2"});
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
  EXPECT_TRUE(f.Key->SetValue(xpOpacity, 19.0f));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Opacity"), "19");
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"grps"), "1");
  EXPECT_TRUE(f.Key->SetValue(xpPosY, 28.5f));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Position"), ",28.5");
  EXPECT_EQ(f.Value(xpPosX), 0);
  EXPECT_EQ(f.Value(xpPosY), 28.5f);
  EXPECT_TRUE(f.Key->SetValue(xpPosX, 0.1f));
  EXPECT_EQ(test_support::Value(f.Node.Get(), u"Position"), "0.1000000014901161,28.5");
  EXPECT_EQ(f.Value(xpPosX), 0.1f);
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
  f.Key->SetGroups(0x7F);
  EXPECT_EQ(f.Props->ChangeCount, before + 1);
}

}  // namespace
}  // namespace scene
