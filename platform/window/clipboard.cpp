/*
 * Sends each clipboard call to the installed backend or, without one, to a store inside this
 * process. The backend's table is copied under the lock and called after the lock is released,
 * while the local store is used with the lock held. Successful writes, and changes reported from
 * outside, raise one atomic sequence number.
 */
#include "platform/window/clipboard.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// What stands in without a backend.
struct TLocalClipboard {
  bool HasText = false;
  std::string Text;
  std::vector<TClipboardItem> Items;
};

struct TClipboardState {
  std::mutex Lock;
  TClipboardBackend Backend;
  TLocalClipboard Local;
};

TClipboardState& Clipboard() {
  static TClipboardState* state = new TClipboardState;  // never freed: no static teardown
  return *state;
}

std::atomic<int32_t> g_Sequence{1};

// Returns a copy so that no backend call runs under the mutex; a backend that called back into
// this layer would otherwise deadlock.
TClipboardBackend Backend() {
  std::lock_guard lock(Clipboard().Lock);
  return Clipboard().Backend;
}

// Passes the result through and counts successes only, so a refused write leaves the sequence
// number as it was.
bool Counted(bool Written) {
  if (Written) g_Sequence.fetch_add(1);
  return Written;
}

}  // namespace

void SetClipboardBackend(const TClipboardBackend& B) {
  std::lock_guard lock(Clipboard().Lock);
  // A table lacking even one call is treated as no backend, so a call never mixes backend and
  // local content.
  const bool complete = B.SetText && B.GetText && B.SetData && B.GetData && B.Types;
  Clipboard().Backend = complete ? B : TClipboardBackend{};
}

bool HasClipboardBackend() { return Backend().SetText != nullptr; }

bool SetClipboardText(std::string Text) {
  const TClipboardBackend b = Backend();
  if (b.SetText) return Counted(b.SetText(Text));
  std::lock_guard lock(Clipboard().Lock);
  // The whole store is replaced, so new text drops earlier typed items; SetClipboardData likewise
  // drops the text.
  Clipboard().Local = {true, std::move(Text), {}};
  return Counted(true);
}

bool GetClipboardText(std::string& Text) {
  Text.clear();
  const TClipboardBackend b = Backend();
  if (b.GetText) return b.GetText(Text);
  std::lock_guard lock(Clipboard().Lock);
  Text = Clipboard().Local.Text;
  return Clipboard().Local.HasText;
}

bool SetClipboardData(const std::vector<TClipboardItem>& Items) {
  const TClipboardBackend b = Backend();
  if (b.SetData) return Counted(b.SetData(Items));
  std::lock_guard lock(Clipboard().Lock);
  Clipboard().Local = {false, {}, Items};
  return Counted(true);
}

bool GetClipboardData(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data) {
  Data.clear();
  const TClipboardBackend b = Backend();
  if (b.GetData) return b.GetData(Type, MaxBytes, Data);
  std::lock_guard lock(Clipboard().Lock);
  for (const TClipboardItem& item : Clipboard().Local.Items)
    if (item.Type == Type) {
      // An item of exactly MaxBytes still passes. A longer one is refused rather than cut short,
      // and Data stays empty.
      if (item.Data.size() > MaxBytes) return false;
      Data = item.Data;
      return true;
    }
  return false;
}

std::vector<std::string> ClipboardTypes() {
  const TClipboardBackend b = Backend();
  if (b.Types) return b.Types();
  std::lock_guard lock(Clipboard().Lock);
  std::vector<std::string> types;
  if (Clipboard().Local.HasText) types.push_back("UTF8_STRING");
  for (const TClipboardItem& item : Clipboard().Local.Items) types.push_back(item.Type);
  return types;
}

int32_t ClipboardSequenceNumber() { return g_Sequence.load(); }
void CountForeignClipboardChange() { g_Sequence.fetch_add(1); }

}  // namespace platform
