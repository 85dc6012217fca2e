// The older-version step as the converter runs it, for the tests of the old
// slide objects and show options (the show size is given; the converter's
// preamble computes it from the project).
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "project/convert/convert_numbers.h"
#include "project/convert/old_show_options.h"
#include "project/convert/older_version_steps.h"
#include "project/convert/old_slide_objects.h"
#include "project/convert/tests/convert_test_support.h"
#include "core/log.h"
#include "project/model/object_tree.h"

namespace project::convert_tests {

inline void ConvertOldShow(ini::TIniFile* Doc, const core::UString& FileName, TShowSize Show,
                           int32_t ObjectBudget = kMaxOldShowObjects) {
  Upgrade448To500(Doc, FileName, Show, ObjectBudget);
}

// Output equals Golden line by line, where a golden value "*" stands for
// any value (new GUIDs, sizes measured from the font) and golden lines
// starting with ";" are notes.
inline void ExpectGolden(const std::string& Output, const std::string& Golden) {
  std::vector<std::string> out, gold;
  auto split = [](const std::string& Text, std::vector<std::string>& Lines, bool Golden) {
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      const size_t first = line.find_first_not_of(' ');
      line = first == std::string::npos ? std::string() : line.substr(first);
      if (line.empty() || (Golden && line[0] == ';')) continue;
      if (!Golden && line[0] == ';') continue;
      Lines.push_back(line);
    }
  };
  split(Output, out, false);
  split(Golden, gold, true);
  for (size_t i = 0; i < std::max(out.size(), gold.size()); ++i) {
    const std::string o = i < out.size() ? out[i] : "<end>";
    const std::string g = i < gold.size() ? gold[i] : "<end>";
    const size_t eq = g.find('=');
    const bool wild = eq != std::string::npos && g.substr(eq + 1) == "*" && o.compare(0, eq + 1, g, 0, eq + 1) == 0;
    if (!wild && o != g) {
      ADD_FAILURE() << "line " << i + 1 << ": written \"" << o << "\", golden \"" << g << "\"";
      return;
    }
  }
}

}  // namespace project::convert_tests
