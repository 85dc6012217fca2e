// The reference for fixed-point number texts: Python's decimal module, which
// rounds the exact binary value of a double half away from zero
// (Decimal(x).quantize(..., ROUND_HALF_UP)), trimmed as our texts are
// (trailing zeros and a bare point removed, no sign on zero).
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"

namespace ini::testing_support {

struct TFixedCase {
  double Value;
  int32_t Decimals;
};

// The reference text of every case in order; false when python3 cannot run.
inline bool DecimalReference(const std::vector<TFixedCase>& Cases, std::vector<std::string>& Texts) {
  std::string input;
  char line[64];
  for (const TFixedCase& c : Cases) {
    std::snprintf(line, sizeof line, "%a %d\n", c.Value, c.Decimals);
    input += line;
  }
  const std::string script =
      "import sys\n"
      "from decimal import Decimal, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 2000\n"
      "for line in sys.stdin:\n"
      "    h, d = line.split()\n"
      "    d = max(int(d), 0)\n"
      "    q = Decimal(float.fromhex(h)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)\n"
      "    t = format(q, \"f\")\n"
      "    if \".\" in t:\n"
      "        t = t.rstrip(\"0\").rstrip(\".\")\n"
      "    if t.strip(\"-0.\") == \"\":\n"
      "        t = \"0\"\n"
      "    print(t)\n";
  std::string output;
  if (!core::testing_tools::RunTool("python3 -c '" + script + "'", input, output)) return false;
  Texts.clear();
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) Texts.push_back(text);
  return Texts.size() == Cases.size();
}

// The cases every fixed-point formatter is checked on: halves that are exact
// in binary (12.25, 0.125, 2.5) and ones that only look like halves (2.675,
// 0.15), carries through every digit, negatives, large and tiny magnitudes,
// decimals <= 0, and a spread of ordinary values.
inline std::vector<TFixedCase> FixedCases() {
  std::vector<TFixedCase> cases = {
      {45.0, 1},        {12.50, 2},    {12.25, 1},      {-12.25, 1},
      {0.125, 2},       {-0.125, 2},   {2.675, 2},      {0.15, 1},
      {0.5, 0},         {1.5, 0},      {2.5, 0},        {-2.5, 0},
      {-0.5, 0},        {9.995, 2},    {9.96, 1},       {99.95, 1},
      {999.5, 0},       {-999.5, 0},   {0.05, 1},       {-0.04, 1},
      {-0.05, 1},       {1e15, 2},     {1e15 + 0.5, 0}, {-1e15, 1},
      {1e22, 3},        {123.456, -3}, {7.5, -1},       {0.0, 3},
      {-0.0, 0},        {1e-300, 5},   {5e-324, 3},     {1.7976931348623157e308, 2},
      {0.1, 20},        {1.0 / 3, 20}, {2.0 / 3, 7},    {0.3, 1},
      {1234.5, 0},      {360.05, 1},   {20.405, 2},     {45, 0},
      {100, 3},         {1e-7, 7},     {5e-8, 7},       {-5e-8, 7},
      {49.999999999, 7}};
  // A fixed spread (a linear congruential sequence, no seed to vary).
  uint64_t state = 12345;
  for (int32_t i = 0; i < 200; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double mantissa = double(state >> 11) / double(1ULL << 53) - 0.5;
    const int32_t scale = int32_t((state >> 3) % 9) - 3;
    double value = mantissa;
    for (int32_t s = 0; s < scale; ++s) value *= 10;
    for (int32_t s = 0; s > scale; --s) value /= 10;
    // Quarters and eighths are exact halves at one and two decimals.
    if (i % 4 == 0) value = double(int64_t(value * 800)) / 8;
    cases.push_back({value, int32_t(state % 6) - 1});
  }
  return cases;
}

}  // namespace ini::testing_support
