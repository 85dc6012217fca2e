// Icon locations of drives, folders and file types, and what they read of
// folder description files and the registry.
#include "gui/core/win_icon_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/raster/bitmap.h"
#include "gui/core/icon_theme.h"
#include "gui/core/registry.h"
#include "os/drives.h"
#include "os/path_strings.h"

namespace gui {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// Paths are UTF-8 for the file system calls of the tests and UTF-16 for the functions under test;
// this is the step between them.
core::UString WinIconUtilsU(const std::string& S) { return core::UTF8ToUTF16(S); }
core::UString Sys(int32_t Id) { return SystemIconLocation(Id); }

// Gives the command's standard output without its trailing line ends. The exit status is not
// looked at and a command that cannot be started gives an empty text, so callers have to notice
// missing lines themselves.
std::string WinIconUtilsOutput(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Puts home, configuration, user data and both registry stores into a temporary folder, so that
// the results do not depend on the user's own settings. Programs started by a test inherit the
// same environment.
class IconLocations : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", Temp.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Temp.Native("config").c_str(), 1);
    setenv("XDG_DATA_HOME", Temp.Native("data").c_str(), 1);
    // Without this variable the standard system data folders apply, which is where the shared MIME
    // database is found.
    unsetenv("XDG_DATA_DIRS");
    std::filesystem::create_directories(Temp.Native("config"));
    SetRegistryStoreFiles(WinIconUtilsU(Temp.Native("user.ini")), WinIconUtilsU(Temp.Native("machine.ini")));
    // The resets come after the variables and store files are set, so nothing read under the
    // earlier settings is kept.
    ResetDesktopIconData();
    ResetFileTypeIconCache();
  }
  void TearDown() override {
    os::DriveAPI()->MountTable.clear();
    SetRegistryStoreFiles(u"", u"");
    ResetFileTypeIconCache();
    // The environment is restored before the desktop data is reset. The other way round, data
    // could be read again while the variables still point into the temporary folder.
    Saved.Restore();
    ResetDesktopIconData();
  }
  // The classes root of the machine's store as Keys (path, default value) say.
  void ClassesRoot(const std::vector<std::pair<core::UString, core::UString>>& Keys) {
    std::remove(Temp.Native("machine.ini").c_str());
    std::remove(Temp.Native("machine_src.ini").c_str());
    // The keys are written through HKEY_CURRENT_USER, so a scratch file takes the place of the
    // user's store for now. Renamed afterwards, the same file serves as the machine's store.
    SetRegistryStoreFiles(WinIconUtilsU(Temp.Native("machine_src.ini")), WinIconUtilsU(Temp.Native("machine.ini")));
    {
      // The registry object is released at the end of this block, before its file is renamed.
      core::TRef<TRegistry> r = CreateRegistry();
      for (const auto& [path, value] : Keys) {
        HKEY key = 0;
        ASSERT_TRUE(r->CreateKey(HKEY_CURRENT_USER, u"SOFTWARE\\Classes\\" + path, KEY_ALL_ACCESS, key));
        // CreateKey hands the key out instead of keeping it, so it is put into the object by hand
        // for RegWriteString and RegClose to work on.
        r->Key = key;
        r->Opened = 1;
        // An empty value leaves the key without a default value, which is how an extension without
        // a class is set up.
        if (!value.empty()) {
          ASSERT_TRUE(RegWriteString(r.Get(), u"", value));
        }
        RegClose(r.Get());
      }
    }
    // The result is ignored on purpose of the empty case: if no keys were given and no file was
    // written, the rename fails and machine.ini stays absent, having been removed above.
    std::rename(Temp.Native("machine_src.ini").c_str(), Temp.Native("machine.ini").c_str());
    SetRegistryStoreFiles(WinIconUtilsU(Temp.Native("user.ini")), WinIconUtilsU(Temp.Native("machine.ini")));
    ResetFileTypeIconCache();
  }
  // Drops the function's return value and gives only the location.
  core::UString PathIcon(const std::string& Native) {
    core::UString location;
    Utils->GetPathIconLocation(location, WinIconUtilsU(Native));
    return location;
  }

  TTempFolder Temp;
  core::TRef<TWinIconUtils> Utils = core::New<TWinIconUtils>();
  // Takes its copy of the variables when the fixture is constructed, which is before SetUp changes
  // them.
  const core::test_support::TSavedEnvironment Saved{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
};

TEST_F(IconLocations, DrivesByTheirKind) {
  for (const char* d : {"disk2", "floppy", "cd", "ram", "smb"}) std::filesystem::create_directories(Temp.Native(d));
  // A mount table in the usual layout of device, mount point, file system type and options. The
  // devices are invented; only the mount points have to match the roots asked for below.
  WriteAll(Temp.Native("mounts"), "/dev/sda1 / ext4 rw 0 0\n"
                                  "/dev/sdc1 " + Temp.Native("disk2") + " ext4 rw 0 0\n"
                                  "/dev/fd0 " + Temp.Native("floppy") + " vfat rw 0 0\n"
                                  "/dev/sr0 " + Temp.Native("cd") + " iso9660 ro 0 0\n"
                                  "tmpfs /mnt/ram tmpfs rw 0 0\n"
                                  "//srv/share " + Temp.Native("smb") + " cifs rw 0 0\n");
  os::DriveAPI()->MountTable = WinIconUtilsU(Temp.Native("mounts"));
  // Roots are given with and without a closing separator, and both forms must work. The last one
  // lies below the mounted "/" but is no mount point itself, so it gets -75 and not the icon of
  // the drive that contains it.
  const struct {
    core::UString Root;
    int32_t Id;
  } cases[] = {
      {u"/", -36},
      {WinIconUtilsU(Temp.Native("disk2/")), -32},
      {WinIconUtilsU(Temp.Native("floppy")), -35},
      {WinIconUtilsU(Temp.Native("cd/")), -30},
      {u"/mnt/ram/", -34},
      {WinIconUtilsU(Temp.Native("smb/")), -33},
      {u"\\\\srv\\share", -143},
      {u"\\\\srv\\share\\", -143},
      {WinIconUtilsU(Temp.Native("nowhere/")), -75},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDriveIconLocation(c.Root), Sys(c.Id)) << core::UTF16ToUTF8(c.Root);
  // Roots go by their drive; a mount point that is not a root is a folder.
  EXPECT_EQ(PathIcon("/"), Sys(-36));
  EXPECT_EQ(PathIcon("\\\\srv\\share"), Sys(-143));
  // The same mount point gave the drive icon -30 when asked as a drive root. Asked as a path
  // without the closing slash it is an ordinary folder.
  EXPECT_EQ(PathIcon(Temp.Native("cd")), Sys(-4));
  core::UString location;
  EXPECT_TRUE(Utils->GetFolderIconLocation(u"/", location));
  EXPECT_EQ(location, Sys(-36));
}

TEST_F(IconLocations, DesktopIniOfACustomisedFolder) {
  // IconResource wins over IconFile when both are there. An index is appended only if the file
  // names one, so index 0 gives "x.ico,0" and no index gives "x.ico". A folder that is still
  // writable is not treated as customised, and its file is ignored.
  const struct {
    const char* Folder;
    const char* Ini;
    bool ReadOnly;
    core::UString Expected;
  } cases[] = {
      {"both", "[.ShellClassInfo]\r\nIconFile=x.ico\r\nIconIndex=3\r\nIconResource=lib.dll,-7\r\n", true,
       u"lib.dll,-7"},
      {"file", "[.ShellClassInfo]\r\nIconFile=x.ico\r\nIconIndex=0\r\n", true, u"x.ico,0"},
      {"noindex", "[.ShellClassInfo]\r\nIconFile=x.ico\r\n", true, u"x.ico"},
      {"writable", "[.ShellClassInfo]\r\nIconFile=x.ico\r\nIconIndex=0\r\n", false, Sys(-4)},
      {"empty", "[.ShellClassInfo]\r\nIconIndex=2\r\n", true, Sys(-4)},
      {"other", "[Other]\r\nIconFile=x.ico\r\n", true, Sys(-4)},
  };
  for (const auto& c : cases) {
    const std::string folder = Temp.Native(c.Folder);
    std::filesystem::create_directories(folder);
    WriteAll(folder + "/desktop.ini", c.Ini);
    // Must follow the writing of desktop.ini, since an ordinary user cannot create a file in a
    // folder without write permission.
    if (c.ReadOnly) ::chmod(folder.c_str(), 0555);
  }
  for (const auto& c : cases) {
    const std::string folder = Temp.Native(c.Folder);
    EXPECT_EQ(PathIcon(folder), c.Expected) << c.Folder;
    core::UString location;
    // The function answers true only if the icon is the folder's own. When it answers false the
    // location is still filled, with the plain folder icon.
    EXPECT_EQ(Utils->GetFolderIconLocation(WinIconUtilsU(folder), location), c.Expected != Sys(-4)) << c.Folder;
    EXPECT_EQ(location, c.Expected) << c.Folder;
    core::TRef<ini::TIniFile> ini;
    // Depends on the read-only mark and the file, not on its content: the folders "empty" and
    // "other" have a desktop.ini although it yields no icon.
    EXPECT_EQ(HasDesktopIni(WinIconUtilsU(folder), ini), c.ReadOnly) << c.Folder;
  }
  // The class's DefaultIcon when only the CLSID is named.
  ClassesRoot({{u"CLSID\\{1234}\\DefaultIcon", u"clsid.dll,4"}});
  const std::string clsid = Temp.Native("clsid");
  std::filesystem::create_directories(clsid);
  WriteAll(clsid + "/desktop.ini", "[.ShellClassInfo]\nCLSID={1234}\n");
  ::chmod(clsid.c_str(), 0555);
  // The icon is found in two steps: the CLSID in desktop.ini names a class, and that class's
  // DefaultIcon key in the registry holds the location.
  EXPECT_EQ(PathIcon(clsid), u"clsid.dll,4");
  // Write permission is given back so that the temporary folder's contents can be deleted.
  for (const auto& c : cases) ::chmod(Temp.Native(c.Folder).c_str(), 0755);
  ::chmod(clsid.c_str(), 0755);
}

// desktop.ini files as the other system writes them: UTF-16 LE after its
// mark when they hold more than ASCII, or UTF-8 after its mark.
TEST_F(IconLocations, DesktopIniInTheEncodingsItIsWrittenIn) {
  const core::UString text =
      u"[.ShellClassInfo]\r\nIconResource=C:\\Bilder\\\u00C4rger.ico,0\r\nLocalizedResourceName=Fotos f\u00FCr Oma\r\n";
  // Starts with the two bytes of the little-endian mark.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first: U+00C4 becomes C4 00, and an ASCII letter is followed by a zero byte. That
    // is why the bytes are kept in a std::string, which carries its length, and not in a C string.
    utf16 += char(c & 0xFF);
    utf16 += char(c >> 8);
  }
  const struct {
    const char* Folder;
    std::string Bytes;
  } cases[] = {{"utf16", utf16}, {"utf8", "\xEF\xBB\xBF" + core::UTF16ToUTF8(text)}};
  for (const auto& c : cases) {
    const std::string folder = Temp.Native(c.Folder);
    std::filesystem::create_directories(folder);
    WriteAll(folder + "/desktop.ini", c.Bytes);
    ::chmod(folder.c_str(), 0555);
    core::UString location, name;
    // Both encodings hold the same text, so the icon and the name must come out the same, with
    // their non-ASCII letters intact.
    EXPECT_TRUE(Utils->GetFolderInfo(WinIconUtilsU(folder), location, name)) << c.Folder;
    EXPECT_EQ(location, u"C:\\Bilder\\\u00C4rger.ico,0") << c.Folder;
    EXPECT_EQ(name, u"Fotos f\u00FCr Oma") << c.Folder;
    ::chmod(folder.c_str(), 0755);
  }
}

TEST_F(IconLocations, ALocalizedNameComesFromTheStringTableOfAProgram) {
  const std::string dir = Temp.Native("pe");
  std::filesystem::create_directories(dir);
  // String tables are stored in blocks of 16. Id 21790 is entry 14 of its block (16 * 1361 =
  // 21776) and 21791 is entry 15, the last one, while 5 lies in the very first block.
  WriteAll(dir + "/names.rc", "STRINGTABLE\nBEGIN\n  21790 \"Holiday Pictures\"\n  21791 \"Second\"\n  5 \"Five\"\nEND\n");
  // Builds a real resource library with the MinGW tools, which must be installed. The two commands
  // are joined so that a failure of either gives a non-zero status and ends the test here.
  ASSERT_EQ(std::system(("cd '" + dir + "' && x86_64-w64-mingw32-windres --preprocessor=cpp -i names.rc -o names.o && "
                         "x86_64-w64-mingw32-ld -shared -e 0 -o names.dll names.o")
                            .c_str()),
            0);
  const std::string dll = dir + "/names.dll";
  core::UString text;
  EXPECT_TRUE(ReadPEStringResource(WinIconUtilsU(dll), 21790, text));
  EXPECT_EQ(text, u"Holiday Pictures");
  EXPECT_TRUE(ReadPEStringResource(WinIconUtilsU(dll), 21791, text));
  EXPECT_EQ(text, u"Second");
  EXPECT_TRUE(ReadPEStringResource(WinIconUtilsU(dll), 5, text));
  EXPECT_EQ(text, u"Five");
  // 21792 would open the next block, which the library does not have. Id 7 below is the other way
  // to miss: its block exists because of string 5, but its entry is empty.
  EXPECT_FALSE(ReadPEStringResource(WinIconUtilsU(dll), 21792, text));
  EXPECT_FALSE(ReadPEStringResource(WinIconUtilsU(dll), 7, text));
  // Only a value that starts with "@" is a reference, in the form of a file, a comma and a
  // negative id. A reference that cannot be resolved gives an empty name, not its raw text.
  const struct {
    std::string Value;
    core::UString Expected;
  } cases[] = {
      {"@" + dll + ",-21790", u"Holiday Pictures"},
      {"Plain Name", u"Plain Name"},
      {"@" + dll + ",21790", u""},           // not a negative id
      {"@" + dll + ",-21790,x", u""},        // three parts
      {"@" + dll, u""},                      // no id
      {"@" + dir + "/none.dll,-21790", u""},  // no such file
      {"@" + dir + "/names.rc,-21790", u""},  // not a program
  };
  const std::string folder = Temp.Native("named");
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    ::chmod(folder.c_str(), 0755);
    WriteAll(folder + "/desktop.ini", "[.ShellClassInfo]\nLocalizedResourceName=" + c.Value + "\n");
    ::chmod(folder.c_str(), 0555);
    core::UString location, name;
    // The return value speaks of the icon alone. It is false here even in the rows where a name is
    // found, because none of these files names an icon.
    EXPECT_FALSE(Utils->GetFolderInfo(WinIconUtilsU(folder), location, name));
    EXPECT_EQ(name, c.Expected) << c.Value;
    EXPECT_EQ(location, Sys(-4));
  }
  ::chmod(folder.c_str(), 0755);
  core::UString name;
  EXPECT_FALSE(GetFolderDisplayName(WinIconUtilsU(Temp.Native("pe")), name));
  // A folder without a description is called by the last part of its path.
  EXPECT_EQ(name, u"pe");
}

TEST_F(IconLocations, FileTypesByTheClassesRoot) {
  // An extension's default value names a class, and the class's DefaultIcon holds the location.
  // The keys cover the ways this chain can end: .q3 has no class but its own DefaultIcon, and .q5
  // names a class that does not exist.
  ClassesRoot({{u".q1", u"q1file"},
               {u"q1file\\DefaultIcon", u"\"C:\\Icons\\q.ico\",1"},
               {u".q2", u"q2file"},
               {u"q2file\\DefaultIcon", u"shell32.dll,5"},
               {u".q3", u""},
               {u".q3\\DefaultIcon", u"/opt/q3.png"},
               {u".q4", u"q4file"},
               {u"q4file\\DefaultIcon", u"\"quoted.ico\""},
               {u".q5", u"noclass"},
               {u".q6", u"q6file"},
               {u"q6file\\DefaultIcon", u"x"}});
  // Quotes around the file are removed and the index is kept, as for .q1. A file name without a
  // folder is placed in the system folder, as for .q2. Extensions match in either case, and an
  // extension without an icon gives an empty text.
  const struct {
    const char16_t* Ext;
    core::UString Expected;
  } cases[] = {
      {u".q1", u"C:\\Icons\\q.ico,1"},
      {u".Q1", u"C:\\Icons\\q.ico,1"},
      {u".q2", u"%SystemRoot%\\system32\\shell32.dll,5"},
      {u".q3", u"/opt/q3.png"},
      {u".q4", u"%SystemRoot%\\system32\\quoted.ico"},
      {u".q5", u""},
      {u".q6", u"x"},  // one character: answered as it is
      {u".abc", u""},
      {u".exe", Sys(-15)},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils->GetFileTypeIconLocation(c.Ext), c.Expected) << core::UTF16ToUTF8(c.Ext);
  // By path, with the document icon where the type has none.
  EXPECT_EQ(PathIcon("/some/where/file.q2"), u"%SystemRoot%\\system32\\shell32.dll,5");
  // The lookup by extension gives an empty text for .abc; the lookup by path turns that into the
  // general document icon, so callers with a path get something to show.
  EXPECT_EQ(PathIcon("/some/where/file.abc"), Sys(-2));
  EXPECT_EQ(GetPathFileTypeIconLocation(u"/x/y.abc"), Sys(-2));
  // The cache keeps what was read: a changed registry is not seen.
  ClassesRoot({{u".q1", u"other"}, {u"other\\DefaultIcon", u"/new.png"}});
  EXPECT_EQ(Utils->GetFileTypeIconLocation(u".q1"), u"/new.png");  // the cache was reset
  // With no keys the class of the step before is gone as well, and the answer is empty again.
  ClassesRoot({});
  EXPECT_EQ(Utils->GetFileTypeIconLocation(u".q1"), u"");
}

TEST_F(IconLocations, ProgramsAreTheirOwnIcon) {
  // Two bytes are no program and the icon file is empty. Finding the location does not read the
  // contents, it only needs the file to be there.
  WriteAll(Temp.Native("tool.exe"), "MZ");
  WriteAll(Temp.Native("pic.ico"), "");
  EXPECT_EQ(PathIcon(Temp.Native("tool.exe")), WinIconUtilsU(Temp.Native("tool.exe")));
  EXPECT_EQ(PathIcon(Temp.Native("pic.ico")), WinIconUtilsU(Temp.Native("pic.ico")));
  // A missing file cannot supply its own icon, so the general program icon is used. This applies
  // to upper-case extensions and to cursor files as well.
  EXPECT_EQ(PathIcon(Temp.Native("missing.exe")), Sys(-15));
  EXPECT_EQ(PathIcon(Temp.Native("missing.SCR")), Sys(-15));
  EXPECT_EQ(PathIcon(Temp.Native("missing.cur")), Sys(-15));
  // A dangling link is there all the same; a link to a folder is a folder.
  std::filesystem::create_symlink(Temp.Native("gone.exe"), Temp.Native("dangling.exe"));
  EXPECT_EQ(PathIcon(Temp.Native("dangling.exe")), WinIconUtilsU(Temp.Native("dangling.exe")));
  std::filesystem::create_directories(Temp.Native("folder.exe"));
  // What the path is comes before what it is called: a folder named like a program keeps the
  // folder icon.
  EXPECT_EQ(PathIcon(Temp.Native("folder.exe")), Sys(-4));
}

// Compares the class names with what GLib's own type guess says for the same extensions, so no
// MIME types are written down here. It needs Python with the GObject bindings.
TEST_F(IconLocations, FileTypeClassesAreTheMimeDatabasesTypes) {
  const std::vector<std::string> exts = {"png", "jpg", "jpeg", "gif", "bmp", "svg", "txt", "html", "htm", "xml",
                                         "pdf", "zip", "gz", "mp3", "wav", "ogg", "flac", "mp4", "mkv", "avi",
                                         "webm", "mov", "c", "cpp", "h", "py", "sh", "json", "css", "ico"};
  std::string script = "import gi\ngi.require_version('Gio', '2.0')\nfrom gi.repository import Gio\n";
  // One line is printed per extension, in the order of the list, which is what lets the lines be
  // matched by index later.
  for (const std::string& e : exts) script += "print(Gio.content_type_guess('x." + e + "', None)[0])\n";
  WriteAll(Temp.Native("guess.py"), script);
  const std::string out = WinIconUtilsOutput("/usr/bin/python3 '" + Temp.Native("guess.py") + "'");
  std::vector<std::string> expected;
  // The last line has lost its line end, so it is taken up to the end of the text and the loop
  // stops there. An empty output still yields one empty entry, which the size check then refuses.
  for (size_t start = 0; start <= out.size();) {
    const size_t end = out.find('\n', start);
    expected.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(expected.size(), exts.size()) << out;
  core::TRef<TRegistry> r = CreateRegistry();
  for (size_t i = 0; i < exts.size(); ++i) {
    // No classes were written in this test, so these keys come from the MIME database: the key is
    // the extension and its default value the type's name.
    ASSERT_TRUE(RegOpen(r.Get(), HKEY_CLASSES_ROOT, WinIconUtilsU("." + exts[i]), 0)) << exts[i];
    core::UString className;
    EXPECT_TRUE(r->ReadString(u"", className));
    EXPECT_EQ(core::UTF16ToUTF8(className), expected[i]) << exts[i];
  }
  // The class's icon is the theme's image of the type.
  EXPECT_EQ(ThemeIconNameOf(Utils->GetFileTypeIconLocation(u".png")), "image-x-generic");
  // An extension the database does not know has no key at all, rather than a key without a value.
  EXPECT_FALSE(RegOpen(r.Get(), HKEY_CLASSES_ROOT, u".zzzq", 0));
}

// Names whose case picks the pattern: a case-sensitive pattern matches only
// a name written in its case ("x.C" is C++, not C by "*.c").
TEST_F(IconLocations, FileNamesMatchCaseSensitivePatternsInTheirCaseOnly) {
  const std::vector<std::string> names = {"x.C", "x.c", "x.H", "x.cC", "x.PNG", "x.Z", "x.z", "x.TAR.GZ",
                                          "Makefile", "makefile", "x.PL"};
  std::string script = "import gi\ngi.require_version('Gio', '2.0')\nfrom gi.repository import Gio\n";
  for (const std::string& n : names) script += "print(Gio.content_type_guess('" + n + "', None)[0])\n";
  WriteAll(Temp.Native("guess.py"), script);
  // The helper strips the final line end; adding it back means every name's line ends the same way
  // and the loop needs no special last step.
  const std::string out = WinIconUtilsOutput("/usr/bin/python3 '" + Temp.Native("guess.py") + "'") + "\n";
  size_t start = 0;
  for (const std::string& n : names) {
    const size_t end = out.find('\n', start);
    // Ends the test when the script printed too few lines, before a missing position is used to
    // cut the text.
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(MimeTypeOfName(WinIconUtilsU(n)), out.substr(start, end - start)) << n;
    start = end + 1;
  }
}

TEST_F(IconLocations, ThreadsShareTheFileTypeCache) {
  std::vector<core::UString> exts;
  for (const char* e : {".png", ".jpg", ".gif", ".txt", ".html", ".pdf", ".zip", ".mp3", ".wav", ".ogg",
                        ".mp4", ".mkv", ".c", ".cpp", ".h", ".py", ".sh", ".json", ".css", ".xml",
                        ".svg", ".bmp", ".avi", ".mov", ".webm", ".flac", ".gz", ".tar", ".odt", ".doc",
                        ".xls", ".ppt", ".rtf", ".csv", ".md", ".js", ".java", ".rs", ".go", ".abc"})
    exts.push_back(WinIconUtilsU(e));
  // The expected answers, worked out by one thread before the others start.
  std::vector<core::UString> alone;
  {
    core::TRef<TWinIconUtils> fresh = core::New<TWinIconUtils>();
    for (const core::UString& e : exts) alone.push_back(fresh->GetFileTypeIconLocation(e));
  }
  // The pass above has filled the cache. It is emptied so that the threads have to fill it at the
  // same time and do not just read it.
  ResetFileTypeIconCache();
  std::vector<std::future<bool>> results;
  // Each thread gets its own number by value, because the loop variable moves on while the threads
  // run. They report through their futures and the checks are made on the main thread.
  for (int t = 0; t < 8; ++t)
    results.push_back(std::async(std::launch::async, [&, t] {
      bool same = true;
      for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < exts.size(); ++i) {
          // Each thread starts 5 entries further on: with 40 extensions and 8 threads, thread 7
          // starts at 35. Different entries are thus being filled at once, while each thread still
          // visits the whole list.
          const size_t k = (i + size_t(t) * 5) % exts.size();
          same = same && Utils->GetFileTypeIconLocation(exts[k]) == alone[k];
        }
      return same;
    }));
  for (auto& r : results) EXPECT_TRUE(r.get());
}

// Folder description files are outside input: a FIFO, a device or a huge
// file in their place gives the fallback at once.
TEST_F(IconLocations, HostileFolderFilesGiveTheFallback) {
  const struct {
    const char* Folder;
    const char* File;
    int Kind;  // 0 FIFO, 1 link to /dev/zero, 2 oversized, 3 a folder, 4 binary bytes of the largest size read
  } cases[] = {{"fifo_ini", "desktop.ini", 0}, {"fifo_dir", ".directory", 0}, {"zero_ini", "desktop.ini", 1},
               {"zero_dir", ".directory", 1},  {"big_ini", "desktop.ini", 2},  {"dir_ini", "desktop.ini", 3},
               {"binary_ini", "desktop.ini", 4}};
  for (const auto& c : cases) {
    const std::string folder = Temp.Native(c.Folder), file = folder + "/" + c.File;
    std::filesystem::create_directories(folder);
    switch (c.Kind) {
      case 0:
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        break;
      case 1:
        std::filesystem::create_symlink("/dev/zero", file);
        break;
      case 2: {
        std::string big = std::string(c.File) == "desktop.ini" ? "[.ShellClassInfo]\nIconFile=x.ico\n"
                                                                : "[Desktop Entry]\nIcon=folder-music\n";
        // One byte over the limit. The text starts with a valid icon entry, so only the size can
        // be the reason for the fallback.
        big.resize(size_t(kMaxFolderInfoFile) + 1, ';');
        WriteAll(file, big);
        break;
      }
      case 3:
        std::filesystem::create_directories(file);
        break;
      default:
        // Bytes no code page defines: each one a replacement character.
        WriteAll(file, std::string(size_t(kMaxFolderInfoFile), '\x81'));
    }
    ::chmod(folder.c_str(), 0555);
  }
  for (const auto& c : cases) {
    const std::string folder = Temp.Native(c.Folder);
    // A blocked reader is let go by a writer after a while, so that a
    // failure shows as a slow answer, not a hang.
    std::promise<void> done;
    // Opening a FIFO for reading waits until a writer appears. This thread waits 3 seconds for the
    // lookup to finish and only then, and only for the FIFO cases, acts as that writer.
    std::thread unblock([&, f = done.get_future()]() mutable {
      if (f.wait_for(std::chrono::seconds(3)) == std::future_status::ready || c.Kind != 0) return;
      // Opened without blocking, so the call fails at once if nobody is reading and the helper
      // thread cannot hang itself. Closing it again gives the reader an end of file.
      const int fd = ::open((folder + "/" + c.File).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    core::UString location, name;
    const bool own = Utils->GetFolderInfo(WinIconUtilsU(folder), location, name);
    const auto took = std::chrono::steady_clock::now() - start;
    // Must come before the join, or each folder would cost the full 3 seconds of the helper's
    // wait.
    done.set_value();
    unblock.join();
    EXPECT_FALSE(own) << c.Folder;
    EXPECT_EQ(location, Sys(-4)) << c.Folder;
    // The limit lies below the helper's 3 seconds, so a lookup that had to be let go always fails
    // here.
    EXPECT_LT(took, std::chrono::seconds(2)) << c.Folder;
  }
  for (const auto& c : cases) ::chmod(Temp.Native(c.Folder).c_str(), 0755);
}

TEST_F(IconLocations, LoadingFallsBackToTheGenericIcons) {
  // A width or height of zero gives no image at all, not even a generic one.
  EXPECT_FALSE(Utils->LoadIconBitmap(Sys(-2), 0, 32));
  EXPECT_FALSE(Utils->LoadIconBitmap(Sys(-2), 32, 0));
  // None of these files exists, and each must still give an image, with or without an icon index
  // in the location.
  for (const char16_t* location : {u"/nowhere/tool.exe", u"/nowhere/lib.dll", u"/nowhere/x.png", u"/nowhere/a.ico,3"}) {
    core::TRef<raster::TImage> image = Utils->LoadIconBitmap(location, 32, 32);
    ASSERT_TRUE(image) << core::UTF16ToUTF8(location);
  }
  EXPECT_FALSE(LoadPathIcon(u"/nowhere/x.png", 0, 16));
  core::TRef<raster::TImage> icon = LoadPathIcon(u"/nowhere/x.png", 20, 20);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->GetBitmap()->Width(), 20);
  EXPECT_EQ(icon->GetBitmap()->Height(), 20);
  TFileIconRecord record;
  // A height of 0 takes the width, so 24 and 0 give a record of 24 by 24.
  MakeFileIconRecord(record, u"/nowhere/x.png", 24, 0);
  ASSERT_TRUE(record.Image);
  EXPECT_EQ(record.Width, 24);
  EXPECT_EQ(record.Height, 24);
  // The record is used again on purpose: an empty path must clear the image and the size left from
  // the call before.
  MakeFileIconRecord(record, u"", 24, 24);
  EXPECT_FALSE(record.Image);
  EXPECT_EQ(record.Width, 0);
}

TEST(IconFileNames, NormaliseIconFileTakesEitherSeparator) {
  // A name with either separator is left where it is, and a bare name is placed in the system
  // folder. Quotes are removed only as a pair, so the single quote character counts as a bare name
  // and is kept.
  const struct {
    const char16_t* Text;
    const char16_t* Expected;
  } cases[] = {
      {u"\"C:\\x\\y.ico\"", u"C:\\x\\y.ico"}, {u"shell32.dll", u"%SystemRoot%\\system32\\shell32.dll"},
      {u"/usr/share/a.png", u"/usr/share/a.png"}, {u"\"a.ico\"", u"%SystemRoot%\\system32\\a.ico"},
      {u"\"", u"%SystemRoot%\\system32\\\""},    {u"dir/a.ico", u"dir/a.ico"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseIconFile(c.Text), c.Expected) << core::UTF16ToUTF8(c.Text);
}

}  // namespace
}  // namespace gui
