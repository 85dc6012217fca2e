// What a project may hold, and the one check of it that every road into a
// project shares: the opener screens the raw text before anything is
// parsed or converted, the main converter checks its parsed document before
// the steps run, and the project load checks the document it is given.
//
// The limits lie far beyond any show made by hand and below what costs
// minutes and gigabytes: a file past them is refused, never converted.
//
// Threads: the functions keep no state; any thread may call them.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/types.h"

namespace project {

// What a project may hold. A project with more slides is not opened, so no
// edit may make one. Each slide is a section, and a project holds a few
// sections of its own besides.
inline constexpr int32_t kMaxProjectSlides = 100000;
inline constexpr int32_t kMaxProjectSectionCount = 4 * kMaxProjectSlides;

// Why a project file is not opened.
enum class TProjectRefusal : uint8_t {
  None = 0,
  Foreign,        // no project of this program ("er_incorrectver")
  TooLarge,       // more text than the program reads ("er_projecttoolarge")
  TooManySlides,  // past the slide or section limit ("er_projecttoomanyslides")
  Damaged,        // a project whose own data do not agree ("er_projectdamaged")
};

// The verdict on a document of Sections sections whose slide count reads
// Slides: TooManySlides past either limit, Damaged for a count below zero or
// beyond the sections (each slide needs one), else None.
TProjectRefusal CheckProjectCounts(int64_t Sections, int64_t Slides);

// The same verdict for a document that is yet to be converted: the old
// formats' steps make at most one slide per section and read a count beyond
// them as that many, so only the limits refuse it.
TProjectRefusal CheckConvertedCounts(int64_t Sections, int64_t Slides);

// The counts of a project text read straight from a stream, no document
// built: every section header, and the larger "opt_slidescount" of "main"
// (the old formats') and "Times" (0 when neither holds a number). The
// stream is left at position 0.
struct TProjectTextCounts {
  int64_t Sections = 0;
  int64_t Slides = 0;
};
TProjectTextCounts CountProjectText(core::TStream* Stream);

// The verdict on a project text before it is parsed: TooLarge past what the
// INI loader reads, else the counts' verdict (CheckProjectCounts when the
// text loads unchanged, CheckConvertedCounts when Converted). One pass over
// the text; memory bounded by one line. The stream is left at position 0.
TProjectRefusal ScreenProjectText(core::TStream* Stream, bool Converted);

// The user's message for a refusal (localised, section "Messages"); empty
// for None.
core::UString ProjectRefusalText(TProjectRefusal Refusal);

}  // namespace project
