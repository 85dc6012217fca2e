#include "project/model/slide_order.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "core/hash_list.h"
#include "core/log.h"

namespace project {

namespace {

constexpr int32_t kRegistryBuckets = 251;

// The section "Slide" + Number, its name formed in place (no allocation a
// call: every reader of every slide comes through here).
ini::TIniSection* FindSlideSection(const ini::TIniFile* Document, int64_t Number) {
  char name[32] = "Slide";
  const auto end = std::to_chars(name + 5, name + sizeof name, Number).ptr;
  return Document->FindSectionBytes(reinterpret_cast<const uint8_t*>(name), int32_t(end - name));
}

// The registry of shared orders by project file path. The lock is constant
// initialised and never destroyed, so a reader racing program end finds it
// still usable; the table goes with the program's statics, after which every
// reader falls back to the identity order.
std::mutex g_Lock;
std::atomic<bool> g_RegistryGone{false};

struct TRegistry {
  core::THashList* Table = core::Create<core::THashList>(kRegistryBuckets);
  ~TRegistry() {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_RegistryGone.store(true);
    Table->Clear(true);  // each entry's first object is its order
    core::Free(Table);
    Table = nullptr;
  }
};

// Under g_Lock; nil once the registry has gone.
core::THashList* Registry() {
  static TRegistry registry;
  return registry.Table;
}

}  // namespace

TSlideRandomList::TSlideRandomList(const ini::TIniFile* Document) {
  auto* entries = new TEntries(size_t(DocumentSlideCount(Document)));
  for (size_t i = 0; i < entries->size(); ++i) (*entries)[i] = {int32_t(i), 0};
  Arrays_.push_back(entries);
  Current_.store(entries, std::memory_order_release);
}

int32_t TSlideRandomList::SlideAt(int32_t Position) const {
  const TEntries& entries = *Current_.load(std::memory_order_acquire);
  return Position >= 0 && size_t(Position) < entries.size() ? entries[size_t(Position)].Value : -1;
}

void TSlideRandomList::GrowTo(int32_t Count) {
  const TEntries& old = *Current_.load(std::memory_order_acquire);
  if (Count <= int32_t(old.size())) return;
  auto* entries = new TEntries(old);
  for (int32_t i = int32_t(old.size()); i < Count; ++i) entries->push_back({i, 0});
  Arrays_.push_back(entries);
  Current_.store(entries, std::memory_order_release);
}

void TSlideRandomList::Dispose() {
  for (TEntries* entries : Arrays_) delete entries;
  Arrays_.clear();
  core::TRefObject::Dispose();
}

int32_t DocumentSlideCount(const ini::TIniFile* Document) {
  if (!Document) return 0;
  const int32_t n = ini::GetInteger(ini::FindValue(Document->FindSection(u"Times"), u"opt_slidescount"), 0);
  return std::clamp(n, 0, Document->SectionCount());
}

namespace {

// The "ProjectFilePath" key of Document's "Main" (nil when either is missing).
// Every reader of every slide asks for it, so each thread keeps its last
// answer while the document (by serial) and its "Main" keep their members:
// the kept section and key are then still the document's own, and what the
// finds would answer. The key's value may change in place; callers read it.
const ini::TIniItem* ProjectPathItem(const ini::TIniFile* Document) {
  struct TKept {
    uint64_t Serial = 0, Revision = 0, MainRevision = 0;
    const ini::TIniSection* Main = nullptr;
    const ini::TIniItem* Path = nullptr;
  };
  thread_local TKept kept;
  if (kept.Serial == Document->Serial() && kept.Revision == Document->Revision() &&
      (!kept.Main || kept.Main->Revision() == kept.MainRevision))
    return kept.Path;
  static const core::UString kMain = u"Main", kProjectFilePath = u"ProjectFilePath";
  const ini::TIniSection* main = Document->FindSection(kMain);
  const ini::TIniItem* path = main ? main->FindValue(kProjectFilePath) : nullptr;
  kept = {Document->Serial(), Document->Revision(), main ? main->Revision() : 0, main, path};
  return path;
}

}  // namespace

TSlideRandomList* GetSlideRandomList(const ini::TIniFile* Document) {
  if (!Document) return nullptr;
  const ini::TIniItem* pathItem = ProjectPathItem(Document);
  if (!pathItem || pathItem->GetValueBytes().Length() == 0) return nullptr;
  // A thread asks for one project's order again and again: the last answer
  // is kept per thread (orders live until the registry goes, and a path's
  // order never changes).
  thread_local core::TByteString lastPath;
  thread_local TSlideRandomList* lastList = nullptr;
  if (lastList && !g_RegistryGone.load(std::memory_order_acquire) &&
      pathItem->GetValueBytes().View() == lastPath.View())
    return lastList;
  const core::UString path = pathItem->GetValue();
  std::lock_guard<std::mutex> guard(g_Lock);
  if (g_RegistryGone.load()) return nullptr;
  core::THashList* table = Registry();
  if (!table) return nullptr;
  core::TKeyItem* entry = table->GetOrAdd(path);
  auto* list = static_cast<TSlideRandomList*>(entry->GetItem(0));
  if (!list) {
    list = core::Create<TSlideRandomList>(Document);
    if (entry->Count() == 0)
      entry->Add(list);
    else
      entry->ReplaceItem(0, list);
  }
  lastPath = pathItem->GetValueBytes();
  lastList = list;
  return list;
}

ini::TIniSection* GetSlideSectionAt(const ini::TIniFile* Document, int32_t Position) {
  if (!Document || Position < 0) return nullptr;
  TSlideRandomList* list = GetSlideRandomList(Document);
  if (!list) return FindSlideSection(Document, int64_t(Position) + 1);
  int32_t slide = list->SlideAt(Position);
  if (slide < 0) {
    // Grown only as far as this document's slides reach, in one step: a far
    // position must not cost memory in proportion to itself.
    const int32_t count = DocumentSlideCount(Document);
    if (Position >= count) return nullptr;
    std::lock_guard<std::mutex> guard(g_Lock);
    if (g_RegistryGone.load()) return nullptr;
    list->GrowTo(count);
    slide = list->SlideAt(Position);
  }
  if (slide < 0) return nullptr;
  return FindSlideSection(Document, int64_t(slide) + 1);
}

void ShuffleByRandomKeys(std::vector<TSlideRandomEntry>& Entries, int32_t Count) {
  Count = std::clamp(Count, 0, int32_t(std::min<size_t>(Entries.size(), INT32_MAX)));
  const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  std::mt19937 random{uint32_t(uint64_t(tick))};
  std::uniform_int_distribution<int32_t> keys(0, 999999);
  for (int32_t i = 0; i < Count; ++i) Entries[size_t(i)].Key = keys(random);
  SortByKeys(Entries, Count);
}

void SortByKeys(std::vector<TSlideRandomEntry>& Entries, int32_t Count) {
  Count = std::clamp(Count, 0, int32_t(std::min<size_t>(Entries.size(), INT32_MAX)));
  if (Count <= 1) return;
  // Heap sort: the largest key goes to the last place, as the selection the
  // order was defined by, but in n log n for long play lists.
  auto byKey = [](const TSlideRandomEntry& A, const TSlideRandomEntry& B) { return A.Key < B.Key; };
  std::make_heap(Entries.begin(), Entries.begin() + Count, byKey);
  std::sort_heap(Entries.begin(), Entries.begin() + Count, byKey);
}

int32_t IndexOfMaxKey(const std::vector<TSlideRandomEntry>& Entries, int32_t Count) {
  Count = std::clamp(Count, 0, int32_t(std::min<size_t>(Entries.size(), INT32_MAX)));
  int32_t best = 0;
  for (int32_t i = Count - 1; i >= 1; --i)
    if (Entries[size_t(i)].Key > Entries[size_t(best)].Key) best = i;
  return best;
}

}  // namespace project
