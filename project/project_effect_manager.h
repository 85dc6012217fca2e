// The project's own transition store: an effect manager over the project
// document whose slide entries are the transition blocks of the project's
// slides (their sections may not be in the document yet).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "effects/effect_manager.h"

namespace project {

using core::UString;

class TXylProject;

class TXYLPrjEffectManager : public effects::TXYLEffectManager {
 public:
  // Project is borrowed and outlives the manager (it owns it).
  TXYLPrjEffectManager(TXylProject* Project, ini::TIniFile* Document);

  TXylProject* GetProject() const { return Project_; }
  int32_t GetSlideCount() override;
  // Slide I's transition block (made when missing), in its section even
  // before that is in the document.
  core::TRef<ini::TIniObject> GetSlideEffectBlock(int32_t I) override;
  // "Main"/"opt_scr_width" and "opt_scr_height" of the document; 1920 and
  // 1080 when missing or not a number.
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  // A TXYLProjEffectProp over Node.
  core::TRef<effects::TEffectProp> NewEffectProp(ini::TIniObject* Node) override;
  // The project's undo stores "Effects" and "Main" with its next snapshot.
  void Changed() override;
  // The project's resources folder + "/Transitions/" (+ Name + "/").
  UString GetEffectPath(const UString& Name) override;
  // "Transitions/" (+ Name + "/").
  UString GetFolder(const UString& Name) override;

  // An object the store keeps for its owner, released with it (nil: none).
  core::TRef<core::TRefObject> Extra;

 protected:
  void Dispose() override;

 private:
  TXylProject* Project_;
};

// An effect of the project's store: a variant section handed out for
// changing is recorded with the project's undo for its next snapshot.
class TXYLProjEffectProp : public effects::TEffectProp {
 public:
  TXYLProjEffectProp(ini::TIniObject* Node, TXYLPrjEffectManager* Manager);
  ini::TIniSection* GetVariantSection(int32_t I, bool Create) override;
  ini::TIniSection* GetVariantSectionByName(const UString& Guid, bool Create) override;

 private:
  ini::TIniSection* Recorded(ini::TIniSection* Section);
};

// An effect store read from a library file (read-only), when the file exists
// and loads; Find and DefaultTime answer nil / empty otherwise.
struct TLibraryEffectStore {
  core::TRef<ini::TIniFile> Document;
  core::TRef<effects::TXYLEffectManager> Manager;

  explicit TLibraryEffectStore(const UString& FileName);
  effects::TEffectProp* Find(const UString& Name) const { return Manager ? Manager->FindEffect(Name) : nullptr; }
  UString DefaultTime() const { return Manager ? Manager->GetDefaultTimeText() : UString(); }
};
// The effects library's "effectstore.ini", or with User the user's
// "effectuser.ini", in the effects folder.
UString LibraryEffectStoreFile(bool User);

}  // namespace project
