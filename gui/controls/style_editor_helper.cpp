#include "gui/controls/style_editor_helper.h"

#include "core/string_list.h"
#include "gui/controls/memo.h"

namespace controls {

void TStyleEditorHelper::Dispose() {
  Element.Reset();
  Memo = nullptr;
  core::TRefObject::Dispose();
}

void TStyleEditorHelper::ShowXml() {
  if (!Memo) return;
  Memo->SelectAll();
  Memo->ReplaceSelection(UString());
  if (Element) {
    core::TRef<core::TStringList> lines = core::New<core::TStringList>();
    os::WriteXMLToStrings(Element.Get(), lines.Get(), 0);
    // One insertion of all lines: the memo lays itself out and records an
    // undo step per insertion, so a line at a time would be quadratic in
    // the element's size.
    UString text;
    for (int32_t i = 0, n = lines->GetCount(); i < n; ++i) {
      UString line = lines->GetString(i);
      while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n' || line.back() == u' '))
        line.pop_back();
      if (line.empty()) continue;
      // A new paragraph before every line but the first written, so an
      // empty or blank first line never leaves an empty paragraph on top.
      if (!text.empty()) text.push_back(u'\r');
      text.append(line);
    }
    if (!text.empty()) Memo->ReplaceSelection(text);
  }
  Memo->SetSelection({0, 0}, {0, 0});
}

}  // namespace controls
