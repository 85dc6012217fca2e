// The converter a built show's pictures go through: PNG and BMP pictures
// and the frame atlases of animated GIFs ("anim.gif|framesatlas") become
// cached-graphics files, which the player opens much faster. Converted files
// are kept between builds in the program's converted-images cache
// (TBuilderEnvironment::ConvertedImagesFolder), so a picture is converted
// again only when its file changed.
//
// One converter serves one build, on the build's thread. It holds the
// cache's lock from its first conversion until it is freed (another build,
// also of another process, waits for it then); freeing it saves the index.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/codecs/files_cache.h"
#include "publish/builder/show_builder.h"

namespace publish {

class TCachedGraphicsConverter : public TShowGraphicsConverter {
 public:
  // Folder: the cache folder (made on the first conversion).
  explicit TCachedGraphicsConverter(const UString& Folder);

  // PNG and BMP files and GIF frame atlases whose file exists.
  bool Accepts(const UString& FileName) override;
  // The cached-graphics file of FileName; empty when the picture cannot be
  // converted or the cache cannot be used (logged: the build then carries
  // the picture as it is).
  UString Convert(const UString& FileName) override;

 protected:
  void Dispose() override;

 private:
  core::TRef<codecs::TCacheConvertor> Cache_;
};

// The builder's factory of the cached-graphics converter, over the
// environment's converted-images folder; nil when that folder is not known.
core::TRef<TShowGraphicsConverter> CreateCachedGraphicsConverter(const TBuilderEnvironment& Environment);

// Installs the show builder's hooks in a program that builds shows: the
// cached-graphics converter factory (without it no picture is converted and
// a built show carries no "[FileMap]"). Call once at start, on the GUI
// thread, before the first build.
void InstallShowBuilderHooks();

}  // namespace publish
