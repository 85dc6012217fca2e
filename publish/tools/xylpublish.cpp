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
#include "effects/effects_units.h"
#include "engine/engine_units.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/list_theme.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/tablet_mode.h"
#include "gui/core/win_application.h"
#include "gui/core/win_icon_utils.h"
#include "ini/localisation.h"
#include "media/media_units.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "os/http_get.h"
#include "os/path_strings.h"
#include "project/convert/project_converter.h"
#include "project/file_kinds.h"
#include "project/open_project.h"
#include "project/resource_cache.h"
#include "project/version_text.h"
#include "project/xyl_project.h"
#include "publish/builder/cached_graphics_converter.h"
#include "publish/audio/ffmpeg_audio_converter.h"
#include "publish/builder/show_builder.h"
#include "scene/scene_units.h"
#include "text/win_vectorizer.h"

// The leak checker's suppression of this program (only sanitizer builds call
// the hook): fontconfig loses a few hundred bytes parsing its configuration
// when the built show's texts are measured. Our own leaks stay visible.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The hooks this tool leaves at their default on purpose (the start-up check).
const std::vector<std::string> kLeftToDefault = {
    "effects::SetNewCustomEffectProjectHook",  // the least custom-effect project is the one wanted
    "effects::SetOpenProjectFileHook",         // projects open as they are
    "effects::SetProgramOpenSettingsHook",     // the standard open settings
    "gui::CreateMenuServicesHook",             // no window system: no menus,
    "gui::CreateShellMenuHook",
    "gui::SetControllerFactory",               // no forms,
    "os::SetDropTargetFactory",                // nothing to drop on,
    "platform::SetEventLoopFactory",           // the headless loop
    "gui::SetCreateRegistryHook",              // the plain registry
    "os::InstallFileAPI",                      // the system's file API
    "os::SetCommandConfirmation",              // nobody to ask: a command needing consent is refused,
    "os::SetCommandMessageHook",               // its message logged
    "os::SetFolderMonitorCreator",             // the system's (inotify) monitor
    "project::SetAddMediaObject",              // the object editor's builders: no editor here
    "project::SetAudioDurationHook",           // the media layer's header readers
    "project::SetLoadErrorHook",               // no message box: the tool reports on stderr
    "project::SetMusicDurationHook",           // the music-times cache
    "project::SetProjectUndoFactory",          // the editor's undo: no editor here
    "project::SetResourceManagerFactory",      // the plain resource cache
    "project::SetSyncVideoClipsHook",          // the project's own clip sync
    "render3d::CreateTextureSourceHook",       // the tool draws nothing on a screen
    "render3d::CreateYUVHook",
    "render3d::Check3DHardware",
    "render3d::Create3DEngine",
    "render3d::CreateDrawProxyHook",
    "render3d::InstallFormDrawerHook",
    "scene::SetCreateSceneObjectHook",         // the scene's own factory: no unit adds kinds
    "scene::SetFindMainImageHook",             // the scene's own lookup
    "codecs::SetExtensionLabelRenderer",       // the tool draws no music icons
    "text::InstallFontUtils",                  // nor a user interface of its own
    "player::SetPlayerMessageHook",            // the player's message box: the tool shows none
    "project::SetArchiveWriterFactory",        // the tool backs up no project
    "project::SetFinishedConversionHook",      // nor converts an object's video
    "engine::PrimaryScreenSize",               // nothing reads the opened notice's size: the viewport's
    // Filled where they are defined with the implementation the program wants.
    "core::TextScannerFactory",                // the scanner that reads a BOM or tells UTF-8 from ANSI
    "effects::CreateRandomGeneratorHook",      // the Khnut-Lewis generator
    "media::DecoderFactory",                   // the decoder of each sound kind
    "media::MediaInfoHook",                    // decoder libraries, then the FFmpeg probe
    "media::MusicPlayerFactory",               // the player on the wave-out device
    "media::WaveOutDeviceFactory",             // the system's sound output
    "text::CreateFontThread",                  // the font list warm-up; only the editor's font box asks
    // Test seams and a debugging trace, unset in programs.
    "os::SetTextRequestStartHook", "platform::SetThreadCreator", "raster::SetRasterUnitStepHook",
    "gui::SetAllocFormFunc", "project::SetScreenSizeQuery",
    "scene::SetCalcTraceHook", "scene::SetHandleDisposeHook",
};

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
  core::InstallApplicationTimerFactory();
  os::InstallFileStreamHooks();
  os::InstallHTTPClientFactory();
  ini::InstallLngStringTranslationHook();  // the libraries' texts through the language files
  raster::EnsureRasterUnits();  // the bitmap and pixel-format hooks, under every picture
  media::EnsureMediaUnits();  // and the codecs' units above it
  gui::InstallWinApplicationFactory();
  gui::InstallCursorHooks();
  gui::InstallMyListThemeFactory();
  gui::StartWinIconUtilsUnit();
  gui::InstallDesktopTabletModeQuery();
  scene::EnsureSceneUnits();
  effects::EnsureEffectsUnits();
  project::InstallConverter1Factory();
  engine::EnsureEngineUnits();
  project::InstallStyleMediaTests();  // which names are pictures and videos
  project::InstallResourceCacheHook();
  publish::StartFFmpegAudioConverterUnit();
  text::InstallWinVectorizer();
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
  if (!Document) {
    Fail("the project could not be read: " + core::UTF16ToUTF8(ProjectFile));
    return 1;
  }
  core::TRef<project::TXylProject> Project = core::New<project::TXylProject>();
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
  core::RunStartupCheckIfAsked(kLeftToDefault);
  const core::UString ProjectFile = AbsoluteArgument(argv[1]);
  const core::UString Target = AbsoluteArgument(argv[2]);
  const int Result = Run(App, ProjectFile, Target, uint8_t(Kind));
  if (!App->Finalised()) App->Finalize();
  App->Free();
  return Result;
}
