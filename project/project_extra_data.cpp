#include "project/project_extra_data.h"

#include <cerrno>
#include <exception>
#include <string_view>

#include "core/hashing.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/codecs/cache_dates.h"
#include "ini/ini_bytes.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"

namespace project {
namespace {

constexpr char16_t kFileListPathKey[] = u"FileListPath";

const UString& ExtraDataKeyOf(const UString& ProjectPath) {
  static const UString newProject = kNewProjectKey;
  return ProjectPath.empty() ? newProject : ProjectPath;
}

// An INI value is one line: a line break would split it into further lines,
// sections and keys; a NUL is no text of an INI file either.
bool FitsOneIniValue(const UString& Text) {
  return !ini::HoldsLineBreak(Text) && Text.find(u'\0') == UString::npos;
}

}  // namespace

TXylProjectExtraData::TXylProjectExtraData(const UString& Folder) : Folder_(Folder) {
  try {
    os::ForceDirectories(Folder_);
  } catch (const std::exception&) {
    // The first access fails then.
  }
}

UString TXylProjectExtraData::DataFileOf(const UString& ProjectPath) const {
  const uint32_t number = core::HashWideMod(ExtraDataKeyOf(ProjectPath), kExtraDataFileCount);
  return os::IncludeTrailingBackslash(Folder_) + core::UTF8ToUTF16(std::to_string(number)) + u".dat";
}

UString TXylProjectExtraData::SectionOf(const UString& ProjectPath) {
  return codecs::EscapeCacheKey(ExtraDataKeyOf(ProjectPath));
}

core::TRef<os::TFileStream> TXylProjectExtraData::OpenLocked(const UString& ProjectPath, ini::TIniFile* Document) {
  const UString file = DataFileOf(ProjectPath);
  const std::string native = os::ToNativePath(file);
  core::TRef<os::TFileStream> stream;
  for (int32_t attempt = 1; !stream; ++attempt) {
    try {
      stream = core::New<os::TFileStream>(file, os::GENERIC_READ | os::GENERIC_WRITE, 0u, os::OPEN_ALWAYS);
    } catch (const os::EFileError& error) {
      // Only a file another process holds is worth waiting for.
      if (error.ErrorCode() != EWOULDBLOCK || attempt >= kOpenAttempts) return {};
      core::SleepMs(kOpenRetryMs);
      continue;
    } catch (const std::exception&) {
      return {};
    }
    // A writer renames its new file over the name: a file opened before
    // that and locked after it is no longer the one the name gives, and
    // what it holds is older than the last write. Open the name again.
    if (!platform::IsFileBehind(int(stream->Handle()), native)) {
      stream = nullptr;
      if (attempt >= kOpenAttempts) return {};
    }
  }
  try {
    // An empty new file is an empty document; one the loader refuses
    // (beyond its size limit) is not overwritten.
    if (stream->GetSize() > 0 && !Document->LoadFromStream(stream.Get())) return {};
  } catch (const std::exception&) {
    return {};
  }
  return stream;
}

UString TXylProjectExtraData::GetFileListPath(const UString& ProjectPath) {
  auto document = core::New<ini::TIniFile>();
  if (!OpenLocked(ProjectPath, document.Get())) return {};
  return document->ReadString(SectionOf(ProjectPath), kFileListPathKey, UString());
}

bool TXylProjectExtraData::SetFileListPath(const UString& ProjectPath, const UString& Folder) {
  if (!FitsOneIniValue(Folder)) return false;
  auto document = core::New<ini::TIniFile>();
  core::TRef<os::TFileStream> stream = OpenLocked(ProjectPath, document.Get());
  if (!stream) return false;
  document->WriteString(SectionOf(ProjectPath), kFileListPathKey, Folder);
  try {
    // The new text goes to a file beside the old one, flushed and renamed
    // over it while the old one's lock is held: a kill midway leaves the old
    // file or the new one, never a cut one. Processes waiting for the lock
    // open the name again and so find the new file.
    auto text = core::New<core::TMemoryStream>();
    if (!document->SaveToStream(text.Get(), true)) return false;
    text->SetPosition(0);
    return os::SaveStreamToFile(text.Get(), DataFileOf(ProjectPath));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace project
