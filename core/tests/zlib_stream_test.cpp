/*
 * Checks the deflating, inflating and storing streams by round trips and against Python's zlib and
 * the gzip tool, which act as independent encoders and decoders. The usual path is SampleText into
 * Deflate or PythonZlib, then through an inflating stream or TInflator into a memory stream that
 * is compared with the text. Error tests feed cut, corrupt or oversized data and expect a certain
 * exception type or message. TCountingInflate and TSmallSink record or limit transfers to show
 * what the code asks of a stream. The tests that run python3 or gzip need those commands on the
 * machine.
 */
#include "core/zlib_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "core/deflate_stream.h"
#include "core/pack_method.h"
#include "core/tests/test_support.h"

namespace core {
namespace {

using test_support::MemoryOf;
using test_support::ReadAll;
using test_support::RunQuietly;
using test_support::TextOf;
using test_support::TTempFolder;
using test_support::WriteAll;

// Text with enough repetition to compress and enough variety to need
// several deflate blocks.
std::string SampleText(size_t Size) {
  std::string s;
  s.reserve(Size);
  // The seed is fixed and the arithmetic wraps at 32 bits, so a given Size yields the same text on
  // every run.
  uint32_t x = 12345;
  while (s.size() < Size) {
    x = x * 1103515245 + 12345;
    s += "\xEF\xBB\xBFline " + std::to_string(x % 1000) + (x & 0x100 ? " alpha\r\n" : " beta gamma\n");
  }
  // The loop overshoots by part of a line; the cut makes the length exact, so the text may end in
  // the middle of a line.
  s.resize(Size);
  return s;
}

// Runs Python's zlib over In (a file) into Out: Code is the body of a
// function of the bytes d that returns the bytes to write.
bool PythonZlib(const std::string& Expression, const std::string& In, const std::string& Out) {
  // The expression lands inside the double quotes of the command, so Python strings in it must use
  // single quotes, as in b'hello'. The two paths are not quoted and must hold no spaces.
  return RunQuietly(
      "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb')"
      ".write(" +
      Expression + ")\" " + In + " " + Out);
}

// Gives raw deflate data, without a zlib or gzip header. Finish has to come before TextOf: until
// then the compressor may still hold back output, and the stream has no final block.
std::string Deflate(const std::string& Data, int8_t Level) {
  auto out = New<TMemoryStream>();
  auto d = New<TDeflateStream>(out.Get(), Level);
  d->WriteData(Data.data(), int32_t(Data.size()));
  d->Finish();
  return TextOf(out.Get());
}

// Size is the expected length of the inflated text, or -1 when it is unknown. The choice matters
// for cut data: a sized load raises, while an unsized one returns the part that came.
std::string InflateAll(const std::string& Raw, int64_t Size) {
  auto source = MemoryOf(Raw);
  auto inflate = New<TInflateStream>(source.Get(), Size);
  auto out = New<TMemoryStream>();
  out->LoadFromStream(inflate.Get());
  return TextOf(out.Get());
}

TEST(DeflateStream, EveryLevelInflatesWithPython) {
  TTempFolder dir;
  const std::string text = SampleText(300000);
  WriteAll(dir.Native("plain"), text);
  // Level -1 is included as the lowest level the class takes here. The window argument -15 tells
  // Python to expect raw deflate with a 32 KiB window and no header or checksum.
  for (int8_t level = -1; level <= 5; ++level) {
    WriteAll(dir.Native("packed"), Deflate(text, level));
    ASSERT_TRUE(PythonZlib("zlib.decompress(d, -15)", dir.Native("packed"), dir.Native("back")));
    EXPECT_EQ(ReadAll(dir.Native("back")), text) << int(level);
  }
}

TEST(DeflateStream, LevelFiveIsZlibNineWithRawWindow) {
  TTempFolder dir;
  const std::string text = SampleText(200000);
  WriteAll(dir.Native("plain"), text);
  // The arguments are level 9, a raw 32 KiB window and memory level 8. Deflate output depends on
  // these settings, so the byte-for-byte comparison below pins them down, which a mere round trip
  // would not.
  ASSERT_TRUE(PythonZlib("(lambda c: c.compress(d) + c.flush())(zlib.compressobj(9, zlib.DEFLATED, -15, 8))",
                         dir.Native("plain"), dir.Native("py")));
  EXPECT_EQ(Deflate(text, 5), ReadAll(dir.Native("py")));
  // The class has a level scale of its own that is mapped to zlib's: 2 becomes 3 and 4 becomes 7.
  EXPECT_EQ(TDeflateStream::ZLibLevel(2), 3);
  EXPECT_EQ(TDeflateStream::ZLibLevel(4), 7);
}

TEST(DeflateStream, DisposeFinishesAndCountersMoveNoData) {
  auto out = New<TMemoryStream>();
  {
    // No Finish is called in this block. Releasing the last reference at the closing brace must
    // complete the stream, or the inflate after it would find no end.
    auto d = New<TDeflateStream>(out.Get(), 1);
    d->WriteAnsiString("abcabcabc");
    // Position and size count the plain bytes taken in, here 9, not the packed bytes written to
    // out.
    EXPECT_EQ(d->GetPosition(), 9);
    EXPECT_EQ(d->GetSize(), 9);
  }
  EXPECT_EQ(InflateAll(TextOf(out.Get()), 9), "abcabcabc");
  auto d = New<TDeflateStream>(out.Get(), 1);
  uint8_t b[1];
  EXPECT_THROW(d->Read(TByteSpan(b), 0, 1), EPackError);
}

TEST(DeflateStream, ShortWriteToDestRaises) {
  // Accepts at most 100 bytes of each write and reports the smaller count, as a full disk would.
  class TFull : public TMemoryStream {
   public:
    int32_t Write(TConstByteSpan B, int32_t O, int32_t C) override {
      return TMemoryStream::Write(B, O, std::min(C, 100));
    }
  };
  auto full = New<TFull>();
  auto d = New<TDeflateStream>(full.Get(), 0);
  // This write stands outside the EXPECT_THROW, so the 5000 bytes must not raise here; the short
  // write has to surface in Finish.
  d->WriteAnsiString(SampleText(5000));
  EXPECT_THROW(d->Finish(), EStreamWriteError);
}

TEST(InflateStream, PythonAndGzipDeflateInflateByteIdentical) {
  TTempFolder dir;
  const std::string text = SampleText(250000);
  WriteAll(dir.Native("plain"), text);
  ASSERT_TRUE(PythonZlib("(lambda c: c.compress(d) + c.flush())(zlib.compressobj(6, zlib.DEFLATED, -15))",
                         dir.Native("plain"), dir.Native("py")));
  EXPECT_EQ(InflateAll(ReadAll(dir.Native("py")), int64_t(text.size())), text);
  // The same data without a known size must end by the deflate stream's own final block.
  EXPECT_EQ(InflateAll(ReadAll(dir.Native("py")), -1), text);
  // gzip -n writes a 10-byte header and an 8-byte trailer around raw deflate.
  ASSERT_TRUE(RunQuietly("gzip -n -9 -k " + dir.Native("plain")));
  const std::string gz = ReadAll(dir.Native("plain.gz"));
  // Guards the subtraction below: 10 + 8 = 18 bytes are wrapping, and with fewer the unsigned
  // length would wrap round to a huge value.
  ASSERT_GT(gz.size(), 18u);
  EXPECT_EQ(InflateAll(gz.substr(10, gz.size() - 18), int64_t(text.size())), text);
}

TEST(InflateStream, SizeAndRemaining) {
  const std::string text = "\xEF\xBB\xBF[Section]\r\nKey=Value\r\n";
  auto source = MemoryOf(Deflate(text, 3));
  auto inflate = New<TInflateStream>(source.Get(), int64_t(text.size()));
  EXPECT_EQ(inflate->GetSize(), int64_t(text.size()));
  // ReadAnsiChars fills an existing string from a 1-based index, so the string gets its full
  // length first.
  std::string got(text.size(), '\0');
  EXPECT_EQ(inflate->ReadAnsiChars(got, 1, int32_t(text.size())), int32_t(text.size()));
  EXPECT_EQ(got, text);
  EXPECT_EQ(inflate->GetRemaining(), 0);
  EXPECT_THROW(inflate->SetSize(3), EZDecompressionError);
  // The source has already been read, which does no harm, since only the reported size is asked
  // for.
  auto unsized = New<TInflateStream>(source.Get(), -1);
  EXPECT_EQ(unsized->GetSize(), -1);
}

TEST(InflateStream, TruncatedOrCorruptDataFailsCleanly) {
  const std::string text = SampleText(100000);
  const std::string packed = Deflate(text, 5);
  // Truncated: the reads stop short, so a sized load reports the short copy.
  EXPECT_THROW(InflateAll(packed.substr(0, packed.size() / 2), int64_t(text.size())), EStreamError);
  EXPECT_LT(InflateAll(packed.substr(0, packed.size() / 2), -1).size(), text.size());
  // Corrupt: an invalid block type.
  try {
    // The low three bits of the first byte, 0xff, are all set: bit 0 marks a final block and bits
    // 1 and 2 give type 3, which deflate reserves as invalid.
    InflateAll(std::string("\xff\xff\xff\xff", 4), 10);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "data error");
  }
  // With no size promised, empty input is an empty text and not an error.
  EXPECT_EQ(InflateAll("", -1), "");
}

// Long runs compress to a few bytes per megabyte: zlib takes the last input
// bytes while output of them is still to come (the rest of a match, the
// end-of-block code). Reads in blocks must still get all of it and see the
// end, whoever made the data.
TEST(InflateStream, RunsWhoseLastInputIsTakenEarlyReadToTheirEnd) {
  TTempFolder dir;
  // The sizes are 2097260, 5242880 and 22020096 bytes. All exceed the 65536-byte block used below,
  // so the output of one match run is spread over many reads.
  for (const size_t size : {size_t(2 << 20) + 108, size_t(5) << 20, size_t(21) << 20}) {
    // The heading takes 8 bytes, so the text is exactly size bytes long.
    const std::string text = "[Main]\r\n" + std::string(size - 8, ' ');
    WriteAll(dir.Native("plain"), text);
    ASSERT_TRUE(PythonZlib("(lambda c: c.compress(d) + c.flush())(zlib.compressobj(9, zlib.DEFLATED, -15, 9))",
                           dir.Native("plain"), dir.Native("py")));
    for (const std::string& packed : {Deflate(text, -1), ReadAll(dir.Native("py"))}) {
      auto source = MemoryOf(packed);
      auto inflate = New<TInflateStream>(source.Get(), -1);
      // The limit equals the true length, so looking for the end after the last byte must not
      // count as expanding past it.
      inflate->SetExpandLimit(int64_t(size));
      std::vector<uint8_t> block(65536);
      int64_t total = 0;
      // The loop stops at the first read that returns nothing. A zero returned while zlib still
      // holds output would therefore show up as a total that is too small.
      for (int32_t n; (n = inflate->ReadData(block.data(), int32_t(block.size()))) > 0;) total += n;
      EXPECT_EQ(total, int64_t(size)) << size << " packed " << packed.size();
      EXPECT_TRUE(inflate->Ended()) << size << " packed " << packed.size();
    }
  }
}

TEST(ZDecompressionStream, SeekRules) {
  TTempFolder dir;
  const std::string text = SampleText(60000);
  WriteAll(dir.Native("plain"), text);
  ASSERT_TRUE(PythonZlib("zlib.compress(d)", dir.Native("plain"), dir.Native("z")));
  // Three foreign bytes come before the zlib data. The stream has to take the source's position at
  // its creation as its start, or the later return to 0 would decode "pre".
  auto source = MemoryOf("pre" + ReadAll(dir.Native("z")));
  source->SetPosition(3);
  auto z = New<TZDecompressionStream>(source.Get());
  // Zlib data does not carry its plain length, so the size stays unknown.
  EXPECT_EQ(z->GetSize(), -1);
  std::string first(10, '\0');
  EXPECT_EQ(z->ReadAnsiChars(first, 1, 10), 10);
  EXPECT_EQ(first, text.substr(0, 10));
  try {
    // From position 10, going back to 5 is refused: decompression runs forward, and 0 is the one
    // earlier position accepted here.
    z->SetPosition(5);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
  }
  z->SetPosition(0);  // starts over from the first compressed byte
  std::string again(10, '\0');
  z->ReadAnsiChars(again, 1, 10);
  EXPECT_EQ(again, first);
  z->SetPosition(20010);  // forward 20000: read and dropped
  EXPECT_EQ(z->GetPosition(), 20010);
  EXPECT_EQ(z->ReadByte(), uint8_t(text[20010]));
  // A skip past the 60000 bytes runs out of data and raises. The return to 0 after it shows that
  // the stream can still be used.
  EXPECT_THROW(z->SetPosition(int64_t(text.size()) + 5), EStreamReadError);
  z->SetPosition(0);
  // Origin 2 is the end. As the size is unknown, the data has to be inflated to its end to find
  // the answer, 60000.
  EXPECT_EQ(z->Seek(0, 2), int64_t(text.size()));
  EXPECT_THROW(z->WriteByte(1), EZDecompressionError);
}

TEST(ZDecompressionStream, PresetDictionaryIsAnErrorNotAHang) {
  TTempFolder dir;
  WriteAll(dir.Native("plain"), "hello hello hello");
  // A dictionary given to the encoder is flagged in the zlib header, and zlib then stops to ask
  // for it without producing output. A loop that merely tried again would never finish.
  ASSERT_TRUE(PythonZlib("(lambda c: c.compress(d) + c.flush())(zlib.compressobj(zdict=b'hello'))",
                         dir.Native("plain"), dir.Native("z")));
  auto source = MemoryOf(ReadAll(dir.Native("z")));
  auto z = New<TZDecompressionStream>(source.Get());
  EXPECT_THROW(z->ReadByte(), EZDecompressionError);
}

TEST(Inflator, WholeStreamAndItsErrors) {
  const std::string text = SampleText(150000);
  const std::string packed = Deflate(text, 4);
  auto source = MemoryOf(packed);
  auto out = New<TMemoryStream>();
  int calls = 0;
  // The same inflator serves three runs, two of which raise, so a failed run must leave no state
  // behind that spoils the next.
  auto inflator = New<TInflator>();
  inflator->OnProgress = [&](TStream*) { ++calls; };
  inflator->Inflate(source.Get(), out.Get());
  EXPECT_EQ(TextOf(out.Get()), text);
  // More than two calls show that progress is reported during the work and not just at its start
  // and end.
  EXPECT_GT(calls, 2);

  // The lost 100 bytes include the end of the final block, so zlib still wants input when there is
  // none left.
  auto truncated = MemoryOf(packed.substr(0, packed.size() - 100));
  try {
    inflator->Inflate(truncated.Get(), New<TMemoryStream>().Get());
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "buffer error");
  }
  // 0x07 is binary 111: a final block of the invalid type 3.
  auto corrupt = MemoryOf(std::string("\x07\x00\x00", 3));
  try {
    inflator->Inflate(corrupt.Get(), New<TMemoryStream>().Get());
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "data error");
  }
}

TEST(PackMethods, RegistryAndStore) {
  EXPECT_EQ(FindPackMethod(u"store"), FindPackMethod(u"Store"));
  EXPECT_NE(FindPackMethod(u"Store"), nullptr);
  EXPECT_NE(FindPackMethod(u"DEFLATE"), nullptr);
  // Names match without regard to case but as a whole, so "Deflate64" must not find "Deflate".
  EXPECT_EQ(FindPackMethod(u"Deflate64"), nullptr);
  EXPECT_EQ(FindPackMethod(u"BZip2Pack"), nullptr);

  auto dest = MemoryOf("header:");
  // The store stream begins where dest stands, after the 7 bytes of "header:". Its own position 0
  // is therefore dest's position 7.
  dest->SetPosition(7);
  auto store = CreatePackStream(u"Store", dest.Get(), 9);
  store->WriteAnsiString("abc");
  dest->SetPosition(0);  // the store stream moves back where it writes
  store->WriteAnsiString("de");
  EXPECT_EQ(TextOf(dest.Get()), "header:abcde");
  EXPECT_EQ(store->GetSize(), 5);
  // Position 1 is dest's byte 8. The "X" replaces the "b", and since nothing is appended the size
  // stays 5.
  store->SetPosition(1);
  store->WriteAnsiString("X");
  EXPECT_EQ(TextOf(dest.Get()), "header:aXcde");
  EXPECT_EQ(store->GetSize(), 5);
  uint8_t b[1];
  try {
    store->Read(TByteSpan(b), 0, 1);
    FAIL();
  } catch (const EPackError& e) {
    EXPECT_EQ(e.Message(), "Invalid Operation");
  }
}

// Notes the size of every read asked of the inflating stream itself, so the
// reads a forward seek makes to skip data are seen.
class TCountingInflate : public TInflateStream {
 public:
  using TInflateStream::TInflateStream;
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    // Records the count asked for, not the count delivered, and does so before the base class
    // reads, so a read that raises is noted too.
    Asked.push_back(Count);
    return TInflateStream::Read(Buffer, Offset, Count);
  }
  std::vector<int32_t> Asked;
};

TEST(ZDecompressionStream, ForwardSeekSkipsInReadsOf8192) {
  const std::string text = SampleText(50000);
  auto source = MemoryOf(Deflate(text, 3));
  auto z = New<TCountingInflate>(source.Get(), int64_t(text.size()));
  z->SetPosition(20000);
  // 8192 + 8192 + 3616 = 20000. The list is compared before ReadByte, which may add a request of
  // its own.
  EXPECT_EQ(z->Asked, (std::vector<int32_t>{8192, 8192, 3616}));
  EXPECT_EQ(z->GetPosition(), 20000);
  EXPECT_EQ(z->ReadByte(), uint8_t(text[20000]));
}

// A destination that takes at most Room bytes in all.
class TSmallSink : public TStream {
 public:
  explicit TSmallSink(int64_t Room) : Room_(Room) {}
  int64_t GetPosition() override { return Taken; }
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return Taken; }
  void SetSize(int64_t) override {}
  int32_t Read(TByteSpan, int32_t, int32_t) override { return 0; }
  int32_t Write(TConstByteSpan B, int32_t O, int32_t C) override {
    if (!ClampTransfer(B.size(), O, C)) return 0;
    // Once Taken reaches Room_ this gives 0, so a full sink answers with a short count and never
    // raises. The bytes themselves are dropped and only counted.
    const int32_t n = int32_t(std::min<int64_t>(C, Room_ - Taken));
    Taken += n;
    return n;
  }
  int64_t Taken = 0;

 private:
  int64_t Room_;
};

TEST(Inflator, ShortWriteToTheDestinationIsABufferError) {
  const std::string text = SampleText(200000);
  auto source = MemoryOf(Deflate(text, 4));
  auto sink = New<TSmallSink>(50000);
  try {
    // The text is four times the sink's room, so a write must come back short. The inflator
    // reports this with the same message as truncated input.
    New<TInflator>()->Inflate(source.Get(), sink.Get());
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), "buffer error");
  }
  EXPECT_EQ(sink->Taken, 50000);
}

TEST(ExpandLimit, DataUpToTheLimitPassesOneByteMoreFails) {
  const std::string text = SampleText(100000);
  const std::string packed = Deflate(text, 5);
  // The limit is inclusive: 100000 bytes pass under a limit of 100000 and fail under 99999. The
  // load and the inflator are both tried with each limit.
  for (int64_t limit : {int64_t(text.size()), int64_t(text.size()) - 1}) {
    const bool fits = limit >= int64_t(text.size());
    auto source = MemoryOf(packed);
    auto inflate = New<TInflateStream>(source.Get(), -1);
    inflate->SetExpandLimit(limit);
    auto out = New<TMemoryStream>();
    try {
      out->LoadFromStream(inflate.Get());
      // Reached only if nothing was raised, so together with the EXPECT_FALSE in the handler it
      // checks that the exception comes exactly when the text does not fit.
      EXPECT_TRUE(fits);
      EXPECT_EQ(TextOf(out.Get()), text);
    } catch (const EZDecompressionError& e) {
      EXPECT_FALSE(fits);
      EXPECT_EQ(e.Message(), "data expands past " + std::to_string(limit) + " bytes");
    }
    auto again = MemoryOf(packed);
    auto inflator = New<TInflator>();
    inflator->ExpandLimit = limit;
    auto sink = New<TMemoryStream>();
    try {
      inflator->Inflate(again.Get(), sink.Get());
      EXPECT_TRUE(fits);
      EXPECT_EQ(TextOf(sink.Get()), text);
    } catch (const EZDecompressionError& e) {
      EXPECT_FALSE(fits);
      EXPECT_EQ(e.Message(), "data expands past " + std::to_string(limit) + " bytes");
      // The inflator has to check before it writes: even after a failure the destination holds no
      // more than the limit.
      EXPECT_LE(sink->GetSize(), limit);
    }
  }
  EXPECT_EQ(ExpandLimitMessage(DefaultExpandLimit), "data expands past 134217728 bytes");
}

#if defined(__SANITIZE_THREAD__)
// GCC defines the macro when building with ThreadSanitizer. The constant switches off the memory
// bound in the bomb test.
constexpr bool ThreadSanitized = true;
#else
constexpr bool ThreadSanitized = false;
#endif

// The highest resident size the process has reached, in KiB on Linux. It never falls, so only its
// growth between two calls says something about the code in between.
int64_t PeakRssKiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs Body in a forked child; answers what it wrote to the pipe (its
// verdict), or the way it died.
std::string InChild(const std::function<std::string()>& Body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string verdict;
    try {
      verdict = Body();
    } catch (const std::exception& e) {
      verdict = std::string("raised: ") + e.what();
    }
    // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent,
    // which would otherwise happen twice.
    if (::write(fds[1], verdict.data(), verdict.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  // The parent has closed its own write end, so read returns 0 once the child is gone. Reading
  // comes before waitpid because a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return text + " [child died: " + std::to_string(status) + "]";
  return text;
}

TEST(ExpandLimit, FourGigabyteBombFailsClearlyWithBoundedMemory) {
  // 4 GiB of zeros: 64 MiB deflated once, cut off with a full flush (so the
  // blocks stand alone), repeated 64 times, then an empty final block.
  TTempFolder dir;
  // The bytes 3 and 0 form the empty final block: bit 0 marks it final, the next two bits choose
  // fixed codes, and seven zero bits are the end-of-block code.
  ASSERT_TRUE(
      RunQuietly("python3 -c \"import sys,zlib; c=zlib.compressobj(9,zlib.DEFLATED,-15); "
                 "b=c.compress(bytes(64<<20))+c.flush(zlib.Z_FULL_FLUSH); "
                 "open(sys.argv[1],'wb').write(b*64+bytes([3,0]))\" " +
                 dir.Native("bomb")));
  const std::string bomb = ReadAll(dir.Native("bomb"));
  ASSERT_LT(bomb.size(), size_t(8) << 20);
  const std::string expected = "data expands past 134217728 bytes";
  // The show container's way: a raw stream of unknown size loaded into memory.
  const std::string verdict = InChild([&] {
    // Taken in the child before any inflating, so memory used earlier is not counted as growth.
    const int64_t before = PeakRssKiB();
    auto source = MemoryOf(bomb);
    auto inflate = New<TInflateStream>(source.Get(), -1);
    auto out = New<TMemoryStream>();
    std::string message = "no error";
    try {
      out->LoadFromStream(inflate.Get());
    } catch (const EZDecompressionError& e) {
      message = e.Message();
    }
    // Frees the first output before the second run; otherwise both would be held at once and add
    // up in the peak.
    out.Reset();
    // And the inflator's way, into memory as well.
    auto again = MemoryOf(bomb);
    auto sink = New<TMemoryStream>();
    std::string second = "no error";
    try {
      New<TInflator>()->Inflate(again.Get(), sink.Get());
    } catch (const EZDecompressionError& e) {
      second = e.Message();
    }
    // KiB divided by 1024 gives MiB. The output limit is 128 MiB, so the bound of 600 allows for
    // buffers that grow by copying but not for the full 4096 MiB.
    const int64_t grown = (PeakRssKiB() - before) / 1024;
    // Under ThreadSanitizer every byte touched has shadow bytes of its own:
    // the peak would measure the sanitizer, not this code.
    const bool bounded = ThreadSanitized || grown < 600;
    return message + "|" + second + "|" + (bounded ? "bounded" : "grew " + std::to_string(grown) + " MiB");
  });
  EXPECT_EQ(verdict, expected + "|" + expected + "|bounded");
}

}  // namespace
}  // namespace core
