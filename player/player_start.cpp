#include "player/player_start.h"
#include "player/started_show.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_postman.h"
#include "core/application.h"
#include "core/case_folding.h"
#include "core/custom_win_application.h"
#include "core/log.h"
#include "core/multi_timer.h"
#include "core/startup_check.h"
#include "core/utf8.h"
#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "engine/engine_units.h"
#include "engine/show_color_management.h"
#include "graphics/raster/color_profile.h"
#include "gui/core/form_services.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/screen.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/core/win_menu_services.h"
#include "ini/localisation.h"
#include "media/channel_killer.h"
#include "media/ffmpeg_loader.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "os/http_get.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/windows.h"
#include "player/main_form.h"
#include "player/run_log.h"
#include "player/show_times.h"
#include "project/convert/project_converter.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "render3d/support_routines.h"
#include "scene/root_item.h"
#include "scene/shadow_generator.h"
#include "text/font_utils.h"
#include "text/win_vectorizer.h"

namespace player {

bool HasParam(const UString& Text) {
  core::TStringList* params = os::Params();
  for (int32_t i = 1; params && i < params->GetCount(); ++i)
    if (params->GetString(i) == Text) return true;
  return false;
}

bool CheckDisplayRequirements() {
  bool ok = true;
  if (!render3d::Check3DHardware9()) {
    ShowError(kNoAccelerationMessage);
    ok = false;
  }
  if (platform::DisplayBitsPerPixel() <= 15) {
    ShowError(kLowColorMessage);
    ok = false;
  }
  return ok;
}

void ApplyColorSwitches(os::TCommandsStorage* Commands) {
  const UString displayProfile = raster::GetDisplayProfileName();
  if (!displayProfile.empty()) engine::SetDefaultColorSpaceName(displayProfile);
  if (Commands && Commands->FindCommand(u"noicc")) {
    engine::SetNoColorManagement(true);
    return;
  }
  if (!Commands || !Commands->FindCommand(u"icc")) return;
  UString name;
  GetSwitchValue(Commands, u"icc", 0, name);
  if (name.empty() || core::UnicodeLowerCase(name) == u"auto") name = displayProfile;
  for (const char16_t* builtin : {u"sRGB", u"AdobeRGB", u"ZodivUDO"})
    if (core::UnicodeLowerCase(name) == core::UnicodeLowerCase(builtin)) {
      engine::SetExplicitOutputProfile(raster::BuiltinColorProfile(builtin));
      return;
    }
  // A name that is not there forces nothing; one that is there but is no
  // readable profile file (a FIFO, a device, a folder) gives sRGB, read
  // without blocking.
  if (name.empty() || !os::FileExists(name)) return;
  core::TRef<raster::TColorProfile> profile = engine::ReadShowProfileFile(name);
  if (!profile) core::GetLog()->Add(u"icc: not a readable profile, sRGB instead: " + name);
  engine::SetExplicitOutputProfile(profile ? profile.Get() : raster::SRGBColorProfile());
}

void InstallPlayerHooks() {
  engine::EnsureLibraryUnits(true);
  // The program's own hooks.
  render3d::InstallPictureHooks();
  gui::InstallDrawFormHooks();  // the window drawer, the Direct3D one above it
  scene::InstallRootItemHook();
  scene::InstallShadowHooks();
  effects::InstallD3DEffectHooks();
  effects::InstallDrawFilterHook();
  text::InstallWinVectorizer();  // text objects and button captions
  text::InstallFontUtils();        // the fonts of the player's own dialogs
  gui::InstallWinMenuServices();
  render3d::StartWinOsDragDrop();
  media::LoadFFmpegLibraries();
}

namespace {

// The hooks the player leaves at their default on purpose (the start-up check).
const std::vector<std::string> kPlayerLeftToDefault = {
    "effects::SetCopyEffectResourcesHook",     // the player saves no user effects
    "codecs::SetExtensionLabelRenderer",       // music icons are the editor's lists
    "os::SetCommandConfirmation",              // a command needing consent is refused,
    "os::SetCommandMessageHook",               // its message logged
    "os::SetIsImageFileHook",                  // styles are applied in the editor, not in a show
    "os::SetIsVideoFileHook",
    "player::SetPlayerMessageHook",            // its errors go to the message box
};

void MakeWindowController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

// The X window "-window-id" names, else the saver daemon's window that
// $XSCREENSAVER_WINDOW names (its savers draw there, above the desktop);
// decimal or "0x" hexadecimal; 0 without one.
uint64_t ForeignWindowOfSwitches() {
  UString value;
  std::string text;
  if (GetSwitchValue(os::Commands(), u"window-id", 0, value) && !value.empty())
    text = os::ToUtf8(value);
  else if (const char* daemon = std::getenv("XSCREENSAVER_WINDOW"))
    text = daemon;
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long id = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != 0 || text[0] == '-') return 0;
  return id;
}

// The host form on another program's window: the form takes that window's
// place and size.
void TakeForeignPlacement(gui::TFormServices* Services, TMainForm* Form) {
  auto* drawn = dynamic_cast<gui::TDrawFormServices*>(Services);
  if (!drawn || !drawn->Form || !drawn->Form->Controller()) return;
  const platform::TWindowHandle window = platform::TWindowHandle(drawn->Form->Controller()->GetHandle());
  platform::TWindowRect r;
  if (!platform::IsForeignWindow(window) || !platform::GetWindowRect(window, r)) return;
  Form->Viewer()->FixedPlacement = true;
  Services->SetBoundsRect({r.Left, r.Top, r.Right, r.Bottom});
}

}  // namespace

int32_t RunPlayer() {
  // Before any thread or child: the show a starter named is this process's own.
  TakeStartedShow();
  InstallPlayerHooks();
  ApplyLogSwitches();
  ApplyColorSwitches(os::Commands());
  // The show's missing or unreadable files are named on the terminal once
  // each (the show goes on with placeholders and silence).
  core::SetMissingFileReporter([](const UString& Line) {
    std::fprintf(stderr, "XylplayX: %s\n", core::UTF16ToUTF8(Line).c_str());
  });
  gui::TWinApplication* app = core::Create<gui::TWinApplication>();
  app->Initialize();
  gui::GetScreen()->Refresh();
  gui::SetControllerFactory(&MakeWindowController);
  core::RunStartupCheckIfAsked(kPlayerLeftToDefault);
  int32_t code = 0;
  if (CheckDisplayRequirements()) {
    gui::FormServicesOptions().Accelerated = true;
    if (const uint64_t foreign = ForeignWindowOfSwitches()) platform::AdoptForeignWindow("TKrForm", foreign);
    core::TRef<gui::TFormServices> services = gui::CreateForm(0, true);
    services->Name = u"XylplayX";
    services->CloseMode = 1;
    TMainForm* form = gui::CreateComponent<TMainForm>(services->RootControl, true, true, true);
    TakeForeignPlacement(services.Get(), form);
    form->Viewer()->FullScreenOnly = HasParam(u"-root");
    if (form->ProcessSwitches()) {
      services->Show();
      app->Run();
    } else {
      services->OnCloseQuery = nullptr;
      if (auto* drawn = dynamic_cast<gui::TDrawFormServices*>(services.Get()); drawn && drawn->Form)
        drawn->Form->Close();
    }
    services.Reset();
    code = PlayerExitCode();
  }
  LogStop(core::GetLog());
  // The engine and its music player are gone: the killer has nothing left to
  // watch, and ends before the process's end waits for the workers.
  media::ShutdownChannelKiller();
  engine::FinalizeShowColorManagement();
  render3d::Release3DEngine();
  render3d::FinalizeDirect3DUnit();
  if (!app->Finalised()) app->Finalize();
  app->Free();
  core::FreeMultiTimer();
  core::FreePostman();
  gui::ReleaseSharedControlStyles();
  return code;
}

}  // namespace player
