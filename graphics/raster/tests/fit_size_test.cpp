// FitSize against Python's own arithmetic: the same ratios in doubles and
// round(), which takes halves to the even neighbour.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "graphics/raster/scaled_image.h"

namespace raster {
namespace {

struct TFitCase {
  int32_t W, H, BoxW, BoxH;
};

// Halves both ways (2.5 -> 2, 3.5 -> 4), both branches, the tie of equal
// ratios, sides of 0 and below (the missing picture's 3 x 2), a box of 0.
constexpr TFitCase kCases[] = {
    {200, 100, 50, 50}, {100, 200, 50, 50}, {4, 1, 10, 10},    {4, 1, 14, 14},    {1, 4, 10, 10},
    {1, 4, 14, 14},     {4, 1, 10, 1},      {3, 2, 150, 100},  {3, 2, 151, 100},  {640, 480, 160, 160},
    {1920, 1080, 157, 99}, {1, 1, 7, 3},    {1000, 1, 5, 5},   {1, 1000, 5, 5},   {0, 0, 50, 50},
    {0, 10, 90, 90},    {10, 0, 90, 90},    {-5, 7, 60, 60},   {3, 2, 0, 40},     {3, 2, 40, 0},
    {7, 5, 1023, 1023}, {1500, 900, 1500, 900}, {99999, 3, 12, 12}, {2, 3, 5, 5},  {6, 4, 5, 5},
};

// The rule in Python, run by Debian's interpreter: one "w h" line a case.
std::string PythonFits() {
  std::string program =
      "import sys\n"
      "def fit(w, h, mw, mh):\n"
      "    if w <= 0 or h <= 0: w, h = 3, 2\n"
      "    if mh / h > mw / w: return mw, min(round(h * mw / w), mh)\n"
      "    return min(round(w * mh / h), mw), mh\n"
      "for a in sys.argv[1:]:\n"
      "    w, h, mw, mh = map(int, a.split(\",\"))\n"
      "    print(*fit(w, h, mw, mh))\n";
  std::string command = "/usr/bin/python3 -c '" + program + "'";
  for (const TFitCase& c : kCases) {
    command += " " + std::to_string(c.W) + "," + std::to_string(c.H) + "," + std::to_string(c.BoxW) + "," +
               std::to_string(c.BoxH);
  }
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(FitSize, TableAgainstPython) {
  std::istringstream expected(PythonFits());
  for (const TFitCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H << " in " << c.BoxW << " x " << c.BoxH);
    int32_t w = -1, h = -1;
    ASSERT_TRUE(expected >> w >> h) << "no answer from /usr/bin/python3";
    EXPECT_EQ(FitSize(c.W, c.H, c.BoxW, c.BoxH), (TSize{w, h}));
  }
}

TEST(FitSize, AnEmptySideIsTheMissingPicture) {
  // 3 x 2 in 90 x 90: (90, 60), whatever the one side given.
  EXPECT_EQ(FitSize(0, 10, 90, 90), (TSize{90, 60}));
  EXPECT_EQ(FitSize(10, 0, 90, 90), (TSize{90, 60}));
  EXPECT_EQ(FitSize(0, 0, 90, 90), (TSize{90, 60}));
}

}  // namespace
}  // namespace raster
