/*
 * Checks the cipher layer: the raw Rc4 transform against a fixed vector, the 16-byte key derived
 * from a passphrase, and text enciphered into uppercase hex. The text is enciphered in UTF-16
 * units, four hex digits each, and deciphering accepts lowercase hex as well. Malformed hex, odd
 * byte counts and empty keys raise CipherError, and error messages quote neither the input nor the
 * passphrase.
 */
#include "platform/cipher/cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf.h"

namespace sb::cipher {
namespace {

constexpr const char* kPassphrase = "kelmitun";

TEST(Rc4Test, KnownVector) {
  // Forty key bits padded with zeros to 16 bytes. (Written out: growing a
  // five-byte vector trips g++ 12's -Warray-bounds at -O3, a false report.)
  const Bytes key = {0x73, 0x40, 0xE6, 0xE2, 0x74, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes data;
  for (int i = 0; i < 32; ++i) data.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(BytesToHex(Rc4(key, data)),
            "2659DE2444FA369C110CBB9DB6A2BD24042EE3BA7276F3278DD5B42F56CFF8C9");
  // Applying Rc4 twice with one key gives back the input.
  EXPECT_EQ(Rc4(key, Rc4(key, data)), data);
  // An empty key is refused rather than used.
  EXPECT_THROW(Rc4({}, data), CipherError);
}

TEST(CipherTest, KeyIsFortyBitsOfTheDigest) {
  Bytes key = DeriveKey(kPassphrase);
  // Only the first five bytes come from the digest; the other eleven are zeros.
  ASSERT_EQ(key.size(), 16u);
  EXPECT_EQ(BytesToHex(key), "A6CE703470" + std::string(22, '0'));  // MD5("kelmitun") = a6ce703470...
}

TEST(CipherTest, KnownTexts) {
  struct Case {
    const char* plain;
    const char* hex;
  } cases[] = {
      {"sa", "604D6DD5"},
      {"127.0.0.1", "224D3ED50EFF850F25F7FAB91E7B342F1E35"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncipherText(c.plain, kPassphrase), c.hex) << c.plain;
    EXPECT_EQ(DecipherText(c.hex, kPassphrase), c.plain) << c.hex;
  }
  EXPECT_EQ(DecipherText("604d6dd5", kPassphrase), "sa");
  EXPECT_EQ(DecipherText("22573cae9b15f759a25ff29bda0df9a9c1ed", kPassphrase), "127.0.0.1");
  // The output depends on the passphrase.
  EXPECT_NE(EncipherText("sa", "another"), "604D6DD5");
}

TEST(CipherTest, RoundTrips) {
  for (const char* plain : {"仓库信息", "sa", "db.example.com,1433", "pa ss;word='x'", "😀"}) {
    std::string hex = EncipherText(plain, kPassphrase);
    // Each UTF-16 unit gives four hex digits; the emoji takes two units, so its text is 8 digits
    // long.
    EXPECT_EQ(hex.size(), text::Utf8ToUtf16(plain).size() * 4) << plain;
    EXPECT_EQ(DecipherText(hex, kPassphrase), plain);
  }
  // A pass phrase with double-byte characters hashes only as many bytes as
  // it has characters, but still round-trips.
  EXPECT_EQ(DecipherText(EncipherText("仓库", "密码"), "密码"), "仓库");
}

TEST(HexTest, Conversions) {
  EXPECT_EQ(BytesToHex({0x05}), "05");
  EXPECT_EQ(BytesToHex({0x0A, 0xFF}), "0AFF");
  EXPECT_EQ(BytesToHex({}), "");
  EXPECT_EQ(HexToBytes("0aFf"), (Bytes{0x0A, 0xFF}));
  EXPECT_EQ(HexToBytes(""), Bytes{});
}

TEST(HexTest, DamagedTextRaises) {
  // The bad inputs are an odd length, non-hex letters, spaces, a separator, a 0x prefix and
  // full-width digits.
  for (const char* bad : {"ABC", "0G", "zz", "12 4", " 1", "1:", "0x12", "６０"}) {
    EXPECT_THROW(HexToBytes(bad), CipherError) << bad;
    EXPECT_THROW(DecipherText(bad, kPassphrase), CipherError) << bad;
  }
}

TEST(CipherTest, OddDecipheredLengthRaises) {
  // One whole byte is not a UTF-16 character.
  EXPECT_THROW(DecipherText("60", kPassphrase), CipherError);
}

TEST(CipherTest, ErrorsDoNotQuoteTheInput) {
  try {
    DecipherText("SECRET", kPassphrase);
    FAIL() << "no error";
  } catch (const CipherError& e) {
    std::string what = e.what();
    // Neither the rejected text nor the passphrase may leak into the message.
    EXPECT_EQ(what.find("SECRET"), std::string::npos) << what;
    EXPECT_EQ(what.find(kPassphrase), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace sb::cipher
