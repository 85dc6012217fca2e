// Load and save entry points of the document. Loading only reads: it never
// marks anything, creates anything outside this document or writes a file.
// Saving to a file goes through a temporary file beside the target that is
// renamed over it, so a failed save leaves the old file whole.
#include "core/exceptions.h"
#include "core/log.h"
#include "core/text_loading.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"
#include "os/file_stream.h"

namespace ini {

namespace {

void ReportSaveFailure(const core::UString& FileName, const std::exception& E) {
  const std::string_view message = E.what();
  core::GetLog()->Add(u"INI save failed: " + FileName + u": " +
                      DecodeIniBytes(reinterpret_cast<const uint8_t*>(message.data()), int32_t(message.size())));
}

}  // namespace

bool TIniFile::LoadFromStream(core::TStream* Stream) {
  Clear();
  // A nil, oversized or unsized stream is refused before anything is read.
  // A mark tells UTF-8 or UTF-16 LE; strict UTF-8 without one is taken as
  // it is; anything else is text of the ANSI code page. The mark is gone
  // from the text then, so a U+FEFF at its start is the first line's own.
  core::TByteString text;
  if (!core::LoadTextAsByteString(Stream, false, text)) return false;
  return LoadIniText(this, text, 0);
}

bool TIniFile::LoadFromFile(const core::UString& FileName) {
  Clear();
  core::TRef<core::TStream> stream;
  try {
    stream = core::ReadFile(FileName);
  } catch (const core::TCommonException&) {
    return false;  // present but unreadable
  }
  return stream && LoadFromStream(stream.Get());
}

bool TIniFile::SaveToFile(const core::UString& FileName) {
  auto text = core::New<core::TMemoryStream>();
  if (!SaveToStream(text.Get(), true)) return false;
  try {
    return os::SaveStreamToFile(text.Get(), FileName);
  } catch (const core::TCommonException& e) {
    ReportSaveFailure(FileName, e);
    return false;
  }
}

}  // namespace ini
