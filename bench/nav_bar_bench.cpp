// Rendering a skinned 1920 x 48 navigation bar whole (three background cells
// tiled across the width, seven buttons: a 40 x 40 translucent background and
// a 32 x 32 translucent image each, blended), against pixman doing the same
// work in the same run: the cleared bar, the cells as repeating sources and
// the fourteen images composited OVER at the same places (premultiplied
// a8r8g8b8). Ratio: our time / pixman's (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "engine/nav_bar.h"
#include "ini/ini_document.h"

namespace {

// The button count is tied to the literal Count=7 and the action list in Skin and to the list
// passed to SetButtons, so they change together.
constexpr int32_t kWidth = 1920, kHeight = 48, kButtons = 7;
// Cell widths: 800, the buttons' 10 + 7 x (40 + 4) + 6 = 324, and the rest.
constexpr int32_t kLeft = 800, kMiddle = 324, kRight = kWidth - kLeft - kMiddle;

// The products wrap modulo 2^32, which is well defined for unsigned values. Alpha goes in the top
// byte and the mixed bits fill the colour: X = 0, Y = 0, Seed = 99, Alpha = 40 gives 0x28000063.
uint32_t PixelAt(int32_t X, int32_t Y, uint32_t Seed, uint32_t Alpha) {
  const uint32_t v = (uint32_t(X) * 2654435761u) ^ (uint32_t(Y) * 40503u) ^ Seed;
  return (Alpha << 24) | (v & 0xFFFFFF);
}

// Translucent pictures get alphas from 40 to 239 that vary by position, so no pixel is fully clear
// or fully opaque. At x = 39, y = 39 the alpha is 40 + (195 + 117) % 200 = 152.
core::TRef<raster::TSysBitmap> Picture(int32_t W, int32_t H, uint32_t Seed, bool Translucent) {
  core::TRef<raster::TSysBitmap> b = engine::NewNavBitmap(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->ScanLines32(y)[x] = PixelAt(x, y, Seed, Translucent ? 40 + uint32_t(x * 5 + y * 3) % 200 : 255);
  return b;
}

std::string Skin() {
  std::string s = "[Common]\nColsCount=3\nRowsCount=1\n[CellWithObjects]\nCell=2,1\nLeftOffset=10\nRightOffset=6\n"
                  "TopOffset=4\nBottomOffset=4\n";
  // The middle cell is declared only 20 wide although its buttons need 324. The TotalWidth check
  // in BM_Ours passes only when the loaded bar comes to 800 + 324 + 796 = 1920.
  const int32_t widths[3] = {kLeft, 20, kRight};
  for (int32_t c = 1; c <= 3; ++c)
    s += "[Cell(" + std::to_string(c) + ":1)]\nBounds=0,0," + std::to_string(widths[c - 1]) +
         ",48\nflnm_Texture=cell" + std::to_string(c) + ".png\n";
  s += "[Objects]\nCount=7\n";
  const char* const actions[7] = {"home", "backward", "forward", "pause", "print", "help", "exit"};
  for (int32_t i = 0; i < kButtons; ++i) {
    s += "[Object" + std::to_string(i + 1) + "]\nSpace=4\n";
    s += std::string("[Action-") + actions[i] + "]\nBtnTextureNormalBounds=0,0,32,32\nflnm_BtnTextureNormal=btn" +
         std::to_string(i) + ".png\nBgTextureNormalBounds=0,0,40,40\nflnm_BgTextureNormal=bg.png\n";
  }
  return s;
}

// One set of pixels feeds both benchmarks: BM_Ours hands out these bitmaps themselves, BM_Pixman
// converts them first. A cell picture is 32 wide, so the left cell takes 25 tiles.
struct TPictures {
  core::TRef<raster::TSysBitmap> Cells[3], Background, Buttons[kButtons];
  TPictures() {
    for (int32_t c = 0; c < 3; ++c) Cells[c] = Picture(32, 48, 17u * c + 1, true);
    Background = Picture(40, 40, 99, true);
    for (int32_t i = 0; i < kButtons; ++i) Buttons[i] = Picture(32, 32, 1000u + i, true);
  }
};

TPictures& Pictures() {
  static TPictures p;
  return p;
}

void BM_Ours(benchmark::State& State) {
  core::TRef<engine::TNavBar> bar = core::New<engine::TNavBar>();
  bar->ShowBackground = true;
  // Maps the file names written by Skin back to the shared pictures. The character five from the
  // end is the digit before ".png": "cell2.png" gives '2' - '1' = 1, the second cell, while
  // buttons count from 0.
  bar->LoadPicture = [](engine::TCustomNavBar*, const core::UString& Name) -> core::TRef<raster::TSysBitmap> {
    TPictures& p = Pictures();
    if (Name.find(u"cell") != core::UString::npos) return p.Cells[Name[Name.size() - 5] - u'1'];
    if (Name.find(u"bg") != core::UString::npos) return p.Background;
    return p.Buttons[Name[Name.size() - 5] - u'0'];
  };
  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  ini->LoadFromBytes(core::TByteString::FromString(Skin()));
  // Load has to succeed before the buttons are set. The width check ensures that both sides draw
  // the same area, and the return keeps a bar that failed to load out of the loop.
  if (!bar->Load(ini.Get(), u"") || !bar->SetButtons({0, 1, 2, 3, 4, 5, 6}) || !bar->Bitmap ||
      bar->TotalWidth != kWidth) {
    State.SkipWithError("the skin did not load");
    return;
  }
  for (auto _ : State) {
    bar->RenderWhole();
    benchmark::DoNotOptimize(bar->Bitmap->ScanLines32(0)[0]);
  }
}

// A premultiplied pixman copy of one of our straight-alpha pictures.
struct TPixmanPicture {
  // pixman draws from this buffer without copying it, so it has to live as long as Image.
  std::vector<uint32_t> Bytes;
  pixman_image_t* Image = nullptr;
  explicit TPixmanPicture(raster::TSysBitmap* B) : Bytes(size_t(B->Width()) * B->Height()) {
    for (int32_t y = 0; y < B->Height(); ++y)
      for (int32_t x = 0; x < B->Width(); ++x) {
        const uint32_t p = B->ScanLines32(y)[x], a = p >> 24;
        // Adding 127 rounds the division by 255 to the nearest value: c = 200 with a = 100 gives
        // 20127 / 255 = 78.
        auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
        Bytes[size_t(y) * B->Width() + x] =
            a << 24 | m(p >> 16 & 255) << 16 | m(p >> 8 & 255) << 8 | m(p & 255);
      }
    Image = pixman_image_create_bits(PIXMAN_a8r8g8b8, B->Width(), B->Height(), Bytes.data(), B->Width() * 4);
  }
  // The image is released here before Bytes is freed. A copied object would release it a second
  // time, which is why BM_Pixman keeps pointers in its vectors.
  ~TPixmanPicture() { pixman_image_unref(Image); }
};

void BM_Pixman(benchmark::State& State) {
  TPictures& p = Pictures();
  std::vector<uint32_t> bar(size_t(kWidth) * kHeight);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, bar.data(), kWidth * 4);
  std::vector<TPixmanPicture*> cells, buttons;
  for (auto& c : p.Cells) {
    cells.push_back(new TPixmanPicture(c.Get()));
    // Without the repeat, pixels beyond the 32-wide source count as transparent and most of each
    // cell would stay empty.
    pixman_image_set_repeat(cells.back()->Image, PIXMAN_REPEAT_NORMAL);
  }
  TPixmanPicture background(p.Background.Get());
  for (auto& b : p.Buttons) buttons.push_back(new TPixmanPicture(b.Get()));
  const int32_t cellX[3] = {0, kLeft, kLeft + kMiddle}, cellW[3] = {kLeft, kMiddle, kRight};
  const pixman_color_t clear{0, 0, 0, 0};
  const pixman_rectangle16_t whole{0, 0, uint16_t(kWidth), uint16_t(kHeight)};
  for (auto _ : State) {
    // SRC overwrites the bar with transparent pixels; OVER with a clear colour would leave the
    // previous iteration's picture in place.
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, dest, &clear, 1, &whole);
    for (int32_t c = 0; c < 3; ++c)
      pixman_image_composite32(PIXMAN_OP_OVER, cells[c]->Image, nullptr, dest, 0, 0, 0, 0, cellX[c], 0, cellW[c],
                               kHeight);
    for (int32_t i = 0; i < kButtons; ++i) {
      // Steps of 44 are a 40-wide button and its space of 4. The last button starts at 800 + 10 +
      // 6 x 44 = 1074 and ends at 1114; its space and the right offset of 6 lead to 1124, where
      // the right cell begins.
      const int32_t x = kLeft + 10 + i * 44;
      pixman_image_composite32(PIXMAN_OP_OVER, background.Image, nullptr, dest, 0, 0, 0, 0, x, 4, 40, 40);
      // The 32 x 32 image sits centred on the 40 x 40 background, 4 pixels in on each side, and
      // goes on second because it blends over it.
      pixman_image_composite32(PIXMAN_OP_OVER, buttons[i]->Image, nullptr, dest, 0, 0, 0, 0, x + 4, 8, 32, 32);
    }
    benchmark::DoNotOptimize(bar[0]);
  }
  for (auto* c : cells) delete c;
  for (auto* b : buttons) delete b;
  // The image refers to the memory of bar, so it is released before that vector goes out of scope.
  pixman_image_unref(dest);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("NavBar1920Whole/xyl")->Unit(benchmark::kMicrosecond);
// The part after the slash is the name main passes to the reporter for the reference side.
BENCHMARK(BM_Pixman)->Name("NavBar1920Whole/pixman")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"pixman"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
