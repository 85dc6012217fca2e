#include "ini/ini_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"

namespace ini {

// --- Writing ---------------------------------------------------------------------

namespace {

// Fills a line the plain way into Room: Indent spaces, then the parts.
struct TLineFiller {
  uint8_t* At;
  void Spaces(int32_t N) {
    if (N > 0) std::memset(At, ' ', size_t(N)), At += N;
  }
  void Bytes(const core::TByteString& Part) {
    if (Part.Length() > 0) std::memcpy(At, Part.Data(), size_t(Part.Length())), At += Part.Length();
  }
  void Byte(uint8_t B) { *At++ = B; }
  void LineBreak() { Byte('\r'), Byte('\n'); }
};

bool HoldsLineBreak(const core::TByteString& Part) { return Part.Length() > 0 && ini::HoldsLineBreak(Part.View()); }

}  // namespace

void TIniItem::SaveTo(TTextSaver* Saver, int32_t Indent) {
  // A line a plain saver has room for is put in one piece (a project has
  // hundreds of thousands); the writers below make the same bytes.
  const int32_t spaces = std::max(Indent, 0);
  const bool text = !Name_.IsEmpty() || !Value_.IsEmpty();
  if (HoldsLineBreak(Value_) || HoldsLineBreak(Name_)) Saver->MarkLineBreakInPart();
  const int64_t length =
      text ? int64_t(spaces) + (Name_.IsEmpty() ? 0 : Name_.Length() + 1) + Value_.Length() + 2 : 2;
  if (uint8_t* room = length <= INT32_MAX ? Saver->Room(int32_t(length)) : nullptr) {
    TLineFiller line{room};
    if (text) {
      line.Spaces(spaces);
      if (!Name_.IsEmpty()) line.Bytes(Name_), line.Byte('=');
      line.Bytes(Value_);
    }
    line.LineBreak();
    return;
  }
  if (text) {
    Saver->WriteIndent(Indent);
    if (!Name_.IsEmpty()) {
      Saver->WriteByteString(Name_);
      Saver->WriteByte('=');
    }
    Saver->WriteByteString(Value_);
  }
  Saver->WriteLineBreak();
}

void TIniObject::SaveTo(TTextSaver* Saver, int32_t Indent) {
  static const uint8_t keyword[] = "object ";
  const core::TByteString& name = GetNameBytes();
  const core::TByteString& type = GetValueBytes();
  const bool bare = name.IsEmpty() && type.IsEmpty();
  if (HoldsLineBreak(name) || HoldsLineBreak(type)) Saver->MarkLineBreakInPart();
  // The reader splits at the last ":", so a name holding one needs the
  // separator even before an empty type ("object a:" would read as "a").
  const bool typed = !bare && (!type.IsEmpty() || std::memchr(name.Data(), ':', size_t(name.Length())));
  const int32_t spaces = std::max(Indent, 0);
  const int64_t length =
      int64_t(spaces) + (bare ? 6 : 7 + name.Length()) + (typed ? 1 + type.Length() : 0) + 2;
  if (uint8_t* room = length <= INT32_MAX ? Saver->Room(int32_t(length)) : nullptr) {
    TLineFiller line{room};
    line.Spaces(spaces);
    std::memcpy(line.At, keyword, bare ? 6 : 7), line.At += bare ? 6 : 7;
    line.Bytes(name);
    if (typed) line.Byte(':'), line.Bytes(type);
    line.LineBreak();
  } else {
    Saver->WriteIndent(Indent);
    if (bare) {
      Saver->WriteBytes(keyword, 6);
    } else {
      Saver->WriteBytes(keyword, 7);
      Saver->WriteByteString(name);
      if (typed) {
        Saver->WriteByte(':');
        Saver->WriteByteString(type);
      }
    }
    Saver->WriteLineBreak();
  }
  // The reader ignores indentation; past a few levels it would only multiply
  // the size of deep (hostile) text, so it stops growing there.
  SaveItems(Saver, std::min(Indent + 2, kMaxSavedIndent));
  if (uint8_t* room = Saver->Room(spaces + 5)) {
    TLineFiller line{room};
    line.Spaces(spaces);
    std::memcpy(line.At, "end\r\n", 5);
    return;
  }
  Saver->WriteIndent(Indent);
  Saver->WriteBytes(reinterpret_cast<const uint8_t*>("end"), 3);
  Saver->WriteLineBreak();
}

void TIniSection::SaveTo(TTextSaver* Saver, int32_t Indent) {
  if (HoldsLineBreak(GetNameBytes())) Saver->MarkLineBreakInPart();
  Saver->WriteByte('[');
  Saver->WriteByteString(GetNameBytes());
  Saver->WriteByte(']');
  Saver->WriteLineBreak();
  SaveItems(Saver, Indent);
}

void TIniFile::SaveTo(TTextSaver* Saver, int32_t Indent) { SaveItems(Saver, Indent); }

// --- Tree building ---------------------------------------------------------------

namespace {

// Names (and short values) repeat throughout a project: "Left", "Top", "0".
// A small direct-mapped table lets equal parts share one array instead of
// allocating a copy per line. Misses simply replace the slot.
class TPartInterner {
 public:
  // Sized to the text: a short text (an undo copy, one rendered item) should
  // not pay for the table a project needs.
  explicit TPartInterner(int32_t TextLength) {
    uint32_t slots = 64;
    while (slots < kMaxSlots && slots * 16 < uint32_t(TextLength)) slots *= 2;
    Slots_.resize(slots);
    Mask_ = slots - 1;
  }

  core::TByteString Get(const TIniParser& P, int32_t Start, int32_t Length) {
    if (Length <= 0) return {};
    if (Length > kMaxInterned) return P.Text.Copy(Start, Length, false);
    const uint8_t* bytes = P.Data + Start;
    core::TByteString& slot = Slots_[Hash(bytes, Length) & Mask_];
    if (slot.Length() != Length || std::memcmp(slot.Data(), bytes, size_t(Length)) != 0) {
      slot = P.Text.Copy(Start, Length, false);
    }
    return slot;
  }

 private:
  // The first and last words of the part (overlapping for short parts), read
  // straight from the text: no byte loop and no copy to a local buffer.
  static uint32_t Hash(const uint8_t* Bytes, int32_t Length) {
    uint64_t a, b;
    if (Length >= 8) {
      std::memcpy(&a, Bytes, 8);
      std::memcpy(&b, Bytes + Length - 8, 8);
    } else if (Length >= 4) {
      uint32_t x, y;
      std::memcpy(&x, Bytes, 4);
      std::memcpy(&y, Bytes + Length - 4, 4);
      a = x;
      b = y;
    } else {
      a = uint64_t(Bytes[0]) | uint64_t(Bytes[Length / 2]) << 8 | uint64_t(Bytes[Length - 1]) << 16;
      b = 0;
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (uint64_t(Length) << 56);
    return uint32_t((h ^ (h >> 29)) >> 13);
  }

  static constexpr int32_t kMaxInterned = 24;
  static constexpr uint32_t kMaxSlots = 4096;
  std::vector<core::TByteString> Slots_;
  uint32_t Mask_ = 0;
};

core::TByteString LineText(const TIniParser& P) {
  // The whole line without its leading and trailing blanks.
  const int32_t start = P.LineStart + P.Indent;
  const int32_t end = IniParserTrimRight(P.Data, P.LineEnd, start);
  return P.Text.Copy(start, end - start, false);
}

}  // namespace

struct TIniTreeBuilder {
  TIniParser& P;
  TIniFile* Root;
  TParseEnd TopEnd;
  TPartInterner Names;
  std::vector<TIniList*> Blocks;  // the lists that hold the open object blocks, innermost last

  // Items made here are new and detached, and sections only go to the root,
  // so none of Insert's refusals can apply.
  void Append(TIniList* List, TIniItem* Item) { List->AppendNew(Item); }
  void AppendLine(TIniList* List, core::TByteString Name, core::TByteString Value) {
    Append(List, core::Create<TIniItem>(std::move(Name), std::move(Value)));
  }

  // A repeated header continues the earlier section. Sections named "[]"
  // are not in the name hash (no name), so they are looked for in the index.
  TIniList* EnterSection() {
    Blocks.clear();
    TIniSection* section = nullptr;
    if (P.NameLength > 0) {
      section = Root->FindSectionBytes(P.Data + P.NameStart, P.NameLength);
    } else {
      for (int32_t i = Root->SectionCount() - 1; i >= 0 && !section; --i) {
        if (Root->GetSection(i)->GetNameBytes().IsEmpty()) section = Root->GetSection(i);
      }
    }
    if (section) return section;
    section = core::Create<TIniSection>(false);
    section->SetNameBytes(Names.Get(P, P.NameStart, P.NameLength));
    Append(Root, section);
    return section;
  }

  void Run(TIniList* Top) {
    TIniList* current = Top;
    while (P.Position < P.EndPos) {
      switch (IniParserNext(P)) {
        case ilkText:
          AppendLine(current, {}, Names.Get(P, P.ValueStart, P.ValueLength));
          break;
        case ilkKey:
          AppendLine(current, Names.Get(P, P.NameStart, P.NameLength),
                     Names.Get(P, P.ValueStart, P.ValueLength));
          break;
        case ilkSection:
          if (!Root) return;
          current = EnterSection();
          break;
        case ilkObject:
          if (int32_t(Blocks.size()) >= kMaxObjectDepth) {
            AppendLine(current, {}, LineText(P));
            break;
          }
          {
            TIniObject* block = core::Create<TIniObject>();
            block->SetNameBytes(Names.Get(P, P.NameStart, P.NameLength));
            block->SetValueBytes(Names.Get(P, P.ValueStart, P.ValueLength));
            Append(current, block);
            Blocks.push_back(current);
            current = block;
          }
          break;
        case ilkEnd:
          if (!Blocks.empty()) {
            current = Blocks.back();
            Blocks.pop_back();
          } else if (Root || TopEnd == TParseEnd::KeepAsText) {
            AppendLine(current, {}, BytesOf("end", 3));
          } else {
            return;
          }
          break;
      }
    }
  }
};

void ParseFrom(TIniList* List, TIniParser& Parser, TIniFile* Root, TParseEnd TopEnd) {
  if (!List) return;
  TIniTreeBuilder builder{Parser, Root, TopEnd, TPartInterner(Parser.EndPos - Parser.Position), {}};
  builder.Run(List);
}

// --- Assign -------------------------------------------------------------------------

bool TIniList::AssignList(const TIniItem* Item) {
  Clear();
  if (Item && Item->IsList()) AddClonesOf(static_cast<const TIniList*>(Item));
  return !Item || Item->IsList();
}

void TIniList::Assign(const TIniItem* Item) {
  if (AssignList(Item)) return;
  // A plain item becomes content through its text: leading text lines are
  // skipped, a key line is content, a header line itself is skipped.
  TIniParser parser;
  IniParserInitFromItem(parser, const_cast<TIniItem*>(Item));
  while (parser.Position < parser.EndPos) {
    const int32_t lineStart = parser.Position;
    const TIniLineKind kind = IniParserNext(parser);
    if (kind == ilkText) continue;
    if (kind == ilkKey || kind == ilkEnd) parser.Position = lineStart;
    break;
  }
  parser.NextCR = parser.NextLF = -1;
  ParseFrom(this, parser, nullptr);
}

void TIniFile::Assign(const TIniItem* Item) {
  if (AssignList(Item)) return;
  TIniParser parser;
  IniParserInitFromItem(parser, const_cast<TIniItem*>(Item));
  ParseFrom(this, parser, this);
}

// --- Documents to and from text ----------------------------------------------------

namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16Mark[] = {0xFF, 0xFE};

bool StartsWithMark(const core::TByteString& Bytes) {
  return Bytes.Length() >= 3 && std::memcmp(Bytes.Data(), kUtf8Mark, 3) == 0;
}

// What a stream loader takes for an encoding mark: the UTF-8 one, or FF FE,
// after which it reads the rest as UTF-16.
bool StartsWithAnyMark(const core::TByteString& Bytes) {
  return StartsWithMark(Bytes) || (Bytes.Length() >= 2 && std::memcmp(Bytes.Data(), kUtf16Mark, 2) == 0);
}

}  // namespace

bool LoadIniText(TIniFile* Doc, const core::TByteString& Text, int32_t Start) {
  Doc->Clear();
  if (Text.Length() >= kMaxIniTextSize) return false;
  TIniParser parser;
  IniParserInit(parser, Text);
  parser.Position = std::clamp(Start, 0, Text.Length());
  ParseFrom(Doc, parser, Doc);
  return true;
}

bool TIniFile::LoadFromBytes(const core::TByteString& Text) {
  // What SaveToBytes(true) writes must load: the mark at byte 0 is not text.
  return LoadIniText(this, Text, StartsWithMark(Text) ? 3 : 0);
}

// The saved text begins with the first item's first line: a header or a block
// starts with "[" or "object", a line with its name, else its value.
bool TIniFile::TextNeedsMark() const {
  if (Items().empty() || Items()[0]->IsList()) return false;
  const TIniItem* first = Items()[0];
  return StartsWithAnyMark(first->GetNameBytes().IsEmpty() ? first->GetValueBytes() : first->GetNameBytes());
}

bool TIniFile::SaveToStream(core::TStream* Stream, bool WithBOM, TTextSaver::TSkipItem Skip) {
  if (!Stream) return false;
  const int64_t start = Stream->GetPosition();
  auto saver = core::New<TStreamTextSaver>(Stream, false);
  saver->SkipItem = Skip;
  if (WithBOM || TextNeedsMark()) saver->WriteBOM();
  SaveTo(saver.Get(), 0);
  saver->Finish();
  // A text the loaders refuse, or read as another document, is no save: its
  // document could not be reopened.
  return !saver->Failed() && !saver->LineBreakInPart() && Stream->GetPosition() - start < kMaxIniTextSize;
}

core::TByteString TIniFile::SaveToBytes(bool WithBOM) {
  auto saver = core::New<TBytesTextSaver>();
  if (WithBOM || TextNeedsMark()) saver->WriteBOM();
  SaveTo(saver.Get(), 0);
  saver->Finish();
  return saver->GetBytes();
}

core::TByteString TIniFile::GetEscapedText() {
  auto saver = core::New<TValueTextSaver>();
  SaveTo(saver.Get(), 0);
  saver->Finish();
  return saver->GetBytes();
}

bool TIniFile::LoadFromEscapedText(const core::TByteString& Bytes) {
  Clear();
  if (Bytes.IsEmpty()) return true;
  const int32_t n = Bytes.Length();
  std::vector<uint8_t> buffer(static_cast<size_t>(n));
  const int32_t written = UnescapeIniBytes(Bytes, buffer.data(), n - 1, 0, n);
  if (written < 0) return false;
  // An escaped text is a value, never a file: a U+FEFF at its start is text.
  return LoadIniText(this, BytesOf(buffer.data(), written), 0);
}

// --- Escaping -------------------------------------------------------------------------

core::TByteString EscapeIniText(const core::UString& Text) {
  core::TByteStringBuilder out;
  const int32_t length = int32_t(Text.size());
  int32_t run = 0;
  auto flush = [&](int32_t end) {
    if (end > run) out.InsertStr(-1, Text, run + 1, end - run);
  };
  for (int32_t i = 0; i < length; ++i) {
    const char16_t c = Text[size_t(i)];
    if (c >= 32 && c != u'\\') continue;
    flush(i);
    run = i + 1;
    if (c == u'\\') {
      out.AppendByte('\\');
      out.AppendByte('\\');
    } else if (c == u'\r' || c == u'\n') {
      out.AppendByte('\\');
      out.AppendByte('n');
      const char16_t partner = c == u'\r' ? u'\n' : u'\r';
      if (i + 1 < length && Text[size_t(i) + 1] == partner) run = ++i + 1;
    }
  }
  flush(length);
  return out.ToByteString();
}

int32_t UnescapeIniBytes(const core::TByteString& Source, uint8_t* Target, int32_t TargetHigh, int32_t Start,
                         int32_t Count) {
  const int32_t n = Source.RangeLength(Start, Count);
  const uint8_t* src = Source.Data() + (Start < 0 ? 0 : Start);
  int32_t written = 0;
  auto put = [&](uint8_t b) {
    if (written <= TargetHigh) Target[written] = b;
    ++written;
  };
  for (int32_t i = 0; i < n; ++i) {
    if (src[i] != '\\') {
      put(src[i]);
      continue;
    }
    if (++i >= n) return -1;
    if (src[i] == '\\') {
      put('\\');
    } else if (src[i] == 'n') {
      put('\r');
      put('\n');
    } else {
      return -1;
    }
  }
  return written < TargetHigh + 1 ? written : TargetHigh + 1;
}

core::TByteString UnescapeIniValue(const core::TByteString& Bytes, int32_t Start, int32_t Count) {
  const int32_t n = Bytes.RangeLength(Start, Count);
  if (n <= 0) return {};
  std::vector<uint8_t> buffer(static_cast<size_t>(n));
  const int32_t written = UnescapeIniBytes(Bytes, buffer.data(), n - 1, Start, Count);
  if (written <= 0) return {};
  return BytesOf(buffer.data(), written);
}

core::UString UnescapeIniText(const core::TByteString& Bytes) {
  const core::TByteString raw = UnescapeIniValue(Bytes, 0, Bytes.Length());
  return DecodeIniBytes(raw);
}

}  // namespace ini
