// What text rendering needs of the show's file accessor, which the scene
// model implements: the streams of project files and show-container entries,
// and images by key. Declared here so the text layer reaches them without
// depending on the scene.
#pragma once

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace text {

class TFileAccessor : public core::TRefObject {
 public:
  // A stream for a project file or a container entry, or nil. Any thread.
  virtual core::TRef<core::TStream> OpenStream(const core::UString& Name) = 0;
  // The picture named by a key or file name (text keys give text bitmap
  // stores), or nil. Any thread.
  virtual core::TRef<raster::TImage> LoadImage(const core::UString& Key) = 0;
};

}  // namespace text
