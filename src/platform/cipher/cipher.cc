/*
 * Implements RC4 under a key derived from the MD5 digest of a pass phrase, with hex text and
 * UTF-16LE conversion around it. EncipherText turns UTF-8 into UTF-16LE bytes, runs RC4 under
 * DeriveKey's key and writes upper-case hex; DecipherText undoes these steps in reverse. Buffers
 * that held the key, the digest, the phrase or plain bytes are wiped with OPENSSL_cleanse once
 * they are no longer needed.
 */
#include "platform/cipher/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <utility>

#include "platform/text/gbk.h"
#include "platform/text/utf.h"

namespace sb::cipher {

namespace {

constexpr size_t kKeyLength = 16;     // bytes handed to RC4
// Only these first bytes of the 16-byte key come from the digest; the rest stay zero.
constexpr size_t kEffectiveKey = 5;   // 40 bits taken from the digest

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Bytes Rc4(const Bytes& key, const Bytes& data) {
  // The key schedule reads key[i % key.size()], so an empty key is refused before that modulo.
  if (key.empty() || key.size() > 256) throw CipherError("RC4 key must have 1 to 256 bytes");
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  // Key schedule: permutes s using the key bytes repeated over all 256 positions.
  for (size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  Bytes out(data.size());
  // Keystream: each output byte is the input XORed with s[(s[i] + s[j]) & 0xFF] after one more
  // swap, so the same key and input always give the same output.
  for (size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = data[n] ^ s[(s[i] + s[j]) & 0xFF];
  }
  OPENSSL_cleanse(s, sizeof s);
  return out;
}

Bytes DeriveKey(std::string_view passphrase) {
  // The phrase goes in as single-byte (code page 936) text, counted in
  // characters: a phrase with double-byte characters loses its tail bytes.
  std::string ansi = text::Utf8ToGbk(passphrase);
  size_t chars = text::Utf8ToUtf16(passphrase).size();
  // For "ab" both counts are 2 and nothing is cut; for "中" the GBK text has 2 bytes but 1 UTF-16
  // unit, so only its first byte is hashed.
  if (ansi.size() > chars) ansi.resize(chars);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_Digest(ansi.data(), ansi.size(), digest, &digest_len, EVP_md5(), nullptr) != 1 ||
      digest_len < kEffectiveKey) {
    OPENSSL_cleanse(ansi.data(), ansi.size());
    throw CipherError("MD5 digest is not available");
  }
  Bytes key(kKeyLength, 0);
  for (size_t i = 0; i < kEffectiveKey; ++i) key[i] = digest[i];
  OPENSSL_cleanse(digest, sizeof digest);
  OPENSSL_cleanse(ansi.data(), ansi.size());
  return key;
}

Bytes DecipherBytes(const Bytes& data, std::string_view passphrase) {
  Bytes key = DeriveKey(passphrase);
  Bytes out = Rc4(key, data);
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

Bytes EncipherBytes(const Bytes& data, std::string_view passphrase) {
  return DecipherBytes(data, passphrase);
}

std::string BytesToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High nibble first: 0xA5 becomes "A" then "5".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

Bytes HexToBytes(std::string_view hex) {
  // Checked first so the loop can always read hex[i + 1].
  if (hex.size() % 2 != 0) throw CipherError("enciphered text has an odd number of digits");
  Bytes out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw CipherError("enciphered text holds a character that is not a hex digit");
    // "0A" gives 0 * 16 + 10 = 10.
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string DecipherText(std::string_view hex, std::string_view passphrase) {
  Bytes plain = DecipherBytes(HexToBytes(hex), passphrase);
  // UTF-16LE needs two bytes per unit, so an odd count cannot be converted.
  if (plain.size() % 2 != 0) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw CipherError("deciphered text is not whole UTF-16 characters");
  }
  std::string utf16le(plain.begin(), plain.end());
  OPENSSL_cleanse(plain.data(), plain.size());
  std::string out = text::Utf16LeToUtf8(utf16le);
  OPENSSL_cleanse(utf16le.data(), utf16le.size());
  return out;
}

std::string EncipherText(std::string_view plain, std::string_view passphrase) {
  std::string utf16le = text::Utf8ToUtf16Le(plain);
  Bytes bytes(utf16le.begin(), utf16le.end());
  OPENSSL_cleanse(utf16le.data(), utf16le.size());
  Bytes enciphered = EncipherBytes(bytes, passphrase);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return BytesToHex(enciphered);
}

}  // namespace sb::cipher
