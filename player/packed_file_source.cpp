#include "player/packed_file_source.h"

#include <algorithm>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "engine/show_locator.h"
#include "player/show_opening.h"

namespace player {

TPackedFileSource::TPackedFileSource(project::TXylUnpack* Reader, bool OwnsReader)
    : Reader_(Reader), OwnsReader_(OwnsReader) {
  XYL_ASSERT(Reader_, "TPackedFileSource: no container reader");
}

void TPackedFileSource::Dispose() {
  if (OwnsReader_) core::FreeAndNilObj(Reader_);
  TMappedFileSource::Dispose();
}

core::TRef<core::TStream> TPackedFileSource::OpenFile(const UString& Name) {
  UString target;
  if (!ResolveName(Name, target)) return nullptr;
  project::TUnpackEntry entry;
  if (!Reader_->FindEntry(target, entry)) {
    // A picture made from a file ("name|kind", a GIF's frames atlas) reads
    // the file's entry: the builder stores each file once, by its own name.
    const size_t bar = Name.find(u'|');
    return bar == UString::npos ? nullptr : OpenFile(Name.substr(0, bar));
  }
  core::TRef<core::TStream> file = Reader_->OpenFileStream();
  if (!file) return nullptr;
  // The show's project is not read past its cap: a deflated one stops
  // inflating there (as damage) rather than at the reader's far larger limit.
  int64_t expandLimit = Reader_->EntryExpandLimit();
  if (core::UnicodeUpperCase(Name) == core::UnicodeUpperCase(kShowProjectName))
    expandLimit = std::min(expandLimit, engine::MaxShowProjectBytes);
  try {
    // The entry stream takes over the file stream.
    return project::OpenPackedStream(file.Detach(), entry.Position, entry.Size, entry.Method, true,
                                     Reader_->KeyText(), expandLimit);
  } catch (const core::TCommonException&) {
    core::GetLog()->Add(u"Damaged show entry: " + target);
    return nullptr;
  }
}

UString TPackedFileSource::FileIdentity(const UString& Name) { return TFileSource::FileIdentity(Name); }

}  // namespace player
