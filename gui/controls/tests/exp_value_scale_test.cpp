/*
 * Checks an exponential scale that maps a position between 0 and Range to a value between Min and
 * Max and back, both as numbers and as text. The same formulas run in Python serve as the
 * reference for the numeric part, and fixed figures cover the middle of the curve, its mirror
 * image and inputs without a usable result. Each test builds its own scales and calls Init before
 * converting. The text test also changes the decimal separator shared through the ini constants,
 * so it has to put the old one back.
 */
#include "gui/controls/exp_value_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/tests/external_tool.h"
#include "ini/localisation.h"

namespace controls {
namespace {

using core::testing_tools::RunTool;
using core::testing_tools::ToolAvailable;

// Arguments for Init in its order: K bends the curve, Min and Max bound the values, and Range is
// the position that yields Max.
struct TCurve {
  double K, Min, Max, Range;
};

// The curves the editor uses, the size curve bent the other way, and an
// offset range.
const TCurve Curves[] = {
    {2.71828, 0, 100, 100},
    {-2.71828, 0, 100, 100},
    {7.3890461584, 0, 1000, 100},
    {1.5, -20, 30, 10},
};

// For each curve: one line of values at positions 0, 0.5, ..., Range and one
// line of positions for values Min .. Max in 200 steps, as Python computes them.
const char* PythonScript = R"PY(
import math, sys
for line in sys.stdin:
    k, lo, hi, r = map(float, line.split())
    vf = (hi - lo) / (math.exp(k) - 1)
    pf = (math.exp(k) - 1) / (hi - lo)
    n = int(round(r * 2))
    print(" ".join(repr((math.exp(i / 2 * k / r) - 1) * vf + lo) for i in range(n + 1)))
    print(" ".join(repr(math.log((lo + (hi - lo) * i / 200 - lo) * pf + 1) * r / k) for i in range(201)))
)PY";

// Reading stops at the first token that does not parse as a number, so a bad line comes back short
// and the caller's size checks catch it.
std::vector<double> Numbers(const std::string& Line) {
  std::vector<double> result;
  std::istringstream in(Line);
  for (double v; in >> v;) result.push_back(v);
  return result;
}

TEST(ExpValueScale, BothWaysMatchPython) {
  if (!ToolAvailable("python3")) GTEST_SKIP() << "python3 missing";
  std::string input, output;
  // All curves go to one Python run, two output lines per curve, so the later loop must walk
  // Curves in the same order.
  for (const TCurve& c : Curves) {
    std::ostringstream line;
    // 17 significant digits let Python read back exactly the same double.
    line.precision(17);
    line << c.K << ' ' << c.Min << ' ' << c.Max << ' ' << c.Range << '\n';
    input += line.str();
  }
  // The script is passed inside single quotes, so it must not contain one itself.
  ASSERT_TRUE(RunTool("python3 -c '" + std::string(PythonScript) + "'", input, output));
  std::istringstream lines(output);
  for (const TCurve& c : Curves) {
    SCOPED_TRACE(c.K);
    TExpValueScale scale;
    scale.Init(c.K, c.Min, c.Max, c.Range);
    std::string valuesLine, positionsLine;
    ASSERT_TRUE(std::getline(lines, valuesLine));
    ASSERT_TRUE(std::getline(lines, positionsLine));
    const std::vector<double> values = Numbers(valuesLine), positions = Numbers(positionsLine);
    // Half steps including both ends: a Range of 10 gives 21 values, 100 gives 201.
    ASSERT_EQ(values.size(), size_t(std::lround(c.Range * 2)) + 1);
    ASSERT_EQ(positions.size(), 201u);
    // The tolerance is absolute up to 1 and relative above it: a value of 1000 may differ by 1e-9.
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_NEAR(scale.ToValue(double(i) / 2), values[i], 1e-12 * std::max(1.0, std::fabs(values[i]))) << i;
    for (size_t i = 0; i < positions.size(); ++i) {
      const double v = c.Min + (c.Max - c.Min) * double(i) / 200;
      EXPECT_NEAR(scale.ToPosition(v), positions[i], 1e-12 * std::max(1.0, std::fabs(positions[i]))) << i;
    }
    EXPECT_NEAR(scale.ToValue(0), c.Min, 1e-12);
    EXPECT_NEAR(scale.ToValue(c.Range), c.Max, 1e-12 * std::fabs(c.Max));
  }
}

TEST(ExpValueScale, SizeCurveAtItsMiddle) {
  TExpValueScale scale;
  scale.Init(2.71828, 0, 100, 100);
  // (e^1.35914 - 1) * 100 / (e^2.71828 - 1) is about 2.893 * 7.065 = 20.44.
  EXPECT_NEAR(scale.ToValue(50), 20.4, 0.05);
  EXPECT_NEAR(scale.ToPosition(20.4), 50, 0.1);
  EXPECT_NEAR(scale.ToPosition(scale.ToValue(37.25)), 37.25, 1e-12);
  EXPECT_EQ(scale.ValueDecimals, 1);
  EXPECT_EQ(scale.PositionDecimals, 7);
}

TEST(ExpValueScale, NegativeCurvatureGivesFineStepsNearTheTop) {
  TExpValueScale up, down;
  up.Init(2.71828, 0, 100, 100);
  down.Init(-2.71828, 0, 100, 100);
  EXPECT_LT(up.ToValue(50), 50);
  EXPECT_GT(down.ToValue(50), 50);
  // Mirror images of one another.
  EXPECT_NEAR(down.ToValue(50), 100 - up.ToValue(50), 1e-12);
  EXPECT_NEAR(down.ToValue(100), 100, 1e-12);
}

// Values the curve never reaches used to give the logarithm of a negative
// number, and NaN went on into the stored option text.
TEST(ExpValueScale, UnreachableValuesMapToPositionZero) {
  TExpValueScale up, down;
  up.Init(2.71828, 0, 100, 100);
  down.Init(-2.71828, 0, 100, 100);
  // Past the negative curve's limit: min + (max - min) / (1 - e^k), about 107.
  const double limit = 100 / (1 - std::exp(-2.71828));
  struct {
    const TExpValueScale* Scale;
    double Value;
  } cases[] = {{&up, -10},
               {&up, -1e300},
               {&up, -100 / (std::exp(2.71828) - 1)},  // the logarithm's argument exactly 0
               {&up, std::numeric_limits<double>::quiet_NaN()},
               {&down, limit + 1},
               {&down, 1e300}};
  // For -10 on the rising curve the logarithm's argument is -10 * 0.1415 + 1, about -0.42; such
  // input must give exactly 0, hence EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(c.Scale->ToPosition(c.Value), 0);
  }
  EXPECT_EQ(up.ValueTextToPositionText(u"-10"), u"0");
  EXPECT_EQ(down.ValueTextToPositionText(u"200"), u"0");
}

TEST(ExpValueScale, Texts) {
  // The checks below are EXPECT, not ASSERT, so a failure still reaches the line that restores the
  // separator.
  const char16_t savedSeparator = ini::FormatConstants().DecimalSeparator;
  TExpValueScale scale;
  scale.Init(2.71828, 0, 100, 100);
  // Two decimals for values and seven for positions; whole results still come out bare, as "100"
  // does.
  scale.SetDecimals(2, 7);
  struct {
    char16_t Separator;
    const char16_t* Position;
    const char16_t* Value;
  } toValue[] = {
      {u'.', u"0", u"0"},        {u'.', u"100", u"100"}, {u'.', u"50", u"20.44"}, {u',', u"50", u"20,44"},
      {u',', u"50,0", u"20,44"}, {u'.', u"junk", u"0"},  {u'.', u"", u"0"},       {u'.', u"1e9", u"0"},
  };
  for (const auto& c : toValue) {
    ini::FormatConstants().DecimalSeparator = c.Separator;
    EXPECT_EQ(scale.PositionTextToValueText(c.Position), c.Value);
  }
  // Positions always with ".", as the track bars store them.
  ini::FormatConstants().DecimalSeparator = u',';
  // With "," set, both spellings must parse alike; 20.4 lies just under the middle, at about
  // 49.95.
  const std::u16string half = scale.ValueTextToPositionText(u"20,4");
  EXPECT_EQ(half, scale.ValueTextToPositionText(u"20.4"));
  EXPECT_EQ(half.substr(0, 3), u"49.");
  EXPECT_EQ(half.size(), 10u);  // "49." and seven decimals
  EXPECT_EQ(scale.ValueTextToPositionText(u"junk"), u"0");
  EXPECT_EQ(scale.ValueTextToPositionText(u"1e400"), u"0");
  EXPECT_EQ(scale.ValueTextToPositionText(u"100"), u"100");
  ini::FormatConstants().DecimalSeparator = savedSeparator;
}

// The formulas divide by Range, by e^K - 1 and by Max - Min, so a zero in one of these, or a Range
// or K as small as 1e-8, must make Init throw.
TEST(ExpValueScale, InitRefusesDegenerateScales) {
  const TCurve bad[] = {
      {2, 0, 100, 0}, {2, 0, 100, 1e-8}, {0, 0, 100, 100}, {-1e-8, 0, 100, 100}, {2, 5, 5, 100}};
  for (const TCurve& c : bad) {
    TExpValueScale scale;
    EXPECT_THROW(scale.Init(c.K, c.Min, c.Max, c.Range), core::EAssertionFailed);
  }
}

}  // namespace
}  // namespace controls
