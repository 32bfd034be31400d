// The pinyin code of a name: every Han character becomes the initial letter
// of its reading, Latin letters are upper-cased, everything else is kept.
// Stored in the column 拼音码 so that lists and pickers can be searched by
// initials. The letter comes from the character's GBK code, compared with
// the first character of each initial in the GB 2312 pinyin order.
#pragma once

#include <string>
#include <string_view>

namespace sb::masterdata {

// The code of one character (UTF-8 text of one character; anything after
// the first character is ignored). Empty text gives empty text.
std::string PinyinInitial(std::string_view character);

// The code of a whole name: one code character per character of `name`.
std::string PinyinCode(std::string_view name);

}  // namespace sb::masterdata
