// Shared helpers of the INI tests: documents from text literals and back.
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"
#include "os/special_folders.h"

namespace ini::testing_support {

inline core::TByteString Bytes(const std::string& Text) { return BytesOf(Text.data(), int32_t(Text.size())); }

inline std::string Text(const core::TByteString& Bytes) { return std::string(Bytes.View()); }

inline core::TRef<TIniFile> Load(const std::string& Text) {
  auto doc = core::New<TIniFile>();
  doc->LoadFromBytes(Bytes(Text));
  return doc;
}

// A folder of its own in the temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    // The system's temporary folder, where the editor keeps its undo files too.
    Path = core::UTF16ToUTF8(os::GetTempFolder(true)) + "xyl_ini_XXXXXX";
    if (!mkdtemp(Path.data())) Path.clear();
  }
  ~TTempDir() { std::system(("chattr -R -i '" + Path + "' 2>/dev/null; rm -rf '" + Path + "'").c_str()); }
  std::string File(const std::string& Name) const { return Path + "/" + Name; }
  int32_t EntryCount() const {
    int32_t n = 0;
    if (DIR* d = opendir(Path.c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
  std::string Path;
};

// The document's text without a byte-order mark (unless its first line begins with U+FEFF or FF FE).
inline std::string Saved(TIniFile* Doc) { return Text(Doc->SaveToBytes(false)); }

}  // namespace ini::testing_support
