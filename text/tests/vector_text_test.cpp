/*
 * Checks vector text from layout numbers down to drawn pixels, using glyphs whose metrics are
 * small enough to work out by hand and real fonts compared with reference tools. Outlines are held
 * against fontTools, drawn coverage against hb-view, and cached texts are written, read back,
 * drawn from damaged streams and finally drawn in a child process that has no fonts. The installed
 * vectorizer and the font cache are shared by the whole process, so tests that depend on them
 * install or clear them first and must not assume what an earlier test left. A run needs fc-match,
 * python3 with fontTools, hb-view and ImageMagick's convert.
 */
#include "text/vector_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"
#include "core/utf8.h"
#include "ini/ini_text.h"
#include "text/font_utils.h"
#include "text/glyph_cache.h"
#include "text/text_bitmap_store.h"
#include "text/text_utils.h"
#include "text/win_vectorizer.h"

namespace text {
namespace {

// What a reference tool printed (empty when it could not run).
std::string VectorToolOutput(const std::string& Command) {
  std::string out;
  // The result of the call is not looked at: a tool that fails shows up as missing output, so a
  // caller that needs data has to check for emptiness itself.
  core::testing_tools::RunTool(Command, "", out);
  return out;
}

core::TRef<core::TStringList> VectorLines(std::initializer_list<const char16_t*> Lines) {
  auto list = core::New<core::TStringList>();
  for (const char16_t* l : Lines) list->Add(l);
  return list;
}

// --- A vector text of boxes: every glyph is its black box, ascent 8, descent 2 ---

struct TBoxGlyph {
  // X is the pen position in the line. From there the ink starts A to the right (left when
  // negative), is B wide, and C follows it, so the pen moves on by A + B + C.
  int32_t X, A, B, C;
};

// Stands in the place of a font: metrics and outlines come straight from the table given to the
// constructor, so expected positions follow by adding small whole numbers. LineCount and
// FontMetrics have to be set there because the base class lays out from them.
class TBoxText : public TVectorText {
 public:
  explicit TBoxText(std::vector<std::vector<TBoxGlyph>> Lines) : Lines_(std::move(Lines)) {
    LineCount = int32_t(Lines_.size());
    FontMetrics = {8, 2, -1, 1, 3, 1};
  }
  TLineBounds GetLineBounds(int32_t Line) override {
    // The builder gathers pen and ink extents glyph by glyph. With no glyphs, Finish has just the
    // font metrics to go by, which is how an empty line still gets height 8 + 2 = 10.
    TLineBoundsBuilder b;
    for (const TBoxGlyph& g : Lines_[size_t(Line)]) b.Add(g.X, g.A, g.B, g.C, 8, 2);
    return b.Finish(FontMetrics);
  }
  int32_t GetGlyphCount(int32_t Line) override { return int32_t(Lines_[size_t(Line)].size()); }
  void GetGlyphPath(int32_t Line, int32_t Glyph, raster::TPath& Path) override {
    const TBoxGlyph& g = Lines_[size_t(Line)][size_t(Glyph)];
    // The caller may pass the same path for glyph after glyph, so the count is reset before the
    // box is added.
    Path.Count = 0;
    // The box is relative to the pen and the baseline with y pointing down: it spans -8 to 2, the
    // ascent above and the descent below. X is left out here because it travels in the glyph
    // metrics.
    raster::AddRectPath(Path, float(g.A), -8, float(g.B), 10);
  }
  TGlyphMetrics GetGlyphMetrics(int32_t Line, int32_t Glyph) override {
    const TBoxGlyph& g = Lines_[size_t(Line)][size_t(Glyph)];
    return {g.A, g.B, g.C, g.A + g.B + g.C, 8, 2, 10, g.X};
  }

 private:
  std::vector<std::vector<TBoxGlyph>> Lines_;
};

// Draws white text at scale 1. With the default background, white at alpha 0, the alpha byte of a
// pixel is the text's coverage there, which the tests read directly.
core::TRef<raster::TImage> Render(TVectorText* Text, uint8_t Align, float Spacing, TRectList* Rects = nullptr,
                                  raster::TColor32 Bk = 0x00FFFFFF) {
  auto producer = core::New<TTextProducer>();
  producer->SetVectorText(Text, false);
  producer->Align = Align;
  producer->LineSpacing = Spacing;
  core::TRef<raster::TImage> image = producer->RenderBitmap(0xFFFFFFFF, Bk, 1);
  // The rectangles are taken after the rendering that produces them, and copied because the
  // producer goes away with this function.
  if (Rects) *Rects = producer->LineRects;
  return image;
}

TEST(VectorText, LineBoundsFollowInkAndPen) {
  auto text = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, -2, 6, 1}, {5, 1, 4, 2}}, {}});
  const TLineBounds b = text->GetLineBounds(0);
  // The first glyph inks -2 to 4 and moves the pen by -2 + 6 + 1 = 5; the second inks 6 to 10 and
  // moves it by 7, to 12. The ink stops 2 short of the pen, yet the right bearing is expected to
  // be 0, so the extent runs from -2 to the pen at 12 and is 14.
  EXPECT_EQ(b.Advance, 12);
  EXPECT_EQ(b.LeftBearing, -2);
  EXPECT_EQ(b.RightBearing, 0);
  EXPECT_EQ(b.Extent, 14);
  EXPECT_EQ(b.Height, 10);
  // An empty line: the font's ascent and descent, no width.
  const TLineBounds e = text->GetLineBounds(1);
  EXPECT_EQ(e, (TLineBounds{0, 0, 0, 0, 8, 2, 10}));
}

TEST(VectorText, LinesStackByLineHeightAndSpacing) {
  auto text = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, 0, 4, 0}}, {{0, 0, 4, 0}}});
  TTextLayout l;
  text->Layout(1, 0, l);
  EXPECT_EQ(l.Positions[1].Y - l.Positions[0].Y, 10);
  // Spacing is a percentage of half a line: 100 adds 5 to the line height of 10, where 0 adds
  // nothing.
  text->Layout(1, 100, l);
  EXPECT_EQ(l.Positions[1].Y - l.Positions[0].Y, 15);
  float w, h;
  text->GetSize(1, 0, w, h);
  // The size includes a border of one pixel on every side, hence 4 + 2 and 20 + 2. The text
  // rectangle checked below leaves the border out.
  EXPECT_EQ(w, 4 + 2);
  EXPECT_EQ(h, 20 + 2);
  const core::TFloatRect r = text->GetTextRect(1, 0);
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Right, 4);
  EXPECT_EQ(r.Bottom - r.Top, 20);
  EXPECT_DOUBLE_EQ(text->GetLineHeight(2), 20);
  // A text without any line has no extent to measure, but its size must still be at least one
  // pixel each way.
  auto none = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{});
  none->GetSize(1, 0, w, h);
  EXPECT_GE(w, 1);
  EXPECT_GE(h, 1);
}

TEST(VectorText, AlignmentAndRectangles) {
  // Line 0 is 10 wide, line 1 is 4 wide.
  auto text = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, 0, 10, 0}}, {{0, 0, 4, 0}}, {}});
  // The block is as wide as its longest line, so the second line has 10 - 4 = 6 pixels to spare.
  // Behind the one-pixel border it starts at 1 when left aligned, at 1 + 3 when centred and at 1 +
  // 6 when right aligned.
  struct TCase {
    uint8_t Align;
    int32_t Left;
  } cases[] = {{0, 1}, {1, 1 + 3}, {2, 1 + 6}};
  for (const TCase& c : cases) {
    TRectList rects;
    core::TRef<raster::TImage> image = Render(text.Get(), c.Align, 0, &rects);
    ASSERT_TRUE(image);
    ASSERT_EQ(rects.Count, 2);  // the empty line adds none
    EXPECT_EQ(rects.Items[1].Left, c.Left) << int(c.Align);
    EXPECT_EQ(rects.Items[1].Right - rects.Items[1].Left, 4);
    // The longest line has no room to move, so its rectangle is the same for every alignment.
    // Right and bottom are exclusive: 1 + 10 = 11.
    EXPECT_EQ(rects.Items[0], (core::TRect{1, 1, 11, 11}));
    // The second line's ink starts where its rectangle does.
    raster::TDirectBitmap* b = image->GetDirectBitmap();
    // Row 15 lies inside the second line, which covers rows 11 to 20. Full coverage at the left
    // edge and none one pixel before it shows that rectangle and drawing agree to the pixel.
    EXPECT_EQ(b->Lines32(15)[c.Left] >> 24, 255u);
    EXPECT_EQ(b->Lines32(15)[c.Left - 1] >> 24, 0u);
  }
}

TEST(VectorText, LeftOverhangWidensAndShifts) {
  auto plain = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, 0, 4, 0}}});
  auto over = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, -3, 7, 0}}});
  float w0, h0, w1, h1;
  plain->GetSize(1, 0, w0, h0);
  over->GetSize(1, 0, w1, h1);
  // Both glyphs advance the pen by 4, but the second one starts its ink 3 to the left of the pen.
  // The image has to grow by those 3 pixels and the line has to move right by as much, or the
  // overhang would be cut off.
  EXPECT_EQ(w1, w0 + 3);
  core::TRef<raster::TImage> image = Render(over.Get(), 0, 0);
  raster::TDirectBitmap* b = image->GetDirectBitmap();
  EXPECT_EQ(b->Lines32(5)[1] >> 24, 255u);  // ink begins at the border
  EXPECT_EQ(b->Lines32(5)[0] >> 24, 0u);
}

TEST(VectorText, BackgroundFillsOnlyWhenItDiffers) {
  auto text = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, 0, 4, 0}}});
  core::TRef<raster::TImage> same = Render(text.Get(), 0, 0, nullptr, 0x00FFFFFF);
  // Pixel (0, 0) belongs to the border, where no glyph can reach, so it shows the background
  // alone. Pixel (2, 5) further down is inside the box and shows the text colour.
  EXPECT_EQ(same->GetDirectBitmap()->Lines32(0)[0], 0x00FFFFFFu);
  core::TRef<raster::TImage> filled = Render(text.Get(), 0, 0, nullptr, 0xFF000080);
  EXPECT_EQ(filled->GetDirectBitmap()->Lines32(0)[0], 0xFF000080u);
  EXPECT_EQ(filled->GetDirectBitmap()->Lines32(5)[2], 0xFFFFFFFFu);
}

TEST(VectorText, HugeOrInvalidScalesGiveNoBitmap) {
  auto text = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, 0, 4, 0}}});
  auto producer = core::New<TTextProducer>();
  producer->SetVectorText(text.Get(), false);
  // Not-a-number compares false with everything, so a test such as s <= 0 would let it through.
  // The last value is a valid number whose bitmap would be 40 million pixels wide.
  for (double s : {0.0, -1.0, std::nan(""), double(INFINITY), 1e7})
    EXPECT_FALSE(producer->RenderBitmap(0xFFFFFFFF, 0, s)) << s;
  EXPECT_TRUE(producer->RenderBitmap(0xFFFFFFFF, 0, 100));
}

TEST(VectorText, RectList) {
  TRectList list;
  // A rectangle without width or without height is refused with -1 and takes no storage.
  EXPECT_EQ(list.Add({0, 0, 0, 5}), -1);
  EXPECT_EQ(list.Add({0, 5, 3, 5}), -1);
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.Items.size(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.Add({i, 0, i + 2, 2}), i);
  // Items holds the capacity and Count the number in use: five rectangles sit in a vector of
  // eight. A loop over the list has to stop at Count.
  EXPECT_EQ(list.Items.size(), 8u);  // 4, then doubled
  // The rectangles are half open. The last one spans x 4 to 6 and y 0 to 2, so x = 6 and y = 2 are
  // already outside.
  EXPECT_TRUE(list.Contains(0, 0));
  EXPECT_FALSE(list.Contains(6, 0));  // right edge of the last
  EXPECT_FALSE(list.Contains(1, 2));  // bottom edge
  core::TRect r{1, 2, 3, 4};
  OffsetRect(r, 10, -2);
  EXPECT_EQ(r, (core::TRect{11, 0, 13, 2}));
  list.Clear();
  EXPECT_EQ(list.Count, 0);
}

// --- Outlines of real fonts -------------------------------------------------------

std::string FontFile(const char* Family) {
  // The format has no newline at its end, so the output can be put into another command as a file
  // name without trimming.
  return VectorToolOutput(std::string("fc-match -f '%{file}' '") + Family + "'");
}

struct TOutlinePoint {
  // Coordinates are pixels with y pointing down. On tells a point the curve passes through from a
  // control point.
  double X, Y;
  bool On;
};
using TContours = std::vector<std::vector<TOutlinePoint>>;

// The glyf table's points of glyph Gid through fontTools, in pixels of an em
// of Ppem, y down; with the implied on-curve midpoints and the closing point
// of a contour that ends off the curve, as a quadratic outline walks them.
TContours FontToolsContours(const std::string& File, uint16_t Gid, int32_t Ppem) {
  // The script prints the units per em on the first line and then one line per contour with its
  // points as x,y,on. Bit 0 of a flag marks a point on the curve, and getCoordinates also resolves
  // glyphs composed of others.
  const std::string script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "f=TTFont(sys.argv[1]); g=f['glyf']; n=f.getGlyphName(int(sys.argv[2]))\n"
      "c,e,fl=g[n].getCoordinates(g)\n"
      "print(f['head'].unitsPerEm)\n"
      "s=0\n"
      "for end in e:\n"
      "  print(' '.join('%d,%d,%d'%(c[i][0],c[i][1],fl[i]&1) for i in range(s,end+1))); s=end+1\n";
  std::ofstream("/tmp/xyl_glyf_points.py") << script;
  std::istringstream out(
      VectorToolOutput("/usr/bin/python3 /tmp/xyl_glyf_points.py '" + File + "' " + std::to_string(Gid)));
  // When the tool printed nothing this stays 0, but then no contour line follows either, so the
  // division below is not reached and the result is empty.
  double upem = 0;
  out >> upem;
  TContours contours;
  std::string line;
  std::getline(out, line);
  while (std::getline(out, line)) {
    std::istringstream in(line);
    std::vector<TOutlinePoint> raw;
    std::string item;
    while (in >> item) {
      int x, y, on;
      if (sscanf(item.c_str(), "%d,%d,%d", &x, &y, &on) == 3)
        raw.push_back({x * Ppem / upem, -y * Ppem / upem, on != 0});
    }
    if (raw.empty()) continue;
    std::vector<TOutlinePoint> walk;
    for (size_t i = 0; i < raw.size(); ++i) {
      // Two control points in a row have an on-curve point halfway between them that the font
      // leaves out. Controls at x = 2 and x = 4 therefore get a point at x = 3 between them.
      if (i > 0 && !raw[i].On && !raw[i - 1].On)
        walk.push_back({(raw[i].X + raw[i - 1].X) / 2, (raw[i].Y + raw[i - 1].Y) / 2, true});
      walk.push_back(raw[i]);
    }
    // A contour ending on a control point curves back to its start, which is repeated as the end
    // of that curve. One ending on the curve closes with a straight line, and the start is not
    // repeated.
    if (!raw.back().On) walk.push_back(raw.front());
    contours.push_back(walk);
  }
  return contours;
}

// The polygons of a quadratic outline buffer as the same walk.
TContours BufferContours(const std::vector<uint8_t>& B) {
  TContours contours;
  // Coordinates are 16.16 fixed point: 98304 / 65536 is 1.5. They are copied out with memcpy
  // because the bytes may not be read through a pointer to another type.
  auto fixed = [&](size_t At) {
    int32_t x, y;
    memcpy(&x, &B[At], 4);
    memcpy(&y, &B[At + 4], 4);
    return std::pair<double, double>(x / 65536.0, y / 65536.0);
  };
  for (size_t at = 0; at + 16 <= B.size();) {
    uint32_t cb;
    memcpy(&cb, &B[at], 4);
    std::vector<TOutlinePoint> walk;
    auto [sx, sy] = fixed(at + 8);
    walk.push_back({sx, sy, true});
    for (size_t r = at + 16; r < at + cb;) {
      uint16_t type, count;
      memcpy(&type, &B[r], 2);
      memcpy(&count, &B[r + 2], 2);
      for (uint16_t i = 0; i < count; ++i) {
        auto [x, y] = fixed(r + 4 + 8 * i);
        // In a curve record the last point is on the curve and the ones before it are controls. No
        // midpoints are added here, so the comparison with the font's walk holds as long as the
        // buffer spells them out itself.
        walk.push_back({x, y, type == platform::kTtPrimLine || i + 1 == count});
      }
      r += 4 + 8 * size_t(count);
    }
    contours.push_back(walk);
    at += cb;
  }
  return contours;
}

TEST(GlyphOutlines, PointsEqualFontToolsGlyfPointsScaledAndFlipped) {
  const std::string file = FontFile("Liberation Sans");
  TFontParams font = MakeFontParams(u"Arial", 72, 0, {}, {}, true);  // 96 pixels per em
  TScreenDC dc;
  TSelectedFont selected(dc, font);
  platform::TMat2 mirror;
  // The matrix uses 16.16 fixed point, so this is -1: it flips y to point down, as the points
  // taken from the font already do.
  mirror.eM22 = -65536;
  for (char16_t c : std::u16string(u"agOS&1")) {
    uint16_t gid = 0;
    platform::GetGlyphIndicesW(dc, &c, 1, &gid, 0);
    // Hinting would move points onto the pixel grid, away from the scaled design coordinates they
    // are compared with, so unhinted outlines are asked for.
    constexpr uint32_t format = platform::kGgoNative | platform::kGgoGlyphIndex | platform::kGgoUnhinted;
    // The first call passes no buffer and learns the size; the second fills a buffer of exactly
    // that size.
    const uint32_t size = platform::GetGlyphOutlineW(dc, gid, format, nullptr, 0, nullptr, mirror);
    ASSERT_GT(size, 0u);
    ASSERT_NE(size, platform::kGdiError);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(platform::GetGlyphOutlineW(dc, gid, format, nullptr, size, buffer.data(), mirror), size);
    const TContours ours = BufferContours(buffer), theirs = FontToolsContours(file, gid, 96);
    ASSERT_EQ(ours.size(), theirs.size()) << char(c);
    for (size_t k = 0; k < ours.size(); ++k) {
      ASSERT_EQ(ours[k].size(), theirs[k].size()) << char(c) << " contour " << k;
      for (size_t i = 0; i < ours[k].size(); ++i) {
        // One step of 16.16 fixed point is about 0.000015, so the tolerance covers a few steps of
        // rounding but no real displacement.
        EXPECT_NEAR(ours[k][i].X, theirs[k][i].X, 1e-4) << char(c);
        EXPECT_NEAR(ours[k][i].Y, theirs[k][i].Y, 1e-4) << char(c);
        EXPECT_EQ(ours[k][i].On, theirs[k][i].On) << char(c);
      }
    }
  }
}

TEST(GlyphOutlines, BlankGlyphsAndBadRequests) {
  TFontParams font = MakeFontParams(u"Arial", 72, 0, {}, {}, true);
  TScreenDC dc;
  TSelectedFont selected(dc, font);
  platform::TMat2 m;
  uint16_t space = 0;
  const char16_t s = u' ';
  platform::GetGlyphIndicesW(dc, &s, 1, &space, 0);
  // Size 0 means a glyph without ink. It is a valid answer and has to be told apart from
  // kGdiError, which the requests below get.
  EXPECT_EQ(platform::GetGlyphOutlineW(dc, space, platform::kGgoBezier | platform::kGgoGlyphIndex, nullptr, 0,
                                       nullptr, m),
            0u);
  EXPECT_EQ(platform::GetGlyphOutlineW(dc, 60000, platform::kGgoBezier | platform::kGgoGlyphIndex, nullptr, 0,
                                       nullptr, m),
            platform::kGdiError);
  EXPECT_EQ(platform::GetGlyphOutlineW(dc, 'a', 1, nullptr, 0, nullptr, m), platform::kGdiError);
  EXPECT_EQ(platform::GetGlyphOutlineW(nullptr, 'a', platform::kGgoBezier, nullptr, 0, nullptr, m),
            platform::kGdiError);
  raster::TPath path;
  // The extracting function follows suit: a blank glyph leaves an empty path and is no failure.
  ExtractGlyphOutline(dc, space, path);
  EXPECT_EQ(path.Count, 0);
  // A buffer too small is refused.
  uint8_t tiny[8];
  EXPECT_EQ(platform::GetGlyphOutlineW(dc, 'a', platform::kGgoBezier, nullptr, sizeof tiny, tiny, m),
            platform::kGdiError);
}

TEST(GlyphOutlines, OutlineBufferWalk) {
  // One polygon: start (1, 2), a line to (3, 2), a quadratic spline of three
  // points, a cubic of three, an unknown record; then a polygon cut short.
  std::vector<uint8_t> b;
  // Writes the low four bytes with the least significant first. The parameter has 64 bits so that
  // negative coordinates and unsigned sizes both fit.
  auto put32 = [&](int64_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint64_t(v) >> (8 * k)));
  };
  auto put16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto point = [&](double x, double y) {
    put32(int64_t(x * 65536));
    put32(int64_t(y * 65536));
  };
  // The polygon's size is not known yet, so 0 is written and overwritten below once its records
  // are in place. It comes to 16 + 12 + 28 + 28 + 12 = 96 bytes.
  put32(0);
  put32(24);
  point(1, 2);
  put16(1), put16(1), point(3, 2);
  // The two controls (4, 0) and (6, 0) imply a point at (5, 0). The spline therefore becomes two
  // quadratic curves, and the expected path has four points for the three written.
  put16(2), put16(3), point(4, 0), point(6, 0), point(6, 4);
  put16(3), put16(3), point(7, 4), point(8, 5), point(9, 6);
  // A record of unknown type must be stepped over by its count and add nothing to the path.
  put16(7), put16(1), point(0, 0);
  const uint32_t cb = uint32_t(b.size());
  memcpy(b.data(), &cb, 4);
  put32(1000);  // past the end
  put32(24);
  point(0, 0);
  raster::TPath path;
  AppendOutlineBuffer(b.data(), b.size(), path);
  // The third number is the kind of point: 0 starts a contour, 1 is a line, 2 belongs to a
  // quadratic curve and 3 to a cubic one. Nothing of the cut-off polygon may appear.
  const std::vector<std::array<float, 3>> want = {{1, 2, 0}, {3, 2, 1}, {4, 0, 2}, {5, 0, 2}, {6, 0, 2},
                                                  {6, 4, 2}, {7, 4, 3}, {8, 5, 3}, {9, 6, 3}};
  ASSERT_EQ(path.Count, int32_t(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(path.Points[i].X, want[i][0]) << i;
    EXPECT_EQ(path.Points[i].Y, want[i][1]) << i;
    EXPECT_EQ(path.Points[i].Kind, int32_t(want[i][2])) << i;
  }
  // A complete header whose type is 25 where 24 is expected. A wrong type throws, whereas a
  // polygon that is cut short just ends the walk.
  std::vector<uint8_t> bad(16, 0);
  bad[0] = 16;
  bad[4] = 25;
  EXPECT_THROW(AppendOutlineBuffer(bad.data(), bad.size(), path), core::EAssertionFailed);
}

TEST(GlyphOutlines, FitIntoTheBlackBox) {
  struct TCase {
    std::vector<float> X;
    int32_t A, B;
    std::vector<float> Want;
  } cases[] = {
      {{2, 6}, 4, 10, {4, 8}},    // starts left of A: moved right
      {{4, 20}, 4, 10, {4, 14}},  // ends past A + B: compressed about its left edge
      {{5, 9}, 4, 10, {5, 9}},    // inside: unchanged
      {{3, 3}, 4, 10, {3, 3}},    // no width: unchanged
  };
  for (const TCase& c : cases) {
    raster::TPath path;
    // A path has to begin with a move, so the first point gets that kind and the later ones are
    // lines.
    for (float x : c.X) raster::AddPathPoint(path, x, 1, path.Count ? raster::pkLineTo : raster::pkMoveTo);
    // The box spans 4 to 14. In the second case the outline is 16 wide and is scaled by 10 / 16 =
    // 0.625, which takes 20 to 4 + 16 * 0.625 = 14 and leaves 4 in place.
    FitOutlineToBlackBox(path, c.A, c.B);
    for (size_t i = 0; i < c.Want.size(); ++i) EXPECT_FLOAT_EQ(path.Points[i].X, c.Want[i]);
  }
}

TEST(GlyphOutlines, FontIds) {
  struct TCase {
    const char16_t* Id;
    const char16_t* Name;
    uint8_t Style;
  } cases[] = {
      {u"Arial:Bold,Italic", u"Arial", fsBold | fsItalic},
      {u"Arial: Bold,\tItalic", u"Arial", fsBold | fsItalic},
      {u"Arial:bold", u"Arial", 0},
      {u"Arial", u"Arial", 0},
      {u"Arial:Underline,StrikeOut:extra", u"Arial", fsUnderline | fsStrikeOut},
  };
  // Style names are case-sensitive, blanks and tabs around them are skipped, and whatever follows
  // a second colon is ignored.
  for (const TCase& c : cases) {
    core::UString name;
    // Starting from a value that no case expects shows that the parser sets the style even when
    // the id names none.
    uint8_t style = 99;
    ParseFontId(c.Id, name, style);
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(style, c.Style);
  }
  EXPECT_EQ(MakeFontId(u"Arial", fsBold), u"Arial:Bold");
}

TEST(GlyphOutlines, VectorizerMetricsAndCoverage) {
  InstallWinVectorizer();
  core::TRef<TVectorizer> v = CreateVectorizer();
  ASSERT_TRUE(v);
  const TFontParams font = MakeFontParams(u"Arial", 72, 0, {}, {}, true);
  EXPECT_TRUE(v->CanVectorize(font));
  const TVectorFontMetrics m = v->GetFontMetrics(font);
  // Liberation Sans: usWinAscent 1854, usWinDescent 434, yStrikeoutSize 102,
  // yStrikeoutPosition 530, post underline -67 / 150, 2048 units per em; 96 pixels.
  EXPECT_EQ(m.Ascent, 87);
  // Values are font units times 96 / 2048, rounded: 434 gives 20.3 and so 20, 530 gives 24.8 and
  // so 25, 102 gives 4.8 and so 5.
  EXPECT_EQ(m.Descent, 20);
  EXPECT_EQ(m.StrikeoutPosition, 25);
  EXPECT_EQ(m.StrikeoutSize, 5);
  // In numbers: -67 - 75 = -142 units, which is -6.7 pixels and rounds to -7.
  EXPECT_EQ(m.UnderlinePosition, -7);  // the layer's underscore: post position - thickness / 2
  EXPECT_EQ(m.UnderlineSize, 7);
  // A glyph's outline lies within its black box.
  core::TRef<TTextElementEx> e = v->CreateTextElement(font, u"W");
  ASSERT_EQ(e->GetGlyphCount(), 1);
  TGlyphInfo g;
  e->GetGlyphInfo(0, g);
  // The colon stays when the style is empty. The font cache is searched with this same form, so a
  // plain name would not match.
  EXPECT_EQ(g.ID.FontId, u"Arial:");
  raster::TPath path;
  EXPECT_TRUE(v->GetGlyphOutline(g, path));
  ASSERT_GT(path.Count, 0);
  const core::TFloatRect box = raster::PathBounds(path);
  // The tolerance absorbs float rounding; the box itself is in whole pixels.
  EXPECT_GE(box.Left, g.A - 1e-3);
  EXPECT_LE(box.Right, g.A + g.B + 1e-3);
}

// Coverage of Text rendered by hb-view at an em of Ppem, cropped to its ink.
struct TCoverage {
  int32_t W = 0, H = 0;
  std::vector<uint8_t> A;
};

TCoverage Crop(const std::vector<uint8_t>& A, int32_t W, int32_t H) {
  // The bounds start inside out, beyond the far edges and at -1, so that the first inked pixel
  // sets all four. If the right bound is still -1 at the end there was no ink, and the result
  // stays empty.
  int32_t l = W, t = H, r = -1, b = -1;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (A[size_t(y) * W + x] > 0)
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  TCoverage c;
  if (r < 0) return c;
  // Both bounds are inclusive: ink from column 3 to column 5 is 3 wide.
  c.W = r - l + 1;
  c.H = b - t + 1;
  for (int32_t y = t; y <= b; ++y)
    for (int32_t x = l; x <= r; ++x) c.A.push_back(A[size_t(y) * W + x]);
  return c;
}

// hb-view's picture of Text at an em of Ppem pixels, white on black, as grey
// levels through ImageMagick; empty when either tool failed.
std::vector<uint8_t> HbViewGray(const std::string& File, const std::string& Text, int32_t Ppem, int32_t& W,
                                int32_t& H) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // picture.
  const std::string png = "/tmp/xyl_hbview_" + std::to_string(getpid()) + ".png";
  VectorToolOutput("hb-view --font-size=" + std::to_string(Ppem) +
             " --margin=8 --background=000000 --foreground=FFFFFF -O png -o " + png + " '" + File + "' '" +
             Text + "'");
  const std::string pgm = VectorToolOutput("convert " + png + " -colorspace gray -depth 8 pgm:-");
  std::remove(png.c_str());
  std::istringstream in(pgm);
  std::string magic;
  int32_t max = 0;
  W = H = 0;
  in >> magic >> W >> H >> max;
  // A single whitespace byte separates the header from the pixels. It is taken with get because
  // formatted reading would also swallow pixels whose values happen to be whitespace characters.
  in.get();
  std::vector<uint8_t> a(size_t(std::max(W, 0)) * size_t(std::max(H, 0)));
  in.read(reinterpret_cast<char*>(a.data()), std::streamsize(a.size()));
  // A missing header or too few pixels puts the stream into a failed state, and the partial
  // picture is dropped so that callers need to test just for emptiness.
  if (!in) a.clear();
  return a;
}

TCoverage HbViewCoverage(const std::string& File, const std::string& Text, int32_t Ppem) {
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> a = HbViewGray(File, Text, Ppem, w, h);
  return a.empty() ? TCoverage{} : Crop(a, w, h);
}

// The coverage of Text in Arial at 72 points (96 pixels) as the producer draws
// it with the installed vectorizer; empty when nothing was drawn.
std::vector<uint8_t> RenderedAlpha(const char16_t* Text, int32_t& W, int32_t& H) {
  auto lines = VectorLines({Text});
  core::TRef<TSimpleVectorText> text =
      CreateVectorText(MakeFontParams(u"Arial", 72, 0, {}, {}, true), lines.Get());
  auto producer = core::New<TTextProducer>();
  producer->SetVectorText(text.Get(), false);
  core::TRef<raster::TImage> image = producer->RenderBitmap(0xFFFFFFFF, 0x00FFFFFF, 1);
  std::vector<uint8_t> alpha;
  W = H = 0;
  // The producer gives no image when it cannot draw; the sizes are already 0 by then, so they
  // agree with the empty result.
  if (!image) return alpha;
  raster::TDirectBitmap* b = image->GetDirectBitmap();
  W = b->Width();
  H = b->Height();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) alpha.push_back(uint8_t(b->Lines32(y)[x] >> 24));
  return alpha;
}

TEST(GlyphOutlines, RenderedCoverageMatchesHbView) {
  InstallWinVectorizer();
  const std::string file = FontFile("Liberation Sans");
  for (const char16_t* word : {u"Glyph", u"Sphinx of quartz"}) {
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> alpha = RenderedAlpha(word, w, h);
    ASSERT_FALSE(alpha.empty());
    const TCoverage ours = Crop(alpha, w, h);
    const TCoverage theirs = HbViewCoverage(file, core::UTF16ToUTF8(word), 96);
    ASSERT_GT(theirs.W, 0) << "hb-view gave no picture";
    // Advances here are whole pixels (as the layout wants them); the reference
    // places glyphs at fractions: the widths drift apart by up to a pixel per few glyphs.
    EXPECT_NEAR(ours.W, theirs.W, 2 + std::u16string(word).size() / 4);
    EXPECT_NEAR(ours.H, theirs.H, 2);
    double sum = 0;
    int64_t n = 0;
    // Both pictures are cropped to their ink, so their top left corners coincide and the common
    // area can be compared pixel by pixel. Drift between glyphs adds to the difference, which is
    // why the bound is looser than in the test of single glyphs.
    for (int32_t y = 0; y < std::min(ours.H, theirs.H); ++y)
      for (int32_t x = 0; x < std::min(ours.W, theirs.W); ++x, ++n)
        sum += std::abs(int(ours.A[size_t(y) * ours.W + x]) - int(theirs.A[size_t(y) * theirs.W + x]));
    EXPECT_LT(sum / double(n), 16.0) << "mean coverage difference of " << core::UTF16ToUTF8(word);
  }
}

// Outlines as the font layer gives them, without the fit into the rounded black
// box, so the rasterizer itself can be compared with the reference.
class TUnfittedVectorizer : public TWinVectorizer {
 public:
  bool GetGlyphOutline(const TGlyphInfo& Glyph, raster::TPath& Path) override {
    // The glyph's id carries what is needed to select its font again: name and style in the font
    // id, and the size beside it.
    TFontParams font;
    ParseFontId(Glyph.ID.FontId, font.Name, font.Style);
    font.Size = Glyph.ID.Size;
    platform::HDC dc = platform::GetScreenDC();
    {
      // The enclosing block ends the font's selection before the device context is released below.
      TSelectedFont selected(dc, font);
      platform::TMat2 mirror;
      mirror.eM22 = -65536;
      const uint32_t format = platform::kGgoBezier | platform::kGgoGlyphIndex | platform::kGgoUnhinted;
      std::vector<uint8_t> buffer(
          platform::GetGlyphOutlineW(dc, Glyph.ID.GlyphIndex, format, nullptr, 0, nullptr, mirror));
      platform::GetGlyphOutlineW(dc, Glyph.ID.GlyphIndex, format, nullptr, uint32_t(buffer.size()),
                                 buffer.data(), mirror);
      // AppendOutlineBuffer adds to the path it is given, so points of an earlier glyph have to go
      // first.
      Path.Count = 0;
      AppendOutlineBuffer(buffer.data(), buffer.size(), Path);
    }
    platform::ReleaseDC(dc);
    return true;
  }
};

// Coverage in 0..255 with its ink centroid.
struct TVectorInk {
  int32_t W = 0, H = 0;
  std::vector<uint8_t> A;
  double Cx = 0, Cy = 0;
  // Weighs pixel positions by coverage. It adds into Cx and Cy, which must still be 0, so it is
  // called once, after the size and pixels are filled in. Without ink the centroid stays at 0.
  void Measure() {
    double sum = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const double a = A[size_t(y) * W + x];
        sum += a, Cx += a * x, Cy += a * y;
      }
    if (sum > 0) Cx /= sum, Cy /= sum;
  }
  // Positions outside the picture count as blank, so two pictures of different sizes can be laid
  // over each other with any offset.
  int At(int32_t X, int32_t Y) const { return X < 0 || Y < 0 || X >= W || Y >= H ? 0 : A[size_t(Y) * W + X]; }
};

// Both renderings start glyphs at whole pixels (our black box, the reference's
// margin), so their centroids agree to the subpixel: the images are laid over
// each other by whole pixels alone. A shift of half a pixel, a gamma on the
// edges or a wrong fill rule each raise the difference far above the bound.
TEST(GlyphOutlines, UnfittedCoverageMatchesHbViewToTheSubpixel) {
  // The factory is shared by the process, so later tests would go on drawing unfitted outlines if
  // it stayed. The guard below puts the usual one back on every way out, including a failed
  // ASSERT, which returns from the middle of the test.
  SetCreateVectorizer([] { return core::TRef<TVectorizer>(core::New<TUnfittedVectorizer>()); });
  struct TRestore {
    ~TRestore() { InstallWinVectorizer(); }
  } restore;
  const std::string file = FontFile("Liberation Sans");
  for (const char16_t* glyph : {u"O", u"g", u"&", u"S", u"l", u"%"}) {
    const std::string name = core::UTF16ToUTF8(glyph);
    TVectorInk ours;
    ours.A = RenderedAlpha(glyph, ours.W, ours.H);
    ASSERT_FALSE(ours.A.empty()) << name;
    TVectorInk theirs;
    theirs.A = HbViewGray(file, name, 96, theirs.W, theirs.H);
    ASSERT_FALSE(theirs.A.empty()) << "hb-view gave no picture of " << name;
    ours.Measure();
    theirs.Measure();
    // The pictures have different margins, so whole pixels of the centroids say nothing and just
    // the fractions are compared: 30.31 and 37.33 differ by 0.02.
    EXPECT_NEAR(ours.Cx - std::floor(ours.Cx), theirs.Cx - std::floor(theirs.Cx), 0.05) << name;
    EXPECT_NEAR(ours.Cy - std::floor(ours.Cy), theirs.Cy - std::floor(theirs.Cy), 0.05) << name;
    // The offset that brings the centroids together, in whole pixels: 37.33 - 30.31 = 7.02 becomes
    // 7. Rounding keeps a subpixel error visible in the difference.
    const int32_t dx = int32_t(std::lround(theirs.Cx - ours.Cx)),
                  dy = int32_t(std::lround(theirs.Cy - ours.Cy));
    double sum = 0, inkOurs = 0, inkTheirs = 0;
    int64_t n = 0;
    // The frame of two extra pixels catches reference ink that falls just outside our picture.
    for (int32_t y = -2; y < ours.H + 2; ++y)
      for (int32_t x = -2; x < ours.W + 2; ++x) {
        const int a = ours.At(x, y), t = theirs.At(x + dx, y + dy);
        // Pixels blank in both are left out; counting them would pull the mean down and hide
        // differences along the edges.
        if (a == 0 && t == 0) continue;
        sum += std::abs(a - t), inkOurs += a, inkTheirs += t, ++n;
      }
    // The total ink is compared on its own because the mean difference does not tell whether one
    // drawing is darker throughout.
    EXPECT_NEAR(inkOurs / inkTheirs, 1.0, 0.01) << "ink of " << name;
    EXPECT_LT(sum / double(n), 4.0) << "mean coverage difference over the ink of " << name;
  }
}

// --- The glyph cache and cached texts -------------------------------------------

std::string StreamBytes(core::TMemoryStream* S) {
  return std::string(reinterpret_cast<const char*>(S->Memory()), size_t(S->Size()));
}

TEST(GlyphCache, WriteReadWriteGivesTheSameBytes) {
  InstallWinVectorizer();
  // Glyphs left by earlier tests would otherwise be in the cache and in what is saved from it
  // below.
  FontCache()->Clear();
  TFontParams font = DefaultFontParams();
  auto lines = VectorLines({u"Hello, world", u"", u"Zweite Zeile: äöü"});
  core::TRef<TCachedVectorText> text = CreateCachedVectorText(font, lines.Get());
  ASSERT_TRUE(text);
  auto first = core::New<core::TMemoryStream>();
  WriteCachedVectorText(text.Get(), first.Get());
  // The stream is handed over as the writer left it, since the text reader finds the beginning by
  // itself. The glyph cache's stream further down is rewound before loading.
  core::TRef<TCachedVectorText> back = ReadCachedVectorText(first.Get());
  auto second = core::New<core::TMemoryStream>();
  WriteCachedVectorText(back.Get(), second.Get());
  // Comparing the bytes of a second writing catches a field that is lost, changed or read in the
  // wrong order without naming the fields one by one.
  EXPECT_EQ(StreamBytes(first.Get()), StreamBytes(second.Get()));
  EXPECT_EQ(back->LineCount, 3);
  EXPECT_EQ(back->FontMetrics, text->FontMetrics);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back->GetLineBounds(i), text->GetLineBounds(i));
  // Glyph caches: save, load, save.
  int32_t index;
  TGlyphCache* cache = FontCache()->FindFont(u"Arial:", index);
  ASSERT_TRUE(cache);
  auto saved = core::New<core::TMemoryStream>();
  cache->SaveToStream(saved.Get());
  saved->SetPosition(0);
  auto loaded = core::New<TGlyphCache>();
  loaded->LoadFromStream(saved.Get());
  auto again = core::New<core::TMemoryStream>();
  loaded->SaveToStream(again.Get());
  EXPECT_EQ(StreamBytes(saved.Get()), StreamBytes(again.Get()));
  EXPECT_EQ(loaded->FontId, u"Arial:");
  TGlyphData* d = static_cast<TGlyphData*>(static_cast<core::TRefObject*>(loaded->GlyphData->GetItem(0)));
  EXPECT_EQ(d->Info.Height, 0);  // not stored
}

TEST(GlyphCache, SharedGlyphsAreStoredOnceAndOwnerKeysClear) {
  InstallWinVectorizer();
  FontCache()->Clear();
  TFontParams font = DefaultFontParams();
  auto a = VectorLines({u"aab"});
  auto b = VectorLines({u"ba"});
  core::TRef<TCachedVectorText> ta = CreateCachedVectorText(font, a.Get());
  core::TRef<TCachedVectorText> tb = CreateCachedVectorText(font, b.Get());
  EXPECT_EQ(FontCache()->FontCount(), 1);
  int32_t index;
  // The two texts have five glyphs between them but just two different ones, a and b, and each is
  // kept once.
  EXPECT_EQ(FontCache()->FindFont(u"Arial:", index)->GlyphData->Count(), 2);
  // A new owner key empties the cache, while setting the same key again keeps it. The text made in
  // between is thrown away; it is there to fill the cache.
  FontCache()->SetOwnerKey(u"show-1");
  EXPECT_EQ(FontCache()->FontCount(), 0);
  CreateCachedVectorText(font, a.Get());
  FontCache()->SetOwnerKey(u"show-1");
  EXPECT_EQ(FontCache()->FontCount(), 1);
  FontCache()->SetOwnerKey(u"show-2");
  EXPECT_EQ(FontCache()->FontCount(), 0);
  // A text whose glyphs are not in the cache draws nothing and measures zero.
  raster::TPath path;
  // A cached text holds references to glyphs, not outlines. With the cache emptied by the last
  // key, the text still exists but finds nothing to draw or measure.
  ta->GetGlyphPath(0, 0, path);
  EXPECT_EQ(path.Count, 0);
  EXPECT_EQ(ta->GetGlyphMetrics(0, 0), TGlyphMetrics{});
  EXPECT_EQ(ta->GetLineBounds(0).Advance, 0);
}

TEST(GlyphCache, PointerSizesScaleTheStoredPath) {
  FontCache()->Clear();
  TGlyphInfo info;
  // The id is made of font, glyph and the size the outline was made for, here 10. The references
  // added below name the same glyph at sizes 10 and 20.
  info.ID = {u"F:", 7, 10};
  info.B = 5;
  raster::TPath path;
  raster::AddRectPath(path, 1, 2, 3, 4);
  FontCache()->AddGlyphOnce(info, path);
  auto text = core::New<TCachedVectorText>(1);
  text->Line(0)->AddGlyph(u"F:", 7, 0, 10);
  text->Line(0)->AddGlyph(u"F:", 7, 0, 20);
  raster::TPath out;
  text->GetGlyphPath(0, 0, out);
  ASSERT_EQ(out.Count, path.Count);
  for (int32_t i = 0; i < out.Count; ++i) EXPECT_EQ(out.Points[i].X, path.Points[i].X);
  // Drawn at 20 from an outline kept at 10, the factor is 20 / 10 = 2, so the box's edge at y = 2
  // moves to 4.
  text->GetGlyphPath(0, 1, out);
  for (int32_t i = 0; i < out.Count; ++i) EXPECT_EQ(out.Points[i].Y, path.Points[i].Y * 2);
  FontCache()->Clear();
}

TEST(GlyphCache, MissingFontsFallBackToArialKeepingTheKey) {
  InstallWinVectorizer();
  FontCache()->Clear();
  // The layer's mapper answers some face for any name, so "outlines" hold for
  // every installed face; a name that is no face still keeps its key.
  TFontParams font = DefaultFontParams();
  font.Name = u"No Such Font";
  auto lines = VectorLines({u"x"});
  const core::UString key = BuildVectorTextKey(font, lines.Get());
  // The key keeps the requested name, not that of the face which answers for it. The place between
  // the two colons is for styles and is empty here.
  EXPECT_EQ(key, u"VectTxt2: No Such Font::\"x\"");
  TFontParams parsed = DefaultFontParams();
  auto back = core::New<core::TStringList>();
  // The colon inside the quotes belongs to the text and must not end a field, and the line break
  // separates two lines.
  ParseVectorTextKey(u"VectTxt2: Arial:Bold:\"a:b\r\nc\"", back.Get(), parsed);
  EXPECT_EQ(parsed.Name, u"Arial");
  EXPECT_EQ(parsed.Style, fsBold);
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->GetString(0), u"a:b");
  EXPECT_TRUE(CreateCachedVectorText(font, lines.Get()));
}

TEST(GlyphCache, HostileStreamsAreRefused) {
  // A stream starts with the line count and six words of font metrics, and then has a glyph count
  // for each line. The first two cases end where the lines should begin.
  struct TCase {
    const char* Name;
    std::vector<uint32_t> Words;
  } cases[] = {
      {"huge line count", {0x7FFFFFF0, 1, 1, 0, 0, 0, 0}},
      {"line count beyond the data", {1000, 1, 1, 0, 0, 0, 0}},
      {"glyph count beyond the data", {1, 1, 1, 0, 0, 0, 0, 0x7FFFFFFF}},
      {"truncated metrics", {1, 1}},
  };
  for (const TCase& c : cases) {
    auto s = core::New<core::TMemoryStream>();
    for (uint32_t w : c.Words) s->WriteCardinal(w);
    // The error has to be the stream's own: running out of memory while making room for two
    // billion entries would fail the test as well.
    EXPECT_THROW(ReadCachedVectorText(s.Get()), core::EStreamReadError) << c.Name;
  }
  // A glyph cache whose point count passes what the stream holds.
  auto s = core::New<core::TMemoryStream>();
  s->WriteCardinal(1);
  s->WriteCardinal(1);
  s->WriteWord('F');
  s->WriteWord(3);
  for (int i = 0; i < 5; ++i) s->WriteCardinal(0);
  s->WriteSingle(72);
  // A point takes 12 bytes, two singles and a cardinal, so this count claims about 3 gigabytes
  // while the stream ends right here.
  s->WriteCardinal(0x10000000);
  s->SetPosition(0);
  auto cache = core::New<TGlyphCache>();
  EXPECT_THROW(cache->LoadFromStream(s.Get()), core::EStreamReadError);
  // The glyph that failed halfway must not stay behind in the cache.
  EXPECT_EQ(cache->GlyphData->Count(), 0);
}

TEST(GlyphCache, ReaderTakesAtMostTheLineCap) {
  // Streams whose every line is there (no glyphs): the cap alone decides.
  for (const uint32_t lines : {kMaxCachedLines, kMaxCachedLines + 1}) {
    auto s = core::New<core::TMemoryStream>();
    s->WriteCardinal(lines);
    for (int i = 0; i < 6; ++i) s->WriteCardinal(0);  // the font metrics
    // A glyph count of zero is a complete line, so no stream here is too short and the one refused
    // is refused for its line count.
    for (uint32_t i = 0; i < lines; ++i) s->WriteCardinal(0);
    if (lines <= kMaxCachedLines) {
      const core::TRef<TCachedVectorText> text = ReadCachedVectorText(s.Get());
      EXPECT_EQ(text->LineCount, int32_t(lines));
      EXPECT_EQ(text->GetGlyphCount(int32_t(lines) - 1), 0);
    } else {
      EXPECT_THROW(ReadCachedVectorText(s.Get()), core::EStreamReadError) << lines;
    }
  }
}

TEST(GlyphCache, WritersKeepToWhatTheReadersTake) {
  InstallWinVectorizer();
  // A font name of any length is taken (the font layer answers a stand-in),
  // so a text can carry a font id longer than a reader takes.
  struct TCase {
    const char* Name;
    size_t NameLength;
    int32_t Lines;
    bool Writable;
  } cases[] = {
      {"longest font id", kMaxFontIdLength - 1, 1, true},
      {"font id one longer", kMaxFontIdLength, 1, false},
      {"most lines", 1, int32_t(kMaxCachedLines), true},
      {"one line more", 1, int32_t(kMaxCachedLines) + 1, false},
  };
  for (const TCase& c : cases) {
    auto text = core::New<TCachedVectorText>(c.Lines);
    // The colon counts towards the length: a name of kMaxFontIdLength - 1 characters gives an id
    // of exactly the allowed length.
    const core::UString id = core::UString(c.NameLength, u'F') + u":";
    text->Line(0)->AddGlyph(id, 3, 0, 12);
    auto stream = core::New<core::TMemoryStream>();
    if (c.Writable) {
      WriteCachedVectorText(text.Get(), stream.Get());
      const core::TRef<TCachedVectorText> back = ReadCachedVectorText(stream.Get());
      EXPECT_EQ(back->LineCount, c.Lines) << c.Name;
      EXPECT_EQ(back->Line(0)->Pointer(0)->FontId, id) << c.Name;
    } else {
      EXPECT_THROW(WriteCachedVectorText(text.Get(), stream.Get()), core::EStreamWriteError) << c.Name;
      // The stream must still be empty after the error, so the limits have to be checked before
      // the first byte is written.
      EXPECT_EQ(stream->GetSize(), 0) << c.Name;
    }
    auto cache = core::New<TGlyphCache>();
    cache->FontId = id;
    auto saved = core::New<core::TMemoryStream>();
    if (c.Writable) {
      cache->SaveToStream(saved.Get());
      saved->SetPosition(0);
      auto loaded = core::New<TGlyphCache>();
      loaded->LoadFromStream(saved.Get());
      EXPECT_EQ(loaded->FontId, id) << c.Name;
    } else if (c.NameLength >= kMaxFontIdLength) {
      // The last case, with one line too many, has a short id and passes through neither branch,
      // because a glyph cache has no lines to limit.
      EXPECT_THROW(cache->SaveToStream(saved.Get()), core::EStreamWriteError) << c.Name;
      EXPECT_EQ(saved->GetSize(), 0) << c.Name;
    }
  }
}

// A glyph cache of font "F" with glyph 3: a triangle with one point at (PX, PY), kept at Size.
core::TRef<core::TMemoryStream> HostileGlyphCache(float PX, float PY, float Size, int32_t A, int32_t Ascent) {
  auto s = core::New<core::TMemoryStream>();
  s->WriteCardinal(1);
  s->WriteCardinal(1);
  s->WriteWord('F');
  s->WriteWord(3);
  for (int32_t v : {A, 10, 2, Ascent, 3}) s->WriteInteger(v);
  s->WriteSingle(Size);
  s->WriteCardinal(3);
  const float pts[3][2] = {{0, 0}, {PX, PY}, {10, -10}};
  const int32_t kinds[3] = {raster::pkMoveTo, raster::pkLineTo, raster::pkLineTo};
  for (int i = 0; i < 3; ++i) {
    s->WriteSingle(pts[i][0]);
    s->WriteSingle(pts[i][1]);
    s->WriteCardinal(uint32_t(kinds[i]));
  }
  s->SetPosition(0);
  return s;
}
// A cached text of one line with glyph 3 of "F" at pen X, drawn at Size.
core::TRef<core::TMemoryStream> HostileText(int32_t X, float Size, float Underline) {
  auto s = core::New<core::TMemoryStream>();
  s->WriteCardinal(1);
  s->WriteInteger(20);
  s->WriteInteger(5);
  for (float v : {Underline, 2.0f, -6.0f, 2.0f}) s->WriteSingle(v);
  s->WriteCardinal(1);
  s->WriteInteger(X);
  s->WriteSingle(Size);
  s->WriteWord(3);
  s->WriteCardinal(1);
  // The font and glyph number must equal those in HostileGlyphCache. Otherwise the text would find
  // no glyph and the hostile outline would not be reached.
  s->WriteWord('F');
  s->SetPosition(0);
  return s;
}
// Numbers no writer of ours produces: not-a-number and infinite points and
// sizes, extreme pens and black boxes. Laying out and drawing stays defined
// and within the producer's bitmap limits.
TEST(GlyphCache, HostileNumbersAreLaidOutAndDrawnSafely) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Close to the largest float of about 3.4e38, so drawing at scale 3 already overflows to
  // infinity.
  const float big = 3e38f;
  // The glyph is scaled by the drawn size over the cached one, so either size alone can spoil the
  // factor: 20 / 1e-38 is more than a float can hold.
  struct TCase {
    const char* Name;
    float PX, PY, CacheSize;
    int32_t A, Ascent, X;
    float Size, Underline;
  } cases[] = {
      {"nan point", nan, 5, 20, 0, 15, 0, 20, 1},
      {"infinite point", inf, -inf, 20, 0, 15, 0, 20, 1},
      {"huge point", big, -big, 20, 0, 15, 0, 20, 1},
      {"nan size", 5, 5, 20, 0, 15, 0, nan, 1},
      {"infinite size", 5, 5, 20, 0, 15, 0, inf, 1},
      {"huge size", 5, 5, 20, 0, 15, 0, big, 1},
      {"negative size", 5, 5, 20, 0, 15, 0, -20, 1},
      {"tiny cached size", 5, 5, 1e-38f, 0, 15, 0, 20, 1},
      {"nan cached size", 5, 5, nan, 0, 15, 0, 20, 1},
      {"largest pen and box", 5, 5, 20, INT32_MAX, INT32_MAX, INT32_MAX, 20, 1},
      {"smallest pen and box", 5, 5, 20, INT32_MIN, INT32_MIN, INT32_MIN, 20, 1},
      {"nan underline", 5, 5, 20, 0, 15, 0, 20, nan},
      {"huge underline", 5, 5, 20, 0, 15, 0, 20, big},
  };
  for (const TCase& c : cases) {
    FontCache()->Clear();
    // The glyph has to be in the cache before the text is measured or drawn, and the cache is
    // emptied first so that the previous case's glyph of the same id is not used.
    FontCache()->LoadFont(HostileGlyphCache(c.PX, c.PY, c.CacheSize, c.A, c.Ascent).Get());
    core::TRef<TCachedVectorText> vt = ReadCachedVectorText(HostileText(c.X, c.Size, c.Underline).Get());
    auto producer = core::New<TTextProducer>();
    producer->SetVectorText(vt.Get(), false);
    for (double scale : {1.0, 0.05, 3.0}) {
      float w = 0, h = 0;
      vt->GetSize(scale, 0, w, h);
      EXPECT_TRUE(std::isfinite(w) && std::isfinite(h)) << c.Name;
      core::TRef<raster::TImage> image =
          producer->RenderBitmapEx(0xFFFFFFFF, 0xFF000000, scale, true, true, {}, {});
      // No image is an accepted answer here. If there is one, neither side may pass the limit.
      if (image) {
        EXPECT_LE(image->Params().Size.Width, kMaxTextBitmapSide) << c.Name;
        EXPECT_LE(image->Params().Size.Height, kMaxTextBitmapSide) << c.Name;
      }
    }
  }
  FontCache()->Clear();
}

// --- Texts drawn from the cache alone -------------------------------------------

std::string HexName(const core::UString& Name) {
  std::string out;
  char buf[8];
  for (char c : core::UTF16ToUTF8(Name)) {
    // Without the cast a byte above 127 could be widened as a negative number and print eight
    // digits in place of two.
    snprintf(buf, sizeof buf, "%02x", uint8_t(c));
    out += buf;
  }
  return out.substr(0, 200);
}

// Entries of a show container as files of a folder.
class TFolderAccessor : public TFileAccessor {
 public:
  explicit TFolderAccessor(std::string Dir) : Dir_(std::move(Dir)) {}
  core::TRef<core::TStream> OpenStream(const core::UString& Name) override {
    std::ifstream in(Dir_ + "/" + HexName(Name), std::ios::binary);
    // An absent entry is reported as null, not as an error.
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto s = core::New<core::TMemoryStream>();
    s->WriteData(bytes.data(), int32_t(bytes.size()));
    s->SetPosition(0);
    return s;
  }
  core::TRef<raster::TImage> LoadImage(const core::UString& Key) override {
    // Passing itself along lets the text be built from the stored entries.
    return CreateTextImage(Key, this);
  }
  void Store(const core::UString& Name, core::TStream* S) {
    // The stream passed in must be a memory stream, as the cast is not checked. Its whole content
    // is written, wherever its position stands.
    auto* m = static_cast<core::TMemoryStream*>(S);
    std::ofstream(Dir_ + "/" + HexName(Name), std::ios::binary)
        .write(reinterpret_cast<const char*>(m->Memory()), m->Size());
  }

 private:
  std::string Dir_;
};

std::string VectorTextPixels(raster::TImage* Image) {
  raster::TBitmap* b = Image->GetBitmap();
  auto* d = dynamic_cast<raster::TDirectBitmap*>(b);
  // The size comes first, so that pictures of different shape cannot compare equal through the
  // same number of bytes.
  std::string out = std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + ":";
  for (int32_t y = 0; d && y < b->Height(); ++y)
    out.append(reinterpret_cast<const char*>(d->Lines8(y)), d->RowBytes());
  return out;
}

// Together the keys cover two typefaces, all four styles, a text of two lines and letters outside
// ASCII.
const char16_t* const kCacheTextKeys[] = {
    u"Text: Arial:0.5:0:0:Bold,Underline:1:1:20:\"Draw <T>his twice:\r\nwithout fonts\"",
    u"Text: Liberation Serif:0.25:3:1:Italic,StrikeOut:2:1:0:\"Serif \xE4\xF6\xFC\"",
};

// Publishing: every key's cached text and every font's glyphs as entries.
void Publish(TFolderAccessor& Accessor) {
  FontCache()->Clear();
  for (const char16_t* key : kCacheTextKeys) {
    const core::UString vkey = TextKeyToVectorTextKey(key);
    // The text is built from the key with its case codes decoded, while the entry is named after
    // the key as it was.
    core::TRef<core::TStream> s = BuildCachedVectorTextStream(DecodeTextCase(vkey));
    Accessor.Store(core::UTF8ToUTF16(ini::EscapeIniText(vkey).View()), s.Get());
  }
  FontCache()->ForEachFont([&](TGlyphCache& Cache) {
    auto s = core::New<core::TMemoryStream>();
    Cache.SaveToStream(s.Get());
    Accessor.Store(kGlyphCacheEntryPrefix + Cache.FontId, s.Get());
  });
}

TEST(VectorTextCache, TextsFromTheCacheWithoutFontsArePixelIdentical) {
  InstallWinVectorizer();
  const std::string dir = testing::TempDir() + "xyl_vtcache_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/nofonts");
  auto accessor = core::New<TFolderAccessor>(dir);
  Publish(*accessor);
  std::string expected;
  for (const char16_t* key : kCacheTextKeys) {
    // Without an accessor there are no stored entries to use, so this drawing is the reference for
    // the child process.
    core::TRef<raster::TImage> image = CreateTextImage(key, nullptr);  // straight from the fonts
    ASSERT_TRUE(image);
    expected += VectorTextPixels(image.Get());
    auto* store = dynamic_cast<TTextBitmapStore*>(image->Store());
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->FindTag<TRectListWrapper>());
  }
  // The child gets its reference and its font configuration as files. The only font folder it
  // knows is empty, and a cache folder of its own keeps fontconfig away from the one used
  // elsewhere.
  std::ofstream(dir + "/expected.bin", std::ios::binary) << expected;
  std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << dir
                                     << "/nofonts</dir><cachedir>" << dir
                                     << "/fccache</cachedir></fontconfig>\n";
  // The link is resolved here because inside the shell that runs the command it would name the
  // shell.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // A second process is needed because this one has already loaded its fonts and filled its cache.
  // The two variables are set for the child alone.
  const std::string command = "FONTCONFIG_FILE='" + dir + "/fonts.conf' XYL_VTCACHE_DIR='" + dir + "' '" +
                              self +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=VectorTextCache.DISABLED_FromTheCacheAlone > '" +
                              dir + "/child.log' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(dir + "/child.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_EQ(status, 0) << text;
  // An exit status of 0 does not prove that the filter matched a test, so the log must also say
  // that one passed.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

// Run by the test above in a process whose font configuration has no fonts.
TEST(VectorTextCache, DISABLED_FromTheCacheAlone) {
  const char* dir = std::getenv("XYL_VTCACHE_DIR");
  ASSERT_TRUE(dir);
  // No font at all: the face mapper has nothing to answer with.
  platform::TLogFont lf;
  // Six characters: the five letters and the terminating zero.
  std::copy_n(u"Arial", 6, lf.lfFaceName);
  lf.lfHeight = -20;
  platform::HFONT f = platform::CreateFontIndirectW(lf);
  EXPECT_FALSE(f && platform::FontFaceInstalled(f));
  platform::DeleteFont(f);
  InstallWinVectorizer();
  auto accessor = core::New<TFolderAccessor>(dir);
  std::string got;
  for (const char16_t* key : kCacheTextKeys) {
    core::TRef<raster::TImage> image = accessor->LoadImage(key);
    ASSERT_TRUE(image);
    got += VectorTextPixels(image.Get());
  }
  std::ifstream in(std::string(dir) + "/expected.bin", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  // Comparing inside EXPECT_TRUE keeps megabytes of raw pixels out of the failure message, which
  // gives the two sizes instead.
  EXPECT_TRUE(got == expected) << "sizes " << got.size() << " and " << expected.size();
}

TEST(TextBitmapStore, BoldUnderlineRendersABarAndNamesTheImage) {
  InstallWinVectorizer();
  auto lines = VectorLines({u"___ i"});
  TTextParams plain = DefaultTextParams();
  plain.Scale = 0.5;
  plain.Align = 0;
  TTextParams bold = plain;
  bold.Style = fsBold | fsUnderline;
  core::TRef<raster::TImage> a = CreateTextImage(BuildTextKey(plain, VectorLines({u"i"}).Get()), nullptr);
  core::TRef<raster::TImage> b = CreateTextImage(BuildTextKey(bold, VectorLines({u"i"}).Get()), nullptr);
  ASSERT_TRUE(a && b);
  auto* store = dynamic_cast<TTextBitmapStore*>(b->Store());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->TextParams().Style, bold.Style);
  // A scale of 0 stands for the image's own, here 0.5, so both calls have to agree while scale 1
  // gives another width. The line height without an argument follows the same scale.
  EXPECT_EQ(store->GetTextRect(0).Right, store->GetTextRect(0.5).Right);
  EXPECT_NE(store->GetTextRect(0).Right, store->GetTextRect(1).Right);
  EXPECT_DOUBLE_EQ(store->GetLineHeight(), store->VectorText()->GetLineHeight(0.5));
  // Ink below the baseline only with the underline.
  auto inkBelow = [](raster::TImage* Image, TTextBitmapStore* Store) {
    raster::TDirectBitmap* d = Image->GetDirectBitmap();
    // The baseline is the border plus the scaled ascent: an ascent of 15 gives 1 + 7.5, cut to 8.
    // Counting starts two rows lower and takes pixels more than half covered, so a soft edge of
    // the letter does not count as an underline.
    const int32_t baseline = int32_t(1 + Store->VectorText()->FontMetrics.Ascent * 0.5);
    int32_t ink = 0;
    for (int32_t y = baseline + 2; y < d->Height(); ++y)
      for (int32_t x = 0; x < d->Width(); ++x) ink += (d->Lines32(y)[x] >> 24) > 128;
    return ink;
  };
  EXPECT_EQ(inkBelow(a.Get(), dynamic_cast<TTextBitmapStore*>(a->Store())), 0);
  EXPECT_GT(inkBelow(b.Get(), store), 0);
  // White text whose alpha is the coverage.
  raster::TDirectBitmap* d = b->GetDirectBitmap();
  for (int32_t y = 0; y < d->Height(); ++y)
    for (int32_t x = 0; x < d->Width(); ++x)
      if (d->Lines32(y)[x] >> 24) {
        // At the edges just the alpha drops and the colour stays pure white. A colour already
        // multiplied by its alpha would be grey there and fail.
        ASSERT_EQ(d->Lines32(y)[x] & 0xFFFFFF, 0xFFFFFFu);
      }
}

TEST(TextBitmapStore, ProducerImagesAreNamed) {
  auto text = core::New<TBoxText>(std::vector<std::vector<TBoxGlyph>>{{{0, 0, 4, 0}}});
  auto producer = core::New<TTextProducer>();
  producer->SetVectorText(text.Get(), false);
  core::TRef<raster::TImage> image =
      producer->RenderBitmapEx(0xFFFFFFFF, 0x00FFFFFF, 1, false, false, {}, u"txtbitmapstore");
  EXPECT_EQ(image->Params().Name, u"txtbitmapstore");
}

}  // namespace
}  // namespace text
