// The combo box's drop-down key, and the thumbnail placeholders: decoded
// once, as ImageMagick decodes their files, the files what their script
// draws, and all released by the time the process ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/ref_object.h"
#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "gui/lists/combo_key.h"
#include "gui/lists/placeholder_pictures.h"
#include "tests/support/test_paths.h"

namespace lists {
namespace {

TEST(ComboKey, DownWithExactlyAltOpensTheList) {
  struct TCase {
    uint16_t Key;
    int32_t Shift, Kind;
    bool Opens;
  };
  const TCase cases[] = {
      {40, int32_t(gui::ssAlt), gui::kkKeyDown, true},
      {40, int32_t(gui::ssAlt | gui::ssLeft), gui::kkKeyDown, true},  // a button held is no modifier
      {40, 0, gui::kkKeyDown, false},
      {40, int32_t(gui::ssAlt | gui::ssShift), gui::kkKeyDown, false},
      {40, int32_t(gui::ssAlt | gui::ssCtrl), gui::kkKeyDown, false},
      {40, int32_t(gui::ssAlt | gui::ssCmd), gui::kkKeyDown, false},
      {38, int32_t(gui::ssAlt), gui::kkKeyDown, false},  // Up
      {40, int32_t(gui::ssAlt), gui::kkKeyUp, false},
      {40, int32_t(gui::ssAlt), gui::kkChar, false},
  };
  for (const TCase& c : cases) {
    gui::TKeyboardData key;
    key.Key = c.Key;
    key.Shift = c.Shift;
    key.Kind = c.Kind;
    EXPECT_EQ(IsComboDropDownKey(key), c.Opens) << c.Key << " " << c.Shift << " " << c.Kind;
  }
  EXPECT_EQ(ComboDropDownKey().Key, 40);
  EXPECT_EQ(ComboDropDownKey().Shift, gui::ssAlt);
}

const char* const kPlaceholderFiles[PlaceholderPictureCount] = {
    "thumb_placeholder_picture.png", "thumb_placeholder_video.png", "thumb_placeholder_missing.png"};

TEST(PlaceholderPictures, DecodedOnceAndAsImageMagickDecodesTheirFiles) {
  for (int32_t i = 0; i < PlaceholderPictureCount; ++i) {
    SCOPED_TRACE(kPlaceholderFiles[i]);
    raster::TImage* picture = PlaceholderPicture(i);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(PlaceholderPicture(i), picture);
    raster::TDirectBitmap* bitmap = picture->GetDirectBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->PixelFormat(), raster::pfA8R8G8B8.Get());
    constexpr int32_t n = kPlaceholderPictureSize;
    ASSERT_EQ(bitmap->Width(), n);
    ASSERT_EQ(bitmap->Height(), n);
    const std::string path = test_support::SourceDir() + "/gui/lists/resources/" + kPlaceholderFiles[i];
    const core::test_support::TCommandResult r =
        core::test_support::RunCommand("convert " + path + " -depth 8 rgba:-");
    ASSERT_EQ(r.Output.size(), size_t(n) * n * 4);
    int32_t ink = 0;
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        const uint8_t* want = reinterpret_cast<const uint8_t*>(r.Output.data()) + (y * n + x) * 4;
        const uint32_t got = bitmap->Lines32(y)[x];
        ASSERT_EQ(got >> 24, want[3]) << x << "," << y;
        if (!want[3]) continue;
        ASSERT_EQ((got >> 16) & 0xFF, want[0]) << x << "," << y;
        ASSERT_EQ((got >> 8) & 0xFF, want[1]) << x << "," << y;
        ASSERT_EQ(got & 0xFF, want[2]) << x << "," << y;
        ink += want[0] > 0xC0;
      }
    EXPECT_GT(ink, 500);  // a shape on the card, not a blank one
  }
  EXPECT_NE(PlaceholderPicture(ppPicture), PlaceholderPicture(ppMissing));
  EXPECT_EQ(PlaceholderPicture(-1), nullptr);
  EXPECT_EQ(PlaceholderPicture(PlaceholderPictureCount), nullptr);
  ReleasePlaceholderPictures();
  EXPECT_NE(PlaceholderPicture(ppVideo), nullptr);  // decoded again
}

TEST(PlaceholderPictures, TheFilesAreWhatTheirScriptDraws) {
  const std::string folder = test_support::SourceDir() + "/gui/lists/resources";
  const std::string out = ::testing::TempDir() + "lists_placeholders";
  const core::test_support::TCommandResult r =
      core::test_support::RunCommand("mkdir -p " + out + " && python3 " + folder + "/make_placeholders.py " + out);
  ASSERT_TRUE(r.Ok);
  for (const char* name : kPlaceholderFiles) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> committed = core::test_support::ReadFileBytes(folder + "/" + name);
    EXPECT_FALSE(committed.empty());
    EXPECT_EQ(core::test_support::ReadFileBytes(out + "/" + name), committed);
  }
}

// What the exit check compares: the classes of the pictures and of their
// pixels, and how many of each were alive before the pictures were decoded.
std::vector<std::pair<std::string, size_t>> g_PlaceholderClassesBefore;

// Registered before the pictures are decoded, so it runs after their release
// (exit handlers run newest first): exit 0 when no picture object is left.
void CheckNoPlaceholderLeft() {
  int alive = 0;
  for (const auto& [name, before] : g_PlaceholderClassesBefore)
    if (core::LiveInstanceCountOf(name) > before) {
      std::fprintf(stderr, "%s alive\n", name.c_str());
      alive = 1;
    }
  std::fflush(stderr);
  std::_Exit(alive);
}

[[noreturn]] void DecodePlaceholdersAndExit() {
  for (const char* name : {"TImage", "TDirectBitmap"})
    g_PlaceholderClassesBefore.push_back({name, core::LiveInstanceCountOf(name)});
  std::atexit(&CheckNoPlaceholderLeft);
  for (int32_t i = 0; i < PlaceholderPictureCount; ++i)
    if (!PlaceholderPicture(i) || !PlaceholderPicture(i)->GetDirectBitmap()) std::_Exit(3);
  std::exit(0);
}

// At the process's end the pictures go before whatever started ahead of
// them (the image units they were decoded with among them).
TEST(PlaceholderPicturesDeathTest, ReleasedAtExitBeforeWhatStartedEarlier) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DecodePlaceholdersAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lists
