#include "gui/lists/link_captions.h"

#include "gui/core/control_styles.h"
#include "gui/core/draw_frames.h"
#include "gui/core/styles_store.h"
#include "os/path_strings.h"

namespace lists {

namespace {

// Link blues for schemes that name no link colour: one that reads on white,
// one on a dark grey.
constexpr raster::TColor32 kLightSchemeLink = 0xFF0066CC;
constexpr raster::TColor32 kDarkSchemeLink = 0xFF4DA6FF;

}  // namespace

raster::TColor32 StylesLinkColor(const gui::TColorStyles* Styles) {
  if (!Styles || !Styles->Store) return kLightSchemeLink;
  return Styles->Store->GetNamedColor(u"HotLight",
                                      gui::IsDarkScheme(Styles) ? kDarkSchemeLink : kLightSchemeLink);
}

// --- THyperlinkHelper -------------------------------------------------------------

THyperlinkHelper::THyperlinkHelper(gui::TFrameCaption* ACaption) : Caption(ACaption) {
  Caption->MouseTransparent = 0;
  Caption->GetEvents()->AddCodes(
      {gui::ceDisposing, gui::ceEnabledChanged, gui::ceMouseEvent, gui::ceMouseLeave}, this);
  Caption->GetTags()->Add(this);
  NormalFont = Caption->Font;
  LinkColor = raster::ColorToFColor(StylesLinkColor(Caption->GetControlStyles()));
  UpdateFont();
}

void THyperlinkHelper::SetColored(bool Value) {
  if (Value == Colored) return;
  Colored = Value;
  UpdateFont();
}

void THyperlinkHelper::SetHot(bool Value) {
  if (Value == Hot) return;
  Hot = Value;
  UpdateFont();
}

void THyperlinkHelper::SetDisabled(bool Value) {
  if (Value == Disabled) return;
  Disabled = Value;
  if (!Caption) return;
  if (Disabled) {
    if (PassThrough) Caption->MouseTransparent = 1;
    Caption->RecheckMouse();
    return;
  }
  Caption->MouseTransparent = 0;
  UpdateFont();
}

void THyperlinkHelper::SetPassThrough(bool Value) {
  if (Value == PassThrough) return;
  PassThrough = Value;
  if (PassThrough && Disabled && Caption) {
    Caption->MouseTransparent = 1;
    Caption->RecheckMouse();
  }
}

void THyperlinkHelper::SetColor(bool IsLinkColor, raster::TColor32 Color) {
  (IsLinkColor ? LinkColor : NormalFont.Color) = raster::ColorToFColor(Color);
  UpdateFont();
}

void THyperlinkHelper::UpdateFont() {
  if (!Caption) return;
  text::TFontParams font = NormalFont;
  if (Caption->GetEnabled()) {
    if (Hot || Colored) font.Color = LinkColor;
    if (Hot) font.Style = text::fsUnderline;
  } else if (const gui::TControlStyles* styles = Caption->GetControlStyles()) {
    font.Color = raster::ColorToFColor(styles->Shadow3D);
  }
  Caption->SetFont(font, 0);
}

void THyperlinkHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (!Caption || Sender != Caption) {
    os::TEventHandler::HandleEvent(Sender, Tag, Param);
    return;
  }
  switch (Tag) {
    case gui::ceDisposing:
      Caption = nullptr;
      break;
    case gui::ceEnabledChanged:
      UpdateFont();
      break;
    case gui::ceMouseEvent:
      if (!Disabled) {
        const auto* mouse = static_cast<const gui::TMouseEx*>(Param);
        SetHot(mouse && Caption->ContainsPoint(mouse->Pos.X, mouse->Pos.Y));
      }
      break;
    case gui::ceMouseLeave:
      if (!Disabled) SetHot(false);
      break;
    default:
      os::TEventHandler::HandleEvent(Sender, Tag, Param);
  }
}

void THyperlinkHelper::Dispose() {
  // Released other than by the caption's tags (which empty their list before
  // releasing): leave the list so that it holds no freed helper.
  if (Caption && Caption->Events && Caption->Events->Tags()) Caption->Events->Tags()->Remove(this);
  Caption = nullptr;
  os::TEventHandler::Dispose();
}

THyperlinkHelper* GetHyperlinkHelper(gui::TFrameCaption* Caption) {
  if (!Caption) return nullptr;
  if (auto* helper = Caption->FindTag<THyperlinkHelper>()) return helper;
  auto* helper = core::Create<THyperlinkHelper>(Caption);  // the tag list holds the creation reference
  if (dynamic_cast<TLinkLabelCaption*>(Caption)) {
    helper->SetPassThrough(true);
    helper->SetDisabled(true);
  }
  return helper;
}

TLinkLabelCaption::TLinkLabelCaption(gui::TDrawFrame* Frame) : gui::TFrameCaption(Frame) { MouseTransparent = 1; }

// --- Path captions ----------------------------------------------------------------

TCaption2::TCaption2(gui::TDrawFrame* Frame) : gui::TFrameCaption(Frame) {
  if (Parent) Parent->GetEvents()->Add(gui::ceResized, this);
}

void TCaption2::FitToParent() { SetSize(GetWidth(), Parent ? Parent->Height : Height); }

void TCaption2::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceResized && Sender && Sender == Parent && !Destroying) {
    FitToParent();
    return;
  }
  gui::TFrameCaption::HandleEvent(Sender, Tag, Param);
}

gui::TFrameCaption* GetFileNameCaption(gui::TFrameCaption* Caption, bool Create) {
  if (!Caption) return nullptr;
  for (int32_t i = 0; i < Caption->ChildCount; ++i) {
    auto* child = dynamic_cast<gui::TFrameCaption*>(Caption->Children[size_t(i)]);
    if (child && child->GetName() == kFileNameCaptionName) return child;
  }
  if (!Create) return nullptr;
  gui::TDrawFrame* frame = Caption->CreateChildFrame();
  if (!frame) return nullptr;
  auto* child = core::Create<TCaption2>(frame);
  child->SetName(kFileNameCaptionName);
  // The folder text is cut first; the name stays whole at the right edge.
  Caption->SetChildrenSide(gui::TFrameCaption::csRightEdge);
  return child;
}

gui::TFrameCaption* SetPathCaption(gui::TFrameCaption* Caption, const core::UString& Path) {
  if (!Caption) return nullptr;
  core::UString folder = os::ExtractParentPath(Path, true);
  if (folder.empty()) {
    if (gui::TFrameCaption* child = GetFileNameCaption(Caption, false)) child->Free();
    Caption->SetCaption(Path);
    return nullptr;
  }
  gui::TFrameCaption* child = GetFileNameCaption(Caption, true);
  if (!child) {
    Caption->SetCaption(Path);
    return nullptr;
  }
  core::UString name = os::ExtractLastPathElement(Path);
  if (os::IsPathSeparator(folder.back())) {
    name.insert(name.begin(), folder.back());
    folder.pop_back();
  }
  child->SetCaption(name);
  if (auto* fitted = dynamic_cast<TCaption2*>(child))
    fitted->FitToParent();
  else
    child->SetSize(child->GetWidth(), Caption->Height);
  Caption->SetCaption(folder);
  if (Caption->Frame) Caption->Frame->SetClipped(true);
  return child;
}

}  // namespace lists
