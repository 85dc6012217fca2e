// The folder the FFmpeg libraries are loaded from, chosen before a show is
// opened: the player's own "../Common/%TargetOS%/LibAVLite" when it exists,
// else none (the system's library search path), tried again for the next
// show.
//
// A show container may carry codec libraries of its own (a section
// "ffmpegdlls64" naming stored files). A player opening a show file never
// writes them out nor loads them: native code is not taken from show data,
// which anyone may have made. Such a section is logged once per process and
// otherwise ignored.
//
// A player a show executable's starter unpacked (started_show.h) is part of
// that executable, as are the libraries unpacked beside it: it loads FFmpeg
// from its own "lib" folder, the starter's private folder, and from nowhere
// else (the "../Common" folder would lie in the shared temporary folder).
//
// Threads: the GUI thread.
#pragma once

#include "core/types.h"
#include "engine/show_locator.h"

namespace player {

using core::UString;

inline constexpr char16_t kShowCodecSection[] = u"ffmpegdlls64";
inline constexpr char16_t kCodecFolderName[] = u"../Common/%TargetOS%/LibAVLite";

// The folder to try: ProgramFolder's "lib" for a started player, else the
// expanded kCodecFolderName against ProgramFolder.
UString CodecFolderCandidate(const UString& ProgramFolder, bool Started);
// Does nothing once a folder was chosen. Show may be nil (a project opened
// without a show yet). ProgramFolder is the player's own folder. Answers
// whether a folder is chosen now.
bool ChooseCodecFolder(engine::TXylShowLocator* Show, const UString& ProgramFolder);
// The chosen folder; empty while none is.
UString ChosenCodecFolder();
// Forgets the choice and the logged section (tests).
void ResetCodecFolderChoice();

}  // namespace player
