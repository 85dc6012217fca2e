#include "publish/builder/runtime_closure.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace publish {

namespace {

constexpr uint32_t kPtDynamic = 2;
constexpr uint32_t kPtLoad = 1;
constexpr int64_t kDtNull = 0, kDtNeeded = 1, kDtStrtab = 5, kDtRpath = 15, kDtRunpath = 29;
// What a library file may be at most: far above any real one, small
// enough that reading it whole costs nothing unexpected.
constexpr uintmax_t kMaxElfBytes = uintmax_t(1) << 31;

template <typename T>
bool ReadAt(const std::string& Bytes, uint64_t Offset, T& Value) {
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) return false;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return true;
}

struct TSegment {
  uint64_t Offset, VirtualAddress, FileSize;
};

// The file offset of a virtual address inside a loaded segment.
bool FileOffsetOf(const std::vector<TSegment>& Loads, uint64_t Address, uint64_t& Offset) {
  for (const TSegment& S : Loads)
    if (Address >= S.VirtualAddress && Address - S.VirtualAddress < S.FileSize) {
      Offset = S.Offset + (Address - S.VirtualAddress);
      return true;
    }
  return false;
}

bool Fail(std::string& Error, const std::string& Path, const char* Why) {
  Error = Path + ": " + Why;
  return false;
}

bool ReadWhole(const std::string& Path, std::string& Bytes, std::string& Error) {
  std::error_code Code;
  const uintmax_t Size = std::filesystem::file_size(Path, Code);
  if (Code) return Fail(Error, Path, "cannot be read");
  if (Size > kMaxElfBytes) return Fail(Error, Path, "is too large for a library");
  std::ifstream In(Path, std::ios::binary);
  if (!In) return Fail(Error, Path, "cannot be opened");
  // One read of the whole file (a library is read at every build: character
  // by character it costs seconds in a checked build).
  Bytes.resize(size_t(Size));
  In.read(Bytes.data(), std::streamsize(Size));
  if (In.gcount() != std::streamsize(Size)) return Fail(Error, Path, "changed while it was read");
  return true;
}

}  // namespace

bool ReadElfNeeded(const std::string& Path, std::vector<std::string>& Needed, std::string& Error,
                   std::vector<std::string>* SearchFolders) {
  Needed.clear();
  if (SearchFolders) SearchFolders->clear();
  std::string B;
  if (!ReadWhole(Path, B, Error)) return false;
  if (B.size() < 64 || std::memcmp(B.data(), "\x7f" "ELF", 4) != 0) return Fail(Error, Path, "is no ELF file");
  if (B[4] != 2 || B[5] != 1) return Fail(Error, Path, "is no 64-bit little-endian ELF file");
  uint64_t PhOff = 0;
  uint16_t PhEntSize = 0, PhNum = 0;
  if (!ReadAt(B, 0x20, PhOff) || !ReadAt(B, 0x36, PhEntSize) || !ReadAt(B, 0x38, PhNum) || PhEntSize < 56)
    return Fail(Error, Path, "has a damaged header");
  std::vector<TSegment> Loads;
  uint64_t DynOff = 0, DynSize = 0;
  bool HasDynamic = false;
  for (uint16_t I = 0; I < PhNum; ++I) {
    const uint64_t At = PhOff + uint64_t(I) * PhEntSize;
    if (At < PhOff) return Fail(Error, Path, "has a damaged program header");
    uint32_t Type = 0;
    TSegment S{};
    if (!ReadAt(B, At, Type) || !ReadAt(B, At + 8, S.Offset) || !ReadAt(B, At + 16, S.VirtualAddress) ||
        !ReadAt(B, At + 32, S.FileSize))
      return Fail(Error, Path, "has a damaged program header");
    if (Type == kPtLoad) Loads.push_back(S);
    if (Type == kPtDynamic) {
      HasDynamic = true;
      DynOff = S.Offset;
      DynSize = S.FileSize;
    }
  }
  if (!HasDynamic) return true;
  if (DynOff > B.size() || B.size() - DynOff < DynSize) return Fail(Error, Path, "has a damaged dynamic section");
  std::vector<uint64_t> NameOffsets, PathOffsets;
  uint64_t StrTab = 0;
  bool HasStrTab = false;
  for (uint64_t At = DynOff; At + 16 <= DynOff + DynSize; At += 16) {
    int64_t Tag = 0;
    uint64_t Value = 0;
    ReadAt(B, At, Tag);
    ReadAt(B, At + 8, Value);
    if (Tag == kDtNull) break;
    if (Tag == kDtNeeded) NameOffsets.push_back(Value);
    if (Tag == kDtRpath || Tag == kDtRunpath) PathOffsets.push_back(Value);
    if (Tag == kDtStrtab) {
      StrTab = Value;
      HasStrTab = true;
    }
  }
  if (NameOffsets.empty() && PathOffsets.empty()) return true;
  uint64_t StrOff = 0;
  if (!HasStrTab || !FileOffsetOf(Loads, StrTab, StrOff)) return Fail(Error, Path, "has no readable string table");
  auto StringAt = [&](uint64_t Offset, std::string& Text) {
    const uint64_t At = StrOff + Offset;
    if (At < StrOff || At >= B.size()) return false;
    const void* End = std::memchr(B.data() + At, 0, B.size() - At);
    if (!End) return false;
    Text.assign(B.data() + At, size_t(static_cast<const char*>(End) - (B.data() + At)));
    return true;
  };
  for (uint64_t Name : NameOffsets) {
    std::string Text;
    if (!StringAt(Name, Text)) return Fail(Error, Path, "names a library outside the file");
    // A soname is a plain file name: an empty one or a path is a damaged file
    // (and would name something else than a library to pack).
    if (Text.empty() || Text.find('/') != std::string::npos || Text == "." || Text == "..")
      return Fail(Error, Path, "names a library that is no file name");
    Needed.push_back(Text);
  }
  const std::string Origin = std::filesystem::path(Path).parent_path().string();
  for (uint64_t Offset : PathOffsets) {
    std::string Text;
    if (!StringAt(Offset, Text)) return Fail(Error, Path, "names a library folder outside the file");
    if (!SearchFolders) continue;
    std::istringstream Parts(Text);
    for (std::string Folder; std::getline(Parts, Folder, ':');) {
      for (const char* Token : {"${ORIGIN}", "$ORIGIN"})
        for (size_t At; (At = Folder.find(Token)) != std::string::npos;)
          Folder.replace(At, std::strlen(Token), Origin);
      if (!Folder.empty()) SearchFolders->push_back(Folder);
    }
  }
  return true;
}

bool IsTargetSystemLibrary(const std::string& Soname) {
  // The C library family with its loader, the C++ runtime, and what every
  // minimal Debian-like system holds besides (its package tools need them).
  static const std::set<std::string> kBase = {
      "libc.so.6",       "libm.so.6",       "libdl.so.2",        "libpthread.so.0", "librt.so.1",
      "libresolv.so.2",  "libutil.so.1",    "libanl.so.1",       "libmvec.so.1",    "ld-linux-x86-64.so.2",
      "libstdc++.so.6",  "libgcc_s.so.1",   "libz.so.1",         "liblzma.so.5",    "libzstd.so.1",
      "libbz2.so.1.0",   "liblz4.so.1",     "libselinux.so.1",   "libpcre2-8.so.0", "libcrypt.so.1",
      "libacl.so.1",     "libattr.so.1",    "libgcrypt.so.20",   "libgpg-error.so.0", "libsystemd.so.0",
      "libcap.so.2",     "libmd.so.0",
  };
  if (kBase.count(Soname)) return true;
  // The GL driver family: a packed copy would not match the target's driver.
  static const char* const kDriverPrefixes[] = {"libGL.so",     "libEGL.so",   "libGLX.so",   "libGLX_",
                                                "libGLdispatch.so", "libOpenGL.so", "libGLESv1", "libGLESv2",
                                                "libgbm.so",    "libdrm",      "libglapi.so"};
  for (const char* Prefix : kDriverPrefixes)
    if (Soname.rfind(Prefix, 0) == 0) return true;
  // What the driver itself runs on (the X and Wayland client libraries and
  // theirs): the target's driver needs the target's copies, which a packed
  // older copy placed first on the player's path would shadow.
  // Exactly those: other X extension libraries (FFmpeg's screen grabber
  // needs libxcb-shape, say) are not the driver's and travel with the show.
  static const std::set<std::string> kDriverClients = {
      "libX11.so.6",         "libX11-xcb.so.1",       "libXext.so.6",       "libXfixes.so.3",
      "libXxf86vm.so.1",     "libxcb.so.1",           "libxcb-dri2.so.0",   "libxcb-dri3.so.0",
      "libxcb-glx.so.0",     "libxcb-present.so.0",   "libxcb-randr.so.0",  "libxcb-shm.so.0",
      "libxcb-sync.so.1",    "libxcb-xfixes.so.0",    "libxshmfence.so.1",  "libXau.so.6",
      "libXdmcp.so.6",       "libbsd.so.0",           "libexpat.so.1",      "libwayland-client.so.0",
      "libwayland-server.so.0", "libffi.so.8"};
  return kDriverClients.count(Soname) > 0;
}

std::vector<std::string> SystemLibraryFolders() {
  return {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib",
          "/usr/local/lib"};
}

bool CollectLibraryClosure(const std::vector<std::string>& Roots, const std::vector<std::string>& Folders,
                           std::vector<TPackedLibrary>& Libraries, std::string& Error) {
  Libraries.clear();
  std::set<std::string> Seen;
  std::vector<std::string> Files(Roots.begin(), Roots.end());
  for (size_t I = 0; I < Files.size(); ++I) {
    std::vector<std::string> Needed, Own;
    if (!ReadElfNeeded(Files[I], Needed, Error, &Own)) return false;
    // The file's own search folders first, as the loader takes them.
    std::vector<std::string> Search = Own;
    Search.insert(Search.end(), Folders.begin(), Folders.end());
    for (const std::string& Name : Needed) {
      if (IsTargetSystemLibrary(Name) || !Seen.insert(Name).second) continue;
      // A name with a folder in it is no soname a loader searches for.
      if (Name[0] == '.')
        return Fail(Error, Files[I], ("needs the library \"" + Name + "\", which is no plain name").c_str());
      std::string Found;
      for (const std::string& Folder : Search) {
        std::error_code Code;
        const std::filesystem::path Candidate = std::filesystem::path(Folder) / Name;
        if (!std::filesystem::is_regular_file(Candidate, Code)) continue;
        Found = std::filesystem::canonical(Candidate, Code).string();
        if (!Code) break;
        Found.clear();
      }
      if (Found.empty()) return Fail(Error, Files[I], ("needs " + Name + ", which is in no library folder").c_str());
      Libraries.push_back({Name, Found});
      Files.push_back(Found);
    }
  }
  return true;
}

}  // namespace publish
