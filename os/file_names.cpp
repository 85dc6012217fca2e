/*
 * Takes path text apart and joins it through shared path helpers, adding rules for quotes, base
 * folders and command lines. StripBaseFolder unquotes a value before comparing its folder, while
 * ExtractProgramPath finds the closing quote itself, as arguments may follow it.
 * ListFoldersContaining lists a folder and checks its subfolders for the file.
 */
#include "os/file_names.h"

#include "core/case_folding.h"
#include "os/file_info_list.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"

namespace os {

UString ExtractLastPathName(const UString& Path) { return ExtractLastPathElement(Path); }

UString ExtractFolderPath(const UString& Path, bool WithBackslash) {
  return ExtractParentPath(Path, WithBackslash);
}

void ListFoldersContaining(const UString& Folder, const UString& FileName, core::IStringList* List,
                           int32_t& NewestIndex) {
  List->Clear();
  NewestIndex = -1;
  TFileInfoList entries;
  GetFileList(Folder, entries.List());
  core::TSystemTime newest{};
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TFileParams& params = entries[i]->Params;
    if (!params.IsDirectory || !FileExists(JoinPath(Folder, params.Name + u"/" + FileName))) continue;
    const int32_t at = List->Add(params.Name);
    // Until a first match newest holds no real time, so NewestIndex < 0 lets that match in
    // whatever its date.
    if (NewestIndex < 0 || core::CompareSystemTime(params.CreationTime, newest) > 0) {
      newest = params.CreationTime;
      NewestIndex = at;
    }
  }
}

bool StripQuotes(UString& Text) {
  // The size test keeps a lone quote, which is both front and back, from being cut; two quotes
  // alone give an empty text.
  if (Text.size() > 1 && Text.front() == u'"' && Text.back() == u'"') {
    Text = Text.substr(1, Text.size() - 2);
    return true;
  }
  return false;
}

UString StripBaseFolder(const UString& BaseFile, const UString& Value) {
  UString result = Value;
  StripQuotes(result);
  if (core::UnicodeUpperCase(ExtractParentPath(BaseFile, false)) ==
      core::UnicodeUpperCase(ExtractParentPath(result, false)))
    result = ExtractLastPathElement(result);
  return result;
}

UString ExtractProgramPath(const UString& BaseFile, const UString& CommandLine) {
  size_t at = 0;
  while (at < CommandLine.size() && CommandLine[at] <= 32) ++at;
  UString program;
  if (at < CommandLine.size() && CommandLine[at] == u'"') {
    // For '  "a b" -x', at is 2 and end is 6, giving the three characters 'a b'. With no closing
    // quote, the rest of the line is taken.
    const size_t end = CommandLine.find(u'"', at + 1);
    program = CommandLine.substr(at + 1, end == UString::npos ? UString::npos : end - at - 1);
  } else {
    size_t end = at;
    while (end < CommandLine.size() && CommandLine[end] > 32) ++end;
    program = CommandLine.substr(at, end - at);
  }
  UString result;
  CombinePath(result, ExtractParentPath(BaseFile, false), program, u'\\');
  return result;
}

}  // namespace os
