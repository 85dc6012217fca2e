/*
 * Checks tone curves: a few knots (First, Points, Last) expanded into a 256-entry lookup table
 * that Value reads. Curves come from a built-in preset, a big-endian word stream or an ini
 * section, and the tests compare both knots and Table after each route. A load that fails has to
 * leave the identity curve, so those tests first load a preset that the reset must wipe out.
 * PresetIndex is -1 for a curve that is not tied to a preset.
 */
#include "graphics/raster/tone_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/stream.h"
#include "ini/ini_document.h"

namespace raster {
namespace {

// Joins the ends and the middle points into one list in curve order, so a curve with no Points
// still gives two knots.
std::vector<TCurvePoint> Knots(const TCurvesData& C) {
  std::vector<TCurvePoint> k{C.First};
  k.insert(k.end(), C.Points.begin(), C.Points.end());
  k.push_back(C.Last);
  return k;
}

TEST(ToneCurvesTest, ResetIsTheIdentity) {
  TCurvesData c;
  EXPECT_EQ(c.PresetIndex, 0);
  EXPECT_EQ(c.EditorState, -4);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.Value(i), i);
  EXPECT_EQ(c.First, (TCurvePoint{0, 0}));
  EXPECT_EQ(c.Last, (TCurvePoint{255, 255}));
}

TEST(ToneCurvesTest, EveryPresetPassesThroughItsKnotsAndHoldsItsEnds) {
  const char* names[] = {"Linear",     "Cone", "Cone - Inverted", "Cove - Deep", "Cove - Shallow", "Gaussian",
                         "Half Round", "Ring", "Ring - Double",   "Tooth"};
  // The counts include First and Last: 2 means no middle points, and the 3 of "Cone" means one.
  const int counts[] = {2, 3, 3, 3, 3, 6, 5, 4, 6, 5};
  for (int p = 0; p < kCurvePresetCount; ++p) {
    TCurvesData c;
    // Set beforehand so that the check below proves LoadPreset clears it.
    c.Changed = true;
    c.LoadPreset(p);
    EXPECT_EQ(c.PresetIndex, p);
    EXPECT_EQ(c.PresetName, core::UString(names[p], names[p] + strlen(names[p])));
    EXPECT_FALSE(c.Changed);
    const std::vector<TCurvePoint> knots = Knots(c);
    ASSERT_EQ(int(knots.size()), counts[p]) << p;
    for (TCurvePoint k : knots) EXPECT_EQ(c.Value(k.X), k.Y) << names[p] << " at " << k.X;
    // The table is flat outside the knots. This loop does not run when First.X is 0, and the next
    // one starts at Last.X itself.
    for (int i = 0; i < c.First.X; ++i) EXPECT_EQ(c.Value(i), c.First.Y);
    for (int i = c.Last.X; i < 256; ++i) EXPECT_EQ(c.Value(i), c.Last.Y);
  }
  TCurvesData linear;
  linear.LoadPreset(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(linear.Value(i), i);
  TCurvesData cone;
  cone.LoadPreset(1);
  EXPECT_GT(cone.Value(64), 100);  // rises to the middle knot and falls after it
  EXPECT_GT(cone.Value(192), 100);
  EXPECT_LT(cone.Value(250), 30);
}

// An independent evaluation of one Catmull-Rom segment of the "Cone" curve.
TEST(ToneCurvesTest, TableFollowsTheCatmullRomSpline) {
  TCurvesData c;
  c.LoadPreset(1);
  // Knots (0,0), (128,255), (255,0); segment 1 from (0,0) to (128,255) with
  // k0 = (0,0), k3 = (255,0). Check each x reached by the spline.
  auto point = [](double t, double p0, double p1, double p2, double p3) {
    return 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
  };
  // Ten samples inside the segment. At t = 0.55 the formula gives x = 63.3 and y = 160.8, so entry
  // 63 must lie within 3 of 160.8. The tolerance is needed because x is rounded to a whole entry
  // while y is taken at the unrounded x.
  for (double t = 0.05; t < 0.96; t += 0.1) {
    const double x = point(t, 0, 0, 128, 255), y = point(t, 0, 0, 255, 0);
    EXPECT_NEAR(c.Value(int(std::lround(x))), y, 3.0) << t;
  }
}

TEST(ToneCurvesTest, PresetRecordsReadBackThroughTheStreamForm) {
  for (int p = 0; p < kCurvePresetCount; ++p) {
    const std::vector<uint8_t> record = CurvePresetRecord(p);
    // A record is a little-endian 32-bit name length, the name, then the bytes LoadFromStream
    // takes. The top byte is widened before the shift, since a value of 128 or more would not fit
    // a signed int.
    const uint32_t length = record[0] | record[1] << 8 | record[2] << 16 | uint32_t(record[3]) << 24;
    EXPECT_EQ(std::string(record.begin() + 4, record.begin() + 4 + length), CurvePresetName(p));
    core::TRef<core::TStringStream> s =
        core::New<core::TStringStream>(std::string(record.begin() + 4 + length, record.end()));
    TCurvesData fromStream, preset;
    ASSERT_TRUE(fromStream.LoadFromStream(s.Get()));
    preset.LoadPreset(p);
    EXPECT_EQ(fromStream.Table, preset.Table) << p;
    // The stream part carries knots but no preset identity, so the index stays -1 even though the
    // tables match.
    EXPECT_EQ(fromStream.PresetIndex, -1);
  }
}

// Packs each value as a 16-bit big-endian word: 300 becomes the bytes 0x01 0x2C. The first word of
// a curve is its knot count, followed by X, Y pairs.
std::string Words(std::initializer_list<int> Values) {
  std::string out;
  for (int v : Values) {
    out.push_back(char(v >> 8));
    out.push_back(char(v & 0xFF));
  }
  return out;
}

TEST(ToneCurvesTest, StreamPointListsAreCheckedAndFailuresReset) {
  struct TCase {
    std::string Bytes;
    bool Ok;
    std::vector<TCurvePoint> Knots;
  } cases[] = {
      {Words({3, 0, 10, 100, 200, 255, 30}), true, {{0, 10}, {100, 200}, {255, 30}}},
      // An invalid middle point ends the list; the pair after it is Last.
      {Words({4, 0, 0, 300, 5, 200, 100, 255, 255}), true, {{0, 0}, {200, 100}}},
      {Words({1, 0, 0}), false, {}},
      {Words({256}), false, {}},
      {Words({2, 0, 0, 256, 0}), false, {}},  // invalid last point
      {Words({3, 0, 0, 5, 5}), false, {}},    // short
      {"", false, {}},
  };
  for (const TCase& c : cases) {
    TCurvesData curve;
    // Starts from a curve with middle points, so that a failed load leaving old knots or table
    // entries behind would show.
    curve.LoadPreset(7);
    core::TRef<core::TStringStream> s = core::New<core::TStringStream>(c.Bytes);
    EXPECT_EQ(curve.LoadFromStream(s.Get()), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(Knots(curve), c.Knots);
    } else {
      for (int i = 0; i < 256; ++i) ASSERT_EQ(curve.Value(i), i);
      EXPECT_TRUE(curve.Points.empty());
    }
  }
}

TEST(ToneCurvesTest, IniFormRoundTripsCustomCurvesAndPresets) {
  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  TCurvesData custom;
  custom.First = {5, 20};
  custom.Points = {{60, 200}, {120, 40}};
  custom.Last = {250, 240};
  custom.PresetIndex = -1;
  // Knots assigned by hand do not reach Table until it is built, and Table is compared with the
  // loaded curve's below.
  custom.BuildTable();
  custom.SaveToIni(ini.Get(), u"Shadow");
  // Four knots, First and Last included, are numbered from 0, which makes Last.X the key cd3X.
  EXPECT_EQ(ini->ReadInteger(u"Shadow", u"cdCount", 0), 4);
  EXPECT_EQ(ini->ReadInteger(u"Shadow", u"cd3X", 0), 250);
  TCurvesData loaded;
  ASSERT_TRUE(loaded.LoadFromIni(ini.Get(), u"Shadow"));
  EXPECT_EQ(loaded.PresetIndex, -1);
  EXPECT_EQ(Knots(loaded), Knots(custom));
  EXPECT_EQ(loaded.Table, custom.Table);

  TCurvesData ring;
  ring.LoadPreset(7);
  ring.SaveToIni(ini.Get(), u"Preset");
  // A preset is saved with -1 in place of a knot count, and loading brings back its index and
  // table.
  EXPECT_EQ(ini->ReadInteger(u"Preset", u"cdCount", 0), -1);
  TCurvesData back;
  ASSERT_TRUE(back.LoadFromIni(ini.Get(), u"Preset"));
  EXPECT_EQ(back.PresetIndex, 7);
  EXPECT_EQ(back.Table, ring.Table);
}

TEST(ToneCurvesTest, BadIniCountsResetToTheIdentity) {
  for (const char* count : {"1", "256", "", "x"}) {
    core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
    // The empty text stands for a section without the key, so nothing is written for it.
    if (*count) ini->WriteString(u"S", u"cdCount", core::UString(count, count + strlen(count)));
    TCurvesData c;
    c.LoadPreset(2);
    EXPECT_FALSE(c.LoadFromIni(ini.Get(), u"S")) << count;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c.Value(i), i);
  }
}

}  // namespace
}  // namespace raster
