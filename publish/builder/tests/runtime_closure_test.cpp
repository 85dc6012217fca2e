// The libraries a show executable packs, read from the ELF files themselves,
// against what readelf and ldd say of real system libraries.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "publish/builder/runtime_closure.h"

namespace {

std::string Output(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buffer[4096];
    size_t N;
    while ((N = fread(Buffer, 1, sizeof(Buffer), P)) > 0) Out.append(Buffer, N);
    pclose(P);
  }
  return Out;
}

// The names between "[" and "]" of readelf's NEEDED lines, in order.
std::vector<std::string> ReadelfNeeded(const std::string& Path) {
  std::vector<std::string> Names;
  std::istringstream Lines(Output("readelf -d " + Path));
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.find("(NEEDED)") != std::string::npos)
      Names.push_back(Line.substr(Line.find('[') + 1, Line.find(']') - Line.find('[') - 1));
  return Names;
}

// ldd's resolved sonames (the loader and the vDSO left out).
std::set<std::string> LddNames(const std::string& Path) {
  std::set<std::string> Names;
  std::istringstream Lines(Output("ldd " + Path));
  for (std::string Line; std::getline(Lines, Line);) {
    std::istringstream Words(Line);
    std::string Name, Arrow;
    Words >> Name >> Arrow;
    if (Arrow == "=>") Names.insert(Name);
  }
  return Names;
}

const char* const kLibraries[] = {"libcurl.so.4", "libSDL2-2.0.so.0", "libfreetype.so.6", "libavcodec.so.59",
                                  "libcrypto.so.3", "libc.so.6"};

std::string SystemFile(const std::string& Soname) {
  for (const std::string& Folder : publish::SystemLibraryFolders())
    if (std::filesystem::exists(Folder + "/" + Soname)) return Folder + "/" + Soname;
  return {};
}

TEST(RuntimeClosure, NeededAsReadelfReadsIt) {
  for (const char* Soname : kLibraries) {
    const std::string Path = SystemFile(Soname);
    if (Path.empty()) continue;
    std::vector<std::string> Needed;
    std::string Error;
    ASSERT_TRUE(publish::ReadElfNeeded(Path, Needed, Error)) << Error;
    EXPECT_EQ(Needed, ReadelfNeeded(Path)) << Path;
  }
}

TEST(RuntimeClosure, ClosureIsLddsLessTheTargetSystem) {
  for (const char* Soname : kLibraries) {
    const std::string Path = SystemFile(Soname);
    if (Path.empty()) continue;
    std::vector<publish::TPackedLibrary> Libraries;
    std::string Error;
    ASSERT_TRUE(publish::CollectLibraryClosure({Path}, publish::SystemLibraryFolders(), Libraries, Error)) << Error;
    std::set<std::string> Ours, Want;
    for (const auto& L : Libraries) {
      Ours.insert(L.Soname);
      EXPECT_TRUE(std::filesystem::is_regular_file(L.Path)) << L.Path;
    }
    for (const std::string& Name : LddNames(Path))
      if (!publish::IsTargetSystemLibrary(Name)) Want.insert(Name);
    // What ldd loads beyond ours comes only through the target's own
    // libraries (the GL driver's needs): none of ours names it.
    std::set<std::string> NamedByOurs;
    for (const std::string& Name : ReadelfNeeded(Path)) NamedByOurs.insert(Name);
    for (const auto& L : Libraries)
      for (const std::string& Name : ReadelfNeeded(L.Path)) NamedByOurs.insert(Name);
    for (const std::string& Name : Ours) EXPECT_TRUE(Want.count(Name)) << Path << ": " << Name;
    for (const std::string& Name : Want) {
      if (Ours.count(Name)) continue;
      EXPECT_FALSE(NamedByOurs.count(Name)) << Path << ": " << Name;
    }
  }
}

TEST(RuntimeClosure, TargetSystemAndDriverAreNotPacked) {
  const struct {
    const char* Soname;
    bool TargetHas;
  } Cases[] = {{"libc.so.6", true},          {"ld-linux-x86-64.so.2", true}, {"libstdc++.so.6", true},
               {"libz.so.1", true},          {"libGL.so.1", true},           {"libEGL.so.1", true},
               {"libGLX_mesa.so.0", true},   {"libdrm.so.2", true},          {"libgbm.so.1", true},
               {"libSDL2-2.0.so.0", false},  {"libavcodec.so.59", false},    {"libX11.so.6", true},
               {"libfreetype.so.6", false},  {"libXcursor.so.1", false},     {"libxcb-dri3.so.0", true},
               {"libxcb-shape.so.0", false}};
  for (const auto& C : Cases) EXPECT_EQ(publish::IsTargetSystemLibrary(C.Soname), C.TargetHas) << C.Soname;
}

TEST(RuntimeClosure, DamagedFilesAreRefused) {
  const std::string Source = SystemFile("libcurl.so.4");
  ASSERT_FALSE(Source.empty());
  std::ifstream In(Source, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  const std::string Bytes = S.str();
  const std::string Dir = testing::TempDir();
  // Cut at each of several lengths: never a crash, never a read past the end.
  for (size_t Length : {size_t(0), size_t(3), size_t(63), size_t(64), size_t(500), Bytes.size() / 2}) {
    const std::string Cut = Dir + "/cut.so";
    std::ofstream(Cut, std::ios::binary) << Bytes.substr(0, Length);
    std::vector<std::string> Needed;
    std::string Error;
    EXPECT_FALSE(publish::ReadElfNeeded(Cut, Needed, Error)) << Length;
    EXPECT_NE(Error.find("cut.so"), std::string::npos) << Error;
  }
  std::vector<publish::TPackedLibrary> Libraries;
  std::string Error;
  EXPECT_FALSE(publish::CollectLibraryClosure({Dir + "/none.so"}, publish::SystemLibraryFolders(), Libraries, Error));
}

}  // namespace

namespace {

// A library list whose name is empty (a damaged file the fuzzer made from a
// real program) or a path is refused, not resolved to the folder or to any
// file the path names.
TEST(RuntimeClosure, ANeededNameThatIsNoFileNameIsRefused) {
  const std::string Fixture =
      (std::filesystem::path(__FILE__).parent_path() / "../../../fuzz/corpus/elf_needed_fuzz/empty_needed_name")
          .lexically_normal()
          .string();
  ASSERT_TRUE(std::filesystem::exists(Fixture)) << Fixture;
  std::vector<std::string> Needed;
  std::string Error;
  EXPECT_FALSE(publish::ReadElfNeeded(Fixture, Needed, Error)) << "listed " << Needed.size() << " names";
  EXPECT_NE(Error.find("no file name"), std::string::npos) << Error;
}

}  // namespace

namespace {

// Every library this machine's GL driver runs on (ldd of its GLX and EGL
// parts) is left to the target: the target's driver must find its own.
TEST(RuntimeClosure, WhatTheDriverRunsOnIsTheTargets) {
  int Checked = 0;
  for (const char* Driver : {"libGLX_mesa.so.0", "libEGL_mesa.so.0"}) {
    const std::string Path = SystemFile(Driver);
    if (Path.empty()) continue;
    std::istringstream Lines(Output("ldd " + Path));
    for (std::string Line; std::getline(Lines, Line);) {
      const size_t Arrow = Line.find(" => ");
      if (Arrow == std::string::npos) continue;
      std::string Name = Line.substr(0, Arrow);
      Name.erase(0, Name.find_first_not_of(" \t"));
      EXPECT_TRUE(publish::IsTargetSystemLibrary(Name)) << Driver << " runs on " << Name;
      ++Checked;
    }
  }
  EXPECT_GT(Checked, 10) << "no GL driver found to compare with";
}

}  // namespace
