// The float text the transition conversions write (FloatToIniText: fixed
// notation with 6 decimals, trailing zeros and a bare point dropped) against
// Python's ('%.6f' % x).rstrip('0').rstrip('.') over 10^5 values: random
// ones of every scale, exact binary ties at the seventh decimal (halves go to
// the even neighbour in both), and edge values; the same again under a
// decimal-comma locale.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "project/convert/tests/convert_test_support.h"
#include "project/model/property_values.h"

namespace project {
namespace {

using namespace convert_tests;

std::vector<double> Values() {
  std::vector<double> values = {0.0, -0.0, 1e-7, -1e-7, 5e-7, 0.5, 0.35, 350 * 0.001, 0.2, 20 * 0.01, 1e15,
                                -123456.789, 0.0000005, 0.0000015, 2.5e-6, 1e300, -1e-300, 4503599627370497.0};
  // Exact ties: m / 2^k with k = 7 .. 20 have a 5 as their last decimal.
  for (int k = 7; k <= 20; ++k)
    for (int m = 1; m <= 1500; m += 3) values.push_back(std::ldexp(double(m), -k) * (m % 2 ? 1 : -1));
  std::mt19937_64 random(95);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-9, 12);
  while (values.size() < 100000) {
    const double v = unit(random) * std::pow(10.0, scale(random));
    values.push_back(values.size() % 4 == 0 ? double(float(v)) : v);  // singles as the slide rules store them
  }
  return values;
}

std::string Ours(const std::vector<double>& Values) {
  std::string text;
  for (double v : Values) text += Narrow(FloatToIniText(v)) + "\n";
  return text;
}

TEST(FloatText, EqualsPythonFormatting) {
  const std::vector<double> values = Values();
  std::string hex;
  char buffer[64];
  for (double v : values) {
    std::snprintf(buffer, sizeof buffer, "%a\n", v);
    hex += buffer;
  }
  std::string expected;
  ASSERT_TRUE(core::testing_tools::RunTool(
      "python3 -c \"import sys; sys.stdout.write(''.join(('%.6f' % float.fromhex(l)).rstrip('0').rstrip('.') + "
      "chr(10) for l in sys.stdin.read().split()))\"",
      hex, expected));
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), std::ptrdiff_t(values.size()));
  const std::string ours = Ours(values);
  if (ours != expected) {
    std::istringstream a(ours), b(expected);
    std::string x, y;
    for (size_t i = 0; std::getline(a, x) && std::getline(b, y); ++i) ASSERT_EQ(x, y) << "value " << values[i];
  }
  EXPECT_EQ(Narrow(FloatToIniText(std::ldexp(1.0, -7))), "0.007812");  // 0.0078125: the even neighbour
  EXPECT_EQ(Narrow(FloatToIniText(3 * std::ldexp(1.0, -7))), "0.023438");  // 0.0234375

  const locale_t german = GermanNumbers();
  ASSERT_TRUE(german != locale_t(0));
  core::testing_tools::TGermanNumbers numbers(german);
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_TRUE(Ours(values) == expected);
}

}  // namespace
}  // namespace project
