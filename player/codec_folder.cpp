/*
 * Picks the folder FFmpeg is loaded from and gives it to the loader, once per process unless
 * reset. ChooseCodecFolder builds one candidate, tests that it exists, stores it and loads the
 * libraries at once. A failed test stores nothing, so the next call tries again; a non-empty
 * Chosen() marks the choice as made.
 */
#include "player/codec_folder.h"

#include <atomic>

#include "core/log.h"
#include "media/ffmpeg_loader.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "player/started_show.h"

namespace player {

namespace {

UString& Chosen() {
  static UString* chosen = new UString;
  return *chosen;
}

std::atomic<bool> g_SectionLogged{false};

void LogStoredCodecs(engine::TXylShowLocator* Show) {
  if (!Show || !Show->FromContainer || !Show->Ini() || !Show->Ini()->FindSection(kShowCodecSection)) return;
  // exchange sets the flag and gives its old value in one step, so a second show with such a
  // section adds no line.
  if (g_SectionLogged.exchange(true)) return;
  UString line(u"Codec libraries stored in the show are not loaded: [");
  line += kShowCodecSection;
  line += u']';
  core::GetLog()->Add(line);
}

}  // namespace

UString CodecFolderCandidate(const UString& ProgramFolder, bool Started) {
  if (Started) return os::IncludeTrailingBackslash(ProgramFolder) + u"lib";
  UString candidate(kCodecFolderName);
  os::ExpandPathMacros(candidate, false, false);
  UString folder;
  os::CombinePath(folder, ProgramFolder, candidate);
  return folder;
}

bool ChooseCodecFolder(engine::TXylShowLocator* Show, const UString& ProgramFolder) {
  if (!Chosen().empty()) return true;
  const bool started = !TakeStartedShow().empty();
  if (!started) LogStoredCodecs(Show);
  const UString folder = CodecFolderCandidate(ProgramFolder, started);
  if (!os::DirectoryExists(folder)) return false;
  Chosen() = folder;
  // The folder is set before the load, which is to use it.
  media::SetFFmpegLibraryFolder(folder);
  media::LoadFFmpegLibraries();
  return true;
}

UString ChosenCodecFolder() { return Chosen(); }

void ResetCodecFolderChoice() {
  Chosen().clear();
  g_SectionLogged = false;
}

}  // namespace player
