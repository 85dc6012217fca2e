// Dynamic libraries loaded by name or by a path with macros, and their
// entry points.
//
// Threads: a TLib belongs to one thread at a time.
#pragma once

#include <atomic>

#include "core/ref_object.h"
#include "core/types.h"

namespace gui {

class TLib : public core::TRefObject {
 public:
  TLib() = default;
  // Loads at once when Name is not empty.
  TLib(const core::UString& Name, bool Expand);

  // Unloads, then loads Name: with Expand its path macros expanded and made
  // absolute, loaded only when that file exists; without, by the system's
  // search. Name is kept also when loading fails. True when loaded.
  virtual bool Load(const core::UString& Name, bool Expand);
  // Frees the library; Name and Path empty.
  void Unload();

  core::UString Name;  // as given to Load
  core::UString Path;  // what was loaded
  void* Handle = nullptr;

 protected:
  void Dispose() override;
};

bool IsLoaded(const TLib* Lib);
// The entry point, nil for a nil or unloaded library or a missing entry.
void* GetProc(const TLib* Lib, const core::UString& EntryName);
// Lib made when nil; false without loading again when Lib already has Name
// (exactly, loaded or not); else Lib->Load.
bool LoadLib(core::TRef<TLib>& Lib, const core::UString& Name, bool Expand);

// How many times a library was asked of the system (tests).
uint32_t LibraryLoadCount();

}  // namespace gui
