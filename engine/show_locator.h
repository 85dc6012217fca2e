// The show being played: its file accessor, its project document and the
// show source built from them. The player opens a show into a locator
// (player/show_opening.h); the engine's colour management works on the
// current one.
//
// Ownership: the locator holds its own reference to the accessor when it
// owns it, else borrows it (the caller keeps it alive longer than the
// locator). Dispose releases the show source, then the document, then an
// owned accessor (which releases its file source, and a packed source its
// container reader).
//
// Threads: made and released on one thread; the accessor may be used from
// the engine's loader threads meanwhile. GetShowSource is for one thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "effects/show_source.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace engine {

using core::UString;

// The largest project document a show may hold: a bigger one is not read
// (whatever the container or the disk holds, opening a show costs bounded
// memory and time).
inline constexpr int64_t MaxShowProjectBytes = int64_t(32) << 20;
// The lines of it the document is built of, at most.
inline constexpr int64_t MaxShowProjectLines = int64_t(2) << 20;

class TXylShowLocator : public core::TRefObject {
 public:
  // Asserted: Accessor given. Opens ProjectName through the accessor and
  // reads it as the project document; any failure (no such file, unreadable,
  // past MaxShowProjectBytes or MaxShowProjectLines, no INI text) leaves
  // Ini() nil. With a document and a TMappedFileSource under the accessor,
  // the source's tables are filled from it.
  TXylShowLocator(scene::TFileAccessor* Accessor, bool OwnsAccessor, const UString& ProjectName);

  scene::TFileAccessor* Accessor() const { return Accessor_; }
  bool OwnsAccessor() const { return OwnsAccessor_; }
  // The project document, owned; nil when it could not be read.
  ini::TIniFile* Ini() const { return Ini_; }
  const UString& ProjectName() const { return ProjectName_; }
  // [Main] "XylVersion" of the project; empty without one.
  const UString& VersionText() const { return VersionText_; }
  // Set by the opener when the show came from a container.
  bool FromContainer = false;

  // The show source over the accessor and the document, made on the first
  // call and kept (it works on the locator's document); nil without a
  // document.
  effects::TXylSource* GetShowSource();

 protected:
  void Dispose() override;

 private:
  void ReadProject();

  scene::TFileAccessor* Accessor_;
  bool OwnsAccessor_;
  ini::TIniFile* Ini_ = nullptr;
  UString ProjectName_;
  effects::TXylSource* ShowSource_ = nullptr;
  UString VersionText_;
};

// Whether a project text stays within MaxShowProjectBytes and
// MaxShowProjectLines (counted as the document's reader counts lines).
bool WithinShowProjectCaps(const core::TByteString& Text);

}  // namespace engine
