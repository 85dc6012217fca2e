// Bidirectional text: embedding levels and visual order of runs of text that
// mixes left-to-right and right-to-left scripts.
//
// Two roads. The run road: the caller cuts a line into runs (each run one
// bidirectional class, taken from BiDiClassOf), resolves their levels with
// ResolveLevels, draws each run with the direction DirectionOverride gives,
// in the order ReorderRuns gives. Its resolution is the Unicode
// bidirectional algorithm at a reduced scope: the paragraph level from the
// first strong run (only when no direction is given), explicit embeddings
// and overrides up to level 62, a fix-up of the boundary neutrals at level
// changes, the weak and neutral rules as state machines over the whole
// range, the implicit levels, and the reversal of runs by level.
//
// The line road (ResolveLineLevels, VisualPositions), which the text element
// and the font substitution take: every character classed from the full
// Unicode data and resolved by the algorithm's rules, the explicit levels,
// level runs with their own ends, the weak rules, the paired brackets, the
// neutral and implicit rules, the reset of separators and trailing white
// space, the reversal by level. Neither road splits paragraphs (the caller
// passes one line), knows the isolate controls (they are neutrals) or
// mirrors; the run road pairs no brackets.
//
// Threads: everything here is a pure function of caller-owned arrays and the
// class table, which is built once (thread-safe static initialisation) and
// read-only afterwards; any thread may call it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace text {

// The classes, numbered as the runs store them.
enum TBiDiClass : uint8_t {
  bcON = 0,
  bcL = 1,
  bcR = 2,
  bcAN = 3,
  bcEN = 4,
  bcAL = 5,
  bcNSM = 6,
  bcCS = 7,
  bcES = 8,
  bcET = 9,
  bcBN = 10,
  bcS = 11,
  bcWS = 12,
  bcB = 13,
  bcRLO = 14,
  bcRLE = 15,
  bcLRO = 16,
  bcLRE = 17,
  bcPDF = 18,
};

// The highest level an embedding or override may open.
inline constexpr int32_t kMaxExplicitLevel = 62;

// 65,536 classes indexed by UTF-16 code unit. The table knows Latin, Latin-1
// and Latin Extended letters, Cyrillic, Hebrew, Arabic, the combining marks,
// ASCII and Arabic digits, space, the common separators and the embedding
// controls; everything else (Greek, CJK, other digits and punctuation) is ON.
const TBiDiClass* BiDiClasses();
inline TBiDiClass BiDiClassOf(char16_t C) { return BiDiClasses()[C]; }

// One run of text of one class. Whoever builds the runs sets Level to 0 and
// BiDiType and SourceType to the run's class; resolution rewrites Level and
// BiDiType and never touches SourceType.
struct TRun {
  uint16_t Level = 0;  // even: left to right, odd: right to left
  TBiDiClass BiDiType = bcON;
  TBiDiClass SourceType = bcON;
};

inline bool IsOddLevel(int32_t Level) { return (Level & 1) != 0; }
// The least odd (even) level above Level.
inline int32_t NextOddLevel(int32_t Level) { return IsOddLevel(Level) ? Level + 2 : Level + 1; }
inline int32_t NextEvenLevel(int32_t Level) { return IsOddLevel(Level) ? Level + 1 : Level + 2; }
// R for an odd level, L for an even one.
inline TBiDiClass EmbeddingDirection(int32_t Level) { return IsOddLevel(Level) ? bcR : bcL; }

// Whether the first strong character (L, R or AL) of Text[Start .. Start +
// Count - 1] (1-based, clipped to the text) is right-to-left; false when there
// is none.
bool IsRightToLeftText(std::u16string_view Text, int32_t Start, int32_t Count);
// 1 when the first strong run of Runs[APos .. APos + Count - 1] (by BiDiType)
// is R or AL, else 0. A range outside Runs counts as having none.
int32_t FirstStrongLevel(std::span<const TRun> Runs, int32_t APos, int32_t Count);

// The directions of ResolveLevels; the same values as the text element's
// direction option.
enum : int32_t {
  bdAuto = 0,
  bdLtrEmbedding = 1,
  bdRtlEmbedding = 2,
  bdLtrOverride = 3,
  bdRtlOverride = 4,
};

// Resolves Level and BiDiType of Runs[APos .. APos + Count - 1] in place.
// Direction: bdAuto (any unknown value too) takes the paragraph level from the
// first strong run; the embeddings start the paragraph at level 2 (left to
// right) or 1 (right to left); the overrides do the same and force every run
// to L or R. Answers Count, or 0 when a stage failed: an embedding that would
// pass level 62 (its control run keeps its class), a separator left unresolved
// before trailing controls, or a range outside Runs. The runs then keep what
// the stages before the failure wrote.
int32_t ResolveLevels(std::span<TRun> Runs, int32_t APos, int32_t Count, int32_t Direction);

// Fills Order[0 .. Count - 1] with the indexes (into Runs) of the runs of the
// range in visual order, from left to right. Answers Count; 0, writing
// nothing, for an empty range, a range outside Runs or an Order too short.
int32_t ReorderRuns(std::span<const TRun> Runs, int32_t APos, int32_t Count, std::span<int32_t> Order);

// The embedding level of every code unit of one line, for shaping and
// placing it, by the rules of the Unicode bidirectional algorithm: each
// character is classified from the full Unicode data of the font layer (not
// the small table above); Direction gives the paragraph level as
// ResolveLevels does (bdAuto: the first strong character's; the embeddings
// start at level 2 or 1; the overrides also force every character to L or R).
// The embedding and override controls open and close levels (one that would
// pass level 62 opens none, and its PDF closes none); then they and the
// boundary neutrals (joiners, soft hyphens) are left out and take the level
// of the character before them (the paragraph level at the start). The other
// characters are resolved by level runs (rules W1-W7, N0-N2, I1-I2: paired
// brackets as the character database pairs them), each run's ends taking
// the direction of the higher of its level and its neighbour's; last,
// segment separators, with the white space and controls before them, and
// those at the end of the line return to the paragraph level (rule L1). The
// isolate controls are neutrals. A surrogate pair takes its code point's class on both units.
// Levels gets Text.size() entries (kept between calls by the caller, so a
// line allocates nothing once it has grown); answers the paragraph level.
// Never fails. A line without right-to-left characters, Arabic numbers or
// direction controls, in a paragraph that is not right to left, is at the
// paragraph level throughout and is not resolved further.
int32_t ResolveLineLevels(std::u16string_view Text, int32_t Direction, std::vector<uint8_t>& Levels);

// The visual position (0 at the left) of every character, from its level
// (rule L2: from the highest level down to the lowest odd one, each sequence
// at that level or above is reversed). Order gets Levels.size() entries.
void VisualPositions(std::span<const uint8_t> Levels, std::vector<uint32_t>& Order);

// The text element direction a resolved run is drawn with: bdLtrOverride for a
// right-to-left source resolved to L, bdRtlOverride for any other source
// resolved to R, else bdAuto.
int32_t DirectionOverride(const TRun& Run);

}  // namespace text
