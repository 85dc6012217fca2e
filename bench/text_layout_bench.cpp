// Measuring mixed-script strings with the shaping text element (font
// substitution, run ordering, placement) and with the font service, against
// plain HarfBuzz shaping of the same strings in the same run.
//
//   TextElement/xyl        builds a TWinTextElement per string and takes its width
//   TextElement/hb_runs    shapes the same runs with the same fonts, hb_font_t made once
//   TextElement/hb_whole   shapes each whole string once in one font (a lower bound)
//   MeasureText/xyl        FontUtils()->MeasureText of single-font strings
//   MeasureText/hb         hb_shape of the same strings
#include <benchmark/benchmark.h>
#include <hb-ot.h>
#include <hb.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/font_file.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "text/font_replacer.h"
#include "text/font_utils.h"
#include "text/win_text_element.h"

namespace {

// Each benchmark multiplies its iterations by this count for SetItemsProcessed, so both string
// makers must return exactly this many for the rate to be per string.
constexpr int32_t kStrings = 10000;

// The seed is fixed and std::mt19937's sequence is set by the standard, so every call returns the
// same list. The three TextElement benchmarks each build their own and still measure the same
// text.
std::vector<std::u16string> MixedStrings() {
  const std::vector<std::u16string> words = {u"Slide",
                                             u"show",
                                             u"Übergang",
                                             u"caf\u00E9",
                                             u"\u0391\u03B8\u03AE\u03BD\u03B1",
                                             u"\u041C\u043E\u0441\u043A\u0432\u0430",
                                             u"\u4E2D\u6587",
                                             u"\u6F22\u5B57\u304B\u306A",
                                             u"\uD55C\uAE00",
                                             u"\U0001F600",
                                             u"\u05E9\u05DC\u05D5\u05DD",
                                             u"office",
                                             u"2026",
                                             u"fin\u0301e",
                                             u"Tokyo",
                                             u"\u0E44\u0E17\u0E22"};
  std::mt19937 random(26);
  std::vector<std::u16string> out;
  out.reserve(kStrings);
  for (int32_t i = 0; i < kStrings; ++i) {
    std::u16string s;
    // The remainder is 0 to 4, so a string has 2 to 6 words.
    const int n = 2 + int(random() % 5);
    for (int k = 0; k < n; ++k) {
      if (k) s += u' ';
      s += words[random() % words.size()];
    }
    out.push_back(s);
  }
  return out;
}

// Every character here is Latin-1, unlike MixedStrings, which suits the HarfBuzz side: it shapes
// each string in a single font.
std::vector<std::u16string> LatinStrings() {
  const std::vector<std::u16string> words = {u"Slide", u"show",  u"transition", u"caf\u00E9", u"office",
                                             u"2026",  u"Tokyo", u"Welcome",    u"AVATAR",    u"fly"};
  std::mt19937 random(62);
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < kStrings; ++i) {
    std::u16string s;
    // n is drawn in the initialiser, so once per string; in the condition it would change the
    // length at every step and use up random numbers.
    for (int k = 0, n = 2 + int(random() % 5); k < n; ++k)
      s += (k ? u" " : u"") + words[random() % words.size()];
    out.push_back(s);
  }
  return out;
}

// Family and size must stay equal to the fonts.Get(u"Arial", 12) of the HarfBuzz benchmarks. The
// xyl loops call this for each string, so its cost is part of their time.
text::TFontParams Arial() {
  return text::MakeFontParams(u"Arial", 12, 0, raster::MakeFColor(0, 0, 0), raster::MakeFColor(255, 255, 255),
                              true);
}

// One hb_font_t per family at the element's pixel size, as a caller of plain
// HarfBuzz would keep them.
class THbFonts {
 public:
  // The cache keeps ownership: callers must not destroy the font or use it after this object is
  // gone. The key is the name asked for, not the resolved one, so "Segoe UI" and "Verdana" get
  // separate fonts although both resolve to DejaVu Sans.
  hb_font_t* Get(const std::u16string& Name, float Size) {
    // Narrows each UTF-16 unit to one char, which keeps ASCII family names only.
    std::string family(Name.begin(), Name.end());
    auto key = family + "/" + std::to_string(Size);
    auto it = Fonts_.find(key);
    if (it != Fonts_.end()) return it->second;
    platform::TLogFont lf;
    text::FontParamsToLogFont(lf, 96, Name, Size, 0);
    // A negative lfHeight in a Windows LOGFONT is the em height in pixels, so -16 becomes a scale
    // of 16 here.
    hb_font_t* font = Open(Resolve(family), -lf.lfHeight);
    Fonts_[key] = font;
    return font;
  }
  ~THbFonts() {
    for (auto& [k, f] : Fonts_) hb_font_destroy(f);
  }

 private:
  // Families without an alias go to FontFile under their own name.
  static std::string Resolve(const std::string& Family) {
    static const std::map<std::string, std::string> aliases = {{"Arial", "Liberation Sans"},
                                                               {"Segoe UI", "DejaVu Sans"},
                                                               {"Verdana", "DejaVu Sans"},
                                                               {"Georgia", "DejaVu Serif"},
                                                               {"Malgun Gothic", "WenQuanYi Micro Hei"},
                                                               {"Leelawadee UI", "Noto Sans Thai"},
                                                               {"Wingdings", "DejaVu Sans"},
                                                               {"EmojiOne Color", "DejaVu Sans"}};
    auto it = aliases.find(Family);
    return bench::FontFile(it == aliases.end() ? Family : it->second);
  }
  static hb_font_t* Open(const std::string& File, int32_t Pixels) {
    // A file that cannot be read gives HarfBuzz's empty blob, not null, so the calls below still
    // run, on a face without glyphs.
    hb_blob_t* blob = hb_blob_create_from_file(File.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_ot_font_set_funcs(font);
    // The scale is the bare pixel size with no fractional bits, so advances come back in whole
    // pixels: at 16 pixels, a glyph 1000 units wide in a 2048-unit em (7.8 pixels) counts as 8.
    hb_font_set_scale(font, Pixels, Pixels);
    // Drops only the local references: the font holds the face and the face holds the blob, so
    // both live until hb_font_destroy.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return font;
  }
  std::map<std::string, hb_font_t*> Fonts_;
};

// Start counts UTF-16 units from 0. The whole string is passed with the run marked inside it, so
// HarfBuzz sees the text around the run as context but shapes just Count units.
int32_t HbWidth(hb_buffer_t* Buffer, hb_font_t* Font, const std::u16string& S, int32_t Start, int32_t Count) {
  // Clearing also resets script and direction. The guess below fills in unset properties only, so
  // without this a run would keep those of the one before.
  hb_buffer_clear_contents(Buffer);
  hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(S.data()), int(S.size()), unsigned(Start),
                      Count);
  // The script comes from the first character that has a definite one, and the direction follows
  // from it. A whole mixed string that opens with a Hebrew word is therefore shaped right to left
  // throughout.
  hb_buffer_guess_segment_properties(Buffer);
  hb_shape(Font, Buffer, nullptr, 0);
  unsigned n = 0;
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(Buffer, &n);
  int32_t w = 0;
  for (unsigned k = 0; k < n; ++k) w += pos[k].x_advance;
  return w;
}

void BM_ElementXyl(benchmark::State& State) {
  const auto strings = MixedStrings();
  text::FontReplacer();  // start-up, not measured
  int64_t total = 0;
  for (auto _ : State)
    for (const auto& s : strings) {
      auto e = core::New<text::TWinTextElement>(Arial(), text::tdNone);
      e->InsertText(1, s, 1, int32_t(s.size()));
      total += e->GetTextWidth();
    }
  // Using the sum keeps the compiler from dropping the width calls as dead code.
  benchmark::DoNotOptimize(total);
  State.SetItemsProcessed(int64_t(State.iterations()) * kStrings);
}

void BM_ElementHbRuns(benchmark::State& State) {
  const auto strings = MixedStrings();
  // The runs the element chose, found once outside the timing.
  struct TRun {
    hb_font_t* Font;
    int32_t Start, Count;
  };
  THbFonts fonts;
  std::vector<std::vector<TRun>> runs;
  for (const auto& s : strings) {
    auto e = core::New<text::TWinTextElement>(Arial(), text::tdNone);
    e->InsertText(1, s, 1, int32_t(s.size()));
    // Added even if the element yields no runs, because the timed loop pairs runs[i] with
    // strings[i].
    runs.emplace_back();
    for (const auto& r : e->Runs())
      runs.back().push_back({fonts.Get(r.Font.Name, r.Font.Size), r.Start, r.Length});
  }
  hb_buffer_t* buffer = hb_buffer_create();
  int64_t total = 0;
  for (auto _ : State)
    for (size_t i = 0; i < strings.size(); ++i)
      for (const TRun& r : runs[i]) total += HbWidth(buffer, r.Font, strings[i], r.Start, r.Count);
  hb_buffer_destroy(buffer);
  benchmark::DoNotOptimize(total);
  State.SetItemsProcessed(int64_t(State.iterations()) * kStrings);
}

// Nothing is substituted: characters the font lacks are shaped as its missing glyph, so the summed
// width may differ from hb_runs and only the times compare.
void BM_ElementHbWhole(benchmark::State& State) {
  const auto strings = MixedStrings();
  THbFonts fonts;
  hb_font_t* font = fonts.Get(u"Arial", 12);
  hb_buffer_t* buffer = hb_buffer_create();
  int64_t total = 0;
  for (auto _ : State)
    for (const auto& s : strings) total += HbWidth(buffer, font, s, 0, int32_t(s.size()));
  hb_buffer_destroy(buffer);
  benchmark::DoNotOptimize(total);
  State.SetItemsProcessed(int64_t(State.iterations()) * kStrings);
}

void BM_MeasureXyl(benchmark::State& State) {
  const auto strings = LatinStrings();
  // Installed before the loop, so set-up is not timed; main shuts the service down after the last
  // benchmark.
  text::TFontUtils* utils = text::InstallFontUtils();
  int64_t total = 0;
  for (auto _ : State)
    for (const auto& s : strings) total += utils->MeasureText(Arial(), s, 1, int32_t(s.size()));
  benchmark::DoNotOptimize(total);
  State.SetItemsProcessed(int64_t(State.iterations()) * kStrings);
}

void BM_MeasureHb(benchmark::State& State) {
  const auto strings = LatinStrings();
  THbFonts fonts;
  // Opens the font file before timing starts.
  hb_font_t* font = fonts.Get(u"Arial", 12);
  hb_buffer_t* buffer = hb_buffer_create();
  int64_t total = 0;
  for (auto _ : State)
    for (const auto& s : strings) total += HbWidth(buffer, font, s, 0, int32_t(s.size()));
  hb_buffer_destroy(buffer);
  benchmark::DoNotOptimize(total);
  State.SetItemsProcessed(int64_t(State.iterations()) * kStrings);
}

// The part after the slash must match the names given to TRatioReporter in main; rename both
// together.
BENCHMARK(BM_ElementXyl)->Name("TextElement/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementHbRuns)->Name("TextElement/hb_runs")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementHbWhole)->Name("TextElement/hb_whole")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureXyl)->Name("MeasureText/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureHb)->Name("MeasureText/hb")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"hb_runs", "hb_whole", "hb"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  // Must follow the run, since the benchmarks use the replacer and the font service until then.
  text::ShutdownFontReplacer();
  text::ShutdownFontUtils();
  benchmark::Shutdown();
  return 0;
}
