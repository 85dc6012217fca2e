// The asynchronous text and shadow producer: one worker thread that loads
// text images and builds their soft shadows for scene objects, and hands the
// results back on the GUI thread through the application post box.
//
// Tasks are served oldest first; a new request of an owner replaces that
// owner's queued one (and goes to the end), and an owner may cancel its
// requests (one already taken is finished but not delivered). After Stop,
// requests are ignored and nothing more is delivered.
//
// Shadows belong to the scene model, which installs the shadow hooks (key
// parsing and the making of shadow images); without them tasks deliver no
// shadow.
#pragma once

#include <cstdint>
#include <functional>

#include "core/app_postman.h"
#include "core/float_geometry.h"
#include "core/list.h"
#include "core/method.h"
#include "core/monitors.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "text/file_accessor.h"

namespace text {

// What the producer reads and sets of the scene's shadow parameters.
struct TShadowParams {
  core::TRect Rect;
  uint8_t Alpha = 255;
  core::TFloatPoint Offset;
  int32_t Mode = 0;
  bool Changed = false;
  core::UString Key;  // the "Shadow: " key parsed (the scene reads its other fields from it)

  // Each marks the parameters changed only when the value differs.
  void SetMode(int32_t Value);
  void SetRect(const core::TRect& Value);
  void SetOffset(core::TFloatPoint Value);
  void SetAlpha(uint8_t Value);
};

// Installed by the scene model at start-up; the hooks run on the worker.
struct TShadowHooks {
  std::function<void(const core::UString& Key, TShadowParams& Params)> ParseShadowKey;
  // A shadow image handle for Image (named Name) blurred by Blur, or nil.
  std::function<core::TRef<core::TRefObject>(raster::TImage* Image, const core::UString& Name,
                                             const TShadowParams& Params, double Blur,
                                             TFileAccessor* Accessor)>
      CreateShadowFromImage;
  // A shadow for the parameters' rectangle alone, or nil.
  std::function<core::TRef<core::TRefObject>(const TShadowParams& Params, TFileAccessor* Accessor)>
      CreateShadowImage;
};
// Not while a producer's worker runs.
void SetShadowHooks(const TShadowHooks& Hooks);
const TShadowHooks& ShadowHooks();

// The receiver owns TextImage and Shadow (either may be nil).
using TImageTaskDone = core::TKeptMethod<void(const core::UString& Name, core::TRef<raster::TImage> TextImage,
                                              core::TRef<core::TRefObject> Shadow)>;

class TImageTask : public core::TRefObject {
 public:
  enum : uint8_t { tsQueued = 0, tsTaken = 1, tsCancelled = 2 };

  core::UString TextKey;  // empty: no text image
  core::UString ShadowKey;
  TImageTaskDone OnDone;
  core::UString OwnerId;
  bool ReleaseTextImage = false;
  core::TRef<raster::TImage> TextImage;  // results
  core::TRef<core::TRefObject> Shadow;
  uint8_t State = tsQueued;
};

class TAsynTextProducer : public core::TActiveMonitor {
 public:
  // Starts the worker; the post box is bound to Postman (the process's
  // postman when nil). Made on the GUI thread.
  explicit TAsynTextProducer(TFileAccessor* Accessor, core::TAppPostman* Postman = nullptr);

  void AddTask(TImageTaskDone OnDone, const core::UString& OwnerId, const core::UString& TextKey,
               const core::UString& ShadowKey, bool ReleaseTextImage);
  void CancelTasks(const core::UString& OwnerId);
  // Stops the worker and drops every task; waits for the worker to end (it
  // may be inside one rendering) before the tasks go. GUI thread.
  void Stop();
  // Sets the stop flag and closes the post box.
  void Terminate() override;

  bool Finished() const { return Finished_; }
  // Tasks in the list (taken and queued); under the lock.
  int32_t TaskCount();

  // The blur of a text image's shadow: line height / 400 * 1.1 for a text
  // bitmap store; else sqrt((2 ex + w) (2 ey + h)) / 400 of the parameters.
  static double ShadowBlur(raster::TImage* TextImage, TShadowParams& Params);

 protected:
  void Dispose() override;

 private:
  void Execute();
  void Deliver(int32_t Id, core::TRefObject* Data);
  void RunTask(TImageTask* Task);

  core::TList* Tasks_;  // of TImageTask, owned
  int32_t NextIndex_ = 0;
  bool Finished_ = false;  // under the lock
  core::TAppPostBox* PostBox_ = nullptr;
  core::TRef<TFileAccessor> Accessor_;
};

}  // namespace text
