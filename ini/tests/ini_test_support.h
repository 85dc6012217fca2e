// Shared helpers of the INI tests: documents from text literals and back.
#pragma once

#include <string>

#include "ini/ini_bytes.h"
#include "ini/ini_document.h"

namespace ini::testing_support {

inline core::TByteString Bytes(const std::string& Text) { return BytesOf(Text.data(), int32_t(Text.size())); }

inline std::string Text(const core::TByteString& Bytes) { return std::string(Bytes.View()); }

inline core::TRef<TIniFile> Load(const std::string& Text) {
  auto doc = core::New<TIniFile>();
  doc->LoadFromBytes(Bytes(Text));
  return doc;
}

// The document's text without a byte-order mark.
inline std::string Saved(TIniFile* Doc) { return Text(Doc->SaveToBytes(false)); }

}  // namespace ini::testing_support
