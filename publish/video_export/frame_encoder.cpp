/*
 * Works through a list of exports one at a time, driven by a polled tick. Start splits the
 * parameters and starts the first encoder; later ticks copy its figures into View_, and when it
 * ends they start the next item or enter the post phase. There the output kind decides what
 * follows: writing a page, running the muxer, polling the upload state or simply showing the end.
 * The encoder is polled, whereas the muxer's end arrives as a post handled by the monitor, which
 * then calls back into the window logic.
 */
#include "publish/video_export/frame_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "ini/localisation.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "platform/kernel/process.h"
#include "publish/encoder/html5_page.h"

namespace publish {
namespace {

std::mutex g_UploadLock;
TUploadState g_Upload;
bool g_UploadCancelled = false;

// Pads with zeros on the left but does not cut: 7 with two digits gives "07", 123 stays "123".
UString Decimal(uint64_t V, int Digits) {
  std::string s = std::to_string(V);
  if (int(s.size()) < Digits) s.insert(0, size_t(Digits) - s.size(), '0');
  return core::UTF8ToUTF16(s);
}

// Halves go to the even neighbour.
int64_t RoundEven(double V) { return int64_t(std::nearbyint(V)); }

// True only for a file lying directly in the temporary folder, as the parent path must match
// exactly; one in a subfolder does not count. An unknown temporary folder gives false, so CleanUp
// deletes no project or output then.
bool InTempFolder(const UString& Path) {
  const UString temp = os::GetTempFolder(true);
  const UString folder = os::ExtractParentPath(Path, true);
  return !temp.empty() && folder == temp;
}

void DeleteName(const UString& Path) { ::unlink(os::ToNativePath(Path).c_str()); }

}  // namespace

UString EncoderTimeText(uint64_t Ms) {
  // Part seconds are dropped: 3725999 ms is 3725 s, shown as "01:02:05".
  const uint64_t s = Ms / 1000;
  return Decimal(s / 3600, 2) + u":" + Decimal(s / 60 % 60, 2) + u":" + Decimal(s % 60, 2);
}

UString EncoderRateText(double Fps) {
  if (!std::isfinite(Fps) || Fps < 0) Fps = 0;
  // "." as the point whatever locale the process runs in.
  char text[64];
  // Two decimals are written first and then trimmed: "29.50" becomes "29.5", and "30.00" becomes
  // "30." and then "30". The point stops the trimming, so the zero of 30 itself survives.
  std::string s(text, std::to_chars(text, text + sizeof text, Fps, std::chars_format::fixed, 2).ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return core::UTF8ToUTF16(s);
}

// Several outputs become one joined list, "a"+"b", used for both the video and the audio track.
// Names are not escaped here, so the caller must keep out those with a double quote.
std::string BluRayMetaText(const std::vector<UString>& Outputs, bool BluRay) {
  // Appended piece by piece: GCC 12 at -O3 warns about the copies of a
  // chain of "+" (a false -Wrestrict).
  std::string list;
  for (size_t i = 0; i < Outputs.size(); ++i) {
    if (i > 0) list.append("+");
    list.append("\"").append(core::UTF16ToUTF8(Outputs[i])).append("\"");
  }
  std::string text("MUXOPT --no-pcr-on-video-pid --new-audio-pes ");
  text.append(BluRay ? "--blu-ray" : "--avchd");
  text.append(" --vbr  --insertBlankPL --auto-chapters=5 --vbv-len=500\nV_MPEG4/ISO/AVC, ");
  text.append(list).append(", insertSEI, contSPS, track=256\nA_AAC, ");
  text.append(list).append(", timeshift=-22ms, track=257");
  return text;
}

std::string FindMuxerProgram() {
  const std::string beside = os::ToNativePath(os::ExePath()) + "../Common/AVCHD/tsMuxeR";
  if (platform::IsExecutableFile(beside)) return beside;
  return platform::FindProgram("tsMuxeR");
}

// Hands out a copy made under the lock, so the progress, message and error flag the window reads
// come from the same write.
TUploadState ReadUploadState() {
  std::lock_guard<std::mutex> lock(g_UploadLock);
  return g_Upload;
}
void WriteUploadState(const TUploadState& State) {
  std::lock_guard<std::mutex> lock(g_UploadLock);
  g_Upload = State;
}
bool UploadCancelled() {
  std::lock_guard<std::mutex> lock(g_UploadLock);
  return g_UploadCancelled;
}
void SetUploadCancelled(bool Value) {
  std::lock_guard<std::mutex> lock(g_UploadLock);
  g_UploadCancelled = Value;
}

// --- TAuthoringMonitor --------------------------------------------------------------

TAuthoringMonitor::TAuthoringMonitor(std::vector<std::string> Argv, TCompletion Completion)
    : Argv_(std::move(Argv)), Completion_(std::move(Completion)) {
  PostBox_ = core::NewPostBox(core::Postman(),
                              core::TAppPostBox::THandler::Of<&TAuthoringMonitor::HandlePost>(this));
  // The post box has to exist before the thread starts, because Execute posts to it when the
  // command ends.
  StartThread(TWorkMethod::Of<&TAuthoringMonitor::Execute>(this), false);
}

void TAuthoringMonitor::Execute() {
  // The exchange lets the first call alone run the command, should the worker enter here again.
  if (Ran_.exchange(true)) return;
  const platform::TSpawnResult r = platform::SpawnProcess(Argv_, std::string(), true);
  // Stored before the post, since HandlePost reads it on the other thread.
  ExitCode_ = r.Started ? r.ExitCode : -1;
  PostBox_->Post(0, nullptr);
}

void TAuthoringMonitor::HandlePost(int32_t, core::TRefObject*) {
  if (Completion_) Completion_(ExitCode_.load());
}

void TAuthoringMonitor::Dispose() {
  // Execute uses PostBox_ as its last step, so the worker must be done before the box is closed
  // and freed. Dropping the monitor therefore waits for the muxer to end.
  WaitFor();
  if (PostBox_) {
    PostBox_->Close();
    core::FreeAndNilObj(PostBox_);
  }
  TActiveMonitor::Dispose();
}

// --- TXylFrameEncoder ---------------------------------------------------------------

TXylFrameEncoder::TXylFrameEncoder() {
  NewEncoder = [] { return core::New<TXylEncoder>(); };
  MuxerProgram = &FindMuxerProgram;
  WriteHtmlPage = [this](const TEncoderParams& Params, const UString& Output) {
    if (!WriteHtml5Page(Params, Output, Html5TemplateFile(), View_.PageSnippet))
      View_.ErrorText = u"The HTML page could not be written beside " + Output;
  };
  View_.ElapsedLabel = Lng(u"TimeElapsed", u"Time elapsed") + u": " + EncoderTimeText(0);
  View_.RemainingLabel = Lng(u"TimeRemaining", u"Time remaining") + u": " + EncoderTimeText(0);
  View_.RateLabel = u"0 " + Lng(u"FPS", u"FPS");
  View_.ProgressLabel = Lng(u"ProgressLabel", u"Encoding");
  View_.TotalLabel = Lng(u"TotalProgress", u"Total");
}

TXylFrameEncoder::~TXylFrameEncoder() { CleanUp(); }

UString TXylFrameEncoder::Lng(const char16_t* Key, const UString& Default) const {
  return ini::GetLngStringNoAmp(u"VideoOutput", Key, Default);
}

bool TXylFrameEncoder::Start(const UString& ParamString) {
  core::GetLog()->Add(u"Encoder: " + ParamString);
  SplitEncoderParams(ParamString, Params_);
  Projects_ = SplitEncoderList(Params_.Projects);
  Outputs_ = SplitEncoderList(Params_.Outputs);
  // Two empty lists have equal lengths, hence the separate test for no project. On refusal
  // Started_ stays false, so ticks do nothing, RequestClose closes at once and CleanUp deletes no
  // projects or outputs.
  if (Projects_.size() != Outputs_.size() || Projects_.empty()) {
    View_.ErrorText = Projects_.empty() ? UString(u"No project is given")
                                        : u"The project list and the output list differ in length (" +
                                              core::IntToUString(int32_t(Projects_.size())) + u" and " +
                                              core::IntToUString(int32_t(Outputs_.size())) + u" items)";
    core::GetLog()->Add(View_.ErrorText);
    return false;
  }
  View_.BatchVisible = Projects_.size() > 1;
  Index_ = 0;
  Bit7_ = Params_.HasFlag(efControls);
  Bit8_ = Params_.HasFlag(efAutoplay);
  Bit9_ = Params_.HasFlag(efLoop);
  Bit10_ = Params_.HasFlag(efNoHardware);
  if (Bit10_) View_.NoteMemo = Lng(u"NoHWLongText", u"The hardware encoder could not be used.");
  Preview_ = Params_.PreviewLength > 0;
  // Indexed by the output kind, so the order must follow TEncoderOutputKind, with an entry for
  // each value EncoderOutputKind can return.
  static const char16_t* const kCaptions[] = {u"HDFormCaption", u"AVIFormCaption", u"MobileFormCaption",
                                              u"YoutubeFormCaption", u"HTML5FormCaption", u"BluRayFormCaption"};
  View_.FormCaption = Lng(kCaptions[EncoderOutputKind(Params_.Kind)], u"Video") + u" " + Params_.Description;
  View_.CaptionLabel = Preview_ ? Projects_[0] : Outputs_[0];
  Started_ = true;
  StartItem();
  return true;
}

void TXylFrameEncoder::StartItem() {
  Encoder_ = NewEncoder();
  const TEncodeSettings s = EncodeSettingsOf(Params_, Projects_[size_t(Index_)], Outputs_[size_t(Index_)]);
  if (!Encoder_->Encode2(s, false)) View_.ErrorText = Encoder_->LastError();
}

void TXylFrameEncoder::Tick(uint64_t Now) {
  // The first tick always passes. After one handled at 1000, a tick at 1150 is dropped and one at
  // 1200 acts; dropped ticks do not move LastTick_, so frequent calls cannot hold the update off.
  if (Ticked_ && Now - LastTick_ < kEncoderTickMs) return;
  Ticked_ = true;
  LastTick_ = Now;
  if (!Started_) return;
  if (!PostPhase_) EncodingTick(Now);
  else if (EncoderOutputKind(Params_.Kind) == okYouTube && !UploadErrorShown_) UploadTick();
}

void TXylFrameEncoder::EncodingTick(uint64_t) {
  // An item that could not start counts as ended: its error is shown and
  // the batch goes on (or the window reaches its end), where it would wait
  // at 0 % for ever.
  if (Encoder_->IsFinished() || !View_.ErrorText.empty()) {
    // An encode that failed on the way (a full disk, a frame that would not
    // render) says why, as one that could not start does; it would
    // otherwise end as if it had been stopped.
    if (View_.ErrorText.empty()) View_.ErrorText = Encoder_->LastError();
    // ItemEnded may already have put the next item's encoder in place, so this tick reads no more
    // figures.
    ItemEnded();
    return;
  }
  const double p = Encoder_->GetProgress();
  const double count = double(Projects_.size());
  if (std::abs(p - View_.ItemBar) > 0.001) {
    View_.ItemBar = p;
    // Index_ counts the items already ended: with one of four done and the second at 50 %, the
    // total is (100 + 50) / 4 = 37.5 % and the taskbar gets 0.375.
    View_.BatchBar = (Index_ * 100 + p) / count;
    View_.TaskbarProgress = View_.BatchBar / 100;
  }
  const uint64_t e = Encoder_->GetElapsed();
  if (e > LastTimes_ + 999) {
    // Assumes the rest runs at the average speed so far: 30000 ms spent at 25 % leaves 75 * 30000
    // / 25 = 90000 ms. Near 0 % there is nothing to divide by, so 0 is shown.
    const uint64_t remaining = p <= 0.000001 ? 0 : uint64_t(RoundEven((100 - p) * double(e) / p));
    View_.ElapsedLabel = Lng(u"TimeElapsed", u"Time elapsed") + u": " + EncoderTimeText(e);
    View_.RemainingLabel = Lng(u"TimeRemaining", u"Time remaining") + u": " + EncoderTimeText(remaining);
    // Frames done over time spent: a show of 10000 ms at 30/1, half encoded after 10000 ms, gives
    // 10000 * 30 * 0.5 / 10000 = 15 fps. A zero TimeBaseNum gives 0 instead of a division by zero.
    const double fps = Params_.TimeBaseNum != 0 && e > 0
                           ? double(Encoder_->ShowDuration()) * (double(Params_.TimeBaseDen) / Params_.TimeBaseNum) *
                                 p / 100 / double(e)
                           : 0;
    View_.RateLabel = EncoderRateText(fps) + u" " + Lng(u"FPS", u"FPS");
    View_.ElapsedMs = e;
    View_.RemainingMs = remaining;
    View_.FramesPerSecond = fps;
    LastTimes_ = e;
  }
  if (e > LastPreview_ + 500) {
    if (core::TRef<raster::TSysBitmap> preview = Encoder_->GetPreview()) {
      View_.Preview = std::move(preview);
      ++View_.PreviewSerial;
    }
    // Moved even when no picture came, so the next try waits its half second too; the old picture
    // stays in the view meanwhile.
    LastPreview_ = e;
  }
}

void TXylFrameEncoder::ItemEnded() {
  Encoder_->Stop();
  View_.CaptionIsLink = true;
  ++Index_;
  const int32_t count = int32_t(Projects_.size());
  if (Index_ < count) {
    // The encoder must have come to rest before its results are read and it is let go. From here
    // on the ended item is Index_ - 1.
    Encoder_->WaitFor();
    // The next item clears the view's error: what went wrong here is kept.
    const bool whole = View_.ErrorText.empty() && Encoder_->IsComplete() && Encoder_->OutputWritten();
    if (!whole && EarlierItemFailure_.empty())
      EarlierItemFailure_ = !View_.ErrorText.empty() ? View_.ErrorText
                                                     : u"The video was not finished: " + Outputs_[size_t(Index_ - 1)];
    Encoder_ = nullptr;
    View_.ItemBar = 0;
    View_.BatchBar = double(Index_) / count * 100;
    View_.TaskbarProgress = double(Index_) / count;
    View_.CaptionLabel = Projects_[size_t(Index_)];
    View_.ErrorText.clear();
    // These marks are in the ended encoder's elapsed time. Left as they were, the next item's
    // labels and preview would stand still until its own time had passed them.
    LastTimes_ = LastPreview_ = 0;
    StartItem();
    return;
  }
  EnterPostPhase();
}

void TXylFrameEncoder::EnterPostPhase() {
  PostPhase_ = true;
  // Set before the branches below, because AuthoringEnded combines the muxer's result with it and
  // can run inside StartAuthoring.
  Success_ = View_.ErrorText.empty() && Encoder_->IsComplete() && Encoder_->OutputWritten();
  View_.BatchBar = 100;
  const TEncoderOutputKind kind = EncoderOutputKind(Params_.Kind);
  if (kind == okYouTube) {
    View_.ProgressLabel = Lng(u"ProgressLabel2", u"Uploading");
    View_.ItemBar = 0;
    View_.TaskbarProgress = 0;
    return;
  }
  if (kind == okBluRay) {
    View_.ProgressLabel = Lng(u"ProgressLabel3", u"Authoring");
    StartAuthoring();
    return;
  }
  View_.ItemBar = 100;
  View_.TaskbarProgress = 1;
  const UString& output = Outputs_.back();
  if (kind == okHTML5 && Success_ && os::FileExists(output)) {
    if (WriteHtmlPage) WriteHtmlPage(Params_, output);
  } else if (Success_) {
    View_.CompletionShown = true;
  }
  ShowDone(Success_);
  if (Preview_ && Success_ && !OutputOpened_) {
    OutputOpened_ = true;
    if (OpenWebLink) OpenWebLink(output);
  } else if (CloseRequested_ && CloseForm) {
    // The handler may read the end state, as TEncoderProcess does for its exit code, so this call
    // follows all changes to it.
    CloseForm(1);
  }
}

void TXylFrameEncoder::ShowDone(bool WithPlay) {
  View_.CancelVisible = false;
  // More than a button: with CloseVisible set, RequestClose no longer needs a confirmed answer.
  View_.CloseVisible = true;
  View_.PlayVisible = WithPlay;
  View_.RemainingVisible = false;
}

void TXylFrameEncoder::UploadTick() {
  const TUploadState s = ReadUploadState();
  if (s.Error) {
    UploadErrorShown_ = true;
    View_.HyperLink = s.Message;
    View_.CompletionShown = true;
    return;
  }
  if (s.Progress >= 1000) {
    View_.ItemBar = View_.BatchBar = 100;
    View_.CancelVisible = false;
    View_.CloseVisible = true;
    View_.RemainingVisible = false;
    return;
  }
  View_.ItemBar = s.Progress / 10.0;
  View_.TaskbarProgress = s.Progress / 1000.0;
  // The uploader gives only the remaining time, so the elapsed time is worked out from it: 90000
  // ms left at 250 of 1000 gives 90000 * 250 / 750 = 30000 ms. The return above keeps the divisor
  // above zero.
  const uint64_t elapsed =
      s.Progress < 1 ? 0 : uint64_t(RoundEven(double(s.RemainingMs) * s.Progress / (1000.0 - s.Progress)));
  View_.ElapsedLabel = Lng(u"TimeElapsed", u"Time elapsed") + u": " + EncoderTimeText(elapsed);
  View_.RemainingLabel = Lng(u"TimeRemaining", u"Time remaining") + u": " + EncoderTimeText(s.RemainingMs);
}

void TXylFrameEncoder::StartAuthoring() {
  // The file list quotes every name: a name holding a quote would end its
  // quotes early and hand the muxer another file.
  for (const UString& o : Outputs_)
    if (o.find(u'"') != UString::npos) {
      // The code -2 stands for a failure before the muxer was run: AuthoringEnded then leaves
      // ErrorText to be filled in here.
      AuthoringEnded(-2);
      View_.ErrorText = u"An output name holds a double quote, which the muxer cannot take: " + o;
      return;
    }
  const std::string muxer = MuxerProgram ? MuxerProgram() : std::string();
  if (muxer.empty()) {
    AuthoringEnded(-2);
    View_.ErrorText = u"The muxer tsMuxeR was not found (looked beside the program in ../Common/AVCHD/ and in PATH)";
    return;
  }
  // A meta file of this process alone: a fixed name in the shared temporary
  // folder could be made beforehand by someone else (or a link to elsewhere).
  std::string name = os::ToNativePath(os::GetTempFolder(true)) + "xyl-authoring-XXXXXX.meta";
  // The 5 is the length of ".meta", which mkstemps leaves alone while it replaces the X's in name
  // and creates the file.
  const int fd = ::mkstemps(name.data(), 5);
  const std::string text = BluRayMetaText(Outputs_, Bit7_);
  // A short write counts as a failure, and the partial file is removed below; the muxer is never
  // started on it.
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) {
    if (fd >= 0) ::unlink(name.c_str());
    AuthoringEnded(-2);
    View_.ErrorText = u"The muxer's meta file could not be written";
    return;
  }
  MetaFile_ = name;
  std::string folder = os::ToNativePath(os::ExtractParentPath(Outputs_[0], false));
  if (folder.empty()) folder.assign(1, '.');
  // A relative folder beginning with '-' would be taken for an option.
  if (folder[0] == '-') folder.insert(0, "./");
  Authoring_ = nullptr;
  // The paths go as separate arguments with no shell, so spaces in them need no quoting. The
  // callback holds this object, which is why CleanUp drops the monitor first.
  Authoring_ = core::New<TAuthoringMonitor>(std::vector<std::string>{muxer, MetaFile_, folder},
                                            [this](int32_t Code) { AuthoringEnded(Code); });
}

void TXylFrameEncoder::AuthoringEnded(int32_t ExitCode) {
  AuthoringDone_ = true;
  AuthoringExit_ = ExitCode;
  View_.ItemBar = View_.BatchBar = 100;
  View_.TaskbarProgress = 1;
  const bool ok = ExitCode == 0;
  if (ok) View_.CompletionShown = true;
  else if (ExitCode != -2)
    View_.ErrorText = ExitCode < 0 ? UString(u"The muxer did not run to its end")
                                   : u"The muxer failed with exit code " + core::IntToUString(ExitCode);
  // A muxer that succeeds cannot make up for a failed encode: both must be good for Success_ to
  // stay true.
  Success_ = Success_ && ok;
  ShowDone(Success_);
}

void TXylFrameEncoder::StopEncoder() {
  if (Encoder_) Encoder_->Stop();
}

void TXylFrameEncoder::Cancel(bool Terminate) {
  if (!Terminate) return;
  View_.ProgressVisible = false;
  View_.TimesVisible = false;
  View_.RemainingVisible = false;
  View_.CancelVisible = false;
  View_.CloseVisible = true;
  SetUploadCancelled(true);
  // The stop is only asked for here. PostPhase_ is left alone, and a later tick finds the encoder
  // finished and goes through ItemEnded as usual.
  StopEncoder();
}

bool TXylFrameEncoder::RequestClose(bool Confirmed) {
  // Refuses an unconfirmed close while Close is hidden and none was accepted before. False
  // therefore means either refused or still waiting for the encoder; CloseRequested tells the two
  // apart.
  if (!CloseRequested_ && !View_.CloseVisible && !Confirmed) return false;
  SetUploadCancelled(true);
  StopEncoder();
  CloseRequested_ = true;
  // Before the post phase the tick closes the form once the stopped encoder
  // has finished its file; a window that never started closes now.
  if (PostPhase_ || !Started_) {
    if (CloseForm) CloseForm(1);
    return true;
  }
  return false;
}

void TXylFrameEncoder::Play() {
  if (!Success_ || !OpenWebLink) return;
  // The name as it stands: the desktop's handler gets it as one argument,
  // where quotes would become part of the name.
  OpenWebLink(View_.CaptionLabel);
}

void TXylFrameEncoder::CleanUp() {
  // The order matters: the muxer reads the meta file and the outputs, and the encoder may still be
  // writing, so both must have ended before files are deleted.
  Authoring_ = nullptr;
  if (Encoder_) {
    Encoder_->Stop();
    Encoder_->WaitFor();
    Encoder_ = nullptr;
  }
  if (!MetaFile_.empty()) {
    ::unlink(MetaFile_.c_str());
    MetaFile_.clear();
  }
  // Makes a second call harmless: the destructor also comes here, and files made under the same
  // names after the first call must not be deleted.
  if (!Started_) return;
  Started_ = false;
  if (!Preview_)
    for (const UString& p : Projects_)
      if (InTempFolder(p)) DeleteName(p);
  // The YouTube kind's outputs stay: nothing here uploads them, and they are
  // all the user has of the encode. So does a finished export the user asked
  // to be written into the temporary folder itself: only a preview's video
  // and what an unfinished encode left there go.
  if (EncoderOutputKind(Params_.Kind) != okYouTube && (Preview_ || !Success_))
    for (const UString& o : Outputs_)
      if (os::FileExists(o) && InTempFolder(o)) DeleteName(o);
}

}  // namespace publish
