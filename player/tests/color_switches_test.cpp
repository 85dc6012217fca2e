// The colour switches of the player's command line against the show's
// "ColorManagement": "noicc" turns it off, "icc" forces a profile (built-in
// by name, an ICC file), a missing file forces nothing, and a name that is
// no readable profile (a FIFO, a device) gives sRGB at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "engine/show_color_management.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/color_profile.h"
#include "platform/window/tests/xvfb.h"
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

// The profile a colour-managed desktop publishes on the root window (its
// "_ICC_PROFILE" property, set here by python3-xlib on an X server of the
// test's own) stands for "?" in a show's "ColorManagement" and for "auto" on
// the command line.
class DisplayProfileSwitches : public ColorSwitches {
 protected:
  void SetUp() override {
    ColorSwitches::SetUp();
    ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start";
    const char* saved = std::getenv("DISPLAY");
    if (saved) Saved = saved;
    ::setenv("DISPLAY", Server.Display().c_str(), 1);
  }
  void TearDown() override {
    if (Saved.empty())
      ::unsetenv("DISPLAY");
    else
      ::setenv("DISPLAY", Saved.c_str(), 1);
    ColorSwitches::TearDown();
  }
  // Puts File's bytes into the root window's "_ICC_PROFILE" (8-bit CARDINAL).
  bool PublishProfile(const std::string& File) {
    const std::string script =
        "import sys\n"
        "from Xlib import display, Xatom\n"
        "d = display.Display()\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "d.screen().root.change_property(d.intern_atom('_ICC_PROFILE'), Xatom.CARDINAL, 8, data)\n"
        "d.sync()\n";
    const std::string path = Dir.Path() + "/publish_icc.py";
    std::ofstream(path) << script;
    return std::system(("/usr/bin/python3 '" + path + "' '" + File + "'").c_str()) == 0;
  }
  static std::string Bytes(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Without -noreset the server forgets the property when its last client
  // (the script) leaves.
  platform::testing_support::TXvfb Server{{"-noreset"}};
  std::string Saved;
};

TEST_F(DisplayProfileSwitches, ThePublishedProfileIsTheDefaultAndTheAutomaticOne) {
  ASSERT_EQ(raster::GetDisplayProfileName(), u"") << "a fresh server publishes no profile";
  ASSERT_TRUE(PublishProfile(kAdobe));
  const std::string kept = core::UTF16ToUTF8(raster::GetDisplayProfileName());
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(Bytes(kept), Bytes(kAdobe)) << "the kept file holds the property's bytes";
  raster::TColorProfile* srgb = raster::SRGBColorProfile();
  for (const auto& [Args, Show] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "?"}, {{"-icc", "auto"}, "sRGB"}, {{"-icc"}, "sRGB"}}) {
    ASSERT_TRUE(ApplyPromptly(Args, Show)) << ::testing::PrintToString(Args);
    raster::TColorProfile* current = raster::CurrentColorProfile().Get();
    EXPECT_TRUE(current != srgb && engine::ColorTransformActive()) << ::testing::PrintToString(Args);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(current->Data.Data()), size_t(current->Data.Length())), Bytes(kAdobe))
        << "the output profile is the display's: " << ::testing::PrintToString(Args);
    engine::FinalizeShowColorManagement();
    engine::SetExplicitOutputProfile(nullptr);
    engine::SetDefaultColorSpaceName(u"sRGB");
  }
  // A show asking for sRGB on its own gets it, whatever the display has.
  ASSERT_TRUE(ApplyPromptly({}, "sRGB"));
  EXPECT_EQ(raster::CurrentColorProfile().Get(), srgb);
  EXPECT_FALSE(engine::ColorTransformActive());
  engine::SetDefaultColorSpaceName(u"sRGB");
}

}  // namespace
}  // namespace player
