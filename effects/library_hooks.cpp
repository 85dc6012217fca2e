/*
 * Holds the points where a program can replace parts of the effect library. Each hook is an atomic
 * pointer that starts null; the public function loads it once and calls it, or takes a built-in
 * fallback when it is null. The setters may therefore run while other threads make calls, and a
 * call already under way finishes with the pointer it loaded. The setters for single hooks return
 * the previous pointer, so a caller can put it back later.
 */
#include "effects/library_hooks.h"

#include <atomic>

#include "core/hook_registry.h"
#include "core/log.h"
#include "effects/effect_manager.h"
#include "effects/effect_names.h"

namespace effects {
namespace {

// Ignores the open settings and loads the file as plain ini text. A failed load returns null, and
// the reference drops the half-made document.
core::TRef<ini::TIniFile> LoadProjectAsItIs(const UString& Path, const TProjectOpenSettings&) {
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  if (!doc->LoadFromFile(Path)) return nullptr;
  return doc;
}

TProjectOpenSettings StandardOpenSettings() { return {}; }

// Builds a project of one slide lasting from 0 to DurationMs: 2500 gives the positions 0 and 2500,
// a negative duration gives 0 and 0. The slide takes the contents of Section, or the cover mode
// when there is none.
core::TRef<ini::TIniFile> LeastCustomEffectProject(const ini::TIniSection* Section, int32_t DurationMs) {
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  doc->GetOrAddSection(u"Main");
  ini::TIniSection* times = doc->GetOrAddSection(u"Times");
  times->GetOrAddValue(u"opt_slidescount")->SetInteger(1);
  times->GetOrAddValue(u"opt_synchpos1")->SetInteger(0);
  times->GetOrAddValue(u"opt_synchpos2")->SetInteger(DurationMs > 0 ? DurationMs : 0);
  ini::TIniSection* slide = doc->GetOrAddSection(u"Slide1");
  if (Section)
    CopyContents(slide, Section);
  else
    TXYLEffectManager::SetEffectCoverMode(slide);
  return doc;
}

// Returns true although it only writes a log entry, so callers carry on without the copied
// resources.
bool CopyNoResources(TEffectProp* Effect, uint32_t, const UString& Folder) {
  core::GetLog()->Add(u"Effect resources not copied (no resource copier installed): " + GetName(Effect) +
                      u" to " + Folder);
  return true;
}

std::atomic<TOpenProjectFileFunc> g_OpenProjectFile{nullptr};
std::atomic<TProgramOpenSettingsFunc> g_OpenSettings{nullptr};
std::atomic<TNewCustomEffectProjectFunc> g_NewCustomEffectProject{nullptr};
std::atomic<TCopyEffectResourcesFunc> g_CopyEffectResources{nullptr};
std::atomic<TEffectManagerCreator> g_Create{nullptr};
std::atomic<TEffectManagerCreatorIn> g_CreateIn{nullptr};

}  // namespace

XYL_DECLARE_HOOK(g_OpenProjectFileHook, "effects::SetOpenProjectFileHook");
// Null brings the fallback back and sets no mark; the other single setters work the same way.
TOpenProjectFileFunc SetOpenProjectFileHook(TOpenProjectFileFunc Hook) {
  if (Hook) g_OpenProjectFileHook.MarkInstalled();
  return g_OpenProjectFile.exchange(Hook);
}

core::TRef<ini::TIniFile> OpenProjectFile(const UString& Path, const TProjectOpenSettings& Settings) {
  const TOpenProjectFileFunc hook = g_OpenProjectFile.load();
  return (hook ? hook : &LoadProjectAsItIs)(Path, Settings);
}

XYL_DECLARE_HOOK(g_ProgramOpenSettingsHook, "effects::SetProgramOpenSettingsHook");
TProgramOpenSettingsFunc SetProgramOpenSettingsHook(TProgramOpenSettingsFunc Hook) {
  if (Hook) g_ProgramOpenSettingsHook.MarkInstalled();
  return g_OpenSettings.exchange(Hook);
}

TProjectOpenSettings ProgramOpenSettings() {
  const TProgramOpenSettingsFunc hook = g_OpenSettings.load();
  return (hook ? hook : &StandardOpenSettings)();
}

XYL_DECLARE_HOOK(g_NewCustomEffectProjectHook, "effects::SetNewCustomEffectProjectHook");
TNewCustomEffectProjectFunc SetNewCustomEffectProjectHook(TNewCustomEffectProjectFunc Hook) {
  if (Hook) g_NewCustomEffectProjectHook.MarkInstalled();
  return g_NewCustomEffectProject.exchange(Hook);
}

core::TRef<ini::TIniFile> NewCustomEffectProject(const ini::TIniSection* Section, int32_t DurationMs) {
  const TNewCustomEffectProjectFunc hook = g_NewCustomEffectProject.load();
  return (hook ? hook : &LeastCustomEffectProject)(Section, DurationMs);
}

XYL_DECLARE_HOOK(g_CopyEffectResourcesHook, "effects::SetCopyEffectResourcesHook");
TCopyEffectResourcesFunc SetCopyEffectResourcesHook(TCopyEffectResourcesFunc Hook) {
  if (Hook) g_CopyEffectResourcesHook.MarkInstalled();
  return g_CopyEffectResources.exchange(Hook);
}

// An empty folder is refused before the hook is loaded, so neither an installed copier nor the
// fallback is called with one.
bool CopyEffectResources(TEffectProp* Effect, uint32_t Flags, const UString& Folder) {
  if (Folder.empty()) return false;
  const TCopyEffectResourcesFunc hook = g_CopyEffectResources.load();
  return (hook ? hook : &CopyNoResources)(Effect, Flags, Folder);
}

XYL_DECLARE_HOOK(g_EffectManagerCreatorsHook, "effects::SetEffectManagerCreators");
// The mark needs both creators. Each pointer is still stored on its own, so passing one as null
// leaves just that variant on the plain TXYLEffectManager.
void SetEffectManagerCreators(TEffectManagerCreator Create, TEffectManagerCreatorIn CreateIn) {
  if (Create && CreateIn) g_EffectManagerCreatorsHook.MarkInstalled();
  g_Create.store(Create);
  g_CreateIn.store(CreateIn);
}

core::TRef<TXYLEffectManager> NewLibraryEffectManager(ini::TIniFile* Document) {
  if (const TEffectManagerCreator create = g_Create.load()) return create(Document);
  return core::New<TXYLEffectManager>(Document, -1, -1);
}

// Folder reaches only an installed creator; the fallback drops it and builds the same manager as
// NewLibraryEffectManager does.
core::TRef<TXYLEffectManager> NewLibraryEffectManagerIn(ini::TIniFile* Document, const UString& Folder) {
  if (const TEffectManagerCreatorIn create = g_CreateIn.load()) return create(Document, Folder);
  return core::New<TXYLEffectManager>(Document, -1, -1);
}

}  // namespace effects
