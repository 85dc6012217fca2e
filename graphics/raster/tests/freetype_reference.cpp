/*
 * Renders a TPath with FreeType's anti-aliased rasterizer into one coverage byte per pixel. The
 * path's points are translated into FreeType's arrays of points, tags and contour ends, which an
 * outline then points into, beside a bitmap descriptor over the result, for a single render call.
 */
#include "freetype_reference.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace raster::testing {

namespace {

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return library;
}

}  // namespace

std::vector<uint8_t> FreeTypeCoverage(const TPath& Path, int Width, int Height, bool EvenOdd) {
  // FreeType's y axis points up: y is mirrored about the picture's height, so
  // the bitmap's first row is the picture's top row.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  auto add = [&](const TPathPoint& p, char tag) {
    // Coordinates are in 1/64 pixel: at Height 10, Y = 2.5 becomes (10 - 2.5) * 64 = 480.
    points.push_back({FT_Pos(std::lround(p.X * 64)), FT_Pos(std::lround((Height - p.Y) * 64))});
    tags.push_back(tag);
  };
  for (int32_t i = 0; i < Path.Count; ++i) {
    const TPathPoint& p = Path.Points[size_t(i)];
    switch (p.Kind) {
      case pkMoveTo:
        // A move ends the contour before it, if there is one; FreeType wants the index of its last
        // point.
        if (!points.empty()) ends.push_back(short(points.size() - 1));
        add(p, FT_CURVE_TAG_ON);
        break;
      // A curve's Kind is read from its first control point; the points after it are consumed here
      // through ++i, one for a quadratic and two for a cubic.
      case pkQuadratic:
        add(p, FT_CURVE_TAG_CONIC);
        add(Path.Points[size_t(++i)], FT_CURVE_TAG_ON);
        break;
      case pkCubic:
        add(p, FT_CURVE_TAG_CUBIC);
        add(Path.Points[size_t(++i)], FT_CURVE_TAG_CUBIC);
        add(Path.Points[size_t(++i)], FT_CURVE_TAG_ON);
        break;
      default:
        add(p, FT_CURVE_TAG_ON);
        break;
    }
  }
  if (!points.empty()) ends.push_back(short(points.size() - 1));
  FT_Outline outline{};
  outline.n_points = short(points.size());
  outline.n_contours = short(ends.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  outline.flags = EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;

  std::vector<uint8_t> pixels(size_t(Width) * size_t(Height), 0);
  FT_Bitmap bitmap{};
  bitmap.rows = unsigned(Height);
  bitmap.width = unsigned(Width);
  bitmap.pitch = Width;
  bitmap.buffer = pixels.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bitmap;
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(Library(), &outline, &params);
  return pixels;
}

}  // namespace raster::testing
