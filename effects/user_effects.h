// User effects: effect stores whose custom effects keep their variant
// sections in a project file of their own.
//
// For an effect named N (its case-folded name; custom effects are named by a
// GUID) the files live in the folder N inside the manager's root folder:
//
//     <root>/N/N.effsrc     a project document: "Main" with the project header
//                           and options, one section "effect_<GUID>" per
//                           variant (UTF-8 with a byte-order mark)
//     <root>/N/...          the pictures and other files the effect uses
//
// The root folder is the one given, when it exists, else the folder of
// "effectuser.ini". Only a name that is one plain path element (not empty,
// ".", "..", and without separators) has files: any other name (from an
// imported store, say) has none, so nothing is read, written or deleted for it
// outside its own folder.
//
// Not thread-safe, like the manager it extends.
#pragma once

#include "effects/effect_manager.h"
#include "ini/ini_document.h"

namespace effects {

class TXYLUserEffectManager : public TXYLEffectManager {
 public:
  // Document: borrowed. Folder may be empty; it gets a trailing "/". The size
  // comes from the document ("opt_scr_width" / "opt_scr_height", default
  // 1920 x 1080).
  TXYLUserEffectManager(ini::TIniFile* Document, const UString& Folder);

  UString RootFolder;  // with a trailing "/", or empty

  // RootFolder when set and existing, else the folder of "effectuser.ini";
  // with a trailing "/".
  UString GetRootFolder();
  // The root folder, then Name and "/" for a plain Name; the root folder for
  // an empty Name; empty for any other Name.
  UString GetEffectPath(const UString& Name) override;
  // Name and "/", or empty for an empty Name.
  UString GetFolder(const UString& Name) override;
  core::TRef<TEffectProp> NewEffectProp(ini::TIniObject* Node) override;
  // The store entry goes as for any store; then the effect's folder with all
  // it holds, when the name is a plain element and the folder exists.
  bool DeleteEffect(TEffectProp* Effect) override;
};

class TUserEffectProp : public TEffectProp {
 public:
  TUserEffectProp(ini::TIniObject* Node, TXYLEffectManager* Manager);

  // "<effect folder>/<name>.effsrc"; empty for a name that has no files.
  UString GetSourceFileName();
  // The ".effsrc" document when it was loaded or made (nil before).
  ini::TIniFile* GetSource() const { return Source_.Get(); }

  ini::TIniSection* GetVariantSection(int32_t I, bool Create) override;
  // Loads the ".effsrc" file on first use, or makes a new document in
  // memory (with the "Main" section of a new custom-effect project) when
  // there is none; nothing reaches the disk before Save.
  ini::TIniSection* GetVariantSectionByName(const UString& Guid, bool Create) override;
  // A store effect's own "time" wins over the store's default.
  int32_t GetDuration() override;
  // Writes the ".effsrc" file (after copying the effect's files into its
  // folder) and copies its "minorversion" into the store entry. Nothing is
  // written for a read-only store or a name without files.
  void Save() override;
  // Renames, then forgets the file of the old name.
  void SetNameAndType(const UString& Name, const UString& Type) override;

 protected:
  void Dispose() override;

 private:
  UString SourceFileName_;
  core::TRef<ini::TIniFile> Source_;
};

// True for a name that is one plain path element.
bool IsPlainPathElement(const UString& Name);

// The creators installed into the library's manager hooks (library_hooks.h).
core::TRef<TXYLEffectManager> CreateUserEffectManager(ini::TIniFile* Document);
core::TRef<TXYLEffectManager> CreateUserEffectManagerIn(ini::TIniFile* Document, const UString& Folder);
// Installs them (done at unit start; callable again after a test replaced them).
void InstallUserEffectCreators();

}  // namespace effects
