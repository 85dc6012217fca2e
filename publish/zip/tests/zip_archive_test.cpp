/*
 * Tests the zip archive class from both sides: what it writes is checked with unzip and Python,
 * and what those tools write is read back through it. An archive gets a call-back and a stream, is
 * opened if the stream already holds entries, then has items added or deleted, and Update writes
 * the result. Entry data passes through the call-back, supplied on update and received on
 * extraction. Further tests make an update fail midway and expect the old bytes back, or feed in
 * damaged, oversized or unsupported archives. The command line tools and Python must be installed.
 */
#include "publish/zip/zip_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "core/utf8.h"
#include "os/file_stream.h"
#include "publish/zip/tests/zip_test_support.h"

namespace publish {
namespace {

using core::New;
using core::TMemoryStream;
using core::TRef;
using core::test_support::TTempFolder;
using test_support::OutputOf;
using test_support::Quoted;

// The data of each file the call-back is asked for, by archive path.
struct TSourceData {
  // The function made by CallBack holds a pointer to this object, so the object must stay in place
  // and outlive each update that uses it. The look-up with [] adds an empty entry for an unknown
  // path, so such an item simply gets no data.
  std::map<UString, std::vector<uint8_t>> Files;
  TRef<TDefaultCallBack> CallBack() {
    auto cb = New<TDefaultCallBack>();
    cb->OnSource = [this](TDefaultCallBack* S, core::TStream* Out) {
      const std::vector<uint8_t>& d = Files[S->CurrentItem->Path];
      // An empty vector may have no data pointer at all, so an empty file writes nothing.
      if (!d.empty()) Out->WriteData(d.data(), int32_t(d.size()));
    };
    return cb;
  }
};

// Every file item's data, by archive path ('\' separators).
std::map<UString, std::vector<uint8_t>> ExtractAll(TZipArchive& A) {
  std::map<UString, std::vector<uint8_t>> out;
  auto cb = New<TDefaultCallBack>();
  cb->OnExtract = [&](TDefaultCallBack* S, core::TStream* In) {
    // The look-up alone creates the key, so an empty file also appears in the result and counts in
    // its size.
    std::vector<uint8_t>& d = out[S->CurrentItem->Path];
    std::vector<uint8_t> buf(65536);
    for (int32_t n; (n = In->Read(core::TByteSpan(buf), 0, 65536)) > 0;) d.insert(d.end(), buf.begin(), buf.begin() + n);
  };
  // The archive's own call-back is swapped out for the extraction and put back afterwards, because
  // cb is released when this function returns. While it is out, it hears nothing of the
  // extraction.
  TArchiveCallBack* old = A.Callback;
  A.Callback = cb.Get();
  // Extract works on marked items, so the marking comes first.
  A.MarkForExtraction();
  A.Extract();
  A.Callback = old;
  return out;
}

// ASSERT_TRUE needs a function that returns void. It leaves only this helper on failure; the
// calling test goes on.
void MakeFolder(const std::string& Path) { ASSERT_TRUE(test_support::RunCommand("mkdir -p " + Quoted(Path)).Ok); }

// Arguments goes to the shell as it is, so callers quote the paths in it themselves.
std::string PythonZip(const std::string& Arguments) {
  return OutputOf("/usr/bin/python3 " + Quoted(::test_support::SourceDir() + "/publish/zip/tests/data/zip_reference.py") +
                  " " + Arguments);
}

TEST(ZipArchive, WritesWhatPythonAndUnzipRead) {
  TTempFolder dir;
  const std::string path = dir / "w.zip";
  TSourceData src;
  src.Files[u"a.txt"] = {'h', 'e', 'l', 'l', 'o'};
  src.Files[u"sub\\b.bin"] = test_support::PyRandomBytes(3, 70000);
  src.Files[u"sub\\empty"] = {};
  // The second round writes to the same path, so it also covers writing over an archive that is
  // already there.
  for (int32_t level : {0, 3}) {
    {
      auto file = os::OpenFileStreamReadWrite(dir("w.zip"), true);
      auto archive = New<TZipArchive>();
      auto cb = src.CallBack();
      archive->Callback = cb.Get();
      archive->SetStream(file.Get());
      archive->Structure()->Utf8Names = true;
      for (const auto& [name, data] : src.Files) {
        TArchItem* item = archive->AddItem(name, int64_t(data.size()));
        // The third field, left 0, does not show in the output, which reads 2024 5 17 and then the
        // time. Zip times count seconds in steps of two, so the even 58 comes back unchanged.
        item->LastWriteTime = {2024, 5, 0, 17, 13, 45, 58, 0};
      }
      archive->Update(level);
      // Locals go in reverse order, so cb is released before the archive; the pointer is cleared
      // while cb still lives. The end of the block then closes the file before the tools read it.
      archive->Callback = nullptr;
    }
    EXPECT_TRUE(test_support::RunCommand("unzip -tq " + Quoted(path)).Ok);
    const std::string info = PythonZip("info " + Quoted(path));
    // Method 0 for level 0, 8 above; flags 0x800; versions 20; DOS host; the time.
    const std::string method = level == 0 ? " 0 " : " 8 ";
    // The script prints the name's bytes in hex first and the MD5 of the data last, so one search
    // covers the header fields and the content together.
    EXPECT_NE(info.find("612e747874" + method + "2048 20 20 0 0 2024 5 17 13 45 58 5d41402abc4b2a76b9719d911017c592"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("7375622f656d707479" + method + "2048 20 20 0 0 2024 5 17 13 45 58 d41d8cd98f00b204e9800998ecf8427e"),
              std::string::npos)
        << info;
    // This entry is matched by its digest alone. Its 70000 bytes do not fit in one 65536 byte
    // buffer.
    EXPECT_NE(info.find(test_support::Md5Hex(src.Files[u"sub\\b.bin"])), std::string::npos);
  }
}

// Names beyond the Basic Multilingual Plane are written in the standard
// four-byte form under the UTF-8 flag: other tools refuse the whole archive
// when a name comes in surrogate halves. Our reader reads them back equal.
TEST(ZipArchive, NamesBeyondTheBasicPlaneAreStandardUtf8) {
  TTempFolder dir;
  const std::string path = dir / "e.zip";
  TSourceData src;
  src.Files[u"Party \U0001F389 2026.jpg"] = {'j', 'p', 'g'};
  src.Files[u"sub\\\U00020BB7\u91CE.txt"] = {'t'};
  src.Files[u"caf\u00e9.txt"] = {'c'};
  {
    auto file = os::OpenFileStreamReadWrite(dir("e.zip"), true);
    auto archive = New<TZipArchive>();
    auto cb = src.CallBack();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Structure()->Utf8Names = true;
    // This character is two UTF-16 units, D83C and DF89. Joined they give the four bytes expected
    // below; encoded one by one they would give six.
    archive->Structure()->Comment = u"\U0001F389";
    for (const auto& [name, data] : src.Files) archive->AddItem(name, int64_t(data.size()));
    archive->Update(3);
    archive->Callback = nullptr;
  }
  EXPECT_TRUE(test_support::RunCommand("unzip -tq " + Quoted(path)).Ok);
  // Python sorts by file name, so the expected lines do not depend on the order in which the
  // archive stored the entries.
  EXPECT_EQ(OutputOf("/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                     "[print(i.filename.encode().hex(), z.read(i).hex()) for i in sorted(z.infolist(), key=lambda i: i.filename)]; "
                     "print(z.comment.hex())\" " + Quoted(path)),
            "506172747920f09f8e8920323032362e6a7067 6a7067\n"  // "Party 🎉 2026.jpg"
            "636166c3a92e747874 63\n"                           // "café.txt"
            "7375622ff0a0aeb7e9878e2e747874 74\n"               // "sub/𠮷野.txt"
            "f09f8e89\n");
  // A new archive object reads from the file, so the names below come from the stored bytes and
  // not from items left in memory.
  auto file = os::OpenFileStreamRead(dir("e.zip"));
  auto archive = New<TZipArchive>();
  auto cb = New<TDefaultCallBack>();
  archive->Callback = cb.Get();
  archive->SetStream(file.Get());
  archive->Open();
  const auto read = ExtractAll(*archive);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read.at(u"Party \U0001F389 2026.jpg"), src.Files[u"Party \U0001F389 2026.jpg"]);
  EXPECT_EQ(read.at(u"sub\\\U00020BB7\u91CE.txt"), src.Files[u"sub\\\U00020BB7\u91CE.txt"]);
  EXPECT_EQ(archive->Structure()->Comment, u"\U0001F389");
}

TEST(ZipArchive, EmptyStreamOpensEmptyAndGetsAnEndRecordOnly) {
  auto stream = New<TMemoryStream>();
  auto archive = New<TZipArchive>();
  auto cb = New<TDefaultCallBack>();
  archive->Callback = cb.Get();
  archive->SetStream(stream.Get());
  archive->Open();
  EXPECT_EQ(archive->GetCount(), 0);
  archive->Update(3);
  // An end record without a comment is 22 bytes, and with no entries nothing comes before it.
  EXPECT_EQ(stream->Size(), 22);
  archive->Open();
  EXPECT_EQ(archive->Structure()->DirOffset, 0);
  // Adding to the archive of an end record only replaces that record.
  TSourceData src;
  src.Files[u"x"] = {'x'};
  auto sourceCb = src.CallBack();
  // The first call-back has no source function, so it is exchanged before there is an item that
  // needs data.
  archive->Callback = sourceCb.Get();
  archive->AddItem(u"x", 1);
  archive->Update(0);
  // Local header 30, name 1, data 1, directory entry 46, name 1 and end record 22 make 101 bytes.
  // Level 0 keeps the data at one byte, and a sum 22 higher would mean the old end record was
  // still there.
  EXPECT_EQ(stream->Size(), 30 + 1 + 1 + 46 + 1 + 22);
  // The third signature byte tells the records apart: 3 for a local header, 1 for a directory
  // entry, 5 for an end record.
  EXPECT_EQ(stream->Memory()[2], 3) << "a local header first";
}

TEST(ZipArchive, SetFileNameIsRefused) {
  auto archive = New<TZipArchive>();
  try {
    archive->SetFileName(u"x.zip");
    // Reached only if the call above did not raise; without it the test would pass silently.
    ADD_FAILURE();
  } catch (const EArchiveError& e) {
    EXPECT_STREQ(e.what(), "Zip Files are not supported, use Streams");
  }
}

TEST(ZipArchive, CommentCutToTheBytesPresentAndFolderEntries) {
  // An end record whose comment length passes the end of the stream.
  TSourceData src;
  src.Files[u"f.txt"] = {'1'};
  auto stream = New<TMemoryStream>();
  {
    auto archive = New<TZipArchive>();
    auto cb = src.CallBack();
    archive->Callback = cb.Get();
    archive->SetStream(stream.Get());
    archive->Structure()->Comment = u"comment";
    archive->AddItem(u"f.txt", 1);
    archive->Update(0);
  }
  // The record still declares 7 comment bytes but only 4 are left, so the comment reads as "comm".
  // The end record must be accepted all the same and the item listed.
  stream->SetSize(stream->Size() - 3);
  auto archive = New<TZipArchive>();
  auto cb = New<TDefaultCallBack>();
  archive->Callback = cb.Get();
  archive->SetStream(stream.Get());
  archive->Open();
  EXPECT_EQ(archive->Structure()->Comment, u"comm");
  EXPECT_EQ(archive->GetCount(), 1);
}

// An archive comment in the OEM code page (it carries no UTF-8 flag) is read
// as such: the directory is read, not rebuilt, and an update replaces it
// and keeps the comment's bytes.
TEST(ZipArchive, OemArchiveCommentKeepsTheDirectory) {
  TTempFolder dir;
  const std::string zipPath = dir / "c.zip";
  ASSERT_TRUE(test_support::RunCommand("/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                                       "z.writestr('a.txt', b'a'); z.comment = b'caf\\x82'; z.close()\" " +
                                       Quoted(zipPath))
                  .Ok);
  {
    auto file = os::OpenFileStreamReadWrite(os::FromNativePath(zipPath), false);
    auto archive = New<TZipArchive>();
    TSourceData src;
    src.Files[u"b.txt"] = {'b'};
    auto cb = src.CallBack();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    // A positive offset shows that the directory was found through the end record; after a repair
    // scan it would be -1.
    EXPECT_GT(archive->Structure()->DirOffset, 0);
    EXPECT_EQ(archive->Structure()->Comment, u"caf\u00e9");
    archive->AddItem(u"b.txt", 1);
    archive->Update(3);
  }
  // The comment's last byte must come back as 82, not as the two bytes of UTF-8. The count of 1
  // shows that the old end record was overwritten rather than left in the middle of the file.
  EXPECT_EQ(OutputOf("/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                     "print(z.comment.hex(), z.namelist(), open(sys.argv[1], 'rb').read().count(b'PK\\x05\\x06'))\" " +
                     Quoted(zipPath)),
            "63616682 ['a.txt', 'b.txt'] 1\n");
  EXPECT_TRUE(test_support::RunCommand("unzip -tq " + Quoted(zipPath)).Ok);
}

TEST(ZipArchive, DeleteOneAddOneKeepsTheOthersAndRollsBackOnAbort) {
  TTempFolder dir;
  // Each file has its own content and length (50000, 50001, 50002), so entries exchanged during
  // the move would be noticed.
  for (int i = 0; i < 3; ++i)
    core::test_support::WriteFileBytes(dir / ("f" + std::to_string(i) + ".bin"), test_support::PyRandomBytes(40 + i, 50000 + i));
  ASSERT_TRUE(test_support::RunCommand("cd " + Quoted(dir.Path()) + " && zip -q -9 orig.zip f0.bin f1.bin f2.bin").Ok);
  const std::string zipPath = dir / "orig.zip";
  const std::string before = test_support::Sha256Of(zipPath);

  // An abort from the call-back: the error comes, the bytes stay.
  {
    auto file = os::OpenFileStreamReadWrite(dir("orig.zip"), false);
    auto archive = New<TZipArchive>();
    TSourceData src;
    src.Files[u"new.bin"] = test_support::PyRandomBytes(9, 3 << 20);
    auto cb = src.CallBack();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    archive->FindOrAdd(u"f1.bin", TLookupMode::Find)->Delete();
    archive->AddItem(u"new.bin", 3 << 20);
    // The new item has 3145728 bytes and the abort is asked for once 1048576 are passed, so the
    // update is stopped in the middle of the item's data and has work to undo.
    cb->ItemProgress->OnChange = [&](TArchiveProgress* P) {
      if (P->Position > (1 << 20)) cb->SetAborted(true);
    };
    EXPECT_THROW(archive->Update(3), EArchiveAbort);
  }
  // The hash is taken after the block has closed the file, so it covers what was left on disk.
  EXPECT_EQ(test_support::Sha256Of(zipPath), before);

  // The same update, let through.
  {
    auto file = os::OpenFileStreamReadWrite(dir("orig.zip"), false);
    auto archive = New<TZipArchive>();
    TSourceData src;
    src.Files[u"new.bin"] = test_support::PyRandomBytes(9, 3 << 20);
    auto cb = src.CallBack();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    archive->FindOrAdd(u"f1.bin", TLookupMode::Find)->Delete();
    archive->AddItem(u"new.bin", 3 << 20);
    archive->Update(3);
    // Three entries less one plus one. The count and the extraction use the archive straight after
    // Update without a new Open, so the items must already point to their new places.
    EXPECT_EQ(archive->GetCount(), 3);
    const auto files = ExtractAll(*archive);
    EXPECT_EQ(files.at(u"new.bin"), src.Files[u"new.bin"]);
  }
  EXPECT_TRUE(test_support::RunCommand("unzip -tq " + Quoted(zipPath)).Ok);
  const std::string listing = OutputOf("unzip -Z1 " + Quoted(zipPath));
  // Entries that stay keep their order and the added one comes last.
  EXPECT_EQ(listing, "f0.bin\nf2.bin\nnew.bin\n");
  for (const char* name : {"f0.bin", "f2.bin"}) {
    const auto r = test_support::RunCommand("unzip -p " + Quoted(zipPath) + " " + name);
    EXPECT_EQ(r.Output, core::test_support::ReadFileBytes(dir / name)) << name;
  }
}

// Entries of a POSIX writer that stay through an update keep their modes
// (file type and permissions), as Python reads them and unzip applies them.
TEST(ZipArchive, UpdateKeepsThePosixModesOfEntriesThatStay) {
  TTempFolder dir;
  MakeFolder(dir / "t/sub");
  for (const char* name : {"a.txt", "b.txt", "sub/run.sh"}) core::test_support::WriteFileBytes(dir / ("t/" + std::string(name)), {'x'});
  // The two modes differ from the usual one for new files, so a mode that was lost and replaced by
  // a default would show.
  ASSERT_EQ(chmod((dir / "t/b.txt").c_str(), 0640), 0);
  ASSERT_EQ(chmod((dir / "t/sub/run.sh").c_str(), 0755), 0);
  ASSERT_TRUE(test_support::RunCommand("cd " + Quoted(dir / "t") + " && zip -q -r ../m.zip b.txt sub a.txt").Ok);
  const std::string zipPath = dir / "m.zip";
  const std::string modes = "/usr/bin/python3 -c \"import sys, zipfile; [print(i.filename, oct(i.external_attr >> 16)) "
                            "for i in zipfile.ZipFile(sys.argv[1]).infolist()]\" ";
  // A POSIX writer puts the mode in the upper 16 bits of the external attributes: 0o100640 is the
  // regular file type 0o100000 with permissions 0640. The folder's 0755 is what mkdir gives under
  // a umask of 022, which this line relies on.
  EXPECT_EQ(OutputOf(modes + Quoted(zipPath)), "b.txt 0o100640\nsub/ 0o40755\nsub/run.sh 0o100755\na.txt 0o100644\n");
  {
    auto file = os::OpenFileStreamReadWrite(os::FromNativePath(zipPath), false);
    auto archive = New<TZipArchive>();
    TSourceData src;
    src.Files[u"n.txt"] = {'n'};
    auto cb = src.CallBack();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    archive->FindOrAdd(u"a.txt", TLookupMode::Find)->Delete();
    archive->AddItem(u"n.txt", 1);
    archive->Update(3);
  }
  // The entry added here has no POSIX mode, so its upper bits are 0, while the three that stay
  // read as before.
  EXPECT_EQ(OutputOf(modes + Quoted(zipPath)), "b.txt 0o100640\nsub/ 0o40755\nsub/run.sh 0o100755\nn.txt 0o0\n");
  MakeFolder(dir / "x");
  ASSERT_TRUE(test_support::RunCommand("cd " + Quoted(dir / "x") + " && unzip -q ../m.zip").Ok);
  struct stat st;
  ASSERT_EQ(stat((dir / "x/sub/run.sh").c_str(), &st), 0);
  // The mask drops the file type bits, which stat returns together with the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((dir / "x/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A full disk met during an update (a file size limit in a child process):
// the update raises and the archive keeps every byte.
TEST(ZipArchive, FullDiskDuringUpdateLeavesTheOriginal) {
  TTempFolder dir;
  core::test_support::WriteFileBytes(dir / "a.bin", test_support::PyRandomBytes(50, 100000));
  core::test_support::WriteFileBytes(dir / "b.bin", test_support::PyRandomBytes(51, 100000));
  ASSERT_TRUE(test_support::RunCommand("cd " + Quoted(dir.Path()) + " && zip -q -0 full.zip a.bin b.bin").Ok);
  const std::string zipPath = dir / "full.zip";
  const std::string before = test_support::Sha256Of(zipPath);
  const off_t size = off_t(core::test_support::ReadFileBytes(zipPath).size());
  // The size limit holds for a whole process, so it is set in a child and the test program itself
  // stays free of it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A write past the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    // The original fits below the limit, so its bytes can be put back. The new archive cannot:
    // with a.bin gone and 400000 stored bytes added it needs about 500000, against a limit near
    // 220000.
    rlimit limit{rlim_t(size + 20000), rlim_t(size + 20000)};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = 1;
    try {
      auto file = os::OpenFileStreamReadWrite(os::FromNativePath(zipPath), false);
      auto archive = New<TZipArchive>();
      TSourceData src;
      src.Files[u"big.bin"] = test_support::PyRandomBytes(52, 400000);
      auto cb = src.CallBack();
      archive->Callback = cb.Get();
      archive->SetStream(file.Get());
      archive->Open();
      archive->FindOrAdd(u"a.bin", TLookupMode::Find)->Delete();
      archive->AddItem(u"big.bin", 400000);
      archive->Update(0);
      code = 2;  // no error: wrong
    } catch (const core::TCommonException&) {
      // Unwinding has already released the archive and closed the file here, so any putting back
      // is over before the child ends.
      code = 0;
    }
    // Leaves at once, so the child neither goes on to the other tests nor writes out output
    // buffers copied from the parent.
    _exit(code);
  }
  int status = 0;
  // The parent must wait before it hashes the file, as the child works on the same one.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the update raised";
  EXPECT_EQ(test_support::Sha256Of(zipPath), before);
}

// A stream that keeps its first MiB and lets the rest be holes: a 4 GiB
// entry costs no memory.
class THoleStream : public core::TStream {
 public:
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t P) override { Position_ = P; }
  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t N) override {
    Size_ = N;
    // A cut below the position pulls it back to the new end.
    if (Position_ > N) Position_ = N;
  }
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
    // Takes what is left up to Count, and 0 when the position lies past the end: with size 10,
    // position 7 and Count 5 it is 3 bytes.
    const int32_t n = int32_t(std::clamp<int64_t>(Size_ - Position_, 0, Count));
    for (int32_t i = 0; i < n; ++i)
      Buffer[size_t(Offset + i)] = Position_ + i < int64_t(Kept_.size()) ? Kept_[size_t(Position_ + i)] : 0;
    Position_ += n;
    return n;
  }
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
    // Bytes past the first MiB are dropped, and a gap before the position is filled with zeros by
    // the resize.
    for (int32_t i = 0; i < Count && Position_ + i < (1 << 20); ++i) {
      if (Kept_.size() <= size_t(Position_ + i)) Kept_.resize(size_t(Position_ + i + 1));
      Kept_[size_t(Position_ + i)] = Buffer[size_t(Offset + i)];
    }
    // The position moves on by the full Count, dropped bytes included, so offsets and sizes look
    // just as they would on a real stream.
    Position_ += Count;
    Size_ = std::max(Size_, Position_);
    return Count;
  }

 private:
  std::vector<uint8_t> Kept_;
  int64_t Position_ = 0, Size_ = 0;
};

TEST(ZipArchive, FourGiBEntryAndTheSixtyFiveThousandFiveHundredThirtySixthAreRefused) {
  auto archive = New<TZipArchive>();
  try {
    // 4 << 30 is 4294967296, one more than a 32-bit size field can hold, so the item is refused
    // before there is any data.
    archive->AddItem(u"big", int64_t(4) << 30);
    ADD_FAILURE();
  } catch (const EArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("ZIP64"), std::string::npos);
  }
  // A size not told in advance: the data itself passes 4 GiB.
  auto holes = New<THoleStream>();
  auto cb = New<TDefaultCallBack>();
  std::vector<uint8_t> zeros(1 << 20);
  cb->OnSource = [&](TDefaultCallBack*, core::TStream* Out) {
    // 4097 pieces of 1 MiB are 4 GiB and one piece more.
    for (int i = 0; i < 4097; ++i) Out->WriteData(zeros.data(), int32_t(zeros.size()));
  };
  archive->Callback = cb.Get();
  archive->SetStream(holes.Get());
  // A size of -1 means not known, so the limit can only be met while the data is being written.
  archive->AddItem(u"big", -1);
  // Level 0 stores the zeros as they are; compressed, they would take up very little of the
  // stream.
  EXPECT_THROW(archive->Update(0), EArchiveError);
  EXPECT_EQ(holes->GetSize(), 0) << "nothing stays";

  auto many = New<TZipArchive>();
  // All 65535 must be accepted, the most a 16-bit entry count can hold. Their names differ, f0 to
  // f65534, so each is an entry of its own.
  for (int32_t i = 0; i < 65535; ++i) many->AddItem(u"f" + core::UTF8ToUTF16(std::to_string(i)), 0);
  EXPECT_THROW(many->AddItem(u"one more", 0), EArchiveError);
  // A name of more than 65535 bytes cannot be stored.
  EXPECT_THROW(New<TZipArchive>()->AddItem(UString(70000, u'n'), 1), EArchiveError);
}

TEST(ZipArchive, ReadsArchivesOfOtherWritersByteForByte) {
  TTempFolder dir;
  MakeFolder(dir / "t/s");
  core::test_support::WriteFileBytes(dir / "t/a.txt", std::vector<uint8_t>(5000, 'a'));
  core::test_support::WriteFileBytes(dir / "t/s/r.bin", test_support::PyRandomBytes(60, 1500000));
  core::test_support::WriteFileBytes(dir / "t/s/e.txt", {});
  const std::string t = Quoted(dir / "t");
  // The -fd archive goes to a pipe and keeps sizes and CRC in a record after the data, and the
  // last archive takes its data from standard input, where no size is known beforehand. Such
  // entries can be read only with the directory's figures or by finding the end of the data.
  ASSERT_TRUE(test_support::RunCommand("cd " + t + " && zip -q -0 -r ../z0.zip . && zip -q -9 -r ../z9.zip . && "
                                       "zip -q -fd - a.txt s/r.bin s/e.txt > ../zs.zip && printf x | zip -q - - > ../zin.zip")
                  .Ok);
  PythonZip("make deflated " + Quoted(dir / "zp.zip") + " " + t);
  for (const char* name : {"z0.zip", "z9.zip", "zs.zip", "zin.zip", "zp.zip"}) {
    auto file = os::OpenFileStreamRead(dir(name));
    ASSERT_TRUE(file) << name;
    auto archive = New<TZipArchive>();
    auto cb = New<TDefaultCallBack>();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    const auto files = ExtractAll(*archive);
    EXPECT_FALSE(cb->Aborted) << name;
    const std::string list = OutputOf("unzip -Z1 " + Quoted(dir / name));
    size_t count = 0;
    for (size_t at = 0; at < list.size();) {
      const size_t end = list.find('\n', at);
      const std::string entry = list.substr(at, end - at);
      at = end + 1;
      // Folder entries end in a slash. ExtractAll returns file data, so they are left out of the
      // count.
      if (entry.empty() || entry.back() == '/') continue;
      ++count;
      UString key = core::UTF8ToUTF16(entry);
      // The listing uses forward slashes, while the archive's paths use backslashes.
      std::replace(key.begin(), key.end(), u'/', u'\\');
      ASSERT_TRUE(files.count(key)) << name << " " << entry;
      EXPECT_EQ(files.at(key), test_support::RunCommand("unzip -p " + Quoted(dir / name) + " " + Quoted(entry)).Output)
          << name << " " << entry;
    }
    // The loop shows that no listed file is missing; equal counts show that nothing extra was
    // extracted.
    EXPECT_EQ(files.size(), count) << name;
  }
}

// An entry with a method that cannot be unpacked must not spoil the listing: Open succeeds with
// name and method number, and only Extract raises.
TEST(ZipArchive, Methods9And12ListAndRefuseExtraction) {
  TTempFolder dir;
  MakeFolder(dir / "t");
  core::test_support::WriteFileBytes(dir / "t/a.txt", std::vector<uint8_t>(3000, 'q'));
  PythonZip("make method9 " + Quoted(dir / "m9.zip") + " " + Quoted(dir / "t"));
  ASSERT_TRUE(test_support::RunCommand("cd " + Quoted(dir / "t") + " && zip -q -Z bzip2 ../m12.zip a.txt").Ok);
  for (const char* name : {"m9.zip", "m12.zip"}) {
    auto file = os::OpenFileStreamRead(dir(name));
    auto archive = New<TZipArchive>();
    auto cb = New<TDefaultCallBack>();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    ASSERT_EQ(archive->GetCount(), 1) << name;
    EXPECT_EQ(archive->GetChild(0)->Name, u"a.txt");
    // The second character tells the two archives apart: 9 in m9.zip, 1 in m12.zip, which stands
    // for method 12.
    EXPECT_EQ(archive->Structure()->Items[0]->Method, name[1] == '9' ? 9 : 12);
    archive->MarkForExtraction();
    try {
      archive->Extract();
      ADD_FAILURE() << name;
    } catch (const core::TCommonException& e) {
      EXPECT_STREQ(e.what(), "unsupported method");
    }
  }
}

TEST(ZipArchive, CutOffDirectoryIsRepairedByTheScan) {
  TTempFolder dir;
  MakeFolder(dir / "t");
  core::test_support::WriteFileBytes(dir / "t/a.txt", std::vector<uint8_t>(3000, 'a'));
  core::test_support::WriteFileBytes(dir / "t/b.bin", test_support::PyRandomBytes(61, 200000));
  const std::string t = Quoted(dir / "t");
  PythonZip("make deflated " + Quoted(dir / "p.zip") + " " + t);
  // With -fd the local headers leave the sizes to a record after the data, so without the
  // directory the scan has to find each entry's end itself.
  ASSERT_TRUE(test_support::RunCommand("cd " + t + " && zip -q -fd - a.txt b.bin > ../s.zip").Ok);
  for (const char* name : {"p.zip", "s.zip"}) {
    std::vector<uint8_t> bytes = core::test_support::ReadFileBytes(dir / name);
    // The end record takes 22 of the 40 bytes, so 18 bytes of the last directory entry are lost
    // too.
    bytes.resize(bytes.size() - 40);  // the end record and part of the directory
    auto stream = core::test_support::StreamOf(bytes);
    auto archive = New<TZipArchive>();
    auto cb = New<TDefaultCallBack>();
    archive->Callback = cb.Get();
    archive->SetStream(stream.Get());
    archive->Open();
    // -1 marks items that came from the scan, with no directory in the stream.
    EXPECT_EQ(archive->Structure()->DirOffset, -1) << name;
    const auto files = ExtractAll(*archive);
    EXPECT_FALSE(cb->Aborted) << name;
    EXPECT_EQ(files.at(u"a.txt"), std::vector<uint8_t>(3000, 'a')) << name;
    EXPECT_EQ(files.at(u"b.bin"), core::test_support::ReadFileBytes(dir / "t/b.bin")) << name;
  }
}

TEST(ZipArchive, Zip64ArchivesAreRefused) {
  TTempFolder dir;
  PythonZip("make zip64 " + Quoted(dir / "z64.zip"));
  // And a small archive whose end record carries the ZIP64 marker for its directory offset.
  MakeFolder(dir / "t");
  core::test_support::WriteFileBytes(dir / "t/a.txt", {'a'});
  PythonZip("make deflated " + Quoted(dir / "small.zip") + " " + Quoted(dir / "t"));
  std::vector<uint8_t> small = core::test_support::ReadFileBytes(dir / "small.zip");
  ASSERT_GT(small.size(), 22u);
  // Without an archive comment the end record is the last 22 bytes. Its directory offset takes
  // bytes 16 to 19 and the comment length the last two, so this range hits the offset alone.
  std::fill(small.end() - 6, small.end() - 2, 0xFF);
  core::test_support::WriteFileBytes(dir / "marked.zip", small);
  for (const char* name : {"z64.zip", "marked.zip"}) {
    auto file = os::OpenFileStreamRead(dir(name));
    ASSERT_TRUE(file);
    auto archive = New<TZipArchive>();
    auto cb = New<TDefaultCallBack>();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    try {
      // The refusal has to come from Open itself, before any entry can be listed with wrong
      // offsets.
      archive->Open();
      ADD_FAILURE() << name;
    } catch (const EArchiveError& e) {
      EXPECT_NE(std::string(e.what()).find("ZIP64"), std::string::npos);
    }
  }
}

// After each entry's data the call-back hears whether it held: verified
// when its CRC is the declared one, a data error when not.
TEST(ZipArchive, ExtractedDataIsVerifiedOrADataError) {
  TTempFolder dir;
  PythonZip("make hostile " + Quoted(dir / "set"));
  auto file = os::OpenFileStreamRead(dir("set/badcrc.zip"));
  auto archive = New<TZipArchive>();
  auto cb = New<TDefaultCallBack>();
  std::vector<std::string> events;
  // Both names go into one list, so the order between extraction and verdict is checked as well as
  // the verdict.
  auto note = [&events](const char* What, TDefaultCallBack* S) {
    events.push_back(std::string(What) + " " + core::UTF16ToUTF8(S->CurrentItem->Path));
  };
  cb->OnExtract = [&](TDefaultCallBack* S, core::TStream* In) {
    uint8_t buf[256];
    // Reads to the end without keeping anything, because the CRC covers the entry's whole data.
    while (In->Read(core::TByteSpan(buf), 0, int32_t(sizeof buf)) > 0) {
    }
    note("extract", S);
  };
  cb->OnVerified = [&](TDefaultCallBack* S) { note("verified", S); };
  cb->OnDataError = [&](TDefaultCallBack* S, const UString&) { note("data error", S); };
  archive->Callback = cb.Get();
  archive->SetStream(file.Get());
  archive->Open();
  archive->MarkForExtraction();
  // A wrong CRC is told through the call-back and does not make Extract raise.
  archive->Extract();
  archive->Callback = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"extract ok.txt", "verified ok.txt", "extract sub\\bad.txt",
                                              "data error sub\\bad.txt"}));
}

TEST(ZipArchive, EncipheredEntriesDecodeWithTheirPassword) {
  TTempFolder dir;
  core::test_support::WriteFileBytes(dir / "s.txt", std::vector<uint8_t>(20000, 's'));
  ASSERT_TRUE(test_support::RunCommand("cd " + Quoted(dir.Path()) + " && zip -q -P secret e.zip s.txt").Ok);
  for (const char* password : {"secret", ""}) {
    auto file = os::OpenFileStreamRead(dir("e.zip"));
    auto archive = New<TZipArchive>();
    archive->Password = password;
    auto cb = New<TDefaultCallBack>();
    archive->Callback = cb.Get();
    archive->SetStream(file.Get());
    archive->Open();
    // The mark comes from the directory, so it is there in both rounds, whether or not the data
    // can be decoded.
    EXPECT_TRUE(archive->GetChild(0)->Attributes() & aaEnciphered);
    if (*password) {
      // 20000 equal bytes are a strict check: one wrongly decoded byte in the deflate data would
      // upset what follows.
      EXPECT_EQ(ExtractAll(*archive).at(u"s.txt"), std::vector<uint8_t>(20000, 's'));
      EXPECT_FALSE(cb->Aborted);
    } else {
      // Without the password the data does not decode: an unpack error or a CRC mismatch.
      bool failed = false;
      try {
        ExtractAll(*archive);
        failed = cb->Aborted;
      } catch (const core::TCommonException&) {
        failed = true;
      }
      EXPECT_TRUE(failed);
    }
  }
}

TEST(ZipArchive, RepairScanOfHeadersEverywhereStaysBounded) {
  // 4 MB of local headers without names or data: the scan meets them all,
  // stops at the entry limit and takes no longer than a read of the stream.
  std::vector<uint8_t> bytes;
  // The rest of the array is zero, so name length and sizes are 0 and the next header follows
  // directly after 30 bytes. Filling 4194304 bytes takes 139811 headers, more than twice the 65535
  // entries an archive may hold.
  const uint8_t header[30] = {'P', 'K', 3, 4, 20};
  while (bytes.size() < (4u << 20)) bytes.insert(bytes.end(), header, header + 30);
  auto stream = core::test_support::StreamOf(bytes);
  auto archive = New<TZipArchive>();
  auto cb = New<TDefaultCallBack>();
  archive->Callback = cb.Get();
  archive->SetStream(stream.Get());
  // There is no end record, so Open falls back on the scan and must raise once the limit is
  // passed.
  EXPECT_THROW(archive->Open(), EArchiveError);
}

}  // namespace
}  // namespace publish
