// The clipped fills and outlines against a drawer that records every pixel
// it is asked to fill, and the "%localappdata%" expansion with and without
// $XDG_DATA_HOME.
#include "gui/controls/control_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "core/utf8.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace control_utils_tests {

// Counts how often each pixel was filled and with what.
class TRecordingDrawer : public render3d::TDrawSurface {
 public:
  // Keyed by {x, y}, so the size is the number of distinct pixels, and a count above 1 shows that
  // two fills overlapped.
  std::map<std::pair<int32_t, int32_t>, int32_t> Hits;
  // Counts empty rectangles too, so an expected 0 means that no fill was issued at all, not just
  // that no pixel changed.
  int32_t Calls = 0;
  uint32_t LastColor = 0;
  void FillRect(const core::TRect& R, uint32_t Color) override {
    ++Calls;
    LastColor = Color;
    // Right and Bottom are exclusive: {3, 3, 4, 4} is the one pixel (3, 3), and an empty or
    // inverted rectangle records nothing. With Right at the 32-bit maximum, x still stops there
    // without overflowing.
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x) ++Hits[{x, y}];
  }
  void DrawText(text::TTextElement*, core::TPoint, uint32_t) override {}
  void DrawBitmap(raster::TImage*, const core::TRect&, int32_t, int32_t) override {}
  void DrawBitmapEx(raster::TImage*, const core::TRect&, render3d::TDrawTransform&) override {}
};

TEST(ControlUtils, TheOutlineOfATenByTenRectangleFillsItsBorderOnce) {
  auto drawer = core::New<TRecordingDrawer>();
  // Ten pixels each way with exclusive ends, so the last column is 14 and the last row is 16.
  const core::TRect r{5, 7, 15, 17};
  DrawClippedOutline(drawer.Get(), r, {0, 0, 100, 100}, 0xFF123456u);
  EXPECT_EQ(drawer->Calls, 4);
  EXPECT_EQ(drawer->LastColor, 0xFF123456u);
  // Top and bottom rows take 10 pixels each, and the two sides take the 8 rows between them: 10 +
  // 10 + 8 + 8 = 36. Sides running the full height would still give 36 pixels but hit the corners
  // twice, which the count of each pixel catches.
  ASSERT_EQ(drawer->Hits.size(), 36u);
  for (const auto& [p, n] : drawer->Hits) {
    const bool border = p.first == 5 || p.first == 14 || p.second == 7 || p.second == 16;
    EXPECT_TRUE(border) << p.first << "," << p.second;
    EXPECT_EQ(n, 1) << p.first << "," << p.second;
  }
}

TEST(ControlUtils, ClippedFillsTable) {
  struct TCase {
    const char* What;
    core::TRect R, Clip;
    uint32_t Color;
    size_t Pixels;
    int32_t Calls;
  };
  // A strip that ends up empty costs no call. Clipped to the left half, the right column at x = 9
  // drops out, leaving 5 + 8 + 5 pixels in 3 calls. At 2 x 2 the sides have no rows left between
  // top and bottom, so 2 calls fill all 4 pixels.
  const TCase cases[] = {
      {"alpha 0 draws nothing", {0, 0, 10, 10}, {0, 0, 100, 100}, 0x00FFFFFFu, 0, 0},
      {"clipped to the left half", {0, 0, 10, 10}, {0, 0, 5, 100}, 0xFF000000u, 5 + 8 + 5, 3},
      {"a clip inside the rectangle", {0, 0, 10, 10}, {2, 2, 8, 8}, 0xFF000000u, 0, 0},
      {"an empty clip", {0, 0, 10, 10}, {5, 5, 5, 5}, 0xFF000000u, 0, 0},
      {"a 1 x 1 rectangle: top and bottom strip are one row",
       {3, 3, 4, 4},
       {0, 0, 10, 10},
       0x80000000u,
       1,
       2},
      {"a 2 x 2 rectangle", {3, 3, 5, 5}, {0, 0, 10, 10}, 0x80000000u, 4, 2},
      {"huge sides do not wrap",
       {2147483000, 0, 2147483647, 10},
       {0, 0, 2147483647, 100},
       0xFF000000u,
       647 * 2 + 8 * 2,
       4},
  };
  for (const TCase& c : cases) {
    auto drawer = core::New<TRecordingDrawer>();
    DrawClippedOutline(drawer.Get(), c.R, c.Clip, c.Color);
    EXPECT_EQ(drawer->Hits.size(), c.Pixels) << c.What;
    EXPECT_EQ(drawer->Calls, c.Calls) << c.What;
    // At height 1 the top and bottom strips are the same row, so its pixel is hit twice; in the
    // taller cases each pixel is hit once.
    for (const auto& [p, n] : drawer->Hits) EXPECT_EQ(n, c.R.Bottom - c.R.Top == 1 ? 2 : 1) << c.What;
  }
  // A fresh recorder, since hits add up over its lifetime.
  auto drawer = core::New<TRecordingDrawer>();
  // The true right edge would be 2147484600. The clip ends at 2147483647, which leaves 2147483647
  // - 2147483600 = 47 pixels in one row.
  FillClippedRect(drawer.Get(), 2147483600, 0, 1000, 1, {0, 0, 2147483647, 10}, 0xFF000000u);
  EXPECT_EQ(drawer->Hits.size(), 47u) << "X + Width past the 32-bit range is cut at the clip";
  FillClippedRect(nullptr, 0, 0, 5, 5, {0, 0, 10, 10}, 0xFF000000u);  // a nil drawer is no error
}

// Rectangles spanning the whole 32-bit plane or sitting at its edges: the
// strips are computed without overflow and only their clipped parts fill.
TEST(ControlUtils, OutlinesAtThe32BitEnds) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct TCase {
    const char* What;
    core::TRect R;
    size_t Pixels;
  };
  // For {kMin, kMin, 5, 5} the bottom strip is row 4, with x from -10 to 4 inside the clip: 15
  // pixels. The right strip is column 4, with y from -10 to 3: 14 pixels, as the corner belongs to
  // the bottom strip.
  const TCase cases[] = {
      {"the whole plane: every strip outside the clip", {kMin, kMin, kMax, kMax}, 0},
      {"left and top at the minimum: the right strip and the bottom one", {kMin, kMin, 5, 5}, 14 + 15},
      {"a rectangle at the maximum corner", {kMax - 1, kMax - 1, kMax, kMax}, 0},
      {"top at the maximum", {0, kMax, 10, kMax}, 0},
      {"an inverted rectangle", {kMax, kMax, kMin, kMin}, 0},
  };
  for (const TCase& c : cases) {
    auto drawer = core::New<TRecordingDrawer>();
    DrawClippedOutline(drawer.Get(), c.R, {-10, -10, 10, 10}, 0xFF000000u);
    EXPECT_EQ(drawer->Hits.size(), c.Pixels) << c.What;
    for (const auto& [p, n] : drawer->Hits) EXPECT_EQ(n, 1) << c.What << " " << p.first << "," << p.second;
  }
}

// The data folder is $XDG_DATA_HOME, else ~/.local/share: both are set here.
class ExpandLocalAppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are saved before anything is changed, because the environment is shared by
    // the whole process and later tests would see what is left in it.
    Save("HOME", Home);
    Save("XDG_DATA_HOME", Xdg);
    setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    Restore("HOME", Home);
    Restore("XDG_DATA_HOME", Xdg);
  }
  static void Save(const char* Name, std::pair<bool, std::string>& Slot) {
    const char* v = std::getenv(Name);
    // The flag keeps an unset variable apart from an empty one. The text is copied because a later
    // setenv may invalidate the pointer that getenv returned.
    Slot = {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* Name, const std::pair<bool, std::string>& Slot) {
    if (Slot.first)
      setenv(Name, Slot.second.c_str(), 1);
    else
      unsetenv(Name);
  }
  std::pair<bool, std::string> Home, Xdg;
};

TEST_F(ExpandLocalAppDataTest, ReplacesTheFirstMacroInAnyCase) {
  struct TCase {
    const char* Xdg;  // nullptr: unset
    const char* Path;
    const char* Want;
  };
  // A trailing slash in the variable does not double the separator, while the text around the
  // macro stays as written: the backslash remains, and "x/" before "/data/xdg" gives
  // "x//data/xdg". A second macro, or one without its closing percent sign, is left alone.
  const TCase cases[] = {
      {"/data/xdg", "%LocalAppData%/Xylo", "/data/xdg/Xylo"},
      {"/data/xdg/", "%LocalAppData%/Xylo", "/data/xdg/Xylo"},
      {nullptr, "%LocalAppData%/Xylo", "/home/tester/.local/share/Xylo"},
      {nullptr, "%LOCALAPPDATA%\\Xylo", "/home/tester/.local/share\\Xylo"},
      {"/data/xdg", "/opt/Xylo", "/opt/Xylo"},
      {"/data/xdg", "", ""},
      {"/data/xdg", "x/%localappdata%/%LOCALAPPDATA%", "x//data/xdg/%LOCALAPPDATA%"},
      {"/data/xdg", "%localappdata", "%localappdata"},
      {"/data/xdg", "\xC3\xA9%LocalAppData%\xC3\xA9", "\xC3\xA9/data/xdg\xC3\xA9"},
  };
  for (const TCase& c : cases) {
    // Each case sets or unsets the variable, or the value of the case before would carry over.
    if (c.Xdg)
      setenv("XDG_DATA_HOME", c.Xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(core::UTF16ToUTF8(ExpandLocalAppData(core::UTF8ToUTF16(c.Path))), c.Want) << c.Path;
  }
}

// Hostile settings: an empty or relative $XDG_DATA_HOME is ignored (the
// base-directory rules), a macro inside its value is not expanded again,
// and without $HOME the user's home comes from the password database
// (compared with Python's pwd module).
TEST_F(ExpandLocalAppDataTest, HostileEnvironments) {
  std::string pyHome;
  // getpwuid reads the password database, so the fake $HOME from SetUp does not affect the answer.
  // The empty end keeps a newline out of the path.
  if (FILE* p = popen(
          "/usr/bin/python3 -c 'import os, pwd; print(pwd.getpwuid(os.getuid()).pw_dir, end=\"\")'", "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) pyHome.append(buf, n);
    pclose(p);
  }
  ASSERT_FALSE(pyHome.empty()) << "python3 gave no home";
  // A home of "/" is dropped before joining, or the expected path would start with two slashes.
  const std::string dbShare = (pyHome == "/" ? "" : pyHome) + "/.local/share";
  struct TCase {
    const char* Home;  // nullptr: unset
    const char* Xdg;   // nullptr: unset
    const char* Path;
    std::string Want;
  };
  // With two macros in the path, the first becomes "/x/%LocalAppData%" and the second stays, so
  // the result holds the macro twice. Scanning the result again would not end, as the value
  // contains the macro itself. An empty $HOME counts as unset.
  const TCase cases[] = {
      {"/home/tester", "", "%LocalAppData%/Xylo", "/home/tester/.local/share/Xylo"},
      {"/home/tester", "data/xdg", "%LocalAppData%/Xylo", "/home/tester/.local/share/Xylo"},
      {"/home/tester", "/x/%LocalAppData%", "%LocalAppData%/Xylo", "/x/%LocalAppData%/Xylo"},
      {"/home/tester", "/x/%LocalAppData%", "%LocalAppData%%LocalAppData%",
       "/x/%LocalAppData%%LocalAppData%"},
      {nullptr, nullptr, "%LocalAppData%/Xylo", dbShare + "/Xylo"},
      {"", nullptr, "%LocalAppData%/Xylo", dbShare + "/Xylo"},
      {nullptr, "/data/xdg", "%LocalAppData%/Xylo", "/data/xdg/Xylo"},
      {nullptr, nullptr, "/no/macro", "/no/macro"},
  };
  for (const TCase& c : cases) {
    if (c.Home)
      setenv("HOME", c.Home, 1);
    else
      unsetenv("HOME");
    if (c.Xdg)
      setenv("XDG_DATA_HOME", c.Xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    // Null pointers are replaced by words, since streaming a null char pointer is undefined.
    EXPECT_EQ(core::UTF16ToUTF8(ExpandLocalAppData(core::UTF8ToUTF16(c.Path))), c.Want)
        << (c.Home ? c.Home : "(no HOME)") << " " << (c.Xdg ? c.Xdg : "(no XDG)") << " " << c.Path;
  }
  // A long path with the macro near its end is found in one pass.
  setenv("XDG_DATA_HOME", "/d", 1);
  // Each of the million percent signs could begin a macro, but only the one after them does. They
  // all stay, and "%LOCALAPPDATA%x" becomes "/dx".
  const UString longPath = UString(1000000, u'%') + u"%LOCALAPPDATA%x";
  EXPECT_EQ(ExpandLocalAppData(longPath), UString(1000000, u'%') + u"/dx");
}

}  // namespace control_utils_tests
}  // namespace controls
