#include "text/font_thread.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/case_folding.h"
#include "core/utf8.h"
#include "text/tests/run_command.h"
#include "text/win_font_thread.h"

namespace text {
namespace {

using test_support::RunCommand;

std::vector<core::UString> Strings(core::TStringList* List) {
  std::vector<core::UString> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(List->GetString(i));
  return out;
}

core::TRef<TFontThread> StartFontThread() {
  TCreateFontThreadFunc create = CreateFontThread.load();
  EXPECT_NE(create, nullptr);
  return core::TRef<TFontThread>::Adopt(create());
}

// The thread's names are the distinct first names of `fc-list : family`
// (cut to 31 characters; a name listed twice in other letter cases once), in
// case-insensitive order.
TEST(TextThreads, FontThreadListsTheFirstNamesOfFcList) {
  core::TRef<TFontThread> thread = StartFontThread();
  ASSERT_TRUE(thread);
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  const int32_t count = thread->GetFontNames(names.Get(), false, true);
  EXPECT_EQ(count, names->GetCount());

  std::set<core::UString> expected;  // folded
  std::istringstream lines(RunCommand("fc-list : family"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '@') continue;
    const core::UString first = core::UTF8ToUTF16(line.substr(0, line.find(','))).substr(0, 31);
    expected.insert(core::FoldCase(first, 1, int32_t(first.size())));
  }
  ASSERT_FALSE(expected.empty());
  std::set<core::UString> got;
  for (const core::UString& name : Strings(names.Get()))
    got.insert(core::FoldCase(name, 1, int32_t(name.size())));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(size_t(count), expected.size());
  const std::vector<core::UString> listed = Strings(names.Get());
  for (size_t i = 1; i < listed.size(); ++i)
    EXPECT_LT(core::CompareStrings(listed[i - 1], listed[i], true), 0) << core::UTF16ToUTF8(listed[i]);

  // A second call gives the same names again.
  core::TRef<core::TStringList> again = core::New<core::TStringList>();
  EXPECT_EQ(thread->GetFontNames(again.Get(), false, true), count);
  EXPECT_EQ(Strings(again.Get()), listed);
  thread->Stop();
  EXPECT_EQ(thread->State(), core::TActiveMonitor::stDone);
}

TEST(TextThreads, FontThreadFilters) {
  core::TRef<TFontThread> thread = StartFontThread();
  core::TRef<core::TStringList> all = core::New<core::TStringList>();
  core::TRef<core::TStringList> proportional = core::New<core::TStringList>();
  const int32_t total = thread->GetFontNames(all.Get(), false, true);
  const int32_t scalable = thread->GetFontNames(proportional.Get(), true, false);
  thread->Stop();
  EXPECT_GT(total, scalable);
  EXPECT_GE(all->IndexOf(u"DejaVu Sans Mono"), 0);
  EXPECT_GE(all->IndexOf(u"Liberation Mono"), 0);
  EXPECT_EQ(proportional->IndexOf(u"DejaVu Sans Mono"), -1);
  EXPECT_EQ(proportional->IndexOf(u"Liberation Mono"), -1);
  EXPECT_GE(proportional->IndexOf(u"DejaVu Sans"), 0);
  EXPECT_GE(proportional->IndexOf(u"Liberation Serif"), 0);
  // The list stays readable after the worker ended.
  core::TMonitorLock lock(*thread);
  ASSERT_NE(thread->FontList(), nullptr);
  EXPECT_EQ(thread->FontList()->GetCount(), total);
  for (int32_t i = 0; i < total; ++i) EXPECT_NE(thread->FontList()->GetObject(i), nullptr);
}

TEST(TextThreads, FontThreadStopsDuringTheWarmUp) {
  core::TRef<TFontThread> thread = StartFontThread();
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  ASSERT_GT(thread->GetFontNames(names.Get(), false, true), 10);
  const auto start = std::chrono::steady_clock::now();
  thread->Stop();
  EXPECT_EQ(thread->State(), core::TActiveMonitor::stDone);
  // At most one more sample element after the stop flag: far below the whole warm-up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  core::TRef<core::TStringList> after = core::New<core::TStringList>();
  EXPECT_EQ(thread->GetFontNames(after.Get(), false, true), names->GetCount());
}

TEST(TextThreads, FontThreadReleasedWhileWorking) {
  // The worker keeps the thread alive until it ends on its own.
  for (int i = 0; i < 3; ++i) StartFontThread();
  EXPECT_EQ(core::WaitForActiveThreads(60000), 0);
}

// An empty font configuration (no font at all): the list comes, empty, at once.
TEST(TextThreads, FontThreadWithoutFonts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char path[] = "/tmp/xyl_no_fonts_XXXXXX";
        const int fd = mkstemp(path);
        const char config[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        bool ok = fd >= 0 && write(fd, config, sizeof config - 1) == ssize_t(sizeof config - 1);
        if (fd >= 0) close(fd);
        setenv("FONTCONFIG_FILE", path, 1);
        {
          core::TRef<TFontThread> thread = StartFontThread();
          core::TRef<core::TStringList> names = core::New<core::TStringList>();
          ok = ok && thread->GetFontNames(names.Get(), false, true) == 0 && names->GetCount() == 0;
          thread->Stop();
          ok = ok && thread->State() == core::TActiveMonitor::stDone;
        }
        unlink(path);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The process ends while the worker still builds its sample elements and the
// owner never stopped it (it let go of the thread, which the worker keeps
// alive): the exit is clean.
TEST(TextThreads, ExitWithTheFontThreadWorking) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        core::TRef<TFontThread> thread = StartFontThread();
        core::TRef<core::TStringList> names = core::New<core::TStringList>();
        const bool ok = thread->GetFontNames(names.Get(), false, true) > 10 &&
                        thread->State() == core::TActiveMonitor::stRunning;
        thread = nullptr;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A thread whose worker publishes its list late, several times over, while
// readers on other threads wait for it and read it.
class TLateFontThread : public TFontThread {
 public:
  void AfterConstruction() override {
    TFontThread::AfterConstruction();
    StartThread(TWorkMethod::Of<&TLateFontThread::Work>(this), false);
  }

 private:
  void Work() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    for (int32_t round = 0; round < 20; ++round) {
      list->ClearAll(true);
      for (int32_t i = 0; i < 50; ++i) {
        const core::UString name =
            u"Font" + core::UString(1, char16_t(u'A' + i % 26)) + core::UString(1, char16_t(u'0' + i / 26));
        list->AddObject(name, core::Create<TFontInfo>(name, i % 3 != 0, i % 5 == 0));
      }
      SetFontNames(list.Get());
    }
    list->ClearAll(true);
  }
};

TEST(TextThreads, ReadersWaitForALateListAndFilterIt) {
  core::TRef<TFontThread> thread = core::New<TLateFontThread>();
  // Of 50: usable unless i % 3 == 0 (17 not); fixed pitch when i % 5 == 0 (10).
  // Usable and not fixed: i % 3 != 0 and i % 5 != 0 -> 50 - 17 - 10 + 4 = 27.
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        core::TRef<core::TStringList> all = core::New<core::TStringList>();
        core::TRef<core::TStringList> usable = core::New<core::TStringList>();
        if (thread->GetFontNames(all.Get(), false, true) != 50) ++failures;
        if (thread->GetFontNames(usable.Get(), true, false) != 27 || usable->GetCount() != 27) ++failures;
      }
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  thread->Stop();
}

// A thread whose worker never started answers at once instead of waiting for
// a list that cannot come.
TEST(FontThread, WithoutWorkerAnswersAtOnce) {
  core::TRef<TFontThread> thread = core::New<TFontThread>();
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  EXPECT_EQ(thread->GetFontNames(names.Get(), false, true), 0);
  EXPECT_EQ(names->GetCount(), 0);
  thread->Stop();
}

TEST(FontThread, SetFontNamesAndFilters) {
  core::TRef<TFontThread> thread = core::New<TFontThread>();
  core::TRef<core::TStringList> source = core::New<core::TStringList>();
  struct {
    const char16_t* Name;
    bool Usable, Fixed, HasInfo;
  } entries[] = {
      {u"Outline", true, false, true},    {u"Raster", false, false, true},  {u"Mono", true, true, true},
      {u"RasterMono", false, true, true}, {u"NoInfo", false, false, false},
  };
  for (const auto& e : entries)
    source->AddObject(e.Name, e.HasInfo ? core::Create<TFontInfo>(e.Name, e.Usable, e.Fixed) : nullptr);
  thread->SetFontNames(source.Get());
  source->ClearAll(true);  // the thread holds references of its own
  struct {
    bool OnlyUsable, WithFixed;
    std::vector<core::UString> Names;
  } cases[] = {
      {false, true, {u"Outline", u"Raster", u"Mono", u"RasterMono", u"NoInfo"}},
      {true, true, {u"Outline", u"Mono", u"NoInfo"}},
      {false, false, {u"Outline", u"Raster", u"NoInfo"}},
      {true, false, {u"Outline", u"NoInfo"}},
  };
  for (const auto& c : cases) {
    core::TRef<core::TStringList> names = core::New<core::TStringList>();
    EXPECT_EQ(thread->GetFontNames(names.Get(), c.OnlyUsable, c.WithFixed), int32_t(c.Names.size()));
    EXPECT_EQ(Strings(names.Get()), c.Names) << c.OnlyUsable << c.WithFixed;
  }
  // A second list replaces the first.
  source->Add(u"Only");
  thread->SetFontNames(source.Get());
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  EXPECT_EQ(thread->GetFontNames(names.Get(), true, false), 1);
  EXPECT_EQ(thread->GetFontNames(nullptr, true, false), 0);
}

TEST(FontThread, FamiliesAreListedOnceWithoutAtNames) {
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  names->SetIgnoreCase(true);
  names->SetSorted(true);
  AddFontFamilies(names.Get());
  const int32_t count = names->GetCount();
  ASSERT_GT(count, 0);
  AddFontFamilies(names.Get());  // every family again: none is added twice
  EXPECT_EQ(names->GetCount(), count);
  for (const core::UString& name : Strings(names.Get())) {
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name[0], u'@');
    EXPECT_LE(name.size(), 31u);
  }
  names->ClearAll(true);
}

TEST(FontThread, SizeForHeight) {
  // Measured heights by size, in order of the calls.
  struct {
    const char* Name;
    float Size;
    int32_t Height;
    std::vector<int32_t> Measured;
    double Expected;
  } cases[] = {
      {"20 px at 9, asked for 22: 9.9", 9, 22, {20, 22}, 9.9f},
      {"then 23 px: 1/22 of a point off", 9, 22, {20, 23}, double(9.9f) - 1.0 / 22},
      {"0 at first: measured once more", 9, 22, {0, 20, 21}, 9.9f},
      {"0 twice: the size stays", 9, 22, {0, 0}, 9},
      {"asked for 0 px: the size stays", 9, 0, {}, 9},
      {"asked for a negative height", 9, -5, {}, 9},
  };
  for (const auto& c : cases) {
    TFontParams font;
    font.Name = u"DejaVu Sans";
    font.Size = c.Size;
    size_t calls = 0;
    const double size = SizeForHeight(font, c.Height, [&](const TFontParams&) {
      return calls < c.Measured.size() ? c.Measured[calls++] : (++calls, 0);
    });
    EXPECT_TRUE(std::isfinite(size)) << c.Name;
    EXPECT_NEAR(size, c.Expected, 1e-5) << c.Name;
    EXPECT_EQ(calls, c.Measured.size()) << c.Name;
  }
  // Sizes and heights of any value: a finite size in float range whenever the
  // font's own size is finite, whatever the measurements say.
  const float kHuge = std::numeric_limits<float>::max();
  struct {
    const char* Name;
    float Size;
    int32_t Height;
    std::vector<int32_t> Measured;
  } hostile[] = {
      {"huge size, tiny measure, huge height", kHuge, INT32_MAX, {1, 1}},
      {"huge height", 9, INT32_MAX, {1, 1}},
      {"negative measure", 9, 22, {-5, -5}},
      {"huge measure", 9, 22, {INT32_MAX, INT32_MAX}},
      {"second measure huge", kHuge, 22, {1, INT32_MAX}},
  };
  for (const auto& c : hostile) {
    TFontParams font;
    font.Size = c.Size;
    size_t calls = 0;
    const double size = SizeForHeight(font, c.Height, [&](const TFontParams& F) {
      EXPECT_TRUE(std::isfinite(F.Size)) << c.Name;
      return calls < c.Measured.size() ? c.Measured[calls++] : 0;
    });
    EXPECT_TRUE(std::isfinite(size)) << c.Name;
    EXPECT_LE(std::fabs(size), double(kHuge)) << c.Name;
  }
  // A real font: at most 22 pixels high, and not much less.
  TFontParams font = MakeFontParams(u"DejaVu Sans", 9, 0, {}, {}, true);
  font.Size = float(SizeForHeight(font, 22));
  TFontMetrics metrics;
  GetFontParamsMetrics(metrics, font);
  EXPECT_LE(metrics.Height, 22);
  EXPECT_GE(metrics.Height, 20);
}

}  // namespace
}  // namespace text
