#include "project/project_defaults.h"

#include <optional>

#include "effects/user_effects.h"
#include "ini/localisation.h"
#include "os/folder_operations.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {

namespace {

std::optional<TProgramTexts>& InstalledTexts() {
  static std::optional<TProgramTexts> texts;
  return texts;
}

// Written in this order by SetDefaults, before the project name.
constexpr const char16_t* kOptionDefaults[] = {
    u":virt:virtdefduration:5000", u"::DefDuration:5000", u"::opt_repeat:Close", u"::opt_manualshow:0",
    u"::opt_synchpermitcontrol:1", u"::opt_exitonmove:0", u"::opt_lockwheel:1", u"::opt_leftmouse:None",
    u"::opt_rightmouse:Next slide", u"::opt_hidecursor:2", u"::opt_hc2_hideinterval:3", u"::opt_fcp:1",
    u"::opt_nav_schema:Video style", u"::opt_hidenavbar:1", u"::opt_nav_hideinterval:3", u"::opt_nav_fadein:200",
    u"::opt_nav_hidefadeout:300", u"::opt_nav_viewscale:9", u"::opt_nav_usevideoscale:0", u"::opt_nav_offset:1.5",
    u"::opt_cp:Bottom", u"::opt_nav_hue:0", u"::opt_nav_wndbottom:1", u"::opt_nav_showbg:1",
    u"::opt_nav_videoexit:1", u"::AspectRatio:", u"::opt_scr_full:1", u"::opt_scr_width:1920",
    u"::opt_scr_height:1080", u"::opt_scr_hidercolor:0", u"::opt_withoutborder:0", u"::opt_scr_caption:",
    u"::opt_scr_unsharpamount:0", u"::opt_bstyle:1", u"::opt_bstyle=1:1", u"::opt_bstyle=3", u"::opt_bstyle=2",
    u"::opt_bfn:", u"::opt_bcolor:0", u"::opt_bcolor1:16711680", u"::opt_bcolor2:0", u"::opt_bcolorStyle:0",
    u"::opt_bsize:100", u"::opt_scrpercent:100", u"::opt_slidemode:0", u"::Comment_DefText:",
    u"::Comment_FontName:Arial", u"::Comment_FontStyle:", u"::Comment_FontColor:16777215",
    u"::Comment_LineHeight:4", u"::Comment_Align:Center", u"::Comment_LinesSpacing:0", u"::Comment_Offset:3",
    u"::Comment_Position:Top", u"::opt_useicon:0", u"::opt_iconfn1:", u"::opt_syncmode:1",
    u"::opt_pausewheninactive:1", u"::opt_logo:0", u"::opt_logo_fn:", u"::opt_logo_pos:7",
    u"::opt_logo_opacity:100", u"::opt_logo_offset:20", u"::opt_logo_size:30", u"::opt_usepass:0", u"::opt_Pass:",
    u"::opt_runapponexit:0", u"::opt_runapponexitfn:", u"::opt_runapponexitiflastslide:1",
    u"::opt_runapponexitiflastslide=1:1", u"::opt_runapponexitiflastslide=0:", u"::opt_lockf1:0",
    u"::IsTemplate:0", u"::opt_exportaudiotracks:0", u"::opt_exportaudiotracksbitrate:256",
    u"::style_name:My style", u"::style_category:User styles", u"::style_author:", u"::style_useaspect:0",
    u"::style_guid:", u"::opt_prog_voicefolder:", u"::opt_locktrackofslides:0", u"::opt_exefn:",
    u"::opt_exezipfn:", u"::opt_scrfn:", u"::opt_macfolder:",
};

// Written after the button lists.
constexpr const char16_t* kShadowDefaults[] = {
    u"::Comment_ShadowEnable:1",        u"::Comment_ShadowColor:0",        u"::Comment_ShadowAngle:45",
    u"::Comment_ShadowDistance:1.5",    u"::Comment_ShadowSize:16",        u"::Comment_ShadowOpacity:59",
    u"::Comment_ShadowSpreadIndex:0",   u"::opt_global_ShadowEnable:0",    u"::opt_global_ShadowColor:0",
    u"::opt_global_ShadowAngle:45",     u"::opt_global_ShadowDistance:1.5", u"::opt_global_ShadowSize:16",
    u"::opt_global_ShadowOpacity:59",   u"::opt_global_ShadowSpreadIndex:0",
};

void WriteList(TXylProject& P, const char16_t* Prefix, const char16_t* CountKey,
               std::initializer_list<const char16_t*> Items) {
  auto List = core::New<core::TStringList>();
  for (const char16_t* I : Items) List->Add(I);
  P.WriteStringList(Prefix, CountKey, List.Get());
}


}  // namespace

const TProgramTexts& GetProgramTexts() {
  static const TProgramTexts defaults;
  return InstalledTexts() ? *InstalledTexts() : defaults;
}

void SetProgramTexts(const TProgramTexts* Texts) {
  if (Texts)
    InstalledTexts() = *Texts;
  else
    InstalledTexts().reset();
}

UString ProgramTitle() {
  const TProgramTexts& T = GetProgramTexts();
  UString Title = T.ProductName + u" " + T.Version + T.Build;
  if (!T.PreRelease.empty()) Title += u" " + T.PreRelease;
  return Title;
}

void TXylProject::WriteFileHeader() {
  const TProgramTexts& T = GetProgramTexts();
  WriteDefault(u"::filetype:Project file of Xylomar");
  WriteString(u"::CreationTool:", ProgramTitle());
  WriteString(u"::XylVersion:", T.Version + T.Build + u" " + T.PreRelease);
  WriteDefault(u"::globalversion:1");
  WriteInteger(u"::minorversion:", 33);
  WriteDefault(u"::type:save");
  WriteString(u"::PathToButtons:", T.ButtonsFolder);
}

void TXylProject::SetDefaults(bool Dissolve) {
  CloseLockFile();
  WriteFileHeader();
  for (const char16_t* D : kOptionDefaults) WriteDefault(D);
  WriteString(u"::projectname:Project1", ini::GetLngString(u"Messages", u"DefaultProjectName", UString()));
  WriteList(*this, u"opt_newnavbutton", u"opt_newnavbuttons_count", {u"home", u"pause", u"print"});
  WriteList(*this, u"opt_cpbutton_def", u"opt_cpbuttons_def_count", {u"help", u"exit", u"backward", u"forward"});
  for (const char16_t* D : kShadowDefaults) WriteDefault(D);
  ConvertedOnOpen = false;
  SetFileName(UString());
  if (Dissolve)
    EnsureEffects({u"dissolve", u"default"});
  else
    EnsureEffects({u"default"});
}

void TXylProject::EnsureEffects(const std::vector<UString>& Names) {
  const TLibraryEffectStore Library(LibraryEffectStoreFile(false));
  const TLibraryEffectStore User(LibraryEffectStoreFile(true));
  UString Time = Library.DefaultTime();
  if (Time.empty()) Time = User.DefaultTime();
  effects::TXYLEffectManager* Store = GetEffectManager();
  for (const UString& Name : Names) {
    effects::TEffectProp* Own = Store->FindEffect(Name);
    if (!Own) {
      effects::TEffectProp* Found = Library.Find(Name);
      if (!Found) Found = User.Find(Name);
      if (!Found) continue;
      Own = Store->AddCustomEffect();
      if (!Own) continue;
      Own->Assign(Found, true);
    }
    Own->SetChecked(1);
  }
  Store->SetDefaultTime(Time);
}

}  // namespace project
