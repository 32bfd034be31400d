// Conversion between UTF-8 and GBK (code page 936), as the pinyin code and
// the picture upload's file names need it. Backed by the C library's iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf.h"

namespace sb::text {

// The GBK bytes of one character (one or two bytes), or nothing when code
// page 936 has no such character.
std::optional<std::string> CharToGbk(char32_t c);

// A UTF-8 text in GBK. A character GBK cannot represent becomes "?", as the
// host's converter writes it.
std::string Utf8ToGbk(std::string_view utf8);

// A GBK text in UTF-8. A byte that does not start a valid character becomes
// U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// A GB18030 text (the superset of GBK that covers all of Unicode) in UTF-8;
// nothing when a byte sequence is not GB18030.
std::optional<std::string> Gb18030ToUtf8(std::string_view gb18030);

}  // namespace sb::text
