// The font enumeration thread: lists the installed font families on a worker
// (the GUI waits only for the list), then goes through every family once more
// and builds a small sample text element with it, which makes font
// substitution register and prepare that font before the user picks it.
//
// TFontThread is the monitor the font combo keeps; the platform text unit
// supplies the concrete thread (TWinFontThread, win_font_thread.h) and the
// factory CreateFontThread.
//
// Threads: GetFontNames and SetFontNames run under the monitor's lock from any
// thread; the worker touches shared state only through SetFontNames. The owner
// calls Stop before it releases the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/hook_registry.h"
#include "core/monitors.h"
#include "core/string_list.h"
#include "core/types.h"
#include "text/font_params.h"

namespace text {

// What the enumeration learns of one family.
class TFontInfo : public core::TRefObject {
 public:
  TFontInfo(const core::UString& Name, bool Usable, bool FixedPitch)
      : Name(Name), Usable(Usable), FixedPitch(FixedPitch) {}

  core::UString Name;
  bool Usable = false;      // an outline font, or a device font of variable pitch
  bool FixedPitch = false;  // every character has the same advance
};

class TFontThread : public core::TActiveMonitor {
 public:
  // Waits (yielding the lock) until the list is published, the thread was
  // told to stop or its worker has ended; then adds to Target, in the list's
  // order, every name whose family passes the filter (OnlyUsable leaves out
  // families that are not usable; WithFixedPitch false leaves out those of
  // fixed pitch; an entry without an object always passes). Answers the
  // number of names added: 0 when the list never came.
  int32_t GetFontNames(core::TStringList* Target, bool OnlyUsable, bool WithFixedPitch);
  // Replaces the published list by copies of List's entries; the thread takes
  // a reference of its own to each attached TFontInfo. An entry's object is
  // nil or a TFontInfo: the list's objects are untyped, so no other kind can
  // be told apart (it would be read and counted as one).
  void SetFontNames(core::TStringList* List);
  // Asks the worker to end and waits until it has.
  virtual void Stop();

  // The published list (nil until then); read it under the lock.
  core::TStringList* FontList() const { return FontList_; }

 protected:
  void Dispose() override;

 private:
  core::TStringList* FontList_ = nullptr;  // owned, with a reference to each TFontInfo
};

// Makes a new font thread (one reference, the caller's), its worker started.
using TCreateFontThreadFunc = TFontThread* (*)();
// The process-wide factory, installed by the platform text unit from the
// start (nil would mean no such unit: callers test it before calling).
extern std::atomic<TCreateFontThreadFunc> CreateFontThread;
extern ::core::THookEntry CreateFontThreadEntry;  // marked by whoever fills the slot

// The font height in pixels that a font measures, as GetFontParamsMetrics
// gives it; a seam for tests.
using TMeasureFontHeight = std::function<int32_t(const TFontParams& Font)>;

// A point size at which Font is about Height pixels high (a little less rather
// than more): its size scaled by Height over its measured height, then
// lowered by a fraction of a point when it still measures higher. A font that
// measures 0 (or less) twice, or a Height below 1, keeps its size; a finite
// size stays finite (at most the largest single-precision value).
double SizeForHeight(const TFontParams& Font, int32_t Height);
double SizeForHeight(const TFontParams& Font, int32_t Height, const TMeasureFontHeight& Measure);

}  // namespace text
