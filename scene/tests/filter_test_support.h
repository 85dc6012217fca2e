// What the filter and modifier tests share: blocks made from project text,
// the identity tables the filters run over, and a capture of the log.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"
#include "tests/support/log_capture.h"

namespace scene::test_support {

// A document of project text (lines joined with CR LF).
inline core::TRef<ini::TIniFile> Document(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(text));
  return doc;
}

// A free-standing block "object Name:Type" with Keys ("key=value" each).
inline core::TRef<ini::TIniObject> Block(const std::u16string& Name, const std::vector<std::string>& Keys,
                                         const std::u16string& Type = u"Filter") {
  auto block = core::TRef<ini::TIniObject>::Adopt(ini::TIniObject::Create(nullptr, Name, Type));
  for (const std::string& kv : Keys) {
    const size_t eq = kv.find('=');
    block->GetOrAddValue(core::UTF8ToUTF16(kv.substr(0, eq)))->SetValue(core::UTF8ToUTF16(kv.substr(eq + 1)));
  }
  return block;
}

inline std::string Value(const ini::TIniList* Block, const char16_t* Key) {
  return core::UTF16ToUTF8(ini::GetValue(Block->FindValue(Key)));
}

// The grey ramp: 256 x 16, every row (i, i, i, 255) at column i.
inline std::vector<raster::TFColorA> IdentityRamp() {
  std::vector<raster::TFColorA> p(256 * 16);
  for (size_t i = 0; i < p.size(); ++i) {
    const uint8_t v = uint8_t(i % 256);
    p[i] = {v, v, v, 255};
  }
  return p;
}

// The colour cube: 32 x 1024; row 32a + b, column k is blue v(a), green
// v(b), red v(k), with v(n) = 8n + n div 4.
inline std::vector<raster::TFColorA> IdentityCube() {
  auto v = [](int32_t N) { return uint8_t(8 * N + N / 4); };
  std::vector<raster::TFColorA> p(32 * 1024);
  for (int32_t row = 0; row < 1024; ++row)
    for (int32_t k = 0; k < 32; ++k) p[size_t(row * 32 + k)] = {v(row / 32), v(row % 32), v(k), 255};
  return p;
}

using ::test_support::TLogCapture;

}  // namespace scene::test_support
