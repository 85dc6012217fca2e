// The playable form of one project: its show options, the timing table of
// its slides, and the transitions the slides are drawn with, including the
// pool that slides using the project default ("default", "defowntime") draw
// from among every effect the user has checked.
//
// Everything is read once at construction; later edits of the document are
// not seen. Reading never adds to the document (the effect manager reads
// without creating); the one write is the screen-saver options (a saver's
// "opt_ssaver" and the options it forces; for another program "opt_ssaver"
// cleared where the document has it, or the source owns it), into the
// document whoever owns it, so that the show's other readers see them.
//
// Units: milliseconds of show time. Play positions count slides without
// wrapping: position p >= 0 is slide p mod SlideCount in repeat p div
// SlideCount, each repeat shifted by ShowLength; -1 is the blank slide before
// the show, below -1 long before it.
//
// Threads: the timing reads (GetSlideTimes, FindSlideAt, GetEndAction,
// GetRunApp, the option fields) may come from any thread; GetSlideTransition
// advances the pool state and is called by one thread only (the slide
// producer's).
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "effects/effect_manager.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"
#include "scene/show_source.h"
#include "scene/slide_timing.h"

namespace effects {

using scene::TSlideTiming;
using scene::TXylEffect;

// End modes ("opt_repeat").
enum : uint8_t { emRepeat = 0, emClose = 1, emStop = 2 };
// End actions of GetEndAction.
enum : int32_t { eaNone = -1, eaTimer = 0, eaPause = 1, eaLoop = 2 };
// Slide counts above this are cut to it: the timing table stays bounded
// whatever "opt_slidescount" holds.
constexpr int32_t kMaxShowSlides = 1 << 20;

// The file name the source takes as its own program's (a ".scr" extension
// makes it a screen saver). Empty: the running program's (/proc/self/exe).
// For tests; not thread-safe against sources being made.
void SetShowProgramFileName(const core::UString& FileName);
core::UString ShowProgramFileName();

class TXylSource : public scene::TShowSource {
 public:
  struct TSlideEntry : TSlideTiming {
    // The slide's "slideid", else its "Picture" file name without extension.
    core::UString SlideId;
  };

  // Accessor and Project must be given (asserted). With OwnsProject the
  // document is freed with the source. Deterministic (the video export): the
  // pool order and every pick depend only on the project and the slide.
  TXylSource(scene::TFileAccessor* Accessor, ini::TIniFile* Project, bool OwnsProject,
             bool Deterministic = false);

  // ---- the show's timing ----
  // The timing of play position Index; the result is its repeat number (-1
  // for the positions before the show, and for every position of a show
  // without slides, which reads as the blank slide).
  int32_t GetSlideTimes(int32_t Index, TSlideTiming& Timing) override;
  // The first play position (from -1 upwards) whose record holds Time
  // (Start <= Time <= NextStart). A time no record holds (after the end of a
  // show of length 0, below the blank slide's start, NaN) gives -1 when the
  // show is empty or the time lies before it, else the last slide of the
  // first pass. Answers in constant time for times asked in playback order.
  int32_t FindSlideAt(double Time);
  // The incoming transition's length of slide Index (0 past the end of a
  // show that does not repeat, and for a show without slides).
  double GetSlideTransitionTime(int32_t Index);
  // Whether the show halts after slide Slide (a position of the first pass):
  // pause or loop; for a loop LoopLength is the looped stretch
  // (NextStart - Start - EffectTime), else 0.
  bool GetEndAction(int32_t Slide, double& LoopLength);
  // Reports the program the slide names to start after it ("Pers_RunApp",
  // "RunAppFN"); FileName is untouched when false. The source starts
  // nothing: the program hosting the show decides, and runs it only through
  // the guarded launcher (no shell).
  bool GetRunApp(int32_t Slide, core::UString& FileName);

  // ---- transitions ----
  // A new transition for slide Index (nil: a cut), with its length and edge
  // width.
  core::TRef<TXylEffect> GetSlideTransition(int32_t Index, double& Time, float& SmoothLine) override;
  // The pool again from the effect store (construction does it once).
  void BuildTransitionPool();
  // A new record from the pool for slide Index, narrowed to one variant; nil
  // for an empty pool.
  core::TRef<TXylEffect> PickPoolTransition(int32_t Index);
  core::TRef<TXylEffect> CreateTransitionByType(TEffectProp* Effect, int32_t Index);
  // Appends Template unless it has no variant (logged).
  void AddPoolTemplate(core::TRef<TXylEffect> Template);
  // A uniform permutation of Order in place (Fisher-Yates on the source's own
  // generator).
  void ShuffleOrder(std::vector<int32_t>& Order);
  // A value in 0 .. 16777215 from the source's own generator.
  int32_t RandomSeed24();
  // Uniform in 0 .. N - 1 (0 for N < 2), from the source's own generator.
  uint32_t Random(uint32_t N);

  // ---- the scene's view ----
  ini::TIniFile* GetProject() override { return Project; }
  ini::TIniSection* GetMainSection() override { return MainSection; }
  ini::TIniSection* GetTimesSection() override { return TimesSection; }
  scene::TFileAccessor* GetAccessor() override { return Accessor; }
  int32_t GetSlideCount() override { return SlideCount; }
  double GetShowLength() override { return ShowLength; }

  core::TRef<TXYLEffectManager> Manager;  // reads without creating
  ini::TIniFile* Project;
  const bool OwnsProject;
  scene::TFileAccessor* Accessor;
  // Set by the creator: the accessor is freed with the source.
  bool OwnsAccessor = false;
  ini::TIniSection* MainSection = nullptr;
  ini::TIniSection* TimesSection = nullptr;
  std::vector<TSlideEntry> SlideTimes;
  int32_t SlideCount = 0;
  uint8_t EndMode = emRepeat;
  double ShowLength = 0;
  const bool Deterministic;
  bool Parity = false;
  int32_t PoolCounter = 0;
  uint8_t HiderColor[3] = {0, 0, 0};  // the bytes of bits 16-23, 8-15, 0-7
  float UnsharpAmount = 0;
  int32_t MotionBlurFrames = 0;  // 0 .. scene::kMaxBlurFrames
  int32_t MotionBlurFade = 0;
  double DefaultEffectTime = 0;
  std::vector<core::TRef<TXylEffect>> Pool;
  std::vector<int32_t> PoolOrder;
  bool IsScreenSaver = false;
  bool PauseWhenInactive = true;
  // Sync positions that went backwards and were held at the one before.
  int32_t ClampedSyncPositions = 0;

 protected:
  void Dispose() override;

 private:
  void ReadOptions();
  void BuildSlideTimes();
  // NextStart of position P (P >= 0, SlideCount >= 1), as GetSlideTimes has it.
  double NextStartAt(int32_t P) const;

  std::mt19937_64 Generator_;
  std::atomic<int32_t> Cursor_{0};
};

// ---- the built-in transitions' readers ----
// Each gives a new record of its kind, or nil when the entry's flags leave no
// variant (or for a nil entry; ReadMosaic then gives its defaults).
core::TRef<TXylEffect> ReadDissolve(TEffectProp* Effect);
core::TRef<TXylEffect> ReadHourhand(TEffectProp* Effect);
core::TRef<TXylEffect> ReadShapes(TEffectProp* Effect);
core::TRef<TXylEffect> ReadGatesPage(TEffectProp* Effect, int32_t Kind);
core::TRef<TXylEffect> ReadMosaic(TEffectProp* Effect);
core::TRef<TXylEffect> ReadPushSlide(TEffectProp* Effect, int32_t Kind);
core::TRef<TXylEffect> ReadCurling(TEffectProp* Effect);
core::TRef<TXylEffect> ReadFlip(TEffectProp* Effect);
core::TRef<TXylEffect> ReadSwap(TEffectProp* Effect);
// A new record equal to Template (Data shared).
core::TRef<TXylEffect> CloneTransition(const TXylEffect* Template);
// Keeps only variant V of Record's flags (V below its VariantCount).
void NarrowToVariant(TXylEffect* Record, uint32_t V);

}  // namespace effects
