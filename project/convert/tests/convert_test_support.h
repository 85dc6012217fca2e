// Fixtures of the conversion rules' tests: hand-written old sections from
// tests/data/convert, a scratch project folder with pictures made by
// ImageMagick and a button theme, and a converter pointing at them.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>
#include <algorithm>
#include <iterator>
#include <string>

#include "core/tests/external_tool.h"
#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "project/convert/project_converter.h"
#include "tests/support/test_paths.h"
#include "text/win_vectorizer.h"

namespace project::convert_tests {

inline core::UString Wide(const std::string& S) { return core::UTF8ToUTF16(S); }
inline std::string Narrow(const core::UString& S) { return core::UTF16ToUTF8(S); }

inline core::TRef<ini::TIniFile> LoadFixture(const std::string& Name) {
  auto doc = core::New<ini::TIniFile>();
  const std::string path = test_support::TestDataDir() + "/convert/" + Name;
  EXPECT_TRUE(doc->LoadFromFile(Wide(path))) << path;
  return doc;
}

inline std::string SavedText(ini::TIniFile* Doc) {
  auto stream = core::New<core::TMemoryStream>();
  Doc->SaveToStream(stream.Get(), false);
  return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
}

// The value of Path ("Section:Object:...:Key") as UTF-8; "<none>" when missing.
inline std::string Key(ini::TIniFile* Doc, const std::string& Path) {
  ini::TIniItem* item = Doc->FindValueByPath(Wide(Path));
  return item ? Narrow(item->GetValue()) : std::string("<none>");
}

inline std::string Shell(const std::string& Command) {
  std::string out;
  EXPECT_TRUE(core::testing_tools::RunTool(Command, "", out)) << Command;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A fresh project folder: pictures of the given sizes (ImageMagick), a theme
// "aqua" whose normal state is 40 pixels high, and the project file name.
struct TScratchProject {
  std::string Dir;
  core::TRef<TXylConverter1> Converter = core::New<TXylConverter1>();

  TScratchProject() {
    Dir = testing::TempDir() + "xyl_convert_" + std::to_string(::getpid()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir + "/buttons/aqua");
    std::ofstream(Dir + "/buttons/aqua/btn.ini") << "[NormalState]\r\nRightBottom=rb.png,0,0,10,40\r\n";
    Converter->FileName = Wide(Dir + "/show.xyl");
    Converter->ButtonsPath = Wide(Dir + "/buttons/");
  }
  ~TScratchProject() { std::filesystem::remove_all(Dir); }

  std::string Picture(const std::string& Name, int W, int H) {
    const std::string path = Dir + "/" + Name;
    Shell("convert -size " + std::to_string(W) + "x" + std::to_string(H) + " xc:red '" + path + "'");
    return path;
  }
};

// Every number the rules wrote is finite: each line of Output holding "nan"
// or "inf" stood as it is in Input (a key the rules left alone).
inline void ExpectFiniteNumbers(const std::string& Input, const std::string& Output) {
  const std::regex nonFinite("[=,-](nan|inf)", std::regex::icase);
  std::istringstream in(Input), out(Output);
  std::vector<std::string> kept;
  auto trim = [](std::string L) {
    L.erase(0, L.find_first_not_of(" \t"));
    while (!L.empty() && (L.back() == '\r' || L.back() == ' ')) L.pop_back();
    return L;
  };
  for (std::string line; std::getline(in, line);) kept.push_back(trim(line));
  for (std::string line; std::getline(out, line);) {
    line = trim(line);
    if (!std::regex_search(line, nonFinite)) continue;
    EXPECT_NE(std::find(kept.begin(), kept.end(), line), kept.end()) << "written: " << line;
  }
}

inline std::string FixtureText(const std::string& Name) {
  std::ifstream in(test_support::TestDataDir() + "/convert/" + Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The German decimal comma for the calling thread while the guard lives
// (core/tests/german_locale.h: compiled into a private folder of this run when
// the system lacks it; a test that needs it fails when it cannot be made).
inline locale_t GermanNumbers() {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  EXPECT_TRUE(german != locale_t(0)) << why;
  return german;
}

// The text of a float the way the INI model writes it, by Python from the
// float32 result: fixed notation, 16 significant digits, trailing zeros
// dropped.
inline const char* kPythonFloatText =
    "def t(v):\n"
    "    v = float(v)\n"
    "    if v == 0: return '0'\n"
    "    e = int(('%.15e' % v).split('e')[1])\n"
    "    s = '%.*f' % (min(max(15 - e, 0), 60), v)\n"
    "    s = s.rstrip('0').rstrip('.') if '.' in s else s\n"
    "    return s\n";

}  // namespace project::convert_tests
