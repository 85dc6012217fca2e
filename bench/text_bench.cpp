// UTF-8 <-> UTF-16, case-insensitive comparison, case folding and MD5, each
// beside a well-known library in the same run; the table at the end gives
// our time divided by the reference's (below 1.0: we are faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/case_folding.h"
#include "core/linked_units.h"
#include "core/md5.h"
#include "core/ref_object.h"
#include "core/utf8.h"

namespace {

// Sample texts: code points drawn from a few ranges, all in the Basic
// Multilingual Plane (where both encoders write the same bytes).
core::UString MakeText(const std::string& Kind, size_t Units, std::mt19937& Random) {
  core::UString s;
  while (s.size() < Units) {
    const uint32_t r = Random() % 100;
    char16_t c;
    if (Kind == "ascii")
      c = char16_t(0x20 + r % 95);
    else if (Kind == "latin")
      c = r < 85 ? char16_t(0x20 + r % 95) : char16_t(0xC0 + r % 64);
    else if (Kind == "cyrillic")
      c = r < 15 ? u' ' : char16_t(0x410 + r % 64);
    else
      c = r < 5 ? u' ' : char16_t(0x4E00 + Random() % 0x5000);  // "cjk"
    s += c;
  }
  return s;
}

// Short texts come as a pool of different ones, used in turn: one text
// repeated would let the branch predictor learn it by heart, which real
// names and values never allow.
struct TSample {
  std::vector<core::UString> Texts;
  std::vector<std::string> Utf8;
  std::vector<core::UString> OtherCase;  // every other letter in upper case
  size_t Next = 0;
  size_t Pick() { return Next = (Next + 1) % Texts.size(); }
};

TSample MakeSample(const std::string& Kind, size_t Units) {
  std::mt19937 random(5);
  TSample sample;
  for (size_t total = 0; total < 65536; total += Units) {
    sample.Texts.push_back(MakeText(Kind, Units, random));
    sample.Utf8.push_back(core::UTF16ToUTF8(sample.Texts.back()));
    core::UString other = sample.Texts.back();
    for (size_t i = 0; i < other.size(); i += 2) other[i] = core::UnicodeUpperChar(other[i]);
    sample.OtherCase.push_back(other);
  }
  return sample;
}

const std::vector<std::string> kKinds = {"ascii", "latin", "cyrillic", "cjk"};
const std::vector<size_t> kSizes = {64, 65536};

std::string Name(const std::string& Test, const std::string& Kind, size_t Size, const char* Side) {
  return Test + "/" + Kind + "/" + std::to_string(Size) + "/" + Side;
}

// Registers one benchmark whose body handles the sample's next text.
template <class TBody>
void Register(const std::string& Name, TSample Sample, TBody Body) {
  benchmark::RegisterBenchmark(Name.c_str(), [Sample, Body](benchmark::State& state) mutable {
    int64_t bytes = 0;
    for (auto _ : state) {
      const size_t i = Sample.Pick();
      Body(Sample, i);
      bytes += int64_t(Sample.Utf8[i].size());
    }
    state.SetBytesProcessed(bytes);
  });
}

void RegisterTextBenchmarks() {
  for (const std::string& kind : kKinds)
    for (size_t size : kSizes) {
      const TSample sample = MakeSample(kind, size);
      Register(Name("UTF8ToUTF16", kind, size, "xyl"), sample,
               [](const TSample& S, size_t I) { benchmark::DoNotOptimize(core::UTF8ToUTF16(S.Utf8[I])); });
      Register(Name("UTF8ToUTF16", kind, size, "icu"), sample, [](const TSample& S, size_t I) {
        // As a caller would: room for the worst case, then cut to the result.
        const std::string& utf8 = S.Utf8[I];
        std::u16string out(utf8.size(), u'\0');
        int32_t length = 0;
        UErrorCode error = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length, utf8.data(),
                      int32_t(utf8.size()), &error);
        out.resize(size_t(length));
        benchmark::DoNotOptimize(out);
      });
      Register(Name("UTF16ToUTF8", kind, size, "xyl"), sample,
               [](const TSample& S, size_t I) { benchmark::DoNotOptimize(core::UTF16ToUTF8(S.Texts[I])); });
      Register(Name("UTF16ToUTF8", kind, size, "icu"), sample, [](const TSample& S, size_t I) {
        const core::UString& text = S.Texts[I];
        std::string out(text.size() * 3, '\0');
        int32_t length = 0;
        UErrorCode error = U_ZERO_ERROR;
        u_strToUTF8(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar*>(text.data()),
                    int32_t(text.size()), &error);
        out.resize(size_t(length));
        benchmark::DoNotOptimize(out);
      });
      // Texts equal but for case in every other letter: the comparison reads them whole.
      Register(Name("CompareText", kind, size, "xyl"), sample, [](const TSample& S, size_t I) {
        benchmark::DoNotOptimize(core::CompareTextRange(S.Texts[I], S.OtherCase[I]));
      });
      Register(Name("CompareText", kind, size, "icu"), sample, [](const TSample& S, size_t I) {
        const core::UString &a = S.Texts[I], &b = S.OtherCase[I];
        UErrorCode error = U_ZERO_ERROR;  // without one ICU answers 0 at once
        benchmark::DoNotOptimize(u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                                                  reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()),
                                                  U_FOLD_CASE_DEFAULT, &error));
      });
      Register(Name("FoldCase", kind, size, "xyl"), sample,
               [](const TSample& S, size_t I) { benchmark::DoNotOptimize(core::FoldCase(S.OtherCase[I])); });
      Register(Name("FoldCase", kind, size, "icu"), sample, [](const TSample& S, size_t I) {
        // Full folding may grow the text; room for three units each.
        const core::UString& text = S.OtherCase[I];
        std::u16string out(text.size() * 3, u'\0');
        UErrorCode error = U_ZERO_ERROR;
        const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                             reinterpret_cast<const UChar*>(text.data()),
                                             int32_t(text.size()), U_FOLD_CASE_DEFAULT, &error);
        out.resize(size_t(length));
        benchmark::DoNotOptimize(out);
      });
    }
}

void RegisterMD5() {
  for (size_t size : {size_t(64), size_t(1) << 20}) {
    std::string data(size, '\0');
    std::mt19937 random(1);
    for (char& c : data) c = char(random());
    benchmark::RegisterBenchmark(
        ("MD5/" + std::to_string(size) + "/xyl").c_str(), [=](benchmark::State& state) {
          core::TMD5Digest digest;
          for (auto _ : state) {
            core::MD5OfBuffer(digest, data.data(), int32_t(data.size()) - 1, 0, int32_t(data.size()));
            benchmark::DoNotOptimize(digest);
          }
          state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
        });
    benchmark::RegisterBenchmark(
        ("MD5/" + std::to_string(size) + "/openssl").c_str(), [=](benchmark::State& state) {
          unsigned char digest[16];
          unsigned int length = 0;
          for (auto _ : state) {
            EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
            benchmark::DoNotOptimize(digest);
          }
          state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
        });
  }
}

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  RegisterTextBenchmarks();
  RegisterMD5();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"icu", "openssl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
