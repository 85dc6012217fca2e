// xylpublish PROJECT OUT [KIND]: builds one output of a project as the
// editor's publish menu does, without the editor.
//
//   KIND 0 show executable (default), 1 zipped executable, 3 screen saver,
//        4 show for the Mac player
//
// The project is opened through the one opener, loaded, and handed to the
// show builder's worker; the tool waits for the completion. Exit 0 when the
// output was built; else the builder's error text on standard error and
// exit 1 (2 for a wrong command line).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/custom_win_application.h"
#include "core/startup_check.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/open_project.h"
#include "project/version_text.h"
#include "project/xyl_project.h"
#include "publish/builder/cached_graphics_converter.h"
#include "publish/builder/show_builder.h"
#include "publish/tools/tool_start.h"
#include "text/win_vectorizer.h"

// The leak checker's suppression of this program (only sanitizer builds call
// the hook): fontconfig loses a few hundred bytes parsing its configuration
// when the built show's texts are measured. Our own leaks stay visible.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The hooks this tool leaves at their default on purpose (the start-up check),
// beside those every tool leaves.
std::vector<std::string> LeftToDefault() {
  std::vector<std::string> names = publish::ToolsLeftToDefault();
  names.insert(names.end(), {
        "player::SetPlayerMessageHook",            // the player's message box: the tool shows none
        "project::SetArchiveWriterFactory",        // the tool backs up no project
        "project::SetFinishedConversionHook",      // nor converts an object's video
                            });
  return names;
}

int Usage() {
  std::fprintf(stderr, "usage: xylpublish PROJECT OUT [KIND]\n  KIND 0 show executable (default), 1 zipped "
                       "executable, 3 screen saver, 4 show for the Mac player\n");
  return 2;
}

// The path from the command line against the current folder: the opener and
// the builder take a path without a folder as broken.
core::UString AbsoluteArgument(const char* Argument) {
  std::error_code Code;
  const std::filesystem::path Path = std::filesystem::absolute(Argument, Code);
  return os::FromNativePath(Code ? std::string(Argument) : Path.string());
}

// The tool's start list, every unit it starts, in start order: the units of
// its libraries, lowest first (a unit chains onto the hooks of those before
// it), then the text vectorizer, which the built show's vector text entries
// are measured with. Before other threads run.
void StartUnits() {
  publish::StartToolUnits();
  text::InstallWinVectorizer();        // the built show's texts are measured
  publish::InstallShowBuilderHooks();  // pictures converted and named in the file map
}

void Fail(const std::string& Text) { std::fprintf(stderr, "xylpublish: %s\n", Text.c_str()); }

// The buttons folder the opener wants: the program's, else the project's own
// folder (the opener only checks that one exists).
core::UString ButtonsFolder(const core::UString& ProjectFile) {
  const core::UString Own = os::IncludeTrailingBackslash(os::ExePath()) + u"All/Buttons/";
  return os::DirectoryExists(Own) ? Own : os::ExtractParentPath(ProjectFile, true);
}

int Run(core::TCustomWinApplication* App, const core::UString& ProjectFile, const core::UString& Target,
        uint8_t Kind) {
  project::TOpenProjectFlags Flags;
  core::TRef<ini::TIniFile> Document;
  try {
    Document = project::OpenProjectFile(ProjectFile, ButtonsFolder(ProjectFile), project::kProgramVersionText, false,
                                        Flags, false);
  } catch (const std::exception& E) {
    Fail(std::string("the project could not be opened: ") + E.what());
    return 1;
  }
  // The opener's verdict in the text the video export gives for the same file.
  if (!Document) {
    Fail(core::UTF16ToUTF8(project::ProjectNotOpenedText(Flags.Refused, ProjectFile)));
    return 1;
  }
  core::TRef<project::TXylProject> Project = core::New<project::TXylProject>();
  // The opener refuses what the load would: this is a failure of the load itself.
  if (!Project->LoadFromIni(Document.Get(), ProjectFile, true)) {
    Fail("the project could not be loaded: " + core::UTF16ToUTF8(ProjectFile));
    return 1;
  }
  Project->InstallPathMacros();

  auto* Builder = core::Create<publish::TThreadCreateExecutable>();
  bool Done = false, Success = false;
  std::string Error;
  Builder->OnCreated = [&](publish::TThreadCreateExecutable*, const publish::TCreateInfo& Info) {
    Done = true;
    Success = Info.Success;
    Error = core::UTF16ToUTF8(Info.ErrorText);
  };
  Builder->Start(Kind, Project.Get(), Target);
  while (!Done) {
    App->ProcessMessages();
    if (!Done) core::SleepMs(2);
  }
  core::TerminateAndFree(Builder);
  if (!Success) {
    Fail(Error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::SetLeakReportForBuild();
  if (argc < 3 || argc > 4) return Usage();
  int Kind = 0;
  if (argc == 4) {
    const std::string K = argv[3];
    if (K != "0" && K != "1" && K != "3" && K != "4") return Usage();
    Kind = std::atoi(K.c_str());
  }
  // An output named as the project (or a link to it) would be written over
  // the project file: the user's work lost for a show made from it.
  std::error_code Same;
  if (std::filesystem::equivalent(argv[1], argv[2], Same)) {
    Fail(std::string("the output would replace the project file: ") + argv[2]);
    return 1;
  }
  StartUnits();
  auto* App = core::Create<core::TCustomWinApplication>();
  core::RunStartupCheckIfAsked(LeftToDefault());
  const core::UString ProjectFile = AbsoluteArgument(argv[1]);
  const core::UString Target = AbsoluteArgument(argv[2]);
  const int Result = Run(App, ProjectFile, Target, uint8_t(Kind));
  if (!App->Finalised()) App->Finalize();
  App->Free();
  return Result;
}
