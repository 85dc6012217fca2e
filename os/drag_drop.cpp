#include "os/drag_drop.h"

#include <atomic>

namespace os {

namespace {

core::TRef<TDropTarget> NoDropTarget(TFormServices*) { return nullptr; }

std::atomic<TDropTargetFactory> g_Factory{&NoDropTarget};

}  // namespace

std::vector<core::UString> TWinDragDropTarget::GetStrings() const {
  if (Data_.Text.empty()) return Data_.FileNames;
  // Lines end at CR LF, LF or a lone CR.
  std::vector<core::UString> lines(1);
  const core::UString& t = Data_.Text;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\r' || t[i] == u'\n') {
      if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += t[i];
    }
  }
  return lines;
}

TDropTargetFactory DropTargetFactory() { return g_Factory.load(); }

TDropTargetFactory SetDropTargetFactory(TDropTargetFactory Factory) {
  return g_Factory.exchange(Factory ? Factory : &NoDropTarget);
}

core::TRef<TDropTarget> CreateDropTarget(TFormServices* Services) { return DropTargetFactory()(Services); }

core::TRef<TDropTarget> CreateWinDropTarget(TFormServices* Services) {
  const uintptr_t window = Services ? Services->DrawnFormWindow() : 0;
  if (!window) return nullptr;
  return core::New<TWinDragDropTarget>(window);
}

}  // namespace os
