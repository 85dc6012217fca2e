// Opening a show into a show locator (engine/show_locator.h): from a show
// container (a copy of the player with the container appended, read by the
// player from /proc/self/exe, or a ".xyshow" file), or from a project file
// on disk (the editor's preview).
//
// Messages are the system's own texts: the container reader's ("Slideshow
// File not Found", "Slide-show File Damaged", ...) or
// "Executable SlideShow Open Error" when a container holds no readable
// project.
//
// Threads: the GUI thread; opening a project installs the process-wide path
// macro table and the resource folders.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "engine/show_locator.h"
#include "scene/file_accessor.h"

namespace player {

using core::UString;

inline constexpr char16_t kShowProjectName[] = u"Project.xyl";
inline constexpr char16_t kErrorExecutableOpen[] = u"Executable SlideShow Open Error";
// [PathModifiers] entries read at most (a larger "Count" is cut to it).
inline constexpr int32_t MaxPathModifiers = 256;

// The project file that stands for a show executable (the editor's preview
// of a project whose executable is not built yet); empty names clear it.
void SetRememberedProject(const UString& ExecutableName, const UString& ProjectFile);

// An accessor over a packed source owning the container reader of Path; nil
// with the reader's error text in Message.
core::TRef<scene::TFileAccessor> OpenContainerSource(const UString& Path, UString& Message);
// An accessor over a new mapped source (files on disk).
core::TRef<scene::TFileAccessor> CreateProjectAccessor();

// The show of the container Path (or the remembered project when Path is the
// remembered executable); nil with Message set when it cannot be opened.
// The accessor's project folder is Path's folder; for "/proc/self/exe",
// the folder of the running program's file.
core::TRef<engine::TXylShowLocator> OpenShowFromExecutable(const UString& Path, UString& Message);
// The show of the project file Path; nil when it cannot be read. Relative
// names resolve against the folder of the project's "opt_exefn"; the
// project's [PathModifiers] become the library macro table (when it has
// them) and its "storepaths" the resource folders (none without them).
core::TRef<engine::TXylShowLocator> OpenShowFromProject(const UString& Path);
// Show becomes the current show of the colour unit (the previous current
// one released; show_color_management.h) and its colour management applies:
// the colour cubes a built show carries then convert its pictures. Takes a
// reference of its own. Nil only releases the current one.
void MakeShowCurrent(core::TRef<engine::TXylShowLocator> Show);

}  // namespace player
