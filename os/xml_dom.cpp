#include "os/xml_dom.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/xml_analyzer.h"

namespace os {

// --- TXMLElement -------------------------------------------------------------

TXMLElement* TXMLElement::GetChild(int32_t) { return nullptr; }
int32_t TXMLElement::GetChildCount() { return 0; }
int32_t TXMLElement::GetAttributeCount() { return AttributeCount_; }
TXMLElement* TXMLElement::GetNextSibling() { return Next_; }
TXMLElement* TXMLElement::GetPrevSibling() { return Prev_; }
core::TRef<TXMLElement> TXMLElement::CreateChildElement(const UString&) { return nullptr; }
bool TXMLElement::CanCreateChild(const UString&) { return true; }
int32_t TXMLElement::CanTakeAttributes() { return 0; }
bool TXMLElement::AcceptAttribute(const UString&, const UString&) { return true; }
void TXMLElement::GetMissingAttribute(const UString&, UString& Value) { Value.clear(); }
void TXMLElement::SetSourcePosition(int64_t) {}
bool TXMLElement::IsLoadComplete() { return false; }
void TXMLElement::ChildLoaded(TXMLElement*) {}

UString TXMLElement::NodeName() {
  UString name;
  GetNodeName(name);
  return name;
}

UString TXMLElement::Text() {
  UString text;
  GetText(text);
  return text;
}

void TXMLElement::GetText(UString& Text) {
  Text.clear();
  UString part;
  for (int32_t i = 0, n = GetChildCount(); i < n; ++i)
    if (TXMLElement* child = GetChild(i)) {
      child->GetText(part);
      Text += part;
    }
}

void TXMLElement::AddText(const UString& Text) {
  if (Text.empty()) return;
  auto node = core::New<TXMLText>(Text);
  InsertChild(GetChildCount(), node.Get());
}

void TXMLElement::Dispose() {
  if (Parent_) Parent_->RemoveChild(this);
  Attributes_ = std::vector<TAttribute>();
  AttributeCount_ = 0;
  core::TRefObject::Dispose();
}

void TXMLElement::Unlink() {
  if (Prev_) Prev_->Next_ = Next_;
  if (Next_) Next_->Prev_ = Prev_;
  Next_ = Prev_ = Parent_ = nullptr;
}

TXMLElement* TXMLElement::FindChild(const UString& Name, TXMLElement* After) {
  TXMLElement* c = After ? After->GetNextSibling() : nullptr;
  if (!After)
    for (int32_t i = 0, n = GetChildCount(); i < n && !c; ++i) c = GetChild(i);
  UString name;
  for (; c; c = c->GetNextSibling()) {
    c->GetNodeName(name);
    if (name == Name) return c;
  }
  return nullptr;
}

bool TXMLElement::RemoveChildByName(const UString& Name, bool ReleaseIt) {
  TXMLElement* c = FindChild(Name);
  if (!c || !RemoveChild(c)) return false;
  if (ReleaseIt) c->Free();
  return true;
}

core::TRef<TXMLElement> TXMLElement::DetachChild(TXMLElement* Node) {
  if (!Node || !RemoveChild(Node)) return nullptr;
  return core::TRef<TXMLElement>::Adopt(Node);
}

int32_t TXMLElement::IndexOfAttribute(const UString& Name) const {
  for (int32_t i = AttributeCount_ - 1; i >= 0; --i)
    if (Attributes_[size_t(i)].Name == Name) return i;
  return -1;
}

UString TXMLElement::GetAttribute(const UString& Name) {
  int32_t i = IndexOfAttribute(Name);
  UString value;
  if (i >= 0)
    value = DecodeText(Attributes_[size_t(i)].Value);
  else
    GetMissingAttribute(Name, value);
  return value;
}

void TXMLElement::SetAttribute(UString Name, UString Value) {
  int32_t i = IndexOfAttribute(Name);
  if (i < 0) {
    i = AttributeCount_;
    SetAttributeCount(AttributeCount_ + 1);
    Attributes_[size_t(i)].Name = std::move(Name);
  }
  Attributes_[size_t(i)].Value = std::move(Value);
}

void TXMLElement::SetAttributeCount(int32_t N) {
  N = std::max(N, 0);
  if (int32_t(Attributes_.size()) < N) {
    size_t length = std::max<size_t>(Attributes_.size(), 4);
    while (length < size_t(N)) length *= 2;
    Attributes_.resize(length);
  }
  for (int32_t i = N; i < AttributeCount_; ++i) Attributes_[size_t(i)] = TAttribute();
  AttributeCount_ = N;
}

const TAttribute& TXMLElement::GetAttributeAt(int32_t Index) const {
  XYL_ASSERT(Index >= 0 && Index < AttributeCount_, "Attribute index out of range");
  return Attributes_[size_t(Index)];
}

namespace {

int32_t DigitValue(char16_t C, int32_t Base) {
  int32_t v = C >= '0' && C <= '9'   ? C - '0'
              : C >= 'a' && C <= 'f' ? C - 'a' + 10
              : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                     : 99;
  return v < Base ? v : -1;
}

}  // namespace

TXMLEntity* TXMLElement::FindEntity(const UString& Raw, int32_t Start, int32_t Length) {
  int32_t from = Start - 1, size = int32_t(Raw.size());
  if (from < 0 || Length <= 0 || from + Length > size) return nullptr;
  if (Length > 2 && Raw[size_t(from + 1)] == '#') {
    int32_t base = 10, i = from + 2;
    if (Raw[size_t(i)] == 'x' || Raw[size_t(i)] == 'X') {
      base = 16;
      ++i;
    }
    // Values past the last code point are not characters: the reference
    // stays as written, as does one without digits.
    uint32_t value = 0;
    int32_t digits = 0;
    for (int32_t end = from + Length; i < end; ++i, ++digits) {
      int32_t d = DigitValue(Raw[size_t(i)], base);
      if (d < 0) break;
      value = value * uint32_t(base) + uint32_t(d);
      if (value > 0x10FFFF) return nullptr;
    }
    return digits > 0 ? EntityByCodePoint(value) : nullptr;
  }
  // No entity has a name this long; looking such text up would make text
  // full of '&' quadratic.
  if (Length > kMaxEntityReference) return nullptr;
  return EntityByName(Raw.substr(size_t(from), size_t(Length)));
}

UString TXMLElement::DecodeText(const UString& Raw) {
  if (Raw.find(u'&') == UString::npos) return Raw;
  UString out;
  out.reserve(Raw.size());
  size_t i = 0, n = Raw.size(), semi = Raw.find(u';');
  while (i < n) {
    size_t amp = Raw.find(u'&', i);
    if (amp == UString::npos) amp = n;
    out.append(Raw, i, amp - i);
    if (amp == n) break;
    // The next ';' is looked up once per reference at most, so text full of
    // lone '&' stays linear.
    if (semi != UString::npos && semi < amp) semi = Raw.find(u';', amp);
    size_t end = semi == UString::npos ? n : semi + 1;
    if (TXMLEntity* e = FindEntity(Raw, int32_t(amp) + 1, int32_t(end - amp))) {
      out += e->Text;
      i = end;
    } else {
      out += u'&';
      i = amp + 1;
    }
  }
  return out;
}

// SetAttribute, with an index of the names once an element has many, so a
// document with a huge number of attributes on one tag does not load in
// quadratic time.
void TXMLElement::SetLoadedAttribute(UString Name, UString Value, TAttributeIndex& Index) {
  constexpr int32_t kLinearSearchLimit = 32;
  if (Index.empty() && AttributeCount_ < kLinearSearchLimit) {
    SetAttribute(std::move(Name), std::move(Value));
    return;
  }
  if (Index.empty())
    for (int32_t i = 0; i < AttributeCount_; ++i) Index.emplace(Attributes_[size_t(i)].Name, i);
  auto [it, added] = Index.try_emplace(Name, AttributeCount_);
  if (added) {
    SetAttributeCount(AttributeCount_ + 1);
    Attributes_[size_t(it->second)].Name = std::move(Name);
  }
  Attributes_[size_t(it->second)].Value = std::move(Value);
}

bool TXMLElement::LoadContent(TAnalyzer* A) {
  TAttributeIndex index;
  for (;;) {
    if (IsLoadComplete()) return true;
    switch (A->NextToken()) {
      case tkStartTag:
        if (!LoadChild(A)) return false;
        break;
      case tkEmptyTag:
        if (!LoadEmptyChild(A)) return false;
        break;
      case tkAttribute: {
        UString name, value;
        A->GetAttribute(name, value);
        if (!AcceptAttribute(name, value) || CanTakeAttributes() < 0) return false;
        SetLoadedAttribute(std::move(name), std::move(value), index);
        break;
      }
      case tkText:
        LoadText(A);
        break;
      case tkComment:
        LoadComment(A);
        break;
      case tkCDATA:
        LoadCDATA(A);
        break;
      case tkDeclaration:
      case tkProcessing:
        break;
      case tkEnd:
      default:
        return true;
    }
  }
}

namespace {

// The common body of LoadChild and LoadEmptyChild.
bool LoadElement(TXMLElement* Parent, TAnalyzer* A, bool WithContent) {
  UString name;
  if (!A->GetTagName(name)) return false;
  core::TRef<TXMLElement> node = Parent->CreateChildElement(name);
  if (!node || !Parent->InsertChild(Parent->GetChildCount(), node.Get())) return false;
  node->SetSourcePosition(A->GetTokenOffset());
  if (WithContent) {
    if (A->Depth >= TAnalyzer::MaxDepth) return false;
    ++A->Depth;
    bool ok = node->LoadContent(A);
    --A->Depth;
    if (!ok) return false;
  }
  if (!A->IsEndOf(name)) return false;
  Parent->ChildLoaded(node.Get());
  return true;
}

}  // namespace

bool TXMLElement::LoadChild(TAnalyzer* A) { return LoadElement(this, A, true); }
bool TXMLElement::LoadEmptyChild(TAnalyzer* A) { return LoadElement(this, A, false); }

void TXMLElement::LoadText(TAnalyzer* A) {
  auto node = core::New<TXMLText>();
  A->FillText(node.Get());
  InsertChild(GetChildCount(), node.Get());
}

void TXMLElement::LoadComment(TAnalyzer* A) {
  auto node = core::New<TXMLComments>();
  A->FillComment(node.Get());
  InsertChild(GetChildCount(), node.Get());
}

void TXMLElement::LoadCDATA(TAnalyzer* A) {
  auto node = core::New<TXMLCDATA>();
  A->FillCDATA(node.Get());
  InsertChild(GetChildCount(), node.Get());
}

TXMLElement* TXMLElement::InsertElement(int32_t Index, const UString& Name) {
  core::TRef<TXMLElement> node = CreateChildElement(Name);
  if (!node || !InsertChild(Index, node.Get())) return nullptr;
  return node.Get();
}

TXMLElement* TXMLElement::AddElement(const UString& Name) { return InsertElement(GetChildCount(), Name); }

void TXMLElement::Assign(TXMLElement* Source) {
  if (!Source || Source == this) return;
  SetAttributeCount(Source->AttributeCount_);
  for (int32_t i = 0; i < AttributeCount_; ++i) Attributes_[size_t(i)] = Source->Attributes_[size_t(i)];
}

// --- TXMLText ----------------------------------------------------------------

void TXMLText::Assign(TXMLElement* Source) {
  TXMLElement::Assign(Source);
  if (Source && Source != this && IsOfMyClass(Source)) RawText = static_cast<TXMLText*>(Source)->RawText;
}

// --- TBaseXMLElement ---------------------------------------------------------

TXMLElement* TBaseXMLElement::GetChild(int32_t Index) {
  return Index >= 0 && Index < ChildCount_ ? Children_[size_t(Index)] : nullptr;
}

bool TBaseXMLElement::SetEmptyElement(bool Value) {
  if (Value && ChildCount_ > 0) return false;
  EmptyElement_ = Value;
  return true;
}

void TBaseXMLElement::SetChildCount(int32_t N) {
  N = std::max(N, 0);
  for (int32_t i = N; i < ChildCount_; ++i)
    if (TXMLElement* c = std::exchange(Children_[size_t(i)], nullptr)) c->Unlink();
  if (N >= Capacity()) {
    size_t capacity = std::max<size_t>(Children_.size(), 4);
    while (capacity <= size_t(N)) capacity *= 2;
    Children_.resize(capacity, nullptr);
  }
  ChildCount_ = N;
}

bool TBaseXMLElement::InsertChild(int32_t Index, TXMLElement* Node) {
  bool result = SetEmptyElement(false);
  if (Index < 0) core::AssertionFailure("Child Insert Index is out of Range", __FILE_NAME__, __LINE__);
  // A node in another tree (or this node itself) would end up with two owners.
  if (!Node || Node->Parent_ || Node == this) return false;
  SetChildCount(Index < ChildCount_ ? ChildCount_ + 1 : Index + 1);
  auto slot = Children_.begin() + Index;
  std::move_backward(slot, Children_.begin() + ChildCount_ - 1, Children_.begin() + ChildCount_);
  *slot = Node;
  Node->_AddRef();
  Node->Parent_ = this;
  TXMLElement* prev = nullptr;
  for (int32_t i = Index - 1; i >= 0 && !prev; --i) prev = Children_[size_t(i)];
  TXMLElement* next = nullptr;
  for (int32_t i = Index + 1; i < ChildCount_ && !next; ++i) next = Children_[size_t(i)];
  Node->Prev_ = prev;
  Node->Next_ = next;
  if (prev) prev->Next_ = Node;
  if (next) next->Prev_ = Node;
  return result;
}

bool TBaseXMLElement::RemoveChild(TXMLElement* Node) {
  if (!Node) return false;
  for (int32_t i = ChildCount_ - 1; i >= 0; --i) {
    if (Children_[size_t(i)] != Node) continue;
    std::move(Children_.begin() + i + 1, Children_.begin() + ChildCount_, Children_.begin() + i);
    Children_[size_t(--ChildCount_)] = nullptr;
    Node->Unlink();
    return true;
  }
  return false;
}

void TBaseXMLElement::Clear() {
  while (ChildCount_ > 0) {
    TXMLElement* c = Children_[size_t(ChildCount_ - 1)];
    if (!c) {
      --ChildCount_;
      continue;
    }
    RemoveChild(c);
    c->Free();
  }
  SetAttributeCount(0);
  Attributes_ = std::vector<TAttribute>();
}

void TBaseXMLElement::Dispose() {
  Clear();
  Children_ = std::vector<TXMLElement*>();
  TXMLElement::Dispose();
}

void TBaseXMLElement::Assign(TXMLElement* Source) {
  if (!Source || Source == this) return;
  Clear();
  TXMLElement::Assign(Source);
  auto* source = dynamic_cast<TBaseXMLElement*>(Source);
  if (!source || !IsOfMyClass(Source)) return;
  for (int32_t i = 0; i < source->ChildCount_; ++i) {
    TXMLElement* child = source->Children_[size_t(i)];
    if (!child) continue;
    core::TRef<TXMLElement> copy = child->CreateSame();
    copy->Assign(child);
    InsertChild(i, copy.Get());
  }
  EmptyElement_ = source->EmptyElement_;
}

// --- TNamedXMLElement --------------------------------------------------------

core::TRef<TXMLElement> TNamedXMLElement::CreateChildElement(const UString& ChildName) {
  if (!CanCreateChild(ChildName)) return nullptr;
  return core::New<TNamedXMLElement>(ChildName);
}

void TNamedXMLElement::Assign(TXMLElement* Source) {
  TBaseXMLElement::Assign(Source);
  if (auto* named = dynamic_cast<TNamedXMLElement*>(Source); named && IsOfMyClass(Source)) Name = named->Name;
}

// --- documents ---------------------------------------------------------------

core::TRef<TNamedXMLElement> LoadXMLStream(core::TStream* Stream, const UString& RootName) {
  if (!Stream) return nullptr;
  auto root = TNamedXMLElement::CreateNamed(u"root");
  if (ParseXML(Stream, root.Get()) != 0) return nullptr;
  for (TXMLElement* c = root->FindChild(RootName); c; c = root->FindChild(RootName, c))
    if (auto* named = dynamic_cast<TNamedXMLElement*>(c)) {
      core::TRef<TXMLElement> detached = root->DetachChild(named);
      return core::TRef<TNamedXMLElement>(named);
    }
  return nullptr;
}

core::TRef<TNamedXMLElement> LoadXMLFile(const UString& FileName, const UString& RootName) {
  core::TRef<TFileStream> stream;
  try {
    stream = OpenFileStreamRead(FileName);
  } catch (const EFileError&) {
    return nullptr;
  }
  if (!stream) return nullptr;
  return LoadXMLStream(stream.Get(), RootName);
}

namespace {

bool IsXMLChar(uint32_t C) {
  return C == 9 || C == 10 || C == 13 || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
         (C >= 0x10000 && C <= 0x10FFFF);
}

bool IsPredefinedEntity(const UString& Raw, size_t Amp, size_t Length) {
  static const char16_t* const kNames[] = {u"&lt;", u"&gt;", u"&amp;", u"&apos;", u"&quot;"};
  for (const char16_t* name : kNames)
    if (Raw.compare(Amp, Length, name) == 0) return true;
  return false;
}

// The length of the well-formed reference to a legal character that starts
// at Raw[Amp] ("&#65;", "&#x1F600;", one of the five predefined names), or 0.
size_t WellFormedReference(const UString& Raw, size_t Amp) {
  const size_t n = Raw.size();
  size_t i = Amp + 1;
  if (i < n && Raw[i] == '#') {
    const bool hex = i + 1 < n && Raw[i + 1] == 'x';  // XML allows only the lower-case x
    const int32_t base = hex ? 16 : 10;
    i += hex ? 2 : 1;
    const size_t digits = i;
    uint32_t value = 0;
    for (int32_t d; i < n && (d = DigitValue(Raw[i], base)) >= 0; ++i) {
      value = value * uint32_t(base) + uint32_t(d);
      if (value > 0x10FFFF) return 0;
    }
    return i > digits && i < n && Raw[i] == ';' && IsXMLChar(value) ? i + 1 - Amp : 0;
  }
  // Names are short; a longer run is no predefined name.
  for (; i < n && i - Amp <= 6; ++i)
    if (Raw[i] == ';') return IsPredefinedEntity(Raw, Amp, i + 1 - Amp) ? i + 1 - Amp : 0;
  return 0;
}

// XML name characters (the start of a name is more restricted).
bool IsNameStartChar(uint32_t C) {
  return C == ':' || C == '_' || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ||
         (C >= 0xC0 && C <= 0xD6) || (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) ||
         (C >= 0x370 && C <= 0x37D) || (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) ||
         (C >= 0x2070 && C <= 0x218F) || (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) ||
         (C >= 0xF900 && C <= 0xFDCF) || (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

bool IsXmlNameChar(uint32_t C) {
  return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
         (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

// A name as written: callers may set any text as a name, but a tag or an
// attribute with a character no name may hold makes the whole file
// unreadable, so each such character (an empty attribute name too) is
// written as "_".
UString WritableName(const UString& Name) {
  UString out;
  out.reserve(Name.size());
  for (size_t i = 0, n = Name.size(); i < n; ++i) {
    uint32_t c = Name[i];
    size_t units = 1;
    if (core::IsHighSurrogate(char16_t(c)) && i + 1 < n && core::IsLowSurrogate(Name[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Name[i + 1] - 0xDC00u);
      units = 2;
    }
    if (out.empty() ? IsNameStartChar(c) : IsXmlNameChar(c))
      out.append(Name, i, units);
    else
      out += u'_';
    i += units - 1;
  }
  return out.empty() ? UString(u"_") : out;
}

// How a piece of text is written.
enum class TTextPlace : uint8_t {
  Text,       // element content
  Attribute,  // a value between double quotes
};

// Appends Raw so that the document stays well-formed and reads back as what
// the model decodes, as far as XML can hold it:
//   - '<' always, '"' in attribute values, and '>' that could close "]]>" in
//     text are written as references;
//   - tab, LF and CR in attribute values become character references (a
//     reader would turn them into spaces);
//   - an '&' is kept only where it starts a well-formed reference to a legal
//     character; one naming another entity of the table is replaced by that
//     entity's text; any other '&' is written as "&amp;";
//   - characters XML cannot hold (controls other than tab, LF and CR,
//     U+FFFE, U+FFFF, unpaired surrogates) become U+FFFD.
// With Plain set, Raw is plain text: every '&' is a character.
void AppendWritable(TXMLElement* Owner, const UString& Raw, TTextPlace Place, bool Plain, UString& Out) {
  const bool inAttribute = Place == TTextPlace::Attribute;
  size_t semi = Raw.find(u';');  // the next ';', looked up again only when passed
  for (size_t i = 0, n = Raw.size(); i < n; ++i) {
    const char16_t c = Raw[i];
    if (core::IsHighSurrogate(c) && i + 1 < n && core::IsLowSurrogate(Raw[i + 1])) {
      Out += c;
      Out += Raw[++i];
    } else if (c == '<') {
      Out += u"&lt;";
    } else if (c == '"' && inAttribute) {
      Out += u"&quot;";
    } else if (c == '>' && !inAttribute && (i < 2 || (Raw[i - 1] == ']' && Raw[i - 2] == ']'))) {
      // At the start of a text the "]]" may end the text written before it.
      Out += u"&gt;";
    } else if ((c == 9 || c == 10 || c == 13) && inAttribute) {
      Out += c == 9 ? u"&#9;" : c == 10 ? u"&#10;" : u"&#13;";
    } else if (c == 13 && (i + 1 == n || Raw[i + 1] != 10)) {
      // Readers turn a lone CR into LF; as a reference it stays a CR. (A CR
      // LF pair is a line end of the file's own kind and stays as it is.)
      Out += u"&#13;";
    } else if (!IsXMLChar(c) || core::IsHighSurrogate(c) || core::IsLowSurrogate(c)) {
      Out += char16_t(0xFFFD);
    } else if (c != '&') {
      Out += c;
    } else if (Plain) {
      Out += u"&amp;";
    } else if (const size_t length = WellFormedReference(Raw, i)) {
      Out.append(Raw, i, length);
      i += length - 1;
    } else {
      if (semi != UString::npos && semi < i) semi = Raw.find(u';', i);
      TXMLEntity* named = nullptr;
      if (semi != UString::npos && i + 1 < n && Raw[i + 1] != '#')
        named = Owner->FindEntity(Raw, int32_t(i) + 1, int32_t(semi - i) + 1);
      if (named) {
        AppendWritable(Owner, named->Text, Place, true, Out);
        i = semi;
      } else {
        Out += u"&amp;";
      }
    }
  }
}

// A CDATA section as the model keeps it: its delimiters and between them no
// "]]>".
bool IsWholeCDATA(const UString& Raw) {
  static constexpr std::u16string_view kOpen = u"<![CDATA[", kClose = u"]]>";
  const std::u16string_view raw = Raw;
  return raw.size() >= kOpen.size() + kClose.size() && raw.substr(0, kOpen.size()) == kOpen &&
         raw.find(kClose, kOpen.size()) == raw.size() - kClose.size();
}

// A CDATA section: as it stood with the characters XML cannot hold replaced,
// or, when its raw text is no whole section, its text as plain text.
UString WritableCDATA(TXMLElement* Owner, const UString& Raw) {
  if (!IsWholeCDATA(Raw)) {
    UString out;
    AppendWritable(Owner, Raw, TTextPlace::Text, true, out);
    return out;
  }
  UString out = Raw;
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t c = out[i];
    if (core::IsHighSurrogate(c) && i + 1 < out.size() && core::IsLowSurrogate(out[i + 1]))
      ++i;
    else if (!IsXMLChar(c) || core::IsHighSurrogate(c) || core::IsLowSurrogate(c))
      out[i] = char16_t(0xFFFD);
  }
  return out;
}

class TLineSink {
 public:
  virtual ~TLineSink() = default;
  virtual void Line(const UString& Text) = 0;
};

class TStreamSink : public TLineSink {
 public:
  explicit TStreamSink(core::TStream* Stream) : Stream_(Stream) {}
  void Line(const UString& Text) override {
    Buffer_ += ToUtf8(Text);
    if (Buffer_.size() >= 65536) Flush();
  }
  void Flush() {
    size_t done = 0;
    while (done < Buffer_.size()) {
      int32_t n = int32_t(std::min<size_t>(Buffer_.size() - done, 1 << 20));
      if (Stream_->WriteData(Buffer_.data() + done, n) != n)
        throw core::EStreamWriteError("Stream write error");
      done += size_t(n);
    }
    Buffer_.clear();
  }

 private:
  core::TStream* Stream_;
  std::string Buffer_;
};

class TStringsSink : public TLineSink {
 public:
  explicit TStringsSink(core::TStringList* List) : List_(List) {}
  void Line(const UString& Text) override { List_->Add(Text); }

 private:
  core::TStringList* List_;
};

void WriteNode(TXMLElement* E, int32_t Depth, TLineSink& Sink, bool ToStrings) {
  if (dynamic_cast<TXMLComments*>(E)) {
    if (ToStrings) Sink.Line(UString());
    return;
  }
  if (auto* cdata = dynamic_cast<TXMLCDATA*>(E)) {
    // Its content is text of the document: leaving it out would lose it.
    Sink.Line(WritableCDATA(E, cdata->RawText));
    return;
  }
  UString line;
  if (auto* text = dynamic_cast<TXMLText*>(E)) {
    AppendWritable(E, text->RawText, TTextPlace::Text, false, line);
    Sink.Line(line);
    return;
  }
  const UString& nodeName = E->NodeName();
  int32_t count = E->GetChildCount();
  if (nodeName.empty()) {
    // An element without a name has no tag to write; its content still has a place.
    if (ToStrings) {
      Sink.Line(UString());
      return;
    }
    for (int32_t i = 0; i < count; ++i)
      if (TXMLElement* c = E->GetChild(i)) WriteNode(c, Depth, Sink, ToStrings);
    return;
  }
  const UString name = WritableName(nodeName);
  UString indent(size_t(std::max(Depth, 0)) * 2, u' ');
  const int32_t childDepth = Depth < 0 ? Depth : Depth + 1;
  line = indent + u"<" + name;
  for (int32_t i = 0, n = E->GetAttributeCount(); i < n; ++i) {
    const TAttribute& a = E->GetAttributeAt(i);
    line += u' ';
    line += WritableName(a.Name);
    line += u"=\"";
    AppendWritable(E, a.Value, TTextPlace::Attribute, false, line);
    line += u'"';
  }
  if (count == 0) {
    Sink.Line(line + u"/>");
    return;
  }
  Sink.Line(line + u">");
  for (int32_t i = 0; i < count; ++i)
    if (TXMLElement* c = E->GetChild(i)) WriteNode(c, childDepth, Sink, ToStrings);
  Sink.Line(indent + u"</" + name + u">");
}

}  // namespace

bool WriteXMLToStream(TXMLElement* Element, core::TStream* Stream, int32_t Depth) {
  if (!Element || !Stream) return true;
  TStreamSink sink(Stream);
  WriteNode(Element, Depth, sink, false);
  sink.Flush();
  return true;
}

void WriteXMLToStrings(TXMLElement* Element, core::TStringList* List, int32_t Depth) {
  if (!Element || !List) return;
  TStringsSink sink(List);
  WriteNode(Element, Depth, sink, true);
}

UString EscapeXMLValue(const UString& Text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  UString out;
  out.reserve(Text.size());
  for (size_t i = 0, n = Text.size(); i < n; ++i) {
    const char16_t c = Text[i];
    if (core::IsHighSurrogate(c) && i + 1 < n && core::IsLowSurrogate(Text[i + 1])) {
      out += c;
      out += Text[++i];
    } else if (!IsXMLChar(c) || core::IsHighSurrogate(c) || core::IsLowSurrogate(c)) {
      out += char16_t(0xFFFD);  // XML has no form for it, not even a reference
    } else if (c < 32 || c == '"' || c == '&' || c == '<' || c == '>') {
      out += u"&#x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += u';';
    } else {
      out += c;
    }
  }
  return out;
}

core::TByteString EscapeXMLText(const UString& Text) { return core::StrToByteString(EscapeXMLValue(Text)); }

}  // namespace os
