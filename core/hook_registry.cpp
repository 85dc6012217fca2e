/*
 * Keeps a process-wide linked list of hook entries that grows without a lock, and answers sorted
 * name lists from it. Register links an entry in at most once, and MarkInstalled registers before
 * it sets the flag. The queries walk the list with ForEach, copy the names out, then sort them and
 * drop duplicates.
 */
#include "core/hook_registry.h"

#include <algorithm>
#include <mutex>

namespace core {

// The list head is constant-initialised: entries may join before any dynamic
// initialiser of this unit has run.
struct THookTable {
  static std::atomic<THookEntry*>& Head() {
    static constinit std::atomic<THookEntry*> head{nullptr};
    return head;
  }
  static void Push(THookEntry& Entry) {
    std::atomic<THookEntry*>& head = Head();
    THookEntry* old = head.load(std::memory_order_relaxed);
    // A failed exchange reloads old with the current head, so Next_ is set again before each try
    // and no concurrent push is lost.
    do Entry.Next_ = old;
    while (!head.compare_exchange_weak(old, &Entry, std::memory_order_release, std::memory_order_relaxed));
  }
  template <typename F>
  static void ForEach(F&& Visit) {
    for (THookEntry* e = Head().load(std::memory_order_acquire); e; e = e->Next_) Visit(*e);
  }
};

void THookEntry::Register() {
  // Just one caller sees false here; a second push of the same entry could link the list into a
  // cycle.
  if (!Registered_.exchange(true, std::memory_order_acq_rel)) THookTable::Push(*this);
}

void THookEntry::MarkInstalled() {
  Register();
  Installed_.store(true, std::memory_order_release);
}

namespace {
void SortUnique(std::vector<std::string>& Names) {
  std::sort(Names.begin(), Names.end());
  Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
}
}  // namespace

std::vector<std::string> DeclaredHooks() {
  std::vector<std::string> names;
  THookTable::ForEach([&](const THookEntry& e) { names.emplace_back(e.Name()); });
  SortUnique(names);
  return names;
}

std::vector<std::string> UninstalledHooks(const std::vector<std::string>& LeftToDefault) {
  std::vector<std::string> installed, names;
  THookTable::ForEach([&](const THookEntry& e) {
    (e.Installed() ? installed : names).emplace_back(e.Name());
  });
  SortUnique(installed);
  SortUnique(names);
  // A name shared by an installed and an uninstalled entry is in both lists and counts as
  // installed.
  std::erase_if(names, [&](const std::string& n) {
    return std::binary_search(installed.begin(), installed.end(), n) ||
           std::find(LeftToDefault.begin(), LeftToDefault.end(), n) != LeftToDefault.end();
  });
  return names;
}

}  // namespace core
