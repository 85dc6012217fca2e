// The editor's side of the exchange with the outside video converter: the
// folders it works in, and the conversion tasks it takes.
//
// A task is a folder named by a new braced GUID inside the tasks folder,
// holding a "task.info" (ini::TTask) with the keys "in" (source, UTF-8),
// "out" (target, UTF-8), "state" (0 queued, 2 start at once, 3 set by the
// converter when done) and, for a source with a frame rate, "cx", "cy"
// (pixels), "aspect", "frames" and "len" (ms); a source without a frame rate
// gets "mindec" = 1 in their place.
//
// Failures give empty results; nothing raises for the user's files.
// Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace publish {

using core::UString;

// Computes the folders once per process: the base folder is the value of
// "Config" in section "Params" of "../MAIN/Settings.ini" beside the program's
// folder, by default "%LOCALAPPDATA%/Korvane/" (path macros expanded).
void InitConverterFolders();
// Takes Base (macros expanded) as the base folder in place of the settings
// file's; an empty Base computes them again on the next use. For tests and
// for a program with its own place.
void SetConverterBaseFolder(const UString& Base);

enum TConverterPath : int32_t { cpBase = 0, cpConverter = 1, cpTasks = 2, cpLog = 3 };
// 0 base, 1 converter folder, 2 tasks folder (each with a trailing
// separator), 3 the converter's "converted.log"; any other kind is an
// internal error and answers empty.
UString GetConverterPath(int32_t Kind);

// The default target of a source: its name with the extension replaced by
// ".converted.avi".
UString DefaultConvertedName(const UString& Source);

// A new task for Source; Target empty takes the default target. When the
// target exists the GUID name is taken in its place; a target folder that
// cannot be written gives the user's Videos folder. Answers the task folder
// (with a trailing separator), empty when the source is missing or no video,
// or the task cannot be written within 10 s.
UString CreateConversionTask(const UString& TasksFolder, const UString& Source, const UString& Target,
                             bool Start);

// Queues each source not queued already (by a task of any state, names
// compared without case); a finished task whose output file is gone is
// queued again. Targets must have Sources' length (an internal error
// otherwise); an entry is emptied when its source was not queued by this
// call. Answers the count of tasks created or queued again.
int32_t QueueConversionTasks(const std::vector<UString>& Sources, std::vector<UString>& Targets, bool Start);
// QueueConversionTasks with default targets, not started.
int32_t StartVideoConversion(const std::vector<UString>& Sources);

// Folder when a new file can be made in it (probed with a new unique name,
// created exclusively and removed again), else the user's Videos folder
// with a trailing separator.
UString CheckFolderWritable(const UString& Folder);

}  // namespace publish
