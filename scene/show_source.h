// What the scene model reads of a playable show source: the project, its
// file accessor, the slide timing table and each slide's transition. The
// effect library's show source implements it.
//
// Units: milliseconds of show time. Threads: the timing reads may come from
// any thread; GetSlideTransition changes the source's pool state and is
// called by one thread only (the one producing slides).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"
#include "scene/slide_timing.h"

namespace scene {

class TShowSource : public core::TRefObject {
 public:
  // The project document (borrowed from the source).
  virtual ini::TIniFile* GetProject() = 0;
  // Its "Main" and "Times" sections, nil when missing.
  virtual ini::TIniSection* GetMainSection() = 0;
  virtual ini::TIniSection* GetTimesSection() = 0;
  // The file accessor the slides' pictures are read through (borrowed).
  virtual TFileAccessor* GetAccessor() = 0;
  // Slides in the show (0 or more).
  virtual int32_t GetSlideCount() = 0;
  // NextStart of the last slide.
  virtual double GetShowLength() = 0;
  // The timing of play position Index of the endlessly repeated show; the
  // result is the repeat number (-1 for the positions before the show).
  virtual int32_t GetSlideTimes(int32_t Index, TSlideTiming& Timing) = 0;
  // A new transition for slide Index (nil: a cut), with its length (ms) and
  // edge width.
  virtual core::TRef<TXylEffect> GetSlideTransition(int32_t Index, double& Time, float& SmoothLine) = 0;
};

}  // namespace scene
