// A saved project on disk for the backup and template tests: pictures in
// two folders, a sound, a resources folder with subfolders, and a
// transition picture of the program's library; loaded as the open project.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project::testing_support {

// Library files ("%effects%/...") live in the test's library folder.
inline std::string& LibraryRoot() {
  static std::string* root = new std::string();
  return *root;
}

inline core::UString ResolveIntoLibrary(const core::UString& Path) {
  return LibraryRoot().empty() ? Path : core::UTF8ToUTF16(LibraryRoot() + "/") + Path;
}

struct TBackupFixture {
  std::string Root;
  std::string ProjectFile;                 // Root/show/Trip.xyl
  std::string Resources;                   // Root/show/Trip.resources
  std::vector<std::string> Media;          // the files the project uses, in order
  std::vector<std::string> ResourceFiles;  // relative to Resources
  std::string LibraryPicture;              // the transition picture on disk
  core::TRef<TXylProject> Project;
};

inline void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

inline std::string ImageObject(const std::string& Name, const std::string& File) {
  return "  object " + Name + ":Image\n    ImageName=" + File + "\n  end\n";
}

// The fixture's paths below Root (nothing is written).
inline TBackupFixture BackupFixturePaths(const std::string& Root) {
  TBackupFixture f;
  f.Root = Root;
  f.Media = {Root + "/pics/a/one.jpg", Root + "/pics/b/two.png", Root + "/music/song.wav"};
  f.Resources = Root + "/show/Trip.resources";
  f.ResourceFiles = {"Transitions/t1.png", "Transitions/sub/t2.png", "Styles/s.ini"};
  f.LibraryPicture = Root + "/lib/Transitions/wipe.png";
  f.ProjectFile = Root + "/show/Trip.xyl";
  return f;
}

// Opens the fixture's project file as the open project; the library
// resolves into the fixture's.
inline void LoadBackupFixture(TBackupFixture& f) {
  LibraryRoot() = f.Root + "/lib";
  scene::SetLinkedPathResolver(&ResolveIntoLibrary);
  auto document = core::New<ini::TIniFile>();
  EXPECT_TRUE(document->LoadFromFile(core::UTF8ToUTF16(f.ProjectFile)));
  f.Project = core::New<TXylProject>();
  EXPECT_TRUE(f.Project->LoadFromIni(document.Get(), core::UTF8ToUTF16(f.ProjectFile)));
  // The resources folder as the open project remembers it.
  f.Project->GetResourcesFolder();
}

// Writes the fixture's files and project below Root and opens it. Extra:
// more pictures (file names) on the slide.
inline TBackupFixture MakeBackupFixture(const std::string& Root, const std::string& ProjectName = "Trip Show",
                                        const std::vector<std::string>& Extra = {}) {
  TBackupFixture f = BackupFixturePaths(Root);
  std::system(("mkdir -p '" + Root + "/show/Trip.resources/Transitions/sub' '" + Root +
               "/show/Trip.resources/Styles' '" + Root + "/pics/a' '" + Root + "/pics/b' '" + Root +
               "/music' '" + Root + "/lib/Transitions'")
                  .c_str());
  for (size_t i = 0; i < f.Media.size(); ++i)
    WriteFile(f.Media[i], "media " + std::to_string(i) + std::string(1000 * (i + 1), char('a' + i)));
  for (const std::string& r : f.ResourceFiles) WriteFile(f.Resources + "/" + r, "resource " + r);
  WriteFile(f.LibraryPicture, "library picture");
  std::string objects =
      ImageObject("A", f.Media[0]) + ImageObject("B", f.Media[1]) + ImageObject("W", "%effects%/wipe.png");
  for (size_t i = 0; i < Extra.size(); ++i) objects += ImageObject("X" + std::to_string(i), Extra[i]);
  const std::string text = "[Main]\nglobalversion=1\nprojectname=" + ProjectName +
                           "\nProjectFilePath=" + f.ProjectFile +
                           "\nIsTemplate=0\nobject Music:Music\n  object T:TMusicTrack\n"
                           "    object M:TMusicItem\n      FileName=" +
                           f.Media[2] + "\n    end\n  end\nend\n[Slide1]\nobject C:Root\n" + objects +
                           "end\n[Times]\nopt_slidescount=1\nopt_synchpos1=1000\n";
  WriteFile(f.ProjectFile, text);
  LoadBackupFixture(f);
  return f;
}

inline void ForgetLibrary() {
  scene::SetLinkedPathResolver(nullptr);
  LibraryRoot().clear();
}

}  // namespace project::testing_support
