// Build tool: packs one shader of the named set into its container, a 32-bit
// little-endian length followed by that many bytes of source (the common
// preludes in order, then the shader's own source).
//
//   xyl_shader_pack <out> <prelude>... <source>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool ReadAll(const char* Path, std::string& Text) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  Text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 4) {
    std::fprintf(stderr, "usage: xyl_shader_pack <out> <prelude>... <source>\n");
    return 2;
  }
  std::string prelude, source;
  for (int i = 2; i < Argc - 1; ++i) {
    std::string part;
    if (!ReadAll(Argv[i], part)) {
      std::fprintf(stderr, "xyl_shader_pack: cannot read %s\n", Argv[i]);
      return 1;
    }
    prelude += part;
  }
  if (!ReadAll(Argv[Argc - 1], source)) {
    std::fprintf(stderr, "xyl_shader_pack: cannot read %s\n", Argv[Argc - 1]);
    return 1;
  }
  // Compiler messages name the shader's own lines.
  const std::string text = prelude + "#line 1\n" + source;
  if (text.size() > 0x7FFFFFFFu) return 1;
  const uint32_t n = uint32_t(text.size());
  const char length[4] = {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
  const std::string temp = std::string(Argv[1]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(length, 4);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "xyl_shader_pack: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), Argv[1]) != 0) {
    std::fprintf(stderr, "xyl_shader_pack: cannot rename %s\n", temp.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
