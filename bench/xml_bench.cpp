// Loading a generated 50 MB XML document: our analyzer and model against
// pugixml on the same file in the same run; the ratio benchmark reports our
// time per pugixml time (goal: within 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "os/xml_dom.h"

namespace {

// Elements with attributes, text with references and some nesting, as style
// and template files have them.
const std::string& DocumentPath() {
  static const std::string path = [] {
    std::string p =
        (std::filesystem::temp_directory_path() / ("xyl_xml_bench_" + std::to_string(::getpid()) + ".xml"))
            .string();
    std::ofstream out(p, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>\n";
    size_t written = 0;
    for (int i = 0; written < (size_t(50) << 20); ++i) {
      std::string item =
          "  <slide index=\"" + std::to_string(i) + "\" name=\"Slide &amp; title " + std::to_string(i) +
          "\" duration=\"4.5\">\n    <layer kind=\"image\" file=\"pictures/p" + std::to_string(i % 977) +
          ".jpg\" x=\"0.25\" y=\"0.75\"/>\n    <caption font=\"Sans\">Caption \xc3\xa9t\xc3\xa9 &lt;" +
          std::to_string(i) + "&gt;</caption>\n  </slide>\n";
      out << item;
      written += item.size();
    }
    out << "</doc>\n";
    return p;
  }();
  return path;
}

struct TRemoveDocument {
  ~TRemoveDocument() {
    std::error_code ignored;
    std::filesystem::remove(DocumentPath(), ignored);
  }
} RemoveDocument;

double LoadOurs() {
  const std::string& p = DocumentPath();
  auto start = std::chrono::steady_clock::now();
  auto doc = os::LoadXMLFile(core::UString(p.begin(), p.end()), u"doc");
  if (!doc || doc->GetChildCount() == 0) std::abort();
  doc.Reset();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double LoadPugixml() {
  auto start = std::chrono::steady_clock::now();
  pugi::xml_document doc;
  if (!doc.load_file(DocumentPath().c_str())) std::abort();
  if (!doc.child("doc").first_child()) std::abort();
  doc.reset();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_XmlLoad50MB_Ours(benchmark::State& State) {
  for (auto _ : State) State.SetIterationTime(LoadOurs());
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(std::filesystem::file_size(DocumentPath())));
}

void BM_XmlLoad50MB_Pugixml(benchmark::State& State) {
  for (auto _ : State) State.SetIterationTime(LoadPugixml());
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(std::filesystem::file_size(DocumentPath())));
}

// Both loads alternate in each iteration, so the ratio sees the same machine state.
void BM_XmlLoad50MB_Ratio(benchmark::State& State) {
  double ours = 0, theirs = 0;
  for (auto _ : State) {
    double a = LoadOurs(), b = LoadPugixml();
    ours += a;
    theirs += b;
    State.SetIterationTime(a + b);
  }
  State.counters["ours_per_pugixml"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_XmlLoad50MB_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlLoad50MB_Pugixml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmlLoad50MB_Ratio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
