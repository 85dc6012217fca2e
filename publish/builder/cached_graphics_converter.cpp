/*
 * Puts the codecs' converted-picture cache behind the show builder's converter hook: the installed
 * factory makes a converter over the environment's folder, Convert asks the cache for files, and
 * Dispose unlocks it. A std::exception from either cache call ends here as a log line, so it costs
 * a conversion or the saved index, not the build.
 */
#include "publish/builder/cached_graphics_converter.h"

#include <exception>

#include "core/log.h"
#include "core/utf8.h"
#include "graphics/codecs/files_cache.h"

namespace publish {

TCachedGraphicsConverter::TCachedGraphicsConverter(const UString& Folder)
    : Cache_(core::New<codecs::TCacheConvertor>(Folder)) {}

void TCachedGraphicsConverter::Dispose() {
  if (Cache_) {
    try {
      // Unlock can throw while saving the index; caught here, the failure still lets the cache
      // reference go and the base class's Dispose run.
      Cache_->Unlock();
    } catch (const std::exception& E) {
      core::GetLog()->Add(u"Show builder: the converted-images index could not be saved: " +
                          core::UTF8ToUTF16(E.what()));
    }
    // Emptying the reference makes a repeated Dispose skip the unlock.
    Cache_.Reset();
  }
  TShowGraphicsConverter::Dispose();
}

bool TCachedGraphicsConverter::Accepts(const UString& FileName) { return codecs::NeedsConversion(FileName, true); }

UString TCachedGraphicsConverter::Convert(const UString& FileName) {
  // A picture that cannot be converted goes into the show as it is: the
  // player reads the source formats too, only more slowly.
  try {
    return Cache_->GetCachedFile(FileName);
  } catch (const std::exception& E) {
    core::GetLog()->Add(u"Show builder: " + FileName + u" is carried unconverted: " + core::UTF8ToUTF16(E.what()));
    return {};
  }
}

core::TRef<TShowGraphicsConverter> CreateCachedGraphicsConverter(const TBuilderEnvironment& Environment) {
  if (Environment.ConvertedImagesFolder.empty()) return nullptr;
  return core::New<TCachedGraphicsConverter>(Environment.ConvertedImagesFolder);
}

void InstallShowBuilderHooks() { SetShowGraphicsConverterFactory(&CreateCachedGraphicsConverter); }

}  // namespace publish
