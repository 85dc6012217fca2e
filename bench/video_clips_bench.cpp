// Clip sync and purge of a 1,000-slide project (5 videos a slide, 500 shared
// clips) against one plain depth-first walk of the same slides that reads the
// type, "GUID" and "ClipGUID" of every block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/model/video_clips.h"

namespace {

constexpr int32_t kSlides = 1000;
constexpr int32_t kVideosPerSlide = 5;
// The videos must divide evenly among the clips: 1000 * 5 / 500 gives ten each, so video 4999
// lands on clip 499. With 600 clips the quotient would be 8 and video 4999 would name clip 624,
// which has no block.
constexpr int32_t kClips = 500;

// The odd multiplier wraps modulo 2^32 without collisions, so different N give different first
// groups. Kind keeps a video and a clip of the same number apart: 'V' makes the third group 4056,
// 'C' 4043. The 38 characters and the terminator fit the 40 bytes.
std::string Guid(char Kind, int32_t N) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-4%03X-A%03X-%012X}", unsigned(N * 2654435761u), unsigned(N & 0xFFFF),
                unsigned(Kind), unsigned(N % 4096), unsigned(N * 40503u));
  return text;
}

std::string VideoBlock(int32_t Video, int32_t Clip, bool Master, const std::string& Indent) {
  std::string b = Indent + "object Video" + std::to_string(Video) + ":Video\r\n";
  b += Indent + "  GUID=" + Guid('V', Video) + "\r\n";
  b += Indent + "  ClipGUID=" + Guid('C', Clip) + "\r\n";
  if (Master) b += Indent + "  Master=1\r\n";
  b += Indent + "  FileName=/media/clip" + std::to_string(Clip) + ".mp4\r\n";
  b += Indent + "  ImageIndex=" + std::to_string(Video % 7 + 1) + "\r\n";
  b += Indent + "  object KeyPoint1:KeyPoint\r\n" + Indent + "    Time=0\r\n" + Indent + "    ScaleX=100\r\n" +
       Indent + "  end\r\n";
  return b + Indent + "end\r\n";
}

ini::TIniFile* Document() {
  // Built on the first call, which both benchmarks make before their timed loops, then shared by
  // them and never freed.
  static ini::TIniFile* doc = [] {
    std::string text = "[Main]\r\nProjectFilePath=/bench/clips.xyl\r\n[Times]\r\nopt_slidescount=" +
                       std::to_string(kSlides) + "\r\n[Tracks]\r\n";
    for (int32_t c = 0; c < kClips; ++c) {
      text += "object Clip" + std::to_string(c) + ":VideoClip\r\n  ClipGUID=" + Guid('C', c) + "\r\n";
      // Every other clip names its master already; the others have a video marked "Master".
      if (c % 2) text += "  MasterID=" + Guid('V', c * (kSlides * kVideosPerSlide / kClips)) + "\r\n";
      text += "  FileName=/media/clip" + std::to_string(c) + ".mp4\r\n  Duration=10000\r\nend\r\n";
    }
    // Runs on across the slides: slide 7 holds videos 30 to 34 and slide 8 holds 35 to 39, all of
    // clip 3.
    int32_t video = 0;
    for (int32_t s = 1; s <= kSlides; ++s) {
      text += "[Slide" + std::to_string(s) + "]\r\nobject Container:Root\r\n";
      text += "  object Frame1:Frame\r\n";
      for (int32_t i = 0; i < 2; ++i, ++video) {
        const int32_t clip = video / (kSlides * kVideosPerSlide / kClips);
        // The 10 has to equal the videos per clip, so that each even clip gets one master, its
        // first video: video 40 for clip 4. Odd clip 3 names video 30 in its MasterID instead.
        text += VideoBlock(video, clip, clip % 2 == 0 && video % 10 == 0, "    ");
      }
      text += "  end\r\n";
      for (int32_t i = 2; i < kVideosPerSlide; ++i, ++video) {
        const int32_t clip = video / (kSlides * kVideosPerSlide / kClips);
        text += VideoBlock(video, clip, clip % 2 == 0 && video % 10 == 0, "  ");
      }
      text += "  object Text1:Text\r\n    Text=Slide " + std::to_string(s) + "\r\n  end\r\nend\r\n";
    }
    auto* d = core::Create<ini::TIniFile>();
    d->LoadFromBytes(core::TByteString::FromString(text));
    return d;
  }();
  return doc;
}

void BM_Clips_Xyl(benchmark::State& State) {
  ini::TIniFile* doc = Document();
  project::TDocumentSectionGetter getter(doc);
  project::SyncVideoClips(getter);  // the first run writes the keys; the timed ones find them in step
  bool purged = false;
  for (auto _ : State) {
    benchmark::DoNotOptimize(project::SyncVideoClips(getter));
    purged |= project::PurgeVideoClips(getter);
  }
  // Every clip is used by ten videos, so a purge that reports a change, or a count other than 500,
  // fails the run.
  if (purged || doc->FindSection(u"Tracks")->Objects()->GetCount() != kClips) State.SkipWithError("a clip was lost");
}
BENCHMARK(BM_Clips_Xyl)->Name("SyncPurge/xyl");

// Recurses to reach the videos inside Frame1, and leaves out key points before descending. The
// summed lengths give the caller a result that depends on every value read.
int64_t Walk(const ini::TIniList* List) {
  int64_t n = 0;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    const core::TByteString& type = o->GetValueBytes();
    if (ini::SameNameText(type, u"KeyPoint", 8)) continue;
    if (ini::SameNameText(type, u"Video", 5))
      n += ini::GetValueBytes(o->FindValue(u"GUID")).Length() + ini::GetValueBytes(o->FindValue(u"ClipGUID")).Length();
    n += Walk(o);
  }
  return n;
}

void BM_Clips_Walk(benchmark::State& State) {
  ini::TIniFile* doc = Document();
  int64_t total = 0;
  for (auto _ : State)
    for (int32_t s = 1; s <= kSlides; ++s) {
      // Building the name and finding the section are timed as part of the walk. Digits are ASCII,
      // so widening each char is exact.
      core::UString name = u"Slide";
      for (char c : std::to_string(s)) name += char16_t(c);
      total += Walk(doc->FindSection(name));
    }
  benchmark::DoNotOptimize(total);
  // A zero sum means no video matched, which would make the ratio meaningless.
  if (total == 0) State.SkipWithError("no videos walked");
}
BENCHMARK(BM_Clips_Walk)->Name("SyncPurge/walk");

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"walk"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both names must match the registered ones; the ratio is printed after the run has given the
  // reporter its times.
  reporter.PrintRatio("SyncPurge/xyl", "SyncPurge/walk",
                      "sync + purge of 1,000 slides, 5,000 videos, 500 clips vs one walk (goal <= 3)");
  benchmark::Shutdown();
  return 0;
}
