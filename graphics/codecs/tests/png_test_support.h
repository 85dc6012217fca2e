// PNG files for the tests: written by libpng (every colour type, depth and
// interlace, optional tRNS/gAMA), decoded by libpng as the reference, and
// assembled chunk by chunk for the crafted ones.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace codecs::png_test {

using TBytes = std::vector<uint8_t>;

struct TPngRecipe {
  int Width = 37, Height = 23;
  int ColorType = PNG_COLOR_TYPE_RGB;
  int Depth = 8;
  bool Interlaced = false;
  bool Trns = false;  // a colour key = the first pixel, or palette alphas
  int Gamma = 0;      // gAMA value x 100000, 0 for none
  uint32_t Seed = 1;
};

inline int Channels(int ColorType) {
  switch (ColorType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

inline void AppendBytes(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* out = static_cast<TBytes*>(png_get_io_ptr(Png));
  out->insert(out->end(), Data, Data + Length);
}
inline void NoFlush(png_structp) {}

// Pseudo-random samples, with runs so that the filters and colour keys have
// something to find.
inline TBytes MakeSamples(const TPngRecipe& S, size_t& RowBytes) {
  RowBytes = (size_t(S.Width) * Channels(S.ColorType) * S.Depth + 7) / 8;
  TBytes rows(RowBytes * S.Height);
  uint32_t x = S.Seed * 2654435761u + 12345;
  for (size_t i = 0; i < rows.size(); ++i) {
    x = x * 1103515245u + 12345;
    rows[i] = (i / 7) % 3 == 0 ? uint8_t(i * 5) : uint8_t(x >> 16);
  }
  return rows;
}

// A PNG written by libpng, with the filter heuristics it picks.
inline TBytes WritePng(const TPngRecipe& S) {
  size_t rowBytes = 0;
  TBytes rows = MakeSamples(S, rowBytes);
  TBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng write failed");
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, png_uint_32(S.Width), png_uint_32(S.Height), S.Depth, S.ColorType,
               S.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (S.Gamma) png_set_gAMA_fixed(png, info, S.Gamma);
  const int entries = 1 << (S.Depth < 8 ? S.Depth : 8);
  std::vector<png_color> palette(size_t(entries > 0 ? entries : 1));
  std::vector<png_byte> alphas(palette.size());
  if (S.ColorType == PNG_COLOR_TYPE_PALETTE) {
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = {png_byte(i * 37 + 11), png_byte(255 - i * 13), png_byte(i * i * 7)};
      alphas[i] = png_byte(i % 5 == 0 ? 0 : i % 5 == 1 ? 128 : 255);
    }
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (S.Trns) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
  } else if (S.Trns) {
    // The first pixel's colour becomes the key, so that some pixels match.
    png_color_16 key{};
    const uint8_t* p = rows.data();
    auto sample = [&](int c) -> png_uint_16 {
      if (S.Depth == 16) return png_uint_16(p[2 * c] << 8 | p[2 * c + 1]);
      if (S.Depth == 8) return p[c];
      return png_uint_16(p[0] >> (8 - S.Depth));
    };
    if (S.ColorType == PNG_COLOR_TYPE_GRAY) {
      key.gray = sample(0);
    } else {
      key.red = sample(0);
      key.green = sample(1);
      key.blue = sample(2);
    }
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const int passes = S.Interlaced ? png_set_interlace_handling(png) : 1;
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < S.Height; ++y) png_write_row(png, rows.data() + rowBytes * size_t(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct TReader {
  const TBytes* Data;
  size_t Pos = 0;
};
inline void ReadBytes(png_structp Png, png_bytep Out, png_size_t Length) {
  auto* r = static_cast<TReader*>(png_get_io_ptr(Png));
  if (r->Pos + Length > r->Data->size()) png_error(Png, "read past end");
  std::memcpy(Out, r->Data->data() + r->Pos, Length);
  r->Pos += Length;
}

// libpng's decode as 8-bit blue, green, red, alpha: palettes and colour keys
// expanded, 16-bit samples cut to their high byte, grey below 8 bits scaled.
// No gamma transform.
inline TBytes DecodeWithLibpng(const TBytes& File, int& Width, int& Height) {
  TReader reader{&File};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TBytes out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng read failed");
  }
  png_set_read_fn(png, &reader, ReadBytes);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  Width = int(png_get_image_width(png, info));
  Height = int(png_get_image_height(png, info));
  out.resize(size_t(Width) * Height * 4);
  std::vector<png_bytep> rows(static_cast<size_t>(Height));
  for (int y = 0; y < Height; ++y) rows[size_t(y)] = out.data() + size_t(y) * Width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// The gamma table of a gAMA value, computed apart from the reader.
inline std::vector<uint8_t> GammaTableFor(int Gamma) {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i)
    t[size_t(i)] =
        Gamma == 0 ? uint8_t(i) : uint8_t(std::lrint(255.0 * std::pow(i / 255.0, 100000.0 / (Gamma * 2.2))));
  return t;
}

// ---- crafted files ----

inline void Put32(TBytes& B, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) B.push_back(uint8_t(V >> s));
}

inline void AddChunk(TBytes& File, const char* Type, const TBytes& Data, bool GoodCrc = true) {
  Put32(File, uint32_t(Data.size()));
  const size_t start = File.size();
  File.insert(File.end(), Type, Type + 4);
  File.insert(File.end(), Data.begin(), Data.end());
  const uint32_t crc = uint32_t(crc32(0, File.data() + start, uInt(File.size() - start)));
  Put32(File, GoodCrc ? crc : ~crc);
}

inline TBytes Signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

inline TBytes IhdrData(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColorType, uint8_t Interlace = 0) {
  TBytes d;
  Put32(d, W);
  Put32(d, H);
  d.insert(d.end(), {Depth, ColorType, 0, 0, Interlace});
  return d;
}

inline TBytes Compress(const TBytes& Raw, int Level = 9) {
  uLongf size = compressBound(uLong(Raw.size()));
  TBytes out(size);
  compress2(out.data(), &size, Raw.data(), uLong(Raw.size()), Level);
  out.resize(size);
  return out;
}

// Signature, header, optional extra chunks, one IDAT, IEND.
inline TBytes CraftPng(const TBytes& Ihdr, const TBytes& Idat,
                       const std::vector<std::pair<std::string, TBytes>>& Extra = {}) {
  TBytes f = Signature();
  AddChunk(f, "IHDR", Ihdr);
  for (const auto& [type, data] : Extra) AddChunk(f, type.c_str(), data);
  AddChunk(f, "IDAT", Idat);
  AddChunk(f, "IEND", {});
  return f;
}

}  // namespace codecs::png_test
