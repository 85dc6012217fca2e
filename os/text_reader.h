// Text readers: the characters of a byte stream as UTF-16, through the
// converter the first bytes call for (os/text_converter.h). When decoding
// fails in the middle, the reader backs up to the last good byte, chooses
// again without the failed converter and goes on; when nothing else fits the
// text ends there.
//
// Usage: New<TStreamReader>(), SetStream, SetConverter(DetectConverter(), {}),
// then Read until it answers false or delivers nothing. A reader is made for
// one pass over one stream; it borrows the stream and a converter of the
// calling thread that stays its own until Close. A reader is used by one
// thread; several readers may be open at once, on one thread or several.
#pragma once

#include <cstdint>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "os/text_converter.h"

namespace os {

class TCustomReader;

// Progress of the byte source: position and size in bytes.
using TReaderProgressEvent = core::TMethod<void(core::TRefObject* Sender, int64_t Position, int64_t Size)>;

class TCustomReader : public core::TRefObject {
 public:
  TTextPosition Position;
  TReaderProgressEvent OnProgress;

  TCommonConverter* Converter() const { return Converter_; }

  virtual void SetPosition(const TTextPosition& NewPosition) = 0;
  // Resets and forgets the converter and clears the position.
  virtual void Close();
  // Moves to character CharIndex; false (position unchanged) when the text
  // does not reach it or there is no converter.
  virtual bool Seek(int64_t CharIndex) = 0;
  // Decodes into Dest[Count .. Max-1] (High is Dest's last index) and advances
  // Count; false when the text cannot be decoded further.
  virtual bool Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max);
  // The byte source of the converter.
  virtual int32_t ReadBytes(uint8_t* Buffer, int32_t High, int32_t Offset, int32_t Count) = 0;
  // The converter for the bytes at hand, or null.
  virtual TCommonConverter* DetectConverter() = 0;

  // Resets the current converter; with a null one false (nothing else
  // changes), else it becomes current, bound to this reader, at NewPosition.
  bool SetConverter(TCommonConverter* NewConverter, const TTextPosition& NewPosition);

 protected:
  void Dispose() override;

  TCommonConverter* Converter_ = nullptr;  // shared, not owned
};

class TStreamReader : public TCustomReader {
 public:
  static constexpr int32_t SampleSize = 512;

  core::TStream* Stream() const { return Stream_; }
  // Close, then keeps Stream (borrowed).
  void SetStream(core::TStream* Stream);

  void SetPosition(const TTextPosition& NewPosition) override;
  void Close() override;
  bool Seek(int64_t CharIndex) override;
  int32_t ReadBytes(uint8_t* Buffer, int32_t High, int32_t Offset, int32_t Count) override;
  // Looks at up to 512 bytes from the stream's position, which is restored.
  TCommonConverter* DetectConverter() override;

 private:
  core::TStream* Stream_ = nullptr;
};

}  // namespace os
