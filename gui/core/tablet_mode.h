// Tablet mode: whether the machine is used as a tablet (touch interaction),
// and monitors told when that setting changes.
//
// The interaction mode comes from an outside interaction library, when one
// is installed in the program's common folder; without it the mode is 0
// (mouse) and tablet mode is off. The system's version is 10.0.
//
// Threads: the GUI thread (the monitor chain has no lock).
#pragma once

#include <cstdint>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace gui {

class TTabletMonitor;
using TTabletChangeMethod = core::TKeptMethod<void(TTabletMonitor* Monitor)>;

// One link of the process-wide chain, newest first; freeing it unlinks it.
class TTabletMonitor : public core::TRefObject {
 public:
  TTabletMonitor* Next = nullptr;
  TTabletChangeMethod OnChange;

 protected:
  void Dispose() override;
};

core::TRef<TTabletMonitor> NewTabletMonitor(TTabletChangeMethod OnChange);
// OnChange of every monitor, from the head. A call may free any monitor
// (those freed are not told), add one (not told in this walk) or notify again.
void NotifyTabletMonitors();
// The installed query's answer (false without one).
bool IsTabletMode();
using TTabletModeQuery = bool (*)();
void SetTabletModeQuery(TTabletModeQuery Query);
// Installs the desktop's query (the interaction library's mode for the main
// window). Called from a program's start list on the GUI thread; idempotent.
void InstallDesktopTabletModeQuery();

// The system's version (10.0 here; tests set another, 0 restores it).
void QueryWorkstationVersion(uint32_t& Major, uint32_t& Minor);
void SetWorkstationVersion(uint32_t Major, uint32_t Minor);
// False: no slate-mode switch on this system.
bool IsSlateMode();
// The interaction library's mode for Window: 0 mouse, 1 touch; 0 when the
// library or its entry is missing or the call fails. The library is looked
// for once per process (SetInteractionLibraryPath starts again).
int32_t GetUserInteractionMode(uintptr_t Window);
void SetInteractionLibraryPath(const core::UString& Path);
// The tablet mode of Window by the version: before 10 the slate mode (8.1
// and later), from 10 the interaction mode 1.
bool IsTabletModeOf(uintptr_t Window);
// Whether a setting change named Text concerns tablet mode on this version;
// HandleSettingChange notifies the monitors when it does.
bool IsTabletSettingChange(const core::UString& Text);
void HandleSettingChange(const core::UString& Text);

// The entry point the interaction library exports, a C function:
// int32_t GetUserInteractionMode(uintptr_t Window, int32_t* Mode), answering
// a negative result on failure.
inline constexpr char kInteractionModeEntry[] = "GetUserInteractionMode";

}  // namespace gui
