// A root control of tests that answers a styles document of their own: its
// control styles are made from Store at the frame's device density, so the
// controls below it draw from the test's style items. StylesStoreOf reads
// such a document from its text (scheme 0).
#pragma once

#include "core/stream.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"

namespace gui::fixture {

class TStyledRoot : public TFrameControl {
 public:
  TStyledRoot(TDrawFrame* Frame, TStylesStore* Store)
      : TFrameControl(Frame), Styles(core::New<TControlStyles>(Store, Frame->Device)) {}
  TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

inline core::TRef<TStylesStore> StylesStoreOf(const char* Text) {
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Text);
  return core::New<TStylesStore>(stream.Get(), StylesSchemeName(0));
}

}  // namespace gui::fixture
