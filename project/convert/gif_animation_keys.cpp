#include "project/convert/gif_animation_keys.h"

#include "core/case_folding.h"
#include "core/log.h"
#include "core/stream.h"
#include "graphics/codecs/bitmap_stores.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/image.h"
#include "os/path_strings.h"

namespace project {

void SetGifAnimationKeys(ini::TIniObject* Object, const core::UString& FileName) {
  if (!Object || !core::SameText(os::ExtractFileExt(FileName), u".gif")) return;
  codecs::EnsureCodecUnits();
  // The loaders make the frames atlas for the "|framesatlas" variant of a name.
  core::TRef<core::TStream> stream = core::ReadFile(FileName);
  if (!stream) return;
  const core::TRef<raster::TImage> image = raster::LoadImageStream(stream.Detach(), FileName + u"|framesatlas", true);
  codecs::TFramesAtlasInfo info;
  if (!image || !codecs::GetFramesAtlasInfo(image.Get(), info)) return;
  Object->WriteValueString(u"AnimColumns", core::IntToUString(info.Columns));
  Object->WriteValueString(u"AnimRows", core::IntToUString(info.Rows));
  Object->GetOrAddValue(u"AnimInterval")->SetValueBytes(info.Durations);
  Object->WriteValueString(u"AnimRepCount", core::IntToUString(info.LoopCount));
  Object->WriteValueString(u"AnimCount", core::IntToUString(info.FrameCount));
}

}  // namespace project
