// A slide's worth of text (200 words on 14 lines, about 1920 x 1080 pixels)
// rendered with a soft shadow, three ways in the same run:
//
//   SlideText/xyl_cold     the text image built from the fonts: shaping, outline
//                          extraction into an empty glyph cache, the cached text
//                          read back, filling, shadow
//   SlideText/xyl_cached   from the cached vector text with the glyph cache
//                          warm (what a player does for each slide)
//   SlideText/hb_ft        HarfBuzz shaping and FreeType's antialiased glyph
//                          rendering straight into a bitmap, the same shadow
//
// Ratios: xyl_cold / hb_ft and xyl_cached / hb_ft.
//
// And one long line built as a cached vector text (shaping, glyph infos, the
// glyph cache warm), at 1000 and 4000 characters: the cost is linear when
// LongLine/4000 / LongLine/1000 stays at 4 or below.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <random>
#include <string>
#include <vector>

#include "bench/font_file.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/utf8.h"
#include "ini/ini_text.h"
#include "text/glyph_cache.h"
#include "text/text_bitmap_store.h"
#include "text/text_utils.h"
#include "text/win_vectorizer.h"

namespace {

constexpr double kScale = 0.4;  // the cached texts' 96-pixel em to about 38 pixels
constexpr int32_t kLines = 14;

std::vector<std::u16string> SlideLines() {
  const std::vector<std::u16string> words = {
      u"Slide",  u"show", u"transition", u"caf\u00E9", u"office", u"2026",  u"Tokyo", u"Welcome",
      u"AVATAR", u"fly",  u"summer",     u"quartz",    u"sphinx", u"judge", u"vow",   u"memories"};
  std::mt19937 random(27);
  std::vector<std::u16string> lines(kLines);
  for (int32_t w = 0; w < 200; ++w) {
    std::u16string& line = lines[size_t(w % kLines)];
    if (!line.empty()) line += u' ';
    line += words[random() % words.size()];
  }
  return lines;
}

core::UString SlideKey() {
  auto lines = core::New<core::TStringList>();
  for (const auto& l : SlideLines()) lines->Add(l);
  text::TTextParams params = text::DefaultTextParams();
  params.Scale = kScale;
  return text::BuildTextKey(params, lines.Get());
}

// The shadow: the coverage blurred twice into a second bitmap, as captions do.
int64_t Shadow(std::vector<uint8_t>& Pixels, int32_t W, int32_t H) {
  for (int pass = 0; pass < 2; ++pass) text::BlurShadowPass(Pixels.data(), W, H, W * 4);
  return Pixels[size_t(W) * H * 2];
}

int64_t ShadowOf(raster::TImage* Image) {
  raster::TDirectBitmap* b = Image->GetDirectBitmap();
  std::vector<uint8_t> pixels(size_t(b->Width()) * b->Height() * 4);
  for (int32_t y = 0; y < b->Height(); ++y)
    std::copy_n(b->Lines8(y), b->Width() * 4, pixels.data() + size_t(y) * b->Width() * 4);
  return Shadow(pixels, b->Width(), b->Height());
}

// A file of "VectTxt2: " entries, as a built show holds them.
class TMemoryAccessor : public text::TFileAccessor {
 public:
  core::TRef<core::TStream> Entry;
  core::UString EntryName;
  core::TRef<core::TStream> OpenStream(const core::UString& Name) override {
    return Name == EntryName ? Entry : nullptr;
  }
  core::TRef<raster::TImage> LoadImage(const core::UString& Key) override {
    return text::CreateTextImage(Key, this);
  }
};

void BM_Cold(benchmark::State& State) {
  text::InstallWinVectorizer();
  const core::UString key = SlideKey();
  int64_t total = 0;
  for (auto _ : State) {
    text::FontCache()->Clear();
    core::TRef<raster::TImage> image = text::CreateTextImage(key, nullptr);
    total += image->Params().Size.Width + ShadowOf(image.Get());
  }
  benchmark::DoNotOptimize(total);
}

void BM_Cached(benchmark::State& State) {
  text::InstallWinVectorizer();
  const core::UString key = SlideKey();
  auto accessor = core::New<TMemoryAccessor>();
  const core::UString vkey = text::TextKeyToVectorTextKey(key);
  accessor->EntryName = core::UTF8ToUTF16(ini::EscapeIniText(vkey).View());
  text::FontCache()->Clear();
  accessor->Entry = text::BuildCachedVectorTextStream(text::DecodeTextCase(vkey));
  int64_t total = 0;
  for (auto _ : State) {
    core::TRef<raster::TImage> image = accessor->LoadImage(key);
    total += image->Params().Size.Width + ShadowOf(image.Get());
  }
  benchmark::DoNotOptimize(total);
}

void BM_HbFt(benchmark::State& State) {
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Face(library, bench::FontFile("Liberation Sans").c_str(), 0, &face);
  const int32_t ppem = int32_t(96 * kScale + 0.5);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  hb_font_t* font = hb_ft_font_create_referenced(face);
  hb_buffer_t* buffer = hb_buffer_create();
  const auto lines = SlideLines();
  const int32_t lineHeight = ppem * 2288 / 2048 + 1;
  int64_t total = 0;
  for (auto _ : State) {
    // Shape every line first: the widest gives the picture's width.
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> placed(lines.size());
    int32_t width = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(lines[i].data()), int(lines[i].size()), 0,
                          -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      int32_t x = 0;
      for (unsigned k = 0; k < n; ++k) {
        placed[i].push_back({info[k].codepoint, x / 64});
        x += pos[k].x_advance;
      }
      width = std::max(width, x / 64 + ppem);
    }
    const int32_t height = lineHeight * int32_t(lines.size()) + ppem;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < lines.size(); ++i) {
      const int32_t baseline = int32_t(i) * lineHeight + ppem;
      for (const auto& [glyph, x] : placed[i]) {
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int32_t left = x + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
          const int32_t y = top + int32_t(r);
          if (y < 0 || y >= height) continue;
          for (unsigned c = 0; c < bm.width; ++c) {
            const int32_t px = left + int32_t(c);
            if (px < 0 || px >= width) continue;
            uint8_t* p = &pixels[(size_t(y) * width + px) * 4];
            const uint8_t a = bm.buffer[r * unsigned(bm.pitch) + c];
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(std::min(255, p[3] + a));
          }
        }
      }
    }
    total += width + Shadow(pixels, width, height);
  }
  benchmark::DoNotOptimize(total);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void BM_LongLine(benchmark::State& State) {
  text::InstallWinVectorizer();
  const std::u16string words = u"Slide show transition caf\u00E9 office 2026 Tokyo ";
  std::u16string line;
  while (int64_t(line.size()) < State.range(0)) line += words;
  line.resize(size_t(State.range(0)));
  auto lines = core::New<core::TStringList>();
  lines->Add(line);
  text::TFontParams font = text::DefaultFontParams();
  text::CreateCachedVectorText(font, lines.Get());  // the glyph cache warm
  int64_t total = 0;
  for (auto _ : State) total += text::CreateCachedVectorText(font, lines.Get())->GetGlyphCount(0);
  benchmark::DoNotOptimize(total);
}

BENCHMARK(BM_Cold)->Name("SlideText/xyl_cold")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cached)->Name("SlideText/xyl_cached")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HbFt)->Name("SlideText/hb_ft")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLine)->Name("LongLine")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("SlideText/xyl_cold", "SlideText/hb_ft", "slide text, cold");
  reporter.PrintRatio("SlideText/xyl_cached", "SlideText/hb_ft", "slide text, from the cache");
  reporter.PrintRatio("LongLine/4000", "LongLine/1000", "one line, 4000 to 1000 characters (linear: 4)");
  text::ShutdownFontCache();
  benchmark::Shutdown();
  return 0;
}
