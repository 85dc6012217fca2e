// Decoder libraries for WMA, OGG, APE/MAC and AAC sources, loaded at run time,
// and TDllConverter, which decodes through one of them.
//
// A library is loaded only by its fixed name from the program's own codec
// folder, never from a path a project or show names: a project is outside
// data, and loading what it names would run arbitrary code. The slots are set
// and cleared on the engine's thread while no converter of theirs is in use.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/types.h"
#include "media/wav_converter.h"

namespace media {

// The entry points every decoder library exports.
using TGetMediaInfoEntry = uint8_t (*)(void* Stream, const void* Table, int32_t* DurationMs,
                                       int32_t* DataOffset, void* Format);
using TAppendFunction = int32_t (*)(void* UserData, const void* Data, uint32_t ByteCount);
using TCreateDecoderEntry = void* (*)(void* Stream, const void* Table, int32_t Zero, void* UserData,
                                      TAppendFunction Append);
using TDestroyDecoderEntry = void (*)(void* Handle);
using TDecodeEntry = void (*)(void* Handle);
using TSetPositionEntry = void (*)(void* Handle, int32_t* PositionMs);

class TDllDec {
 public:
  // Loads the shared object at Path; Loaded() only when all five entries exist.
  explicit TDllDec(const std::string& Path);
  ~TDllDec();
  TDllDec(const TDllDec&) = delete;
  TDllDec& operator=(const TDllDec&) = delete;
  bool Loaded() const { return Loaded_; }
  // Zeroes Info and asks the library; fills DurationMs and DataOffset on success.
  bool GetMediaInfo(core::TStream* Stream, TWaveInfo& Info) const;

  TCreateDecoderEntry CreateDecoder = nullptr;
  TDestroyDecoderEntry DestroyDecoder = nullptr;
  TDecodeEntry Decode = nullptr;
  TSetPositionEntry SetPosition = nullptr;

 private:
  TGetMediaInfoEntry GetMediaInfo_ = nullptr;
  void* Module_ = nullptr;
  bool Loaded_ = false;
};

enum class TDecoderSlot { Ape, Ogg, Wma, Aac };

// The loaded library of a slot, or nil.
TDllDec* DecoderInSlot(TDecoderSlot Slot);
// The folder the decoder libraries are looked up in (with a trailing '/'):
// "codecs/" beside the program unless the program set another at start-up.
std::string CodecFolder();
void SetCodecFolder(const std::string& Folder);
// The fixed file name of a slot's library ("xylwma.dll", "xylogg.dll", ...).
const char* DecoderFileName(TDecoderSlot Slot);
// True when the slot holds a library afterwards. Loads DecoderFileName(Slot)
// from CodecFolder() only.
bool LoadDecoder(TDecoderSlot Slot);
bool LoadOggDecoder();
bool LoadWmaDecoder();
void UnloadDecoder(TDecoderSlot Slot);
void UnloadOggDecoder();
void UnloadWmaDecoder();

// Decodes through a library slot's decoder; contract as TWavConverter.
class TDllConverter : public TWavConverter {
 public:
  explicit TDllConverter(TDllDec* Decoder);
  ~TDllConverter() override;
  bool Open(const TWaveInfo& Info) override;
  void SetPosition(double Ms) override;

 protected:
  bool ReadSource() override { return true; }  // the library reads through the function table
  bool ConvertBlock(TLocalBuffer& Buffer) override;

 private:
  static int32_t AppendCallback(void* Buffer, const void* Data, uint32_t ByteCount);
  TLocalBuffer PcmBuffer_;
  TDllDec* Decoder_;
  void* DecoderHandle_ = nullptr;
};

}  // namespace media
