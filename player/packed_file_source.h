// The file source of a show in a container: every name is an entry of the
// container (after the show's file-name table, engine/mapped_file_source.h),
// each opened over a file stream of its own so that loader threads never
// share a file position. A name with "|" that is no entry reads the entry of
// the part before the first "|" (a picture made from a file), as on disk.
//
// Reads are bounded by the container: the reader checked every entry's
// window against the file when it opened it, and a deflated entry inflates
// to at most the reader's EntryExpandLimit ("Project.xyl", in any letter
// case, to at most engine::MaxShowProjectBytes). A damaged entry opens as nil.
#pragma once

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "engine/mapped_file_source.h"
#include "project/container/xyl_unpack.h"

namespace player {

using core::UString;

class TPackedFileSource : public engine::TMappedFileSource {
 public:
  // Asserted: Reader given. With OwnsReader the source takes over the
  // caller's reference, else it borrows the reader.
  TPackedFileSource(project::TXylUnpack* Reader, bool OwnsReader);

  project::TXylUnpack* Reader() const { return Reader_; }

  // The entry's stream (the caller's), nil when the name is no entry, the
  // map cycles, the container cannot be opened again or the entry is damaged.
  core::TRef<core::TStream> OpenFile(const UString& Name) override;
  // Entries have no file identity of their own: the upper-cased name.
  UString FileIdentity(const UString& Name) override;

 protected:
  void Dispose() override;

 private:
  project::TXylUnpack* Reader_;
  bool OwnsReader_;
};

}  // namespace player
