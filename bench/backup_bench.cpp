// Backing up a project of 100 MiB of generated media (50 pictures of 2 MiB)
// with TXylBackupProject and the installed ZIP writer, from the run's start
// on the GUI thread to its finish there, against zlib deflating the same
// files' bytes (read from disk) at the writer's level (our level 3 is zlib's
// 5) on one thread, in one run; the ratio is printed after the table. The
// writer packs on its default thread count. With a tiny minimum time
// (./bench.sh --smoke) the media are 10 MiB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/app_postman.h"
#include "core/custom_win_application.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/program_dialogs.h"
#include "project/program_services.h"
#include "project/project_backup.h"
#include "project/xyl_project.h"
#include "publish/backup/project_zip_writer.h"

namespace {

// Writes fifty generated files and packs them by two routes, the program's backup and a plain zlib
// loop. Media makes the files on its first call, and main makes that call before the benchmarks
// run, so neither side is charged for it. The backup normally relies on a program and a user;
// TBenchProgram and TBenchDialogs stand in for them and answer without waiting. Backup_xyl starts
// a run and handles messages until the finish callback sets a flag, while Backup_zlib does all its
// work in the calling thread.
constexpr int32_t FileCount = 50;
// Not constant, because main lowers it for a short run. That has to happen before the first call
// of Media, which fixes the file sizes from it; both byte rates use it as well.
int64_t MediaBytes = int64_t(100) << 20;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_backup_bench_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  return folder;
}

// Pixel-like data: runs and noise, so deflate has work of the usual kind.
const std::vector<std::string>& Media() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    std::filesystem::create_directories(Folder() + "/pics");
    std::filesystem::create_directories(Folder() + "/tmp");
    // A fixed start value, with unsigned arithmetic wrapping at 32 bits, gives the same files in
    // every run.
    uint32_t x = 143;
    // 104,857,600 / 50 = 2,097,152 bytes a file. The short run's 10,485,760 / 50 rounds down to
    // 209,715.
    const int64_t perFile = MediaBytes / FileCount;
    for (int32_t f = 0; f < FileCount; ++f) {
      std::string data;
      // The last run of bytes may pass the wanted size by up to 34, which the spare 64 covers
      // without a reallocation; the resize below cuts it off.
      data.reserve(size_t(perFile) + 64);
      while (int64_t(data.size()) < perFile) {
        x = x * 1664525 + 1013904223;
        // The top four bits are 0 to 15, so 6 values in 16 append a run of 4 to 35 equal bytes and
        // the other 10 append a single byte.
        if ((x >> 28) < 6)
          data.append(size_t(4 + ((x >> 16) & 31)), char(x >> 8));
        else
          data += char(x >> 13);
      }
      data.resize(size_t(perFile));
      out.push_back(Folder() + "/pics/pic" + std::to_string(f) + ".png");
      // The stream is a temporary, closed at the end of this statement, so the file is complete
      // before its name can be used.
      std::ofstream(out.back(), std::ios::binary) << data;
    }
    return out;
  }();
  return files;
}

class TBenchProgram : public project::TProgramServices {
 public:
  ini::TOptionsStore* GetSettings() override { return nullptr; }
  // Media creates this folder along with the pictures.
  core::UString GetTemporaryFolder() override { return core::UTF8ToUTF16(Folder() + "/tmp/"); }
};

class TBenchDialogs : public project::TProgramDialogs {
 public:
  // Answers with the cancel choice at once, since nobody is there to press a button and a waiting
  // dialog would stop the run.
  int32_t MessageDlg(core::TRefObject*, const core::UString&, const core::UString&,
                     const std::vector<core::UString>&, int32_t, int32_t, int32_t CancelIndex) override {
    ++Messages;
    return CancelIndex;
  }
  bool InputQuery(core::TRefObject*, core::UString&, const core::UString&, const core::UString&,
                  const core::UString&, const core::UString&) override {
    return false;
  }
  void ShowMissingFiles(core::TRefObject*, core::TStringList*, bool) override { ++Messages; }
  core::TRef<project::TProgressPanel> CreateProgressPanel(core::TRefObject*) override { return {}; }
  // Accepts with a fixed path, so each iteration writes its archive to the same place.
  bool PromptForSaveFile(core::TRefObject*, project::TSaveFileRequest& Request) override {
    Request.FileName = core::UTF8ToUTF16(Folder() + "/backup.zip");
    return true;
  }
  int Messages = 0;
};

core::TRef<project::TXylProject> MakeProject() {
  std::string text = "[Main]\nglobalversion=1\nprojectname=Bench\n[Slide1]\nobject C:Root\n";
  // One slide holds an Image object for each generated file, which is how the backup comes to find
  // all fifty.
  for (size_t i = 0; i < Media().size(); ++i)
    text += "  object I" + std::to_string(i) + ":Image\n    ImageName=" + Media()[i] + "\n  end\n";
  text += "end\n[Times]\nopt_slidescount=1\nopt_synchpos1=1000\n";
  auto document = core::New<ini::TIniFile>();
  document->LoadFromBytes(core::TByteString::FromString(text));
  auto project = core::New<project::TXylProject>();
  project->LoadFromIni(document.Get());
  return project;
}

void Backup_xyl(benchmark::State& State) {
  publish::InstallProjectZipWriter();
  auto program = core::New<TBenchProgram>();
  auto dialogs = core::New<TBenchDialogs>();
  auto previousProgram = project::SetProgramServices(program.Get());
  auto previousDialogs = project::SetProgramDialogs(dialogs.Get());
  auto* app = core::Create<core::TCustomWinApplication>();
  auto project = MakeProject();
  auto* backup = core::Create<project::TXylBackupProject>();
  bool done = false;
  // The callback holds done and State by reference, so the backup must be gone before they leave
  // scope. It sets done for a failure too; otherwise the loop below would wait forever.
  backup->OnFinished = [&](project::TXylBackupProject*, const core::UString&, const core::UString& Error) {
    done = true;
    if (!Error.empty()) State.SkipWithError("the backup failed");
  };
  for (auto _ : State) {
    // Cleared before Run, or the wait would end at once on the previous iteration's result.
    done = false;
    if (!backup->Run(nullptr, project.Get(), nullptr)) {
      State.SkipWithError("the backup did not start");
      break;
    }
    while (!done) {
      // The finish is delivered on this thread, so waiting without handling messages would never
      // end. The second look at done skips the sleep once the callback has run, which keeps the
      // waiting from adding a needless millisecond.
      app->ProcessMessages();
      if (!done) core::SleepMs(1);
    }
  }
  State.SetBytesProcessed(State.iterations() * MediaBytes);
  // The backup goes first, while the project, application, services and dialogs it worked with
  // still exist.
  core::TerminateAndFree(backup);
  project.Reset();
  app->Finalize();
  app->Free();
  core::FreePostman();
  project::SetProgramServices(previousProgram.Get());
  project::SetProgramDialogs(previousDialogs.Get());
}
BENCHMARK(Backup_xyl)->Name("Backup/xyl")->Unit(benchmark::kMillisecond);

void Backup_zlib(benchmark::State& State) {
  std::vector<unsigned char> in(1 << 20), out(1 << 20);
  for (auto _ : State) {
    for (const std::string& file : Media()) {
      FILE* f = std::fopen(file.c_str(), "rb");
      z_stream z{};
      // The negative window size asks for raw deflate data with no zlib header or checksum, the
      // form ZIP entries hold.
      deflateInit2(&z, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      size_t n;
      int flush = Z_NO_FLUSH;
      do {
        n = std::fread(in.data(), 1, in.size(), f);
        // A short read marks the end. A file of exactly 2 MiB fills the buffer twice, and the
        // third read returns 0 bytes, so Z_FINISH then goes in with no input.
        flush = n < in.size() ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = uInt(n);
        // A full output buffer means deflate may have more to give, so it is called again with the
        // same flush value. Room left over means this input is used up and, after Z_FINISH, that
        // the stream is complete.
        do {
          z.next_out = out.data();
          z.avail_out = uInt(out.size());
          deflate(&z, flush);
          benchmark::DoNotOptimize(out[0]);
        } while (z.avail_out == 0);
      } while (flush != Z_FINISH);
      deflateEnd(&z);
      std::fclose(f);
    }
  }
  State.SetBytesProcessed(State.iterations() * MediaBytes);
}
BENCHMARK(Backup_zlib)->Name("Backup/zlib")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  // Compares 24 characters, the whole prefix up to "0.0", so 0.01 shrinks the media and 0.1
  // doesn't. It comes before Initialize, which takes the flags it knows out of argv.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0) MediaBytes = int64_t(10) << 20;
  benchmark::Initialize(&argc, argv);
  Media();
  bench::TRatioReporter reporter({"zlib"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
