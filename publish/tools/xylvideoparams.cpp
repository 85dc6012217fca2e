// xylvideoparams PROJECT OUT [WIDTHxHEIGHT [FPS]]: prints the encoder
// parameter string of the HD video output, as the video output dialog builds
// it over the shipped "encoder-hd.ini" (read from the program's data folder),
// for a custom size (default 640x360) and frame rate (default 25, one of the
// preset file's rates), software encoding. `Xylomar -encoder <string>` then
// exports the project: the command line's road to a video file, with the
// dialog's rules and no second copy of them.
//
// Exit 0 with the string and a line end on standard output; 1 when the
// preset file cannot be read or a path cannot be carried by the string (the
// reason on standard error); 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "core/custom_win_application.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "core/startup_check.h"
#include "core/utf8.h"
#include "publish/tools/tool_start.h"
#include "publish/video_dialogs/output_fields.h"
#include "publish/video_dialogs/video_output_state.h"

namespace {

// The hooks this tool leaves at their default on purpose (the start-up check),
// beside those every tool leaves.
std::vector<std::string> LeftToDefault() {
  std::vector<std::string> names = publish::ToolsLeftToDefault();
  names.insert(names.end(), {
                                "text::SetCreateVectorizer",           // it measures no text: the encoder draws the show
                                "project::SetArchiveWriterFactory",    // the tool writes no project archive
                                "project::SetFinishedConversionHook",  // nor converts videos
                            });
  return names;
}

int Usage() {
  std::fprintf(stderr, "usage: xylvideoparams PROJECT OUT [WIDTHxHEIGHT [FPS]]\n"
                       "  prints the encoder parameter string of an HD video export (default 640x360, 25 fps)\n");
  return 2;
}

core::UString AbsoluteArgument(const char* Argument) {
  std::error_code Code;
  const std::filesystem::path Path = std::filesystem::absolute(Argument, Code);
  return core::UTF8ToUTF16(Code ? std::string(Argument) : Path.lexically_normal().string());
}

// The tool's start list, every unit it starts, in start order: the units of
// its libraries, lowest first (a unit chains onto the hooks of those before
// it). Before other threads run.
// "640x360" into its two numbers, each 2..16384 and even (the encoders'
// chroma planes take even sizes).
bool ParseSize(const std::string& Text, int& Width, int& Height) {
  const size_t x = Text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= Text.size()) return false;
  for (size_t i = 0; i < Text.size(); ++i)
    if (i != x && (Text[i] < '0' || Text[i] > '9')) return false;
  if (x > 5 || Text.size() - x - 1 > 5) return false;
  Width = std::atoi(Text.substr(0, x).c_str());
  Height = std::atoi(Text.substr(x + 1).c_str());
  return Width >= 2 && Height >= 2 && Width <= 16384 && Height <= 16384 && Width % 2 == 0 && Height % 2 == 0;
}

int Run(const core::UString& Project, const core::UString& Output, int Width, int Height, const std::string& Fps) {
  publish::TOutputDialogHooks Hooks;
  bool Refused = false;
  Hooks.ShowError = [&Refused](const core::UString& Text) {
    Refused = true;
    std::fprintf(stderr, "xylvideoparams: %s\n", core::UTF16ToUTF8(Text).c_str());
  };
  // No settings document, no project options: the preset file's defaults.
  publish::TVideoOutputState State(nullptr, nullptr, Hooks);
  State.Setup(Project, core::UTF8ToUTF16(std::filesystem::path(core::UTF16ToUTF8(Output)).parent_path().string()),
              publish::vkHD);
  // The last preset is the custom size; the lock would keep the preset's
  // aspect, so it is let go before both sides are typed in.
  State.Preset.Select(State.Preset.Count() - 1);
  State.PresetChanged();
  if (State.SizeLock.Checked) State.SizeLockClicked();
  State.EditWidth(core::IntToUString(Width));
  State.EditHeight(core::IntToUString(Height));
  const core::UString Rate = core::UTF8ToUTF16(Fps + "p");
  int Found = -1;
  for (int i = 0; i < int(State.CustomFps.Items.size()); ++i)
    if (State.CustomFps.Items[size_t(i)] == Rate) Found = i;
  if (Found < 0) {
    std::fprintf(stderr, "xylvideoparams: the frame rate %s is not one of the preset file's\n", Fps.c_str());
    return 2;
  }
  State.CustomFps.Select(Found);
  State.CustomFpsChanged();
  // Software encoding: the same file on every machine, with or without a GPU.
  State.HardwareEncoding.Checked = false;
  State.OutputFile.Text = Output;
  if (!publish::CheckJobPaths(Hooks, Project, State.JobOutputFile()) || Refused) return 1;
  const std::string Text = core::UTF16ToUTF8(State.BuildParamString(false));
  State.Dispose();
  std::printf("%s\n", Text.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::SetLeakReportForBuild();
  if (argc < 3 || argc > 5) return Usage();
  int Width = 640, Height = 360;
  if (argc >= 4 && !ParseSize(argv[3], Width, Height)) return Usage();
  const std::string Fps = argc == 5 ? argv[4] : "25";
  publish::StartToolUnits();
  auto* App = core::Create<core::TCustomWinApplication>();
  core::RunStartupCheckIfAsked(LeftToDefault());
  int Result = 1;
  try {
    Result = Run(AbsoluteArgument(argv[1]), AbsoluteArgument(argv[2]), Width, Height, Fps);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "xylvideoparams: %s\n", E.what());
  }
  if (!App->Finalised()) App->Finalize();
  App->Free();
  return Result;
}
