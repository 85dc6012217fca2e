#include "core/startup_check.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/hook_registry.h"

namespace core {
namespace {

// The hooks every program leaves at their default, whatever it is.
const char* const kLeftToDefaultInEveryProgram[] = {
    "effects::SetNewCustomEffectProjectHook",  // the least custom-effect project is the one wanted
    "effects::SetOpenProjectFileHook",         // projects open as they are
    "effects::SetProgramOpenSettingsHook",     // the standard open settings
    "gui::SetCreateRegistryHook",              // the plain registry
    "os::InstallFileAPI",                      // the system's file API
    "os::SetFolderMonitorCreator",             // the system's (inotify) monitor
    "scene::SetCreateSceneObjectHook",         // the scene's own factory: no unit adds kinds
    "scene::SetFindMainImageHook",             // the scene's own lookup
    "engine::PrimaryScreenSize",               // nothing reads the opened notice's size: the viewport's
    // Filled where they are defined with the implementation the programs want.
    "core::TextScannerFactory",                // the scanner that reads a BOM or tells UTF-8 from ANSI
    "effects::CreateRandomGeneratorHook",      // the Khnut-Lewis generator
    "media::DecoderFactory",                   // the decoder of each sound kind
    "media::MediaInfoHook",                    // decoder libraries, then the FFmpeg probe
    "media::MusicPlayerFactory",               // the player on the wave-out device
    "media::WaveOutDeviceFactory",             // the system's sound output
    "text::CreateFontThread",                  // the font list warm-up; only the editor's font box asks
    // Test seams and a debugging trace, unset in programs.
    "os::SetTextRequestStartHook", "platform::SetThreadCreator", "raster::SetRasterUnitStepHook",
    "gui::SetAllocFormFunc", "project::SetScreenSizeQuery", "scene::SetCalcTraceHook", "scene::SetHandleDisposeHook",
};

}  // namespace

bool StartupCheckAsked() {
  const char* value = std::getenv("XYL_STARTUP_CHECK");
  return value && std::strcmp(value, "1") == 0;
}

bool ReportUninstalledHooks(std::FILE* Out, const std::vector<std::string>& LeftToDefault) {
  const std::vector<std::string> missing = UninstalledHooks(LeftToDefault);
  for (const std::string& name : missing) std::fprintf(Out, "%s\n", name.c_str());
  return missing.empty();
}

void RunStartupCheckIfAsked(const std::vector<std::string>& LeftToDefault) {
  if (!StartupCheckAsked()) return;
  std::vector<std::string> left(std::begin(kLeftToDefaultInEveryProgram), std::end(kLeftToDefaultInEveryProgram));
  left.insert(left.end(), LeftToDefault.begin(), LeftToDefault.end());
  const bool whole = ReportUninstalledHooks(stderr, left);
  // The mark that the check ran: a program that ended before it (no display,
  // a refused command line) must not pass for a whole one.
  std::fprintf(stdout, "%s\n", kStartupCheckDone);
  std::fflush(stdout);
  std::fflush(stderr);
  // No orderly shut-down: the check stops the start half-way, with units
  // started and nothing of the program's own end run (whose leak report
  // would name the units' registrations as leaks).
  std::_Exit(whole ? 0 : 1);
}

}  // namespace core
