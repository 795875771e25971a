// GetDevFriendlyNameByIndex: size queries, copies and the PortID decoration, with guard bytes
// after every host buffer that must stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/devices_fixture.h"
#include "harrowlensio.h"

namespace hltest {
namespace {

constexpr char kFill = '~';
constexpr std::size_t kGuard = 16;

// A host buffer of `size` bytes filled with kFill, holding `text` with its terminator when
// given, followed by guard bytes.
class HostBuffer {
 public:
  explicit HostBuffer(std::size_t size, const char* text = nullptr) : size_(size), bytes_(size + kGuard, kFill) {
    if (text != nullptr) std::memcpy(bytes_.data(), text, std::strlen(text) + 1);
  }
  char* data() { return bytes_.data(); }
  unsigned int size() const { return static_cast<unsigned int>(size_); }
  std::string Text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), size_)); }
  std::string Bytes() const { return std::string(bytes_.data(), size_); }
  bool GuardIntact() const {
    for (std::size_t i = size_; i < bytes_.size(); ++i)
      if (bytes_[i] != kFill) return false;
    return true;
  }

 private:
  std::size_t size_;
  std::vector<char> bytes_;
};

struct Camera {
  std::u16string name;
  std::uint32_t node;
};

class FriendlyNameTest : public DevicesTest {
 protected:
  void List(std::initializer_list<Camera> cameras) {
    for (const Camera& c : cameras) sim::AddDevice(sim::BridgeCamera(c.name, sim::Answers::Primary, c.node, c.node + 1));
    ASSERT_EQ(GetQRXUVCDevCount(), static_cast<int>(cameras.size()));
  }
  // Copies the name of index into a buffer of exactly its announced size.
  std::string Copy(unsigned int index, int* result = nullptr) {
    HostBuffer buf(static_cast<std::size_t>(GetDevFriendlyNameByIndex(index, nullptr, 0)) + 40);
    int r = GetDevFriendlyNameByIndex(index, buf.data(), buf.size());
    if (result != nullptr) *result = r;
    EXPECT_TRUE(buf.GuardIntact());
    return buf.Text();
  }
};

class KeywordSpelling : public FriendlyNameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeywordSpelling, TenCharactersAtNodeTwo) {
  List({{u"0123456789", 2}});
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, nullptr, 0), 11);

  HostBuffer keyword(8, GetParam());
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), 21);
  EXPECT_EQ(keyword.Text(), GetParam());
  EXPECT_TRUE(keyword.GuardIntact());

  HostBuffer buf(21);
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), 19);
  EXPECT_EQ(buf.Text(), "0123456789$PortID002");
  EXPECT_TRUE(buf.GuardIntact());

  // Delivered once; the next copy is the plain name.
  HostBuffer plain(11);
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, plain.data(), plain.size()), 9);
  EXPECT_EQ(plain.Text(), "0123456789");
  EXPECT_TRUE(plain.GuardIntact());
}
INSTANTIATE_TEST_SUITE_P(Names, KeywordSpelling, ::testing::Values("PortID", "portid", "PORTID", "pORTiD"));

TEST_F(FriendlyNameTest, LargeBufferHoldingTheKeywordGetsThePlainName) {
  List({{u"0123456789", 2}});
  HostBuffer buf(64, "PortID");
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), 9);
  EXPECT_EQ(buf.Text(), "0123456789");
  EXPECT_TRUE(buf.GuardIntact());
}

class NotTheKeyword : public FriendlyNameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotTheKeyword, IsAPlainSizeQuery) {
  List({{u"0123456789", 2}});
  HostBuffer buf(10, GetParam());
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), 11);
  EXPECT_EQ(buf.Text(), GetParam());
  EXPECT_TRUE(buf.GuardIntact());
  EXPECT_EQ(Copy(0), "0123456789");  // nothing was prepared
}
INSTANTIATE_TEST_SUITE_P(Names, NotTheKeyword, ::testing::Values("PortIDx", "PortID ", "Port", "PortI", "", "xPortID", "Port ID"));

// The host's buffer need not be terminated: the comparison stops within seven bytes. Exactly
// sized heap blocks let the address sanitizer catch any byte read past them.
TEST_F(FriendlyNameTest, KeywordTestReadsAtMostSevenBytes) {
  List({{u"0123456789", 2}});
  for (const char* bytes : {"PortIDX", "PortIDx", "portidZ"}) {
    std::unique_ptr<char[]> block(new char[7]);
    std::memcpy(block.get(), bytes, 7);
    EXPECT_EQ(GetDevFriendlyNameByIndex(0, block.get(), 7), 11) << bytes;
  }
  std::unique_ptr<char[]> keyword(new char[7]);
  std::memcpy(keyword.get(), "PortID", 7);
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, keyword.get(), 0), 21);
}

struct SuffixCase {
  const char* name;
  std::uint32_t node;
  const char* decorated;
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

class NodeSuffix : public FriendlyNameTest, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(NodeSuffix, AtLeastThreeDigitsUpToOneThousand) {
  List({{u"Cam", GetParam().node}});
  ASSERT_EQ(hl::DevList[0].nodeId, GetParam().node);
  HostBuffer keyword(7, "PortID");
  int size = GetDevFriendlyNameByIndex(0, keyword.data(), 0);
  EXPECT_EQ(size, static_cast<int>(std::strlen(GetParam().decorated)) + 1);
  HostBuffer buf(static_cast<std::size_t>(size));
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), size - 2);
  EXPECT_EQ(buf.Text(), GetParam().decorated);
  EXPECT_TRUE(buf.GuardIntact());
}

const SuffixCase kSuffixCases[] = {
    {"Zero", 0, "Cam$PortID000"},          {"Seven", 7, "Cam$PortID007"},
    {"FortyFive", 45, "Cam$PortID045"},    {"NineNineNine", 999, "Cam$PortID999"},
    {"Thousand", 1000, "Cam$PortID1000"},  {"ThousandAndOne", 1001, "Cam$PortID???"},
};
INSTANTIATE_TEST_SUITE_P(Names, NodeSuffix, ::testing::ValuesIn(kSuffixCases), CaseName());

TEST_F(FriendlyNameTest, PositionsOutsideTheListChangeNothing) {
  List({{u"Cam", 2}});
  HostBuffer keyword(8, "PortID");
  ASSERT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), 14);  // pending from here on
  std::size_t calls = sim::TheWorld().calls.size();
  for (unsigned int index : {1u, 2u, 0x10000u, 0xFFFFFFFFu}) {
    HostBuffer buf(64);
    EXPECT_EQ(GetDevFriendlyNameByIndex(index, buf.data(), buf.size()), 0);
    EXPECT_EQ(GetDevFriendlyNameByIndex(index, nullptr, 0), 0);
    EXPECT_EQ(buf.Bytes(), std::string(64, kFill));
    EXPECT_TRUE(buf.GuardIntact());
  }
  EXPECT_EQ(sim::TheWorld().calls.size(), calls);
  EXPECT_EQ(Copy(0), "Cam$PortID002");

  DetachUVCDeviceALL();
  HostBuffer buf(64);
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), 0);
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, nullptr, 0), 0);
}

TEST_F(FriendlyNameTest, PendingDecorationBelongsToNoIndex) {
  TwoBridgeCameras();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  HostBuffer keyword(8, "PortID");
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), 19);

  int result = 0;
  EXPECT_EQ(Copy(1, &result), "Camera A$PortID002");
  EXPECT_EQ(result, 17);
  EXPECT_EQ(Copy(1), "Camera B");
}

TEST_F(FriendlyNameTest, LaterDecorationReplacesTheEarlierOne) {
  TwoBridgeCameras();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  HostBuffer keyword(8, "PortID");
  GetDevFriendlyNameByIndex(0, keyword.data(), 0);
  GetDevFriendlyNameByIndex(1, keyword.data(), 0);
  EXPECT_EQ(Copy(0), "Camera B$PortID005");
}

TEST_F(FriendlyNameTest, EnumerationAndDetachKeepAPendingDecoration) {
  TwoBridgeCameras();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  HostBuffer keyword(8, "PortID");
  GetDevFriendlyNameByIndex(0, keyword.data(), 0);
  DetachUVCDeviceALL();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  EXPECT_EQ(Copy(1), "Camera A$PortID002");
}

// The copy clears the first four bytes of the host's buffer (fewer when it is smaller) and
// writes nothing else beyond the name.
class EmptyName : public FriendlyNameTest, public ::testing::WithParamInterface<unsigned int> {};

TEST_P(EmptyName, AnswersOneAndMinusOne) {
  List({{u"", 2}});
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, nullptr, 0), 1);
  HostBuffer buf(GetParam());
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), -1);
  unsigned int cleared = std::min(GetParam(), 4u);
  EXPECT_EQ(buf.Bytes(), std::string(cleared, '\0') + std::string(GetParam() - cleared, kFill));
  EXPECT_TRUE(buf.GuardIntact());

  HostBuffer keyword(8, "PortID");
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), 11);
  EXPECT_EQ(Copy(0), "$PortID002");
}
INSTANTIATE_TEST_SUITE_P(Names, EmptyName, ::testing::Values(1u, 2u, 4u, 6u),
                         [](const ::testing::TestParamInfo<unsigned int>& bytes) {
                           return "BufferOf" + std::to_string(bytes.param) + (bytes.param == 1 ? "Byte" : "Bytes");
                         });

struct LongCase {
  const char* name;
  std::size_t length;  // ASCII characters
  std::size_t kept;    // bytes of the converted name
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class LongName : public FriendlyNameTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongName, ConvertsAtMost260Bytes) {
  std::string ascii;
  for (std::size_t i = 0; i < GetParam().length; ++i) ascii += static_cast<char>('a' + i % 26);
  List({{std::u16string(ascii.begin(), ascii.end()), 2}});

  int size = GetDevFriendlyNameByIndex(0, nullptr, 0);
  EXPECT_EQ(size, static_cast<int>(GetParam().kept) + 1);
  HostBuffer buf(static_cast<std::size_t>(size));
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf.data(), buf.size()), static_cast<int>(GetParam().kept) - 1);
  EXPECT_EQ(buf.Text(), ascii.substr(0, GetParam().kept));
  EXPECT_TRUE(buf.GuardIntact());

  // The decoration follows the kept part.
  HostBuffer keyword(8, "PortID");
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), static_cast<int>(GetParam().kept) + 11);
  EXPECT_EQ(Copy(0), ascii.substr(0, GetParam().kept) + "$PortID002");
}

const LongCase kLongCases[] = {
    {"Fits259", 259, 259},
    {"DoesNotFit260", 260, 260},
    {"DoesNotFit300", 300, 260},
};
INSTANTIATE_TEST_SUITE_P(Names, LongName, ::testing::ValuesIn(kLongCases), CaseName());

// 260 bytes of name and the widest suffix: 272 bytes with the terminator.
TEST_F(FriendlyNameTest, TheLongestDecoratedName) {
  const std::string ascii(300, 'n');
  List({{std::u16string(ascii.begin(), ascii.end()), 1000}});
  HostBuffer keyword(8, "PortID");
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), 272);
  EXPECT_EQ(Copy(0), std::string(260, 'n') + "$PortID1000");
}

// A buffer that holds the plain name but not the pending decorated one is answered like any
// too-small buffer: with the decorated size, nothing written, the decoration kept.
TEST_F(FriendlyNameTest, PendingDecorationNeverWritesPastTheBuffer) {
  TwoBridgeCameras();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  HostBuffer keyword(8, "PortID");
  ASSERT_EQ(GetDevFriendlyNameByIndex(0, keyword.data(), 0), 19);

  for (unsigned int size : {9u, 12u, 18u}) {
    HostBuffer buf(size);
    EXPECT_EQ(GetDevFriendlyNameByIndex(1, buf.data(), buf.size()), 19) << size;
    EXPECT_EQ(buf.Bytes(), std::string(size, kFill));
    EXPECT_TRUE(buf.GuardIntact());
  }
  HostBuffer buf(19);
  EXPECT_EQ(GetDevFriendlyNameByIndex(1, buf.data(), buf.size()), 17);
  EXPECT_EQ(buf.Text(), "Camera A$PortID002");
  EXPECT_TRUE(buf.GuardIntact());
}

}  // namespace
}  // namespace hltest
