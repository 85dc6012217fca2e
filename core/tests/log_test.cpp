#include "core/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/debug_output.h"
#include "core/exceptions.h"
#include "core/tests/german_locale.h"
#include "core/ticks.h"

namespace core {
namespace {

// Collects the lines of a log installed for one test; the previous log comes back after.
class TCollectingLog : public TLog {
 public:
  std::vector<UString>* Lines = nullptr;
  void WriteLine(const UString& Line) override { Lines->push_back(Line); }
};

struct TLogFixture : testing::Test {
  std::vector<UString> Lines;
  TCollectingLog* Log = nullptr;
  void SetUp() override {
    Log = Create<TCollectingLog>();
    Log->Lines = &Lines;
    SetLog(Log);
  }
  void TearDown() override { SetLog(nullptr); }
};

TEST(Log, TheDefaultLogDropsEverything) {
  SetLog(nullptr);
  EXPECT_EQ(GetLog()->ClassName(), "TDumpLog");
  std::vector<UString> seen;
  GetLog()->OnOutput = [&](const UString& Line) { seen.push_back(Line); };
  GetLog()->AddInt(u"n=", 5);
  EXPECT_TRUE(seen.empty()) << "a dump log does not even build the line";
}

TEST(Log, SetLogWithTheInstalledObjectFreesNothing) {
  TLog* log = Create<TLog>();
  SetLog(log);
  SetLog(log);
  EXPECT_EQ(GetLog(), log);
  EXPECT_EQ(log->RefCount(), 1);
  SetLog(nullptr);
  EXPECT_EQ(GetLog()->ClassName(), "TDumpLog");
}

TEST_F(TLogFixture, FormatsValues) {
  struct TCase {
    std::function<void()> Action;
    UString Line;
  } cases[] = {
      {[&] { Log->AddFloat(u"", 1.5); }, u"1.5"},
      {[&] { Log->AddFloat(u"", 2.0); }, u"2"},
      {[&] { Log->AddFloat(u"", -0.25); }, u"-0.25"},
      {[&] { Log->AddFloat(u"x=", 1e-16, u";"); }, u"x=0.0000000000000001;"},
      {[&] { Log->AddFloats(u"[", {}, u"]"); }, u"[]"},
      {[&] { Log->AddInts(u"[", {}, u"]"); }, u"[]"},
      {[&] {
         Log->AddFloats(u"", {0.5, 3});
       },
       u"0.5, 3"},
      {[&] {
         Log->AddInts(u"v: ", {1, -2, 3}, u".");
       },
       u"v: 1, -2, 3."},
      {[&] { Log->AddInt(u"n=", -2147483648LL, u"!"); }, u"n=-2147483648!"},
      {[&] { Log->AddBool(u"b=", true); }, u"b=True"},
      {[&] { Log->AddBool(u"", false); }, u"False"},
      {[&] {
         Log->AddPoint(u"p ", {3, 4});
       },
       u"p 3, 4"},
      {[&] {
         Log->AddRect(u"", {1, 2, 3, 4}, u" r");
       },
       u"1, 2, 3, 4 r"},
      {[&] { Log->StopTimer("never"); }, u"never: 0 ms."},
  };
  for (const TCase& c : cases) {
    Lines.clear();
    c.Action();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], c.Line);
  }
}

uint32_t g_FakeNow = 0;
uint32_t FakeSource() { return g_FakeNow; }

// A missing file is said once however often (and from however many threads)
// it is asked for; another file, or the same file for another reason, again.
TEST_F(TLogFixture, AMissingFileIsReportedOncePerReason) {
  std::vector<UString> reported;
  std::mutex lock;
  SetMissingFileReporter([&](const UString& Line) {
    std::lock_guard<std::mutex> guard(lock);
    reported.push_back(Line);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) ReportMissingFile(u"Image not found", u"/once/a.jpg");
    });
  for (std::thread& t : threads) t.join();
  ReportMissingFile(u"Image not found", u"/once/b.jpg");
  ReportMissingFile(u"Image load error", u"/once/a.jpg");
  ReportMissingFile(u"Image not found", u"/once/b.jpg");
  SetMissingFileReporter(nullptr);
  ReportMissingFile(u"Image not found", u"/once/c.jpg");  // the log only
  const std::vector<UString> expected = {u"Image not found: /once/a.jpg", u"Image not found: /once/b.jpg",
                                         u"Image load error: /once/a.jpg"};
  EXPECT_EQ(reported, expected);
  std::vector<UString> logged;
  for (const UString& line : Lines)
    if (line.find(u"/once/") != UString::npos) logged.push_back(line);
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_NE(logged[3].find(u"Image not found: /once/c.jpg"), UString::npos);
}

TEST_F(TLogFixture, StampsTimeAndThreadBeforeTheMessage) {
  Log->Prefix = u"P:";
  Log->ShowTime = true;
  Log->Add(u"hello");
  ASSERT_EQ(Lines.size(), 1u);
  const UString& line = Lines[0];
  ASSERT_EQ(line.substr(0, 3), u"P:[");
  const size_t close = line.find(u"] ");
  ASSERT_NE(close, UString::npos);
  for (size_t i = 3; i < close; ++i) EXPECT_TRUE(line[i] >= u'0' && line[i] <= u'9');
  EXPECT_EQ(line.substr(close), u"] hello");

  Lines.clear();
  Log->ShowTime = false;
  Log->ShowThreadId = true;
  Log->Add(u"m");
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].substr(0, 3), u"P:#");
  const size_t blank = Lines[0].find(u' ');
  EXPECT_GE(blank, 3u + 4u) << "at least four hex digits";
  for (size_t i = 3; i < blank; ++i) {
    const char16_t c = Lines[0][i];
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
  }
  EXPECT_EQ(Lines[0].substr(blank), u" m");
}

TEST_F(TLogFixture, NamedTimersReportElapsedTicks) {
  g_FakeNow = 1000;
  SetTickSource32(FakeSource);
  Log->StartTimer("load");
  g_FakeNow = 1250;
  Log->StopTimer("load");
  Log->StopTimer("load", u"took ", u" ms");
  uint32_t start;
  Log->GetTime(start);
  g_FakeNow = 1300;
  Log->AddTime(u"t=", start);
  SetTickSource32(nullptr);
  EXPECT_EQ(Lines, (std::vector<UString>{u"load: 250 ms.", u"took 250 ms", u"t=50"}));
}

TEST(Log, FloatTextKeepsThePointUnderACommaLocale) {
  std::string why;
  const locale_t german = testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  testing_tools::TGermanNumbers comma(german);
  EXPECT_EQ(FloatToLogText(1.25), u"1.25");
  EXPECT_EQ(FloatToLogText(-3.0), u"-3");
}

TEST_F(TLogFixture, TimeStampCountsFromTheLogStartOnAnInjectedClock) {
  const uint64_t savedStart = LogStartTicks();
  g_FakeNow = 5000;
  SetTickSource32(FakeSource);
  SetLogStartTicks(GetCurrentTicks());
  g_FakeNow = 5000 + 1234;
  Log->Prefix = u"P:";
  Log->ShowTime = true;
  Log->Add(u"hello");
  SetTickSource32(nullptr);
  SetLogStartTicks(savedStart);
  EXPECT_EQ(Lines, std::vector<UString>{u"P:[1234] hello"});
}

TEST_F(TLogFixture, NamedTimersMeasureAcrossTheSignChangeAndTheWrapOfTheClock) {
  struct TCase {
    uint32_t Start, Stop;
    UString Line;
  } cases[] = {
      {0x7FFFFF00u, 0x80000100u, u"t: 512 ms."},  // 24.8 days of uptime
      {0xFFFFFF00u, 0x00000100u, u"t: 512 ms."},  // 49.7 days: the 32-bit clock wraps
      {0x80000000u, 0x80000000u, u"t: 0 ms."},
  };
  SetTickSource32(FakeSource);
  for (const TCase& c : cases) {
    Lines.clear();
    g_FakeNow = c.Start;
    Log->StartTimer("t");
    g_FakeNow = c.Stop;
    Log->StopTimer("t");
    EXPECT_EQ(Lines, std::vector<UString>{c.Line}) << std::hex << c.Start;
  }
  SetTickSource32(nullptr);
}

TEST(Log, FirstGetLogFromSeveralThreadsAtOnceInstallsOneLog) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    FinalizeLog();
    std::atomic<int> ready{0};
    TLog* seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        seen[t] = GetLog();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (TLog* log : seen) ASSERT_EQ(log, GetLog()) << "round " << round;
    EXPECT_EQ(GetLog()->RefCount(), 1);
  }
}

TEST(DebugOutput, AppendsTheNumberUnlessItIsTheMarker) {
  std::vector<std::string> seen;
  SetDebugOutputSink([&](const std::string& Text) { seen.push_back(Text); });
  DebugOutput(u"Count: ", 12);
  DebugOutput(u"Count: ");
  DebugOutput(u"\u00e9\u20ac");
  SetDebugOutputSink({});
  EXPECT_EQ(seen, (std::vector<std::string>{"Count: 12", "Count: ", "\xC3\xA9\xE2\x82\xAC"}));
}

XYL_DECLARE_EXCEPTION(ESampleError, TCommonException);

TEST(Exceptions, DefaultMessageNamesTheClass) {
  EXPECT_STREQ(ESampleError().what(), "Korvane Exception: \"ESampleError\"");
  EXPECT_STREQ(ESampleError("own text").what(), "own text");
  try {
    XYL_ASSERT(1 + 1 == 3, "arithmetic");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "arithmetic");
    EXPECT_EQ(e.Source(), std::string("log_test.cpp"));
    EXPECT_EQ(std::string(e.what()).rfind("arithmetic (log_test.cpp, line ", 0), 0u);
  }
}

}  // namespace
}  // namespace core
