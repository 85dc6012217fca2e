// The control styles store over an untrusted styles document: any bytes must
// load, resolve the classes and states the controls ask at several scales,
// read every scheme colour, draw the box images and icons at small sizes and
// fill the control styles' colour set, all in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ref_object.h"
#include "core/stream.h"
#include "gui/core/box_generator.h"
#include "gui/core/control_styles.h"
#include "gui/core/list_theme.h"
#include "gui/core/styles_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 18)) return 0;
  core::LeakReportOff = true;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const char16_t* classes[] = {u"default", u"btn", u"spdbtn", u"scroll", u"checkbox", u"radiobtn", u"txt", u"list", u"x"};
  const char16_t* states[] = {u"def", u"hot", u"down", u"press", u"focused", u"disabled", u"info", u"dlg", u"sel"};
  for (int32_t scheme = 0; scheme < 2; ++scheme) {
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(text);
    core::TRef<gui::TStylesStore> store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(scheme));
    for (const ini::TIniItem* item : store->Scheme->Items())
      if (item->IsValue()) store->GetColor(item->GetName(), 0);
    for (const char16_t* c : classes)
      for (const char16_t* s : states)
        for (float scale : {0.0f, 1.0f, 1.5f}) {
          gui::TStyleState* state = store->GetStyleState(c, s, scale);
          if (!state || state->Store != store.Get()) std::abort();
          if (core::TRef<gui::TStageView> view = state->GetView(24, 18)) view->GetImage();
        }
    if (const ini::TIniSection* icons = store->Document->FindSection(u"icons"))
      for (ini::TIniObject* icon = icons->GetFirstObject(); icon; icon = icons->GetNextObject(icon))
        store->GetIcon(icon->GetName(), 16, 16, 0xFF000000u, 90);
    core::TRef<gui::TControlStyles> styles = core::New<gui::TControlStyles>(store.Get(), nullptr);
    gui::GetListTheme(styles.Get());
  }
  return 0;
}
