// The reading initials of the Han characters (CJK Unified Ideographs and
// Extension A), taken from the Unicode Han database by
// tools/pinyin_table.py. Data only; pinyin.h reads it.
#pragma once

#include <cstddef>

namespace sb::text::pinyin_table {

// A block of consecutive characters: initials[c - first] is the initial of
// the first kMandarin reading of c ('A'..'Z'), or '-' when c has none.
struct Block {
  char32_t first;
  char32_t last;
  const char* initials;
};
extern const Block kBlocks[];
extern const size_t kBlockCount;

// The initials of a character's other readings (kMandarin, kHanyuPinyin,
// kXHC1983, kTGHZ2013) that differ from its first one, in letter order.
// Sorted by character; characters with one initial are absent.
struct Others {
  char32_t c;
  const char* initials;
};
extern const Others kOthers[];
extern const size_t kOthersCount;

}  // namespace sb::text::pinyin_table
