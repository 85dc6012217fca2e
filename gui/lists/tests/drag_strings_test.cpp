// Drag-data string lists: the writer's bytes against what Python's struct
// packs for the same list, the reader's answers over a table of whole, cut
// and hostile lists, the 16-bit count's limit on both sides, and a count
// larger than the stream that is refused before the string is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/tests/test_support.h"
#include "gui/lists/drag_drop.h"

namespace lists {
namespace drag_strings_test {

std::vector<uint8_t> BytesOf(core::TMemoryStream* S) {
  const auto* p = S->Memory();
  return std::vector<uint8_t>(p, p + S->Size());
}

core::TRef<core::TMemoryStream> StreamOf(const std::vector<uint8_t>& Bytes) {
  core::TRef<core::TMemoryStream> s = core::New<core::TMemoryStream>();
  if (!Bytes.empty()) s->WriteData(Bytes.data(), int32_t(Bytes.size()));
  s->SetPosition(0);
  return s;
}

core::TRef<core::TStringList> ListOf(const std::vector<core::UString>& Strings) {
  core::TRef<core::TStringList> l = core::New<core::TStringList>();
  for (const core::UString& s : Strings) l->Add(s);
  return l;
}

std::vector<core::UString> StringsOf(core::TStringList* L) {
  std::vector<core::UString> v;
  for (int32_t i = 0; i < L->GetCount(); ++i) v.push_back(L->GetString(i));
  return v;
}

// The bytes Python's struct packs for the non-empty strings of a list of
// ASCII texts: each as <H count and its UTF-16LE units, then a 0 count.
std::vector<uint8_t> PythonPacked(const std::string& PythonList) {
  const core::test_support::TCommandResult r =
      core::test_support::RunCommand("python3 -c \"import struct,sys; l=" + PythonList +
                                     "; sys.stdout.buffer.write(b''.join(struct.pack('<H', len(s)) + "
                                     "s.encode('utf-16-le') for s in l if s) + "
                                     "struct.pack('<H', 0))\"");
  return std::vector<uint8_t>(r.Output.begin(), r.Output.end());
}

TEST(DragStrings, WrittenAsPythonStructPacksThem) {
  struct TCase {
    std::vector<core::UString> List;
    const char* Python;
    int32_t Written;
  };
  const TCase cases[] = {
      {{u"a", u"", u"bc"}, "['a', '', 'bc']", 2},
      {{}, "[]", 0},
      {{u""}, "['']", 0},
      {{u"/tmp/x.jpg", u"C:\\Pictures\\y z.png"}, "['/tmp/x.jpg', 'C:\\\\\\\\Pictures\\\\\\\\y z.png']", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Python);
    core::TRef<core::TMemoryStream> s = core::New<core::TMemoryStream>();
    core::TRef<core::TStringList> list = ListOf(c.List);
    EXPECT_EQ(WriteDragDropStrings(s.Get(), list.Get()), c.Written);
    EXPECT_EQ(BytesOf(s.Get()), PythonPacked(c.Python));
  }
  // The example, spelled out.
  core::TRef<core::TMemoryStream> s = core::New<core::TMemoryStream>();
  core::TRef<core::TStringList> list = ListOf({u"a", u"", u"bc"});
  WriteDragDropStrings(s.Get(), list.Get());
  EXPECT_EQ(BytesOf(s.Get()), (std::vector<uint8_t>{1, 0, 0x61, 0, 2, 0, 0x62, 0, 0x63, 0, 0, 0}));
}

TEST(DragStrings, ReadBackOverATable) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int32_t Answer;
    std::vector<core::UString> Strings;
  };
  const TCase cases[] = {
      {"two strings", {1, 0, 0x61, 0, 2, 0, 0x62, 0, 0x63, 0, 0, 0}, 2, {u"a", u"bc"}},
      {"empty list", {0, 0}, 0, {}},
      {"no bytes", {}, -1, {}},
      {"one byte", {0}, -1, {}},
      {"last string cut", {1, 0, 0x61, 0, 2, 0, 0x62, 0}, -1, {u"a"}},
      {"last string cut inside a unit", {1, 0, 0x61, 0, 2, 0, 0x62, 0, 0x63}, -1, {u"a"}},
      {"hostile count", {0xFF, 0xFF, 0x61, 0}, -1, {}},
      {"non-ASCII units", {1, 0, 0xE9, 0, 1, 0, 0x3D, 0xD8, 0, 0}, 2, {u"\u00E9", u"\xD83D"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    core::TRef<core::TMemoryStream> s = StreamOf(c.Bytes);
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    EXPECT_EQ(ReadDragDropStrings(s.Get(), list.Get()), c.Answer);
    EXPECT_EQ(StringsOf(list.Get()), c.Strings);
  }
}

// What Python packs (counts of UTF-16 units, so a character beyond the
// BMP counts two) reads back as its list; the same bytes cut inside the
// last string answer -1 with the strings before it kept, and the format's
// count cannot hold 65536 for Python either.
TEST(DragStrings, ReadsWhatPythonPacks) {
  const auto packed = [](const std::string& List) {
    const core::test_support::TCommandResult r = core::test_support::RunCommand(
        "python3 -c \"import struct,sys; l=" + List +
        "; e=[s.encode('utf-16-le') for s in l if s]; "
        "sys.stdout.buffer.write(b''.join(struct.pack('<H', len(b)//2) + b for b in e) + struct.pack('<H', 0))\"");
    return std::vector<uint8_t>(r.Output.begin(), r.Output.end());
  };
  struct TCase {
    const char* Python;
    std::vector<core::UString> Strings;
  };
  const TCase cases[] = {
      {"['a', '', 'bc']", {u"a", u"bc"}},
      {"['x\\u00e9', '\\U0001F600', 'z']", {u"x\u00E9", u"\U0001F600", u"z"}},
      {"['p' * 300, 'q']", {core::UString(300, u'p'), u"q"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Python);
    const std::vector<uint8_t> bytes = packed(c.Python);
    ASSERT_GE(bytes.size(), 4u);
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    EXPECT_EQ(ReadDragDropStrings(StreamOf(bytes).Get(), list.Get()), int32_t(c.Strings.size()));
    EXPECT_EQ(StringsOf(list.Get()), c.Strings);
    // Cut: the final count and the last unit gone.
    core::TRef<core::TStringList> cut = core::New<core::TStringList>();
    const std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 4);
    EXPECT_EQ(ReadDragDropStrings(StreamOf(shorter).Get(), cut.Get()), -1);
    EXPECT_EQ(StringsOf(cut.Get()),
              std::vector<core::UString>(c.Strings.begin(), c.Strings.end() - 1));
  }
  const core::test_support::TCommandResult tooBig =
      core::test_support::RunCommand("python3 -c \"import struct; struct.pack('<H', 65536)\" 2>&1");
  const std::string said(tooBig.Output.begin(), tooBig.Output.end());
  EXPECT_NE(said.find("struct.error"), std::string::npos) << said;
}

TEST(DragStrings, AListEndingWhereACountIsDueRaisesTheReadError) {
  core::TRef<core::TMemoryStream> s = StreamOf({1, 0, 0x61, 0});
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  EXPECT_THROW(ReadDragDropStrings(s.Get(), list.Get()), core::EStreamReadError);
  EXPECT_EQ(StringsOf(list.Get()), (std::vector<core::UString>{u"a"}));
}

TEST(DragStrings, TheLongestStringFitsAndOneUnitMoreIsRefused) {
  core::TRef<core::TMemoryStream> s = core::New<core::TMemoryStream>();
  core::TRef<core::TStringList> fits = ListOf({core::UString(65535, u'x')});
  ASSERT_EQ(WriteDragDropStrings(s.Get(), fits.Get()), 1);
  EXPECT_EQ(s->Size(), 2 + 2 * 65535 + 2);
  s->SetPosition(0);
  core::TRef<core::TStringList> back = core::New<core::TStringList>();
  ASSERT_EQ(ReadDragDropStrings(s.Get(), back.Get()), 1);
  EXPECT_EQ(back->GetString(0), core::UString(65535, u'x'));

  // 65536 units would wrap the count to 0 and end the list early (the
  // units then read as garbage entries): the whole list is refused unwritten.
  core::TRef<core::TMemoryStream> t = core::New<core::TMemoryStream>();
  core::TRef<core::TStringList> tooLong = ListOf({u"a", core::UString(65536, u'x'), u"b"});
  EXPECT_EQ(WriteDragDropStrings(t.Get(), tooLong.Get()), -1);
  EXPECT_EQ(t->Size(), 0);
}

// Counts the reads of the string units after the first count.
class TCountingStream : public core::TMemoryStream {
 public:
  int32_t Reads = 0;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    ++Reads;
    return core::TMemoryStream::Read(Buffer, Offset, Count);
  }
};

TEST(DragStrings, AHostileCountIsRefusedBeforeItsStringIsRead) {
  core::TRef<TCountingStream> s = core::New<TCountingStream>();
  const uint8_t bytes[] = {0xFF, 0xFF, 0x61, 0, 0x62, 0};
  s->WriteData(bytes, int32_t(sizeof bytes));
  s->SetPosition(0);
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  EXPECT_EQ(ReadDragDropStrings(s.Get(), list.Get()), -1);
  EXPECT_EQ(s->Reads, 1);  // the count only
  EXPECT_EQ(list->GetCount(), 0);
}

}  // namespace drag_strings_test
}  // namespace lists
