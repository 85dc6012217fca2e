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
// growth of every order; orders are read without it (see TSlideRandomList).
// The documents themselves are only read, by the caller's thread; each thread
// keeps the project path key it found last while the document is unchanged.
#pragma once

#include <atomic>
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
// Readers take the published entries without the lock; growth (under the
// registry's lock) publishes a longer copy and keeps the shorter one until the
// list goes, so a reader's entries never move under it.
class TSlideRandomList : public core::TRefObject {
 public:
  // Identity order of the document's slide count ("opt_slidescount" of
  // "Times", 0 when missing or negative; never more than the document has
  // sections, so a hostile count costs nothing). A document without "Main"
  // gives the identity order as well.
  explicit TSlideRandomList(const ini::TIniFile* Document);

  int32_t Count() const { return int32_t(Current_.load(std::memory_order_acquire)->size()); }
  // Entry I (0 <= I < Count()).
  TSlideRandomEntry At(int32_t I) const { return (*Current_.load(std::memory_order_acquire))[size_t(I)]; }
  // The slide index at Position, or -1 when the order does not reach it.
  int32_t SlideAt(int32_t Position) const;
  // Grows the order with identity entries to Count entries (a smaller Count
  // changes nothing). The caller holds the registry's lock.
  void GrowTo(int32_t Count);

 protected:
  void Dispose() override;

 private:
  using TEntries = std::vector<TSlideRandomEntry>;
  std::atomic<const TEntries*> Current_;
  std::vector<TEntries*> Arrays_;  // every array published, the current one last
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
// at Position, the order growing with identity entries to the document's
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
