// The process-wide table of the hooks, factories and creators that the
// libraries declare, and whether each has been installed.
//
// A library that holds a hook slot (a "Set...Hook", "Install...", "...Creator"
// that a program is meant to fill at start) declares one entry beside the
// slot with XYL_DECLARE_HOOK and marks it when the slot is filled:
//
//   XYL_DECLARE_HOOK(g_VectorizerHook, "text::SetCreateVectorizer");
//   void SetCreateVectorizer(TCreateVectorizerFunc F) { g_Create = F; g_VectorizerHook.MarkInstalled(); }
//
// The entry is constant-initialised (its name, a clear flag), so marking it
// works whenever it happens, even from another unit's static start-up; it
// joins the table from its unit's own static start-up, or on its first mark,
// whichever comes first. So the table lists every hook of the units a program
// links, whatever their static-start order, and a program's start-up test
// (each program's own start, then UninstalledHooks) names what nothing filled.
//
// A setter called with nullptr resets its slot to the default: that marks
// nothing. A mark is never taken back (a test that resets a slot it filled
// leaves the mark): the question is whether a program's start filled each
// slot, and a start that fills a slot does not empty it.
//
// A slot that installers fill directly (a public variable, no setter of its
// own) has its entry beside it with extern linkage: its header declares
// `extern ::core::THookEntry Var;`, its unit defines the entry with
// XYL_DEFINE_SHARED_HOOK, and each installer that stores into the slot marks
// it. So the entry is in the table wherever the slot is linked, also in a
// program that links no installer.
//
// Threads: every call is safe from any thread; entries are never removed.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace core {

class THookEntry {
 public:
  // Name: a static string, "namespace::Function" of the setter or installer.
  explicit constexpr THookEntry(const char* Name) : Name_(Name) {}
  THookEntry(const THookEntry&) = delete;
  THookEntry& operator=(const THookEntry&) = delete;

  const char* Name() const { return Name_; }
  bool Installed() const { return Installed_.load(std::memory_order_acquire); }
  // Records that the slot was filled (idempotent); joins the table first.
  void MarkInstalled();
  // Joins the table (idempotent).
  void Register();

 private:
  friend struct THookTable;
  const char* Name_;
  std::atomic<bool> Installed_{false};
  std::atomic<bool> Registered_{false};
  THookEntry* Next_ = nullptr;
};

// Joins an entry to the table from its unit's static start-up.
struct THookRegistrar {
  explicit THookRegistrar(THookEntry& Entry) { Entry.Register(); }
};

// The names of every declared hook of the units linked into this program,
// sorted, each once (two entries of one name count as one).
std::vector<std::string> DeclaredHooks();
// The declared hooks that nothing installed, sorted, less those named in
// LeftToDefault (the hooks a program deliberately leaves at their default).
std::vector<std::string> UninstalledHooks(const std::vector<std::string>& LeftToDefault = {});

}  // namespace core

// Declares the entry Var named Name in the current unit (namespace scope,
// internal linkage: name it after its setter, units share unity batches).
#define XYL_DECLARE_HOOK(Var, Name)    \
  static constinit ::core::THookEntry Var{Name}; \
  [[maybe_unused]] static const ::core::THookRegistrar Var##Registrar_{Var}

// Defines the entry Var named Name (namespace scope, extern linkage) that the
// slot's header declares as `extern ::core::THookEntry Var;`.
#define XYL_DEFINE_SHARED_HOOK(Var, Name) \
  constinit ::core::THookEntry Var{Name}; \
  [[maybe_unused]] static const ::core::THookRegistrar Var##Registrar_{Var}
