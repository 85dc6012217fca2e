/*
 * Keeps deflated copies of files in a cache folder and hands back where the raw bytes lie in the
 * kept file. PackedRuntimeEntry stats the source once and uses that result for both the entry's
 * name and the plain size every later step is held to. ReadSoundEntry then decides between reuse,
 * which only renews the entry's time, and MakeEntry, which reads the source once while hashing and
 * deflating it. The header goes in last, because its digest, count and CRC are known only when the
 * data is through. Old entries are swept only after a new one was made.
 */
#include "publish/builder/runtime_pack_cache.h"

#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/deflate_stream.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "player/starter/sha256.h"

namespace publish {

namespace {

// Entry layout: the magic, the plain bytes' digest (64 hex digits), then
// little-endian the plain size, the deflated size and the CRC-32 of the
// deflated bytes, then those bytes.
constexpr char kMagic[8] = {'X', 'Y', 'L', 'R', 'T', 'P', 'K', '1'};
// 92 bytes: the digest starts at 8, the plain size at 72, the deflated size at 80, the CRC at 88.
// EncodeHeader and ReadSoundEntry hold these offsets as plain numbers, so a layout change must
// touch both.
constexpr int64_t kHeaderSize = 8 + 64 + 8 + 8 + 4;
constexpr auto kUnusedLifetime = std::chrono::hours(24 * 30);
constexpr size_t kChunk = size_t(1) << 20;

struct THeader {
  std::string Digest;
  int64_t PlainSize = 0;
  int64_t Count = 0;
  uint32_t Crc = 0;
};

void PutLE(uint8_t* P, uint64_t V, int Bytes) {
  for (int I = 0; I < Bytes; ++I) P[I] = uint8_t(V >> (8 * I));
}
uint64_t GetLE(const uint8_t* P, int Bytes) {
  uint64_t V = 0;
  // Each byte is widened before the shift; as an int it could not be shifted by 32 or more.
  for (int I = 0; I < Bytes; ++I) V |= uint64_t(P[I]) << (8 * I);
  return V;
}

std::vector<uint8_t> EncodeHeader(const THeader& H) {
  std::vector<uint8_t> B(kHeaderSize, 0);
  std::memcpy(B.data(), kMagic, sizeof kMagic);
  // An empty digest leaves 64 zero bytes. ReadSoundEntry takes only hex digits there, so a
  // placeholder header never passes for a finished one.
  std::memcpy(B.data() + 8, H.Digest.data(), std::min<size_t>(64, H.Digest.size()));
  PutLE(B.data() + 72, uint64_t(H.PlainSize), 8);
  PutLE(B.data() + 80, uint64_t(H.Count), 8);
  PutLE(B.data() + 88, H.Crc, 4);
  return B;
}

// The entry's name: the file's identity as the file system tells it.
std::string EntryName(const std::string& Native, const struct stat& S) {
  // The zero bytes keep neighbouring fields apart: size 12 with time 3 and size 1 with time 23
  // give different keys.
  const std::string Key = Native + '\0' + std::to_string(S.st_size) + '\0' + std::to_string(S.st_mtim.tv_sec) + '.' +
                          std::to_string(S.st_mtim.tv_nsec) + '\0' + std::to_string(S.st_ino) + '\0' +
                          std::to_string(S.st_dev);
  // RemoveUnusedEntries picks files by this extension, so the two must change together.
  return starter::Sha256Hex(Key.data(), Key.size()).substr(0, 32) + ".deflate";
}

// The header of a kept entry whose deflated bytes are whole; false for a
// missing, cut or damaged one.
bool ReadSoundEntry(const std::string& Path, int64_t PlainSize, THeader& H) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  uint8_t B[kHeaderSize];
  if (!In.read(reinterpret_cast<char*>(B), kHeaderSize)) return false;
  if (std::memcmp(B, kMagic, sizeof kMagic) != 0) return false;
  H.Digest.assign(reinterpret_cast<const char*>(B + 8), 64);
  for (char C : H.Digest)
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
  H.PlainSize = int64_t(GetLE(B + 72, 8));
  H.Count = int64_t(GetLE(B + 80, 8));
  H.Crc = uint32_t(GetLE(B + 88, 4));
  std::error_code E;
  const auto Size = std::filesystem::file_size(Path, E);
  // The length must match exactly: 1000 deflated bytes need a file of 1092. The sign of Count is
  // tested before it is cast to unsigned.
  if (E || H.PlainSize != PlainSize || H.Count < 0 || uint64_t(H.Count) + kHeaderSize != Size) return false;
  uLong Crc = crc32(0L, Z_NULL, 0);
  std::vector<char> Buffer(kChunk);
  int64_t Left = H.Count;
  while (Left > 0) {
    const std::streamsize Want = std::streamsize(std::min<int64_t>(Left, int64_t(Buffer.size())));
    if (!In.read(Buffer.data(), Want)) return false;
    Crc = crc32(Crc, reinterpret_cast<const Bytef*>(Buffer.data()), uInt(Want));
    Left -= Want;
  }
  return uint32_t(Crc) == H.Crc;
}

// A stream that passes what is written on to Dest and keeps the CRC-32 and
// the count of it.
class TChecksumWriter final : public core::TStream {
 public:
  explicit TChecksumWriter(core::TStream* Dest) : Dest_(Dest) {}
  int64_t GetPosition() override { return Count_; }
  // Seeking and reading do nothing, since the sum and count hold only for bytes passed on in
  // order.
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return Count_; }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan, int32_t, int32_t) override { return 0; }
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    const int32_t Written = Dest_->Write(Buffer, Offset, Count);
    // Only what Dest took is summed and counted, so both describe the bytes handed on.
    Crc_ = crc32(Crc_, reinterpret_cast<const Bytef*>(Buffer.data() + Offset), uInt(Written));
    Count_ += Written;
    return Written;
  }
  uint32_t Crc() const { return uint32_t(Crc_); }
  int64_t Count() const { return Count_; }

 private:
  // Not owned. MakeEntry declares Save before the writer, so the file outlives it.
  core::TStream* Dest_;
  uLong Crc_ = crc32(0L, Z_NULL, 0);
  int64_t Count_ = 0;
};

// Deflates File into the entry Path, computing the plain bytes' digest on
// the way.
THeader MakeEntry(const UString& File, const std::string& Native, const std::string& Path, int64_t PlainSize) {
  std::ifstream In(Native, std::ios::binary);
  if (!In) throw core::TCommonException("The file " + Native + " cannot be read");
  os::TFileSave Save(os::FromNativePath(Path));
  THeader H;
  H.PlainSize = PlainSize;
  const std::vector<uint8_t> Placeholder = EncodeHeader(H);
  // Written straight to the file, past the checksum writer, so that the CRC and count cover the
  // deflated bytes alone.
  Save.File()->WriteData(Placeholder.data(), int32_t(Placeholder.size()));
  auto Checksum = core::New<TChecksumWriter>(Save.File());
  auto Deflater = core::New<core::TDeflateStream>(Checksum.Get(), int8_t(-1));
  starter::TSha256 Hash;
  std::vector<char> Buffer(kChunk);
  int64_t Read = 0;
  // The last, short read fails but still delivers bytes, hence the gcount test. A file of 2.5 MiB
  // gives two full chunks, then half a chunk, then nothing, which ends the loop.
  while (In.read(Buffer.data(), std::streamsize(Buffer.size())) || In.gcount() > 0) {
    const int32_t N = int32_t(In.gcount());
    Hash.Add(Buffer.data(), size_t(N));
    Deflater->WriteData(Buffer.data(), N);
    Read += N;
  }
  // PlainSize comes from the earlier stat, so a file that grew or shrank since then raises here,
  // before the commit.
  if (In.bad() || Read != PlainSize)
    throw core::TCommonException("The file " + core::UTF16ToUTF8(File) + " changed while it was packed");
  // The deflater holds bytes back until Finish, so the count and CRC may be read only after it.
  Deflater->Finish();
  H.Digest = Hash.HexDigest();
  H.Count = Checksum->Count();
  H.Crc = Checksum->Crc();
  const std::vector<uint8_t> Header = EncodeHeader(H);
  Save.File()->SetPosition(0);
  Save.File()->WriteData(Header.data(), int32_t(Header.size()));
  Save.Commit();
  return H;
}

// Removes the entries of Folder unused for the lifetime (a use renews an
// entry's time); never follows a link.
void RemoveUnusedEntries(const std::string& Folder) {
  std::error_code E;
  const auto Now = std::filesystem::file_time_type::clock::now();
  for (const auto& Item : std::filesystem::directory_iterator(Folder, E)) {
    // is_regular_file follows links, so a link to a file passes it and needs the second test.
    if (Item.path().extension() != ".deflate" || !Item.is_regular_file(E) || Item.is_symlink(E)) continue;
    const auto Time = Item.last_write_time(E);
    // An entry whose time cannot be read stays.
    if (!E && Now - Time > kUnusedLifetime) std::filesystem::remove(Item.path(), E);
  }
}

}  // namespace

TPackedRuntimeEntry PackedRuntimeEntry(const UString& Folder, const UString& File) {
  const std::string Native = os::ToNativePath(File);
  struct stat S;
  if (::stat(Native.c_str(), &S) != 0 || !S_ISREG(S.st_mode))
    throw core::TCommonException("The file " + core::UTF16ToUTF8(File) + " cannot be read");
  std::string Base = os::ToNativePath(Folder);
  if (!Base.empty() && Base.back() != '/') Base += '/';
  if (!os::ForceDirectories(os::FromNativePath(Base)))
    throw core::TCommonException("The folder " + Base + " cannot be made");
  const std::string Path = Base + EntryName(Native, S);
  THeader H;
  if (ReadSoundEntry(Path, int64_t(S.st_size), H)) {
    std::error_code E;
    // A failure to renew the time is ignored: the entry is still usable and merely ages sooner.
    std::filesystem::last_write_time(Path, std::filesystem::file_time_type::clock::now(), E);
  } else {
    H = MakeEntry(File, Native, Path, int64_t(S.st_size));
    RemoveUnusedEntries(Base);
  }
  TPackedRuntimeEntry Entry;
  Entry.Path = os::FromNativePath(Path);
  Entry.Offset = kHeaderSize;
  Entry.Count = H.Count;
  Entry.PlainSize = H.PlainSize;
  Entry.Digest = H.Digest;
  return Entry;
}

}  // namespace publish
