// The cipher of the connection parameters: RC4 keyed from the MD5 digest of
// a pass phrase, the enciphered bytes written as hexadecimal text. A plain
// text is enciphered as its UTF-16 little-endian bytes. The key is the one
// the Windows cryptographic service derives for RC4 with default flags (a
// 40-bit key: the digest's first 5 bytes followed by 11 zero bytes), so
// texts enciphered there decipher here and the other way round.
//
// The pass phrase comes from the settings (cipher.passphrase). Errors never
// quote the text, the bytes or the pass phrase.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sb::cipher {

using Bytes = std::vector<uint8_t>;

// Damaged enciphered text, or the digest is not available.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Hex text -> deciphered bytes -> UTF-8 text. Throws CipherError for a text
// with an odd number of digits or a character that is not a hex digit, and
// for deciphered bytes that are not whole UTF-16 characters (an odd count).
// The empty text gives the empty text.
std::string DecipherText(std::string_view hex, std::string_view passphrase);

// UTF-8 text -> UTF-16LE bytes -> enciphered -> upper-case hex text.
std::string EncipherText(std::string_view plain, std::string_view passphrase);

// RC4 under the key derived from `passphrase`; the output is as long as the
// input. RC4 is its own inverse, so the two differ only in intent.
Bytes DecipherBytes(const Bytes& data, std::string_view passphrase);
Bytes EncipherBytes(const Bytes& data, std::string_view passphrase);

// Two upper-case hex digits per byte: {0x05} -> "05", {0x0A, 0xFF} -> "0AFF".
std::string BytesToHex(const Bytes& bytes);
// Reads two digits per byte, upper or lower case. Throws CipherError for an
// odd number of digits or any other character.
Bytes HexToBytes(std::string_view hex);

// The 16-byte RC4 key for a pass phrase: MD5 over the pass phrase in code
// page 936, cut to as many bytes as it has UTF-16 characters (the whole
// phrase for ASCII), of which the first 5 digest bytes are kept and the
// remaining 11 are zero.
Bytes DeriveKey(std::string_view passphrase);

// Plain RC4 with the given key (1 to 256 bytes).
Bytes Rc4(const Bytes& key, const Bytes& data);

}  // namespace sb::cipher
