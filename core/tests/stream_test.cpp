#include "core/stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace core {
namespace {

TRef<TMemoryStream> MemoryWith(std::vector<uint8_t> Bytes) {
  auto m = New<TMemoryStream>();
  m->WriteData(Bytes.data(), int32_t(Bytes.size()));
  m->SetPosition(0);
  return m;
}

std::vector<uint8_t> StreamContents(TMemoryStream* M) { return {M->Memory(), M->Memory() + M->Size()}; }

// A source that cannot tell its size and hands out a few bytes a read.
class TForwardOnly : public TStream {
 public:
  explicit TForwardOnly(int32_t Total) : Total_(Total) {}
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t P) override { Position_ = int32_t(P); }
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t) override {}
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
    const int32_t n = std::min({Count, 7, Total_ - Position_});
    for (int32_t i = 0; i < n; ++i) Buffer[size_t(Offset + i)] = uint8_t(Position_ + i);
    Position_ += std::max(n, 0);
    return std::max(n, 0);
  }
  int32_t Write(TConstByteSpan, int32_t, int32_t) override { return 0; }

 private:
  int32_t Total_;
  int32_t Position_ = 0;
};

TEST(TypedReads, BigAndLittleEndianValues) {
  auto m = MemoryWith({0x00, 0x00, 0x20, 0x00, 0xFF, 0xFE, 0xFF, 0xFE, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(m->ReadIntegerBE(), 8192);
  EXPECT_EQ(m->ReadWordBE(), 65534);
  EXPECT_EQ(m->ReadSmallIntBE(), -2);
  EXPECT_EQ(m->ReadCardinal(), 0x12345678u);
}

TEST(TypedReads, ShortReadRaisesReadError) {
  auto m = MemoryWith({1, 2, 3});
  EXPECT_THROW(m->ReadInteger(), EStreamReadError);
  m->SetPosition(0);
  EXPECT_EQ(m->ReadWord(), 0x0201);
  EXPECT_EQ(m->ReadByte(), 3);
  EXPECT_THROW(m->ReadByte(), EStreamReadError);
}

TEST(TypedWrites, RoundTripEveryType) {
  auto m = New<TMemoryStream>();
  const TGuid g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  m->WriteByte(0xAB);
  m->WriteWord(0xBEEF);
  m->WriteInteger(-123456);
  m->WriteCardinal(0xDEADBEEF);
  m->WriteInt64(-0x123456789ABCLL);
  m->WriteSingle(1.5f);
  m->WriteGUID(g);
  EXPECT_EQ(m->GetSize(), 1 + 2 + 4 + 4 + 8 + 4 + 16);
  // The GUID lies little-endian in its first three fields.
  EXPECT_EQ(m->Memory()[23], 0x04);
  EXPECT_EQ(m->Memory()[27], 0x06);
  m->SetPosition(0);
  EXPECT_EQ(m->ReadByte(), 0xAB);
  EXPECT_EQ(m->ReadWord(), 0xBEEF);
  EXPECT_EQ(m->ReadInteger(), -123456);
  EXPECT_EQ(m->ReadCardinal(), 0xDEADBEEFu);
  EXPECT_EQ(m->ReadInt64(), -0x123456789ABCLL);
  EXPECT_EQ(m->ReadSingle(), 1.5f);
  TGuid back{};
  m->ReadGUID(back);
  EXPECT_EQ(back, g);
}

TEST(StringWrites, UnicodeIsLowByteFirst) {
  auto m = New<TMemoryStream>();
  m->WriteUnicodeString(u"AB");
  EXPECT_EQ(StreamContents(m.Get()), (std::vector<uint8_t>{0x41, 0x00, 0x42, 0x00}));
}

TEST(StringWrites, StartAndCountAreClamped) {
  struct TCase {
    int32_t Start, Count;
    const char* Expected;
  } cases[] = {{1, INT32_MAX, "hello"}, {0, 2, "he"}, {-4, 3, "hel"}, {4, 100, "lo"}, {6, 1, ""}, {2, 0, ""}};
  for (const TCase& c : cases) {
    auto m = New<TMemoryStream>();
    m->WriteAnsiString("hello", c.Start, c.Count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m->Memory()), size_t(m->Size())), c.Expected)
        << c.Start << "," << c.Count;
  }
}

TEST(StringWrites, LongStringGoesInChunks) {
  const std::string text(5000, 'x');
  auto m = New<TMemoryStream>();
  m->WriteAnsiString(text);
  EXPECT_EQ(m->GetSize(), 5000);
  UString wide(3000, u'\u20AC');
  m->Clear();
  m->WriteUnicodeString(wide);
  EXPECT_EQ(m->GetSize(), 6000);
  m->SetPosition(0);
  UString back(3000, u'?');
  EXPECT_EQ(m->ReadUnicodeChars(back, 1, 3000), 3000);
  EXPECT_EQ(back, wide);
}

TEST(StringReads, KeepTheLengthAndStopAtTheEnd) {
  auto m = MemoryWith({'a', 'b', 'c'});
  std::string s = "-----";
  EXPECT_EQ(m->ReadAnsiChars(s, 2, 10), 3);
  EXPECT_EQ(s, "-abc-");
  m->SetPosition(0);
  UString u(4, u'.');
  EXPECT_EQ(m->ReadUnicodeChars(u, 1, 4), 1);  // the odd third byte is dropped
  EXPECT_EQ(u, UString(u"\u6261..."));
}

TEST(MemoryStream, GrowthSteps) {
  auto m = New<TMemoryStream>();
  std::vector<int32_t> capacities;
  for (int i = 0; i < 610; ++i) {
    const int32_t before = m->Capacity();
    m->WriteByte(uint8_t(i));
    if (m->Capacity() != before) capacities.push_back(m->Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 112, 176, 240, 304, 608, 1216}));
  EXPECT_EQ(m->Memory()[609], uint8_t(609));
}

TEST(MemoryStream, PositionAndSizeRules) {
  auto m = MemoryWith(std::vector<uint8_t>(100, 7));
  m->SetPosition(-5);
  EXPECT_EQ(m->GetPosition(), 0);
  m->SetPosition(110);
  EXPECT_EQ(m->GetPosition(), 100);
  m->SetSize(40);
  EXPECT_EQ(m->GetPosition(), 40);
  EXPECT_EQ(m->GetSize(), 40);
  m->SetSize(60);  // the capacity still holds the old bytes
  EXPECT_EQ(m->GetSize(), 60);
  m->TStream::Clear();
  EXPECT_EQ(m->GetSize(), 0);
  EXPECT_EQ(m->GetPosition(), 0);
}

TEST(MemoryStream, LimitAndBadRanges) {
  auto m = New<TMemoryStream>();
  EXPECT_FALSE(m->Grow(536870911));
  EXPECT_THROW(m->SetSize(int64_t(1) << 40), EStreamError);
  uint8_t buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(m->Write(TConstByteSpan(buf), 4, 1), 0);   // offset at the end
  EXPECT_EQ(m->Write(TConstByteSpan(buf), 2, 10), 2);  // count cut to the buffer
  EXPECT_EQ(m->Write(TConstByteSpan(buf), -3, 1), 1);  // offset below 0 taken as 0
  m->SetPosition(0);
  uint8_t out[2];
  EXPECT_EQ(m->Read(TByteSpan(out), 1, 5), 1);
  EXPECT_EQ(out[1], 3);
}

TEST(MemoryStream, CopyFromSizedAndUnsizedSources) {
  auto source = MemoryWith({1, 2, 3, 4, 5, 6});
  source->SetPosition(2);
  auto m = New<TMemoryStream>();
  EXPECT_EQ(m->CopyFrom(source.Get(), 100), 4);
  EXPECT_EQ(StreamContents(m.Get()), (std::vector<uint8_t>{3, 4, 5, 6}));

  auto forward = New<TForwardOnly>(50);
  m->Clear();
  EXPECT_EQ(m->CopyFrom(forward.Get(), 20), 20);
  EXPECT_EQ(m->Memory()[19], 19);
}

TEST(LoadFromStream, UnsizedSourceCopiesUntilItEnds) {
  auto forward = New<TForwardOnly>(1000);
  forward->SetPosition(3);
  auto m = New<TMemoryStream>();
  m->LoadFromStream(forward.Get());
  EXPECT_EQ(m->GetSize(), 1000);
  EXPECT_EQ(m->GetPosition(), 0);
  EXPECT_EQ(forward->GetPosition(), 3);
  EXPECT_EQ(m->Memory()[999], uint8_t(999));
}

TEST(LoadFromStream, RestoresSourcePositionAfterFailure) {
  // A source that claims more bytes than it delivers.
  class TLiar : public TForwardOnly {
   public:
    TLiar() : TForwardOnly(10) {}
    int64_t GetSize() override { return 20; }
  };
  auto liar = New<TLiar>();
  liar->SetPosition(4);
  auto s = New<TStringStream>();
  EXPECT_THROW(s->LoadFromStream(liar.Get()), EStreamError);
  EXPECT_EQ(liar->GetPosition(), 4);
}

TEST(StringStream, ActsAsMemoryOverText) {
  auto s = New<TStringStream>(std::string("abcdef"));
  EXPECT_EQ(s->GetSize(), 6);
  s->SetPosition(4);
  s->WriteAnsiString("XYZ");
  EXPECT_EQ(s->DataString(), "abcdXYZ");
  s->SetSize(3);
  EXPECT_EQ(s->GetPosition(), 3);
  auto copy = New<TStringStream>();
  copy->LoadFromStream(s.Get());
  EXPECT_EQ(copy->DataString(), "abc");
}

TEST(FileHooks, DefaultsFailAnAssertion) {
  try {
    ReadFile(u"x");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text().rfind("krStream.ReadFile not Assigned", 0), 0u);
  }
  EXPECT_THROW(WriteFile(u"x", true), EAssertionFailed);
}

}  // namespace
}  // namespace core
