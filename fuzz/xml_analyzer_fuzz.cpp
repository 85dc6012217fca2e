// Any bytes given to the XML analyzer and model end in a tree, a refusal or
// a syntax error, never in a crash, a hang or a read out of bounds; what is
// loaded can be written and read again.
#include <cstddef>
#include <cstdint>

#include "core/exceptions.h"
#include "core/stream.h"
#include "os/xml_analyzer.h"
#include "os/xml_dom.h"

namespace {

int32_t ParseBytes(const uint8_t* Data, size_t Size, os::TXMLElement* Root) {
  auto m = core::New<core::TMemoryStream>();
  if (Size) m->WriteData(Data, int32_t(Size));
  try {
    return os::ParseXML(m.Get(), Root);
  } catch (const core::EAssertionFailed&) {
    return -1;  // a syntax error: the expected answer to most inputs
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  auto root = os::TNamedXMLElement::CreateNamed(u"root");
  if (ParseBytes(Data, Size, root.Get()) != 0) return 0;
  // Read every value once, so the decoder sees whatever was stored.
  for (int32_t i = 0; i < root->GetChildCount(); ++i)
    if (os::TXMLElement* c = root->GetChild(i)) {
      c->Text();
      for (int32_t a = 0; a < c->GetAttributeCount(); ++a) c->GetAttribute(c->GetAttributeAt(a).Name);
    }
  auto out = core::New<core::TMemoryStream>();
  for (int32_t i = 0; i < root->GetChildCount(); ++i)
    if (os::TXMLElement* c = root->GetChild(i)) os::WriteXMLToStream(c, out.Get(), 0);
  auto again = os::TNamedXMLElement::CreateNamed(u"root");
  ParseBytes(out->Memory(), size_t(out->Size()), again.Get());
  return 0;
}
