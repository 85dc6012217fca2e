/*
 * Holds one replaceable creator function in an atomic pointer and calls it on request.
 */
#include "editor/main/encoder_window.h"

#include <atomic>

namespace editor {
namespace {
std::atomic<TNewEncoderWindowFunc> g_NewEncoderWindow{nullptr};
}  // namespace

TNewEncoderWindowFunc SetNewEncoderWindowFunc(TNewEncoderWindowFunc Func) {
  return g_NewEncoderWindow.exchange(Func);
}

core::TRef<core::TRefObject> NewEncoderWindow(gui::TFrameControl* Owner, const core::UString& Params) {
  // Loaded once, so the null test and the call use the same pointer.
  const TNewEncoderWindowFunc func = g_NewEncoderWindow.load();
  return func ? func(Owner, Params) : nullptr;
}

}  // namespace editor
