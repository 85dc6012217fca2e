#include "project/project_effect_manager.h"

#include "effects/user_effects.h"
#include "ini/ini_document.h"
#include "ini/xyl_undo_abstract.h"
#include "os/folder_operations.h"
#include "project/resource_cache.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {

namespace {

// A positive screen size from "Main"/Key, else Default.
int32_t ScreenSize(ini::TIniFile* Document, const char16_t* Key, int32_t Default) {
  if (!Document) return Default;
  const int32_t Value = Document->ReadInteger(u"Main", Key, 0);
  return Value > 0 ? Value : Default;
}

void RecordWithUndo(TXylProject* Project, const UString& Section) {
  if (Project && Project->GetUndo()) Project->GetUndo()->AddKey(Section);
}

}  // namespace

TXYLPrjEffectManager::TXYLPrjEffectManager(TXylProject* Project, ini::TIniFile* Document)
    : TXYLEffectManager(Document, ScreenSize(Document, u"opt_scr_width", 1920),
                        ScreenSize(Document, u"opt_scr_height", 1080)),
      Project_(Project) {}

void TXYLPrjEffectManager::Dispose() {
  Extra = nullptr;
  TXYLEffectManager::Dispose();
}

int32_t TXYLPrjEffectManager::GetSlideCount() { return Project_->GetSlides()->GetCount(); }

int32_t TXYLPrjEffectManager::GetWidth() { return ScreenSize(GetIniFile(), u"opt_scr_width", 1920); }
int32_t TXYLPrjEffectManager::GetHeight() { return ScreenSize(GetIniFile(), u"opt_scr_height", 1080); }

core::TRef<ini::TIniObject> TXYLPrjEffectManager::GetSlideEffectBlock(int32_t I) {
  TSlide* slide = Project_->GetSlides()->GetItem(I < 0 ? 0 : I);
  if (I < 0 || !slide) return nullptr;
  return core::TRef<ini::TIniObject>(slide->GetEffectObject());
}

core::TRef<effects::TEffectProp> TXYLPrjEffectManager::NewEffectProp(ini::TIniObject* Node) {
  return core::New<TXYLProjEffectProp>(Node, this);
}

void TXYLPrjEffectManager::Changed() {
  TXYLEffectManager::Changed();
  RecordWithUndo(Project_, u"Effects");
  RecordWithUndo(Project_, u"Main");
}

UString TXYLPrjEffectManager::GetEffectPath(const UString& Name) {
  UString Folder = Project_->GetResourcesFolder();
  if (!Folder.empty() && Folder.back() != u'/' && Folder.back() != u'\\') Folder += u'/';
  return Folder + GetFolder(Name);
}

UString TXYLPrjEffectManager::GetFolder(const UString& Name) {
  return Name.empty() ? UString(u"Transitions/") : u"Transitions/" + Name + u"/";
}

TXYLProjEffectProp::TXYLProjEffectProp(ini::TIniObject* Node, TXYLPrjEffectManager* Manager)
    : TEffectProp(Node, Manager) {}

ini::TIniSection* TXYLProjEffectProp::Recorded(ini::TIniSection* Section) {
  if (Section) RecordWithUndo(static_cast<TXYLPrjEffectManager*>(GetManager())->GetProject(), Section->GetName());
  return Section;
}

ini::TIniSection* TXYLProjEffectProp::GetVariantSection(int32_t I, bool Create) {
  return Recorded(TEffectProp::GetVariantSection(I, Create));
}

ini::TIniSection* TXYLProjEffectProp::GetVariantSectionByName(const UString& Guid, bool Create) {
  return Recorded(TEffectProp::GetVariantSectionByName(Guid, Create));
}

void TXylProject::ImportTransitionResources() {
  TXYLPrjEffectManager* store = GetEffectManager();
  if (!store || !GetResourceManager()) return;
  for (int32_t i = 0; i < store->GetEffectCountEx(false); ++i) {
    effects::TEffectProp* effect = store->GetEffect(i);
    ini::TIniObject* node = effect ? effect->GetNode() : nullptr;
    // The name becomes a folder of the user's library: it must not climb
    // out of it (effect data comes with imported projects).
    if (!node || !effects::IsPlainPathElement(node->GetName())) continue;
    ScanResourceFiles(GetResourceManager(), effect, rsCopyFiles | rsRewriteRefs, u"%effects%\\" + node->GetName());
  }
}

TLibraryEffectStore::TLibraryEffectStore(const UString& FileName) {
  if (FileName.empty() || !os::FileExists(FileName)) return;
  Document = core::New<ini::TIniFile>();
  if (!Document->LoadFromFile(FileName)) return;
  core::TRef<effects::TXYLUserEffectManager> manager = core::New<effects::TXYLUserEffectManager>(Document.Get(), UString());
  manager->ReadOnly = true;
  Manager = manager;
}

UString LibraryEffectStoreFile(bool User) {
  return scene::ExpandLibraryMacros(User ? u"%effects%/effectuser.ini" : u"%effects%/effectstore.ini");
}

}  // namespace project
