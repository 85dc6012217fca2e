// The video object of a slide: the frames of a video file mapped from the
// slide's time to the video's time, drawn through the 3D drawer's video
// frames. Frames come from a video-frame extractor behind a wrapper shared by
// every object of the host that shows the same clip; an object can take its
// timing from a "VideoClip" entry of the project's "Tracks" list, so that one
// clip runs on across several slides. Only pictures: the clip's sound is the
// playback engine's.
//
// The extractor interface is the playback engine's; the engine installs its
// threaded extractor through SetVideoExtractorCreator. Until then the default
// one decodes the requested frames of the frame source into the slots on the
// calling thread.
//
// Units: times in ms (video time from the video's start, slide time from the
// slide's begin), sizes in video pixels, opacities in percent.
// Values come from project files: a multiplier of 0 or below (or not finite)
// counts as 1, the video time stays inside 0 .. the video's length, a source
// without a picture size shows the placeholder.
// Threads: the thread that renders or edits the slide; an extractor may
// decode on a worker of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"
#include "ini/ini_document.h"
#include "render3d/drawer3d.h"
#include "scene/draw_container.h"
#include "scene/runtime_slide.h"
#include "scene/scene_object.h"
#include "scene/shadow_generator.h"
#include "text/border_params.h"

namespace scene {

// ---- what the object needs of the playback engine ----

// The show clock is ITiming (scene/draw_container.h).

// A decoded frame in one of the extractor's slots (owned by the extractor).
struct TExtractedFrame {
  render3d::T3DYUV* Image = nullptr;  // the slot's buffer
  int32_t Index = -1;                 // frame index; below 0: none decoded
  bool Invalid = false;               // the decode failed
  double Start = 0, End = 0;          // the frame's interval, video ms
};

// Decodes the frames of a frame source into a small pool of frame buffers.
class TXylVideoExtractor : public core::TRefObject {
 public:
  // Ends the work and drops the buffers (frames handed out stay readable
  // until released).
  virtual void Stop() = 0;
  // Takes one buffer into the pool (the extractor holds a reference).
  virtual void AddFrameSlot(render3d::T3DYUV* Buffer) = 0;
  // The index of the frame showing at VideoTime (0 .. count - 1).
  virtual int32_t FrameAt(double VideoTime) = 0;
  virtual void FrameInterval(int32_t Index, double& Start, double& End) = 0;
  // Asks for the frame at VideoTime; Force asks even when the frame is queued.
  virtual void RequestFrame(double VideoTime, bool Force) = 0;
  // Decoded frames waiting, by position.
  virtual int32_t QueuedCount() = 0;
  virtual TExtractedFrame* QueuedFrame(int32_t K) = 0;
  // The decoded frame nearest to Time (requested first when none is queued);
  // false, Frame nil, when there is none. A frame handed out stays in its
  // slot until ReleaseFrame.
  virtual bool GetFrame(TExtractedFrame*& Frame, double Time, double RateLimit) = 0;
  virtual void ReleaseFrame(TExtractedFrame* Frame) = 0;
};

// Makes an extractor for Source (referenced by the extractor).
using TCreateVideoExtractorFunc = core::TRef<TXylVideoExtractor> (*)(codecs::TFrameSource* Source, bool Flag);
// Installs a creator; answers the one replaced (nil: the default). Start-up.
TCreateVideoExtractorFunc SetVideoExtractorCreator(TCreateVideoExtractorFunc Create);
core::TRef<TXylVideoExtractor> CreateVideoExtractor(codecs::TFrameSource* Source, bool Flag);
// The default: frames decoded on request into the slots, on the caller's
// thread. A frame that fails to decode is queued as invalid (told once in
// the log per extractor).
core::TRef<TXylVideoExtractor> CreateDecodingExtractor(codecs::TFrameSource* Source, bool Flag);

// ---- the shared wrapper and the clip ----

class TExtractorWrapper;

// A "VideoClip" entry of the project's "Tracks" list.
class TVideoClip2 : public core::TRefObject {
 public:
  TVideoClip2(TXylSlideHost* Host, TExtractorWrapper* Wrapper) : Host_(Host), Wrapper_(Wrapper) {}
  // Reads the entry whose "ClipGUID" is the wrapper's; false when the host's
  // "Tracks" holds none (the values stay).
  bool Load();
  // Writes the values back to the entry ("FileName", "Duration",
  // "StartVideoTime", "StartXYLTime", "FPSMultiplier", "LoadFromDisk",
  // "ClipCaption", "Mute", "ClipGUID"); nothing without the entry.
  void WriteBack();
  // Each bounded by the video's length as the object's setters are, then written back.
  void SetDuration(double Value);
  void SetStartVideoTime(double Value);
  void SetFileName(const core::UString& Value);
  void Detach() { Wrapper_ = nullptr; }

  double Duration = 0, StartTime = 0, StartVideoTime = 0, FPSMultiplier = 1;
  bool Mute = false, LoadFromDisk = false;
  core::UString FileName, Caption, MasterID, Guid;
  int32_t StartSlideIdx = 0;
  double StartInShow = 0;  // ms

 private:
  ini::TIniObject* Entry() const;
  TXylSlideHost* Host_;         // borrowed
  TExtractorWrapper* Wrapper_;  // borrowed (the wrapper holds the clip)
};

class TExtractorWrapper : public TAbstractExtractorWrapper {
 public:
  enum : uint8_t { wsOpen = 0, wsNoVideo = 1, wsMissing = 2 };

  TExtractorWrapper(core::UString Name, TXylSlideHost* Host)
      : TAbstractExtractorWrapper(std::move(Name)), Host_(Host) {}

  // Opens the file (nothing when the name and the disk flag are unchanged).
  void SetFileName(const core::UString& Name, bool LoadFromDisk);
  // Two frame buffers of the video's size on Drawer, handed to the extractor; once.
  void PrepareSlots(render3d::T3DDrawer* Drawer);
  // 2 ready, 1 partly (the next frame asked for), 0 not ready (the frame asked for).
  int32_t ReadinessAt(double VideoTime);
  // Passed to the extractor unless one is pending and Force is false.
  void Request(double VideoTime, bool Force);
  // The wrapper's current frame, taken from the extractor when it holds
  // none (asked for again, forced, when invalid); each hand-out counts. Nil
  // (nothing counted) when the extractor gives no valid frame.
  TExtractedFrame* GetFrame(double VideoTime, double DisplayRate);
  // One hand-out less; at none the current frame goes back to the extractor.
  void ReleaseFrame();
  // The video's length, ms (0 without a source).
  double Length() const;
  const codecs::TVideoParams* Params() const { return Source_ ? &Source_->VideoParams() : nullptr; }

  TXylSlideHost* Host() const { return Host_; }
  codecs::TFrameSource* Source() const { return Source_.Get(); }
  TXylVideoExtractor* Extractor() const { return Extractor_.Get(); }
  uint8_t State() const { return State_; }
  // Whether a file name was given (and so an open tried, see State).
  bool Opened() const { return Opened_; }
  const core::UString& FileName() const { return FileName_; }
  int32_t HandedOut() const { return HandedOut_; }
  TExtractedFrame* Current() const { return Current_; }

  std::vector<core::TRef<TVideoClip2>> Clips;
  core::UString ClipGUID;

 protected:
  void Dispose() override;

 private:
  void DropExtractor();

  TXylSlideHost* Host_;  // borrowed: the host holds the wrapper
  core::TRef<TXylVideoExtractor> Extractor_;
  core::TRef<codecs::TFrameSource> Source_;
  core::UString FileName_;
  bool LoadFromDisk_ = false;
  bool Opened_ = false;
  uint8_t State_ = wsMissing;
  TExtractedFrame* Current_ = nullptr;
  int32_t HandedOut_ = 0;
  bool SlotsMade_ = false;
  bool Requested_ = false;
  int32_t RequestedFrame_ = -1;  // the frame of the last request
};

// ---- the object ----

enum : uint8_t { diAuto = 0, diWave = 1, diBobEven = 2, diBobOdd = 3 };

struct TChromaKey {
  bool Enable = false;
  core::T3DPoint Key{0, 0, 0};
  float Delta = 0;
};

// The video time at slide time T (ms) for duration D, start S, start video
// time V, multiplier M (0 or below, or not finite: 1), appear time A and the
// clip's shift (this slide's start in the show minus the clip's, 0 without
// a clip), kept inside 0 .. Length (Length 0 or below: no upper bound).
double VideoTimeAt(double T, double D, double S, double V, double M, double A, double ClipShift,
                   double Length);
// A multiplier as the object uses it.
double EffectiveFPSMultiplier(double M);

class TXylVideo : public TXylObject {
 public:
  using TXylObject::TXylObject;

  void EndFrame() override;
  void DrawContent(render3d::T3DDrawer* Drawer) override;
  codecs::TFrameSource* GetSource() override;
  // A video's frames change at once (a held one is not foreseen).
  double StillUntil(double Time) override { return Time; }
  raster::TSysBitmap* GetColorTable() override;
  void LoadFromIni() override;
  void SetTime(double Time, bool Recursive) override;
  void InitDefaults(bool First) override;
  core::TFloatPoint GetNaturalSize(float& Margin) override;
  void PrepareFrame(render3d::T3DDrawer* Drawer, double Time) override;
  int32_t GetReadiness(render3d::T3DDrawer* Drawer, double Time) override;
  // The clip's file name and, once its source is open, a picture of the
  // video's natural size (pixels made only on request; nil before then), so
  // that the size macros read the frame's width and height.
  bool GetMainImage(core::UString& FileName, core::TRef<raster::TImage>& Picture) override;
  // The clip's file was tried and is missing or shows no picture.
  bool SourceFailed() const override;

  // Binds the shared wrapper of this object's key (and its clip).
  void BindClip();
  void SetFileName(const core::UString& Value);
  void SetLoadFromDisk(bool Value);
  void SetDuration(double Value);
  void SetStartVideoTime(double Value);
  void SetAntialiased(bool Value);
  void SetBorderParams(const text::TBorderParams& Value);
  void UpdateVideoGeometry();
  // The video time at the object's slide time T.
  double VideoTimeAt(double T);

  // The values in use: the clip's when there is one.
  double Duration() const;
  double StartTime() const;
  double StartVideoTime() const;
  double FPSMultiplier() const;

  TVideoClip2* Clip() const { return Clip_.Get(); }
  TExtractorWrapper* Wrapper() const { return Wrapper_.Get(); }
  const core::UString& ClipGUID() const { return ClipGUID_; }
  bool Mute() const { return Mute_; }
  bool AutoRotate() const { return AutoRotate_; }
  uint8_t Deinterlace() const { return Deinterlace_; }
  const TChromaKey& Chroma() const { return Chroma_; }
  int32_t ImageIndex() const { return ImageIndex_; }
  bool Antialiased() const { return Antialiased_; }
  const text::TBorderParams& BorderParams() const { return Border_; }
  const core::TFloatRect& CropRect() const { return CropRect_; }
  core::TFloatPoint ContentSize() const { return ContentSize_; }
  raster::TImage* Placeholder() const { return Placeholder_.Get(); }
  // Of the current frame; -2 when none.
  int32_t WantedIndex() const { return Wanted_; }
  int32_t DrawnIndex() const { return Delivered_; }
  // The frame index and the field mode of the last drawing (-1 / 0 when none).
  int32_t LastDrawnIndex = -1;
  uint8_t LastFieldMode = 0;
  // Whether the last drawing converted through lookup volumes (a colour
  // profile, a grade, a key or a field mode) rather than the fixed matrix.
  bool LastDrawnThroughVolume = false;

  static constexpr int32_t kNoImageIndex = -2147483647;

 protected:
  void Dispose() override;

 private:
  void MakePlaceholder();
  void DrawPlaceholder(render3d::T3DDrawer* Drawer);
  void ReleaseWrapper();
  double ClipShift();

  core::TRef<TVideoClip2> Clip_;
  core::UString ClipGUID_;
  double Duration_ = 10000, StartTime_ = 0, StartVideoTime_ = 0, FPSMultiplier_ = 1;
  bool Mute_ = false, AutoRotate_ = false;
  core::TRef<TExtractorWrapper> Wrapper_;
  double DisplayRate_ = 60;
  core::TRef<TShadow> Shadow_;
  uint8_t Deinterlace_ = diAuto;
  bool Antialiased_ = true;
  TChromaKey Chroma_;
  int32_t ImageIndex_ = kNoImageIndex;
  TExtractedFrame* Frame_ = nullptr;
  int32_t Wanted_ = -2, Delivered_ = -2;
  core::TRef<raster::TImage> Placeholder_;
  double PixelAspect_ = 1;
  bool WaitForConvert_ = false;
  bool LoadFromDisk_ = false;
  text::TBorderParams Border_;
  raster::TFColor BorderDisplay_{255, 255, 255};
  float BorderOffset_ = 0;
  core::TFloatRect CropRect_{0, 0, 0, 0};
  core::TFloatPoint ContentSize_{0, 0};
  core::TRef<raster::TSysBitmap> Cube_;
  core::TRef<TColorGradeWrapper> PlainGrade_;
  // What GetMainImage hands out: a picture of the natural size, no pixels.
  core::TRef<raster::TImage> SizePicture_;
};

// The factory's maker for the kind Video.
core::TRef<TXylObject> MakeVideoObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

}  // namespace scene
