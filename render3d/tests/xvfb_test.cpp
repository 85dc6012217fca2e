// Tests against a virtual X server started for the test.
#include <gtest/gtest.h>

#include <regex>

#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::CommandOutput;
using testing_support::TXvfb;

// The first "NAME = value" of glxinfo's limits list.
int64_t GlxLimit(const std::string& Output, const std::string& Name) {
  std::smatch m;
  if (!std::regex_search(Output, m, std::regex(Name + " = ([0-9]+)"))) return -1;
  return std::stoll(m[1].str());
}

using XvfbEngineTest = testing_support::TEngineFixture;

// Both run the same software rasteriser: the engine's limits are glxinfo's.
TEST_F(XvfbEngineTest, SizesAndAnisotropyEqualGlxinfo) {
  TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const std::string out = CommandOutput("glxinfo -l -display " + server.Display() + " 2>/dev/null");
  const int64_t size = GlxLimit(out, "GL_MAX_TEXTURE_SIZE");
  const int64_t anisotropy = GlxLimit(out, "GL_MAX_TEXTURE_MAX_ANISOTROPY(?:_EXT)?");
  ASSERT_GT(size, 0) << out.substr(0, 400);
  ASSERT_GT(anisotropy, 0);
  EXPECT_EQ(Engine->GetAdapterValue(u"MaxTexWidth", 0), uint32_t(size));
  EXPECT_EQ(Engine->GetAdapterValue(u"maxtexheight", 0), uint32_t(size));
  EXPECT_EQ(Engine->GetAdapterValue(u"MaxAnisotropy", 0), uint32_t(anisotropy));
  // The anisotropy cap follows from it.
  EXPECT_NE(Engine->GetAdapterValue(u"raster", 0) & 0x20000u, 0u);
}

}  // namespace
}  // namespace render3d
