/*
 * Compares the rendered label of a file extension with what hb-view draws for the same text and
 * font. The font's metrics give the em at which the line is 50 pixels high, and the ink boxes of
 * both pictures must then agree within a few pixels.
 */
#include "text/extension_label.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"
#include "text/font_params.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"

namespace text {
namespace {

std::string ToolOutput(const std::string& Command) {
  std::string out;
  core::testing_tools::RunTool(Command, "", out);
  return out;
}

struct TInk {
  int32_t W = 0, H = 0;
};

// The ink box of hb-view's rendering of Text at an em of Ppem pixels.
TInk HbViewInk(const std::string& Font, const std::string& Text, int32_t Ppem) {
  // The process id keeps test runs going on side by side from overwriting each other's picture.
  const std::string png = "/tmp/xyl_label_" + std::to_string(getpid()) + ".png";
  ToolOutput("hb-view --font-size=" + std::to_string(Ppem) +
             " --margin=8 --background=000000 --foreground=FFFFFF -O png -o " + png + " '" + Font + "' '" +
             Text + "'");
  const std::string pgm = ToolOutput("convert " + png + " -colorspace gray -depth 8 pgm:-");
  std::remove(png.c_str());
  std::istringstream in(pgm);
  std::string magic;
  int32_t w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Takes the single whitespace after the PGM header; the pixel bytes follow directly and would
  // otherwise be read one off.
  in.get();
  std::vector<uint8_t> a(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  in.read(reinterpret_cast<char*>(a.data()), std::streamsize(a.size()));
  TInk ink;
  // If a tool failed or the data is short, the ink stays 0 x 0, which the caller's check on the
  // height reports.
  if (!in) return ink;
  // The box starts inside out, so the first inked pixel sets all four sides and r = -1 means no
  // ink. Both edges are included, hence the + 1: columns 3 to 12 are 10 wide.
  int32_t l = w, t = h, r = -1, b = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (a[size_t(y) * size_t(w) + size_t(x)] > 0)
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  if (r >= 0) ink = {r - l + 1, b - t + 1};
  return ink;
}

// The label is the extension in Arial bold with its line 50 pixels high, grey
// over transparent grey: its ink is what hb-view draws at the same em.
TEST(ExtensionLabel, FiftyPixelLineOfGreyBoldText) {
  InstallWinVectorizer();
  core::TRef<raster::TImage> label = RenderExtensionLabelPicture(u"MP3");
  ASSERT_TRUE(label);
  raster::TDirectBitmap* b = label->GetDirectBitmap();
  ASSERT_TRUE(b);
  // The line at scale 1, to find the em the label was drawn at.
  core::TRef<TVectorizer> v = CreateVectorizer();
  const TVectorFontMetrics m = v->GetFontMetrics(MakeFontParams(u"Arial", 72, fsBold, {}, {}, true));
  ASSERT_GT(m.Ascent + m.Descent, 0);
  const double scale = double(kExtensionLabelHeight) / (m.Ascent + m.Descent);
  EXPECT_NEAR(b->Height(), kExtensionLabelHeight, 3);
  int32_t l = b->Width(), t = b->Height(), r = -1, bottom = -1, opaque = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const uint32_t p = b->Lines32(y)[x];
      // Checked before transparent pixels are skipped, so the grey must be there even where alpha
      // is 0.
      ASSERT_EQ(p & 0xFFFFFFu, 0x626262u) << x << "," << y;
      if ((p >> 24) == 0) continue;
      if ((p >> 24) == 255) ++opaque;
      l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bottom = std::max(bottom, y);
    }
  ASSERT_GE(r, 0) << "no ink";
  EXPECT_GT(opaque, 100);
  const std::string font = ToolOutput("fc-match -f '%{file}' 'Arial:bold'");
  // A size of 72 points is 96 pixels at 96 dpi, so the label's em is 96 * scale. If ascent and
  // descent came to 110, the scale would be 50 / 110 and the em 44 after rounding.
  const TInk theirs = HbViewInk(font, "MP3", int32_t(std::lround(96 * scale)));
  ASSERT_GT(theirs.H, 0) << "hb-view gave no picture";
  EXPECT_NEAR(r - l + 1, theirs.W, 3);
  EXPECT_NEAR(bottom - t + 1, theirs.H, 2);
}

TEST(ExtensionLabel, EmptyTextGivesNothing) {
  InstallWinVectorizer();
  EXPECT_FALSE(RenderExtensionLabelPicture(u""));
}

}  // namespace
}  // namespace text
