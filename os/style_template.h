// The descriptive attributes of a style's template element and the style's
// key derived from it, and the two media tests the style code asks without
// depending on the media units.
//
// The styles themselves live above this layer: TStyleSource declares what the
// routine needs of a style (its source text, names, the filing of the
// element and its item list), and the style information class implements it.
//
// Threads: the hooks are process-wide, set at start before other threads run;
// BuildTemplateInfo runs on the thread that owns the style.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/types.h"
#include "os/xml_dom.h"

namespace os {

// --- media tests -----------------------------------------------------------------------

using TFileKindHook = bool (*)(const core::UString& Name);
// The style code installs both at its start; nil uninstalls.
void SetIsImageFileHook(TFileKindHook Hook);
void SetIsVideoFileHook(TFileKindHook Hook);
// The installed hook's answer; false while none is installed.
bool IsImageFileHook(const core::UString& Name);
bool IsVideoFileHook(const core::UString& Name);

// --- the template element ------------------------------------------------------------

// The key kind of a style's own key: its "guid".
constexpr int32_t kStyleKeyGuid = 8;

class TStyleSource {
 public:
  virtual ~TStyleSource() = default;

  // The style's source document (read from its start), nil when it has none.
  // Borrowed for the call.
  virtual core::TStream* SourceStream() = 0;
  virtual core::UString DefaultName() = 0;
  virtual core::UString Subtype() = 0;
  virtual core::UString Author() = 0;
  // Files Element into the style store of the current item (writing its
  // "minorversion" and "guid"); 0 on success.
  virtual int32_t FileTemplate(TXMLElement* Element) = 0;
  // The key text of Element of Kind (8: its "guid").
  virtual core::UString ElementKey(TXMLElement* Element, int32_t Kind) = 0;
  // The style's items: their count, the current one and the list's special
  // member (-1 when there is none).
  virtual int32_t ItemCount() = 0;
  virtual int32_t CurrentItem() = 0;
  virtual int32_t SpecialItem() = 0;
  // Whether item Index holds a style with Key of Kind, and the item's
  // handling of that key.
  virtual bool ItemHasKey(int32_t Index, const core::UString& Key, int32_t Kind) = 0;
  virtual void HandleItemKey(int32_t Index, const core::UString& Key, int32_t Kind, int32_t Flag) = 0;
};

// Completes the "template" child of the source's "root" element ("name" and
// "subtype" defaulted where empty, "author" added where missing, each written
// back), files it, and on a successful filing sets Key to its kind-8 key and
// lets every other item (not the current, not the special) that holds a
// style of that key handle it. Key is empty when the source has no template
// element, does not parse, or the filing fails.
void BuildTemplateInfo(TStyleSource& Style, core::UString& Key);

}  // namespace os
