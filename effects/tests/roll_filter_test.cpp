// The page roll on a recording controller: the flat triangles of the front
// and back faces tile the slide exactly once at every progress (shapely),
// nothing of the incoming slide shows at the start, a coloured back is the
// colour shaded 50 .. 255, and the project's radius and volume are limited.
#include "effects/roll_filter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/draw_filters.h"
#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

// What one Draw leaves behind. Moved gets both faces in drawing order, but Flat is filled only by
// textured triangles and Colours only by coloured ones, so their indexes match those of Moved only
// while a single kind is drawn.
struct TRecord {
  std::vector<std::array<TPointInfo, 3>> Flat;  // texture points of textured triangles
  std::vector<std::array<T3DVertex, 3>> Moved;
  std::vector<raster::TFColorA> Colours;
};

// Keeps what the roll passes to the 3D calls and ignores the flat ones, so a face drawn through a
// 2D call would be absent from the record.
class TRollFilterRecordingTile : public TEffTile {
 public:
  TRollFilterRecordingTile(TEffController* C, const core::TRect& R, TTileCell Cell, TRecord& Out)
      : TEffTile(C, R, Cell), Out_(Out) {}
  void Begin(bool, bool) override {}
  void AddTriangle(const TPointInfo*, int32_t) override {}
  void AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA*) override {}
  void AddTexturedTriangle(const TPointInfo*, int32_t, const TPointInfo*) override {}
  // The int32_t is ignored and exactly three corners are read, so each call has to bring at least
  // one whole triangle. Colours grows by three entries, one per corner.
  void AddColorTriangle3D(const T3DVertex* P, int32_t, const raster::TFColorA* C) override {
    Out_.Moved.push_back({P[0], P[1], P[2]});
    Out_.Colours.insert(Out_.Colours.end(), {C[0], C[1], C[2]});
  }
  void AddTexturedTriangle3D(const TPointInfo* T, int32_t, const T3DVertex* P) override {
    Out_.Flat.push_back({T[0], T[1], T[2]});
    Out_.Moved.push_back({P[0], P[1], P[2]});
  }
  void End() override {}

 private:
  // Belongs to the controller, which therefore has to outlive its tiles.
  TRecord& Out_;
};

class TRollFilterRecordingController : public TEffController {
 public:
  explicit TRollFilterRecordingController(const core::TRect& R) : Clip(R) {
    const float xs[2] = {float(R.Left), float(R.Right)}, ys[2] = {float(R.Top), float(R.Bottom)};
    // One cell spans the whole slide. Clip and Record are already constructed when this body runs,
    // so a tile made from here on can bind to Record.
    SetGrid(xs, 1, ys, 1);
  }
  void GetClipRect(core::TRect& R) override { R = Clip; }
  TRecord Record;
  core::TRect Clip;

 protected:
  TEffTile* CreateTile(const core::TRect& R, TTileCell Cell) override {
    return core::Create<TRollFilterRecordingTile>(this, R, Cell, Record);
  }
};

// The corner is off the origin and the sides differ, so a missed offset or swapped axes would
// change the coordinates.
const core::TRect kRollFilterRect{10, 20, 74, 68};  // 64 x 48

// Builds a filter ready to draw, with its options set before PrepareForRect. Radius is stored as
// given, so a value below the limit reaches the filter unchanged.
core::TRef<TRollEffect2> Roll(int32_t Shape, int32_t Direction, int32_t Radius, bool Volume, bool Colour) {
  auto f = core::TRef<TRollEffect2>::Adopt(core::Create<TRollEffect2>(Shape, Direction));
  f->RollRadius = Radius;
  f->UseVolume = Volume;
  f->Volume = 0.5f;
  f->UseColor = Colour;
  f->Color = raster::MakeFColor(200, 100, 40);
  // The 1000 is the time scale by which RecordRollAt multiplies Progress, so both have to change
  // together.
  f->PrepareForRect(kRollFilterRect, 1000, 0);
  f->Rect = kRollFilterRect;
  return f;
}

// Each call uses a new controller, so the record holds one frame only. It is returned as a copy
// because the controller is released on return, while F can be drawn again at another progress.
TRecord RecordRollAt(TRollEffect2* F, double Progress) {
  auto c = core::New<TRollFilterRecordingController>(kRollFilterRect);
  F->SetPosition(float(Progress * 1000));
  F->Draw(static_cast<TEffController*>(c.Get()));
  return c->Record;
}

TEST(RollFilter, TheFacesTileTheSlideExactlyOnce) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const std::string folder =
      std::filesystem::temp_directory_path().string() + "/xyl_roll_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/tris.txt";
  for (int32_t shape : {14, 15})
    for (int32_t direction = 1; direction <= 8; ++direction)
      for (bool volume : {false, true}) {
        auto f = Roll(shape, direction, 12, volume, false);
        // With 2 shapes, 8 directions and volume on or off, these four values make 128 runs of the
        // script.
        for (double p : {0.0, 0.2, 0.5, 0.9}) {
          SCOPED_TRACE(std::to_string(shape) + " direction " + std::to_string(direction) +
                       (volume ? " volume" : "") + " at " + std::to_string(p));
          const TRecord r = RecordRollAt(f.Get(), p);
          // Opening truncates the file, so no triangles of the previous case remain.
          std::ofstream out(path);
          for (const auto& t : r.Flat) {
            for (const TPointInfo& v : t) out << v.X << " " << v.Y << " ";
            out << "\n";
          }
          // Flushes the buffered lines before the script, a separate process, reads them.
          out.close();
          EXPECT_EQ(test_support::RunReference("roll_tiling.py", "10 20 74 68 '" + path + "'"), "ok\n");
        }
      }
  // Reached after mismatches too, since EXPECT_EQ does not leave the test.
  std::filesystem::remove_all(folder);
}

// At the start the sheet is wound out of sight: no moved point lies inside
// the slide (it is all before the start edge or edge-on).
TEST(RollFilter, NothingOfTheIncomingSlideAtTheStart) {
  for (int32_t shape : {14, 15})
    for (int32_t direction = 1; direction <= 4; ++direction) {
      SCOPED_TRACE(std::to_string(shape) + " direction " + std::to_string(direction));
      auto f = Roll(shape, direction, 12, false, false);
      const TRecord r = RecordRollAt(f.Get(), 0);
      // Without triangles the loop below would pass without checking anything.
      ASSERT_FALSE(r.Moved.empty());
      for (const auto& t : r.Moved) {
        // Each moved triangle has no area inside the slide.
        const double area = std::fabs((double(t[1].X) - t[0].X) * (double(t[2].Y) - t[0].Y) -
                                      (double(t[2].X) - t[0].X) * (double(t[1].Y) - t[0].Y)) /
                            2;
        // Half a pixel of margin excuses points on the border: inside means X between 10.5 and
        // 73.5 and Y between 20.5 and 67.5.
        bool inside = false;
        for (const T3DVertex& v : t)
          inside |= v.X > kRollFilterRect.Left + 0.5 && v.X < kRollFilterRect.Right - 0.5 && v.Y > kRollFilterRect.Top + 0.5 &&
                    v.Y < kRollFilterRect.Bottom - 0.5;
        // Both conditions are needed, as an edge-on triangle may have corners inside while its
        // area in X and Y is near 0.
        EXPECT_FALSE(inside && area > 0.5) << t[0].X << "," << t[0].Y;
      }
      // And at the end it lies flat and complete.
      for (const auto& t : RecordRollAt(f.Get(), 1).Moved)
        for (const T3DVertex& v : t) EXPECT_EQ(v.Z, 0);
    }
}

TEST(RollFilter, AColouredBackIsTheColourShaded) {
  auto f = Roll(14, 1, 12, false, true);
  const TRecord r = RecordRollAt(f.Get(), 0.5);
  ASSERT_FALSE(r.Colours.empty());
  for (const raster::TFColorA& c : r.Colours) {
    EXPECT_EQ(c.A, 255);
    // 200 x b >> 8 for b in 50 .. 255.
    EXPECT_GE(c.R, (200 * 50) >> 8);
    // Red therefore runs from 39 (10000 >> 8) to 199 (51000 >> 8).
    EXPECT_LE(c.R, (200 * 255) >> 8);
    // Recovers the brightness from red: 100 gives 128, so green should be 50 and blue 20. The
    // shift has dropped a fraction of red, hence the tolerance of 1 below.
    const int32_t b = int32_t(std::lround(c.R * 256.0 / 200));
    EXPECT_NEAR(c.G, (100 * b) >> 8, 1);
    EXPECT_NEAR(c.B, (40 * b) >> 8, 1);
  }
}

TEST(RollFilter, RadiusAndVolumeFromTheProjectAreLimited) {
  EXPECT_EQ(RollRadiusFor(64, 48, 0), 2);
  EXPECT_EQ(RollRadiusFor(64, 48, 1.0f / 64), 2);  // 1 px
  // The fraction is taken of 64, not 48: 6.4 becomes 6.
  EXPECT_EQ(RollRadiusFor(64, 48, 0.1f), 6);
  // The upper limit here equals 64 + 48.
  EXPECT_EQ(RollRadiusFor(64, 48, 1e9f), 112);
  EXPECT_EQ(RollRadiusFor(64, 48, -5), 2);
  EXPECT_EQ(RollRadiusFor(64, 48, NAN), 2);
  EXPECT_EQ(RollRadiusFor(64, 48, INFINITY), 112);
  // A radius of 0 or 1 rolls at 2.
  for (int32_t radius : {0, 1}) {
    auto f = Roll(14, 1, radius, false, false);
    RecordRollAt(f.Get(), 0.5);
    ASSERT_NE(f->Roller, nullptr);
    // RollRadius was set to 0 or 1, so the limit is applied on the way to the Roller.
    EXPECT_EQ(f->Roller->Radius, 2.0f);
  }
  // From the factory: "radius" 1e9 and "3dvolume" 0 draw without failing, the volume switched off.
  auto e = core::New<scene::TXylEffect>(scene::tkCurling);
  e->BoolParams.assign(12, 0);
  // Flags 0 and 1 are the action and 2 .. 9 the direction, as in the curling reader. One of each
  // is set, which agrees with the VariantCount of 1.
  e->BoolParams[0] = e->BoolParams[3] = e->BoolParams[11] = 1;
  e->IntParams = {1, 0x204080};
  // The radius fraction comes first, then the volume.
  e->FloatParams = {1e9f, 0};
  e->VariantCount = 1;
  auto made = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(kRollFilterRect, e.Get(), 1000, 0, nullptr));
  auto* roll = dynamic_cast<TRollEffect2*>(made.Get());
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(roll->RollRadius, 112);
  EXPECT_FALSE(roll->UseVolume);
  EXPECT_TRUE(roll->Pipe);
  EXPECT_EQ(roll->Shape, 14);
  EXPECT_EQ(roll->RollDirection, 4);
  // Nothing is compared here; the draws only have to finish with a radius larger than the slide.
  for (double p : {0.0, 0.5, 1.0}) RecordRollAt(roll, p);
  // A negative volume counts as off, just like 0.
  e->FloatParams = {0.1f, -3};
  // Assigning made lets go of the earlier filter, so roll must not be used from here on.
  made = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(kRollFilterRect, e.Get(), 1000, 0, nullptr));
  EXPECT_FALSE(dynamic_cast<TRollEffect2*>(made.Get())->UseVolume);
  // The positive counterpart, showing that the volume is not simply off for every project.
  e->FloatParams = {0.1f, 0.5f};
  made = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(kRollFilterRect, e.Get(), 1000, 0, nullptr));
  EXPECT_TRUE(dynamic_cast<TRollEffect2*>(made.Get())->UseVolume);
}

}  // namespace
}  // namespace effects
