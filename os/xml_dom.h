// The XML document model: a tree of reference-counted nodes (elements,
// text, CDATA sections, comments) with attributes, loading through the XML
// analyzer (os/xml_analyzer.h) and writing back as XML text.
//
// Contract
//   - All text is UTF-16. Names compare exactly, code unit by code unit.
//   - Attribute values and texts are stored raw, as they stood between their
//     delimiters in the source: references are decoded only when read
//     through GetAttribute/GetText. SetAttribute/AddText store what they are
//     given unchanged; EscapeXMLValue makes the raw form of plain user text.
//   - A parent owns one reference of each child. InsertChild takes a
//     reference of its own; RemoveChild detaches and hands the parent's
//     reference to the caller (DetachChild wraps it in a TRef). Releasing
//     the last reference of a node still in a tree takes it out of the tree.
//   - Writing keeps the stored raw form where it is well-formed XML, so a
//     value set from user text cannot corrupt the file: '<', '"' in attribute
//     values, a '>' that could close "]]>" in text and tab, LF and CR in
//     attribute values are written as references; an '&' stays only where it
//     starts a well-formed reference to a legal character (another entity of
//     the table is written as its text; any other '&' as "&amp;"); characters
//     XML cannot hold (controls other than tab, LF and CR, U+FFFE, U+FFFF,
//     unpaired surrogates) are written as U+FFFD; a lone CR in text is
//     written as a reference (readers would turn it into LF). Names are
//     written as set, except that a character no XML name may hold there
//     (an empty attribute name too) is written as "_".
//   - Threads: loads may run on several threads at once (each thread decodes
//     with converters of its own, the entity table is locked); a tree and
//     its nodes are used by one thread at a time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/types.h"
#include "os/xml_entity.h"

namespace os {

class TAnalyzer;

struct TAttribute {
  UString Name;
  UString Value;  // raw: references undecoded
  UString Extra;  // copied with the record, otherwise unused
};

class TXMLElement : public core::TRefObject {
 public:
  virtual TXMLElement* GetChild(int32_t Index);
  virtual int32_t GetChildCount();
  virtual int32_t GetAttributeCount();
  virtual TXMLElement* GetNextSibling();
  virtual TXMLElement* GetPrevSibling();
  virtual void GetNodeName(UString& Name) = 0;
  // A new unattached child element, or null when this node makes none.
  virtual core::TRef<TXMLElement> CreateChildElement(const UString& Name);
  virtual bool CanCreateChild(const UString& Name);
  // The entity of the reference Raw[Start .. Start+Length-1] (1-based), or null.
  virtual TXMLEntity* FindEntity(const UString& Raw, int32_t Start, int32_t Length);
  // Inserts Node (which must not be in a tree) at Index, taking a reference;
  // a negative Index fails the assertion "Child Insert Index is out of Range".
  virtual bool InsertChild(int32_t Index, TXMLElement* Node) = 0;
  // Detaches Node; on true the parent's reference passes to the caller.
  virtual bool RemoveChild(TXMLElement* Node) = 0;
  virtual bool SetEmptyElement(bool Value) = 0;
  // Attributes are taken when the answer is >= 0.
  virtual int32_t CanTakeAttributes();
  virtual bool AcceptAttribute(const UString& Name, const UString& Value);
  virtual void GetMissingAttribute(const UString& Name, UString& Value);
  // The decoded text: the texts of all children joined (a text node: its own).
  virtual void GetText(UString& Text);
  // Appends a text node holding Text (raw) when Text is not empty.
  virtual void AddText(const UString& Text);
  // Offset of the node's markup in the source text, in characters.
  virtual void SetSourcePosition(int64_t Offset);
  virtual bool LoadEmptyChild(TAnalyzer* Analyzer);
  virtual bool LoadChild(TAnalyzer* Analyzer);
  virtual bool LoadContent(TAnalyzer* Analyzer);
  virtual void LoadText(TAnalyzer* Analyzer);
  virtual void LoadComment(TAnalyzer* Analyzer);
  virtual void LoadCDATA(TAnalyzer* Analyzer);
  virtual bool IsLoadComplete();
  virtual void ChildLoaded(TXMLElement* Child);
  // A new child element made by CreateChildElement and inserted at Index
  // (borrowed: the parent holds it), or null.
  virtual TXMLElement* InsertElement(int32_t Index, const UString& Name);
  virtual TXMLElement* AddElement(const UString& Name);
  virtual core::TRef<TXMLElement> CreateSame() = 0;
  virtual void Assign(TXMLElement* Source);

  UString NodeName();
  UString Text();
  TXMLElement* Parent() const { return Parent_; }
  TXMLElement* Next() const { return Next_; }
  TXMLElement* Prev() const { return Prev_; }

  // The first child after After (from the first child when null) named Name.
  TXMLElement* FindChild(const UString& Name, TXMLElement* After = nullptr);
  // Without ReleaseIt the parent's reference passes to the caller.
  bool RemoveChildByName(const UString& Name, bool ReleaseIt);
  core::TRef<TXMLElement> DetachChild(TXMLElement* Node);
  // Searching from the last attribute; -1 when none.
  int32_t IndexOfAttribute(const UString& Name) const;
  UString GetAttribute(const UString& Name);
  void SetAttribute(UString Name, UString Value);
  void SetAttributeCount(int32_t N);
  // Index must lie within the attribute count (assertion otherwise).
  const TAttribute& GetAttributeAt(int32_t Index) const;
  // Raw with its entity and character references replaced; unknown
  // references stay as written.
  UString DecodeText(const UString& Raw);

 protected:
  void Dispose() override;
  // Detaches from the parent without dropping a reference (sibling links too).
  void Unlink();
  using TAttributeIndex = std::unordered_map<UString, int32_t>;
  void SetLoadedAttribute(UString Name, UString Value, TAttributeIndex& Index);
  // True when Source is an instance of this node's class or of a subclass.
  virtual bool IsOfMyClass(const TXMLElement* Source) const = 0;

  TXMLElement* Next_ = nullptr;
  TXMLElement* Prev_ = nullptr;
  TXMLElement* Parent_ = nullptr;
  std::vector<TAttribute> Attributes_;  // its size is the capacity
  int32_t AttributeCount_ = 0;

  friend class TBaseXMLElement;
};

class TXMLText : public TXMLElement {
 public:
  TXMLText() = default;
  explicit TXMLText(UString Raw) : RawText(std::move(Raw)) {}
  UString RawText;

  void GetNodeName(UString& Name) override { Name = u"#text"; }
  bool InsertChild(int32_t, TXMLElement*) override { return false; }
  bool RemoveChild(TXMLElement*) override { return false; }
  bool SetEmptyElement(bool) override { return false; }
  int32_t CanTakeAttributes() override { return -1; }
  void GetText(UString& Text) override { Text = DecodeText(RawText); }
  void AddText(const UString& Text) override { RawText = Text; }
  core::TRef<TXMLElement> CreateSame() override { return core::New<TXMLText>(); }
  void Assign(TXMLElement* Source) override;

 protected:
  bool IsOfMyClass(const TXMLElement* S) const override { return dynamic_cast<const TXMLText*>(S); }
};

// RawText holds the whole section, "<![CDATA[" and "]]>" included.
class TXMLCDATA : public TXMLText {
 public:
  using TXMLText::TXMLText;
  void GetNodeName(UString& Name) override { Name = u"#CDATA"; }
  core::TRef<TXMLElement> CreateSame() override { return core::New<TXMLCDATA>(); }

 protected:
  bool IsOfMyClass(const TXMLElement* S) const override { return dynamic_cast<const TXMLCDATA*>(S); }
};

// RawText holds the whole comment, from "<!--" through its closing "-->".
class TXMLComments : public TXMLText {
 public:
  using TXMLText::TXMLText;
  void GetNodeName(UString& Name) override { Name = u"#comment"; }
  core::TRef<TXMLElement> CreateSame() override { return core::New<TXMLComments>(); }

 protected:
  bool IsOfMyClass(const TXMLElement* S) const override { return dynamic_cast<const TXMLComments*>(S); }
};

class TBaseXMLElement : public TXMLElement {
 public:
  TXMLElement* GetChild(int32_t Index) override;
  int32_t GetChildCount() override { return ChildCount_; }
  void GetNodeName(UString& Name) override { Name.clear(); }
  bool InsertChild(int32_t Index, TXMLElement* Node) override;
  bool RemoveChild(TXMLElement* Node) override;
  bool SetEmptyElement(bool Value) override;
  core::TRef<TXMLElement> CreateSame() override { return core::New<TBaseXMLElement>(); }
  void Assign(TXMLElement* Source) override;

  bool EmptyElement() const { return EmptyElement_; }
  int32_t Capacity() const { return int32_t(Children_.size()); }
  // Releases every child (last to first) and empties the attributes.
  void Clear();
  // Shrinking empties the slots from N on (their children are detached and
  // their references pass to the caller); growing adds empty slots.
  void SetChildCount(int32_t N);

 protected:
  void Dispose() override;
  bool IsOfMyClass(const TXMLElement* S) const override { return dynamic_cast<const TBaseXMLElement*>(S); }

 private:
  std::vector<TXMLElement*> Children_;  // owned references; size is the capacity
  int32_t ChildCount_ = 0;
  bool EmptyElement_ = false;
};

class TNamedXMLElement : public TBaseXMLElement {
 public:
  TNamedXMLElement() = default;
  explicit TNamedXMLElement(UString Name) : Name(std::move(Name)) {}
  static core::TRef<TNamedXMLElement> CreateNamed(const UString& Name) {
    return core::New<TNamedXMLElement>(Name);
  }

  UString Name;

  void GetNodeName(UString& Out) override { Out = Name; }
  core::TRef<TXMLElement> CreateChildElement(const UString& ChildName) override;
  core::TRef<TXMLElement> CreateSame() override { return core::New<TNamedXMLElement>(); }
  void Assign(TXMLElement* Source) override;

 protected:
  bool IsOfMyClass(const TXMLElement* S) const override { return dynamic_cast<const TNamedXMLElement*>(S); }
};

// Token kinds of the analyzer.
enum TTokenKind : uint8_t {
  tkEnd = 0,        // an end tag, "/>" after attributes, or the end of the input
  tkStartTag = 1,   // "<" and the name; attributes may follow
  tkEmptyTag = 2,   // an empty-element tag without attributes
  tkAttribute = 3,  // an attribute inside a start tag
  tkText = 4,       // characters outside markup
  tkComment = 5,
  tkCDATA = 6,
  tkDeclaration = 7,  // "<!" and a name
  tkProcessing = 8,   // "<?" to "?>"
};

// The analyzer as the model sees it (implemented by TXMLAnalyzer).
class TAnalyzer : public core::TRefObject {
 public:
  // Deeper nesting fails the load rather than exhausting the stack.
  static constexpr int32_t MaxDepth = 1000;

  using TProgressEvent = core::TMethod<void(core::TRefObject* Sender, int64_t Position, int64_t Size)>;
  TProgressEvent OnProgress;
  int32_t Depth = 0;  // elements being loaded, kept by the model

  virtual int64_t GetTokenOffset() = 0;
  virtual int32_t GetTokenLength() = 0;
  virtual TTokenKind NextToken() = 0;
  virtual bool GetTagName(UString& Name) = 0;
  virtual bool IsEndOf(const UString& Name) = 0;
  virtual bool GetAttribute(UString& Name, UString& Value) = 0;
  virtual void FillText(TXMLText* Node) = 0;
  virtual void FillComment(TXMLComments* Node) = 0;
  virtual void FillCDATA(TXMLCDATA* Node) = 0;
  virtual bool Parse(TXMLElement* Element) { return Element->LoadContent(this); }
};

// The first top-level element named RootName of the stream's document
// (detached), or null when the document has none or does not load. Syntax
// errors raise the analyzer's assertion failures.
core::TRef<TNamedXMLElement> LoadXMLStream(core::TStream* Stream, const UString& RootName);
// The same for a file; null also when the file cannot be opened.
core::TRef<TNamedXMLElement> LoadXMLFile(const UString& FileName, const UString& RootName);
// Writes Element and its subtree as UTF-8 (no mark, no declaration), each
// tag indented by 2 x its depth spaces (Element at Depth). A negative Depth
// writes no indentation at all, which keeps mixed content exactly as it was.
// Comments are not written; CDATA sections are, as they stood. Always true; a
// failing stream raises.
bool WriteXMLToStream(TXMLElement* Element, core::TStream* Stream, int32_t Depth);
// The same lines as WriteXMLToStream, one item each; a CDATA section adds its
// section (as WriteXMLToStream writes it), a comment or an element without a
// name adds an empty item.
void WriteXMLToStrings(TXMLElement* Element, core::TStringList* List, int32_t Depth);
// Text with tab, LF, CR, '"', '&', '<' and '>' written as "&#xHH;" and the
// characters XML cannot hold (the other controls below 32, U+FFFE, U+FFFF,
// unpaired surrogates) replaced by U+FFFD.
UString EscapeXMLValue(const UString& Text);
// EscapeXMLValue as UTF-8; never cut short.
core::TByteString EscapeXMLText(const UString& Text);

}  // namespace os
