// The video encoder: TXylEncoder turns one project into one video file. A
// render monitor renders the show frame by frame into a pool of this process
// (its own worker); the encoder's worker pulls the frames in order, converts
// them to the planar YUV the codec takes, mixes the project's sound and
// feeds both to the FFmpeg encoder driver.
//
// The file is written beside its name (a temporary that only the rename
// after the trailer puts in place): a killed process leaves no half-written
// file under the output's name, and a stopped encode is finished, so what
// was encoded until then plays.
//
// Frames leave the renderer as limited-range BT.601 YCbCr (bytes Cr, Cb, Y).
// Frames of HD height (720 rows and more) are turned into BT.709 on the way
// into the planes; the stream is tagged with the matrix its frames hold.
//
// Frames are converted in the render pool's slot itself: the encoder keeps
// no frame of its own, and the progress preview is made at its shown size,
// only when the previous one was taken.
//
// Threads: Encode2, the getters, GetPreview and Stop on the GUI thread; the
// encode loop and its callbacks on the encoder's worker. The lock guards the
// preview and its request, the finished flag and the fixing of the final
// elapsed time; progress, elapsed and complete are single atomic values.
// Units: ms, pixels, frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/monitors.h"
#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"
#include "publish/encoder/encoder_params.h"

namespace os {
class TFileSave;
}

namespace publish {

class TAudioSource;
class TFFEncoder;
class TRenderMonitor;

using core::UString;

// The pixel formats the frame conversion fills (FFmpeg's numbers).
enum TYuvLayout : int32_t { ylYuv420 = 0, ylYuv422 = 4, ylYuv444 = 5, ylNv12 = 23 };

// The planes of one frame: luma, then Cb and Cr (NV12: one plane of Cb, Cr
// pairs in Data[1]); line sizes in bytes.
struct TYuvPlanes {
  int32_t Layout = ylYuv420;
  uint8_t* Data[3] = {nullptr, nullptr, nullptr};
  int32_t LineSize[3] = {0, 0, 0};
};

// Converts Frame (24-bit, bytes Cr, Cb, Y) into Planes, Frame's size. The
// chroma of a block of pixels (2 x 2 for 4:2:0, 2 x 1 for 4:2:2) is the
// rounded mean of its pixels' (a block cut by the frame's edge repeats the
// pixels it has). With Bt709 the BT.601 values are turned
// into BT.709 ones (all in limited range). False for an unknown layout or
// a frame that is not 24-bit.
bool ConvertFrameToPlanes(const raster::TSysBitmap& Frame, const TYuvPlanes& Planes, bool Bt709);

// Limited-range BT.601 YCbCr of Frame as RGB into Rgb (both 24-bit, the same
// size; an assertion otherwise): the figures of the preview.
void ConvertFrameToRgb(const raster::TSysBitmap& Frame, raster::TSysBitmap& Rgb);

// The box the export's progress preview is shown in, pixels.
constexpr int32_t kPreviewWidth = 320, kPreviewHeight = 180;

// Frame (24-bit, bytes Cr, Cb, Y) as an RGB bitmap fitted into Box, its
// proportions kept (never larger than Frame, at least 1 x 1): each pixel the
// rounded mean of the frame's pixels it covers, then as ConvertFrameToRgb.
// Nil for a frame that is empty or not 24-bit, a box below 1 x 1, or no
// memory.
core::TRef<raster::TSysBitmap> FramePreview(const raster::TSysBitmap& Frame, raster::TSize Box);

// The matrix an encode of Height rows uses: 709 from 720 rows on, else 601.
int32_t ColorMatrixForHeight(int32_t Height);

// Why an output name cannot take a video: empty when it can (absent, or a
// plain file), else the message (a folder, a device or pipe, a symbolic
// link: the export would write through it to somewhere else).
UString OutputTargetProblem(const UString& FileName);

struct TEncodeSettings {
  UString ProjectFile, OutputFile;
  UString VideoCodec, AudioCodec, VideoOptions, QualityOption;
  raster::TSize FrameSize{0, 0};
  int32_t RateNumber = 0, TimeBaseNum = 1, TimeBaseDen = 30;
  int32_t AudioBitRate = 0;  // kbit/s
  int32_t SampleRate = 44100;
  int32_t PreviewLength = 0;  // s; 0: the whole show
  bool QualityMode = false, Lossless = false, MotionBlur = false, OptionB = false, OptionA = false, Fill = false,
       ColorCorrection = false;
  // Where the project opener finds the button skins; empty: the render
  // monitor's own (the program folder's).
  UString ButtonsFolder;
};
// The settings of item Index of the parameter string's job lists.
TEncodeSettings EncodeSettingsOf(const TEncoderParams& Params, const UString& ProjectFile,
                                 const UString& OutputFile);

class TXylEncoder : public core::TActiveMonitor {
 public:
  TXylEncoder();
  // Out of line: the members' types are complete only in the unit.
  ~TXylEncoder() override;

  // Opens the project, the output and the driver; unless Trial, starts the
  // encode loop. False (LastError says why) when the project cannot be
  // opened or rendered at these settings, the output is no plain file or
  // cannot be made, the audio cannot be converted or the driver does not
  // open. A trial leaves no file: its temporary goes with the encoder.
  virtual bool Encode2(const TEncodeSettings& Settings, bool Trial);
  // Fixes the final elapsed time, stops the render monitor and the loop;
  // the loop then closes the file with its trailer and puts it in place.
  virtual void Stop();
  void Terminate() override { Stop(); }

  virtual double GetProgress();  // percent: 0 .. 99.9 while running, 100 at the end
  virtual uint32_t GetElapsed();  // ms
  virtual bool IsFinished();  // the loop ended and the file is closed
  virtual bool IsComplete();  // every frame of the show was fetched
  // A frame encoded since the previous call (the first call: since the
  // start) as RGB fitted into kPreviewWidth x kPreviewHeight (FramePreview);
  // nil when none was. The call asks for the next one: the loop makes a
  // preview only of the first frame after a call.
  virtual core::TRef<raster::TSysBitmap> GetPreview();

  // Why Encode2 or the encode failed; empty when nothing failed.
  virtual UString LastError();
  // The output is in place under its own name (after the loop ended).
  virtual bool OutputWritten();
  // The show's length (ms) and frames; the frames the driver took.
  virtual int32_t ShowDuration() const { return ShowDuration_; }
  virtual int32_t FrameCount() const;
  virtual int32_t FramesEncoded() const { return FramesEncoded_.load(); }
  bool HasAudio() const { return HasAudio_; }
  int32_t ColorMatrix() const { return ColorMatrix_; }
  int32_t PixelFormat() const { return PixelFormat_; }
  double FramesPerSecond() const { return FramesPerSecond_; }

 protected:
  void Dispose() override;
  void SetError(const UString& Why);

 private:
  void EncodeLoop();
  bool NextFrame(TFFEncoder& Driver, void* Frame, int32_t N);
  int32_t ReadAudio(uint8_t* Buffer, int32_t Count);
  bool Stopped() const { return StopFlag_.load(); }
  void FinishOutput();

  raster::TSize FrameSize_{0, 0};
  std::unique_ptr<os::TFileSave> Output_;
  std::atomic<double> Progress_{0};
  uint64_t Start_ = 0;
  std::atomic<uint32_t> FinalElapsed_{0};
  std::atomic<bool> ElapsedFixed_{false}, Started_{false};
  bool Hardware_ = false;
  std::atomic<bool> Complete_{false};
  bool Finished_ = false;
  bool Written_ = false;
  std::atomic<bool> StopFlag_{false};
  core::TRef<TFFEncoder> Driver_;
  core::TRef<TAudioSource> Audio_;
  int32_t ShowDuration_ = 0;
  double FramesPerSecond_ = 0;
  bool MotionBlur_ = false;
  bool HasAudio_ = false;
  int32_t ColorMatrix_ = 601;
  int32_t PixelFormat_ = 0;
  core::TRef<TRenderMonitor> Monitor_;
  core::TRef<raster::TSysBitmap> Preview_;
  bool PreviewWanted_ = true;
  std::atomic<int32_t> FramesEncoded_{0};
  UString OutputFile_;
  UString Error_;
};

}  // namespace publish
