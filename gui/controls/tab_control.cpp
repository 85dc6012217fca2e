#include "gui/controls/tab_control.h"

#include "core/exceptions.h"

namespace controls {

bool TFramePage::ContainsPoint(int32_t, int32_t) { return false; }

TTabControlCreator& TabControlCreator() {
  static TTabControlCreator creator = nullptr;
  return creator;
}

TFrameTabControl* CreateTabControl(gui::TFrameControl* Parent) {
  if (!Parent || !Parent->Frame) return nullptr;
  TTabControlCreator create = TabControlCreator();
  XYL_ASSERT(create, "No tab control creator");
  return create(Parent->CreateChildFrame());
}

}  // namespace controls
