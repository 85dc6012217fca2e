#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "core/ticks.h"
#include "ini/task_data.h"
#include "ini/task_monitor.h"
#include "os/file_api.h"

namespace ini {
namespace {

namespace fs = std::filesystem;
using core::test_support::MemoryOf;
using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TextOf;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

std::string TaskFileText(const core::TByteString& S) { return std::string(S.View()); }
core::TByteString TaskFileBytes(const std::string& S) { return core::TByteString::FromString(S); }

// An independent writer and reader of the format, in Python.
const char* const kPythonFormat =
    "import sys,uuid\n"
    "def vint(n):\n"
    "  out=b''\n"
    "  while n>=0x80: out+=bytes([n&0x7f|0x80]); n>>=7\n"
    "  return out+bytes([n])\n"
    "def read(b):\n"
    "  pos=16; d={}\n"
    "  def num():\n"
    "    nonlocal pos\n"
    "    v=s=0\n"
    "    while True:\n"
    "      c=b[pos]; pos+=1; v|=(c&0x7f)<<s; s+=7\n"
    "      if c<0x80: return v\n"
    "  while pos<len(b):\n"
    "    n=num(); v=num(); d[b[pos:pos+n]]=b[pos+n:pos+n+v]; pos+=n+v\n"
    "  return d\n";

bool Python(const std::string& Body, const std::string& Args) {
  TTempFolder dir;
  WriteAll(dir.Native("t.py"), std::string(kPythonFormat) + Body);
  return RunQuietly("python3 " + dir.Native("t.py") + " " + Args);
}

TEST(TaskData, ReadsWhatPythonWritesAndWritesWhatPythonReads) {
  TTempFolder dir;
  const std::string file = dir.Native("task.info");
  // 3 entries, one of 5000 bytes (two-byte lengths, more than the fixed buffer).
  ASSERT_TRUE(
      Python("e=[(b'state',b'3'),(b'in',b'/media/clip \\xc3\\xa9.mp4'),(b'big',b'x'*5000),(b'empty',b'')]\n"
             "out=uuid.uuid4().bytes_le\n"
             "for n,v in e:\n"
             "  if v: out+=vint(len(n))+vint(len(v))+n+v\n"
             "open(sys.argv[1],'wb').write(out)\n",
             file));
  auto data = core::New<TTaskData>();
  auto in = MemoryOf(ReadAll(file));
  ASSERT_TRUE(data->LoadFromStream(in.Get()));
  EXPECT_EQ(data->Count(), 3);
  EXPECT_EQ(TaskFileText(data->GetValue("state")), "3");
  EXPECT_EQ(TaskFileText(data->GetValue("in")), "/media/clip \xc3\xa9.mp4");
  EXPECT_EQ(data->GetValue("big").Length(), 5000);
  data->SetValue("out", TaskFileBytes(std::string(200, 'o')));
  data->SetValue("state", core::TByteString());
  auto out = core::New<core::TMemoryStream>();
  data->WriteTo(out.Get());
  WriteAll(dir.Native("ours.info"), TextOf(out.Get()));
  EXPECT_TRUE(
      Python("d=read(open(sys.argv[1],'rb').read())\n"
             "assert d=={b'in':'/media/clip \\u00e9.mp4'.encode(),b'big':b'x'*5000,b'out':b'o'*200}, d\n",
             dir.Native("ours.info")));
}

TEST(TaskData, StampsAndDamage) {
  auto data = core::New<TTaskData>();
  std::string file(16, '\1');
  file += std::string(
      "\x01\x01"
      "a1"
      "\x01\x02"
      "bxy",
      9);
  ASSERT_TRUE(data->ReadFrom(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size())));
  data->SetValue("a", TaskFileBytes("changed"));
  // The same stamp again: the values changed in memory stay.
  ASSERT_TRUE(data->ReadFrom(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size())));
  EXPECT_EQ(TaskFileText(data->GetValue("a")), "changed");
  // A new stamp, and damage after the first entry: what came before is read.
  std::string damaged(16, '\2');
  damaged += std::string(
      "\x01\x01"
      "a2"
      "\x01\x7f"
      "b",
      7);
  EXPECT_FALSE(data->ReadFrom(reinterpret_cast<const uint8_t*>(damaged.data()), int32_t(damaged.size())));
  EXPECT_EQ(TaskFileText(data->GetValue("a")), "2");
  EXPECT_EQ(TaskFileText(data->GetValue("b")), "");
  std::string endless(16, '\3');
  endless += std::string(8, '\xff');
  EXPECT_FALSE(data->ReadFrom(reinterpret_cast<const uint8_t*>(endless.data()), int32_t(endless.size())));
  EXPECT_FALSE(data->ReadFrom(reinterpret_cast<const uint8_t*>(endless.data()), 15));
}

// A post box that keeps what it is given.
class TTestBox : public core::TPostBox {
 public:
  int32_t Count() {
    core::TMonitorLock lock(*this);
    return int32_t(Items_.size());
  }
  // Releases what was posted (as delivery would): a posted task refers to the
  // box, so keeping it would keep both alive.
  void Drain() {
    core::TMonitorLock lock(*this);
    for (auto* i : Items_) core::Free(i);
    Items_.clear();
  }
  bool Send(int32_t, core::TRefObject* Item) override {
    core::Free(Item);
    return false;
  }

 protected:
  bool DoPost(int32_t Id, core::TRefObject* Item) override {
    Items_.push_back(Item);
    LastId = Id;
    return true;
  }
  void Dispose() override {
    Drain();
    core::TPostBox::Dispose();
  }

 public:
  int32_t LastId = 0;

 private:
  std::vector<core::TRefObject*> Items_;
};

TEST(Task, WriteReadRoundTripWithoutStaleBytes) {
  TTempFolder dir;
  auto writer = TTask::Create(nullptr, 1, dir(""));
  ASSERT_TRUE(writer->BeginWrite(100));
  writer->SetString("name", u"long value \u00e9\U0001F600");
  writer->SetInteger("state", 42);
  writer->SetText("gone", TaskFileBytes("x"));
  writer->CloseTaskFile();
  const size_t firstSize = fs::file_size(dir.Native("task.info"));
  auto reader = TTask::Create(nullptr, 1, dir(""));
  ASSERT_TRUE(reader->Refresh(100));
  EXPECT_EQ(reader->GetString("name"), u"long value \u00e9\U0001F600");
  EXPECT_EQ(reader->GetInteger("state"), 42);
  EXPECT_EQ(reader->GetInteger("name"), 0);  // not a decimal number
  ASSERT_TRUE(writer->BeginWrite(100));
  writer->SetString("name", u"short");
  writer->SetText("gone", core::TByteString());
  writer->CloseTaskFile();
  EXPECT_LT(fs::file_size(dir.Native("task.info")), firstSize);
  ASSERT_TRUE(reader->Refresh(100));
  EXPECT_EQ(reader->GetString("name"), u"short");
  EXPECT_EQ(TaskFileText(reader->GetText("gone")), "");
  auto fresh = TTask::Create(nullptr, 1, dir(""));
  ASSERT_TRUE(fresh->Refresh(100));
  EXPECT_EQ(fresh->Data()->Count(), 2);  // state, name: the emptied entry is gone from the file
  EXPECT_THROW(reader->SetInteger("state", 1), core::EAssertionFailed);
  ASSERT_TRUE(reader->OpenTaskFile(100, false));
  EXPECT_THROW(reader->OpenTaskFile(100, false), core::EAssertionFailed);
  EXPECT_THROW(reader->SetInteger("state", 1), core::EAssertionFailed);  // a read transaction
  reader->CloseTaskFile();
  auto missing = TTask::Create(nullptr, 1, dir("nothing/here"));
  EXPECT_TRUE(missing->FolderMissing());
  EXPECT_FALSE(missing->Refresh(1000));
}

TEST(Task, ReaderTimesOutAgainstAWriterInAnotherProcess) {
  TTempFolder dir;
  const std::string file = dir.Native("task.info");
  FILE* writer = ::popen(("python3 -c \"import fcntl,sys,time\n"
                          "f=open(sys.argv[1],'a+b'); fcntl.flock(f, fcntl.LOCK_EX)\n"
                          "print('locked', flush=True); time.sleep(1)\" " +
                          file)
                             .c_str(),
                         "r");
  ASSERT_NE(writer, nullptr);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, writer), nullptr);
  auto task = TTask::Create(nullptr, 1, dir(""));
  const uint64_t start = core::GetCurrentTicks();
  EXPECT_FALSE(task->OpenTaskFile(100, false));
  const uint64_t elapsed = core::GetCurrentTicks() - start;
  // The time-out is 100 ms and the retries come every 10 ms; the rest of the
  // band is room for a loaded machine to wake the reader late.
  EXPECT_GE(elapsed, 100u);
  EXPECT_LT(elapsed, 300u);
  ::pclose(writer);
  EXPECT_TRUE(task->Refresh(100));  // the writer is gone
}

TEST(Task, PollingPostsOnceForEachNewStamp) {
  TTempFolder dir;
  auto box = core::New<TTestBox>();
  auto watched = TTask::Create(box.Get(), 7, dir(""));
  ASSERT_FALSE(watched->Idle());
  auto writer = TTask::Create(nullptr, 1, dir(""));
  ASSERT_TRUE(writer->BeginWrite(1000));
  writer->SetInteger("state", 1);
  writer->CloseTaskFile();
  for (int i = 0; i < 500 && box->Count() == 0; ++i) core::SleepMs(10);
  ASSERT_EQ(box->Count(), 1);
  EXPECT_EQ(box->LastId, 7);
  // Taking the data releases the thread; the same file is not posted again.
  ASSERT_TRUE(watched->Refresh(1000));
  EXPECT_EQ(watched->GetInteger("state"), 1);
  core::SleepMs(200);
  EXPECT_EQ(box->Count(), 1);
  ASSERT_TRUE(writer->BeginWrite(1000));
  writer->SetInteger("state", 2);
  writer->CloseTaskFile();
  for (int i = 0; i < 500 && box->Count() == 1; ++i) core::SleepMs(10);
  EXPECT_EQ(box->Count(), 2);
  watched->StopPolling();  // also while the thread waits for the main thread
  EXPECT_TRUE(watched->Idle());
  box->Drain();
}

// The poller hands over after a post: while the main thread has not taken the
// data, newer stamps are not posted again; once it has taken the newest, the
// poller goes on from there.
TEST(Task, PollerWaitsForTheHandOverAfterAPost) {
  TTempFolder dir;
  auto box = core::New<TTestBox>();
  auto watched = TTask::Create(box.Get(), 3, dir(""));
  auto writer = TTask::Create(nullptr, 1, dir(""));
  ASSERT_TRUE(writer->BeginWrite(1000));
  writer->SetInteger("state", 1);
  writer->CloseTaskFile();
  for (int i = 0; i < 500 && box->Count() == 0; ++i) core::SleepMs(10);
  ASSERT_EQ(box->Count(), 1);
  for (int state = 2; state <= 3; ++state) {
    ASSERT_TRUE(writer->BeginWrite(1000));
    writer->SetInteger("state", state);
    writer->CloseTaskFile();
  }
  core::SleepMs(4 * TTask::PollIntervalMs);  // several polls' time: nothing more is posted
  EXPECT_EQ(box->Count(), 1);
  ASSERT_TRUE(watched->Refresh(1000));  // takes the newest data
  EXPECT_EQ(watched->GetInteger("state"), 3);
  core::SleepMs(4 * TTask::PollIntervalMs);
  EXPECT_EQ(box->Count(), 1);  // the stamp taken is the stamp on disk
  ASSERT_TRUE(writer->BeginWrite(1000));
  writer->SetInteger("state", 4);
  writer->CloseTaskFile();
  for (int i = 0; i < 500 && box->Count() == 1; ++i) core::SleepMs(10);
  EXPECT_EQ(box->Count(), 2);
  watched->StopPolling();
  box->Drain();
}

}  // namespace
}  // namespace ini
