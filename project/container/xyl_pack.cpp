/*
 * Appends entries to a new container file and closes it with their structure and a trailer.
 * AddFile opens a file and hands it to AddStream; AddStream and AddPacked both note the output
 * position, move the bytes through CopyChunks and let RecordEntry enter offset and length in
 * Struc_. Finish sends the structure itself through AddStream, so it must come after the last
 * entry. Save_ is the shared state: once Finish or Abandon clears it, Output raises.
 */
#include "project/container/xyl_pack.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/deflate_stream.h"
#include "core/stream_utils.h"
#include "core/text_loading.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "platform/kernel/file_io.h"
#include "project/container/xyl_unpack.h"

namespace project {

namespace {

// The level code of zlib's default level in the deflate writer's table.
constexpr int8_t kDefaultLevel = -1;

// Puts the stream back where it was however the copy ends.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(core::TStream* Stream) : Stream_(Stream), Position_(Stream->GetPosition()) {}
  ~TPositionKeeper() {
    try {
      Stream_->SetPosition(Position_);
    } catch (const core::TCommonException&) {
      // The copy's own failure is the one that is reported.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  core::TStream* Stream_;
  int64_t Position_;
};

}  // namespace

// Save_ is declared before Struc_ and so built first: when the file cannot be made, no raw Struc_
// pointer exists yet that Dispose would have to free.
TXylPack::TXylPack(const core::UString& FileName, const core::UString& VersionText, int32_t Mode)
    : Save_(std::make_unique<os::TFileSave>(FileName)),
      Struc_(core::Create<ini::TIniFile>()),
      VersionText_(VersionText),
      FileName_(FileName),
      Key_(ContainerKey),
      Mode_(Mode) {}

void TXylPack::Dispose() {
  if (Save_) {
    try {
      Finish();
    } catch (const core::TCommonException&) {
      Abandon();
    }
  }
  core::FreeAndNilObj(Struc_);
  TRefObject::Dispose();
}

core::TStream* TXylPack::Output() const {
  if (!Save_ || !Save_->File()) throw core::EStreamError("The container is finished");
  return Save_->File();
}

int64_t TXylPack::CopyChunks(core::TStream* Source, core::TStream* Dest, int64_t Count, int32_t ChunkSize) {
  // At least one byte, at most ChunkSize: a Count of 0 gives 1, 100 gives 100, 100000 with chunks
  // of 32768 gives 32768. The size also limits each kernel copy.
  std::vector<uint8_t> memory(size_t(std::clamp<int64_t>(Count, 1, ChunkSize)));
  uint8_t* buffer = memory.data();
  // From file to file the kernel copies each chunk itself: one copy in one
  // call, where a read into the buffer and a write out of it copy twice.
  auto* fromFile = dynamic_cast<os::TFileStream*>(Source);
  auto* toFile = dynamic_cast<os::TFileStream*>(Dest);
  // A deflater or cipher on either side fails its cast, so only bytes copied unchanged take the
  // kernel's way.
  bool inKernel = fromFile && toFile && fromFile->Handle() != os::INVALID_HANDLE_VALUE &&
                  toFile->Handle() != os::INVALID_HANDLE_VALUE;
  const int64_t total = Count;
  int64_t written = 0;
  while (Count > 0) {
    if (OnProgress) {
      bool cancel = false;
      OnProgress(this, written, total, cancel);
      if (cancel) return written;
    }
    const int32_t chunk = int32_t(std::min<int64_t>(Count, int64_t(memory.size())));
    int32_t read = 0, put = 0;
    if (inKernel) {
      const int64_t n = platform::CopyInKernel(int(fromFile->Handle()), int(toFile->Handle()), size_t(chunk));
      // Here errno must still be the copy's own. Count is above zero, so the result falls short of
      // the total and the callers answer nil.
      if (n < 0 && !platform::CopyInKernelRefused(errno)) return written;  // as a short write
      if (n > 0) read = put = int32_t(n);
      // Refused, or nothing copied: the buffer decides (an end reads nothing there too).
      else inKernel = false;
    }
    // Not an else: the chunk the kernel refused is copied through the buffer in the same pass, as
    // are all later ones.
    if (!inKernel) {
      read = Source->ReadData(buffer, chunk);
      if (read <= 0) break;
      put = Dest->WriteData(buffer, read);
    }
    TotalRead += read;
    Count -= read;
    written += std::max(put, 0);
    // A short write ends the copy, so read and written bytes differ in the last chunk at most.
    if (put < read) return written;
  }
  if (OnProgress) {
    bool ignored = false;
    OnProgress(this, written, total, ignored);
  }
  return written;
}

ini::TIniSection* TXylPack::AddStream(core::TStream* Source, const core::UString& Name, int32_t Method) {
  core::TStream* out = Output();
  TPositionKeeper keep(Source);
  Source->SetPosition(0);
  const int64_t start = out->GetPosition();

  core::TRef<core::TDeflateStream> deflater;
  if (Method == pmDeflate) deflater = core::New<core::TDeflateStream>(out, kDefaultLevel);
  core::TRef<core::TCryptStream> cipher;
  if (Method == pmCrypt) cipher = core::New<core::TCryptStream>(Source, false, Key_);
  core::TStream* reader = cipher ? static_cast<core::TStream*>(cipher.Get()) : Source;
  // Counted before deflation; a negative remainder becomes 0.
  const int64_t count = std::max<int64_t>(0, cipher ? cipher->GetSize() : Source->GetSize() - Source->GetPosition());

  if (CopyChunks(reader, deflater ? static_cast<core::TStream*>(deflater.Get()) : out, count,
                 cipher ? CipherBufferSize : CopyBufferSize) != count)
    return nullptr;
  // The deflater's last bytes must be out before RecordEntry takes the length from the output's
  // position.
  if (deflater) deflater->Finish();
  return RecordEntry(Name, start, Method);
}

ini::TIniSection* TXylPack::AddPacked(core::TStream* Source, int64_t Offset, int64_t Count, const core::UString& Name,
                                      int32_t Method) {
  core::TStream* out = Output();
  TPositionKeeper keep(Source);
  // Subtracting avoids the overflow Offset + Count could cause: with 100 bytes, Offset 60 and
  // Count 50, 50 exceeds 40 and nothing is written.
  if (Offset < 0 || Count < 0 || Offset > Source->GetSize() || Count > Source->GetSize() - Offset) return nullptr;
  Source->SetPosition(Offset);
  const int64_t start = out->GetPosition();
  if (CopyChunks(Source, out, Count, CopyBufferSize) != Count) return nullptr;
  return RecordEntry(Name, start, Method);
}

ini::TIniSection* TXylPack::RecordEntry(const core::UString& Name, int64_t Start, int32_t Method) {
  core::TStream* out = Output();
  const int64_t start = Start;
  // Names that escape alike, such as "[a" and "<a", share a section: the later entry replaces the
  // earlier one's offset and length.
  ini::TIniSection* section = Struc_->GetOrAddSection(EscapeEntryName(Name));
  section->GetOrAddValue(u"_ps")->SetInt64(start);
  section->GetOrAddValue(u"_sz")->SetInt64(out->GetPosition() - start);
  // The reader takes a missing method as pmStore, so one left by an earlier entry of this name
  // must go, or plain bytes would be unpacked by it.
  if (Method != pmStore) {
    section->GetOrAddValue(u"_pm")->SetInteger(Method);
  } else if (ini::TIniItem* method = section->FindValue(u"_pm")) {
    method->Free();
  }
  return section;
}

ini::TIniSection* TXylPack::AddFile(const core::UString& FileName, const core::UString& Name, int32_t Method) {
  auto file = core::New<os::TFileStream>(FileName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  return AddStream(file.Get(), Name, Method);
}

void TXylPack::Finish() {
  core::TStream* out = Output();
  const int64_t strucPos = out->GetPosition();
  Struc_->WriteString(kProtectionSection, u"xylversion", VersionText_);
  // Only the low 32 bits, as every reader expects them.
  Struc_->GetOrAddSection(kProtectionSection)
      ->GetOrAddValue(u"strucpos")
      ->SetInteger(int32_t(uint32_t(uint64_t(strucPos))));
  if (AllowModify) Struc_->WriteBool(kProtectionSection, u"allowmodify", true);

  auto text = core::New<core::TMemoryStream>();
  Struc_->SaveToStream(text.Get(), true);
  // A structure no reader would take makes a show that does not play.
  core::TByteString decoded;
  text->SetPosition(0);
  if (text->GetSize() > MaxStructureBytes || !core::LoadTextAsByteString(text.Get(), false, decoded) ||
      !WithinStructureCaps(decoded))
    throw core::EStreamWriteError("The container holds more entries than a player reads");
  // The text is already saved, so the section recorded for the structure itself does not reach the
  // file. OnProgress runs here too, and a cancel raises.
  if (!AddStream(text.Get(), u"", pmDeflate)) throw core::EStreamWriteError("The container's structure was not written");
  out->WriteInt64(strucPos);
  if (out->WriteData(kTrailerMagic, 4) != 4) throw core::EStreamWriteError();
  // The offset just past the magic lets the reader notice bytes put before the container: 5312
  // stored but 5412 found gives a shift of 100.
  out->WriteInt64(out->GetPosition());
  if (Mode_ >= 0) Save_->SetMode(uint32_t(Mode_));
  Save_->Commit();
  // Cleared last, so after a failure above Dispose still finds Save_ set.
  Save_.reset();
}

void TXylPack::Abandon() {
  if (Save_) Save_->Abandon();
  Save_.reset();
}

}  // namespace project
