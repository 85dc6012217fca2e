// The INI reader on untrusted bytes: any input must load into a tree whose
// saved text reads back into the same text (the canonical form is a fixed
// point, through bytes and through a stream), and lookups, escaping, the
// single-key reader and freeing must stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/stream.h"
#include "core/text_scanner.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"
#include "ini/ini_scanner.h"
#include "ini/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  core::LeakReportOff = true;
  const core::TByteString input = ini::BytesOf(Data, int32_t(Size));
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(input);
  const core::TByteString first = doc->SaveToBytes(false);
  auto again = core::New<ini::TIniFile>();
  again->LoadFromBytes(first);
  if (again->SaveToBytes(false).View() != first.View()) std::abort();

  // Through a stream, as a file is read: saved with a mark the text comes
  // back byte for byte; saved without one too, unless the loader takes it for
  // code-page text (no mark, not UTF-8) and converts it.
  for (const bool withMark : {true, false}) {
    auto saved = core::New<core::TMemoryStream>();
    if (!doc->SaveToStream(saved.Get(), withMark)) std::abort();
    const uint8_t* bytes = saved->Memory();
    const size_t count = size_t(saved->GetSize());
    const bool marked = (count >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) ||
                        (count >= 2 && std::memcmp(bytes, "\xFF\xFE", 2) == 0);
    if (!marked && core::ClassifyUTF8(bytes, count) == core::TUTF8Kind::Other) continue;
    saved->SetPosition(0);
    auto reloaded = core::New<ini::TIniFile>();
    if (!reloaded->LoadFromStream(saved.Get())) std::abort();
    if (reloaded->SaveToBytes(false).View() != first.View()) std::abort();
  }

  // Lookups with names taken from the input itself.
  const core::UString text = ini::DecodeIniBytes(input);
  doc->FindValueByPath(text.substr(0, 64));
  for (int32_t i = 0; i < doc->SectionCount(); ++i)
    doc->GetSection(i)->FindValue(doc->GetSection(i)->GetName());

  const core::TByteString escaped = doc->GetEscapedText();
  auto unescaped = core::New<ini::TIniFile>();
  if (!unescaped->LoadFromEscapedText(escaped)) std::abort();
  if (unescaped->SaveToBytes(false).View() != first.View()) std::abort();
  ini::UnescapeIniValue(input, 0, input.Length());

  // The single-key reader over the raw bytes, for a section and key it holds.
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  const core::UString section = doc->SectionCount() ? doc->GetSection(0)->GetName() : u"S";
  ini::ReadIniValueFast(stream.Get(), section, u"k", u"");
  return 0;
}
