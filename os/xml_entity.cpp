/*
 * Keeps XML entities in two places: a hash storage keyed by reference name, and an array with one
 * slot per UTF-16 code unit. AddEntity and EntityByName use the storage, while EntityByCode fills
 * array slots on demand and reads filled ones without the lock. EntityByCodePoint goes to the
 * array up to 0xFFFF and to the storage above it. The Locked methods take no lock themselves:
 * their callers hold it, except the table's constructor.
 */
#include "os/xml_entity.h"

#include <array>
#include <atomic>
#include <mutex>

#include "core/string_utils.h"

namespace os {

namespace {

// A hash item that holds its entity's reference.
class TEntityItem : public core::TKeyItem {
 public:
  using TKeyItem::TKeyItem;
  core::TRef<TXMLEntity> Entity;

 protected:
  void Dispose() override {
    Entity.Reset();
    TKeyItem::Dispose();
  }
};

struct TEntityTable {
  std::mutex Lock;
  core::TRef<TEntityStorage> Storage;
  // Entities of single code units, indexed by the unit; owned references.
  std::array<std::atomic<TXMLEntity*>, 65536> ByCode{};

  // Runs while Table initialises its local static, which C++ lets a single thread do, so AddLocked
  // needs no lock here.
  TEntityTable() {
    Storage = core::New<TEntityStorage>();
    static const char16_t* const kPredefined[][2] = {
        {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&amp;", u"&"}, {u"&apos;", u"'"}, {u"&quot;", u"\""}};
    for (auto& e : kPredefined) AddLocked(e[0], e[1]);
  }
  ~TEntityTable() {
    for (auto& slot : ByCode) core::Free(slot.exchange(nullptr));
  }

  TXMLEntity* AddLocked(const UString& Name, const UString& Text) {
    bool added = false;
    auto* item = static_cast<TEntityItem*>(Storage->GetOrAddEx(Name, added));
    // A name already present keeps its entity object and only gets a new text, so pointers handed
    // out earlier stay valid.
    if (!item->Entity)
      item->Entity = core::New<TXMLEntity>(Name, Text);
    else
      item->Entity->Text = Text;
    return item->Entity.Get();
  }

  TXMLEntity* FindLocked(const UString& Name) {
    core::TKeyItem* item = nullptr;
    return Storage->Find(Name, item) ? static_cast<TEntityItem*>(item)->Entity.Get() : nullptr;
  }
};

TEntityTable& Table() {
  static TEntityTable table;
  return table;
}

UString DecimalName(uint32_t Code) {
  std::string digits = std::to_string(Code);
  return UString(digits.begin(), digits.end());
}

}  // namespace

core::TKeyItem* TEntityStorage::CreateItem(core::THashItem* Bucket, const UString& Key) {
  return core::Create<TEntityItem>(Bucket, Key);
}

void TEntityStorage::Dispose() {
  Clear(false);
  THashList::Dispose();
}

void AddEntity(const UString& Name, const UString& Text) {
  if (int32_t(Name.size()) > kMaxEntityReference) return;
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.AddLocked(Name, Text);
}

TXMLEntity* EntityByName(const UString& Name) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  return t.FindLocked(Name);
}

TXMLEntity* EntityByCode(uint16_t Code) {
  auto& t = Table();
  if (TXMLEntity* e = t.ByCode[Code].load(std::memory_order_acquire)) return e;
  std::lock_guard<std::mutex> guard(t.Lock);
  // Another thread may have filled the slot before the lock was gained; without this second look
  // its entity would be replaced.
  if (TXMLEntity* e = t.ByCode[Code].load(std::memory_order_relaxed)) return e;
  TXMLEntity* e = core::Create<TXMLEntity>(DecimalName(Code), UString(1, char16_t(Code)));
  // Pairs with the acquire load above: a reader that sees the pointer also sees the finished name
  // and text.
  t.ByCode[Code].store(e, std::memory_order_release);
  return e;
}

TXMLEntity* EntityByCodePoint(uint32_t CodePoint) {
  if (CodePoint <= 0xFFFF) return EntityByCode(uint16_t(CodePoint));
  if (CodePoint > 0x10FFFF) return nullptr;
  // Kept by their decimal names, which no "&...;" reference name can equal.
  UString name = DecimalName(CodePoint);
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  if (TXMLEntity* e = t.FindLocked(name)) return e;
  // For 0x1F600, v is 0xF600 and the pair is 0xD83D, 0xDE00.
  uint32_t v = CodePoint - 0x10000;
  UString pair{char16_t(0xD800 + (v >> 10)), char16_t(0xDC00 + (v & 0x3FF))};
  return t.AddLocked(name, pair);
}

}  // namespace os
