/*
 * Keeps the process-wide hooks through which the project reaches the program: the services object,
 * the makers of resource caches and undo objects, and the recovery notice. Each hook's setter
 * swaps it and hands back the earlier one, so a caller can put that back later. Apart from
 * GetProgramServices, which may answer nil, the code that uses a hook has a plain default for when
 * it is not set.
 */
#include "project/program_services.h"

#include "core/hook_registry.h"
#include "os/special_folders.h"
#include "project/path_macros.h"

namespace project {

namespace {

// Plain pointers and a counted reference released by the owner's call, not
// by a static destructor: nothing here runs at process end.
TProgramServices* g_Services = nullptr;
TResourceManagerFactory g_ResourceFactory = nullptr;
TRecoveryNotice g_RecoveryNotice = nullptr;
TProjectUndoFactory g_UndoFactory = nullptr;
// Made on first use and never destroyed: read after static teardown began.
UString& CurrentProjectFolder() {
  static UString* folder = new UString();
  return *folder;
}

}  // namespace

core::TRef<TProgramServices> SetProgramServices(TProgramServices* Services) {
  // The new reference is taken before the old one is given up, so installing the object already
  // installed works: a count of 1 rises to 2 and returns to 1 when the caller drops the answer.
  core::AddRef(Services);
  auto previous = core::TRef<TProgramServices>::Adopt(g_Services);
  g_Services = Services;
  return previous;
}

TProgramServices* GetProgramServices() { return g_Services; }

namespace {
class TLeastProgram : public TProgramServices {
 public:
  ini::TOptionsStore* GetSettings() override { return nullptr; }
};
}  // namespace

// Values stored while nothing is installed, such as the current project file, live in the least
// object and are not carried over to services installed later.
TProgramServices& CurrentProgram() {
  if (g_Services) return *g_Services;
  // Made on first use and never freed: nothing runs at process end.
  static TLeastProgram* least = core::Create<TLeastProgram>();
  return *least;
}

UString TProgramServices::GetTemporaryFolder() { return os::GetTempFolder(true); }

UString TProgramServices::GetTemplatesFolder() {
  UString folder = GetProgramFolders().UserDataFolder;
  if (folder.empty()) return {};
  // "/u/Xylomar" becomes "/u/Xylomar/Templates". The empty test has to come first, because back()
  // needs at least one character.
  if (folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  return folder + u"Templates";
}

bool ReadProgramBool(const UString& Descriptor) {
  if (g_Services)
    if (ini::TOptionsStore* settings = g_Services->GetSettings()) return settings->ReadBool(Descriptor);
  // Reached without services and also with services that have no settings.
  // ":Main:sav_slide_scalekeyframes:1" gives true; a default text other than "1" gives false.
  return ini::GetOptionKeyDefaultText(Descriptor) == u"1";
}

// The reference shows each later SetCurrentProjectFolder; a caller that needs the present folder
// beyond that has to copy it.
const UString& GetCurrentProjectFolder() { return CurrentProjectFolder(); }
void SetCurrentProjectFolder(const UString& Folder) { CurrentProjectFolder() = Folder; }

XYL_DECLARE_HOOK(g_ResourceManagerFactoryHook, "project::SetResourceManagerFactory");
TResourceManagerFactory SetResourceManagerFactory(TResourceManagerFactory Factory) {
  if (Factory) g_ResourceManagerFactoryHook.MarkInstalled();
  const TResourceManagerFactory previous = g_ResourceFactory;
  g_ResourceFactory = Factory;
  return previous;
}

core::TRef<TXYLResourceManager> CreateResourceManager(TXYLResourceManager::TFolderSource Source) {
  if (g_ResourceFactory) return g_ResourceFactory(std::move(Source));
  return core::New<TXYLResourceManager>(std::move(Source));
}

XYL_DECLARE_HOOK(g_ProjectUndoFactoryHook, "project::SetProjectUndoFactory");
TProjectUndoFactory SetProjectUndoFactory(TProjectUndoFactory Factory) {
  if (Factory) g_ProjectUndoFactoryHook.MarkInstalled();
  const TProjectUndoFactory previous = g_UndoFactory;
  g_UndoFactory = Factory;
  return previous;
}

core::TRef<ini::TAbstractXylUndo> CreateProjectUndo(TXylProject* Project) {
  if (g_UndoFactory) return g_UndoFactory(Project);
  return core::New<ini::TDumbUndo>();
}

TRecoveryNotice SetRecoveryNotice(TRecoveryNotice Notice) {
  const TRecoveryNotice previous = g_RecoveryNotice;
  g_RecoveryNotice = Notice;
  return previous;
}

void RecoveryDocumentChanged(TXylProject* Project) {
  if (g_RecoveryNotice) g_RecoveryNotice(Project);
}

}  // namespace project
