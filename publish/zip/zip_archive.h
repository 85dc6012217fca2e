// ZIP archives: reading the central directory into an archive's item tree,
// extracting marked items through the call-back, and updating an archive in
// place (entries deleted or replaced are cut out of the stream, new entries
// appended, a new central directory written).
//
// The archive works on a stream its caller opens and frees. All reading and
// writing goes through 1 MiB buffers.
//
// Limits: there is no ZIP64. An entry of 4 GiB or more, an archive of more
// than 65535 entries, or offsets and sizes that reach 4 GiB cannot be
// written: Update raises EArchiveError and leaves the stream as it was.
// Reading refuses, with EArchiveError, an archive whose end record or
// central directory carries ZIP64 markers (0xFFFF counts with a ZIP64
// locator, 0xFFFFFFFF sizes or offsets) or holds more than 65535 entries; a
// ZIP64 extra field of a local header whose central values fit is simply
// skipped. Names and comments of more than 65535 bytes cannot be written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pack_method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "publish/zip/arch_items.h"
#include "publish/zip/arch_streams.h"
#include "publish/zip/entry_packers.h"
#include "publish/zip/unpack_streams.h"

namespace publish {

constexpr int32_t ZipBufferSize = 1048576;
constexpr int32_t ZipMaxEntries = 65535;
constexpr int64_t ZipMaxSize = 0xFFFFFFFFll;  // sizes and offsets stay below this

// Method numbers.
constexpr uint16_t zmStored = 0;
constexpr uint16_t zmDeflated = 8;

// General purpose flag bits.
constexpr uint16_t zfEnciphered = 0x0001;
constexpr uint16_t zfDataDescriptor = 0x0008;
constexpr uint16_t zfUtf8 = 0x0800;

// A block of the stream.
class TZipSimpleItem : public core::TRefObject {
 public:
  int64_t Offset = 0;
  int64_t Size = 0;
};

// One directory entry.
class TZipItem : public TZipSimpleItem {
 public:
  TArchItem* Item = nullptr;  // borrowed from the archive's tree
  int64_t LocalHeaderOffset = 0;
  uint16_t Method = 0;
  uint8_t HostSystem = 0;
  uint16_t Flags = 0;
  std::string Name;  // as stored in the archive, '/' separators
  uint32_t Crc = 0;
  uint16_t Time = 0, Date = 0;  // MS-DOS time and date
  // Host 3 only: the POSIX mode, the high half of the external attributes
  // (a new entry: the permission bits of an executable source; an entry
  // read: the file type bits too). 0 otherwise.
  uint32_t UnixMode = 0;
  // The external attributes as read.
  uint32_t ExternalAttributes = 0;
  // Repair scan only: the local header left the sizes to a data descriptor
  // that never came (a cut archive), so the data cannot be told; extracting
  // it is a header error.
  bool SizesMissing = false;
};

// The directory of one archive and the records of the format.
class TZipStructure : public TZipSimpleItem {
 public:
  using TLookup = std::function<TArchItem*(const UString& Path, bool Folder)>;

  std::vector<core::TRef<TZipItem>> Items;
  int64_t DirOffset = -1;  // -1 after a repair scan
  int64_t DirSize = 0;     // bytes from the directory to the end of the stream
  TArchiveCallBack* Callback = nullptr;
  bool Utf8Names = false;
  UString Comment;
  char Separator = '/';
  TLookup LookupItem;  // the archive sets it
  // Called before a repair scan rebuilds the entries, to drop the items a
  // failed directory parse made.
  std::function<void()> ClearTree;

  // Reads the directory of Stream (a stream of size 0 gives no entries). A
  // damaged directory is rebuilt by the repair scan of the local headers;
  // the ZIP64 refusals and an abort pass on.
  virtual void Read(core::TStream* Stream);
  // Writes the directory and the end record at Stream's position.
  virtual void Write(core::TStream* Stream);

  // Host system and external attributes to item attributes.
  virtual uint16_t HostAttributes(uint8_t Host, uint32_t External);
  virtual void SeekDirectory();
  virtual int64_t FindEndRecord();
  virtual void ParseDirectory();
  virtual int32_t BuildEndRecord(uint8_t* Buffer, int32_t Room);
  virtual void WriteExtra(uint8_t*) {}
  virtual int32_t GetExtraLength() { return 0; }
  virtual TZipItem* AddItem(TArchItem* Item);
  // The 30 bytes and the name of the local header of Entry; answers the length.
  virtual int32_t BuildLocalHeader(const TZipItem& Entry, std::vector<uint8_t>& Into);
  virtual int64_t GetDirectorySize() { return int64_t(Items.size()) * 46 + 22; }
  virtual uint16_t GetVersionNeeded() { return 20; }

  // The name of a path as written (UTF-8 or OEM; '/' separators); raises
  // EArchiveError for one of more than 65535 bytes.
  std::string EncodeName(const UString& Path) const;
  UString DecodeText(const uint8_t* Bytes, int32_t Count, uint16_t Flags) const;

 protected:
  void Dispose() override;

 private:
  void RepairScan();
  void ReadAt(int64_t Position, int32_t Count);
  TZipItem* AddEntry(const UString& Path, bool Folder);
  void Report(int64_t Position);

  core::TStream* Stream_ = nullptr;
  std::vector<uint8_t> Buffer_;
  int32_t BufferFill_ = 0;
  int64_t StreamSize_ = 0;
  int64_t DirEnd_ = 0;
  uint16_t EndRecordCount_ = 0;
  bool Zip64Locator_ = false;
};

// The structure class of new archives (replaceable).
using TZipStructureClass = core::TRef<TZipStructure> (*)();
extern TZipStructureClass ZipStructureClass;

// The traditional ZIP cipher over the archive stream: consumes the 12-byte
// encryption header on the first read, then deciphers what it reads. A
// wrong password goes unnoticed here: the CRC check finds it.
class TZipPasswordStream : public TCrc32Stream {
 public:
  TZipPasswordStream(core::TStream* Target, const std::string& Password, uint8_t Check);

  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // The position in the archive stream of the next byte deciphered. The
  // cipher runs forwards only: moving elsewhere raises EArchiveError.
  int64_t GetPosition() override { return DataPos_; }
  void SetPosition(int64_t Position) override;
  // The check byte of the header matched.
  bool CheckPassed() const { return CheckPassed_; }

 private:
  void UpdateKeys(uint8_t Plain);
  uint8_t DecipherByte(uint8_t C);

  uint32_t Keys_[3];
  uint8_t Check_;
  bool HeaderRead_ = false;
  bool CheckPassed_ = false;
  int64_t DataPos_ = 0;
};

class TZipArchive : public TArchive {
 public:
  TZipArchive();

  // The password of enciphered entries (the system supplies none).
  std::string Password;

  // Packing on worker threads: with OpenSource set and PackThreads above 1,
  // Update packs up to PackThreads new entries at once, each read through
  // OpenSource on a worker (entry_packers.h), and writes them in their
  // order: the same bytes as packing them one by one through the
  // call-back's Source, which is not asked then. OnPackEntry is called on
  // the updating thread as each new entry's writing begins (an abort set
  // there is heeded at once). At most PackBytesInFlight packed bytes wait
  // for writing.
  TEntrySourceOpener OpenSource;
  int32_t PackThreads = 1;
  int64_t PackBytesInFlight = TEntryPackers::DefaultBytesInFlight;
  std::function<void(TArchItem* Item)> OnPackEntry;

  core::TStream* GetStream() override { return Stream_; }
  void SetStream(core::TStream* Stream) override { Stream_ = Stream; }
  UString GetFileName() override { return FileName_; }
  // Not supported: "Zip Files are not supported, use Streams".
  void SetFileName(const UString& Name) override;
  TArchItem* AddItem(const UString& Path, int64_t Size) override;
  // As AddItem; an executable source gives its POSIX mode (0: none).
  TArchItem* AddFileItem(const UString& Path, int64_t Size, uint32_t UnixMode);
  void Open() override;
  void Extract() override;
  // Level 0 stores new entries, 1 to 5 deflate them. On any failure the
  // stream is put back as it was and the error raised.
  void Update(int32_t Level) override;
  void Clear() override;

  TZipStructure* Structure() const { return Dir_.Get(); }
  // The structure's item lookup: a folder, or a new file item.
  TArchItem* FindOrAddPath(const UString& Path, bool Folder);

 protected:
  void Dispose() override;

 private:
  void ExtractEntry(TZipItem& Entry, int64_t& Processed);
  void WriteEntries(TZipStructure& NewDir, int32_t Level, int64_t& Processed);
  // The packed data of new entry Index, from the workers, at the stream's position.
  void WritePackedEntry(TEntryPackers& Packers, size_t Index, int64_t& Processed);
  void CheckLimits() const;
  core::TRef<TZipStructure> NewStructure();

  core::TStream* Stream_ = nullptr;
  UString FileName_;
  core::TRef<TZipStructure> Dir_;
  TUnpackStreamClass Unpackers_[4] = {};  // methods 0, 8, 9, 12
  core::TPackStreamClass Packers_[4] = {};
  std::vector<uint8_t> Work_;
};

// MS-DOS date and time of a system time, and back (all three times of an
// item take the one value; no milliseconds).
void ToDosTime(const core::TSystemTime& T, uint16_t& Date, uint16_t& Time);
core::TSystemTime FromDosTime(uint16_t Date, uint16_t Time);

}  // namespace publish
