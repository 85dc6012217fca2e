// The clipboard: one process-wide object (GlobalClipboard) that reads and
// writes text and pictures and tells its subscribers (event 1) when the
// content changed.
//
// Text is the system's Unicode text. Pictures are offered as "image/bmp" (a
// BMP file: the device-independent bitmap after a 14-byte file header) and
// "image/png"; either is read. Pictures read from the clipboard come from
// other programs and are hostile: every header, palette, mask table, row
// and run-length run is checked against the bytes received, width x height
// is capped (kMaxClipboardPixels), and anything that does not fit gives nil.
//
// Change detection: the clipboard listener of the application (every new
// owner) and a 100 ms check after our own writes both compare the sequence
// number with the last one seen, so one change fires event 1 once.
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/multi_timer.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/image.h"
#include "os/events.h"

namespace gui {

class TClipbrdNotifier;

constexpr int32_t kClipboardChanged = 1;  // the event: the content changed (Param nil)
constexpr int64_t kMaxClipboardPixels = int64_t(1) << 26;
constexpr size_t kMaxClipboardBytes = size_t(1) << 28;

class TClipbrd : public os::TEvents {
 public:
  TClipbrd();

  core::TTimerRec Timer;      // 100 ms, enabled while a check or notice waits
  uint8_t NotifyPending = 0;  // fire event 1 at the next tick
  uint8_t CheckPending = 0;   // we wrote: check the sequence number at the next tick
  int32_t LastSequence = 0;

  virtual void GetText(core::UString& Text) = 0;
  virtual void SetText(const core::UString& Text) = 0;
  // The text in the clipboard's own form, UTF-8, that GetText decodes (see
  // ClipboardTextOfUtf8) and SetText stores: for large texts that are bytes
  // already (INI documents), without the two conversions. False, and Text
  // empty, when the clipboard holds no text.
  virtual bool GetUtf8Text(std::string& Text) = 0;
  virtual void SetUtf8Text(std::string Text) = 0;
  virtual void SetImage(raster::TImage* Image) = 0;
  virtual int32_t GetSequenceNumber() = 0;
  // The clipboard's text starts with Text (with IgnoreCase: without regard
  // to case); an empty Text matches any clipboard text.
  virtual bool TextBeginsWith(const core::UString& Text, bool IgnoreCase) = 0;
  // Nil when the clipboard holds no picture that can be read.
  virtual core::TRef<raster::TImage> GetImage() = 0;

  void SetAsText(const core::UString& Text);
  void SetAsUtf8Text(std::string Text);
  // A new sequence number is stored and fires event 1; true then.
  bool CheckChanged();
  void ArmChangeWatch();
  void NotifyChangedLater();

 protected:
  void Dispose() override;

 private:
  void OnTick(core::TTimerEvent* Sender);
  void EnableTimer();
};

class TClipboard : public TClipbrd {
 public:
  TClipboard();

  uint8_t AccessDenied = 0;
  int32_t OpenCount = 0;
  uintptr_t OwnerWindow = 0;
  uint8_t Emptied = 0;
  core::UString LastImageName;
  TClipbrdNotifier* Notifier = nullptr;  // owned

  void GetText(core::UString& Text) override;
  void SetText(const core::UString& Text) override;
  bool GetUtf8Text(std::string& Text) override;
  void SetUtf8Text(std::string Text) override;
  void SetImage(raster::TImage* Image) override;
  int32_t GetSequenceNumber() override;
  bool TextBeginsWith(const core::UString& Text, bool IgnoreCase) override;
  core::TRef<raster::TImage> GetImage() override;

  virtual bool Clear();
  virtual void Close();
  virtual bool Open();

 protected:
  void Dispose() override;

 private:
  void Notified(TClipbrdNotifier* Sender);
};

// The text GetText reads from the clipboard's UTF-8: decoded leniently
// (malformed bytes read as U+FFFD), up to the first NUL.
core::UString ClipboardTextOfUtf8(const std::string& Utf8);
// TextBeginsWith of the clipboard's UTF-8 text: only the head of it is decoded.
bool Utf8TextBeginsWith(std::string_view Utf8, const core::UString& Text, bool IgnoreCase);

// The clipboard in use, made on first use (and freed by an exit handler).
TClipbrd* GlobalClipboard();
// Frees it (tests, the exit handler; the next GlobalClipboard makes a new one).
void ReleaseGlobalClipboard();

// The clipboard form of a picture: the information header (40 bytes, 52
// with bit-field masks for 16 and 32 bits), the colour table for 8 bits or
// fewer (4 x 2^bits bytes), then the rows as they lie in the DIB. Empty for
// an empty DIB.
std::vector<uint8_t> EncodeClipboardDib(raster::TFastDIB* Dib);
// A DIB from such data, every part checked against Data's bytes; PixelOffset
// (when not negative) is where the rows start, as a BMP file header names it.
// Nil for anything that does not fit or is not supported (other compressions).
core::TRef<raster::TFastDIB> DecodeClipboardDib(std::span<const uint8_t> Data, int64_t PixelOffset = -1);
// A BMP file (14-byte header + the clipboard DIB) and its reading.
std::vector<uint8_t> EncodeClipboardBmp(raster::TFastDIB* Dib);
core::TRef<raster::TFastDIB> DecodeClipboardBmp(std::span<const uint8_t> Data);

}  // namespace gui
