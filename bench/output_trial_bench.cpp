// The output dialogs' encoder trial on a 200-slide project (the project
// opened by a render monitor set up as a trial, the H.264 and AAC encoders
// and the MP4 output opened and closed again) against what it cannot do
// without, in the same run: opening that project with the project opener and
// opening the same encoder driver and output alone. After the table the
// ratio (our time / theirs) follows; the goal is 1.5 or below.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/log.h"
#include "core/utf8.h"
#include "engine/engine_units.h"
#include "media/ffmpeg_loader.h"
#include "os/file_stream.h"
#include "project/open_project.h"
#include "project/version_text.h"
#include "publish/audio/ffmpeg_encoder.h"
#include "publish/video_dialogs/encoder_trial.h"

namespace {

constexpr int32_t kSlides = 200;

// A show of kSlides slides of 5 s, each with a few pictures on key points.
std::string ProjectText() {
  std::string t = "[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n\r\n";
  for (int32_t i = 1; i <= kSlides; ++i) {
    t += "[Slide" + std::to_string(i) + "]\r\nduration=5000\r\nbstyle=1\r\nbcolor=" + std::to_string(i * 977) +
         "\r\nobject Root:Root\r\n";
    for (int32_t o = 0; o < 4; ++o)
      t += "  object Img" + std::to_string(o) + ":Image\r\n    flnm=/p/s" + std::to_string(i) + "_" +
           std::to_string(o) + ".jpg\r\n    object KeyPoint1:KeyPoint\r\n      Time=0\r\n      x=0.5\r\n"
           "      y=0.5\r\n    end\r\n  end\r\n";
    t += "end\r\n\r\n";
  }
  t += "[Times]\r\nopt_slidescount=" + std::to_string(kSlides) + "\r\n";
  for (int32_t i = 1; i <= kSlides; ++i) t += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 5000) + "\r\n";
  return t;
}

struct TScratch {
  std::string Folder, Project, Buttons, Output;
  TScratch() {
    std::string templ = "/tmp/xyl-trialbench-XXXXXX";
    Folder = ::mkdtemp(templ.data()) ? templ : std::string("/tmp");
    Project = Folder + "/show.xyl";
    Buttons = Folder + "/All/Buttons/";
    Output = Folder + "/show.mp4";
    std::filesystem::create_directories(Buttons);
    std::ofstream(Project, std::ios::binary) << ProjectText();
  }
  ~TScratch() {
    std::error_code e;
    std::filesystem::remove_all(Folder, e);
  }
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

publish::TEncoderTrialArgs TrialArgs() {
  publish::TEncoderTrialArgs a;
  a.ProjectFile = U(Scratch().Project);
  a.OutputFile = U(Scratch().Output);
  a.ButtonsFolder = U(Scratch().Buttons);
  a.VideoCodec = u"libx264";
  a.AudioCodec = u"aac";
  a.VideoOptions = u"-preset medium";
  a.QualityOption = u"-crf";
  a.Width = 1920;
  a.Height = 1080;
  a.RateNumber = 200;
  a.TimeBaseNum = 100;
  a.TimeBaseDen = 2997;
  a.AudioBitRate = 256;
  a.SampleRate = 44100;
  a.QualityMode = true;
  a.Fill = true;
  a.ColorCorrection = true;
  return a;
}

void BM_EncoderTrial_xyl(benchmark::State& State) {
  const publish::TEncoderTrialArgs args = TrialArgs();
  for (auto _ : State)
    if (!publish::OpenEncoderTrial(args)) return State.SkipWithError("the trial failed");
}
BENCHMARK(BM_EncoderTrial_xyl)->Unit(benchmark::kMillisecond);

// The least a trial must do: open the project and open the encoder and its
// output (the same settings the trial hands the driver).
void BM_EncoderTrial_open_alone(benchmark::State& State) {
  const publish::TEncoderTrialArgs args = TrialArgs();
  for (auto _ : State) {
    project::TOpenProjectFlags flags;
    auto doc = project::OpenProjectFile(args.ProjectFile, args.ButtonsFolder, project::kProgramVersionText, false,
                                        flags, false);
    if (!doc) return State.SkipWithError("the project did not open");
    auto encoder = core::New<publish::TFFEncoder>();
    encoder->VideoCodec = args.VideoCodec;
    encoder->Width = args.Width;
    encoder->Height = args.Height;
    encoder->TimeBaseNum = args.TimeBaseNum;
    encoder->TimeBaseDen = args.TimeBaseDen;
    encoder->AudioCodec = args.AudioCodec;
    encoder->AudioBitRate = args.AudioBitRate * 1000;
    encoder->SampleRate = args.SampleRate;
    auto file = os::TFileStream::CreateReadWrite(args.OutputFile);
    file->SetSize(0);
    if (!encoder->CreateFile(file.Get(), args.OutputFile, u" -crf 20 -preset medium", {},
                             publish::TFFEncoder::modeBoth, true))
      return State.SkipWithError("the encoder did not open");
    encoder->CloseFile(false);
    file = nullptr;
    std::filesystem::remove(Scratch().Output);
    benchmark::DoNotOptimize(doc.Get());
  }
}
BENCHMARK(BM_EncoderTrial_open_alone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  // A trial sets the renderer up as the export does: the drawing units as the editor starts them.
  engine::EnsureLibraryUnits(true);
  core::LeakReportOff = true;
  if (!media::LoadFFmpegLibraries()) {
    std::fprintf(stderr, "no FFmpeg libraries\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.5 or below)\n");
  reporter.PrintRatio("BM_EncoderTrial_xyl", "BM_EncoderTrial_open_alone");
  benchmark::Shutdown();
  return 0;
}
