/*
 * Keeps at most one decoder library per slot and decodes sound through it. LoadDecoder fills a
 * slot only with a library whose five entry points were all found, so a non-null DecoderInSlot can
 * be called. In TDllConverter, ConvertBlock calls Decode, the library hands PCM back through
 * AppendCallback into PcmBuffer_, and the base class converts from there. Converters hold a plain
 * pointer to the library, so they must be gone before UnloadDecoder deletes it.
 */
#include "media/dll_decoder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "media/stream_wrapper.h"

namespace media {
namespace {

std::array<TDllDec*, 4>& Slots() {
  static std::array<TDllDec*, 4> slots{};
  return slots;
}

// Allocated once and never freed, so the string stays usable while other statics are destroyed at
// exit.
std::string& CodecFolderOverride() {
  static auto* folder = new std::string;
  return *folder;
}

std::string ProgramFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating zero, so the length comes from n. Cutting after the last slash
  // turns "/opt/app/player" into "/opt/app/".
  std::string s(path, size_t(n));
  return s.substr(0, s.rfind('/') + 1);
}

}  // namespace

TDllDec::TDllDec(const std::string& Path) {
  // RTLD_NOW makes a library with unresolved symbols fail here instead of during a later call.
  Module_ = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Module_) return;
  GetMediaInfo_ = reinterpret_cast<TGetMediaInfoEntry>(dlsym(Module_, "GetMediaInfo"));
  CreateDecoder = reinterpret_cast<TCreateDecoderEntry>(dlsym(Module_, "CreateDecoder"));
  DestroyDecoder = reinterpret_cast<TDestroyDecoderEntry>(dlsym(Module_, "DestroyDecoder"));
  Decode = reinterpret_cast<TDecodeEntry>(dlsym(Module_, "Decode"));
  SetPosition = reinterpret_cast<TSetPositionEntry>(dlsym(Module_, "SetPosition"));
  Loaded_ = GetMediaInfo_ && CreateDecoder && DestroyDecoder && Decode && SetPosition;
  if (!Loaded_) {
    dlclose(Module_);
    Module_ = nullptr;
  }
}

TDllDec::~TDllDec() {
  if (Module_) dlclose(Module_);
}

bool TDllDec::GetMediaInfo(core::TStream* Stream, TWaveInfo& Info) const {
  ZeroWaveInfo(Info);
  if (!Loaded_) return false;
  int32_t duration = 0, offset = 0;
  if (!GetMediaInfo_(Stream, &StreamFunctionTable, &duration, &offset, &Info.Format)) return false;
  Info.DurationMs = duration;
  Info.DataOffset = offset;
  return true;
}

TDllDec* DecoderInSlot(TDecoderSlot Slot) { return Slots()[size_t(Slot)]; }

std::string CodecFolder() {
  const std::string& folder = CodecFolderOverride();
  return folder.empty() ? ProgramFolder() + "codecs/" : folder;
}

// "/opt/codecs" is stored as "/opt/codecs/", because LoadDecoder joins folder and file name
// directly. An empty Folder stays empty and brings the default back.
void SetCodecFolder(const std::string& Folder) {
  CodecFolderOverride() = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

const char* DecoderFileName(TDecoderSlot Slot) {
  switch (Slot) {
    case TDecoderSlot::Ape:
      return "xylape.dll";
    case TDecoderSlot::Ogg:
      return "xylogg.dll";
    case TDecoderSlot::Wma:
      return "xylwma.dll";
    case TDecoderSlot::Aac:
      return "xylaac.dll";
  }
  return "";
}

bool LoadDecoder(TDecoderSlot Slot) {
  TDllDec*& slot = Slots()[size_t(Slot)];
  if (slot) return true;
  auto* decoder = new TDllDec(CodecFolder() + DecoderFileName(Slot));
  if (!decoder->Loaded()) {
    delete decoder;
    return false;
  }
  slot = decoder;
  return true;
}

bool LoadOggDecoder() { return LoadDecoder(TDecoderSlot::Ogg); }
// The WMA library's own system dependencies do not exist here; loading it
// needs nothing beyond its own file.
bool LoadWmaDecoder() { return LoadDecoder(TDecoderSlot::Wma); }

void UnloadDecoder(TDecoderSlot Slot) {
  TDllDec*& slot = Slots()[size_t(Slot)];
  delete slot;
  slot = nullptr;
}
void UnloadOggDecoder() { UnloadDecoder(TDecoderSlot::Ogg); }
void UnloadWmaDecoder() { UnloadDecoder(TDecoderSlot::Wma); }

TDllConverter::TDllConverter(TDllDec* Decoder) : Decoder_(Decoder) {}

TDllConverter::~TDllConverter() {
  if (DecoderHandle_ && Decoder_) Decoder_->DestroyDecoder(DecoderHandle_);
}

bool TDllConverter::Open(const TWaveInfo& Info) {
  bool result = TWavConverter::Open(Info);
  // PcmBuffer_ is made ready before CreateDecoder, which hands its address to the library as the
  // user data for AppendCallback.
  PcmBuffer_.Format = Pcm16Format(Info.Format.Channels, Info.Format.SamplesPerSec);
  PcmBuffer_.Format.FormatTag = Info.Format.FormatTag;
  PcmBuffer_.Format.ExtraSize = Info.Format.ExtraSize;
  PcmBuffer_.Grow(BlockSize_);
  if (Decoder_ && Decoder_->Loaded())
    DecoderHandle_ = Decoder_->CreateDecoder(Source_, &StreamFunctionTable, 0, &PcmBuffer_, AppendCallback);
  return result && DecoderHandle_ != nullptr;
}

int32_t TDllConverter::AppendCallback(void* Buffer, const void* Data, uint32_t ByteCount) {
  auto* buffer = static_cast<TLocalBuffer*>(Buffer);
  buffer->Append(Data, ByteCount);
  return int32_t(buffer->Filled());
}

// The buffer passed in is ignored. Bytes still in PcmBuffer_ are converted even when Decode adds
// nothing.
bool TDllConverter::ConvertBlock(TLocalBuffer&) {
  if (DecoderHandle_) Decoder_->Decode(DecoderHandle_);
  if (PcmBuffer_.Filled() == 0) return false;
  return TWavConverter::ConvertBlock(PcmBuffer_);
}

void TDllConverter::SetPosition(double Ms) {
  if (!DecoderHandle_) return;
  Ms = ValidPositionMs(Ms);
  // Sound from the old place must leave all three buffers, or it would be mixed with sound from
  // the new one.
  InBuffer_.Clear();
  PcmBuffer_.Clear();
  OutBuffer_.Clear();
  int32_t position = int32_t(Ms);
  Decoder_->SetPosition(DecoderHandle_, &position);
  // The library gets the position by pointer and may change it, so Position_ takes what it leaves
  // there. A valid 1500.7 ms is asked for as 1500.
  Position_ = position;
}

}  // namespace media
