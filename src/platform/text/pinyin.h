// The pinyin code of a name: every Han character becomes the initial letter
// of its reading, Latin letters are upper-cased, everything else is kept.
// Stored in the column 拼音码 so that lists and pickers can be searched by
// initials.
//
// The letter of a first-level GB 2312 character comes from its position in
// GB 2312, which orders them by their usual reading (长 C, 厦 X). Every
// other Han character of CJK Unified Ideographs and Extension A takes the
// initial of its first kMandarin reading in the Unicode Han database
// (pinyin_table.h). Characters without a reading keep the letter their GBK
// code gives: "0" below the first Han row, else the GB 2312 letter range
// the code falls in; characters GBK lacks are kept unchanged.
//
// Names with polyphonic characters can also be found by the initials of the
// other readings (重庆: ZQ and CQ): PinyinAlternatives lists those codes,
// stored beside 拼音码 in 备选拼音码.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sb::text {

// The code of one character (UTF-8 text of one character; anything after
// the first character is ignored). Empty text gives empty text.
std::string PinyinInitial(std::string_view character);

// The code of a whole name: one code character per character of `name`.
std::string PinyinCode(std::string_view name);

// The other codes of `name`, in which characters with further readings take
// their other initials: those with the fewest changed characters first, at
// most kMaxPinyinAlternatives codes, joined by kPinyinSeparator. Empty when
// no character of the name has another initial.
inline constexpr size_t kMaxPinyinAlternatives = 8;
inline constexpr char kPinyinSeparator = '|';
std::string PinyinAlternatives(std::string_view name);

// Both of the above, reading the name once.
struct PinyinCodes {
  std::string code;
  std::string alternatives;
};
PinyinCodes PinyinCodesOf(std::string_view name);

}  // namespace sb::text
