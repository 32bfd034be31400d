// Conversions between UTF-8 (the system's own text form), code points and
// UTF-16 (the form the connection cipher works on). Malformed input never
// fails: each bad UTF-8 byte or unpaired surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sb::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Whether a text is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view utf8);
// The code points of a UTF-8 text, one per character.
std::vector<char32_t> DecodeUtf8(std::string_view utf8);

// Appends the UTF-8 form of one code point (U+FFFD for an invalid one).
void AppendUtf8(std::string& out, char32_t c);
std::string EncodeUtf8(char32_t c);
std::string EncodeUtf8(const std::vector<char32_t>& chars);

// UTF-8 <-> UTF-16 code units.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-8 <-> UTF-16 little-endian bytes (two bytes per code unit). A trailing
// odd byte is ignored by Utf16LeToUtf8; callers that must reject it check the
// length first.
std::string Utf8ToUtf16Le(std::string_view utf8);
std::string Utf16LeToUtf8(std::string_view bytes);

// Characters of a UTF-8 text (its code points; a bad byte counts as one).
size_t Utf8Length(std::string_view utf8);

// The text with A-Z turned to a-z; every other byte as it is.
std::string AsciiLower(std::string_view s);

// The bytes of a value placed inside a URL: ASCII letters and digits and the
// bytes of `keep` as they are, every other byte as "%" and two upper-case
// hexadecimal digits.
std::string PercentEncode(std::string_view bytes, std::string_view keep = "-._~");

// Whether a stored flag text is set: 'True' in any letter case.
bool IsTrueFlag(std::string_view s);

// Whether a text holds a control character other than tab, line feed and
// carriage return (C0 controls and DEL): such a text is not taken as input.
bool HasControlCharacters(std::string_view utf8);

}  // namespace sb::text
