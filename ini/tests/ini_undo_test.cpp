/*
 * Runs TIniUndo, the history of a document's states, through edits, undo, redo and jumps over
 * memory streams and files, and compares the document's saved text or single values with what they
 * were. A typical test loads a small document, passes it to NewHistory, which makes it state 0,
 * changes the tree and calls SaveState, which adds a state and writes the one before it to the
 * stream. Texts for later comparison are taken after NewHistory, because Reset writes an undoid
 * value into the sections. TRandomHistory repeats this pattern with random steps and keeps its own
 * list of expected texts.
 */
#include "ini/ini_undo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "ini/tests/ini_test_support.h"
#include "ini/xyl_undo_abstract.h"
#include "os/file_stream.h"

namespace ini {
namespace {

using testing_support::Load;
using testing_support::Saved;
using testing_support::Text;

core::UString IniUndoU(const std::string& Ascii) { return core::AsciiToUString(Ascii); }

// Each section gets its own number as N, so a section restored in the wrong place or with
// another's content changes the saved text.
std::string Slides(int Count) {
  std::string text;
  for (int i = 1; i <= Count; ++i)
    text += "[Slide" + std::to_string(i) + "]\r\nN=" + std::to_string(i) + "\r\n";
  return text;
}

// A spill file in a folder of its own, removed with the fixture.
class TSpillFile {
 public:
  // The stream must be released before this object, whose folder is deleted with the file in it.
  core::TRef<core::TStream> Open() { return os::OpenFileStreamReadWrite(IniUndoU(Dir_.File("history.dat")), true); }

 private:
  testing_support::TTempDir Dir_;
};

// Document has to be set before Reset: without one, Reset records nothing and Position stays at
// -1. With one, the document as it stands becomes state 0, and sections without an undoid get one.
core::TRef<TIniUndo> NewHistory(TIniFile* Doc, core::TStream* Stream) {
  auto history = core::New<TIniUndo>(Stream, false);
  history->Document = Doc;
  history->Reset();
  return history;
}

// Writes N = 0 .. Count-1 into one section, saving a state after each write.
void SaveNumberedStates(TIniFile* Doc, TIniUndo* History, const core::UString& Section, int Count) {
  // State 0 already exists from Reset, so Count = 3 leaves states 0 to 3, with N = 2 in the last.
  for (int i = 0; i < Count; ++i) {
    TIniSection* s = Doc->FindSection(Section);
    s->WriteValueString(u"N", IniUndoU(std::to_string(i)));
    // The list names sections whose content was edited. Renames, moves, additions and deletions
    // are found without it, so tests that make only such changes pass nullptr.
    std::vector<TIniSection*> changed{s};
    History->SaveState(&changed);
  }
}

// Seeks first, so the caller may use the stream in between. Pos moves past the number, whose
// stored length varies, and successive calls thus walk through a record.
uint64_t ReadNumberAt(core::TStream* Stream, int64_t& Pos) {
  Stream->SetPosition(Pos);
  const uint64_t v = ReadVarNumber(Stream, kVarPositionBytes);
  Pos = Stream->GetPosition();
  return v;
}

TEST(IniUndo, VariableNumbersRoundTripAtTheirLimits) {
  auto stream = core::New<core::TMemoryStream>();
  // 127/128 and 16383/16384 lie on either side of 7 and 14 bits, (1 << 28) - 1 is the largest
  // 28-bit number, and the last value is the largest that a signed 64-bit position can hold.
  const uint64_t values[] = {0, 1, 127, 128, 16383, 16384, (uint64_t(1) << 28) - 1, (uint64_t(1) << 63) - 1};
  for (uint64_t v : values) WriteVarNumber(stream.Get(), v);
  stream->SetPosition(0);
  for (uint64_t v : values) EXPECT_EQ(ReadVarNumber(stream.Get(), kVarPositionBytes), v);
  // Ending exactly at the stream's end shows that the reader took as many bytes as the writer put
  // down, neither more nor fewer.
  EXPECT_EQ(stream->GetPosition(), stream->GetSize());
  // A count that does not end within four bytes is damage.
  stream->Clear();
  // One more than the largest 28-bit number. The writer accepts it; the limit is the reader's
  // second argument.
  WriteVarNumber(stream.Get(), uint64_t(1) << 28);
  stream->SetPosition(0);
  EXPECT_THROW(ReadVarNumber(stream.Get(), kVarCountBytes), core::EAssertionFailed);
}

TEST(IniUndo, NumberedNamesAreStoredAsOneRun) {
  auto doc = Load(Slides(50));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  // Needed before the stream is read: Reset leaves it empty, and this call writes state 0 with its
  // list of names.
  history->SaveState(nullptr);
  int64_t pos = history->SectionNames()->StoredPos;
  ASSERT_GT(pos, 0);
  // The record starts with the number of names, 50, followed by the length of the first name, 6
  // for "Slide1", and its bytes.
  EXPECT_EQ(ReadNumberAt(stream.Get(), pos), 50u);
  EXPECT_EQ(ReadNumberAt(stream.Get(), pos), 6u);
  std::string first(6, '\0');
  stream->SetPosition(pos);
  // This read bypasses ReadNumberAt, so Pos has to be moved past the six bytes by hand.
  stream->ReadData(first.data(), 6);
  pos += 6;
  EXPECT_EQ(first, "Slide1");
  EXPECT_EQ(ReadNumberAt(stream.Get(), pos), 0u);
  // 49 is the fifty names less the one written out: Slide2 to Slide50 are told by counting on from
  // Slide1, not by their text.
  EXPECT_EQ(ReadNumberAt(stream.Get(), pos), 49u);
}

TEST(IniUndo, SuccessorNamesFollowTheDecimalNumber) {
  using testing_support::Bytes;
  EXPECT_TRUE(IsSuccessorName(Bytes("Slide9"), Bytes("Slide10")));
  EXPECT_TRUE(IsSuccessorName(Bytes("Slide09"), Bytes("Slide10")));
  // The number is right but the spelling is not: a run counted on from "Slide9" would bring back
  // "Slide10", another name.
  EXPECT_FALSE(IsSuccessorName(Bytes("Slide9"), Bytes("Slide010")));
  EXPECT_FALSE(IsSuccessorName(Bytes("Slide"), Bytes("Slide1")));
  // The part before the number must match in case too, although sections are looked up without
  // regard to case.
  EXPECT_FALSE(IsSuccessorName(Bytes("slide1"), Bytes("Slide2")));
  // The number may grow by a digit, so a successor can be longer than the name before it.
  EXPECT_EQ(Text(SuccessorName(Bytes("a99"))), "a100");
  // A name without a number at its end has no successor. SuccessorName throws here, while
  // IsSuccessorName just answers false.
  EXPECT_THROW(SuccessorName(Bytes("Main")), core::EAssertionFailed);
}

TEST(IniUndo, AnUnchangedSectionIsStoredOnce) {
  auto doc = Load(Slides(50));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  TIniSection* s5 = doc->FindSection(u"Slide5");
  s5->WriteValueString(u"N", u"five");
  std::vector<TIniSection*> changed{s5};
  history->SaveState(&changed);  // writes state 0: every section
  // Everything at or past this offset comes from the next save, which lets the loop below tell new
  // records from old ones.
  const int64_t first = stream->GetSize();
  TIniSection* s7 = doc->FindSection(u"Slide7");
  s7->WriteValueString(u"N", u"seven");
  changed = {s7};
  history->SaveState(&changed);  // writes state 1: only Slide5's new version
  int32_t stored = 0;
  // The edit of Slide7 is not counted: it belongs to state 2, which stays unwritten until a later
  // save or move needs it.
  for (int32_t i = 0; i < history->ItemCount(); ++i) stored += history->GetItem(i)->StreamPos >= first;
  EXPECT_EQ(stored, 1);
  // Under 200 bytes for a document of fifty sections, so the unchanged ones cannot have been
  // written out again.
  EXPECT_LT(stream->GetSize() - first, 200);
}

TEST(IniUndo, UndoIdsCountFromOne) {
  auto doc = Load("[A]\r\n[B]\r\n[C]\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  EXPECT_EQ(doc->ReadString(u"A", u"undoid", u""), u"1");
  EXPECT_EQ(doc->ReadString(u"B", u"undoid", u""), u"2");
  EXPECT_EQ(doc->ReadString(u"C", u"undoid", u""), u"3");
  doc->GetOrAddSection(u"D");
  // Only D lacks an id at this point. It gets the next number, and the ids already given stay as
  // they are.
  history->SaveState(nullptr);
  EXPECT_EQ(doc->ReadString(u"D", u"undoid", u""), u"4");
  EXPECT_EQ(doc->ReadString(u"A", u"undoid", u""), u"1");
}

TEST(IniUndo, CopiedSectionsGetTheirOwnIds) {
  auto doc = Load("[A]\r\nk=1\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  // Clone copies the undoid value along with the rest, so until the save two sections carry the
  // same id.
  auto copy = doc->FindSection(u"A")->Clone();
  copy->SetName(u"B");
  doc->Add(copy.Detach());
  history->SaveState(nullptr);
  // States are matched to sections by id, so two sections sharing one could not be told apart.
  // Which of the two keeps the old id is left open here.
  EXPECT_NE(doc->ReadString(u"A", u"undoid", u""), doc->ReadString(u"B", u"undoid", u""));
}

// A section copied with its id while its source holds an unsaved edit: the
// copy must be stored as it is, not as the source's older stored version.
TEST(IniUndo, ACopyOfAnEditedSectionIsStoredWithItsOwnContent) {
  auto doc = Load("[A]\r\nk=1\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  TIniSection* a = doc->FindSection(u"A");
  a->WriteValueString(u"k", u"2");  // not stored yet
  auto copy = a->Clone();
  copy->SetName(u"B");
  // Placed in front, the copy is met before its source when the sections are walked in order, and
  // it already carries the source's id.
  doc->Insert(0, copy.Detach());  // the copy comes first and is not reported
  std::vector<TIniSection*> changed{a};
  history->SaveState(&changed);
  const std::string state1 = Saved(doc.Get());
  EXPECT_NE(doc->ReadString(u"A", u"undoid", u""), doc->ReadString(u"B", u"undoid", u""));
  TIniSection* b = doc->FindSection(u"B");
  // This edit makes B differ from state 1, so the return to state 1 has to take B's content from
  // the store and cannot simply leave the section alone.
  b->WriteValueString(u"k", u"3");
  changed = {b};
  history->SaveState(&changed);
  history->GoToState(1);
  EXPECT_EQ(Saved(doc.Get()), state1);
  EXPECT_EQ(doc->ReadString(u"B", u"k", u""), u"2");
  // State 0 was recorded before the copy was made, so B has to vanish again.
  history->GoToState(0);
  EXPECT_EQ(Saved(doc.Get()).find("[B]"), std::string::npos);
}

TEST(IniUndo, AnEditAfterUndoDropsTheRedoStates) {
  auto doc = Load(Slides(3));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  // Leaves states 0 to 3 with the history at 3. Two steps back lead to state 1, so the next save
  // becomes state 2 and replaces the old 2 and 3: three states in all.
  SaveNumberedStates(doc.Get(), history.Get(), u"Slide1", 3);
  EXPECT_TRUE(history->Step(false));
  EXPECT_TRUE(history->Step(false));
  EXPECT_TRUE(history->CanStep(true));
  TIniSection* s = doc->FindSection(u"Slide2");
  s->WriteValueString(u"N", u"new");
  std::vector<TIniSection*> changed{s};
  history->SaveState(&changed);
  EXPECT_FALSE(history->CanStep(true));
  EXPECT_EQ(history->StateCount(), 3);
  // The stream is cut as well: no bytes of the dropped states remain past the tail.
  EXPECT_EQ(history->TailPos(), stream->GetSize());
}

TEST(IniUndo, FirstAndLastStatesComeBackWhole) {
  auto doc = Load("[Main]\r\nTitle=t\r\n" + Slides(6));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  const std::string first = Saved(doc.Get());
  doc->FindSection(u"Slide3")->SetName(u"Intro");     // renamed
  // Inserting a section that is already in the document moves it; the number of sections stays the
  // same.
  doc->Insert(1, doc->FindSection(u"Slide5"));        // moved
  doc->Delete(doc->FindSection(u"Slide6")->Index());  // deleted
  TIniSection* main = doc->FindSection(u"Main");
  main->WriteValueString(u"Title", u"changed");  // edited
  // Only Main is reported. The rename, the move and the deletion have to be noticed by SaveState
  // itself.
  std::vector<TIniSection*> changed{main};
  history->SaveState(&changed);
  doc->GetOrAddSection(u"Slide7")->WriteValueString(u"N", u"7");  // added
  history->SaveState(nullptr);
  const std::string last = Saved(doc.Get());
  history->GoToState(0);
  EXPECT_EQ(Saved(doc.Get()), first);
  EXPECT_EQ(doc->FindSection(u"Intro"), nullptr);
  // State 2 was the newest and no later SaveState had written it, so leaving it for state 0 must
  // have kept it first. The way back also skips state 1.
  history->GoToState(2);
  EXPECT_EQ(Saved(doc.Get()), last);
  EXPECT_FALSE(history->CanStep(true));
}

TEST(IniUndo, KeysAboveTheFirstSectionStayWhileStatesComeBack) {
  // A hand-edited file may hold keys before its first section header.
  auto doc = Load("stray=1\r\nother=2\r\n[Main]\r\nTitle=t\r\n" + Slides(4));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  const std::string first = Saved(doc.Get());
  // The place is taken from Main's index, since loose keys come before it and a fixed 1, as in the
  // test above, need not be the place behind Main.
  doc->Insert(doc->FindSection(u"Main")->Index() + 1, doc->FindSection(u"Slide3"));  // moved
  doc->Delete(doc->FindSection(u"Slide4")->Index());                                 // deleted
  TIniSection* main = doc->FindSection(u"Main");
  main->WriteValueString(u"Title", u"changed");  // edited
  std::vector<TIniSection*> changed{main};
  history->SaveState(&changed);
  doc->GetOrAddSection(u"Slide5")->WriteValueString(u"N", u"5");  // added
  history->SaveState(nullptr);
  const std::string last = Saved(doc.Get());
  history->GoToState(0);
  EXPECT_EQ(Saved(doc.Get()), first);
  history->GoToState(2);
  EXPECT_EQ(Saved(doc.Get()), last);
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the loose keys.
  EXPECT_EQ(last.rfind("stray=1\r\nother=2\r\n[Main]", 0), 0u) << last;
}

TEST(IniUndo, SwappedNamesComeBackWithoutDuplicates) {
  auto doc = Load("[A]\r\nv=a\r\n[B]\r\nv=b\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  const std::string before = Saved(doc.Get());
  TIniSection* a = doc->FindSection(u"A");
  TIniSection* b = doc->FindSection(u"B");
  // The third name keeps A and B from ever sharing one during the swap. Going back meets the same
  // problem: the first section renamed would take a name still in use.
  a->SetName(u"tmp");
  b->SetName(u"A");
  a->SetName(u"B");
  history->SaveState(nullptr);
  const std::string after = Saved(doc.Get());
  history->GoToState(0);
  EXPECT_EQ(Saved(doc.Get()), before);
  history->GoToState(1);
  EXPECT_EQ(Saved(doc.Get()), after);
}

TEST(IniUndo, AStateWithARepeatedNameComesBackAsItWas) {
  // Parsing would merge the two; the model allows them.
  auto doc = Load("[A]\r\nk=1\r\n[B]\r\nk=3\r\n");
  auto twin = core::New<TIniSection>(false);
  // "a" and "A" are the same name to the document, so the twin repeats the first section's name.
  twin->SetName(u"a");
  twin->WriteValueString(u"k", u"2");
  doc->Insert(1, twin.Detach());
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  const std::string before = Saved(doc.Get());
  ASSERT_EQ(doc->SectionCount(), 3);
  doc->GetSection(1)->SetName(u"C");
  doc->GetSection(2)->SetName(u"A");
  // The sections were A (k=1), C (k=2) and A (k=3); moving the last to the front gives A (k=3), A
  // (k=1), C (k=2). Both states thus hold a repeated name, and names alone cannot tell which
  // section is which.
  doc->Insert(0, doc->GetSection(2));
  history->SaveState(nullptr);
  const std::string after = Saved(doc.Get());
  history->GoToState(0);
  EXPECT_EQ(Saved(doc.Get()), before);
  history->GoToState(1);
  EXPECT_EQ(Saved(doc.Get()), after);
}

TEST(IniUndo, ResetLeavesOneStateAndAnEmptyStream) {
  auto doc = Load(Slides(5));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  for (int i = 0; i < 10; ++i) history->SaveState(nullptr);
  // Eleven states exist by now, 0 to 10. Standing at 4, the history has both undo and redo states
  // for Reset to drop.
  history->GoToState(4);
  history->Reset();
  EXPECT_EQ(history->StateCount(), 1);
  EXPECT_EQ(history->Position(), 0);
  // State 0 exists although nothing is stored: it is written only once a later call needs it.
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_FALSE(history->CanStep(false));
  // A step past either end answers false and does not throw.
  EXPECT_FALSE(history->Step(false));
}

TEST(IniUndo, WithoutDocumentNothingHappens) {
  auto stream = core::New<core::TMemoryStream>();
  // Document stays null, so Reset and SaveState have nothing to record, and a position of -1 means
  // that there is no state.
  auto history = core::New<TIniUndo>(stream.Get(), false);
  history->Reset();
  history->SaveState(nullptr);
  EXPECT_FALSE(history->CanStep(false));
  EXPECT_FALSE(history->IsValidState(0));
  EXPECT_EQ(history->Position(), -1);
  // A stream is a precondition, unlike a document, and the constructor checks it.
  EXPECT_THROW(core::New<TIniUndo>(nullptr, false), core::EAssertionFailed);
}

TEST(IniUndo, ExcludedSectionsAreRebuiltFromTheirCopies) {
  auto doc = Load("[A]\r\nk=1\r\n[B]\r\nk=1\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  // Edits not yet recorded: a section matched by its id keeps its content,
  // an excluded one is rebuilt from the stored copy.
  doc->WriteString(u"A", u"k", u"2");
  doc->WriteString(u"B", u"k", u"2");
  std::vector<TIniSection*> excluded{doc->FindSection(u"A")};
  // State 0 is the current state, so apart from the exclusion nothing would have to change.
  history->GoToState(0, &excluded);
  EXPECT_EQ(doc->ReadString(u"A", u"k", u""), u"1");
  EXPECT_EQ(doc->ReadString(u"B", u"k", u""), u"2");
  // The rebuilt A takes the place of the old one and does not stand beside it.
  EXPECT_EQ(doc->SectionCount(), 2);
}

TEST(IniUndo, ADamagedSpillStreamStopsWithACheck) {
  auto doc = Load(Slides(4));
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  // Gives four states, with the history at 3, so going to state 0 needs the oldest records.
  SaveNumberedStates(doc.Get(), history.Get(), u"Slide2", 3);
  // Garbage over the start of the stream: the oldest records are damaged.
  std::vector<uint8_t> junk(size_t(stream->GetSize() / 2), 0xFF);
  stream->SetPosition(0);
  stream->WriteData(junk.data(), int32_t(junk.size()));
  EXPECT_THROW(history->GoToState(0), core::EAssertionFailed);
  // Cut short: the trailers cannot be read.
  stream->SetSize(3);
  EXPECT_THROW(history->GoToState(1), core::EAssertionFailed);
  // The document is still a whole tree.
  auto copy = Load(Saved(doc.Get()));
  // A failed move may leave the document at whatever content it had, but never half taken apart:
  // its text must still load and save to the same bytes.
  EXPECT_EQ(Saved(copy.Get()), Saved(doc.Get()));
}

TEST(IniUndo, StoredCopyHasANewId) {
  auto doc = Load("[A]\r\nk=1\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  doc->FindSection(u"A")->WriteValueString(u"k", u"edited, not yet recorded");
  // The lookup ignores case. The copy holds what was last recorded, k=1, not the edit made above.
  auto copy = history->GetStoredCopy(u"a");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ReadValueString(u"k", u""), u"1");
  // With an id of its own the copy can be added to the document beside its source without being
  // taken for it.
  EXPECT_NE(copy->ReadValueString(u"undoid", u""), doc->ReadString(u"A", u"undoid", u""));
  EXPECT_FALSE(history->GetStoredCopy(u"missing"));
}

TEST(IniUndo, ASectionWithAStrayEndKeepsItsContent) {
  auto doc = Load("[A]\r\nend\r\nk=1\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto history = NewHistory(doc.Get(), stream.Get());
  const std::string first = Saved(doc.Get());
  doc->FindSection(u"A")->Delete(0);
  std::vector<TIniSection*> changed{doc->FindSection(u"A")};
  history->SaveState(&changed);
  history->GoToState(0);
  // An "end" outside any block is kept as an item of the section. Read back from the store, it
  // must not be taken for the section's end, or k=1 behind it would be lost.
  EXPECT_EQ(Saved(doc.Get()), first);
}

TEST(IniUndo, NumberedSectionsFollowTheGivenOrder) {
  auto doc = Load(
      "[Main]\r\n[Slide1]\r\nv=1\r\nundoid=11\r\n[Slide2]\r\nv=2\r\nundoid=12\r\n"
      "[Slide3]\r\nv=3\r\nundoid=13\r\n");
  // Only the undoid values matter for matching; the names x, y and z do not appear in the result.
  auto order = Load("[x]\r\nundoid=13\r\n[y]\r\nundoid=11\r\n[z]\r\nundoid=99\r\n");
  std::vector<TIniSection*> sections{order->GetSection(0), order->GetSection(1), order->GetSection(2)};
  // Id 13 comes first, so the old Slide3 becomes Slide1, and id 11 turns the old Slide1 into
  // Slide2. No section has id 99, so Slide3 is made from [z], which has no v. The old Slide2, id
  // 12, is not listed and goes.
  ArrangeNumberedSections(doc.Get(), u"Slide", 1, 3, sections);
  EXPECT_EQ(doc->ReadString(u"Slide1", u"v", u""), u"3");
  EXPECT_EQ(doc->ReadString(u"Slide2", u"v", u""), u"1");
  EXPECT_EQ(doc->ReadString(u"Slide3", u"undoid", u""), u"99");
  EXPECT_EQ(doc->ReadString(u"Slide3", u"v", u"none"), u"none");
  EXPECT_EQ(doc->SectionCount(), 4);
  EXPECT_EQ(doc->GetSection(0)->GetName(), u"Main");
  sections.pop_back();
  // Two sections for the numbers 1 to 3 leave Slide3 without a source, so it is removed. The
  // others are already in order.
  ArrangeNumberedSections(doc.Get(), u"Slide", 1, 3, sections);
  EXPECT_EQ(doc->FindSection(u"Slide3"), nullptr);
  EXPECT_EQ(doc->SectionCount(), 3);
}

// --- The randomized history --------------------------------------------------------

class TRandomHistory {
 public:
  // The seed fixes the whole run, so a failure can be repeated. The first text is taken after
  // NewHistory and therefore includes the ids.
  TRandomHistory(core::TStream* Stream, uint32_t Seed) : Random_(Seed) {
    Doc_ = Load("[Main]\r\nTitle=t\r\n" + Slides(30));
    History_ = NewHistory(Doc_.Get(), Stream);
    Texts_.push_back(Saved(Doc_.Get()));
  }

  // Of ten equally likely picks, 0 and 1 undo, 2 redoes, 3 jumps and the rest edit. With two
  // states or fewer a 3 edits too.
  void Run(int Steps) {
    for (int step = 0; step < Steps; ++step) {
      const int kind = Pick(10);
      if (kind < 2) {
        Move(false);
      } else if (kind < 3) {
        Move(true);
      } else if (kind < 4 && History_->StateCount() > 2) {
        Jump();
      } else {
        Edit();
      }
      // The rule of the whole class: Texts_[i] is the text of state i. It must hold after a
      // refused step as well, when neither side has moved. A failed ASSERT leaves only Run, not
      // the calling test.
      ASSERT_EQ(Saved(Doc_.Get()), Texts_[size_t(History_->Position())]) << "step " << step;
      ASSERT_EQ(History_->StateCount(), int32_t(Texts_.size()));
    }
  }

  int32_t Moves() const { return Moves_; }

 private:
  // N must be above zero. The remainder is taken before the conversion to int, so the result is
  // never negative.
  int Pick(int N) { return int(Random_() % uint32_t(N)); }
  TIniSection* AnySection() { return Doc_->GetSection(Pick(Doc_->SectionCount())); }

  void Move(bool Forward) {
    // At either end of the history Step answers false, and the attempt is not counted.
    if (History_->Step(Forward)) ++Moves_;
  }

  void Jump() {
    // The pick may be the current state, in which case the document must stay as it is.
    History_->GoToState(Pick(History_->StateCount()));
    ++Moves_;
  }

  void Edit() {
    std::vector<TIniSection*> changed;
    switch (Pick(6)) {
      case 0: {  // a value
        TIniSection* s = AnySection();
        // With just five keys, later edits overwrite values as well as add them.
        s->WriteValueString(IniUndoU("K" + std::to_string(Pick(5))), IniUndoU(std::to_string(Random_())));
        changed.push_back(s);
        break;
      }
      case 1: {  // a name: names stay distinct under case folding
        // The counter only rises, even when undo has dropped the section that used a number, so no
        // generated name comes up twice. The section is not reported, since its content is the
        // same.
        AnySection()->SetName(IniUndoU("Renamed" + std::to_string(++Counter_)));
        break;
      }
      case 2: {  // swap two names
        TIniSection* a = AnySection();
        TIniSection* b = AnySection();
        // Kept before the first rename, since b needs it after a has lost it.
        const core::UString name = a->GetName();
        a->SetName(IniUndoU("swap" + std::to_string(++Counter_)));
        if (a != b) {
          // Not a plain swap: with a named X and b named Y, a ends as "Y_" and b as X. When both
          // picks are the same section, only the swap name is set.
          a->SetName(b->GetName() + u"_");
          b->SetName(name);
        }
        break;
      }
      case 3: {  // insert a new section anywhere
        auto s = core::New<TIniSection>(true);
        s->SetName(IniUndoU("New" + std::to_string(++Counter_)));
        s->WriteValueString(u"v", IniUndoU(std::to_string(Counter_)));
        // The place may equal Count(), which appends.
        Doc_->Insert(Pick(Doc_->Count() + 1), s.Detach());
        break;
      }
      case 4: {  // delete one
        // One item is always left, because AnySection cannot pick from an empty document.
        if (Doc_->Count() > 1) Doc_->Delete(Pick(Doc_->Count()));
        break;
      }
      case 5: {  // a block in a section, and a moved section
        TIniSection* s = AnySection();
        TIniObject::Create(s, IniUndoU("o" + std::to_string(++Counter_)), u"T")->WriteValueString(u"x", u"1");
        changed.push_back(s);
        // A moved section is already counted, so its last place is Count() - 1, one less than for
        // a new one. The move is not reported.
        Doc_->Insert(Pick(Doc_->Count()), AnySection());
        break;
      }
    }
    History_->SaveState(&changed);
    // Drops the texts of the redo states that SaveState has just dropped. An edit at state 2 of
    // six makes the position 3: texts 0 to 2 stay and the new one becomes number 3.
    Texts_.resize(size_t(History_->Position()));
    Texts_.push_back(Saved(Doc_.Get()));
  }

  std::mt19937 Random_;
  core::TRef<TIniFile> Doc_;
  core::TRef<TIniUndo> History_;
  std::vector<std::string> Texts_;  // the text of each state when it was first reached
  int32_t Counter_ = 0;
  int32_t Moves_ = 0;
};

TEST(IniUndo, ThousandRandomStepsInMemory) {
  auto stream = core::New<core::TMemoryStream>();
  TRandomHistory run(stream.Get(), 1);
  run.Run(1000);
  // About four steps in ten try to move, and some of those fail at an end. The bound makes sure
  // that the run did not consist of edits alone.
  EXPECT_GT(run.Moves(), 200);
}

TEST(IniUndo, ThousandRandomStepsSpilledToAFile) {
  // Declared first and so destroyed last: the history and the stream are gone before the folder is
  // deleted.
  TSpillFile file;
  core::TRef<core::TStream> stream = file.Open();
  ASSERT_TRUE(stream);
  // Another seed than in memory, so this run takes a different path.
  TRandomHistory run(stream.Get(), 2);
  run.Run(1000);
  EXPECT_GT(run.Moves(), 200);
}

// --- The editor-facing undo -------------------------------------------------------------

class TCountingEvents : public TUndoEvents {
 public:
  std::vector<int32_t> Codes;
  // Keeps the codes in the order they arrive, which the test compares as a whole.
  bool Notify(core::TRefObject*, int32_t Code, core::TRefObject*) override {
    Codes.push_back(Code);
    return true;
  }
};

class TTestUndo : public TAbstractXylUndo {
 public:
  // Only saving and restoring reach the history; the marking calls below do nothing, so no edited
  // section is ever reported.
  void SaveState() override { History()->SaveState(nullptr); }
  void RestoreState(int32_t Index) override { History()->GoToState(Index); }
  void AddKey(const core::UString&) override {}
  void MarkChanged(int32_t) override {}
  void MarkAllChanged() override {}
};

TEST(IniUndo, AbstractUndoNotifiesItsListeners) {
  auto doc = Load("[A]\r\n");
  auto stream = core::New<core::TMemoryStream>();
  auto events = core::New<TCountingEvents>();
  {
    auto undo = core::New<TTestUndo>();
    undo->SetHistory(NewHistory(doc.Get(), stream.Get()).Detach());
    undo->SetEvents(events.Get());
    // Commit answers with the new state's position, 1, as Reset has already made state 0. Modified
    // stays true afterwards.
    EXPECT_EQ(undo->SetModified()->Commit(), 1);
    EXPECT_TRUE(undo->Modified);
    EXPECT_TRUE(undo->CanUndo());
    EXPECT_FALSE(undo->CanRedo());
    EXPECT_TRUE(undo->Restore(0));
    EXPECT_EQ(undo->GetPosition(), 0);
    EXPECT_EQ(undo->GetCount(), 2);
  }
  // Checked after the inner block, since the last code is sent when the undo object is destroyed
  // there. The listener is held outside the block and outlives it.
  EXPECT_EQ(events->Codes, (std::vector<int32_t>{kUndoCommitted, kUndoRestored, kUndoDisposed}));
  auto dumb = core::New<TDumbUndo>();
  EXPECT_EQ(dumb->GetCount(), 0);
  // -1 stands for no state, as TDumbUndo keeps no history.
  EXPECT_EQ(dumb->Commit(), -1);
  EXPECT_FALSE(dumb->CanUndo());
  EXPECT_FALSE(dumb->Restore(0));
}

}  // namespace
}  // namespace ini

namespace ini {
namespace {

TEST(IniUndoStorage, FileBackedHistoriesShareTheRunsFolderInPrivateFiles) {
  // Both histories are alive at once, so their files must have different names within the same
  // folder.
  auto First = TIniUndo::CreateForDocument(false);
  auto Second = TIniUndo::CreateForDocument(false);
  auto* A = dynamic_cast<os::TFileStream*>(First->Stream());
  auto* B = dynamic_cast<os::TFileStream*>(Second->Stream());
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  const core::UString Folder = TIniUndo::UndoFolder();
  ASSERT_FALSE(Folder.empty());
  EXPECT_NE(A->FileName(), B->FileName());
  for (os::TFileStream* F : {A, B}) {
    const std::string Name = core::UTF16ToUTF8(F->FileName());
    EXPECT_EQ(F->FileName().substr(0, Folder.size()), Folder);
    EXPECT_EQ(Name.substr(Name.size() - 4), ".dat");
    // Both lengths are counted in UTF-8 bytes, so a folder path with non-ASCII characters does not
    // upset the difference.
    EXPECT_EQ(Name.size() - core::UTF16ToUTF8(Folder).size(), 38u + 4u);
    struct stat St {};
    ASSERT_EQ(::stat(Name.c_str(), &St), 0);
    // The mask leaves out the file type bits. 0600 lets only the owner read and write, which
    // matters because the file holds the document's content.
    EXPECT_EQ(St.st_mode & 0777, 0600u) << Name;
  }
  // The histories work over their files.
  auto Doc = Load(Slides(2));
  First->Document = Doc.Get();
  First->Reset();
  TIniSection* S = Doc->FindSection(u"Slide1");
  S->WriteValueString(u"N", u"changed");
  std::vector<TIniSection*> Changed{S};
  First->SaveState(&Changed);
  // SaveState has written state 0 to the file, and the step back below reads Slide1 from it.
  EXPECT_GT(A->GetSize(), 0);
  ASSERT_TRUE(First->Step(false));
  EXPECT_EQ(Doc->ReadString(u"Slide1", u"N", u""), u"1");

  auto InMemory = TIniUndo::CreateForDocument(true);
  EXPECT_NE(dynamic_cast<core::TMemoryStream*>(InMemory->Stream()), nullptr);
  // Asking again, even after a history kept in memory, gives the same folder.
  EXPECT_EQ(TIniUndo::UndoFolder(), Folder);
}

}  // namespace
}  // namespace ini
