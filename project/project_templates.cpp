/*
 * Lists the template folders, finds a template's project file and saves the open project as a
 * template. A save first collects the project's files and stops if one is missing or two share a
 * name, because the copies all land in one flat folder. Only then is a name asked for, the project
 * file written and the files and resources copied beside it. A project file that cannot be written
 * ends the save, while a failed copy is only gathered and reported, and the template stays.
 */
#include "project/project_templates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/utf8.h"
#include "graphics/codecs/picture_orientation.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/file_copier.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/program_dialogs.h"
#include "project/program_services.h"
#include "project/project_defaults.h"
#include "project/project_file_list.h"
#include "project/project_load_save.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {

namespace {

void TemplateLog(const UString& Line) { core::GetLog()->Add(Line); }

// Keeps what stands before the first bar: "a.jpg|x" gives "a.jpg". Without a bar find answers
// npos, so substr returns the whole reference.
UString TemplateFilePart(const UString& Reference) { return Reference.substr(0, Reference.find(u'|')); }

UString Join(const UString& Folder, const UString& Name) { return os::JoinPath(Folder, Name); }

// lstat looks at the link itself and not at what it names. A path that does not exist answers
// false, so ClearLink has nothing to remove there.
bool IsLink(const UString& Path) {
  struct stat st;
  return ::lstat(os::ToNativePath(Path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// With lstat a link whose target is gone still counts as existing, so the user is asked before
// that name is reused.
bool Exists(const UString& Path) {
  struct stat st;
  return ::lstat(os::ToNativePath(Path).c_str(), &st) == 0;
}

// A link where the template writes is removed (only the link), so that
// nothing outside the template folder is written.
bool ClearLink(const UString& Path) {
  // Anything that is not a link, a missing path included, is left alone and answers true; only a
  // link that cannot be removed answers false and stops the caller's write.
  if (!IsLink(Path)) return true;
  if (::unlink(os::ToNativePath(Path).c_str()) == 0) return true;
  TemplateLog(u"Templates: cannot remove the link " + Path);
  return false;
}

// Asks for the template's name until one is accepted; the folder path, or
// empty when the user cancelled.
UString PromptTemplateFolder(core::TRefObject* Owner, const UString& TemplatesFolder, TXylProject* Project,
                             UString& Name) {
  TProgramDialogs& dialogs = CurrentDialogs();
  UString text = Project->ReadString(u"::projectname:Project1");
  for (char16_t& c : text)
    if (c == u':') c = u' ';
  // The same text is passed in each round, so after a refused name the prompt starts from what was
  // entered last. Name is set before the folder is accepted and means something only when the
  // returned path is not empty.
  for (;;) {
    if (!dialogs.InputQuery(Owner, text, LocalText(u"CustTemplates", u"Message3"),
                            LocalText(u"CustTemplates", u"Message2"), LocalText(u"Common", u"BtnOk"),
                            LocalText(u"Common", u"BtnCancel")))
      return {};
    Name = SafeFileName(text);
    // A name that names no folder of its own is asked for again.
    if (Name.empty()) continue;
    const UString folder = Join(TemplatesFolder, Name + u".xy");
    if (!Exists(folder)) return folder;
    // Answer 0 is the first button, OK: only then is the folder already there handed back for
    // replacing. Any other answer leads to the name prompt again.
    if (dialogs.MessageDlg(Owner, LocalText(u"CustTemplates", u"Message5"), u"\"" + Name + u"\"",
                           {LocalText(u"Common", u"BtnOK"), LocalText(u"Common", u"BtnCancel")},
                           kMessageIconWarning, 0, 1) == 0)
      return folder;
  }
}

// The program's current project file is switched to the template's path while the document is
// prepared and saved. The catch lies before the line that restores it, so the previous path also
// comes back after a standard exception.
bool WriteTemplateProject(TXylProject* Project, const UString& Path) {
  TProgramServices& program = CurrentProgram();
  const UString previous = program.GetCurrentProjectFile();
  program.SetCurrentProjectFile(Path);
  bool written = false;
  try {
    auto document = core::New<ini::TIniFile>();
    // The empty path leaves "ProjectFilePath" empty in the template, so it does not carry the
    // place of the open project. "IsTemplate" makes FixFileReferences run forced once the template
    // is loaded.
    PrepareSaveDocument(document.Get(), UString(), kSaveModeSave, kOutputEditorSave, Project);
    // The template opens as one; the open project is not changed.
    document->WriteString(u"Main", u"IsTemplate", u"1");
    // The link must go first: SaveDocumentSafely keeps a symbolic link and replaces the file it
    // names, which could lie outside the template folder.
    written = ClearLink(Path) && SaveDocumentSafely(document.Get(), Path);
  } catch (const std::exception& e) {
    TemplateLog(u"Templates: the project file failed: " + core::UTF8ToUTF16(e.what()));
  }
  program.SetCurrentProjectFile(previous);
  return written;
}

// Copies the project's files and resources into Folder; answers the
// sources that could not be copied.
core::TRef<core::TStringList> CopyTemplateFiles(TXylProject* Project, const UString& Folder) {
  auto failed = core::New<core::TStringList>();
  // The copies' rotations go into the template folder's own rotations file.
  ClearLink(Join(Folder, codecs::kFolderInfoFileName));
  core::TRef<TGetProjFiles> collected = CollectProjectFiles(Project, false, false);
  // Borrowed from the collector, so collected has to live as long as files is used.
  core::TStringList* files = collected->UniqueFiles.Get();
  // Only the first entry whose file name is navbar.ini, in any case, is dropped. The loop ends
  // right after Delete, since the later entries have moved down by one.
  if (Project->ReadBool(u"::opt_fcp:1"))
    for (int32_t i = 0; i < files->GetCount(); ++i)
      if (core::UnicodeLowerCase(os::ExtractLastPathElement(TemplateFilePart(files->GetString(i)))) ==
          u"navbar.ini") {
        files->Delete(i);
        break;
      }
  for (int32_t i = 0; i < files->GetCount(); ++i) {
    // Entries may hold library macros, which must become real folders before the file can be
    // opened. The target keeps just the last element: "/a/b/pic.jpg" goes to "pic.jpg" in Folder.
    const UString source = scene::ExpandLibraryMacros(TemplateFilePart(files->GetString(i)));
    const UString target = Join(Folder, os::ExtractLastPathElement(source));
    // Source and target are the same when the open project already uses files of the template
    // being replaced. Nothing is copied then, and the entry does not count as failed.
    if (core::UnicodeLowerCase(source) != core::UnicodeLowerCase(target)) {
      if (os::CopyOneFile(source, target, false, false, true) != os::crCopied) {
        failed->Add(source);
        continue;
      }
    }
    // The rotation is kept apart from the picture, so copying the file alone would lose it. Only a
    // value other than 1 is carried over; files that failed to copy never get here.
    int32_t raw = 1, code = 1;
    if (codecs::IsTurnableFile(source) && codecs::ReadFolderRotation(source, raw, code) && raw != 1)
      codecs::WriteFolderRotation(target, raw);
  }
  // The trailing separator has to go before the last element is taken, so that "/a/res/" yields
  // "res" as the folder's name inside the template.
  const UString resources = os::ExcludeTrailingBackslash(Project->GetKnownResourcesFolder(false));
  if (!resources.empty() && os::DirectoryExists(resources)) {
    const UString target = Join(Folder, os::ExtractLastPathElement(resources));
    // Stays false when the link cannot be removed, the copy fails or it throws, so in all three
    // cases the resources folder is named to the user.
    bool copied = false;
    try {
      copied = ClearLink(target) && os::CopyFolderTree(resources, target, true, true, true);
    } catch (const std::exception& e) {
      TemplateLog(u"Templates: " + core::UTF8ToUTF16(e.what()));
    }
    if (!copied) failed->Add(resources);
  }
  return failed;
}

}  // namespace

void GetProjectTemplates(core::TStringList* List, const UString& Folder) {
  XYL_ASSERT(List, "XylMainProjectTemplates (42)");
  List->Clear();
  try {
    if (!os::DirectoryExists(Folder)) os::ForceDirectories(Folder);
    os::TFileAPI* api = os::FileAPI();
    os::TFindData data;
    const os::THandle search = api->FindFirstFile(Join(Folder, u"*"), data);
    if (search == os::INVALID_HANDLE_VALUE) return;
    do {
      if (!(data.FileAttributes & os::FILE_ATTRIBUTE_DIRECTORY)) continue;
      // The comparison is exact: "Trip.xy" is listed as "Trip", "Trip.XY" is passed over. A folder
      // called just ".xy" would leave an empty name and is not listed.
      if (os::ExtractFileExt(data.FileName) != u".xy") continue;
      const UString name = data.FileName.substr(0, data.FileName.size() - 3);
      if (!name.empty()) List->Add(name);
    } while (api->FindNextFile(search, data));
    api->FindClose(search);
  } catch (const std::exception& e) {
    TemplateLog(u"Templates: listing " + Folder + u": " + core::UTF8ToUTF16(e.what()));
  }
}

UString GetTemplateProjectFile(const UString& Name) {
  TProgramServices& program = CurrentProgram();
  // Folder and file must carry the same name, as in "Trip.xy/Trip.xyl". A template whose folder
  // alone was renamed is still listed by GetProjectTemplates but answers empty here.
  const UString path = Name.empty() ? program.GetDefaultProjectFile()
                                    : Join(Join(program.GetTemplatesFolder(), Name + u".xy"), Name + u".xyl");
  return !path.empty() && os::FileExists(path) ? path : UString();
}

UString SaveProjectAsTemplate(core::TRefObject* Owner, TXylProject* Project) {
  if (!Project) return {};
  TProgramDialogs& dialogs = CurrentDialogs();
  {
    // This collector serves the checks only and is released before the prompt; CopyTemplateFiles
    // collects again for itself.
    core::TRef<TGetProjFiles> collected = CollectProjectFiles(Project, false, false);
    if (collected->MissingFiles->GetCount() > 0) {
      dialogs.ShowMissingFiles(Owner, collected->MissingFiles.Get(), false);
      return {};
    }
    if (CheckSameFileNames(Owner, collected->UniqueFiles.Get())) return {};
  }
  const UString templates = CurrentProgram().GetTemplatesFolder();
  if (templates.empty()) return {};
  if (!os::DirectoryExists(templates)) os::ForceDirectories(templates);
  UString name;
  const UString folder = PromptTemplateFolder(Owner, templates, Project, name);
  if (folder.empty()) return {};
  const UString path = Join(folder, name + u".xyl");
  const std::vector<UString> ok = {LocalText(u"Common", u"BtnOK")};
  // The order matters: a link in the folder's place is removed, then a real folder is made, then
  // the project file goes into it. The first step that fails skips the rest.
  if (!ClearLink(folder) || !os::ForceDirectories(folder) || !WriteTemplateProject(Project, path)) {
    dialogs.MessageDlg(Owner, u"The template could not be written: " + path, ProgramTitle(), ok,
                       kMessageIconWarning, 0, 0);
    return {};
  }
  core::TRef<core::TStringList> failed = CopyTemplateFiles(Project, folder);
  // The project file is already in place here, so failed copies shorten the template but its path
  // is still returned.
  if (failed->GetCount() > 0) {
    UString text = u"These files could not be copied into the template:";
    for (int32_t i = 0; i < failed->GetCount(); ++i) text += u"\r" + failed->GetString(i);
    dialogs.MessageDlg(Owner, text, ProgramTitle(), ok, kMessageIconWarning, 0, 0);
  }
  return path;
}

}  // namespace project
