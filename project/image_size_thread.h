// The media information thread: the size of a picture and the duration of
// a video or sound the user points at, read on a worker so that the disk
// and the decoders never hold up the GUI thread. Only the answer for the
// latest request is delivered.
//
// Request and the callback belong to the GUI thread; the worker only ever
// sees a file name (never the open project) and posts its TImageInfo back
// through the monitor's post box. Requests made while the worker probes
// wait in one pending slot: only the last of them is probed next.
#pragma once

#include <cstdint>
#include <functional>

#include "core/app_postman.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace project {

using core::UString;

// The posted result: zeros and an empty name when new.
class TImageInfo : public core::TRefObject {
 public:
  UString FileName;
  uint16_t Width = 0, Height = 0;  // pixels
  int32_t Duration = 0;            // milliseconds
};

class TThreadImageInfo : public core::TAppPostMonitor {
 public:
  // Sender, width, height (pixels), duration (ms), file name.
  using TOnInfo = std::function<void(TThreadImageInfo* Sender, uint16_t Width, uint16_t Height,
                                     int32_t Duration, const UString& FileName)>;

  // With StartNow the worker starts at once.
  explicit TThreadImageInfo(bool StartNow = true);

  // GUI thread: FileName replaces any request the worker has not taken yet.
  void Request(const UString& FileName);
  // GUI thread; may be unset.
  TOnInfo OnInfo;

  // The values of FileName as the worker reads them (any thread): a video
  // name's frame size (low 16 bits) and duration, an audio name's duration,
  // else a picture's size from its header; zeros for a missing file, a
  // folder, or a probe that fails.
  static void Probe(TImageInfo& Info);

 protected:
  void HandleMessage(int32_t Id, core::TRefObject* Data) override;
  void Execute() override;

 private:
  UString PendingFile_;   // under the lock
  UString ExpectedFile_;  // GUI thread only
};

}  // namespace project
