#include "os/drag_drop.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace os {
namespace {

std::vector<core::UString> Lines(core::TStringList* List) {
  std::vector<core::UString> lines;
  for (int32_t i = 0; i < List->GetCount(); ++i) lines.push_back(List->GetString(i));
  return lines;
}

// Every allowed set with no keys, Control, Alt and Control+Shift.
TEST(DragDropEffects, TheEffectFollowsTheKeysAndWhatIsAllowed) {
  constexpr int32_t C = kEffectCopy, M = kEffectMove, L = kEffectLink;
  struct TRow {
    uint32_t Keys;
    int32_t Expected[8];  // by allowed set 0..7 (bit 0 copy, 1 move, 2 link)
  };
  const TRow rows[] = {
      {0, {L, C, M, M, L, C, M, M}},
      {ksControl, {L, C, M, C, L, C, M, C}},
      {ksAlt, {L, C, M, M, L, L, L, L}},
      {ksControl | ksShift, {L, C, M, M, L, L, L, L}},
      {ksShift, {L, C, M, M, L, C, M, M}},
      {ksControl | ksLeftButton | ksRightButton, {L, C, M, C, L, C, M, C}},
  };
  for (const TRow& r : rows)
    for (uint32_t allowed = 0; allowed < 8; ++allowed)
      EXPECT_EQ(TWinDragDropTarget::ChooseEffect(allowed, r.Keys), r.Expected[allowed])
          << "keys " << r.Keys << " allowed " << allowed;
}

TEST(DragDropText, LinesEndAtEveryKindOfBreak) {
  struct TCase {
    std::u16string Text;
    std::vector<core::UString> Lines;
  };
  const TCase cases[] = {
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"b"}},
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\r\n", {u"a", u""}},
      {u"a\n", {u"a", u""}},
      {u"", {u""}},
      {std::u16string(u"a\0b", 3), {u"a"}},
      {u"one line", {u"one line"}},
      {u"\r\n\r\n", {u"", u"", u""}},
  };
  for (const TCase& t : cases) {
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    AppendDropTextLines(t.Text, list.Get());
    EXPECT_EQ(Lines(list.Get()), t.Lines) << list->GetCount();
  }
}

TEST(DragDropUriList, OnlyLocalFileNamesAreTakenWhole) {
  const std::string longName = "/tmp/" + std::string(300, 'n');
  const std::string list =
      "file:///tmp/a%20b\r\n"
      "http://example.com/x\r\n"
      "# a comment\r\n"
      "file:///nul%00name\r\n"
      "file:///%25%2541\r\n"
      "\r\n"
      "file://" +
      longName +
      "\r\n"
      "file:///m%C3%BC.txt\n"
      "file:///last";
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  names->Add(u"kept");
  EXPECT_EQ(AppendUriListNames(list, names.Get()), 5);
  const core::UString longWide(longName.begin(), longName.end());
  EXPECT_EQ(Lines(names.Get()), (std::vector<core::UString>{u"kept", u"/tmp/a b", u"/%%41", longWide,
                                                            u"/m\u00fc.txt", u"/last"}));
  // A raw NUL inside a URI leaves that URI out.
  names->Clear();
  EXPECT_EQ(AppendUriListNames(std::string("file:///a\0b\nfile:///c", 21), names.Get()), 1);
  EXPECT_EQ(names->GetString(0), u"/c");
  // The count is capped.
  std::string many;
  for (int32_t i = 0; i < kMaxDropNames + 5; ++i) many += "file:///f\r\n";
  names->Clear();
  EXPECT_EQ(AppendUriListNames(many, names.Get()), kMaxDropNames);
  EXPECT_EQ(names->GetCount(), kMaxDropNames);
}

// A target whose drag data is given by the test.
class TFakeTarget : public TWinDragDropTarget {
 public:
  TFakeTarget() : TWinDragDropTarget(0) {}
  std::map<std::string, std::string> Offer;
  std::set<std::string> Refused;  // offered, but the source answers no data
  bool Failed = false;
  int32_t Fetches = 0;

 protected:
  bool OffersType(const char* Type) override { return Offer.count(Type) != 0; }
  bool FetchType(const char* Type, size_t MaxBytes, std::string& Bytes) override {
    ++Fetches;
    auto it = Offer.find(Type);
    if (Failed || it == Offer.end() || Refused.count(Type) || it->second.size() > MaxBytes) return false;
    Bytes = it->second;
    return true;
  }
  bool SourceFailed() override { return Failed; }
};

TEST(DragDropTarget, FilesComeBeforeTextAndBitmapsAreOnlyOffered) {
  core::TRef<TFakeTarget> t = core::New<TFakeTarget>();
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  EXPECT_FALSE(t->GetData(list.Get()));
  t->Offer["text/plain"] = "file:///a\r\nfile:///b";
  EXPECT_TRUE(t->HasFormat(dkText));
  EXPECT_FALSE(t->HasFormat(dkFiles));
  ASSERT_TRUE(t->GetData(list.Get()));
  EXPECT_EQ(Lines(list.Get()), (std::vector<core::UString>{u"file:///a", u"file:///b"}));
  t->Offer["text/uri-list"] = "file:///a\r\nfile:///b\r\n";
  EXPECT_TRUE(t->HasFormat(dkFiles));
  list->Clear();
  ASSERT_TRUE(t->GetData(list.Get()));
  EXPECT_EQ(Lines(list.Get()), (std::vector<core::UString>{u"/a", u"/b"}));
  // A list of nothing but web addresses holds no files.
  t->Offer["text/uri-list"] = "http://x/a\r\n";
  EXPECT_FALSE(t->HasFormat(dkFiles));
  EXPECT_FALSE(t->HasFormat(dkBitmap));
  t->Offer["image/png"] = "\x89PNG";
  EXPECT_TRUE(t->HasFormat(dkBitmap));
  EXPECT_FALSE(t->HasFormat(dkNone));
  EXPECT_FALSE(t->HasFormat(99));
  // Text too large is not read.
  t->Offer.clear();
  t->Offer["UTF8_STRING"] = std::string(kMaxDropTextBytes + 1, 'x');
  list->Clear();
  EXPECT_FALSE(t->GetData(list.Get()));
  EXPECT_EQ(list->GetCount(), 0);
  // A text type the source refuses: the next one offered is read.
  t->Offer.clear();
  t->Offer["UTF8_STRING"] = "refused";
  t->Offer["text/plain"] = "plain";
  t->Refused = {"UTF8_STRING"};
  list->Clear();
  ASSERT_TRUE(t->GetData(list.Get()));
  EXPECT_EQ(Lines(list.Get()), (std::vector<core::UString>{u"plain"}));
  // A source that went silent is asked nothing more.
  t->Failed = true;
  t->Fetches = 0;
  list->Clear();
  EXPECT_FALSE(t->GetData(list.Get()));
  EXPECT_EQ(t->Fetches, 1);
  EXPECT_FALSE(t->ShowDragImage);
  t->SetShowDragImage(true);
  EXPECT_FALSE(t->ShowDragImage);
}

struct TRecorder {
  std::vector<std::string> Calls;
  bool Answer = true;
  int32_t SetIndex = -1;
  uint32_t Allowed = 0, Keys = 0;
  core::TPoint Screen, Client;
  bool Over(TDragDropTarget*, core::TPoint S, core::TPoint C, uint32_t K, uint32_t A, int32_t& Index) {
    Calls.push_back("over " + std::to_string(Index));
    Screen = S, Client = C, Keys = K, Allowed = A;
    if (SetIndex >= 0) Index = SetIndex;
    return Answer;
  }
  bool Dropped(TDragDropTarget* T, core::TPoint, core::TPoint, uint32_t, uint32_t, int32_t& Index) {
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    Calls.push_back("drop " + std::to_string(Index) + (T->GetData(list.Get()) ? " data" : " nodata"));
    return Answer;
  }
  void Left(TDragDropTarget*) { Calls.push_back("leave"); }
};

TEST(DragDropTarget, EventsDecideTheEffectAndTheState) {
  core::TRef<TFakeTarget> t = core::New<TFakeTarget>();
  TRecorder r;
  // Without handlers: what AllowedEffects shares with the offer; drops refused.
  EXPECT_EQ(t->DragOver({5, 6}, {1, 2}, deCopy | deMove, 0, true), deNone);
  EXPECT_EQ(t->State, 1);
  t->SetAllowedEffects(deCopy | deLink);
  EXPECT_EQ(t->DragOver({5, 6}, {1, 2}, deCopy | deMove, 0, false), deCopy);
  EXPECT_EQ(t->State, 2);
  EXPECT_EQ(t->DragOver({5, 6}, {1, 2}, deMove, 0, false), deNone);
  EXPECT_EQ(t->Drop({5, 6}, {1, 2}, deCopy | deMove | deLink, 0), deNone);
  EXPECT_EQ(t->State, 3);

  t->OnDragOver = TDragDropTarget::TDragEvent::Of<&TRecorder::Over>(&r);
  t->OnDragLeave = TDragDropTarget::TLeaveEvent::Of<&TRecorder::Left>(&r);
  EXPECT_EQ(t->DragOver({50, 60}, {10, 20}, deCopy | deMove | deLink, ksControl, true), deCopy);
  EXPECT_EQ(r.Screen, (core::TPoint{50, 60}));
  EXPECT_EQ(r.Client, (core::TPoint{10, 20}));
  EXPECT_EQ(r.Keys, ksControl);
  EXPECT_EQ(r.Allowed, deCopy | deMove | deLink);
  r.SetIndex = kEffectLink;
  EXPECT_EQ(t->DragOver({50, 60}, {10, 20}, deCopy | deMove | deLink, 0, false), deLink);
  r.SetIndex = 7;  // no such effect: refused
  EXPECT_EQ(t->DragOver({50, 60}, {10, 20}, deCopy, 0, false), deNone);
  r.SetIndex = -1;
  r.Answer = false;
  EXPECT_EQ(t->DragOver({50, 60}, {10, 20}, deCopy, 0, false), deNone);
  r.Answer = true;
  t->DragLeave();
  EXPECT_EQ(t->State, 0);

  // The drop reads its data inside OnDrop.
  t->OnDrop = TDragDropTarget::TDragEvent::Of<&TRecorder::Dropped>(&r);
  t->Offer["text/uri-list"] = "file:///x\r\n";
  r.Calls.clear();
  EXPECT_EQ(t->Drop({1, 1}, {1, 1}, deCopy | deMove, 0), deMove);
  EXPECT_EQ(t->State, 3);
  EXPECT_EQ(r.Calls, (std::vector<std::string>{"drop 1 data"}));
  // A source that fails during the drop: no data, refused, and the drag ends.
  t->Failed = true;
  r.Calls.clear();
  EXPECT_EQ(t->Drop({1, 1}, {1, 1}, deCopy, 0), deNone);
  EXPECT_EQ(t->State, 0);
  EXPECT_EQ(r.Calls, (std::vector<std::string>{"drop 0 nodata", "leave"}));
}

}  // namespace
}  // namespace os
