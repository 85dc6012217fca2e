#include "publish/backup/project_zip_writer.h"

#include <sys/stat.h>

#include "core/log.h"
#include "os/file_api.h"
#include "project/project_backup.h"
#include "publish/zip/zip_pack.h"

namespace publish {

namespace {

// The resources folder is the program's own: a link in it (to a file
// anywhere) is no resource, and its target is not packed. Nor is a pipe or
// a device: reading one would fail the whole backup, or never end.
void SkipLinks(TZipPackEx*, const UString& Folder, const os::TFindData& Info, bool& Skip) {
  const UString path = Folder + u"/" + Info.FileName;
  struct stat st;
  const bool plain = !(Info.FileAttributes & os::FILE_ATTRIBUTE_REPARSE_POINT) &&
                     ::lstat(os::ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (plain) return;
  Skip = true;
  core::GetLog()->Add(u"Backup: left out what is no plain file: " + path);
}

// The packer adds files in the backup's order and writes its zip beside the
// target, putting it in place only once complete.
class TProjectZipWriter : public project::TProjectArchiveWriter {
 public:
  TProjectZipWriter() {
    Pack_->AddedOrder = true;
    Pack_->OnFilter = &SkipLinks;
    Pack_->OnProgress = [this](TZipPackEx*, const UString& Source, int32_t Done, int32_t Count,
                               bool& Cancel) {
      if (OnProgress) OnProgress(Source, Done, Count, Cancel);
    };
  }
  bool Open(const UString& Path) override { return Answer(Pack_->Open(Path)); }
  bool AddFile(const UString& Source, const UString& ArchiveFolder) override {
    return Answer(Pack_->AddFile(Source, ArchiveFolder));
  }
  bool AddFolder(const UString& Folder, const UString& ArchiveFolder, bool KeepNames) override {
    return Answer(Pack_->AddFolder(Folder, ArchiveFolder, KeepNames));
  }
  bool Close() override { return Answer(Pack_->Close()); }

 private:
  bool Answer(bool Ok) {
    ErrorText = Ok ? UString() : Pack_->ErrorText;
    return Ok;
  }
  const core::TRef<TZipPackEx> Pack_ = core::New<TZipPackEx>();
};

core::TRef<project::TProjectArchiveWriter> NewProjectZipWriter() { return core::New<TProjectZipWriter>(); }

}  // namespace

void InstallProjectZipWriter() { project::SetArchiveWriterFactory(&NewProjectZipWriter); }

}  // namespace publish
