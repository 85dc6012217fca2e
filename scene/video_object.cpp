/*
 * Plays a video as a slide object, from opening the file to drawing the frame that belongs to the
 * slide's time. A wrapper, kept by the host under a key, owns the opened source and its extractor;
 * a clip, when the object names one that exists in the project, supplies the file name and timing
 * in place of the object's own values. PrepareFrame and GetReadiness ask for frames ahead,
 * DrawContent takes one frame and keeps it, and EndFrame gives it back. That pairing matters: a
 * slot that is handed out cannot be decoded into, and there are two slots per extractor. Times are
 * in milliseconds.
 */
#include "scene/video_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "graphics/raster/sys_image.h"
#include "project/model/object_tree.h"
#include "project/model/property_values.h"
#include "render3d/box_drawing.h"
#include "render3d/image_drawing.h"
#include "scene/color_grading.h"
#include "scene/image_cache.h"
#include "scene/image_object.h"

namespace scene {
namespace {

double FiniteOr(double V, double Default) { return std::isfinite(V) ? V : Default; }

// Keeps NaN and infinity from the project file out of the timing arithmetic; they count like a
// missing key.
double KeyDouble(const TXylObjectProps* Props, const char16_t* Key, double Default) {
  return FiniteOr(ini::GetFloat(Props->FindKey(Key), Default), Default);
}

bool VideoKeyBool(const TXylObjectProps* Props, const char16_t* Key, bool Default) {
  return ini::GetBool(Props->FindKey(Key), Default);
}

// ---- the default extractor ----

class TDecodingExtractor : public TXylVideoExtractor {
 public:
  explicit TDecodingExtractor(codecs::TFrameSource* Source) : Source_(Source) {
    const codecs::TVideoParams& p = Source->VideoParams();
    // A missing or senseless frame rate becomes 25 and the count is at least 1, so FrameAt and
    // FrameInterval can divide and clamp without further tests.
    Rate_ = p.FrameRate > 0 && std::isfinite(p.FrameRate) ? p.FrameRate : 25;
    Count_ = std::max(1, p.FrameCount);
  }

  // Without a source RequestFrame does nothing more. ReleaseFrame then removes each remaining slot
  // when its last hand-out comes back.
  void Stop() override {
    Source_ = nullptr;
    // Slots still handed out stay until given back.
    std::erase_if(Slots_, [](const std::unique_ptr<TSlot>& S) { return S->Out == 0; });
  }
  void AddFrameSlot(render3d::T3DYUV* Buffer) override {
    if (!Buffer) return;
    // Slots live on the heap because GetFrame hands out the address of their Frame, which has to
    // survive growth and erasure in the vector.
    auto slot = std::make_unique<TSlot>();
    slot->Buffer = core::TRef<render3d::T3DYUV>(Buffer);
    slot->Frame.Image = Buffer;
    Slots_.push_back(std::move(slot));
  }
  int32_t FrameAt(double VideoTime) override {
    if (!(VideoTime > 0)) return 0;
    // The small addition keeps a frame's exact start time from rounding down into the frame
    // before. At 25 frames a second, 100 ms is 2.5, so frame 2; times past the end give the last
    // frame.
    const double f = std::floor(VideoTime * Rate_ / 1000 + 1e-6);
    return int32_t(std::clamp(f, 0.0, double(Count_ - 1)));
  }
  // The interval is half open in effect, its end being the next frame's start: at 25 frames a
  // second frame 2 runs from 80 to 120 ms.
  void FrameInterval(int32_t Index, double& Start, double& End) override {
    Start = Index * 1000.0 / Rate_;
    End = (Index + 1) * 1000.0 / Rate_;
  }
  void RequestFrame(double VideoTime, bool) override {
    if (!Source_) return;
    const int32_t i = FrameAt(VideoTime);
    TSlot* target = nullptr;
    for (auto& s : Slots_) {
      if (s->Frame.Index != i) continue;
      if (!s->Frame.Invalid) return;  // decoded already
      // A frame whose decoding failed is tried again in its own slot, unless someone still holds
      // that slot.
      if (s->Out == 0) target = s.get();
    }
    if (!target) {
      // A free slot: an empty one first, else the one farthest from the frame.
      int64_t best = -1;
      for (auto& s : Slots_) {
        if (s->Out) continue;
        // Empty and failed slots count as 2^40 frames away, more than two 32-bit indexes can
        // differ, so they are taken before any good frame is overwritten.
        const int64_t d =
            s->Frame.Index < 0 || s->Frame.Invalid ? int64_t(1) << 40 : std::abs(int64_t(s->Frame.Index) - i);
        if (d > best) {
          best = d;
          target = s.get();
        }
      }
    }
    // With each slot handed out the request is dropped; GetFrame then falls back to the nearest
    // frame it has.
    if (!target) return;
    const bool ok = Source_->SeekFrame(i) && Source_->ReadFrame(target->Buffer.Get());
    // The index is recorded on failure too, with Invalid set, so that a later request recognises
    // the slot and callers can tell a bad frame from an empty slot.
    target->Frame.Index = i;
    target->Frame.Invalid = !ok;
    FrameInterval(i, target->Frame.Start, target->Frame.End);
    // One message per extractor, since a damaged file could otherwise log at each frame.
    if (!ok && !Told_) {
      Told_ = true;
      core::GetLog()->Add(u"Video frame " + core::IntToUString(i) + u" could not be decoded");
    }
  }
  // Counts slots that have been filled, including failed and handed-out ones. QueuedFrame walks
  // the same set in the same order, so callers must look at Invalid themselves.
  int32_t QueuedCount() override {
    return int32_t(std::count_if(Slots_.begin(), Slots_.end(),
                                 [](const std::unique_ptr<TSlot>& S) { return S->Frame.Index >= 0; }));
  }
  TExtractedFrame* QueuedFrame(int32_t K) override {
    for (auto& s : Slots_)
      if (s->Frame.Index >= 0 && K-- == 0) return &s->Frame;
    return nullptr;
  }
  bool GetFrame(TExtractedFrame*& Frame, double Time, double) override {
    Frame = nullptr;
    const int32_t i = FrameAt(Time);
    // Decoded here on demand: this extractor has no worker to run ahead.
    RequestFrame(Time, false);
    // Picks the slot nearest to the wanted frame, which may hold another frame when no slot was
    // free, and may hold a failed one. It reports failure when no slot has been filled yet.
    TSlot* best = nullptr;
    int64_t distance = 0;
    for (auto& s : Slots_) {
      if (s->Frame.Index < 0) continue;
      const int64_t d = std::abs(int64_t(s->Frame.Index) - i);
      if (!best || d < distance) {
        best = s.get();
        distance = d;
      }
    }
    if (!best) return false;
    // Counted per hand-out, so a frame given out twice needs two releases before its slot can be
    // reused.
    ++best->Out;
    Frame = &best->Frame;
    return true;
  }
  void ReleaseFrame(TExtractedFrame* Frame) override {
    for (auto it = Slots_.begin(); it != Slots_.end(); ++it) {
      TSlot& s = **it;
      // Matched by address; a frame that is unknown or not handed out is ignored.
      if (&s.Frame != Frame || s.Out == 0) continue;
      --s.Out;
      if (s.Out == 0 && !Source_) Slots_.erase(it);
      return;
    }
  }

 private:
  struct TSlot {
    core::TRef<render3d::T3DYUV> Buffer;
    TExtractedFrame Frame;
    int32_t Out = 0;  // hand-outs not yet given back
  };
  core::TRef<codecs::TFrameSource> Source_;
  std::vector<std::unique_ptr<TSlot>> Slots_;
  double Rate_ = 25;
  int32_t Count_ = 1;
  bool Told_ = false;
};

std::atomic<TCreateVideoExtractorFunc> g_CreateExtractor{nullptr};

}  // namespace

XYL_DECLARE_HOOK(g_VideoExtractorCreatorHook, "scene::SetVideoExtractorCreator");
// Returns the creator that was set before, so a caller can put it back. Passing null brings back
// the decoding extractor.
TCreateVideoExtractorFunc SetVideoExtractorCreator(TCreateVideoExtractorFunc Create) {
  if (Create) g_VideoExtractorCreatorHook.MarkInstalled();
  return g_CreateExtractor.exchange(Create);
}

core::TRef<TXylVideoExtractor> CreateDecodingExtractor(codecs::TFrameSource* Source, bool) {
  if (!Source) return nullptr;
  return core::New<TDecodingExtractor>(Source);
}

core::TRef<TXylVideoExtractor> CreateVideoExtractor(codecs::TFrameSource* Source, bool Flag) {
  // Loaded once into a local, so a change on another thread cannot fall between the test and the
  // call.
  const TCreateVideoExtractorFunc create = g_CreateExtractor.load();
  return create ? create(Source, Flag) : CreateDecodingExtractor(Source, Flag);
}

// ---- the clip ----

ini::TIniObject* TVideoClip2::Entry() const {
  // Found anew at each call by the wrapper's GUID, so the clip keeps no pointer into the project
  // tree. Nil when host, wrapper or entry is gone.
  if (!Host_ || !Wrapper_) return nullptr;
  return project::FindVideoClipObject(Host_->GetSection(u"Tracks"), Wrapper_->ClipGUID);
}

bool TVideoClip2::Load() {
  ini::TIniObject* e = Entry();
  // Without an entry the fields keep their former values.
  if (!e) return false;
  LoadFromDisk = e->ReadValueBool(u"LoadFromDisk", false);
  FileName = e->ReadValueString(u"FileName", u"");
  const auto number = [e](const char16_t* Key, double Default) {
    return FiniteOr(ini::GetFloat(e->FindValueByPath(Key), Default), Default);
  };
  Duration = number(u"Duration", 0);
  StartVideoTime = number(u"StartVideoTime", 0);
  StartTime = number(u"StartXYLTime", 0);
  FPSMultiplier = number(u"FPSMultiplier", 1);
  Caption = e->ReadValueString(u"ClipCaption", u"");
  StartSlideIdx = ini::GetInteger(e->FindValueByPath(u"StartSlideIdx"), 0);
  Mute = e->ReadValueBool(u"Mute", false);
  MasterID = e->ReadValueString(u"MasterID", u"");
  // The entry's own spelling (objects may name it in another case).
  Guid = e->ReadValueString(u"ClipGUID", u"");
  // The show time of the slide on which the clip starts, which ClipShift later subtracts. A start
  // slide of 3 reads "opt_synchpos3"; slide 0 starts at 0 and needs no lookup.
  StartInShow = 0;
  if (StartSlideIdx != 0) {
    if (ini::TIniList* times = Host_->GetSection(u"Times"))
      StartInShow = FiniteOr(
          ini::GetFloat(times->FindValueByPath(u"opt_synchpos" + core::IntToUString(StartSlideIdx)), 0), 0);
  }
  // Opens the file, so it waits until the name and LoadFromDisk have been read.
  if (Wrapper_) Wrapper_->SetFileName(FileName, LoadFromDisk);
  return true;
}

// Stores the fields that editing can change. The start slide, the master ID and the position
// derived from "Times" are read by Load but not written here.
void TVideoClip2::WriteBack() {
  ini::TIniObject* e = Entry();
  if (!e) return;
  e->GetOrAddValue(u"FileName")->SetValue(FileName);
  e->GetOrAddValue(u"Duration")->SetFloat(Duration);
  e->GetOrAddValue(u"StartVideoTime")->SetFloat(StartVideoTime);
  e->GetOrAddValue(u"StartXYLTime")->SetFloat(StartTime);
  e->GetOrAddValue(u"FPSMultiplier")->SetFloat(FPSMultiplier);
  e->GetOrAddValue(u"LoadFromDisk")->SetBool(LoadFromDisk);
  e->GetOrAddValue(u"ClipCaption")->SetValue(Caption);
  e->GetOrAddValue(u"Mute")->SetBool(Mute);
  e->GetOrAddValue(u"ClipGUID")->SetValue(Guid);
}

void TVideoClip2::SetDuration(double Value) {
  const double l = Wrapper_ ? Wrapper_->Length() : 0;
  // Out-of-range values become the whole length: for a 5000 ms source, 7000 and -1 both give 5000.
  // A length of 0 means unknown, and then any value from 0 up is accepted.
  Duration = !std::isfinite(Value) || Value < 0 || (l > 0 && Value > l) ? l : Value;
  WriteBack();
}

void TVideoClip2::SetStartVideoTime(double Value) {
  const double l = Wrapper_ ? Wrapper_->Length() : 0;
  // Unlike the duration, a start outside the source falls back to 0, not to the source's end.
  StartVideoTime = !std::isfinite(Value) || Value < 0 || (l > 0 && Value > l) ? 0 : Value;
  WriteBack();
}

void TVideoClip2::SetFileName(const core::UString& Value) {
  FileName = Value;
  if (Wrapper_) Wrapper_->SetFileName(Value, LoadFromDisk);
  WriteBack();
}

// ---- the wrapper ----

void TExtractorWrapper::Dispose() {
  // Video objects hold references to these clips and may keep them longer than the wrapper lives,
  // so each is detached before the list is emptied.
  for (auto& clip : Clips) clip->Detach();
  Clips.clear();
  DropExtractor();
  Source_ = nullptr;
  TAbstractExtractorWrapper::Dispose();
}

void TExtractorWrapper::DropExtractor() {
  // The frame goes back while the extractor still exists, and Stop comes after, so that the
  // extractor can drop that slot at once.
  if (Current_ && Extractor_) Extractor_->ReleaseFrame(Current_);
  Current_ = nullptr;
  HandedOut_ = 0;
  if (Extractor_) Extractor_->Stop();
  Extractor_ = nullptr;
  // The slots belonged to the old extractor; a new one needs its own from PrepareSlots.
  SlotsMade_ = false;
  Requested_ = false;
}

void TExtractorWrapper::SetFileName(const core::UString& Name, bool LoadFromDisk) {
  // Opened_ records the attempt, not its success: the same name and flag are not tried again, even
  // after a failure.
  if (Opened_ && Name == FileName_ && LoadFromDisk == LoadFromDisk_) return;
  Opened_ = true;
  FileName_ = Name;
  LoadFromDisk_ = LoadFromDisk;
  DropExtractor();
  Source_ = nullptr;
  // The state advances from missing through no video to open, and each early return leaves the
  // stage that was reached. MakePlaceholder and SourceFailed read it.
  State_ = wsMissing;
  TFileAccessor* accessor = Host_ ? Host_->Accessor() : nullptr;
  if (!accessor || Name.empty()) return;
  // A file of the disk is read as it is needed; other names through the
  // project's sources.
  core::TRef<core::TStream> stream = accessor->OpenFileDirect(Name);
  // With LoadFromDisk set, a file that cannot be opened directly counts as missing instead of
  // being looked for in the project's sources.
  if (!stream && !LoadFromDisk) stream = accessor->OpenStream(Name);
  if (!stream) {
    core::ReportMissingFile(u"Video not found", Name);
    return;
  }
  State_ = wsNoVideo;
  // Detach gives the stream's reference away to the source, so it must not be used here
  // afterwards.
  core::TRef<codecs::TFrameSource> source =
      codecs::CreateFrameSource(stream.Detach(), true, Name, Host_->VideoHardware, Host_->VideoThreads);
  // A source without a picture size has nothing to show (and nothing to divide by).
  if (!source || source->VideoParams().Width <= 0 || source->VideoParams().Height <= 0) {
    core::ReportMissingFile(u"Video has no picture", Name);
    return;
  }
  Source_ = source;
  State_ = wsOpen;
  Extractor_ = CreateVideoExtractor(Source_.Get(), false);
}

// A result of 0 means that no length is known; the duration and start setters and the video time
// then apply no upper limit.
double TExtractorWrapper::Length() const {
  return Source_ ? double(codecs::VideoParamsDurationMs(Source_->VideoParams())) : 0;
}

void TExtractorWrapper::PrepareSlots(render3d::T3DDrawer* Drawer) {
  if (SlotsMade_ || !Extractor_ || !Drawer || !Source_) return;
  const codecs::TVideoParams& p = Source_->VideoParams();
  // Two buffers, one for the frame being shown and one for the frame after it, the pair
  // ReadinessAt looks for.
  for (int32_t i = 0; i < 2; ++i) {
    render3d::T3DYUV* buffer = Drawer->CreateYUV(p.Width, p.Height, p.RGB ? 1 : 0);
    if (!buffer) return;  // no frames on this drawer (tried again next time)
    // The new buffer's first reference is taken over here and dropped at the end of the pass; the
    // slot holds its own.
    core::TRef<render3d::T3DYUV> held = core::TRef<render3d::T3DYUV>::Adopt(buffer);
    Extractor_->AddFrameSlot(held.Get());
  }
  SlotsMade_ = true;
}

void TExtractorWrapper::Request(double VideoTime, bool Force) {
  // One request at a time: further ones are ignored until a frame is taken or released, unless
  // forced.
  if (!Extractor_ || (Requested_ && !Force)) return;
  Extractor_->RequestFrame(VideoTime, Force);
  Requested_ = true;
  RequestedFrame_ = Extractor_->FrameAt(VideoTime);
}

int32_t TExtractorWrapper::ReadinessAt(double VideoTime) {
  if (!Extractor_) return rdNotReady;
  const int32_t i = Extractor_->FrameAt(VideoTime);
  // Bit 1 stands for the wanted frame and bit 2 for the one after it; 3 means that both are
  // decoded.
  int32_t r = Current_ && Current_->Index == i && !Current_->Invalid ? 1 : 0;
  for (int32_t k = 0, n = Extractor_->QueuedCount(); k < n; ++k) {
    const TExtractedFrame* f = Extractor_->QueuedFrame(k);
    if (!f || f->Invalid) continue;
    if (f->Index == i) r |= 1;
    if (f->Index == i + 1) r |= 2;
  }
  if (r == 3) return rdReady;
  if (r == 1) {
    const codecs::TVideoParams& p = Source_->VideoParams();
    // Near the end there is no next frame to wait for: with 100 frames at 25 a second, 3990 ms is
    // 99.75, rounds to 100 and counts as ready.
    if (p.FrameCount <= std::nearbyint(VideoTime * p.FrameRate / 1000)) return rdReady;
    // The frame asked for is there: that request is over, so the next frame
    // may be asked for (before anything is drawn no hand-out ends it).
    if (Requested_ && RequestedFrame_ == i) Requested_ = false;
    double s = 0, e = 0;
    Extractor_->FrameInterval(i + 1, s, e);
    // Asks for the middle of the next frame's interval, so that rounding cannot hit a neighbour:
    // frame 3 at 25 a second is requested at 140 ms.
    Request((s + e) / 2, false);
    return rdPartly;
  }
  Request(VideoTime, false);
  return rdNotReady;
}

TExtractedFrame* TExtractorWrapper::GetFrame(double VideoTime, double DisplayRate) {
  // A frame already held is returned whatever time is asked, so users sharing the wrapper show the
  // same picture until the last of them releases it.
  if (!Current_) {
    if (!Extractor_) return nullptr;
    const auto take = [&]() -> TExtractedFrame* {
      TExtractedFrame* f = nullptr;
      if (!Extractor_->GetFrame(f, VideoTime, DisplayRate) || !f) return nullptr;
      if (f->Invalid || f->Index < 0) {
        // A failed frame is still a hand-out, so it has to be given back before nil is returned.
        Extractor_->ReleaseFrame(f);
        return nullptr;
      }
      return f;
    };
    TExtractedFrame* f = take();
    if (!f) {
      // A forced request passes any earlier one, then the frame is tried for once more.
      Extractor_->RequestFrame(VideoTime, true);
      f = take();
    }
    // Still none: nothing is drawn and nothing counted.
    if (!f) return nullptr;
    Current_ = f;
    Requested_ = false;
  }
  // Each successful call needs one ReleaseFrame; a nil result was not counted and must not be
  // released.
  ++HandedOut_;
  return Current_;
}

void TExtractorWrapper::ReleaseFrame() {
  if (HandedOut_ > 0) --HandedOut_;
  // The extractor gets its frame back when the last user is done, since its slot may be
  // overwritten from then on.
  if (HandedOut_ > 0) return;
  if (Current_) {
    if (Extractor_) Extractor_->ReleaseFrame(Current_);
    Current_ = nullptr;
  }
  // The frame is over: the next one may ask again.
  Requested_ = false;
}

// ---- video time ----

double EffectiveFPSMultiplier(double M) { return std::isfinite(M) && M > 0 ? M : 1; }

// Maps slide time T to a time in the video. With start S 1000, video start V 500, duration D 4000
// and speed M 2, T 800 holds 500, T 2000 gives 500 + 2 x 1000 = 2500, and T 4000 lies past 1000 +
// 4000 / 2 and holds 4500.
double VideoTimeAt(double T, double D, double S, double V, double M, double A, double ClipShift,
                   double Length) {
  M = EffectiveFPSMultiplier(M);
  double v;
  // The test uses the unshifted start: until both S and A are reached the first frame stays, even
  // for a clip that began on an earlier slide.
  if (std::max(S, A) > T) {
    v = V;  // the first frame is held
  } else {
    // A clip that began 5000 ms before this slide has its start moved back by that much, so at
    // speed 1 it carries on 5000 ms into its range instead of starting over.
    S -= ClipShift;
    v = S + D / M < T ? V + D : V + M * (T - S);
  }
  if (!std::isfinite(v) || v < 0) return 0;
  return Length > 0 ? std::min(v, Length) : v;
}

// ---- the object ----

void TXylVideo::Dispose() {
  // Comes first because it returns the held frame, which needs the wrapper.
  ReleaseWrapper();
  Placeholder_ = nullptr;
  Shadow_ = nullptr;
  PlainGrade_ = nullptr;
  Cube_ = nullptr;
  SizePicture_ = nullptr;
  TXylObject::Dispose();
}

void TXylVideo::InitDefaults(bool First) {
  TXylObject::InitDefaults(First);
  Duration_ = 10000;
  StartTime_ = StartVideoTime_ = 0;
  FPSMultiplier_ = 1;
  Antialiased_ = true;
  Border_ = text::DefaultBorderParams();
  PixelAspect_ = 1;
  Deinterlace_ = diAuto;
  DisplayRate_ = 60;
  Chroma_ = TChromaKey{};
  ImageIndex_ = kNoImageIndex;
}

void TXylVideo::ReleaseWrapper() {
  // The wrapper may be shared, so a frame that was not given back here would keep its count up and
  // its slot occupied.
  if (Frame_ && Wrapper_) Wrapper_->ReleaseFrame();
  Frame_ = nullptr;
  // The value -2 marks that no frame is held; EndFrame compares these two only while Frame_ is
  // set.
  Wanted_ = Delivered_ = -2;
  Wrapper_ = nullptr;
  Clip_ = nullptr;
}

// These accessors prefer the clip, so the object's own fields take effect only without one. Code
// that needs timing should go through them and not read the fields.
double TXylVideo::Duration() const { return Clip_ ? Clip_->Duration : Duration_; }
double TXylVideo::StartTime() const { return Clip_ ? Clip_->StartTime : StartTime_; }
double TXylVideo::StartVideoTime() const { return Clip_ ? Clip_->StartVideoTime : StartVideoTime_; }
double TXylVideo::FPSMultiplier() const {
  return EffectiveFPSMultiplier(Clip_ ? Clip_->FPSMultiplier : FPSMultiplier_);
}

double TXylVideo::ClipShift() {
  if (!Clip_) return 0;
  TXylSlide* slide = GetSlide();
  // Positive when the clip began before this slide: a slide at 12000 ms and a clip start at 5000
  // give 7000.
  return (slide ? slide->Begin : 0) - Clip_->StartInShow;
}

double TXylVideo::VideoTimeAt(double T) {
  return scene::VideoTimeAt(T, Duration(), StartTime(), StartVideoTime(), FPSMultiplier(),
                            Props->GetDeltaTime(0), ClipShift(), Wrapper_ ? Wrapper_->Length() : 0);
}

void TXylVideo::BindClip() {
  ReleaseWrapper();
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  TXylSlide* slide = GetSlide();
  const core::UString key =
      core::IntToUString(slide ? slide->Index : 0) + u":" + (ClipGUID_.empty() ? GetGUIDText() : ClipGUID_);
  core::TRef<TAbstractExtractorWrapper> found = host->FindExtractor(key);
  if (auto* w = dynamic_cast<TExtractorWrapper*>(found.Get())) {
    Wrapper_ = core::TRef<TExtractorWrapper>(w);
  } else {
    Wrapper_ = core::New<TExtractorWrapper>(key, host);
    host->AddExtractor(Wrapper_);
  }
  if (ClipGUID_.empty()) return;
  Wrapper_->ClipGUID = ClipGUID_;
  // The wrapper's first clip serves each object bound to it, so a change made through one object
  // is seen by the others.
  if (Wrapper_->Clips.empty()) Wrapper_->Clips.push_back(core::New<TVideoClip2>(host, Wrapper_.Get()));
  Clip_ = Wrapper_->Clips.front();
  Clip_->Load();
}

// Made only while the source is not open. Its size becomes the natural size, so the object still
// has an extent to place; the state tells a missing file from one without a picture.
void TXylVideo::MakePlaceholder() {
  Placeholder_ = nullptr;
  if (!Wrapper_ || Wrapper_->State() == TExtractorWrapper::wsOpen) return;
  const core::UString& name = Clip_ ? Clip_->FileName : Wrapper_->FileName();
  Placeholder_ = CreateMissingImageBitmap(name, Wrapper_->State() == TExtractorWrapper::wsNoVideo, true);
  if (Placeholder_) {
    const raster::TSize s = Placeholder_->Params().Size;
    SetNaturalSize({float(s.Width), float(s.Height)});
  }
}

void TXylVideo::SetFileName(const core::UString& Value) {
  if (!Wrapper_) BindClip();
  if (!Wrapper_) return;
  if (Clip_)
    Clip_->SetFileName(Value);
  else
    Wrapper_->SetFileName(Value, LoadFromDisk_);
  UpdateVideoGeometry();
  // A new file starts with its full length as duration. LoadFromIni therefore sets the stored
  // duration after the name.
  SetDuration(Wrapper_->Length());
  MakePlaceholder();
  ChangedA = 1;
}

// Does not reopen anything: the flag takes effect with the next SetFileName, which is why
// LoadFromIni sets it first.
void TXylVideo::SetLoadFromDisk(bool Value) {
  if (Clip_) {
    Clip_->LoadFromDisk = Value;
    Clip_->WriteBack();
  }
  LoadFromDisk_ = Value;
}

void TXylVideo::SetDuration(double Value) {
  if (Clip_) {
    Clip_->SetDuration(Value);
    return;
  }
  const double l = Wrapper_ ? Wrapper_->Length() : 0;
  Duration_ = !std::isfinite(Value) || Value < 0 || (l > 0 && Value > l) ? l : Value;
}

void TXylVideo::SetStartVideoTime(double Value) {
  if (Clip_) {
    Clip_->SetStartVideoTime(Value);
    return;
  }
  const double l = Wrapper_ ? Wrapper_->Length() : 0;
  StartVideoTime_ = !std::isfinite(Value) || Value < 0 || (l > 0 && Value > l) ? 0 : Value;
}

void TXylVideo::SetAntialiased(bool Value) {
  if (Value == Antialiased_) return;
  Antialiased_ = Value;
  ChangedA = 1;
}

void TXylVideo::SetBorderParams(const text::TBorderParams& Value) {
  const text::TBorderParams& o = Border_;
  const bool same = o.EnableBorder == Value.EnableBorder && o.EnableCrop == Value.EnableCrop &&
                    o.EnableAspect == Value.EnableAspect && o.BorderWidth == Value.BorderWidth &&
                    o.CropRect.Left == Value.CropRect.Left && o.CropRect.Top == Value.CropRect.Top &&
                    o.CropRect.Right == Value.CropRect.Right && o.CropRect.Bottom == Value.CropRect.Bottom &&
                    o.Aspect == Value.Aspect && o.BorderColor.A == Value.BorderColor.A &&
                    o.BorderColor.R == Value.BorderColor.R && o.BorderColor.G == Value.BorderColor.G &&
                    o.BorderColor.B == Value.BorderColor.B;
  // Equal parameters may be skipped only once a content size exists; before that the geometry
  // still has to be computed.
  if (same && ContentSize_.X > 0) return;
  Border_ = Value;
  ChangedA = 1;
  UpdateVideoGeometry();
}

void TXylVideo::UpdateVideoGeometry() {
  const codecs::TVideoParams* p = Wrapper_ ? Wrapper_->Params() : nullptr;
  // Without an open source the size stays as it is, for instance the one taken from the
  // placeholder.
  if (!p || p->Width <= 0 || p->Height <= 0) return;
  const double w = p->Width, h = p->Height;
  // The width of a pixel relative to its height, for a 4:3 or 16:9 picture: 720 x 576 gives 1.0667
  // for kind 1 and 1.4222 for kind 2. Other kinds have square pixels.
  PixelAspect_ = p->AspectKind == 1 ? h * 1.333333 / w : p->AspectKind == 2 ? h * 1.777778 / w : 1;
  const text::TBorderRect r = text::ComputeBorderRect(Border_, p->Width, p->Height, float(PixelAspect_));
  CropRect_ = r.Source;
  const float b = std::isfinite(r.BorderWidth) ? r.BorderWidth : 0;
  BorderOffset_ = b;
  core::TFloatPoint size{float((CropRect_.Right - CropRect_.Left) * PixelAspect_ + 2 * b),
                         CropRect_.Bottom - CropRect_.Top + 2 * b};
  const int32_t rotation = codecs::GetVideoRotation(*p);
  // A quarter turn keeps the height and inverts the aspect: 1920 x 1080 becomes 1080 x 1080 / 1920
  // = 607.5 wide and 1080 high.
  if (AutoRotate_ && (rotation == 90 || rotation == 270) && size.X > 0)
    size = {size.Y * size.Y / size.X, size.Y};
  ContentSize_ = size;
  SetNaturalSize(size);
}

void TXylVideo::LoadFromIni() {
  const TXylObjectProps* p = Props;
  ClipGUID_ = p->ReadKeyString(u"ClipGUID", u"");
  TXylSlideHost* host = GetSlideHost();
  // A GUID without an entry is cleared, so the object plays from its own keys and BindClip uses
  // its own GUID.
  if (!ClipGUID_.empty() && !(host && project::FindVideoClipObject(host->GetSection(u"Tracks"), ClipGUID_))) {
    core::GetLog()->Add(u"Video clip entry not found: " + ClipGUID_);
    ClipGUID_.clear();
  }
  Mute_ = VideoKeyBool(p, u"Mute", false);
  AutoRotate_ = VideoKeyBool(p, u"AutoRotate", false);
  StartTime_ = KeyDouble(p, u"StartXYLTime", 0);
  FPSMultiplier_ = KeyDouble(p, u"FPSMultiplier", 1);
  TXylSlide* slide = GetSlide();
  const core::UString key =
      core::IntToUString(slide ? slide->Index : 0) + u":" + (ClipGUID_.empty() ? GetGUIDText() : ClipGUID_);
  // Rebinds only for a changed key, so loading the properties again keeps the opened source and
  // its frames.
  if (!Wrapper_ || Wrapper_->Name != key) BindClip();
  if (!Clip_) {
    // The order counts: the flag decides how the name is opened, the name resets the duration, and
    // the last two setters check their values against the opened length.
    SetLoadFromDisk(VideoKeyBool(p, u"LoadFromDisk", false));
    SetFileName(p->ReadKeyString(u"FileName", u""));
    SetDuration(KeyDouble(p, u"Duration", 0));
    SetStartVideoTime(KeyDouble(p, u"StartVideoTime", 0));
  } else {
    UpdateVideoGeometry();
    MakePlaceholder();
    // Kept in the object's own fields for reference; while a clip is bound the accessors answer
    // from the clip.
    Duration_ = KeyDouble(p, u"Duration", 0);
    StartVideoTime_ = KeyDouble(p, u"StartVideoTime", 0);
  }
  SetAntialiased(VideoKeyBool(p, u"Antialiased", VideoKeyBool(p, u"AntialiasedBorder", true)));
  text::TBorderParams b = ReadBorderParams(p);
  // The crop is given as seen on the turned picture; it is kept for the coded one.
  const codecs::TVideoParams* vp = Wrapper_ ? Wrapper_->Params() : nullptr;
  const int32_t rotation = AutoRotate_ && vp ? codecs::GetVideoRotation(*vp) : 0;
  // Copied because the branches rewrite the rectangle from its own sides. At 90 degrees a crop of
  // left 10, top 20, right 30, bottom 40 becomes 20, 30, 40, 10.
  const core::TFloatRect c = b.CropRect;
  if (rotation == 90)
    b.CropRect = {c.Top, c.Right, c.Bottom, c.Left};
  else if (rotation == 180)
    b.CropRect = {c.Right, c.Bottom, c.Left, c.Top};
  else if (rotation == 270)
    b.CropRect = {c.Bottom, c.Left, c.Top, c.Right};
  // Also recomputes the content size, so it precedes the aspect correction, which reads
  // NaturalSize.
  SetBorderParams(b);
  BorderDisplay_ = {b.BorderColor.B, b.BorderColor.G, b.BorderColor.R};
  if (b.EnableBorder && raster::ColorManagementEnabled()) {
    // Input and output would be the same variable, so the colour as read is copied first.
    const raster::TFColor read = BorderDisplay_;
    raster::TColorProfile::ConvertColor(host ? host->OutputProfile.Get() : nullptr, BorderDisplay_, read);
  }
  Deinterlace_ = diAuto;
  const core::UString d = p->ReadKeyString(u"DeinterlaceType", u"Auto");
  if (core::SameText(d, u"Wave"))
    Deinterlace_ = diWave;
  else if (core::SameText(d, u"BobEven"))
    Deinterlace_ = diBobEven;
  else if (core::SameText(d, u"BobOdd"))
    Deinterlace_ = diBobOdd;
  WaitForConvert_ = VideoKeyBool(p, u"WaitForConvert", false);
  Chroma_.Enable = VideoKeyBool(p, u"ChromaEnable", false);
  Chroma_.Key = project::IniItemGetFloat3(p->FindKey(u"Chromakey"));
  Chroma_.Delta = float(KeyDouble(p, u"ChromaDelta", 0));
  ImageIndex_ = ini::GetInteger(p->FindKey(u"ImageIndex"), kNoImageIndex);
  if (NaturalSize.X > 0 && NaturalSize.Y > 0) Props->ApplyAspect(NaturalSize.X, NaturalSize.Y);
  TXylObject::LoadFromIni();
}

// The size at which the source is meant to be shown, without crop or border, unlike the
// NaturalSize field used for placing. It is 0 x 0 until a source is open.
core::TFloatPoint TXylVideo::GetNaturalSize(float& Margin) {
  Margin = 0;
  const codecs::TVideoParams* p = Wrapper_ ? Wrapper_->Params() : nullptr;
  if (!p) return {0, 0};
  const auto size = codecs::GetVideoDisplaySize(*p, true);
  return {float(size.first), float(size.second)};
}

codecs::TFrameSource* TXylVideo::GetSource() { return Wrapper_ ? Wrapper_->Source() : nullptr; }

raster::TSysBitmap* TXylVideo::GetColorTable() {
  const codecs::TVideoParams* p = Wrapper_ ? Wrapper_->Params() : nullptr;
  if (!p) return nullptr;
  // Built on the first call with an open source and reused from then on.
  if (!Cube_) {
    TXylSlideHost* host = GetSlideHost();
    Cube_ = GetConversionCube(p->RGB != 0, host ? host->OutputProfile.Get() : nullptr);
  }
  return Cube_.Get();
}

namespace {

// A picture that only tells a size: the video's frame as the size macros see
// it. Its pixels (black) are made only if something asks for them.
class TSizeOnlyStore : public raster::TSysBitmapStore {
 public:
  explicit TSizeOnlyStore(raster::TSize Size)
      : raster::TSysBitmapStore(u"", Size, raster::pfA8R8G8B8.Get(), nullptr) {}

 protected:
  raster::TMipLevelData LoadLevel(int32_t Index) override {
    // Level 0 is the only one that exists; other levels, and a failed allocation, return an empty
    // result.
    if (Index != 0) return {nullptr, false, Index};
    core::TRef<raster::TSysBitmap> black = raster::CreateSysBitmap(Params_.Size, raster::pfA8R8G8B8.Get());
    if (!black) return {nullptr, false, Index};
    black->FillRect({0, 0, Params_.Size.Width, Params_.Size.Height}, 0xFF000000u);
    return {black.Detach(), true, 0};
  }
};

}  // namespace

bool TXylVideo::GetMainImage(core::UString& FileName, core::TRef<raster::TImage>& Picture) {
  if (ImageIndex_ == kNoImageIndex) return false;
  FileName = Clip_ ? Clip_->FileName : Wrapper_ ? Wrapper_->FileName() : core::UString();
  // The natural size once the source is open; before that none (the asker
  // tries again later).
  float margin = 0;
  const core::TFloatPoint natural = GetNaturalSize(margin);
  const raster::TSize size{int32_t(natural.X), int32_t(natural.Y)};
  if (size.Width < 1 || size.Height < 1) {
    SizePicture_ = nullptr;
  } else if (!SizePicture_ || SizePicture_->Params().Size.Width != size.Width ||
             SizePicture_->Params().Size.Height != size.Height) {
    // The picture is replaced only when the size changes, so macros asking each frame get the same
    // object.
    core::TRef<TSizeOnlyStore> store = core::New<TSizeOnlyStore>(size);
    SizePicture_ = core::New<raster::TImage>(store.Get());
  }
  Picture = SizePicture_;
  // True even without a picture: a text macro then treats the size as pending, unless SourceFailed
  // tells it that none will come.
  return true;
}

bool TXylVideo::SourceFailed() const {
  // False until an opening has been tried, so those waiting for a size do not give up too early.
  return Wrapper_ && Wrapper_->Opened() && Wrapper_->State() != TExtractorWrapper::wsOpen;
}

void TXylVideo::SetTime(double Time, bool Recursive) {
  TXylSlide* slide = GetSlide();
  // LastTime counts from the slide's begin while Time is show time, hence the sum. It is compared
  // before the base class takes over the new time.
  if (Time != Props->LastTime + (slide ? slide->Begin : 0)) ChangedB = 1;
  TXylObject::SetTime(Time, Recursive);
}

void TXylVideo::PrepareFrame(render3d::T3DDrawer* Drawer, double Time) {
  if (Wrapper_ && Wrapper_->Extractor() && Duration() > 0 && Drawer) {
    Wrapper_->PrepareSlots(Drawer);
    // Forced, so an earlier request still pending does not keep the frame for this time from being
    // asked for.
    Wrapper_->Request(VideoTimeAt(Time), true);
  }
  TXylObject::PrepareFrame(Drawer, Time);
}

int32_t TXylVideo::GetReadiness(render3d::T3DDrawer* Drawer, double Time) {
  int32_t r = rdReady;
  if (Wrapper_ && Wrapper_->Extractor()) {
    Wrapper_->PrepareSlots(Drawer);
    TXylSlide* slide = GetSlide();
    // Outside the slide's own span a clip has nothing to wait for here, so it must not hold up the
    // others.
    if (Clip_ && (Time < 0 || (slide && Time > slide->NextBegin - slide->Begin)))
      r = rdReady;
    else
      r = Wrapper_->ReadinessAt(VideoTimeAt(Time));
  }
  return CombineReadiness(r, TXylObject::GetReadiness(Drawer, Time));
}

void TXylVideo::EndFrame() {
  if (Frame_) {
    const codecs::TVideoParams* p = Wrapper_ ? Wrapper_->Params() : nullptr;
    const double rate = p && p->FrameRate > 0 ? p->FrameRate : 0;
    // The tolerated lag in video frames: 25 a second on a 60 Hz display allows 1, and 120 a second
    // allows 2. A larger gap sets ChangedB.
    const double late = std::ceil(rate / DisplayRate_);
    ChangedB = std::abs(double(Delivered_) - Wanted_) > late ? 1 : 0;
    // Pairs with the one GetFrame made by DrawContent.
    if (Wrapper_) Wrapper_->ReleaseFrame();
    Frame_ = nullptr;
    Wanted_ = Delivered_ = -2;
  }
  TXylObject::EndFrame();
}

void TXylVideo::DrawPlaceholder(render3d::T3DDrawer* Drawer) {
  if (!Placeholder_) return;
  const core::T3DBasis& basis = Basis();
  render3d::TImageDrawParams params;
  params.Opacity = GetOpacity();
  render3d::DrawImage(*Drawer, Placeholder_.Get(), basis.Origin, {-CenterOffset.X, -CenterOffset.Y}, basis.U,
                      basis.V, params);
}

void TXylVideo::DrawContent(render3d::T3DDrawer* Drawer) {
  if (!Drawer || !InWindow || !IsSideVisible() || Hidden || !(GetOpacity() > 0)) return;
  const core::T3DBasis& basis = Basis();
  const core::TFloatPoint t = CenterOffset;
  const float b = BorderOffset_;
  if (ShadowEnabled && NaturalSize.X > 2 * b && NaturalSize.Y > 2 * b) {
    // Starts from the present shadow's parameters and overwrites what depends on the object, so
    // IsSame can tell whether the shadow has to be made again.
    TShadowParams params = Shadow_ ? Shadow_->Params : TShadowParams{};
    params.SetGradientFrom(255);
    params.SetGradientTo(255);
    params.SetGradientMode(8);
    // The shadow's rectangle is the picture without its border; the border enters as margins.
    params.SetRect({0, 0, NaturalSize.X - 2 * b, NaturalSize.Y - 2 * b});
    params.SetMipLevel(0);
    params.SetMargins(b, b);
    params.SetFillAlpha(Border_.BorderColor.A);
    params.SetBlur(ShadowSize);
    params.SetSpreadIndex(ShadowSpreadIndex);
    params.RectOnly = true;
    params.Perspective = Shadow3D;
    if (!Shadow_ || !Shadow_->IsSame(params))
      if (TXylSlideHost* host = GetSlideHost()) Shadow_ = TShadow::CreateNormalised(params, host->Accessor());
    if (Shadow_) {
      const core::TFloatRect& r = Shadow_->Params.Rect;
      // The size passed on is the side of a square of equal area: 200 for a rectangle of 400 x
      // 100.
      DrawObjectShadow(*Drawer, *Shadow_, std::sqrt(std::max(0.f, (r.Right - r.Left) * (r.Bottom - r.Top))));
    }
  }
  if (!Wrapper_ || !Wrapper_->Source() || Duration() <= 0) {
    DrawPlaceholder(Drawer);
    return;
  }
  Wrapper_->PrepareSlots(Drawer);
  const double v = VideoTimeAt(Props->LastTime);
  // Fetched once and kept until EndFrame, so drawing twice within a frame shows the same picture
  // and takes a single hand-out.
  if (!Frame_) {
    Frame_ = Wrapper_->GetFrame(v, DisplayRate_);
    // Without a frame the border is left out as well, since it is drawn further down.
    if (!Frame_) return;
    Wanted_ = Wrapper_->Extractor()->FrameAt(v);
    Delivered_ = Frame_->Index;
  }
  render3d::TYUVDrawParams params;
  params.Opacity = GetOpacity();
  params.Antialiased = Antialiased_ ? 1 : 0;
  params.Crop = CropRect_;
  const bool bob = Deinterlace_ == diBobEven || Deinterlace_ == diBobOdd;
  const bool firstHalf = v < (Frame_->Start + Frame_->End) / 2;
  // Bob shows one field in each half of the frame's interval. For a frame from 80 to 120 ms,
  // diBobEven gives 1 at 90 ms and 2 at 110, and diBobOdd the reverse. Modes other than these two
  // give 0.
  params.Deinterlace = !bob ? 0 : (Deinterlace_ == diBobEven) == firstHalf ? 1 : 2;
  LastFieldMode = params.Deinterlace;
  LastDrawnIndex = Frame_->Index;
  if (Chroma_.Enable) {
    // The key colour (0 .. 255 a component) as the video's chroma pair.
    const double r = Chroma_.Key.X, g = Chroma_.Key.Y, bl = Chroma_.Key.Z;
    params.ChromaKeyOn = 1;
    // Pure green (0, 255, 0) gives U = (-74.2 + 128) / 255 = 0.211 and V = (-93.8 + 128) / 255 =
    // 0.134; greys land near 0.502 in both.
    params.KeyU = float(std::clamp((-0.148 * r - 0.291 * g + 0.439 * bl + 128) / 255, 0.0, 1.0));
    params.KeyV = float(std::clamp((0.439 * r - 0.368 * g - 0.071 * bl + 128) / 255, 0.0, 1.0));
    params.ChromaThreshold = Chroma_.Delta;
  }
  // The shared grading code fills image parameters, so a temporary set receives them and the
  // fields the video drawer needs are copied over.
  render3d::TImageDrawParams grade;
  PrepareColorGrade(grade, Drawer);
  params.Lookup1 = grade.Lookup1;
  params.Lookup2 = grade.Lookup2;
  params.GradeMix = grade.GradeMix;
  params.ColourMode = grade.ColourMode;
  // Without keyframes to grade through, the conversion alone: the drawer's
  // fixed matrix when the cube would be the plain one and the frame is drawn
  // whole, else through the conversion cube.
  const codecs::TVideoParams* source = Wrapper_->Params();
  TXylSlideHost* host = GetSlideHost();
  const bool plain =
      !params.Lookup1 && params.ChromaKeyOn == 0 && params.Deinterlace == 0 &&
      !NeedsConversionCube(source && source->RGB != 0, host ? host->OutputProfile.Get() : nullptr);
  LastDrawnThroughVolume = !plain;
  if (!plain && !params.Lookup1 && GetColorTable()) {
    if (!PlainGrade_) PlainGrade_ = core::New<TColorGradeWrapper>(nullptr);
    PlainGrade_->Update(Drawer->Screen, 3, Cube_.Get());
    // Both lookups are the same cube and the mix is 0, so the conversion is applied without
    // blending.
    params.Lookup1 = params.Lookup2 = PlainGrade_->Texture();
    params.GradeMix = 0;
    params.ColourMode = 1;
  }
  if (Border_.EnableBorder && b > 0) {
    const uint32_t colour =
        0xFF000000u | uint32_t(BorderDisplay_.R) << 16 | uint32_t(BorderDisplay_.G) << 8 | BorderDisplay_.B;
    render3d::DrawBorder(*Drawer, basis, {-t.X, -t.Y}, {b, b}, NaturalSize, colour, GetOpacity(),
                         Antialiased_);
  }
  // The picture fills the content less its border, turned upright with AutoRotate.
  const double cw = double(CropRect_.Right) - CropRect_.Left, ch = double(CropRect_.Bottom) - CropRect_.Top;
  // A crop can leave nothing to show, and the steps below divide by these sizes.
  if (!(cw > 0) || !(ch > 0)) return;
  const double wd = double(NaturalSize.X) - 2 * b, hd = double(NaturalSize.Y) - 2 * b;
  const codecs::TVideoParams* p = Wrapper_->Params();
  const int32_t rotation = AutoRotate_ && p ? codecs::GetVideoRotation(*p) : 0;
  const auto scaled = [](const core::T3DPoint& A, double F) {
    return core::T3DPoint{float(A.X * F), float(A.Y * F), float(A.Z * F)};
  };
  // The steps in space for one source pixel to the right (ax) and down (ay).
  core::T3DPoint ax, ay;
  double x0 = t.X + b, y0 = t.Y + b;  // where the crop's top-left source pixel lands
  switch (rotation) {
    // Source right runs down the object and source down runs left, so the first pixel lands at the
    // top right. For 1920 x 1080 shown at 607.5 x 1080 both steps are 0.5625, which keeps the
    // picture undistorted.
    case 90:
      ax = scaled(basis.V, hd / cw);
      ay = scaled(basis.U, -wd / ch);
      x0 += wd;
      break;
    case 180:
      ax = scaled(basis.U, -wd / cw);
      ay = scaled(basis.V, -hd / ch);
      x0 += wd;
      y0 += hd;
      break;
    // The opposite quarter turn: source right runs up and source down runs right, starting from
    // the bottom left.
    case 270:
      ax = scaled(basis.V, -hd / cw);
      ay = scaled(basis.U, wd / ch);
      y0 += hd;
      break;
    default:
      ax = scaled(basis.U, wd / cw);
      ay = scaled(basis.V, hd / ch);
      break;
  }
  const double l = CropRect_.Left, tp = CropRect_.Top;
  // The drawer places source pixel (0, 0) here, so the origin is moved back by the cropped columns
  // and rows; the crop's own corner then falls on x0, y0.
  const core::T3DPoint origin{float(basis.Origin.X + x0 * basis.U.X + y0 * basis.V.X - l * ax.X - tp * ay.X),
                              float(basis.Origin.Y + x0 * basis.U.Y + y0 * basis.V.Y - l * ax.Y - tp * ay.Y),
                              float(basis.Origin.Z + x0 * basis.U.Z + y0 * basis.V.Z - l * ax.Z - tp * ay.Z)};
  render3d::DrawYUV(*Drawer, Frame_->Image, origin, {0, 0}, ax, ay, params);
}

core::TRef<TXylObject> MakeVideoObject(uint8_t, TXylObject* Parent, TXylObjectProps* Props) {
  return core::New<TXylVideo>(Parent, Props);
}

}  // namespace scene
