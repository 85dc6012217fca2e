// The keyframe speed conversion: old objects eased a movement between two
// keyframes by the keys "PanSpeed" (position), "RotateSpeed" (angle) and
// "ZoomSpeed" (scale); the current model puts a "Speed" modifier block in the
// keyframe where the eased movement starts (a cubic Bezier by two control
// values, "x1" and "x2", and the name of the matching preset of "mods.ini")
// and clears the group's animated bit ("grps") of the keyframes inside it.
//
// A speed key is fields separated by ";": field 0 = c, a count of fields to
// skip, field c + 1 = n, the number of ranges, then per range the start and
// end keyframe indices (into the object's keyframes in time order) and two
// easing parameters. A missing or malformed field reads as 0.
//
// Old projects are outside input: a range costs work only for the fields the
// key holds (whatever n says), a range whose start or end index lies outside
// the object's keyframes is skipped, and the keyframes inside the ranges are
// counted in one pass per key, so the work is linear in the document.
// Threads: the thread that converts the document; the easing table is made
// once per process (any thread) and kept.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/project_converter.h"
#include "scene/curve_interpolation.h"

namespace project {

// The old speed keys, their modifier targets and group bits, by kind.
inline constexpr int32_t kSpeedKinds = 3;
inline constexpr const char16_t* kSpeedKeyNames[kSpeedKinds] = {u"PanSpeed", u"RotateSpeed", u"ZoomSpeed"};
inline constexpr const char16_t* kSpeedKindNames[kSpeedKinds] = {u"Pos", u"Angle", u"Scale"};
inline constexpr int32_t kSpeedGroupBits[kSpeedKinds] = {2, 8, 4};

// The easing table: 101 x 101 entries of two bytes, row-major, [row][column].
struct TSpeedTableEntry {
  uint8_t R = 0, G = 0;
};
inline constexpr int32_t kSpeedTableSize = 101;
// Entry [Row][Column] (each clamped to 0 .. 100). The table comes from the
// embedded picture "RES:SPEEDTABLE", read on first use; a picture that does
// not read gives all zeros (linear curves), reported once in the log.
TSpeedTableEntry SpeedTableEntry(int32_t Row, int32_t Column);

// Registers the embedded picture "RES:SPEEDTABLE" (any thread, any number
// of times); SpeedTableEntry does so itself.
void RegisterSpeedTableResource();

// A new curve (the caller's reference) of the easing parameters G (acceleration) and H (deceleration):
// (0, 0), (r / 255, 0), (1 - g / 255, 1), (1, 1) from entry
// [trunc(G x 99)][trunc(H x 99) + 1] (clamped; a non-finite parameter counts
// as 0).
core::TRef<scene::TCubicBezier> SpeedCurve(double G, double H);

// Step 28 on the whole document: each slide's timing from "times" and the
// transitions, then ConvertObjectSpeeds and the colourisation rule on every
// slide's root block (made when missing) and on every other section's. The
// presets come from ModsPath + "mods.ini"; without them (no file, no "Speed"
// block or no preset in it) the speed keys stay as they are (logged once per
// conversion) and the rest still runs.
void ConvertSpeeds(TXylConverter1* Converter, ini::TIniFile* Document);

// For each non-keyframe block of List, at any depth: its keyframes sorted by
// time (SortKeyPoints), a "Speed" block per eased range of each speed key and
// the key removed. Presets is the "Speed" block of "mods.ini" with at least
// one child block; nil leaves the speed keys alone.
void ConvertObjectSpeeds(TXylConverter1* Converter, ini::TIniList* List, ini::TIniList* Presets);

// Converter->KeyPoints := Object's direct "keypoint" blocks in order of their
// absolute time (anchor + "Time"; equal times keep document order), the
// anchors taken from the converter's slide timing.
void SortKeyPoints(TXylConverter1* Converter, ini::TIniList* Object);

// The "Speed" block of one range E .. F of Kind (0 .. 2) in KeyPoints[E], its
// control values and preset name from Curve; the keyframes strictly between
// lose the kind's group bit. False (nothing changed) when the indices do not
// satisfy 0 <= E < F < KeyPoints size, or Presets has no child block.
bool AddSpeedModifier(TXylConverter1* Converter, ini::TIniList* Object, ini::TIniList* Presets, int32_t E,
                      int32_t F, int32_t Kind, const scene::TCubicBezier& Curve);

}  // namespace project
