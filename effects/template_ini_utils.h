// Helpers for reading and rewriting the INI text of slide templates, styles
// and projects: items addressed by ":" paths, walks over object blocks,
// "KeyPoint" anchors converted between slide-relative and absolute times,
// names escaped for keys and file names, list splitters, and a few compound
// values (aspect settings, aspect ratios, slide references, sync positions).
//
// Times are milliseconds from the slide's begin. Positions in texts are
// 1-based as noted. Nothing here raises on bad text: parsers answer false and
// keep their defaults, splitters stop at what fits.
#pragma once

#include <cstdint>
#include <span>

#include "core/float_geometry.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace effects {

using core::UString;

// --- Paths and walks -----------------------------------------------------------------

// "A:B:Key": Key in block B in block A (names without case; every block of a
// name is tried in order). An empty path gives List; a path whose blocks are
// missing names a key of that whole path in List, added (empty) with Create.
ini::TIniItem* FindIniItemByPath(ini::TIniList* List, const UString& Path, bool Create);
// The same without creating; only an object block.
ini::TIniObject* FindIniObjectByPath(ini::TIniList* List, const UString& Path);

// Called for a block; setting Stop ends the walk.
using TIniObjectCallback = core::TMethod<void(ini::TIniObject* Block, bool& Stop)>;
// Every block below List, depth first, a block's inner blocks before the
// block itself; Callback for those of type Type (without case). Answers
// whether a callback stopped the walk. A callback may change a block's items
// but must not take blocks out of the tree.
bool ForEachObjectOfType(ini::TIniList* List, const UString& Type, TIniObjectCallback Callback);
// Every block; a block whose inner walk stopped gets no callback.
bool ForEachObject(ini::TIniList* List, TIniObjectCallback Callback);
// The first block of List after After (from the first with nil) of type Type.
ini::TIniObject* FindNextObjectOfType(ini::TIniList* List, const UString& Type, const ini::TIniObject* After);
// Appends every block of Source to Target, in order (they leave Source).
void MoveObjectBlocks(ini::TIniList* Source, ini::TIniList* Target);

// --- Keypoints -------------------------------------------------------------------------

// The slide times the anchors stand for, in ms.
class TKeyPointParser : public core::TRefObject {
 public:
  TKeyPointParser(int32_t PrevEffectEnd, int32_t NextEffectBegin, int32_t NextEffectDuration)
      : PrevEffectEnd(PrevEffectEnd), NextEffectBegin(NextEffectBegin), NextEffectDuration(NextEffectDuration) {}
  int32_t PrevEffectEnd, NextEffectBegin, NextEffectDuration;
};

// "Time" plus its anchor's time ("SlideEnd": NextEffectBegin +
// NextEffectDuration); beyond 32 bits the nearest 32-bit value.
int32_t GetKeyPointTime(const ini::TIniList* KeyPoint, int32_t PrevEffectEnd, int32_t NextEffectBegin,
                        int32_t NextEffectDuration);
// Anchors T: at the slide end "SlideEnd" 0, at a non-zero previous effect's
// end "PrevEffectEnd" 0, else "SlideBegin" T. False for nil.
bool SetKeyPointTime(int32_t T, int32_t PrevEffectEnd, int32_t NextEffectBegin, int32_t NextEffectDuration,
                     ini::TIniList* KeyPoint);
// Every "KeyPoint" block below List made "SlideBegin" at its absolute time.
void MakeKeyPointsAbsolute(ini::TIniList* List, int32_t PrevEffectEnd, int32_t NextEffectBegin,
                           int32_t NextEffectDuration);
// Every "SlideBegin" keypoint below List anchored again by SetKeyPointTime.
void ReanchorKeyPoints(ini::TIniList* List, int32_t PrevEffectEnd, int32_t NextEffectBegin,
                       int32_t NextEffectDuration);

// --- Names -----------------------------------------------------------------------------

// Control characters, "&", ";", "=", "[" and "_" below 128 become "&" and four
// digits (0-9, then K-P for 10-15, most significant first); a blank becomes "_".
UString EscapeFileName(const UString& Name);
// The reverse: "&" and four digit positions (0-9, A-F, a-f, K-P; anything
// else, and a position past the end, counts as 0); "_" is a blank.
UString UnescapeFileName(const UString& Text);
// Not empty, not starting with "\", no ":".
bool IsPlainName(const UString& Name);
// The first "#" of Text, when exactly two stand there, replaced by Insert.
UString ReplaceDoubleHash(const UString& Text, const UString& Insert);

// --- Lists ------------------------------------------------------------------------------

// The parts between "," (leading blanks and tabs skipped) into Parts while
// they fit; answers their number (one for an empty text).
int32_t SplitCommaText(const UString& Text, std::span<UString> Parts);
// The parts between ":" (a last empty one does not count), stored while they
// fit; answers their number.
int32_t SplitColonPath(const UString& Text, std::span<UString> Parts);
// List := the parts between "|" (a last empty one dropped; a "|" as the last
// character is text).
void SplitBarList(const UString& Text, core::TStringList* List);
UString JoinWithBar(core::TStringList* List);
// Without leading and trailing characters up to U+0020.
UString TrimBlanks(const UString& Text);
// 1-based position of Ch, Length + 1 when absent.
int32_t PosChar(const UString& Text, char16_t Ch);
// 1-based position of Ch at or after Start (below 1 counts as 1), 0 when absent.
int32_t PosCharFrom(const UString& Text, char16_t Ch, int32_t Start);

// --- Compound values -----------------------------------------------------------------------

// "EnableAspect" = "1" and "AspectParams" (aspect, scale %, offset X %, Y %)
// read; false otherwise. A value that is not four numbers reads as zeros.
bool GetAspectParams(const ini::TIniList* Item, double& Aspect, double& Scale, core::TFloatPoint& Offset);
void SetAspectParams(ini::TIniList* Item, double Aspect, double Scale, const core::TFloatPoint& Offset);
// "W:H" of two 32-bit integers, H not 0: Ratio := W / H. Otherwise false and
// Ratio 4/3.
bool ParseAspectRatio(const UString& Text, double& Ratio);
// "%reference%" (any case), a 32-bit A, and optionally "," and a 32-bit B (0
// when empty). False, with A and B 0, for anything else.
bool ParseReference(const UString& Text, int32_t& A, int32_t& B);
// "opt_synchpos<N>" of Item, 0 when missing.
int32_t GetSyncPos(const ini::TIniList* Item, int32_t N);
// GetSyncPos(N) - GetSyncPos(N - 1), 0 when negative.
int32_t GetSyncDuration(const ini::TIniList* Item, int32_t N);

}  // namespace effects
