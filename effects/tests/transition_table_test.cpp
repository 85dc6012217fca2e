// The transition table: every variant of the built-in transitions (and the
// quick cut), reached from a slide entry's "ref"
// through the show source, the slide producer and cache and the root item,
// drawn small on the GL device at progress 0, 0.5 and 1. At 0 and 1 the
// frames equal the outgoing and incoming slides; halfway they are checked
// against references made apart: ffmpeg's xfade (dissolve, push, the edge
// wipes of "page"), numpy masks of the band geometry, the moved picture of
// "slide" and the mosaic's delays recomputed in numpy. The turns (flip,
// swap) are checked halfway and a quarter of the way on their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "effects/effects_units.h"
#include "effects/show_source.h"
#include "effects/tests/effects_test_support.h"
#include "scene/file_accessor.h"
#include "scene/root_item.h"
#include "scene/slide_cache.h"
#include "scene/slide_producer.h"
#include "scene/tests/scene_render_support.h"

namespace effects {
namespace {

constexpr int32_t kTransitionTableW = 64, kTransitionTableH = 48;

class TTransitionTableClock : public scene::ITiming {
 public:
  double GetTime() override { return Now; }
  double Now = 0;
};

// A 24-bit BMP of noise, bottom-up rows; Flat > 0: that grey all over.
void WriteNoiseBmp(const std::string& Path, uint32_t Seed, int32_t Flat = -1) {
  std::mt19937 rng(Seed);
  const int32_t row = kTransitionTableW * 3;
  std::vector<uint8_t> pixels(size_t(row) * kTransitionTableH);
  for (uint8_t& p : pixels) p = Flat >= 0 ? uint8_t(Flat) : uint8_t(rng() & 0xFF);
  std::ofstream out(Path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  u32(54 + uint32_t(pixels.size()));
  u32(0);
  u32(54);
  u32(40);
  u32(kTransitionTableW);
  u32(kTransitionTableH);
  u16(1);
  u16(24);
  u32(0);
  u32(uint32_t(pixels.size()));
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
}

struct TCase {
  const char* Ref;
  std::string Keys;       // the entry's own keys
  std::string Reference;  // arguments of transition_masks.py after the frames; empty: the incoming slide;
                          // "ends": only the start and end are checked here
};

std::vector<TCase> Cases() {
  std::vector<TCase> c;
  c.push_back({"dissolve", "", "xfade fade"});
  c.push_back({"quick", "", ""});
  // Shapes: action 1 zooms out (reversed), 2 in; direction 1 circle, 2 rhomb, 3 square.
  const char* shapes[] = {"circle", "rhomb", "square"};
  for (int action = 0; action < 2; ++action)
    for (int d = 0; d < 3; ++d) {
      std::string dir = "000";
      dir[size_t(d)] = '1';
      const std::string keys = std::string("  action=") + (action == 0 ? "10" : "01") + "\n  direction=" + dir +
                               "\n  centerx=30\n  centery=" + (d == 1 ? "140" : "70") + "\n  smoothline=0.1\n";
      c.push_back({"shapes", keys,
                   std::string("mask ") + shapes[d] + " 0.3 " + (d == 1 ? "1.4" : "0.7") + " 6.4 " +
                       (action == 0 ? "1" : "0")});
    }
  // Gates: the bars from the middle (reversed for 1, 2), the diagonals.
  const char* gates[] = {"mask hlines 0.5 0.5 6.4 1", "mask vlines 0.5 0.5 6.4 1", "mask diag 1 0 6.4 1",
                         "mask diag 1 1 6.4 1",       "mask hlines 0.5 0.5 6.4 0", "mask vlines 0.5 0.5 6.4 0",
                         "mask diag 1 0 6.4 0",       "mask diag 1 1 6.4 0"};
  const char* pages[] = {"mask diag 2 0 6.4 0",       "wipe wipeup vlines 0 1 6.4 0", "mask diag 0 1 6.4 0",
                         "wipe wipeleft hlines 1 0 6.4 0", "wipe wiperight hlines 0 0 6.4 0",
                         "mask diag 2 1 6.4 0",       "wipe wipedown vlines 0 0 6.4 0", "mask diag 0 0 6.4 0"};
  for (int v = 0; v < 8; ++v) {
    std::string dir = "00000000";
    dir[size_t(v)] = '1';
    c.push_back({"gates", "  direction=" + dir + "\n  smoothline=0.1\n", gates[v]});
    c.push_back({"page", "  direction=" + dir + "\n  smoothline=0.1\n", pages[v]});
  }
  // Push and slide: direction positions 1 .. 4 bring the picture from the
  // bottom, the right, the left, the top.
  const char* xfades[] = {"slideup", "slideleft", "slideright", "slidedown"};
  const char* covers[] = {"4", "2", "1", "3"};
  for (int p = 0; p < 4; ++p) {
    std::string dir = "0000";
    dir[size_t(p)] = '1';
    c.push_back({"push", "  direction=" + dir + "\n", std::string("xfade ") + xfades[p]});
    c.push_back({"slide", "  direction=" + dir + "\n", std::string("cover ") + covers[p]});
  }
  // Mosaic: the deterministic source seeds it with the slide's index (1).
  c.push_back({"mosaic", "  cols=4\n  rows=3\n  appearence=30\n", "mosaic 4 3 30 1"});
  c.push_back({"mosaic", "  cols=8\n  rows=6\n  appearence=0\n", "mosaic 8 6 0 1"});
  c.push_back({"mosaic", "  cols=2\n  rows=2\n  appearence=150\n", "mosaic 2 2 150 1"});
  c.push_back({"mosaic", "  cols=16\n  rows=12\n  appearence=-20\n", "mosaic 16 12 -20 1"});
  // Flip in four directions, plain, about the centre and eased; swap in four
  // directions. Their middles are checked apart (TurnsInTheMiddle; the hour
  // hand's masks on their own, with numpy's angles).
  for (int p = 0; p < 4; ++p) {
    std::string dir = "0000";
    dir[size_t(p)] = '1';
    c.push_back({"flip", "  direction=" + dir + "\n", "ends"});
    c.push_back({"flip", "  direction=" + dir + "\n  spin_center=1\n  3dvolume=0.8\n", "ends"});
    c.push_back({"flip", "  direction=" + dir + "\n  nonlinear_speed=1\n", "ends"});
    c.push_back({"swap", "  direction=" + dir + "\n", "ends"});
  }
  // The hour hand: the clock both ways (the centre cell) and the brooms of
  // the other eight cells, forwards and backwards.
  for (int action = 0; action < 2; ++action)
    for (int cell = 0; cell < 9; ++cell) {
      std::string dir = "000000000";
      dir[size_t(cell)] = '1';
      c.push_back({"hourhand",
                   std::string("  action=") + (action == 0 ? "10" : "01") + "\n  direction=" + dir +
                       "\n  offset=0.2\n  smoothline=0.1\n",
                   "ends"});
    }
  // The page roll: rolling the incoming slide out or the outgoing one up, in
  // eight directions; plain, with a coloured back and with the lift.
  for (int action = 0; action < 2; ++action)
    for (int d = 0; d < 8; ++d) {
      std::string dir = "00000000";
      dir[size_t(d)] = '1';
      const char* extra = d % 3 == 0 ? "" : d % 3 == 1 ? "  usecolor=1\n  color=#20A040\n" : "  usevolume=1\n";
      c.push_back({"curling",
                   std::string("  action=") + (action == 0 ? "10" : "01") + "\n  direction=" + dir +
                       "\n  radius=0.1\n" + extra,
                   "ends"});
    }
  return c;
}

class TTransitionTable : public scene::test_support::TRenderFixture {
 protected:
  static void SetUpTestSuite() {
    Folder_ = new std::string(std::filesystem::temp_directory_path().string() + "/xyl_transition_table_" +
                              std::to_string(getpid()));
    std::filesystem::create_directories(*Folder_);
    WriteNoiseBmp(*Folder_ + "/a.bmp", 1);
    WriteNoiseBmp(*Folder_ + "/b.bmp", 2);
    WriteNoiseBmp(*Folder_ + "/grey.bmp", 0, 200);
    WriteNoiseBmp(*Folder_ + "/dark.bmp", 0, 40);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*Folder_);
    delete Folder_;
  }
  void SetUp() override {
    TRenderFixture::SetUp();
    EnsureEffectsUnits();
    MakeScreen(kTransitionTableW, kTransitionTableH);
  }

  std::string Project(const TCase& C, const std::string& Store = "", const std::string& Extra = "") const {
    return "[Main]\nopt_scr_width=64\nopt_scr_height=48\n" + Store + "[Times]\nopt_slidescount=2\nopt_synchpos1=2000\n"
           "opt_synchpos2=4000\n[Slide1]\nbstyle=2\nbfn=" +
           *Folder_ + "/" + First_ + "\nobject TheEffect:AnEffect\n  ref=quick\nend\n[Slide2]\nbstyle=2\nbfn=" +
           *Folder_ + "/" + Second_ + "\nobject TheEffect:AnEffect\n  ref=" + C.Ref + "\n  time=1000\n" + C.Keys +
           "end\n" + Extra;
  }
  std::string First_ = "a.bmp", Second_ = "b.bmp";

  // Frames of the show at the given times, as raw RGB.
  std::vector<std::vector<uint8_t>> Frames(const TCase& C, const std::vector<double>& Times,
                                           const std::string& Store = "", const std::string& Extra = "",
                                           float Scale = 100) {
    core::TRef<ini::TIniFile> doc = test_support::Document(Project(C, Store, Extra));
    core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
    auto source = core::New<TXylSource>(accessor.Get(), doc.Get(), false, true);
    auto producer = core::New<scene::TSlideProducer>(source.Get(), false);
    auto clock = core::New<TTransitionTableClock>();
    producer->CurrentTiming = core::TRef<scene::ITiming>(clock.Get());
    producer->SetViewSize({kTransitionTableW, kTransitionTableH}, Scale, Scale, false);
    auto cache = core::New<scene::TSlideCache>(producer.Get(), false, 3);
    scene::TRootItem root;
    root.Context = Drawer->CurrentView;
    std::vector<std::vector<uint8_t>> out;
    for (double t : Times) {
      clock->Now = t;
      for (int i = 0; i < 8 && cache->Step(t); ++i) {
      }
      std::vector<scene::TDrawContainer*> list;
      for (int32_t i = 0; i < cache->Count(); ++i) list.push_back(cache->Item(i));
      EXPECT_TRUE(root.SelectSlides(list.data(), int32_t(list.size()), nullptr)) << t;
      core::TRef<raster::TImage> frame = Frame([&](render3d::T3DDrawer* D) { root.Draw(D); }, 0xFF000000u);
      root.EndFrame();
      std::vector<uint8_t> rgb;
      if (frame) {
        raster::TSysBitmap* b = frame->GetSysBitmap(true, false, false);
        for (int32_t y = 0; y < kTransitionTableH; ++y)
          for (int32_t x = 0; x < kTransitionTableW; ++x) {
            const uint32_t p = b->ScanLines32(y)[x];
            rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
          }
      }
      out.push_back(std::move(rgb));
    }
    return out;
  }

  static std::string Write(const std::vector<uint8_t>& Rgb, const std::string& Name) {
    const std::string path = *Folder_ + "/" + Name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Rgb.data()), std::streamsize(Rgb.size()));
    return path;
  }

  static int32_t Worst(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    if (A.size() != B.size() || A.empty()) return 1000;
    int32_t worst = 0;
    for (size_t i = 0; i < A.size(); ++i) worst = std::max(worst, std::abs(int32_t(A[i]) - int32_t(B[i])));
    return worst;
  }

  static std::string* Folder_;
};
std::string* TTransitionTable::Folder_ = nullptr;

TEST_F(TTransitionTable, EveryVariantAtItsStartMiddleAndEnd) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.Ref) + " " + c.Keys + " / " + c.Reference);
    // Only the first slide, the transition at 0, 0.5 and 1, only the second.
    const auto f = Frames(c, {1500, 2000, 2500, 3000, 3500});
    ASSERT_EQ(f.size(), 5u);
    ASSERT_EQ(f[0].size(), size_t(kTransitionTableW) * kTransitionTableH * 3);
    EXPECT_GT(Worst(f[0], f[4]), 100);  // the two slides differ
    EXPECT_LE(Worst(f[1], f[0]), 1);
    EXPECT_LE(Worst(f[3], f[4]), 1);
    if (c.Reference.empty()) {
      EXPECT_LE(Worst(f[2], f[4]), 1);
      continue;
    }
    if (c.Reference == "ends") {
      // Drawn through a filter of its own: the middle is neither slide.
      EXPECT_GT(Worst(f[2], f[4]), 100);
      EXPECT_GT(Worst(f[2], f[0]), 100);
      continue;
    }
    const std::string a = Write(f[0], "out.rgb"), b = Write(f[4], "in.rgb"), mid = Write(f[2], "mid.rgb");
    const std::string verdict = test_support::RunReference(
        "transition_masks.py", std::to_string(kTransitionTableW) + " " + std::to_string(kTransitionTableH) + " '" + a + "' '" + b + "' '" + mid +
                                   "' " + c.Reference);
    EXPECT_EQ(verdict, "ok\n");
  }
}

// A custom transition of the project's store: its variant's slide shows the
// incoming slide through buffer image 2 and, over it, the outgoing one
// through buffer image 1, which its keyframes move out to the left over the
// transition's time. Halfway the outgoing slide is half a width to the left.
class TCustomTransition : public TTransitionTable {
 protected:
  static std::string Store() {
    return "object TheEffect:AnEffect\n  object {C1}:custom\n    key=checked\n    checked=1\n"
           "    sectionfield=checked\n    slide_1={V1}\n  end\nend\n";
  }
  // The variant's slide: buffer image 2 still, buffer image 1 moved to
  // EndPosition at the slide's end.
  static std::string Variant() {
    auto image = [](int Buffer, const std::string& EndPosition) {
      return "  object EffectBuffer" + std::to_string(Buffer) + ":Image\n    ReplaceWithEffectBuffer=" +
             std::to_string(Buffer) + "\n    Antialiased=0\n    FitMode=PlaceInto\n"
             "    object KeyPoint1:KeyPoint\n    end\n    object KeyPoint2:KeyPoint\n      Origin=SlideEnd\n" +
             (EndPosition.empty() ? "" : "      Position=" + EndPosition + "\n") + "    end\n  end\n";
    };
    return "[effect_{V1}]\nopt_scr_width=64\nopt_scr_height=48\nCustomEffTime=1000\n"
           "object Container:Root\n" + image(2, "") + image(1, "-200,0") + "end\n";
  }
  // Worst difference over the pixels inside (Inside) or outside the
  // rectangle (L, T) .. (R, B).
  static int32_t WorstIn(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int32_t L, int32_t T,
                         int32_t R, int32_t Bm, bool Inside) {
    if (A.size() != B.size() || A.size() != size_t(kTransitionTableW) * kTransitionTableH * 3) return 1000;
    int32_t worst = 0;
    for (int32_t y = 0; y < kTransitionTableH; ++y)
      for (int32_t x = 0; x < kTransitionTableW; ++x) {
        if ((x >= L && x < R && y >= T && y < Bm) != Inside) continue;
        for (int c = 0; c < 3; ++c) {
          const size_t i = (size_t(y) * kTransitionTableW + size_t(x)) * 3 + size_t(c);
          worst = std::max(worst, std::abs(int32_t(A[i]) - int32_t(B[i])));
        }
      }
    return worst;
  }
};

// With the slide at half the view's size its design area sits centred in
// the view (the slide's background fills the whole view): the buffer images
// show the two slides there as they are drawn alone. Halfway the outgoing
// one has moved half its width (16 pixels) to the left, taking its part of
// the rendered slide along (into the margin: slides do not clip their
// objects), and the incoming one shows where it left; the margins above and
// below keep the background slide's own (black) background.
TEST_F(TCustomTransition, LetterboxedSlideShowsBothSlidesInsideItsRectangle) {
  const TCase c{"{C1}", "", ""};
  const auto f = Frames(c, {1500, 2000, 2500, 3000, 3500}, Store(), Variant(), 50);
  ASSERT_EQ(f.size(), 5u);
  ASSERT_EQ(f[0].size(), size_t(kTransitionTableW) * kTransitionTableH * 3);
  const int32_t l = kTransitionTableW / 4, t = kTransitionTableH / 4, r = kTransitionTableW - kTransitionTableW / 4, b = kTransitionTableH - kTransitionTableH / 4;
  EXPECT_GT(WorstIn(f[0], f[4], l, t, r, b, true), 100);
  EXPECT_LE(WorstIn(f[1], f[0], l, t, r, b, true), 1);
  EXPECT_LE(WorstIn(f[3], f[4], l, t, r, b, true), 1);
  // The outgoing slide's design area moved left by 16 pixels, drawn apart.
  const int32_t shift = (r - l) / 2;
  std::vector<uint8_t> moved(f[0].size(), 0);
  for (int32_t y = t; y < b; ++y)
    for (int32_t x = l - shift; x < r - shift; ++x)
      for (size_t ch = 0; ch < 3; ++ch)
        moved[(size_t(y) * kTransitionTableW + size_t(x)) * 3 + ch] = f[0][(size_t(y) * kTransitionTableW + size_t(x + shift)) * 3 + ch];
  EXPECT_LE(WorstIn(f[2], moved, l - shift, t, r - shift, b, true), 1);
  EXPECT_LE(WorstIn(f[2], f[4], r - shift, t, r, b, true), 1);
  EXPECT_LE(WorstIn(f[2], f[1], 0, t, kTransitionTableW, b, false), 1);
}

// A video on the variant's slide plays through the transition: each frame
// the drawing ends lets its video frame go, so a later time shows a later
// frame (the clip's frames grow brighter, 25 a second). The decoder runs on
// its own thread: a time is drawn again until its frame has come.
TEST_F(TCustomTransition, VideoOnTheVariantsSlideAdvances) {
  const std::string clip = *Folder_ + "/ramp.mp4";
  test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                              "\"nullsrc=s=64x48:r=25:d=1.2,geq=lum='16+N*7':cb=128:cr=128\" "
                              "-c:v libx264 -pix_fmt yuv420p -g 5 -crf 4 '" + clip + "' 2>&1");
  ASSERT_TRUE(std::filesystem::exists(clip));
  const std::string variant = "[effect_{V1}]\nopt_scr_width=64\nopt_scr_height=48\nCustomEffTime=1000\n"
                              "object Container:Root\n  object V:Video\n    FileName=" + clip +
                              "\n    Duration=1200\n    FitMode=None\n  end\nend\n";
  const TCase c{"{C1}", "", ""};
  core::TRef<ini::TIniFile> doc = test_support::Document(Project(c, Store(), variant));
  core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
  auto source = core::New<TXylSource>(accessor.Get(), doc.Get(), false, true);
  auto producer = core::New<scene::TSlideProducer>(source.Get(), false);
  auto clock = core::New<TTransitionTableClock>();
  producer->CurrentTiming = core::TRef<scene::ITiming>(clock.Get());
  producer->SetViewSize({kTransitionTableW, kTransitionTableH}, 100, 100, false);
  auto cache = core::New<scene::TSlideCache>(producer.Get(), false, 3);
  scene::TRootItem root;
  root.Context = Drawer->CurrentView;
  // Each time's frame shows its grey, widened from the limited range.
  const double times[] = {2100, 2400, 2700, 2900};
  int32_t previous = -1;
  for (double t : times) {
    SCOPED_TRACE(t);
    clock->Now = t;
    for (int i = 0; i < 8 && cache->Step(t); ++i) {
    }
    const int32_t frame = int32_t((t - 2000) / 40);
    const double want = frame * 7 * 255.0 / 219;
    int32_t got = -1;
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
      std::vector<scene::TDrawContainer*> list;
      for (int32_t i = 0; i < cache->Count(); ++i) list.push_back(cache->Item(i));
      ASSERT_TRUE(root.SelectSlides(list.data(), int32_t(list.size()), nullptr));
      ASSERT_TRUE(root.InTransition);
      // The owner's frame: the slides' resources (the transition's slide
      // among them), then the drawing.
      core::TRef<raster::TImage> shown = Frame(
          [&](render3d::T3DDrawer* D) {
            for (scene::TDrawContainer* item : list)
              if (item->Slide) item->Slide->LoadResources(D);
            root.Draw(D);
          },
          0xFF000000u);
      root.EndFrame();
      ASSERT_TRUE(shown);
      raster::TSysBitmap* rows = shown->GetSysBitmap(true, false, false);
      got = int32_t(rows->ScanLines32(kTransitionTableH / 2)[kTransitionTableW / 2] >> 8 & 255);
      if (std::abs(got - want) <= 12) break;
      usleep(10000);
    }
    EXPECT_NEAR(got, want, 12);
    EXPECT_GT(got, previous);
    previous = got;
  }
}

TEST_F(TTransitionTable, CustomTransitionShowsBothSlidesThroughItsBufferImages) {
  const std::string store =
      "object TheEffect:AnEffect\n  object {C1}:custom\n    key=checked\n    checked=1\n"
      "    sectionfield=checked\n    slide_1={V1}\n  end\nend\n";
  auto image = [](int Buffer, const std::string& EndPosition) {
    return "  object EffectBuffer" + std::to_string(Buffer) + ":Image\n    ReplaceWithEffectBuffer=" +
           std::to_string(Buffer) + "\n    Antialiased=0\n    FitMode=PlaceInto\n"
           "    object KeyPoint1:KeyPoint\n    end\n    object KeyPoint2:KeyPoint\n      Origin=SlideEnd\n" +
           (EndPosition.empty() ? "" : "      Position=" + EndPosition + "\n") + "    end\n  end\n";
  };
  const std::string variant = "[effect_{V1}]\nopt_scr_width=64\nopt_scr_height=48\nCustomEffTime=1000\n"
                              "object Container:Root\n" + image(2, "") + image(1, "-200,0") + "end\n";
  const TCase c{"{C1}", "", "over -32 0"};
  const auto f = Frames(c, {1500, 2000, 2500, 3000, 3500}, store, variant);
  ASSERT_EQ(f.size(), 5u);
  ASSERT_EQ(f[0].size(), size_t(kTransitionTableW) * kTransitionTableH * 3);
  EXPECT_GT(Worst(f[0], f[4]), 100);
  EXPECT_LE(Worst(f[1], f[0]), 2);
  EXPECT_LE(Worst(f[3], f[4]), 2);
  const std::string a = Write(f[0], "out.rgb"), b = Write(f[4], "in.rgb"), mid = Write(f[2], "mid.rgb");
  EXPECT_EQ(test_support::RunReference("transition_masks.py", std::to_string(kTransitionTableW) + " " + std::to_string(kTransitionTableH) +
                                                                  " '" + a + "' '" + b + "' '" + mid + "' " +
                                                                  c.Reference),
            "ok\n");
}

uint8_t At(const std::vector<uint8_t>& Rgb, int32_t X, int32_t Y) { return Rgb[(size_t(Y) * kTransitionTableW + size_t(X)) * 3]; }

// Flip edge-on in the middle (black but for at most a line one pixel wide
// along the turning axis) and shaded by the turn a quarter of the way; swap
// in the middle shows both slides, each somewhere, over black.
TEST_F(TTransitionTable, TurnsInTheMiddle) {
  for (const char* dir : {"0100", "0010"}) {  // about the vertical and the horizontal centre line
    SCOPED_TRACE(dir);
    const bool vertical = std::string(dir) == "0100";
    const auto f = Frames({"flip", std::string("  direction=") + dir + "\n", ""}, {2500});
    ASSERT_EQ(f[0].size(), size_t(kTransitionTableW) * kTransitionTableH * 3);
    int32_t lo = kTransitionTableW + kTransitionTableH, hi = -1;
    for (int32_t y = 0; y < kTransitionTableH; ++y)
      for (int32_t x = 0; x < kTransitionTableW; ++x)
        for (int ch = 0; ch < 3; ++ch)
          if (f[0][(size_t(y) * kTransitionTableW + size_t(x)) * 3 + size_t(ch)] > 2) {
            lo = std::min(lo, vertical ? x : y);
            hi = std::max(hi, vertical ? x : y);
          }
    EXPECT_LE(hi - lo, 0) << lo << " .. " << hi;
  }
  First_ = "grey.bmp";
  Second_ = "dark.bmp";
  for (const char* keys : {"  direction=0100\n", "  direction=0001\n", "  direction=0100\n  spin_center=1\n"}) {
    SCOPED_TRACE(keys);
    const auto f = Frames({"flip", keys, ""}, {2250});
    ASSERT_EQ(f[0].size(), size_t(kTransitionTableW) * kTransitionTableH * 3);
    // A quarter turn of pi / 4: 200 x round(155 cos(pi / 4) + 100) / 255.
    const double expected = 200.0 * 210 / 255;
    EXPECT_NEAR(At(f[0], kTransitionTableW / 2, kTransitionTableH / 2), expected, 2);
    EXPECT_NEAR(At(f[0], kTransitionTableW / 2 - 4, kTransitionTableH / 2 - 3), expected, 2);
  }
  // Swap halfway, both slides swung out to either side over black: a
  // vertical one shows nothing else (no reflection), a horizontal one also
  // the reflections, shaded darker than the slides, in the lower half.
  for (const char* dir : {"0001", "0010"}) {
    SCOPED_TRACE(dir);
    const bool reflected = std::string(dir) == "0010";
    const auto f = Frames({"swap", std::string("  direction=") + dir + "\n", ""}, {2500});
    ASSERT_EQ(f[0].size(), size_t(kTransitionTableW) * kTransitionTableH * 3);
    int32_t grey = 0, dark = 0, black = 0, between = 0;
    for (int32_t y = 0; y < kTransitionTableH; ++y)
      for (int32_t x = 0; x < kTransitionTableW; ++x) {
        const int32_t v = At(f[0], x, y);
        grey += std::abs(v - 200) <= 2;
        dark += std::abs(v - 40) <= 2;
        black += v <= 2;
        between += y > kTransitionTableH / 2 && v > 60 && v < 190;
      }
    EXPECT_GT(dark, 50);
    EXPECT_GT(grey, 50);
    EXPECT_GT(black, 50);
    if (reflected) {
      EXPECT_GT(between, 50);
    } else {
      // Only the slides' edges are sampled between the two.
      EXPECT_GE(grey + dark + black, kTransitionTableW * kTransitionTableH * 95 / 100);
    }
  }
}

}  // namespace
}  // namespace effects
