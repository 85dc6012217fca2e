// The object tree of a slide in the project's INI document: the slide's
// section, its root block and the video-clip blocks, and the keys that name
// a clip of a project.
//
// Blocks are "object Name:Type" lists; the pointers answered are borrowed from
// the document, which owns its blocks.
// Threads: the thread that owns the document.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// The first block of type "Root" among List's child blocks; when there is
// none, a new one named "Container" is added to List. Nil for a nil List.
ini::TIniObject* GetOrAddRootObject(ini::TIniList* List);

// The child block of List of type "VideoClip" whose "ClipGUID" equals Guid
// (compared without case); nil when none, for a nil List or an empty Guid.
ini::TIniObject* FindVideoClipObject(const ini::TIniList* List, const core::UString& Guid);

// The section of play position Position (0 based): "Slide" followed by
// Position + 1; nil when the document has no such section, for a nil
// document or a negative position.
ini::TIniSection* GetSlideSectionAt(const ini::TIniFile* Document, int32_t Position);

// Number in decimal, ":" and Guid ("3:{...}").
core::UString MakeClipKey(const core::UString& Guid, int32_t Number);
// The second ":"-separated field of Key: the text between its first and
// second ":", or to the end; empty when Key has no ":".
core::UString ClipGUIDFromKey(const core::UString& Key);

}  // namespace project
