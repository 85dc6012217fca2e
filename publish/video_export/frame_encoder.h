// The encoder progress window's logic: TXylFrameEncoder drives one video
// encoder per (project, output) pair of the encoder parameter string, shows
// progress, elapsed and remaining time, frames per second and a preview,
// lets the user cancel, and finishes the output kind's extra steps (the
// HTML page for HTML5, the authoring by an outside muxer for Blu-ray, the
// waiting phase for the YouTube kind).
//
// What the window shows is kept in View; a form draws it, and the display-
// less encoder process writes its figures to stderr. The message boxes are
// the caller's: Cancel and the close requests take their answers.
//
// Threads: everything on the GUI thread; the encoder reports through its
// locked getters, the authoring monitor through the application's post box.
// Units: ms (GetCurrentTicks), percent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/monitors.h"
#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"
#include "publish/encoder/encoder_params.h"
#include "publish/video_export/video_encoder.h"

namespace publish {

using core::UString;

// The update tick acts at most this often, ms.
constexpr uint32_t kEncoderTickMs = 200;

// Milliseconds as "hh:mm:ss", each part at least two digits (hours are not
// limited to 99).
UString EncoderTimeText(uint64_t Ms);
// The rate with at most 2 decimals and no trailing zeros ("29.97", "30").
UString EncoderRateText(double Fps);

// The muxer's meta text for the outputs of a Blu-ray (BluRay) or AVCHD
// disc: three lines joined by a line feed, none after the last.
std::string BluRayMetaText(const std::vector<UString>& Outputs, bool BluRay);
// The muxer program: the program folder's "../Common/AVCHD/tsMuxeR", else
// "tsMuxeR" in PATH; empty when there is none.
std::string FindMuxerProgram();

// The upload state of the YouTube kind, under one process-wide lock.
// Nothing in this system uploads: an uploader writes it, the window reads it.
struct TUploadState {
  int32_t Progress = 0;  // tenths of a percent, 0 .. 1000
  uint32_t RemainingMs = 0;
  UString Message;
  bool Error = false;
};
TUploadState ReadUploadState();
void WriteUploadState(const TUploadState& State);
bool UploadCancelled();
void SetUploadCancelled(bool Value);

// Runs one command (an argument vector, no shell) on its worker, waits for
// it, and posts its completion to the GUI thread.
class TAuthoringMonitor : public core::TActiveMonitor {
 public:
  // ExitCode: the program's exit status (-1: it did not start or died).
  using TCompletion = std::function<void(int32_t ExitCode)>;
  TAuthoringMonitor(std::vector<std::string> Argv, TCompletion Completion);

  bool Ran() const { return Ran_.load(); }
  const std::vector<std::string>& Argv() const { return Argv_; }

 protected:
  void Dispose() override;

 private:
  void Execute();
  void HandlePost(int32_t Id, core::TRefObject* Data);

  std::vector<std::string> Argv_;
  TCompletion Completion_;
  std::atomic<bool> Ran_{false};
  std::atomic<int32_t> ExitCode_{-1};
  core::TAppPostBox* PostBox_ = nullptr;  // owned
};

// What the window shows.
struct TEncoderView {
  UString FormCaption;
  UString CaptionLabel;  // the project (preview) or the output
  bool CaptionIsLink = false;
  UString ElapsedLabel, RemainingLabel, RateLabel;
  UString ProgressLabel, TotalLabel;
  UString NoteMemo;     // the no-hardware note
  UString PageSnippet;  // the HTML5 page's video element, for the user to copy
  UString HyperLink;    // the upload message, shown in place of the caption
  UString ErrorText;    // why an item could not start
  double ItemBar = 0, BatchBar = 0;  // percent
  double TaskbarProgress = 0;        // 0 .. 1
  // The figures of the time labels as numbers, from their last update.
  uint64_t ElapsedMs = 0, RemainingMs = 0;
  double FramesPerSecond = 0;
  bool BatchVisible = false;         // the batch label and the total bar
  bool ProgressVisible = true;       // the progress and batch labels, both bars
  bool TimesVisible = true;          // elapsed and rate labels
  bool RemainingVisible = true;
  bool CancelVisible = true, CloseVisible = false, PlayVisible = false;
  bool CompletionShown = false;
  core::TRef<raster::TSysBitmap> Preview;
  uint32_t PreviewSerial = 0;  // counts the previews taken
};

class TXylFrameEncoder {
 public:
  TXylFrameEncoder();
  ~TXylFrameEncoder();
  TXylFrameEncoder(const TXylFrameEncoder&) = delete;
  TXylFrameEncoder& operator=(const TXylFrameEncoder&) = delete;

  // Makes each item's encoder (tests give fakes).
  std::function<core::TRef<TXylEncoder>()> NewEncoder;
  // Opens a file or address with the desktop's handler.
  std::function<void(const UString& Target)> OpenWebLink;
  // Ends the form with a result.
  std::function<void(int32_t Result)> CloseForm;
  // Writes the HTML5 page of the output (kind 4 after success); by default
  // from the program's template beside the video, its element shown in
  // View().PageSnippet.
  std::function<void(const TEncoderParams& Params, const UString& Output)> WriteHtmlPage;
  // The muxer program (FindMuxerProgram by default; tests give a script).
  std::function<std::string()> MuxerProgram;

  // Splits the string and starts the first item. False when the project
  // and output lists differ in length (nothing starts; View.ErrorText says
  // so). An item that cannot start shows why in View.ErrorText and counts
  // as ended.
  bool Start(const UString& ParamString);
  // The update tick at Now (ms); acts when kEncoderTickMs passed since the
  // last tick it handled.
  void Tick(uint64_t Now);
  // The answer of the cancel box: Terminate true stops the encode.
  void Cancel(bool Terminate);
  // The Close button, or the form's close: Confirmed is the answer of the
  // box asked when Close is not visible. True when the form closes now.
  bool RequestClose(bool Confirmed);
  // The Play button and the caption label (after success).
  void Play();
  // The outputs and projects to delete at the end (see the destruction).
  void CleanUp();

  const TEncoderView& View() const { return View_; }
  const TEncoderParams& Params() const { return Params_; }
  TXylEncoder* Encoder() const { return Encoder_.Get(); }
  TAuthoringMonitor* Authoring() const { return Authoring_.Get(); }
  int32_t CurrentIndex() const { return Index_; }
  int32_t ItemCount() const { return int32_t(Projects_.size()); }
  bool PostPhase() const { return PostPhase_; }
  bool Success() const { return Success_; }
  // Why an earlier item of the batch was not made whole (its error, or that
  // it was stopped); empty when each was. Success looks at the last only.
  const UString& EarlierItemFailure() const { return EarlierItemFailure_; }
  bool CloseRequested() const { return CloseRequested_; }
  // The muxer's exit status once the authoring ended (-1: failed to start).
  int32_t AuthoringExitCode() const { return AuthoringExit_; }
  bool AuthoringDone() const { return AuthoringDone_; }
  // The meta file the authoring wrote (removed with the window).
  const std::string& MetaFile() const { return MetaFile_; }

 private:
  void StartItem();
  void EncodingTick(uint64_t Now);
  void ItemEnded();
  void EnterPostPhase();
  void UploadTick();
  void StartAuthoring();
  void AuthoringEnded(int32_t ExitCode);
  void ShowDone(bool WithPlay);
  void StopEncoder();
  UString Lng(const char16_t* Key, const UString& Default) const;

  TEncoderParams Params_;
  std::vector<UString> Projects_, Outputs_;
  int32_t Index_ = 0;
  bool Bit7_ = false, Bit8_ = false, Bit9_ = false, Bit10_ = false;
  bool Preview_ = false, PostPhase_ = false, Success_ = false, CloseRequested_ = false;
  bool UploadErrorShown_ = false, OutputOpened_ = false, Started_ = false;
  bool AuthoringDone_ = false;
  int32_t AuthoringExit_ = -1;
  uint64_t LastTick_ = 0, LastTimes_ = 0, LastPreview_ = 0;
  bool Ticked_ = false;
  core::TRef<TXylEncoder> Encoder_;
  core::TRef<TAuthoringMonitor> Authoring_;
  std::string MetaFile_;
  UString EarlierItemFailure_;
  TEncoderView View_;
};

}  // namespace publish
