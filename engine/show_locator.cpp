/*
 * Reads a show's project text through the file accessor, parses it into an INI document and builds
 * a show source over both on first demand. The constructor does all the reading; after it the
 * locator only hands out what it holds. The version text, the tables of a mapped file source and
 * the show source all depend on the document, so a failed read leaves every one of them out.
 */
#include "engine/show_locator.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "core/text_loading.h"
#include "engine/mapped_file_source.h"
#include "ini/ini_parser.h"
#include "ini/ini_text.h"

namespace engine {

bool WithinShowProjectCaps(const core::TByteString& Text) {
  if (Text.Length() > MaxShowProjectBytes) return false;
  ini::TIniParser parser;
  ini::IniParserInit(parser, Text);
  int64_t lines = 0;
  // A text of exactly MaxShowProjectLines passes; one line more stops the scan at once, without
  // parsing the rest.
  while (parser.Position < parser.EndPos) {
    ini::IniParserNext(parser);
    if (++lines > MaxShowProjectLines) return false;
  }
  return true;
}

TXylShowLocator::TXylShowLocator(scene::TFileAccessor* Accessor, bool OwnsAccessor, const UString& ProjectName)
    : Accessor_(Accessor), OwnsAccessor_(OwnsAccessor), ProjectName_(ProjectName) {
  XYL_ASSERT(Accessor_, "TXylShowLocator: no file accessor");
  if (OwnsAccessor_) Accessor_->_AddRef();
  ReadProject();
  if (!Ini_) return;
  VersionText_ = Ini_->ReadString(u"Main", u"XylVersion", UString());
  if (auto* mapped = dynamic_cast<TMappedFileSource*>(Accessor_->Source())) mapped->LoadShowTables(Ini_);
}

void TXylShowLocator::ReadProject() {
  try {
    core::TRef<core::TStream> stream = Accessor_->OpenStream(ProjectName_);
    if (!stream) return;
    // Checked before a byte is read: the stream's size is what the
    // container or the disk claims.
    if (stream->GetSize() > MaxShowProjectBytes) {
      core::GetLog()->Add(u"Show project too large: " + ProjectName_);
      return;
    }
    core::TByteString text;
    if (!core::LoadTextAsByteString(stream.Get(), false, text)) return;
    stream = nullptr;
    // The loaded text is measured on its own: the stream's claimed size says nothing of its line
    // count.
    if (!WithinShowProjectCaps(text)) {
      core::GetLog()->Add(u"Show project too large: " + ProjectName_);
      return;
    }
    ini::TIniFile* ini = core::Create<ini::TIniFile>();
    if (!ini::LoadIniText(ini, text, 0)) {
      ini->Free();
      return;
    }
    // Assigned only after a successful parse, so Ini_ never shows a half-read document.
    Ini_ = ini;
  } catch (const core::TCommonException&) {
    // A damaged entry or a file that went away: no document.
    core::FreeAndNilObj(Ini_);
  }
}

effects::TXylSource* TXylShowLocator::GetShowSource() {
  if (!ShowSource_ && Ini_) ShowSource_ = core::Create<effects::TXylSource>(Accessor_, Ini_, false);
  return ShowSource_;
}

void TXylShowLocator::Dispose() {
  core::FreeAndNilObj(ShowSource_);
  core::FreeAndNilObj(Ini_);
  if (OwnsAccessor_) core::FreeAndNilObj(Accessor_);
  TRefObject::Dispose();
}

}  // namespace engine
