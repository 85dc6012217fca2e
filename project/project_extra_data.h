// What the editor remembers per project outside the project file: the folder
// its file browser last showed ("FileListPath"). The values of all projects
// are spread over at most 127 INI files "<n>.dat" in one folder, n being the
// ELF hash (core::HashWide) of the project path mod 127; each project has a
// section named by its path with blanks and INI syntax escaped. An unsaved
// project (empty path) is "NewProject".
//
// Several editor processes share the files: each access holds its file under
// an exclusive lock from the read to the end of the write, waiting at most
// about 1.5 s for another holder, so concurrent writers lose no section.
// A write replaces the file whole (a new file renamed over it), so a kill or
// a full disk midway leaves the old file or the new one.
// Files are read within the INI loader's size limit; every write is checked.
//
// One thread at a time per object; any number of processes.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "os/file_stream.h"

namespace project {

using core::UString;

inline constexpr char16_t kNewProjectKey[] = u"NewProject";
inline constexpr uint32_t kExtraDataFileCount = 127;

class TXylProjectExtraData : public core::TRefObject {
 public:
  // Tries to open a held file this often, 100 ms apart.
  static constexpr int32_t kOpenAttempts = 16;
  static constexpr uint32_t kOpenRetryMs = 100;

  // Keeps Folder and makes it with every missing parent (a failure shows in
  // the first access).
  explicit TXylProjectExtraData(const UString& Folder);
  const UString& GetFolder() const { return Folder_; }

  // The stored folder; empty when none is stored or the file cannot be read.
  UString GetFileListPath(const UString& ProjectPath);
  // Stores Folder; true when it was written, false when the file could not
  // be opened, read or written, or when Folder holds a CR, LF or NUL, which
  // one INI value cannot (nothing is changed then).
  bool SetFileListPath(const UString& ProjectPath, const UString& Folder);

  // The data file and section name of a project path.
  UString DataFileOf(const UString& ProjectPath) const;
  static UString SectionOf(const UString& ProjectPath);

 private:
  // Opens the key's file locked and loads it into Document; nil on failure.
  core::TRef<os::TFileStream> OpenLocked(const UString& ProjectPath, ini::TIniFile* Document);

  UString Folder_;
};

}  // namespace project
