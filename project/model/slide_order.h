// The order in which a project's slides play, shared by every document loaded
// from the same project file, and the random-key shuffle of play lists.
//
// Every reader of a project's slides (the scene's slide producer, the show
// source, the music source) reaches the section of a play position through
// GetSlideSectionAt rather than forming "Slide" + (position + 1) itself, so
// that all players of one project see one order. The order starts as the
// identity and nothing reorders it today.
//
// Threads: any. One process-wide lock guards the registry of orders and the
// growth and reading of every order; it is held only for those short steps.
// The documents themselves are only read, by the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// One entry of an order or of a shuffle: a value (a 0-based slide index in an
// order) and a sort key (unused by an order).
struct TSlideRandomEntry {
  int32_t Value = 0;
  int32_t Key = 0;
};

// The order of one project file: entry p names the slide played at position p.
class TSlideRandomList : public core::TRefObject {
 public:
  // Identity order of the document's slide count ("opt_slidescount" of
  // "Times", 0 when missing or negative; never more than the document has
  // sections, so a hostile count costs nothing). A document without "Main"
  // gives the identity order as well.
  explicit TSlideRandomList(const ini::TIniFile* Document);

  // Not locked: for the registry's users, who hold the lock.
  std::vector<TSlideRandomEntry> Order;
};

// The number of slides a document may hold: "opt_slidescount" of "Times",
// clamped to 0 .. the document's section count.
int32_t DocumentSlideCount(const ini::TIniFile* Document);

// The shared order of the document's project file ("ProjectFilePath" of
// "Main", compared exactly), made from this document on first use; nil when
// the document names no project file. Borrowed: the registry owns it until the
// program ends.
TSlideRandomList* GetSlideRandomList(const ini::TIniFile* Document);

// The section of play position Position (0 based): without a shared order
// "Slide" + (Position + 1); with one, "Slide" + (s + 1) for the slide index s
// at Position, the order growing with identity entries up to the document's
// slide count when the document has more slides than the order. Nil when the
// section is missing, for a nil document, a negative position or a position
// at or past both the order's end and the document's slide count.
ini::TIniSection* GetSlideSectionAt(const ini::TIniFile* Document, int32_t Position);

// Gives each of the first Count entries a key drawn uniformly from 0..999999
// by a generator seeded from the millisecond tick (two shuffles in one tick
// give one order), then SortByKeys. Count is clamped to the array.
void ShuffleByRandomKeys(std::vector<TSlideRandomEntry>& Entries, int32_t Count);
// Sorts the first Count entries by ascending key (selection of the largest
// into the last place; equal keys keep no particular order).
void SortByKeys(std::vector<TSlideRandomEntry>& Entries, int32_t Count);
// The index of the entry with the largest key among the first Count: entry 0
// unless a later one's key is strictly greater; among equal largest keys
// besides entry 0's, the highest index. 0 for Count <= 0.
int32_t IndexOfMaxKey(const std::vector<TSlideRandomEntry>& Entries, int32_t Count);

}  // namespace project
