// Edits that run over a whole project or slide rather than one object: fresh
// GUIDs for a pasted or duplicated slide, the clip synchronisation of an open
// project with its undo record, videos waiting for a format conversion, the
// rescaling of keyframe times when a slide's duration changes, and the
// vector-text items a built show carries (TTextToExeHelper). The soundtrack
// replacement lives in soundtrack_replace.h.
//
// Times are milliseconds. Key names and object types compare without case.
// The walks over object trees are depth first and do not enter keyframe
// blocks ("KeyPoint"); the loader caps the nesting, so they are bounded.
// Threads: the GUI thread (the project's); CollectTextItems may run on any
// thread that owns the document.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "project/model/video_clips.h"

namespace scene {
class TXylSlideHost;
}

namespace project {

class TSlide;
class TXylProject;

// RenewObjectGUIDs on the slide's root object, then the slide's
// "LinkedAudio" emptied. A nil slide is an internal error (EAssertionFailed).
void RenewSlideObjectGUIDs(TSlide* Slide);

// The sections of an open project for the clip store: "Slide<n>" (any case,
// n decimal digits, at least one) is slide n's own section (1-based; nil for
// 0 or above the slide count); any other name is the document's section of
// that name, made when missing. The project is borrowed and must outlive it.
class TCBWrapper : public core::TRefObject, public TSectionGetter {
 public:
  explicit TCBWrapper(TXylProject* Project) : Project_(Project) {}
  ini::TIniList* GetProjectSection(const core::UString& Name);
  ini::TIniList* GetSection(const core::UString& Name) override { return GetProjectSection(Name); }

 private:
  TXylProject* Project_;
};

// SyncVideoClips over the project; when it changed anything, the project's
// next undo snapshot stores "Tracks" too. The change flag. Installed as the
// undo's clip hook.
bool SyncProjectVideoClips(TXylProject* Project);

// MarkVideosWaitForConvert on every slide's root object with the project's
// "Tracks".
void MarkProjectVideosWaitForConvert(TXylProject* Project, const std::vector<core::UString>& Guids);

// The finished conversion of a video file: true with the converted file's
// name. The conversion tasks (publishing) install it; the default knows none.
using TFinishedConversionHook = bool (*)(const core::UString& FileName, core::UString& Converted);
TFinishedConversionHook SetFinishedConversionHook(TFinishedConversionHook Hook);

// Every "Video" below List whose target (the clip of the project's "Tracks"
// its "ClipGUID" names, else itself) waits for a conversion ("WaitForConvert"
// 1) that has finished takes the converted file (ReplaceVideoFile: the name
// follows the file when it was the old file's). True when anything changed.
bool ConvertWaitingVideos(TXylProject* Project, ini::TIniList* List);

// The times a slide's options hand in, ms from the slide's begin.
struct TSlideTimeAnchors {
  int32_t NextEffectBegin = 0;
  int32_t PrevEffectEnd = 0;
  int32_t NextEffectDuration = 0;
};

// Rescales by Factor (new over old duration) the "DeltaTime1"/"DeltaTime2"
// of every object block below List, and the keyframes' times, re-anchored
// against After when a scaled time lands on one of its anchors (within
// 0.00001), else counted from "SlideBegin". Results are rounded to the
// nearest integer (halves to even) and clamped to the 32-bit range. A factor
// that is not finite changes nothing.
void ScaleKeyframeTimes(ini::TIniList* List, const TSlideTimeAnchors& Before, const TSlideTimeAnchors& After,
                        double Factor);

// Collects the vector-text items of a project document: the text producer's
// cache keys ("VectTxt2: " ...) of its text objects that are not rasterised.
class TTextToExeHelper : public core::TRefObject {
 public:
  // A slide host over a new real-file accessor, with SlideCount slides and
  // the texture scale 1 (the scale value 100 percent).
  explicit TTextToExeHelper(int32_t SlideCount);
  scene::TXylSlideHost* Host() const { return Host_.Get(); }

  // The slides "Slide1" .. "Slide<count>" (those that exist) and the custom
  // dialogs "dialog_help", "dialog_<j>_" (j up to "opt_customdialogscount"
  // of "Main") built on the host in turn, each text object's key added in
  // tree order. A new list, the caller's. Custom transitions' texts are not
  // collected: their pictures are rendered when the show is built.
  core::TRef<core::TStringList> CollectTextItems(ini::TIniFile* Document);

 protected:
  void Dispose() override;

 private:
  core::TRef<scene::TXylSlideHost> Host_;
};

// A TTextToExeHelper for the document's "Times"/"opt_slidescount" (default
// 1), its CollectTextItems, the helper freed.
core::TRef<core::TStringList> CollectProjectTextItems(ini::TIniFile* Document);

}  // namespace project
