// The enciphered connection texts of the settings file and their deciphering
// where the library reads them: a damaged text is a CipherError and nothing
// else; a deciphered text is UTF-8; a text of whole UTF-16 characters
// enciphers back to itself; any UTF-8 text survives the round trip.
//
// Input: one byte giving the pass phrase's length (at most 63), the pass
// phrase, then the four texts (server, login, password, name) separated by
// line feeds.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/cipher/cipher.h"
#include "platform/config/settings.h"
#include "platform/text/utf.h"
#include "session/connection_config.h"

namespace {

using sb::fuzz::Check;
namespace cipher = sb::cipher;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether UTF-16LE bytes are whole characters: an even count and every
// surrogate in a pair.
bool WholeUtf16(const cipher::Bytes& b) {
  if (b.size() % 2) return false;
  for (size_t i = 0; i < b.size(); i += 2) {
    unsigned u = b[i] | b[i + 1] << 8;
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= b.size()) return false;
      unsigned low = b[i + 2] | b[i + 3] << 8;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 2;
    }
  }
  return true;
}

void OneText(std::string_view hex, const std::string& phrase) {
  std::string plain;
  try {
    plain = cipher::DecipherText(hex, phrase);
  } catch (const cipher::CipherError&) {
    return;
  }
  Check(sb::text::IsValidUtf8(plain), "a deciphered text is UTF-8");
  const cipher::Bytes bytes = cipher::DecipherBytes(cipher::HexToBytes(hex), phrase);
  if (WholeUtf16(bytes))
    Check(cipher::EncipherText(plain, phrase) == Upper(hex), "whole characters encipher back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input = sb::fuzz::AsText(data, size);
  const size_t phrase_len = std::min<size_t>(static_cast<unsigned char>(input[0]) & 63, input.size() - 1);
  // The pass phrase comes from the settings file, which is JSON: UTF-8.
  const std::string phrase(input.substr(1, phrase_len));
  if (!sb::text::IsValidUtf8(phrase)) return 0;
  input.remove_prefix(1 + phrase_len);

  std::vector<std::string> texts;
  for (size_t at = 0; texts.size() < 4;) {
    const size_t nl = input.find('\n', at);
    texts.emplace_back(input.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  texts.resize(4);
  for (const std::string& t : texts) OneText(t, phrase);

  // As the library reads them from the settings.
  sb::config::Settings settings = sb::config::DefaultSettings();
  settings.database.engine = "postgres";
  settings.cipher.passphrase = phrase;
  sb::db::ConnectionParameters p;
  try {
    sb::session::DecipherParameters(settings, texts[0], texts[1], texts[2], texts[3], p);
  } catch (const cipher::CipherError&) {
  }

  // Any UTF-8 text enciphers to hex and deciphers back.
  if (sb::text::IsValidUtf8(input)) {
    const std::string hex = cipher::EncipherText(input, phrase);
    Check(hex.size() == sb::text::Utf8ToUtf16Le(input).size() * 2, "two digits per byte");
    Check(cipher::DecipherText(hex, phrase) == input, "a text deciphers to itself");
  }
  return 0;
}
