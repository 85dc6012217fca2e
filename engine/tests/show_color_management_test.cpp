// Colour management per show: the "ColorManagement" values, ICC paths that
// are not usable profiles (missing, a device, a 2 GiB sparse file, a FIFO),
// embedded transforms of the right and the wrong size, and the locator stack
// released before static teardown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "core/tests/test_support.h"
#include "engine/show_color_management.h"
#include "graphics/codecs/gfx_image.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/sys_bitmap.h"
#include "os/file_stream.h"

namespace engine {
namespace {

const char kAdobe[] = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

class ShowColorManagement : public ::testing::Test {
 protected:
  void SetUp() override {
    codecs::StartIccColorProfileUnit();
    InstallShowColorTransformFactory();
    raster::SetColorManagementEnabled(true);
    raster::SetOutputColorProfile(nullptr, false);
  }
  void TearDown() override {
    FinalizeShowColorManagement();
    SetNoColorManagement(false);
    raster::SetColorManagementEnabled(true);
    raster::SetOutputColorProfile(nullptr, false);
  }
  // A locator over a show whose "Main" holds Value (and the folder's files
  // reachable by their bare names, as a built show's are).
  TXylShowLocator* Locator(const std::string& Value, bool Embedded = false) {
    const std::string Show = Dir.Path() + "/show.ini";
    std::ofstream(Show) << "[Main]\nColorManagement=" << Value << "\n";
    auto Accessor = scene::CreateRealFileAccessor();
    const std::string Folder = Dir.Path();
    Accessor->FallbackLoader = [Folder](const core::UString& Name) -> core::TRef<core::TStream> {
      core::TRef<os::TFileStream> S = os::OpenFileStreamRead(core::UTF8ToUTF16(Folder + "/") + Name);
      return core::TRef<core::TStream>(S.Get());
    };
    auto* L = core::Create<TXylShowLocator>(Accessor.Get(), true, core::UTF8ToUTF16(Show));
    L->HasEmbeddedTransforms = Embedded;
    return L;
  }
  // Tells whether ApplyColorManagement returned within 2 s for Value (a read of 2 GiB takes longer).
  bool AppliedPromptly(const std::string& Value) {
    TXylShowLocator* L = Locator(Value);
    auto Done = std::async(std::launch::async, [L] { PushLocator(L); });
    if (Done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
    // Blocked in an open of a FIFO: a writer lets it go, so the test ends.
    const int Fd = ::open(Value.c_str(), O_WRONLY | O_NONBLOCK);
    if (Fd >= 0) ::close(Fd);
    return false;
  }
  core::test_support::TTempFolder Dir;
};

TEST_F(ShowColorManagement, EmptySwitchesItOff) {
  PushLocator(Locator(""));
  EXPECT_FALSE(raster::ColorManagementEnabled());
  EXPECT_FALSE(ColorTransformActive());
}

// A show without colour management stacked over one with it: popped, the
// show below gets its colour management back.
TEST_F(ShowColorManagement, PoppingAShowWithoutItBringsItBack) {
  PushLocator(Locator("?"));
  EXPECT_TRUE(raster::ColorManagementEnabled());
  PushLocator(Locator(""));
  EXPECT_FALSE(raster::ColorManagementEnabled());
  EXPECT_TRUE(PopLocator());
  EXPECT_TRUE(raster::ColorManagementEnabled());
  EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::SRGBColorProfile());
}

TEST_F(ShowColorManagement, QuestionMarkIsSRGBAndAnAdobeFileIsActive) {
  PushLocator(Locator("?"));
  EXPECT_TRUE(raster::ColorManagementEnabled());
  EXPECT_FALSE(ColorTransformActive());
  EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::SRGBColorProfile());
  PushLocator(Locator("adobergb"));
  EXPECT_TRUE(ColorTransformActive());
  EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::BuiltinColorProfile(u"AdobeRGB"));
  PushLocator(Locator(kAdobe));
  EXPECT_TRUE(ColorTransformActive());
  EXPECT_NE(raster::CurrentColorProfile().Get(), raster::SRGBColorProfile());
  // Popping brings the stacked show's choice back.
  EXPECT_TRUE(PopLocator());
  EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::BuiltinColorProfile(u"AdobeRGB"));
  EXPECT_TRUE(PopLocator());
  EXPECT_FALSE(ColorTransformActive());
  EXPECT_FALSE(PopLocator());
  EXPECT_EQ(CurrentLocator(), nullptr);
}

TEST_F(ShowColorManagement, PathsThatAreNoProfileGiveSRGBPromptly) {
  const std::string Sparse = Dir.Path() + "/sparse.icc";
  ASSERT_EQ(std::system(("truncate -s 2G '" + Sparse + "'").c_str()), 0);
  const std::string Fifo = Dir.Path() + "/fifo.icc";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Text = Dir.Path() + "/text.icc";
  std::ofstream(Text) << "not a profile";
  for (const std::string& Path : {Dir.Path() + "/missing.icc", std::string("/dev/zero"), Sparse, Fifo, Text,
                                  Dir.Path()}) {
    ASSERT_TRUE(AppliedPromptly(Path)) << Path;
    EXPECT_FALSE(ColorTransformActive()) << Path;
    EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::SRGBColorProfile()) << Path;
  }
  EXPECT_EQ(ReadShowProfileFile(core::UTF8ToUTF16(Fifo)), nullptr);
  EXPECT_NE(ReadShowProfileFile(core::UTF8ToUTF16(kAdobe)), nullptr);
}

// A cached-graphics file of a W x H picture whose pixel (x, y) is (x, y % 256, 77).
void WriteTransformFile(const std::string& Path, int32_t W, int32_t H) {
  core::TRef<raster::TSysBitmap> B = raster::CreateSysBitmapVia(W, H, raster::pfR8G8B8.Get());
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      uint8_t* P = B->ScanLines8(Y) + X * 3;
      P[0] = uint8_t(X), P[1] = uint8_t(Y), P[2] = 77;
    }
  core::TRef<core::TMemoryStream> File = codecs::SaveGfx(B.Get(), u"cube.bmp");
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(File->Memory()), std::streamsize(File->GetSize()));
}

TEST_F(ShowColorManagement, EmbeddedTransformsOfTheRightSizeOnly) {
  auto Source = raster::NewColorProfile(std::span<const uint8_t>(), u"Camera");
  auto Odd = raster::NewColorProfile(std::span<const uint8_t>(), u"Odd");
  auto Absent = raster::NewColorProfile(std::span<const uint8_t>(), u"Absent");
  WriteTransformFile(Dir.Path() + "/ColorSpaceExe_Camera].KRGFX", 32, 1024);
  WriteTransformFile(Dir.Path() + "/ColorSpaceExe_Odd].KRGFX", 16, 16);
  PushLocator(Locator("?", true));
  core::TRef<raster::TColorTransform> T = raster::GetColorTransform(Source.Get(), nullptr);
  ASSERT_NE(T, nullptr);
  ASSERT_NE(dynamic_cast<TEmbededColorTransform*>(T.Get()), nullptr);
  core::TRef<raster::TSysBitmap> Cube = raster::CreateSysBitmapVia(32, 1024, raster::pfR8G8B8.Get());
  ASSERT_TRUE(T->TransformBitmap(Cube.Get()));
  EXPECT_EQ(Cube->ScanLines8(300)[5 * 3 + 0], 5);
  EXPECT_EQ(Cube->ScanLines8(300)[5 * 3 + 1], 300 % 256);
  EXPECT_EQ(Cube->ScanLines8(300)[5 * 3 + 2], 77);
  // A cube of another size is left alone.
  core::TRef<raster::TSysBitmap> Small = raster::CreateSysBitmapVia(16, 16, raster::pfR8G8B8.Get());
  EXPECT_FALSE(T->TransformBitmap(Small.Get()));
  // The wrong size stored, or no file: no transform, and none from the factory behind.
  EXPECT_EQ(raster::GetColorTransform(Odd.Get(), nullptr), nullptr);
  EXPECT_EQ(raster::GetColorTransform(Absent.Get(), nullptr), nullptr);
  // With another profile active the factory behind answers.
  PushLocator(Locator("AdobeRGB", true));
  EXPECT_EQ(dynamic_cast<TEmbededColorTransform*>(raster::GetColorTransform(Source.Get(), nullptr).Get()), nullptr);
}

TEST_F(ShowColorManagement, StackedLocatorsGoAtFinalisation) {
  const size_t Live = core::LiveInstanceCount();
  PushLocator(Locator("?"));
  PushLocator(Locator("sRGB"));
  PushLocator(Locator(""));
  EXPECT_EQ(StackedLocatorCount(), 2);
  SetExplicitOutputProfile(raster::BuiltinColorProfile(u"AdobeRGB"));
  FinalizeShowColorManagement();
  EXPECT_EQ(CurrentLocator(), nullptr);
  EXPECT_EQ(StackedLocatorCount(), 0);
  raster::SetOutputColorProfile(nullptr, false);
  EXPECT_EQ(core::LiveInstanceCount(), Live);
}

TEST_F(ShowColorManagement, AnExplicitProfileWinsAndTheSwitchTurnsItOff) {
  SetExplicitOutputProfile(raster::BuiltinColorProfile(u"AdobeRGB"));
  PushLocator(Locator("?"));
  EXPECT_TRUE(ColorTransformActive());
  EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::BuiltinColorProfile(u"AdobeRGB"));
  SetNoColorManagement(true);
  PushLocator(Locator("?"));
  EXPECT_FALSE(raster::ColorManagementEnabled());
}

}  // namespace
}  // namespace engine
