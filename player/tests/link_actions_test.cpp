// The show's links: which addresses reach the desktop's handler and which
// commands reach the guarded launcher.
#include "player/link_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"

namespace player {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// A text that already has the scheme of its type comes back unchanged, letter case included.
// Otherwise the prefix goes in front of the whole text and nothing is stripped, so a path starting
// with a slash ends up with three slashes after "http:".
TEST(PlayerLinks, LinkAddress) {
  struct {
    int32_t Type;
    const char16_t* Text;
    const char16_t* Expected;
  } cases[] = {
      {atWebSite, u"example.org", u"http://example.org"},
      {atWebSite, u"http://example.org", u"http://example.org"},
      {atWebSite, u"https://example.org", u"https://example.org"},
      // Capital letters are the same scheme: no second prefix.
      {atWebSite, u"HTTP://example.org", u"HTTP://example.org"},
      {atWebSite, u"Https://example.org", u"Https://example.org"},
      // Any other scheme becomes a web address, never reaches the handler as it is.
      {atWebSite, u"file:///etc/passwd", u"http://file:///etc/passwd"},
      {atWebSite, u"/home/u/x.desktop", u"http:///home/u/x.desktop"},
      {atMail, u"a@b.c", u"mailto:a@b.c"},
      {atMail, u"mailto:a@b.c", u"mailto:a@b.c"},
      {atMail, u"MAILTO:a@b.c", u"MAILTO:a@b.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkAddress(c.Type, c.Text), c.Expected) << core::UTF16ToUTF8(c.Text);
}

// Stands in for the real runners while it lives, so an accepted link is written down instead of
// opened or started. The runners capture this object, so it has to outlive every link run in the
// test.
struct TRecorder {
  TRecorder() {
    SetLinkRunners({[this](const core::UString& A) {
                      Addresses.push_back(core::UTF16ToUTF8(A));
                      // Reports success to the caller, as a handler that took the address would.
                      return true;
                    },
                    [this](const core::UString& C, const core::UString&) { Commands.push_back(core::UTF16ToUTF8(C)); }});
  }
  // Takes the capturing runners out before the two lists they write to are destroyed.
  ~TRecorder() { SetLinkRunners({}); }
  std::vector<std::string> Addresses, Commands;
};

TEST(PlayerLinks, ProgramsMustBeExecutableRegularFiles) {
  TTempFolder dir;
  WriteAll(dir / "tool", "#!/bin/sh\n");
  ::chmod((dir / "tool").c_str(), 0755);
  WriteAll(dir / "launcher.desktop", "[Desktop Entry]\nExec=touch pwned\n");
  WriteAll(dir / "notes.txt", "x");
  // The folder gets execute permission too, so that permission alone can't be what decides: it
  // must be refused for not being a regular file.
  std::filesystem::create_directories(dir / "folder.exe");
  ::chmod((dir / "folder.exe").c_str(), 0755);
  // Links are judged by what they lead to.
  std::filesystem::create_symlink(dir / "tool", dir / "tool link");
  // The link's own name lacks the ".desktop" ending, so the refusal has to come from its target.
  std::filesystem::create_symlink(dir / "launcher.desktop", dir / "launcher link");
  std::filesystem::create_symlink(dir / "folder.exe", dir / "folder link");
  // The target is never created; making a symbolic link doesn't need it to exist.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  // The program folder handed to both calls below. A bare "tool" is found here, while "sh" is not
  // in it and comes from the search path.
  const core::UString folder = dir("");
  struct {
    core::UString Command;
    bool Accepted;
  } cases[] = {
      {u"\"" + dir("tool link") + u"\" --flag", true},
      {u"\"" + dir("launcher link") + u"\"", false},
      {u"\"" + dir("folder link") + u"\"", false},
      {dir("dangling"), false},
      {folder + u"//tool", true},  // "dir//"
      {dir("folder.exe") + u"/../tool", true},
      {dir("tool") + u" --flag", true},
      {u"tool one two", true},           // a bare name in the program folder
      {u"\"" + dir("tool") + u"\"", true},
      {u"sh -c x", true},                // a bare name on the search path
      {dir("launcher.desktop"), false},  // the desktop would run it
      {dir("notes.txt"), false},         // a document
      {dir("folder.exe"), false},        // a folder
      {dir("missing"), false},
      {u"", false},
      {dir("tool") + u", " + dir("launcher.desktop"), false},  // more than one command
  };
  // Must exist before the first link is run, or the accepted commands would really start.
  TRecorder recorder;
  for (const auto& c : cases) {
    core::UString why;
    // An empty answer means the command was refused. The same verdict is then expected from
    // RunLinkAction, so the check and the launch can't drift apart.
    EXPECT_EQ(!ProgramOfCommand(c.Command, folder, why).empty(), c.Accepted) << core::UTF16ToUTF8(c.Command);
    for (int32_t type : {atRunProgram, atRunProgramAndExit}) {
      // Counted afresh for each run: an accepted command adds exactly one entry and a refused one
      // none. The seven accepted rows, run with both types, leave 14 entries.
      const size_t before = recorder.Commands.size();
      EXPECT_EQ(RunLinkAction(type, c.Command, folder, 0), c.Accepted) << core::UTF16ToUTF8(c.Command);
      EXPECT_EQ(recorder.Commands.size(), before + (c.Accepted ? 1 : 0));
    }
  }
  EXPECT_TRUE(recorder.Addresses.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(PlayerLinks, AddressesGoToTheHandlerAsOneArgument) {
  TRecorder recorder;
  // The space stays as it is and doesn't split the address: the recorder gets a single entry, with
  // the capital scheme kept.
  EXPECT_TRUE(RunLinkAction(atWebSite, u"HTTP://x.org/a b", {}, 0));
  EXPECT_TRUE(RunLinkAction(atMail, u"a@b.c", {}, 0));
  // A type that is refused; the checks below show that it reached neither runner.
  EXPECT_FALSE(RunLinkAction(7, u"x", {}, 0));
  // The mail address arrives with its prefix already added, so the scheme is completed before the
  // handler is called.
  EXPECT_EQ(recorder.Addresses, (std::vector<std::string>{"HTTP://x.org/a b", "mailto:a@b.c"}));
  EXPECT_TRUE(recorder.Commands.empty());
}

}  // namespace
}  // namespace player
