#include "platform/window/message_box.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace platform {
namespace {

// The box's text: CR, CR LF and LF each break a line once; a text of more
// lines than a box shows keeps its first ones and ends in an ellipsis line.
TEST(MessageBoxes, TextBreaksLinesAndIsCutToWhatABoxShows) {
  std::u16string many, shown;
  for (int i = 0; i < 10000; ++i) many += u"line\r";
  for (size_t i = 0; i < kMessageBoxMaxLines; ++i) shown += u"line\n";
  shown += u"\u2026";
  std::u16string exact, exactShown;
  for (size_t i = 0; i < kMessageBoxMaxLines; ++i) {
    exact += (i ? u"\r\n" : u"") + std::u16string(u"x");
    exactShown += (i ? u"\n" : u"") + std::u16string(u"x");
  }
  const struct {
    std::u16string Text, Shown;
  } cases[] = {
      {u"a\rb", u"a\nb"},
      {u"a\r\nb", u"a\nb"},
      {u"a\nb", u"a\nb"},
      {u"a\r\rb", u"a\n\nb"},
      {u"", u""},
      {exact, exactShown},
      {many, shown},
  };
  for (const auto& c : cases) EXPECT_TRUE(MessageBoxText(c.Text) == c.Shown) << c.Text.size();
}

TEST(MessageBoxes, ButtonsDefaultAndEscapeOfEachType) {
  struct TCase {
    uint32_t Type;
    std::vector<int32_t> Buttons;
    int32_t Default, Escape;
  };
  const TCase cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDNO, IDNO},  // beyond the row: the last
      {MB_RETRYCANCEL | MB_DEFBUTTON2, {IDRETRY, IDCANCEL}, IDCANCEL, IDCANCEL},
      {0xE, {IDOK}, IDOK, IDOK},  // unknown buttons: OK
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(MessageBoxButtons(c.Type), c.Buttons) << std::hex << c.Type;
    EXPECT_EQ(MessageBoxDefault(c.Type), c.Default) << std::hex << c.Type;
    EXPECT_EQ(MessageBoxEscape(c.Type), c.Escape) << std::hex << c.Type;
  }
  EXPECT_STREQ(MessageBoxLabel(IDNO), "No");
}

// Without a window system nobody could answer: the default button does, and
// the text is logged.
TEST(MessageBoxes, WithoutAWindowSystemTheDefaultButtonAnswers) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, u"Save the changes?", u"Xylomar", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox(0x7FFFFFF0, u"Done", u"Xylomar", MB_OK), IDOK);  // an owner that does not exist
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Xylomar: Save the changes? [No]"), std::string::npos) << log;
  EXPECT_NE(log.find("Xylomar: Done [OK]"), std::string::npos) << log;
}

// The X window of a top-level window named Name (made by another
// connection), 0 when none shows within about 20 s.
unsigned long FindTopLevelByName(const std::string& DisplayName, const std::string& Name) {
  Display* d = XOpenDisplay(DisplayName.c_str());
  if (!d) return 0;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  unsigned long found = 0;
  for (int attempt = 0; attempt < 400 && !found; ++attempt) {
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(d, children[i], netName, 0, 256, False, AnyPropertyType, &type, &format, &items,
                               &after, &value) == Success &&
            value) {
          if (std::string(reinterpret_cast<char*>(value), items) == Name) found = children[i];
          XFree(value);
        }
      }
      if (children) XFree(children);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(d);
  return found;
}

// A real box on an X server: Return chooses the default button, Escape the
// cancelling one.
TEST(MessageBoxes, OnAnXServerTheBoxWaitsForItsKeys) {
  testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(StartSdlBackend());
  struct TCase {
    const char16_t* Caption;
    const char* Name;
    uint32_t Type;
    const char* Key;
    int32_t Answer;
  };
  const TCase cases[] = {
      {u"First box", "First box", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, "Return", IDNO},
      {u"Second box", "Second box", MB_OKCANCEL | MB_ICONERROR, "Escape", IDCANCEL},
      {u"Third box", "Third box", MB_YESNOCANCEL, "Return", IDYES},
  };
  for (const TCase& c : cases) {
    std::atomic<bool> found{false}, answered{false};
    std::thread tool([&] {
      // The box forks its own process as it opens; a fork while this thread
      // holds the sanitizer's allocator lock leaves the child waiting for it
      // for good. This thread allocates nothing until that fork is long done.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const unsigned long box = FindTopLevelByName(server.Display(), c.Name);
      found.store(box != 0);
      const std::string command = "DISPLAY=" + server.Display() + " xdotool windowfocus --sync " +
                                  std::to_string(box) + " sleep 0.2 key " + c.Key + " >/dev/null 2>&1";
      // On a loaded machine the key can come before the box reads its keys:
      // it is pressed again (about every 2 s) until the box answers.
      for (int attempt = 0; box && attempt < 30 && !answered.load(); ++attempt) {
        if (std::system(command.c_str()) != 0) continue;
        for (int wait = 0; wait < 20 && !answered.load(); ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const int32_t answer = MessageBox(0, u"Is this the question?", c.Caption, c.Type);
    answered.store(true);
    tool.join();
    EXPECT_TRUE(found.load()) << c.Name;
    EXPECT_EQ(answer, c.Answer) << c.Name;
  }
  StopSdlBackend();
}

}  // namespace
}  // namespace platform
