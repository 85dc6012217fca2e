// The colour switches of the player's command line against the show's
// "ColorManagement": "noicc" turns it off, "icc" forces a profile (built-in
// by name, an ICC file), a missing file forces nothing, and a name that is
// no readable profile (a FIFO, a device) gives sRGB at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "engine/show_color_management.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/color_profile.h"
#include "player/player_start.h"
#include "scene/file_accessor.h"

namespace player {
namespace {

const char kAdobe[] = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

class ColorSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    codecs::StartIccColorProfileUnit();
    engine::InstallShowColorTransformFactory();
    raster::SetColorManagementEnabled(true);
    raster::SetOutputColorProfile(nullptr, false);
  }
  void TearDown() override {
    engine::FinalizeShowColorManagement();
    engine::SetNoColorManagement(false);
    raster::SetColorManagementEnabled(true);
    raster::SetOutputColorProfile(nullptr, false);
  }
  core::TRef<os::TCommandsStorage> Switches(const std::vector<std::string>& Args) {
    auto storage = core::New<os::TCommandsStorage>();
    std::vector<core::UString> tokens{u"XylplayX"};
    for (const std::string& a : Args) tokens.push_back(core::UTF8ToUTF16(a));
    os::AddCommandTokens(tokens, storage.Get());
    return storage;
  }
  // The switches applied within 2 s (false when they blocked), then a show
  // whose "ColorManagement" is Value.
  bool ApplyPromptly(const std::vector<std::string>& Args, const std::string& Value) {
    auto commands = Switches(Args);
    auto done = std::async(std::launch::async, [&] { ApplyColorSwitches(commands.Get()); });
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      // Blocked in an open of a FIFO: a writer lets it go, so the test ends.
      for (const std::string& a : Args)
        if (const int fd = ::open(a.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
      return false;
    }
    const std::string show = Dir.Path() + "/show.ini";
    std::ofstream(show) << "[Main]\nColorManagement=" << Value << "\n";
    auto accessor = scene::CreateRealFileAccessor();
    engine::PushLocator(core::Create<engine::TXylShowLocator>(accessor.Get(), true, core::UTF8ToUTF16(show)));
    return true;
  }
  core::test_support::TTempFolder Dir;
};

TEST_F(ColorSwitches, NamesFilesAndOff) {
  const std::string fifo = Dir.Path() + "/fifo.icc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  raster::TColorProfile* srgb = raster::SRGBColorProfile();
  struct {
    std::vector<std::string> Args;
    std::string Show;
    raster::TColorProfile* Expected;  // nil: a profile read from a file
  } cases[] = {
      {{"-icc", "adobergb"}, "sRGB", adobe},       // a built-in name, any case
      {{"-icc", fifo}, "AdobeRGB", srgb},          // a FIFO: sRGB at once
      {{"-icc", "/dev/zero"}, "AdobeRGB", srgb},   // a device
      {{"-icc", Dir.Path()}, "AdobeRGB", adobe},   // a folder is no file: forces nothing
      {{"-icc", Dir.Path() + "/missing.icc"}, "AdobeRGB", adobe},  // forces nothing
      {{"-icc", kAdobe}, "sRGB", nullptr},
      {{}, "AdobeRGB", adobe},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ApplyPromptly(c.Args, c.Show)) << ::testing::PrintToString(c.Args);
    raster::TColorProfile* current = raster::CurrentColorProfile().Get();
    if (c.Expected)
      EXPECT_EQ(current, c.Expected) << ::testing::PrintToString(c.Args);
    else
      EXPECT_TRUE(current != srgb && current != adobe && engine::ColorTransformActive());
    EXPECT_TRUE(raster::ColorManagementEnabled());
    engine::FinalizeShowColorManagement();
    engine::SetExplicitOutputProfile(nullptr);
  }
  ASSERT_TRUE(ApplyPromptly({"-noicc"}, "AdobeRGB"));
  EXPECT_FALSE(raster::ColorManagementEnabled());
}

}  // namespace
}  // namespace player
