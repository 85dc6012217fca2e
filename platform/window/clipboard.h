// The desktop's clipboard: text, and data of named types ("image/png",
// "image/bmp"), with a count of its changes.
//
// A windowing backend installs its calls (SetClipboardBackend): under X11,
// text and typed data, ours and other programs' (in pieces when large), go
// through a selection owner of our own (x11_selection.h); SDL stands in for
// text when that owner cannot start. Without a
// backend a clipboard of this process stands in, so that the program and
// its tests behave the same without a display.
//
// The sequence number counts the changes this layer learns of: every write
// of ours and every new owner that is not ours (the backend reports those).
// Text is UTF-8. Threads: the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The most bytes of text read from another program: a text of that size is
// far past any document, and it is held three times over while decoded.
constexpr size_t kMaxClipboardTextBytes = size_t(32) << 20;

struct TClipboardItem {
  std::string Type;  // a MIME type
  std::vector<uint8_t> Data;
};

struct TClipboardBackend {
  bool (*SetText)(const std::string& Text) = nullptr;
  // False when the clipboard holds no text.
  bool (*GetText)(std::string& Text) = nullptr;
  bool (*SetData)(const std::vector<TClipboardItem>& Items) = nullptr;
  // At most MaxBytes; false when that type is not offered or is longer.
  bool (*GetData)(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data) = nullptr;
  std::vector<std::string> (*Types)() = nullptr;
};
// Installs a backend (all calls set) or, with an empty one, the stand-in.
void SetClipboardBackend(const TClipboardBackend& Backend);
bool HasClipboardBackend();

// False when the clipboard could not take it. Taken by value: the stand-in
// keeps a text moved in without copying it.
bool SetClipboardText(std::string Text);
bool GetClipboardText(std::string& Text);
// Replaces the clipboard's content with Items (one owner offering every type).
bool SetClipboardData(const std::vector<TClipboardItem>& Items);
bool GetClipboardData(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data);
// The types offered now.
std::vector<std::string> ClipboardTypes();

int32_t ClipboardSequenceNumber();
// The backend's report of a new owner of the clipboard that is not ours.
void CountForeignClipboardChange();

}  // namespace platform
