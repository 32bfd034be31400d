/*
 * Checks the UTF-8, UTF-16 and GBK conversions: exact little-endian bytes including a surrogate
 * pair, U+FFFD in place of malformed input, lookup of one character in code page 936 with
 * characters it lacks reported, and whole-text conversion in both directions.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/gbk.h"
#include "platform/text/utf.h"

namespace sb::text {
namespace {

// Two uppercase digits per byte, high nibble first, so that "\xCD" becomes "CD" and expected bytes
// can be written as text.
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(UtfTest, Utf16LittleEndianRoundTrip) {
  struct Case {
    const char* utf8;
    const char* utf16le_hex;
  } cases[] = {
      {"", ""},
      {"sa", "73006100"},
      {"仓库", "D34E935E"},
      {"é", "E900"},
      {"😀", "3DD800DE"},  // a surrogate pair
  };
  for (const auto& c : cases) {
    std::string le = Utf8ToUtf16Le(c.utf8);
    EXPECT_EQ(Hex(le), c.utf16le_hex) << c.utf8;
    EXPECT_EQ(Utf16LeToUtf8(le), c.utf8);
  }
}

// Each bad unit becomes its own U+FFFD: an overlong pair gives two, and so does a truncated
// three-byte sequence.
TEST(UtfTest, MalformedInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");       // lone high surrogate
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");  // lone low surrogate
  EXPECT_EQ(DecodeUtf8("a\xFF" "b"), (std::vector<char32_t>{U'a', kReplacementChar, U'b'}));
  EXPECT_EQ(DecodeUtf8("\xC0\xAF"), (std::vector<char32_t>{kReplacementChar, kReplacementChar}));
  EXPECT_EQ(DecodeUtf8("\xE4\xBB"), (std::vector<char32_t>{kReplacementChar, kReplacementChar}));
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80").front(), kReplacementChar);  // encoded surrogate
  // Three bytes hold one full unit, 'a' and 0; the leftover 'b' is dropped.
  EXPECT_EQ(Utf16LeToUtf8(std::string("a\0b", 3)), "a");             // odd trailing byte
  EXPECT_EQ(EncodeUtf8(char32_t{0x110000}), "\xEF\xBF\xBD");
}

TEST(GbkTest, OneCharacterAtATime) {
  struct Case {
    char32_t c;
    // A nullptr expectation means the lookup must return no value.
    const char* gbk_hex;  // nullptr: not in code page 936
  } cases[] = {
      {U'A', "41"},     {U'7', "37"},     {U'啊', "B0A1"}, {U'匝', "D4D1"},
      {U'灏', "E5B0"},  {U'（', "A3A8"},  {U'€', "80"},    {U'·', "A1A4"},
      {U'😀', nullptr}, {U'한', nullptr}, {U'\u00e9', "A8A6"},
  };
  for (const auto& c : cases) {
    auto bytes = CharToGbk(c.c);
    if (c.gbk_hex == nullptr) {
      EXPECT_FALSE(bytes.has_value()) << EncodeUtf8(c.c);
    } else {
      ASSERT_TRUE(bytes.has_value()) << EncodeUtf8(c.c);
      EXPECT_EQ(Hex(*bytes), c.gbk_hex) << EncodeUtf8(c.c);
    }
  }
}

// Characters GBK lacks become '?' on the way out. On the way in, an invalid byte or a lead byte
// with no trail becomes U+FFFD.
TEST(GbkTest, WholeTexts) {
  EXPECT_EQ(Hex(Utf8ToGbk("my photo.jpg")), Hex("my photo.jpg"));
  EXPECT_EQ(Hex(Utf8ToGbk("图片1.jpg")), "CDBCC6AC312E6A7067");
  EXPECT_EQ(Utf8ToGbk("a한b"), "a?b");
  EXPECT_EQ(GbkToUtf8("\xCD\xBC\xC6\xAC" "1"), "图片1");
  EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(GbkToUtf8("a\xB0"), "a\xEF\xBF\xBD");  // a lead byte with no trail
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk("仓库信息")), "仓库信息");
  EXPECT_EQ(Utf8ToGbk(""), "");
}

}  // namespace
}  // namespace sb::text
