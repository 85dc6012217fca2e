/*
 * Answers the monitor list from an installed source or, without one, from a virtual list, and
 * holds the display change hook and the session lock flag. GetMonitors is the single way to read
 * the list; the count and the lookup by index go through it. A mutex guards the virtual list,
 * while the hooks and the flag are atomics used without it.
 */
#include "platform/window/monitors.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

namespace platform {
namespace {

std::mutex& MonitorLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TMonitorInfo> DefaultMonitors() { return {TMonitorInfo{{0, 0, 1920, 1080}, 60}}; }

// Guarded by MonitorLock. Leaked on purpose: read by code that may run during static teardown.
std::vector<TMonitorInfo>& VirtualMonitors() {
  static auto* list = new std::vector<TMonitorInfo>(DefaultMonitors());
  return *list;
}

std::atomic<TMonitorSource> Source{nullptr};
std::atomic<bool> Locked{false};
std::atomic<TDisplayChangeNotice> DisplayNotice{nullptr};

}  // namespace

std::vector<TMonitorInfo> GetMonitors() {
  // Loaded once, so a source reset to null between the test and the call cannot be called as null.
  // It runs outside MonitorLock.
  if (TMonitorSource source = Source.load()) return source();
  std::lock_guard guard(MonitorLock());
  return VirtualMonitors();
}

int32_t GetMonitorCount() { return int32_t(GetMonitors().size()); }

bool GetMonitorInfo(int32_t Index, TMonitorInfo& Info) {
  // The range check and the read share one snapshot, as the list may change between calls.
  const std::vector<TMonitorInfo> monitors = GetMonitors();
  if (Index < 0 || size_t(Index) >= monitors.size()) return false;
  Info = monitors[size_t(Index)];
  return true;
}

void SetVirtualMonitors(const std::vector<TMonitorInfo>& Monitors) {
  std::lock_guard guard(MonitorLock());
  VirtualMonitors() = Monitors.empty() ? DefaultMonitors() : Monitors;
}

void SetMonitorSource(TMonitorSource NewSource) { Source.store(NewSource); }

int64_t OverlapArea(const TMonitorRect& A, const TMonitorRect& B) {
  // Widened before subtracting, since a side can exceed 32 bits. Spans 0..1920 and 1900..3840 give
  // 20; touching edges give 0.
  const int64_t w = int64_t(std::min(A.Right, B.Right)) - std::max(A.Left, B.Left);
  const int64_t h = int64_t(std::min(A.Bottom, B.Bottom)) - std::max(A.Top, B.Top);
  // Must precede the product: two negative gaps would multiply to a positive area.
  if (w <= 0 || h <= 0) return 0;
  // Sides of up to 2^32 - 1 each: their product may pass 2^63, so it saturates.
  if (w > std::numeric_limits<int64_t>::max() / h) return std::numeric_limits<int64_t>::max();
  return w * h;
}

void SetDisplayChangeNotice(TDisplayChangeNotice Notice) { DisplayNotice.store(Notice); }

void NotifyDisplayChange() {
  if (TDisplayChangeNotice notice = DisplayNotice.load()) notice();
}

bool IsWorkstationLocked() { return Locked.load(); }
void SetWorkstationLocked(bool Value) { Locked.store(Value); }

}  // namespace platform
