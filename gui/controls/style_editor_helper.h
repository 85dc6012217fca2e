// TStyleEditorHelper: the part of the style editor's XML view that the
// frame controls own: a memo showing an XML element as indented text. The
// style editor itself (its element choice, its editing) lives above the
// GUI and fills Memo and Element.
//
// Ownership: Memo is borrowed (a control of the editor's form); Element is
// held with one reference. Threads: the GUI thread only.
#pragma once

#include "core/ref_object.h"
#include "os/xml_dom.h"

namespace controls {

class TFrameMemo;

class TStyleEditorHelper : public core::TRefObject {
 public:
  TFrameMemo* Memo = nullptr;
  core::TRef<os::TXMLElement> Element;

  // The memo's text becomes the element's lines (two spaces a level, each
  // without trailing blanks, no empty lines), the caret at the start; an
  // empty memo without an element. Nothing without a memo.
  void ShowXml();

 protected:
  void Dispose() override;
};

}  // namespace controls
