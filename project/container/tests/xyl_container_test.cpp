/*
 * Checks that containers written by TXylPack, by a Python script or by hand are read back byte for
 * byte by TXylUnpack, and that cut, moved, damaged or oversized ones are refused. The usual path
 * runs from Samples through AddStream and Finish to FindEntry and OpenEntry. A container is its
 * entry data, then a deflated INI structure, then a trailer; tests that need a broken one assemble
 * these parts with HandMade, StructureText and Deflated, or patch the finished bytes. A writer has
 * to be finished or released before a reader opens its path, because the target is replaced only
 * at that point.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/stream_utils.h"
#include "core/zlib_stream.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "project/container/tests/container_test_support.h"
#include "project/container/xyl_pack.h"
#include "project/container/xyl_unpack.h"

namespace project {
namespace {

using namespace container_testing;

// Looks the entry up and takes its whole stream in a single read, so a short read fails the test.
// A missing entry comes back as the text "<missing>", which then differs from the bytes the caller
// expects. An empty stream is not read at all.
std::string ReadEntry(TXylUnpack* Reader, const core::UString& Name) {
  TUnpackEntry entry;
  if (!Reader->FindEntry(Name, entry)) return "<missing>";
  core::TRef<core::TStream> stream = Reader->OpenEntry(entry);
  std::string bytes(size_t(stream->GetSize()), '\0');
  if (!bytes.empty()) {
    EXPECT_EQ(stream->ReadData(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
  }
  return bytes;
}

// One entry to write and expect again: its unescaped name, one of the pm methods and its plain
// bytes.
struct TSample {
  core::UString Name;
  int32_t Method;
  std::string Bytes;
};

// Called afresh by the writing and by the checking side, so the content has to be repeatable:
// Noise is given fixed seeds. The names cover a path, a space, brackets with a tab and letters
// outside ASCII; two entries are empty, one stored and one deflated. A change of order, name or
// content also changes the hash in ExpectPackedBytesStayTheSame.
std::vector<TSample> Samples() {
  return {
      {u"/tmp/TempXylplay123.exe", pmStore, Noise(70000, 1)},
      {u"Project.xyl", pmDeflate, "\xEF\xBB\xBF" + Lines(200000)},
      {u"/home/me/pictures/a b.jpg", pmCrypt, Noise(100003, 2)},
      {u"[a]\tb", pmDeflate, Lines(1000)},
      {u"empty", pmStore, ""},
      {u"empty deflated", pmDeflate, ""},
      {u"VectTxt2:\u00e9t\u00e9", pmCrypt, Lines(17)},
  };
}

// Writes the samples in order and finishes the container. AllowModify is set before the first
// entry; BytesPutInFront relies on it to get a container that still opens after being moved. A
// failed ASSERT leaves only this helper, so the calling test goes on and then fails at its reader.
void WriteSamples(const std::string& Path, bool AllowModify = false) {
  auto pack = core::New<TXylPack>(Text(Path), u"9.0.1 test");
  pack->AllowModify = AllowModify;
  for (const TSample& s : Samples()) {
    auto source = core::test_support::MemoryOf(s.Bytes);
    ASSERT_NE(pack->AddStream(source.Get(), s.Name, s.Method), nullptr);
  }
  pack->Finish();
}

// Needs an open reader: the ASSERT stops here before any lookup is made on a closed one. Names are
// passed unescaped, so each lookup also exercises the escaping in FindEntry.
void ExpectSamples(TXylUnpack* Reader) {
  ASSERT_TRUE(Reader->IsOpen()) << core::UString(Reader->ErrorText()).size();
  for (const TSample& s : Samples()) EXPECT_EQ(ReadEntry(Reader, s.Name), s.Bytes) << s.Method;
}

TEST(XylContainer, RoundTripOfEveryMethod) {
  TTempFolder dir;
  WriteSamples(dir / "show");
  auto reader = core::New<TXylUnpack>(dir("show"));
  ExpectSamples(reader.Get());
  EXPECT_EQ(reader->VersionText(), u"9.0.1 test");
  EXPECT_EQ(reader->BaseShift(), 0);
  EXPECT_TRUE(reader->ErrorText().empty());
  // The escaped name is the section's, and a lookup escapes again.
  ini::TIniSection* tab = reader->Structure()->FindSection(u"<a>#09b");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(EscapeEntryName(u"[a]\tb"), u"<a>#09b");
  // Control characters become # and two upper-case hex digits, so 0x1F gives #1F and 0x01 gives
  // #01. The fixed two digits keep a following letter apart: in #09b above, the b belongs to the
  // name.
  EXPECT_EQ(EscapeEntryName(u"\x1f\x01z"), u"#1F#01z");
  // An empty stream: "_sz" 0 and no "_pm".
  ini::TIniSection* empty = reader->Structure()->FindSection(u"empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ini::GetValue(empty->FindValue(u"_sz")), u"0");
  EXPECT_EQ(empty->FindValue(u"_pm"), nullptr);
  core::UString version;
  EXPECT_TRUE(GetXylShowVersion(dir("show"), version));
  EXPECT_EQ(version, u"9.0.1 test");
}

// The bytes of a container are fixed whatever way the writer copies:
// entries from files (sizes around the copy chunk) and from memory, every
// method. The hash was taken from a writer that copied every chunk through
// its buffer. Sources is the folder the entries' files are made in.
void ExpectPackedBytesStayTheSame(const std::string& Sources) {
  TTempFolder dir;
  auto pack = core::New<TXylPack>(dir("show"), u"9.0.1 test");
  int i = 0;
  // 32768 is tried with one byte less and one more, to meet the end of a chunk from both sides.
  // 300001 is nine chunks of 32768 and a rest of 5089 bytes.
  for (size_t size : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(300001)}) {
    const std::string file = Sources + "/file" + std::to_string(i);
    // The seed is 10 plus the file's number, so the last file, number 5, is Noise(300001, 15). The
    // final check of this function rebuilds it from those numbers.
    const std::string bytes = Noise(size, uint32_t(10 + i));
    core::test_support::WriteFileBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The same file goes in once per method, under a name that ends in the method's number, so
    // file 5 stored is "/media/5.0".
    for (int32_t method : {pmStore, pmDeflate, pmCrypt})
      ASSERT_NE(pack->AddFile(Text(file), Text("/media/" + std::to_string(i) + "." + std::to_string(method)), method),
                nullptr);
    ++i;
  }
  // The samples follow the files. The hash covers the whole container, so this order is part of
  // what it fixes.
  for (const TSample& s : Samples()) {
    auto source = core::test_support::MemoryOf(s.Bytes);
    ASSERT_NE(pack->AddStream(source.Get(), s.Name, s.Method), nullptr);
  }
  pack->Finish();
  const auto sum = core::test_support::RunCommand("sha256sum " + dir / "show");
  // The output of sha256sum starts with 64 hex digits, followed by the file name, which differs
  // from run to run. The min keeps the range inside the output when the command failed and printed
  // less.
  EXPECT_EQ(std::string(sum.Output.begin(), sum.Output.begin() + std::min<size_t>(64, sum.Output.size())),
            "59eff90846e7b4d38c579b9e6fe72fcae655309cb270e31836faa639ba4a8eb9");
  auto reader = core::New<TXylUnpack>(dir("show"));
  ExpectSamples(reader.Get());
  EXPECT_EQ(ReadEntry(reader.Get(), u"/media/5.0"), Noise(300001, 15));
}

TEST(XylContainer, PackedBytesStayTheSame) {
  TTempFolder sources;
  ExpectPackedBytesStayTheSame(sources.Path());
}

// From a file system of another kind (memory here, the show on disk) the
// kernel refuses to copy between the two files: the buffer copies instead,
// the same bytes.
TEST(XylContainer, PackedBytesStayTheSameFromAnotherFileSystem) {
  // mkdtemp writes the chosen name over the six X characters in place, so it is given the string's
  // own buffer, and folder holds the real path afterwards.
  std::string folder = "/dev/shm/xyl_test_XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ExpectPackedBytesStayTheSame(folder);
  // The folder is no TTempFolder, so it has to be removed by hand. A failed ASSERT inside the
  // helper returns only from the helper and still gets here.
  std::filesystem::remove_all(folder);
}

TEST(XylContainer, EntriesOverStreamsOfTheirOwn) {
  TTempFolder dir;
  WriteSamples(dir / "show");
  auto reader = core::New<TXylUnpack>(dir("show"));
  ASSERT_TRUE(reader->IsOpen());
  // As a reader serving several threads does: each entry over a file stream
  // it owns, several open at once.
  std::vector<core::TRef<core::TStream>> streams;
  for (const TSample& s : Samples()) {
    TUnpackEntry entry;
    ASSERT_TRUE(reader->FindEntry(s.Name, entry));
    // Held by a plain pointer because OpenPackedStream, called with true, takes the stream over. A
    // TRef kept here as well would be a second owner.
    auto* own = core::Create<os::TFileStream>(dir("show"), os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
    streams.push_back(OpenPackedStream(own, entry.Position, entry.Size, entry.Method, true, ContainerKey));
  }
  // The reads start only after every stream has been opened. If the streams shared one file
  // position, opening a later one would disturb the earlier ones and the bytes would differ.
  const std::vector<TSample> samples = Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    std::string bytes(samples[i].Bytes.size(), '\0');
    if (!bytes.empty()) {
      ASSERT_EQ(streams[i]->ReadData(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    }
    EXPECT_EQ(bytes, samples[i].Bytes) << i;
  }
  // A window past the file frees the stream it was given, and raises.
  auto* own = core::Create<os::TFileStream>(dir("show"), os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  // A size of 1 TiB is far past the end of the file. After the exception own is already freed, so
  // it must not be used or released here.
  EXPECT_THROW(OpenPackedStream(own, 0, int64_t(1) << 40, pmCrypt, true, ContainerKey), core::EStreamError);
  // Without a source there is nothing to wrap, and the result is null instead of an exception.
  EXPECT_EQ(OpenPackedStream(nullptr, 0, 0, pmStore, true, ContainerKey), nullptr);
}

TEST(XylContainer, FileStreamsOfTheirOwnFromTheReader) {
  TTempFolder dir;
  WriteSamples(dir / "show");
  auto reader = core::New<TXylUnpack>(dir("show"));
  ASSERT_TRUE(reader->IsOpen());
  // The reader hands out the key its entries need, so that a caller can pass it to
  // OpenPackedStream along with a stream from OpenFileStream.
  EXPECT_EQ(reader->KeyText(), ContainerKey);
  // Each call a new stream on the container file, at its start.
  core::TRef<core::TStream> a = reader->OpenFileStream(), b = reader->OpenFileStream();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(a->GetSize(), int64_t(ReadAll(dir / "show").size()));
  // Moving one stream to 10 leaves the other at 0, which shows that the two do not share a file
  // position.
  a->SetPosition(10);
  EXPECT_EQ(b->GetPosition(), 0);
  for (const TSample& s : Samples()) {
    TUnpackEntry entry;
    ASSERT_TRUE(reader->FindEntry(s.Name, entry));
    // Detach gives up the hold of the temporary TRef. The packed stream becomes the only owner,
    // and the file stream stays alive after this statement.
    auto stream = OpenPackedStream(reader->OpenFileStream().Detach(), entry.Position, entry.Size, entry.Method, true,
                                   reader->KeyText());
    std::string bytes(s.Bytes.size(), '\0');
    if (!bytes.empty()) {
      ASSERT_EQ(stream->ReadData(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    }
    EXPECT_EQ(bytes, s.Bytes) << s.Method;
  }
  // The name replaced as a save replaces it (another file renamed over it),
  // then removed: the streams still read the file the structure describes.
  const std::string whole = ReadAll(dir / "show");
  // The replacement has the same length as the container, so only its content can reveal that a
  // stream reads the wrong file.
  WriteAll(dir / "other", std::string(whole.size(), 'x'));
  // A rename swaps the name at once, while the old file lives on as long as something holds it
  // open. OpenFileStream therefore cannot simply open the path again: it would get the x bytes,
  // and after the unlink below nothing.
  ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "show").c_str()), 0);
  core::TRef<core::TStream> replaced = reader->OpenFileStream();
  ASSERT_TRUE(replaced);
  std::string again(whole.size(), '\0');
  ASSERT_EQ(replaced->ReadData(again.data(), int32_t(again.size())), int32_t(again.size()));
  EXPECT_TRUE(again == whole);
  ASSERT_EQ(::unlink((dir / "show").c_str()), 0);
  EXPECT_NE(reader->OpenFileStream(), nullptr);
  // Closed: nil.
  reader->Close();
  EXPECT_EQ(reader->OpenFileStream(), nullptr);
}

TEST(XylContainer, PythonReadsWhatWeWrite) {
  TTempFolder dir;
  WriteSamples(dir / "show");
  std::filesystem::create_directory(dir / "out");
  // The script gets the container, the key and a folder. It writes entry number i to i.bin in that
  // folder and prints one line per entry with number, method and name separated by tabs.
  const auto result = RunCommand(Python() + " '" + ScriptPath("read_container.py") + "' '" + (dir / "show") + "' " +
                                 ContainerKey + " '" + (dir / "out") + "'");
  const std::string said(result.Output.begin(), result.Output.end());
  ASSERT_TRUE(result.Ok) << said;
  const std::vector<TSample> samples = Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    // The insert puts the folder in front of the file name, so entry 3 is read from out/3.bin.
    EXPECT_EQ(ReadAll(dir / (std::to_string(i) + ".bin").insert(0, "out/")), samples[i].Bytes) << i;
    EXPECT_NE(said.find(std::to_string(i) + "\t" + std::to_string(samples[i].Method) + "\t"), std::string::npos);
  }
  // The name is printed as the structure holds it, escaped, in the last column.
  EXPECT_NE(said.find("\t<a>#09b\n"), std::string::npos) << said;
}

TEST(XylContainer, PythonWrittenContainersOpen) {
  // The trailer is 12 bytes in its short form: the structure's position in 8 bytes and a mark of
  // 4. The form of 20 bytes adds 8 for the trailer's own offset.
  for (const int trailer : {12, 20}) {
    TTempFolder dir;
    WriteAll(dir / "a", Noise(5000, 3));
    WriteAll(dir / "b", Lines(9000));
    WriteAll(dir / "c", Noise(777, 4));
    // Each entry is given as name=method=path. The doubled backslash reaches the script as
    // backslash and t, and the lookup further down expects a real tab in the name.
    const auto result = RunCommand(Python() + " '" + ScriptPath("write_container.py") + "' '" + (dir / "show") +
                                   "' " + ContainerKey + " " + std::to_string(trailer) + " py-1 'player=0=" +
                                   (dir / "a") + "' 'Project.xyl=1=" + (dir / "b") + "' '[x]\\tc=2=" + (dir / "c") +
                                   "'");
    ASSERT_TRUE(result.Ok) << trailer;
    auto reader = core::New<TXylUnpack>(dir("show"));
    ASSERT_TRUE(reader->IsOpen()) << trailer;
    // The end position lies behind the mark, so the 8 bytes of the own offset are not counted: it
    // is the file size in the short form and the file size less 8 in the long one.
    EXPECT_EQ(reader->EndPosition(), int64_t(std::filesystem::file_size(dir / "show")) - (trailer == 20 ? 8 : 0));
    EXPECT_EQ(reader->VersionText(), u"py-1");
    EXPECT_EQ(ReadEntry(reader.Get(), u"player"), ReadAll(dir / "a"));
    EXPECT_EQ(ReadEntry(reader.Get(), u"Project.xyl"), ReadAll(dir / "b"));
    EXPECT_EQ(ReadEntry(reader.Get(), u"[x]\tc"), ReadAll(dir / "c"));
  }
}

TEST(XylContainer, BytesPutInFront) {
  TTempFolder dir;
  WriteSamples(dir / "free", true);
  WriteSamples(dir / "fixed", false);
  // One byte, one page and an odd length past 64 KiB. The length also serves as the seed, so each
  // front part has different bytes.
  for (const size_t n : {1u, 4096u, 70001u}) {
    const std::string front = Noise(n, uint32_t(n));
    WriteAll(dir / "moved", front + ReadAll(dir / "free"));
    auto reader = core::New<TXylUnpack>(dir("moved"));
    // The positions in the structure still count from the container's old start. The reader finds
    // the distance n by itself and has to add it to each of them for the samples to match.
    EXPECT_EQ(reader->BaseShift(), int64_t(n));
    ExpectSamples(reader.Get());

    WriteAll(dir / "moved", front + ReadAll(dir / "fixed"));
    auto refused = core::New<TXylUnpack>(dir("moved"));
    EXPECT_FALSE(refused->IsOpen());
    EXPECT_EQ(refused->ErrorText(), kErrorModified);
    // A refusal leaves no structure behind, so nothing can be looked up in a container that counts
    // as changed.
    EXPECT_EQ(refused->Structure(), nullptr);
  }
}

// A structure of the given protection lines over one entry "e" of Body.
std::string WithProtection(const std::string& Body, const std::vector<std::string>& Protection, int64_t Shift = 0) {
  // _sz is taken from Body, which keeps the entry valid, so what a test sees comes from the
  // protection lines alone. Shift puts that many x bytes in front without correcting any position.
  std::vector<std::string> lines = {"[e]", "_ps=0", "_sz=" + std::to_string(Body.size()), "", "[$protection$]"};
  lines.insert(lines.end(), Protection.begin(), Protection.end());
  return std::string(size_t(Shift), 'x') + HandMade(Body, Deflated(StructureText(lines)));
}

TEST(XylContainer, StrucposChecks) {
  TTempFolder dir;
  const std::string body = Noise(300, 5);
  // The body has 300 bytes, so the structure starts at 300 and strucpos=300 is the right value.
  // With 7 bytes in front the container opens only if allowmodify=1 is there too. With
  // allowmodify, 301, the value spelled with letters O and one too large for 32 bits count as
  // damage. 0300 is the same number as 300 but is refused without allowmodify, so the spelling
  // matters there.
  const struct {
    std::vector<std::string> Protection;
    int64_t Shift;
    bool Opens;
    const char16_t* Error;
  } cases[] = {
      {{"xylversion=v"}, 0, true, u""},  // no strucpos: accepted
      {{"xylversion=v", "strucpos=300"}, 0, true, u""},
      {{"xylversion=v", "strucpos=300"}, 7, false, kErrorModified},
      {{"xylversion=v", "strucpos=300", "allowmodify=1"}, 7, true, u""},
      {{"xylversion=v", "strucpos=301", "allowmodify=1"}, 0, false, kErrorDamaged},
      {{"xylversion=v", "strucpos=3OO", "allowmodify=1"}, 0, false, kErrorDamaged},
      {{"xylversion=v", "strucpos=99999999999", "allowmodify=1"}, 0, false, kErrorDamaged},
      {{"xylversion=v", "strucpos=0300"}, 0, false, kErrorModified},
  };
  for (const auto& c : cases) {
    WriteAll(dir / "s", WithProtection(body, c.Protection, c.Shift));
    auto reader = core::New<TXylUnpack>(dir("s"));
    EXPECT_EQ(reader->IsOpen(), c.Opens) << c.Protection.back() << " shift " << c.Shift;
    EXPECT_EQ(reader->ErrorText(), c.Error) << c.Protection.back();
    if (c.Opens) {
      // The expected shift is 7 for the moved case with the allowmodify line and 0 for the other
      // cases that open.
      EXPECT_EQ(reader->BaseShift(), c.Shift == 7 && c.Protection.size() == 3 ? 7 : 0);
      EXPECT_EQ(ReadEntry(reader.Get(), u"e"), body);
    }
  }
}

TEST(XylContainer, NotAContainer) {
  TTempFolder dir;
  // Nothing here ends in a container's trailer, so the file is simply something else: the reader
  // stays closed without an error text. That is how a caller tells it from a damaged container,
  // which gives kErrorDamaged.
  for (const std::string& bytes : {std::string(), std::string("x"), Noise(100, 6), std::string(40, '\0')}) {
    WriteAll(dir / "n", bytes);
    auto reader = core::New<TXylUnpack>(dir("n"));
    EXPECT_FALSE(reader->IsOpen());
    EXPECT_TRUE(reader->ErrorText().empty());
    // A value set beforehand shows that a failed query leaves the caller's variable alone.
    core::UString version = u"unchanged";
    EXPECT_FALSE(GetXylShowVersion(dir("n"), version));
    EXPECT_EQ(version, u"unchanged");
  }
  auto missing = core::New<TXylUnpack>(dir("missing"));
  EXPECT_FALSE(missing->IsOpen());
  EXPECT_EQ(missing->ErrorText(), kErrorNotFound);
  // Opening an entry on a closed reader gives null and does not raise.
  EXPECT_EQ(missing->OpenEntry(0, 0, 0), nullptr);
}

TEST(XylContainer, NamesWithSpacesAtTheirEnds) {
  // The INI reader trims a section name's blanks: spaces that begin or end
  // an entry's name must survive the escape.
  TTempFolder dir;
  // The name of a single space is the hardest case: trimmed, it would be the empty name. "in side"
  // has its blank in the middle, where no trimming reaches it.
  const std::vector<core::UString> names = {u"/a/file.jpg ", u" lead", u" ", u"  two  ", u"in side"};
  {
    auto pack = core::New<TXylPack>(dir("show"), u"v");
    for (size_t i = 0; i < names.size(); ++i) {
      auto source = core::test_support::MemoryOf("content " + std::to_string(i));
      ASSERT_NE(pack->AddStream(source.Get(), names[i], pmStore), nullptr);
    }
    pack->Finish();
  }
  auto reader = core::New<TXylUnpack>(dir("show"));
  ASSERT_TRUE(reader->IsOpen());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadEntry(reader.Get(), names[i]), "content " + std::to_string(i)) << i;
  // Only the blanks at the two ends become #20, the hex code of a space; the one between a and b
  // stays.
  EXPECT_EQ(EscapeEntryName(u" a b "), u"#20a b#20");
  // This blank is the first and the last character at once and must still be escaped only once.
  EXPECT_EQ(EscapeEntryName(u" "), u"#20");
}

TEST(XylContainer, CancelledEntryLeavesNoSection) {
  TTempFolder dir;
  {
    auto pack = core::New<TXylPack>(dir("show"), u"v");
    auto big = core::test_support::MemoryOf(Noise(200000, 7));
    int64_t calls = 0, lastTotal = 0;
    pack->OnProgress = [&](TXylPack*, int64_t Done, int64_t Total, bool& Cancel) {
      ++calls;
      lastTotal = Total;
      Cancel = Done >= 65536;
    };
    // The source stands at 1234, yet the total reported is the full 200000: an entry is the whole
    // stream, not the rest from the current position. The position is put back even when the entry
    // is cancelled.
    big->SetPosition(1234);
    EXPECT_EQ(pack->AddStream(big.Get(), u"big", pmDeflate), nullptr);
    EXPECT_EQ(big->GetPosition(), 1234);
    // Three calls fit chunks of 32768 bytes: Done is 0, then 32768, then 65536, where the callback
    // cancels.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(lastTotal, 200000);
    EXPECT_EQ(pack->Structure()->FindSection(u"big"), nullptr);
    // The callback refers to calls and lastTotal, which are declared after pack and so are gone
    // before it. Without this line, the finishing done when pack is released would still hold a
    // callback to dead variables.
    pack->OnProgress = nullptr;
    auto small = core::test_support::MemoryOf("small");
    EXPECT_NE(pack->AddStream(small.Get(), u"small", pmCrypt), nullptr);
    // The bytes read for the cancelled entry stay in the count: 65536 and the 5 of "small" make
    // 65541.
    EXPECT_EQ(pack->TotalRead, 65536 + 5);
    // Releasing the writer finishes the container.
  }
  auto reader = core::New<TXylUnpack>(dir("show"));
  ASSERT_TRUE(reader->IsOpen());
  TUnpackEntry entry;
  EXPECT_FALSE(reader->FindEntry(u"big", entry));
  EXPECT_EQ(ReadEntry(reader.Get(), u"small"), "small");
}

TEST(XylContainer, AddedTwiceKeepsTheLaterCopy) {
  TTempFolder dir;
  WriteAll(dir / "f", "file bytes");
  {
    auto pack = core::New<TXylPack>(dir("show"), u"v");
    auto first = core::test_support::MemoryOf("first");
    pack->AddStream(first.Get(), u"x", pmDeflate);
    pack->AddFile(dir("f"), u"x", pmStore);
    // A source that cannot be opened raises, but the writer stays usable: the Finish that follows
    // still makes a good container.
    EXPECT_THROW(pack->AddFile(dir("none"), u"y", pmStore), core::TCommonException);
    pack->Finish();
  }
  auto reader = core::New<TXylUnpack>(dir("show"));
  EXPECT_EQ(ReadEntry(reader.Get(), u"x"), "file bytes");
  // The first copy was deflated and had a _pm line. Adding the name again as stored has to drop
  // that line, or the reader would try to inflate plain bytes.
  EXPECT_EQ(reader->Structure()->FindSection(u"x")->FindValue(u"_pm"), nullptr);
}

// The mask can be read only by setting it, so a new one is set and the old one put back at once.
// For that moment the mask of the whole process is changed.
mode_t Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

TEST(XylContainer, ModeAndReplacingThroughALink) {
  TTempFolder dir;
  WriteAll(dir / "old", "old show");
  ::chmod((dir / "old").c_str(), 0600);
  // The target is a relative name and is resolved from the link's own folder.
  ASSERT_EQ(::symlink("old", (dir / "link").c_str()), 0);
  {
    // The mode is passed with the umask already taken out: a mask of 022 leaves 0755, one of 077
    // leaves 0700. The old show has 0600, so the check further down also proves that its mode is
    // not carried over.
    auto pack = core::New<TXylPack>(dir("link"), u"v", int32_t(0755 & ~Umask()));
    auto source = core::test_support::MemoryOf("new");
    pack->AddStream(source.Get(), u"n", pmStore);
    // Nothing replaced before Finish.
    EXPECT_EQ(ReadAll(dir / "old"), "old show");
    pack->Finish();
  }
  struct stat st {};
  // lstat looks at the link itself, to prove it is still a link and was not replaced by a regular
  // file. The stat after it follows a name to the show's file.
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat((dir / "old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755 & ~Umask());
  auto reader = core::New<TXylUnpack>(dir("old"));
  EXPECT_EQ(ReadEntry(reader.Get(), u"n"), "new");
  size_t files = 0;
  // Each directory entry has a file name, so this counts them all: the show and the link make two.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(files, 2u);  // no temporary left
}

TEST(XylContainer, KilledBuildLeavesTheShowAsItWas) {
  TTempFolder dir;
  WriteSamples(dir / "show");
  const auto sum = [&] {
    const auto r = RunCommand("sha256sum '" + (dir / "show") + "'");
    return std::string(r.Output.begin(), r.Output.end());
  };
  const std::string before = sum();
  ASSERT_FALSE(before.empty());
  // The child builds over the same show and dies in the middle, while the parent only watches the
  // file.
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto pack = core::New<TXylPack>(dir("show"), u"v");
    auto source = core::test_support::MemoryOf(Noise(1 << 20, 8));
    pack->OnProgress = [](TXylPack*, int64_t Done, int64_t, bool&) {
      // SIGKILL cannot be caught, so no destructor or handler of the writer gets a chance to tidy
      // up.
      if (Done > 300000) ::kill(::getpid(), SIGKILL);
    };
    // If the kill did not come, the exit that follows would end the child with code 3 and
    // WIFSIGNALED would fail. _exit runs no destructors, so the child neither finishes pack nor
    // removes the folder the parent still uses.
    pack->AddStream(source.Get(), u"big", pmStore);
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(sum(), before);
  // The next build removes what the killed one left.
  WriteSamples(dir / "show");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
  // A single regular file means that the show is complete and the temporary file of the killed
  // build is gone.
  EXPECT_EQ(files, 1u);
}

// A sparse container whose structure lies past 2 GiB (3 GiB of holes as its
// first entry), moved by one byte.
TEST(XylContainer, MovedContainerPastTwoGiB) {
  TTempFolder dir;
  // 3 GiB is 3221225472. With the 1000 bytes of tail the structure starts at 3221226472.
  const int64_t hole = int64_t(3) << 30;
  const std::string tail = Noise(1000, 9);
  const int64_t s = hole + int64_t(tail.size());
  // strucpos holds only the low 32 bits of the position, read as a signed number: 3221226472 less
  // 4294967296 is -1073740824. The ASSERT makes sure the case really is one with a negative value.
  const int32_t low = int32_t(uint32_t(uint64_t(s)));
  ASSERT_LT(low, 0);
  const std::string packed = Deflated(StructureText(
      {"[hole]", "_ps=0", "_sz=" + std::to_string(hole), "", "[tail]", "_ps=" + std::to_string(hole),
       "_sz=" + std::to_string(tail.size()), "", "[$protection$]", "xylversion=big", "strucpos=" + std::to_string(low),
       "allowmodify=1", ""}));
  // The positions are those before the move: the structure at s, and the trailer's end at s plus
  // the packed size plus 12 for position and mark. The reader gets the shift of 1 by comparing
  // this with where the trailer really is.
  std::string trailer = packed + Le64(s) + ".dne";
  trailer += Le64(s + int64_t(packed.size()) + 12);
  const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "M", 1, 0), 1);  // the byte put in front
  // Writing past the end leaves a hole that reads as zeros and takes no disk space on a file
  // system with sparse files, so the 3 GiB are never written. The 1 added to each position is the
  // byte in front.
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 1 + hole), ssize_t(tail.size()));
  ASSERT_EQ(::pwrite(fd, trailer.data(), trailer.size(), 1 + s), ssize_t(trailer.size()));
  ::close(fd);
  auto reader = core::New<TXylUnpack>(dir("big"));
  ASSERT_TRUE(reader->IsOpen()) << std::string(reader->ErrorText().begin(), reader->ErrorText().end());
  EXPECT_EQ(reader->BaseShift(), 1);
  EXPECT_EQ(ReadEntry(reader.Get(), u"tail"), tail);
  TUnpackEntry entry;
  ASSERT_TRUE(reader->FindEntry(u"hole", entry));
  // The structure says _ps=0, but FindEntry has already added the shift, so the position counts
  // from the start of the file.
  EXPECT_EQ(entry.Position, 1);
  EXPECT_EQ(entry.Size, hole);
}

// --- Hostile containers ------------------------------------------------------

void ExpectClosed(const std::string& Path, const char16_t* Error, const std::string& Case) {
  // Checks all that a refusal consists of: closed, the exact error text and no structure.
  auto reader = core::New<TXylUnpack>(Text(Path));
  EXPECT_FALSE(reader->IsOpen()) << Case;
  EXPECT_EQ(reader->ErrorText(), Error) << Case;
  EXPECT_EQ(reader->Structure(), nullptr) << Case;
}

TEST(XylContainerHostile, Truncations) {
  TTempFolder dir;
  WriteSamples(dir / "show");
  const std::string whole = ReadAll(dir / "show");
  // Every cut of the trailer and the structure, a few of the entries.
  for (size_t cut = 0; cut < whole.size(); cut += cut + 600 < whole.size() ? 997 : 1) {
    WriteAll(dir / "cut", whole.substr(0, cut));
    auto reader = core::New<TXylUnpack>(dir("cut"));
    // Without its own offset the rest is a container of the earlier form.
    EXPECT_EQ(reader->IsOpen(), cut == whole.size() - 8) << cut;
  }
  // The trailer kept, the structure cut short in front of it.
  const std::string packed = Deflated(StructureText({"[e]", "_ps=0", "_sz=3", "", "[$protection$]", "strucpos=3"}));
  // HandMade adds a correct trailer behind the half structure. The file is therefore recognised as
  // a container, and the failure is damage instead of an unknown file.
  WriteAll(dir / "cut", HandMade("abc", packed.substr(0, packed.size() / 2)));
  ExpectClosed(dir / "cut", kErrorDamaged, "structure cut short");
}

TEST(XylContainerHostile, SizesBeyondTheFile) {
  TTempFolder dir;
  const std::string body = Noise(100, 10);
  // The body is 100 bytes, so an entry may end at 100 at the latest; _ps=1 with _sz=100 ends at
  // 101. In the overflowing case the sum of two values of 2^63 - 1 would wrap to -2 in 64 bits and
  // look small, so the limit has to be checked without trusting a wrapped sum. A StatedS of -1
  // means that the right position is kept, which is why the negative case uses -5.
  const struct {
    std::vector<std::string> Entry;
    int64_t StatedS;
    const char* Case;
  } cases[] = {
      {{"_ps=0", "_sz=101"}, -1, "_sz past the structure"},
      {{"_ps=1", "_sz=100"}, -1, "_ps + _sz past the structure"},
      {{"_ps=-1", "_sz=10"}, -1, "_ps negative"},
      {{"_ps=0", "_sz=-5"}, -1, "_sz negative"},
      {{"_ps=9223372036854775807", "_sz=9223372036854775807"}, -1, "overflowing sum"},
      {{"_ps=0", "_sz=1e3"}, -1, "_sz not a number"},
      {{"_ps=0", "_sz=10"}, -5, "S negative"},
      {{"_ps=0", "_sz=10"}, 1 << 30, "S past the file"},
      {{"_ps=0", "_sz=10"}, INT64_MAX, "S at the end of 64 bits"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"[e]"};
    lines.insert(lines.end(), c.Entry.begin(), c.Entry.end());
    lines.insert(lines.end(), {"", "[$protection$]", "xylversion=v"});
    std::string file = HandMade(body, Deflated(StructureText(lines)), 20, c.StatedS == -1 ? -1 : 0);
    // The last 20 bytes are the position, the mark and the own offset, so the position is the 8
    // bytes that start 20 before the end.
    if (c.StatedS != -1) file.replace(file.size() - 20, 8, Le64(c.StatedS));
    WriteAll(dir / "h", file);
    ExpectClosed(dir / "h", kErrorDamaged, c.Case);
  }
  // A hostile own offset.
  std::string file = HandMade(body, Deflated(StructureText({"[$protection$]"})));
  // The own offset is the last field. Taking a file position less INT64_MIN overflows 64 bits, so
  // the reader has to check this value before it works out a shift.
  file.replace(file.size() - 8, 8, Le64(INT64_MIN));
  WriteAll(dir / "h", file);
  ExpectClosed(dir / "h", kErrorDamaged, "own offset at the low end");
  // An entry the reader accepted cannot be opened past the file.
  WriteSamples(dir / "show");
  auto reader = core::New<TXylUnpack>(dir("show"));
  // These numbers do not come from FindEntry, so the checks made on loading do not cover them. The
  // open has to test the range again.
  EXPECT_THROW(reader->OpenEntry(0, int64_t(1) << 40, pmStore), core::EStreamError);
}

// Raw deflate of Count (a multiple of 1 MiB) zero bytes, made of one
// full-flushed block repeated, so that no test compresses gigabytes.
std::string ZeroBomb(int64_t Count) {
  z_stream z{};
  // Negative window bits ask zlib for raw deflate data, without header or checksum.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string zeros(1 << 20, '\0'), chunk(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(zeros.data());
  z.avail_in = uInt(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(chunk.data());
  z.avail_out = uInt(chunk.size());
  // A full flush ends the output on a byte boundary and forgets the earlier data, without marking
  // the last block. Only so can the same chunk be repeated and still inflate, each time to 1 MiB.
  deflate(&z, Z_FULL_FLUSH);
  chunk.resize(z.total_out);
  deflateEnd(&z);
  std::string out;
  out.reserve(size_t(Count >> 20) * chunk.size() + 2);
  // The shift rounds down, so a Count that is not a whole number of MiB would lose its rest.
  for (int64_t i = 0; i < Count >> 20; ++i) out += chunk;
  // The length is given because the second byte is zero and would otherwise end the string after
  // the first.
  return out + std::string("\x03\x00", 2);  // an empty last block
}

TEST(XylContainerHostile, RootKeysOfTheStructureAreChecked) {
  // Keys before the first section are what a lookup of the empty name finds.
  TTempFolder dir;
  // One byte is put in front and strucpos=10 with allowmodify=1 permits the move, so only the root
  // keys are wrong. Their _ps is the largest 64-bit number, and even adding the shift of 1 to it
  // would overflow.
  WriteAll(dir / "show", "N" + HandMade("0123456789", Deflated(StructureText({"_ps=9223372036854775807", "_sz=1", "[e]",
                                                                            "_ps=0", "_sz=3", "", "[$protection$]",
                                                                            "strucpos=10", "allowmodify=1"}))));
  ExpectClosed(dir / "show", kErrorDamaged, "root keys past the file");
}

// What the writer makes, its own reader takes: a structure past the reader's
// caps fails the build, and the show it would replace stays.
TEST(XylContainer, WriterRefusesWhatNoReaderTakes) {
  TTempFolder dir;
  WriteAll(dir / "show", "old show");
  {
    // A name as long as the structure may be.
    auto pack = core::New<TXylPack>(dir("show"), u"v");
    auto source = core::test_support::MemoryOf("x");
    // Adding the entry still succeeds. The name alone fills the cap, and its brackets and the
    // other lines take the structure over it, which Finish notices.
    ASSERT_NE(pack->AddStream(source.Get(), Text(std::string(size_t(MaxStructureBytes), 'n')), pmStore), nullptr);
    EXPECT_THROW(pack->Finish(), core::EStreamWriteError);
  }
  // The show is checked after the failed Finish and after the writer's release, since a release
  // also finishes a container and must not do so here.
  EXPECT_EQ(ReadAll(dir / "show"), "old show");
  // The count of sections (the protection section's too) and of lines.
  const auto sections = [](int64_t Count, const char* LineEnd) {
    std::string text;
    for (int64_t i = 0; i < Count; ++i) text += "[" + std::to_string(i) + "]" + LineEnd;
    return core::TByteString::FromString(text);
  };
  // The caps are inclusive: exactly the maximum passes and one more fails, for sections here and
  // for lines below.
  EXPECT_TRUE(WithinStructureCaps(sections(MaxStructureSections, "\r\n")));
  EXPECT_FALSE(WithinStructureCaps(sections(MaxStructureSections + 1, "\r\n")));
  EXPECT_FALSE(WithinStructureCaps(sections(MaxStructureSections + 1, "\r")));
  EXPECT_TRUE(WithinStructureCaps(core::TByteString::FromString(std::string(size_t(MaxStructureLines), '\n'))));
  EXPECT_FALSE(WithinStructureCaps(core::TByteString::FromString(std::string(size_t(MaxStructureLines) + 1, '\n'))));
}

TEST(XylContainerHostile, ZeroBombInflatesAsWritten) {
  // The bomb itself is sound deflate data.
  const std::string bomb = ZeroBomb(int64_t(8) << 20);
  auto packed = core::test_support::MemoryOf(bomb);
  // With false the packed stream does not take over its source, which packed goes on owning.
  core::TRef<core::TStream> out = OpenPackedStream(packed.Get(), 0, int64_t(bomb.size()), pmDeflate, false, "k");
  EXPECT_EQ(out->GetSize(), int64_t(8) << 20);
}

TEST(XylContainerHostile, StructureBombAndSectionFlood) {
  TTempFolder dir;
  // A structure of 4 GiB.
  WriteAll(dir / "bomb", HandMade("", ZeroBomb(int64_t(4) << 30)));
  // A million sections that inflate under the structure's cap.
  std::string flood = "\xEF\xBB\xBF";
  for (int i = 0; i < 1000000; ++i) flood += "[" + std::to_string(i) + "]\r\n";
  // The text is 9888893 bytes long. The assertion keeps it under the cap on bytes, so that the
  // refusal must come from the number of sections.
  ASSERT_LT(int64_t(flood.size()), MaxStructureBytes);
  WriteAll(dir / "flood", HandMade("", Deflated(flood)));
  // The same flood with line ends of a lone CR, which the INI reader takes
  // as line ends too.
  std::string crFlood = "\xEF\xBB\xBF";
  for (int i = 0; i < 1000000; ++i) crFlood += "[" + std::to_string(i) + "]\r";
  WriteAll(dir / "crflood", HandMade("", Deflated(crFlood)));
  // Fewer lines than the cap, but five times the sections, as UTF-16 text
  // (which the loader turns into UTF-8 first).
  std::string utf16Flood = "\xFF\xFE";
  // After the FF FE mark each ASCII character is followed by a zero byte, which is UTF-16 with the
  // low byte first. A count of line ends or brackets must therefore be made on the converted text.
  for (int i = 0; i < 5 * MaxStructureSections; ++i)
    for (const char c : "[" + std::to_string(i) + "]\n") utf16Flood += std::string{c, '\0'};
  WriteAll(dir / "utf16flood", HandMade("", Deflated(utf16Flood)));
  for (const char* name : {"bomb", "flood", "crflood", "utf16flood"}) {
    // The reader has to refuse the data before it holds much of it, so the peak memory is measured
    // and not just the result. A wrong result leaves the lambda through _exit, and the check for a
    // negative growth goes with that.
    const int64_t growth = PeakGrowth([&] {
      auto reader = core::New<TXylUnpack>(Text(dir / name));
      if (reader->IsOpen() || reader->ErrorText() != kErrorDamaged) ::_exit(4);
    });
    EXPECT_GE(growth, 0) << name;
    std::printf("peak growth reading %s: %lld bytes\n", name, static_cast<long long>(growth));
    EXPECT_LT(growth, 3 * MaxStructureBytes) << name;
  }
}

TEST(XylContainerHostile, EntryBombStopsAtTheSetting) {
  TTempFolder dir;
  // Just 1 MiB over the default limit, the smallest step ZeroBomb can make.
  const std::string bomb = ZeroBomb(DefaultEntryExpandLimit + (int64_t(1) << 20));
  const std::string fits = ZeroBomb(int64_t(3) << 20);
  // Both entries lie in one body, so the second starts at bomb.size(), as its _ps line says.
  const std::string body = bomb + fits;
  WriteAll(dir / "show",
           HandMade(body, Deflated(StructureText({"[bomb]", "_ps=0", "_sz=" + std::to_string(bomb.size()), "_pm=1", "",
                                                  "[fits]", "_ps=" + std::to_string(bomb.size()),
                                                  "_sz=" + std::to_string(fits.size()), "_pm=1", "", "[$protection$]",
                                                  "xylversion=v", ""}))));
  // The bomb has to be found, since its packed size is in order; only opening it may fail. Exit
  // code 5 stands for not found and 6 for an open that succeeded, while the expected exception is
  // swallowed.
  const int64_t growth = PeakGrowth([&] {
    auto reader = core::New<TXylUnpack>(dir("show"));
    TUnpackEntry entry;
    if (!reader->FindEntry(u"bomb", entry)) ::_exit(5);
    try {
      reader->OpenEntry(entry);
      ::_exit(6);
    } catch (const core::EZDecompressionError&) {
    }
  });
  EXPECT_GE(growth, 0);
  std::printf("peak growth opening the entry bomb: %lld bytes\n", static_cast<long long>(growth));
  EXPECT_LT(growth, 3 * DefaultEntryExpandLimit);
  // A lower setting of the reader, and an entry within it.
  auto reader = core::New<TXylUnpack>(dir("show"), int64_t(2) << 20);
  TUnpackEntry entry;
  ASSERT_TRUE(reader->FindEntry(u"fits", entry));
  EXPECT_THROW(reader->OpenEntry(entry), core::EZDecompressionError);
  auto roomier = core::New<TXylUnpack>(dir("show"), int64_t(3) << 20);
  // The entry was looked up by the other reader. That works because both have the same file open
  // and the entry holds just position, size and method.
  EXPECT_EQ(roomier->OpenEntry(entry)->GetSize(), int64_t(3) << 20);
}

TEST(XylContainerHostile, EntryUnderTheSettingOpensWhole) {
  // Larger than the inflater's own default limit, smaller than the reader's.
  const int64_t size = core::DefaultExpandLimit + (int64_t(32) << 20);
  // The size must lie between the two limits, or the test would prove nothing. OpenEntry has to
  // pass the reader's limit on, because the inflater's own would stop 32 MiB too early.
  ASSERT_LT(size, DefaultEntryExpandLimit);
  const std::string zeros = ZeroBomb(size);
  TTempFolder dir;
  WriteAll(dir / "show", HandMade(zeros, Deflated(StructureText({"[zeros]", "_ps=0", "_sz=" + std::to_string(zeros.size()),
                                                                 "_pm=1", "", "[$protection$]", ""}))));
  auto reader = core::New<TXylUnpack>(dir("show"));
  TUnpackEntry entry;
  ASSERT_TRUE(reader->FindEntry(u"zeros", entry));
  core::TRef<core::TStream> stream = reader->OpenEntry(entry);
  EXPECT_EQ(stream->GetSize(), size);
}

TEST(XylContainerHostile, DamagedEntryData) {
  TTempFolder dir;
  const std::string good = Deflated(Lines(5000));
  // Both entries start at 0 and overlap: "cut" is the first half of good data and simply ends too
  // soon, "bad" goes on with four bytes of 0xFF.
  const std::string body = good.substr(0, good.size() / 2) + "\xff\xff\xff\xff";
  WriteAll(dir / "show", HandMade(body, Deflated(StructureText({"[cut]", "_ps=0", "_sz=" + std::to_string(good.size() / 2),
                                                                "_pm=1", "", "[bad]", "_ps=0",
                                                                "_sz=" + std::to_string(body.size()), "_pm=1", "",
                                                                "[$protection$]", ""}))));
  auto reader = core::New<TXylUnpack>(dir("show"));
  // The container opens, since its structure is sound and loading does not inflate the entries.
  // The damage shows only in OpenEntry.
  ASSERT_TRUE(reader->IsOpen());
  for (const char16_t* name : {u"cut", u"bad"}) {
    TUnpackEntry entry;
    ASSERT_TRUE(reader->FindEntry(name, entry));
    EXPECT_THROW(reader->OpenEntry(entry), core::EZDecompressionError);
  }
}

TEST(XylContainerHostile, DamagedStructureData) {
  TTempFolder dir;
  // The trailer is right in each case, so the answer is kErrorDamaged and not the empty text of a
  // foreign file. A first byte of 0xFF names block type 3, which deflate reserves, so inflating
  // fails at once. No bytes at all are no valid stream either, because even empty data needs a
  // last block.
  const struct {
    std::string Packed;
    const char* Case;
  } cases[] = {
      {"", "empty structure"},
      {std::string(64, '\xff'), "not deflate data"},
      {Deflated(StructureText({"[$protection$]"})).substr(0, 5), "cut short"},
  };
  for (const auto& c : cases) {
    WriteAll(dir / "d", HandMade("", c.Packed));
    ExpectClosed(dir / "d", kErrorDamaged, c.Case);
  }
}

}  // namespace
}  // namespace project
