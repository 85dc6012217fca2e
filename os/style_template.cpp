#include "os/style_template.h"

#include <atomic>

#include "core/exceptions.h"
#include "core/hook_registry.h"

namespace os {
namespace {

std::atomic<TFileKindHook> g_IsImageFile{nullptr};
std::atomic<TFileKindHook> g_IsVideoFile{nullptr};

// The template element, detached from its document; nil when there is none.
core::TRef<TXMLElement> TemplateElementOf(core::TStream* Source) {
  if (!Source) return nullptr;
  core::TRef<TNamedXMLElement> root;
  try {
    Source->SetPosition(0);
    root = LoadXMLStream(Source, u"root");
  } catch (const core::TCommonException&) {
    return nullptr;  // a damaged style file is a style without a template
  }
  if (!root) return nullptr;
  TXMLElement* element = root->FindChild(u"template");
  return element ? root->DetachChild(element) : nullptr;
}

// The attribute where it is set, else Default; written back either way so
// that the filed element carries it.
void CompleteAttribute(TXMLElement& Element, const core::UString& Name, const core::UString& Default) {
  core::UString value = Element.GetAttribute(Name);
  if (value.empty()) value = Default;
  Element.SetAttribute(Name, value);
}

}  // namespace

XYL_DECLARE_HOOK(g_IsImageFileHook, "os::SetIsImageFileHook");
void SetIsImageFileHook(TFileKindHook Hook) {
  if (Hook) g_IsImageFileHook.MarkInstalled();
  g_IsImageFile.store(Hook);
}
XYL_DECLARE_HOOK(g_IsVideoFileHook, "os::SetIsVideoFileHook");
void SetIsVideoFileHook(TFileKindHook Hook) {
  if (Hook) g_IsVideoFileHook.MarkInstalled();
  g_IsVideoFile.store(Hook);
}

bool IsImageFileHook(const core::UString& Name) {
  const TFileKindHook hook = g_IsImageFile.load();
  return hook && hook(Name);
}

bool IsVideoFileHook(const core::UString& Name) {
  const TFileKindHook hook = g_IsVideoFile.load();
  return hook && hook(Name);
}

void BuildTemplateInfo(TStyleSource& Style, core::UString& Key) {
  Key.clear();
  core::TRef<TXMLElement> element = TemplateElementOf(Style.SourceStream());
  if (!element) return;
  CompleteAttribute(*element, u"name", Style.DefaultName());
  CompleteAttribute(*element, u"subtype", Style.Subtype());
  if (element->GetAttribute(u"author").empty()) element->SetAttribute(u"author", Style.Author());
  if (Style.FileTemplate(element.Get()) != 0) return;
  Key = Style.ElementKey(element.Get(), kStyleKeyGuid);
  // A filing that gave no key leaves the other items alone: an empty key
  // would match every item holding no style.
  if (Key.empty()) return;
  const int32_t current = Style.CurrentItem(), special = Style.SpecialItem();
  for (int32_t i = 0; i < Style.ItemCount(); ++i) {
    if (i == current || i == special) continue;
    if (Style.ItemHasKey(i, Key, kStyleKeyGuid)) Style.HandleItemKey(i, Key, kStyleKeyGuid, 0);
  }
}

}  // namespace os
