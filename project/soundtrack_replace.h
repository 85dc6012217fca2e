// The soundtrack of a document replaced by one audio file: the show that
// carries its sound rendered into a single file plays that file alone.
//
// GUI or worker thread, on a document nobody else changes meanwhile.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace project {

// Removes the "Music" block of [Main] and of every slide section; mutes every
// "Video" block of the slides' object trees (those inside key points
// excepted) and every "VideoClip" of [Tracks]; then writes into [Main] a new
// "Music" block: "MusicOptions" ("IsRepeat" 0) and one track "Track1"
// ("IsRepeat", "IsMute", "Locked" 0) holding one item "Item1" ("FileName"
// AudioFile, "Duration" DurationMs, "StartTime", "CrossMode", "Cross",
// "Pause", "FadeIn", "FadeOut" 0, "Volume" 100, "GUID" a new GUID).
void ReplaceSoundtrack(ini::TIniFile* Document, const core::UString& AudioFile, int32_t DurationMs);

}  // namespace project
