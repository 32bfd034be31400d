// The pinyin codes a record stores with its name (拼音码 and 备选拼音码), and
// their recomputation for upgrade steps that change how the codes are made.
#pragma once

#include <string_view>

#include "platform/db/connection.h"

namespace sb::store {

// The stored form of a name's codes: 拼音码 is text::PinyinCode, 备选拼音码
// text::PinyinAlternatives or NULL when the name has no alternatives.
struct StoredPinyin {
  db::Value code;
  db::Value alternatives;
};
StoredPinyin StoredPinyinOf(std::string_view name);

// Rewrites 拼音码 and 备选拼音码 of every row of `table` whose stored codes
// differ from StoredPinyinOf its `name_column` (rows without a name keep
// theirs). Reads the rows a page at a time; call it
// inside the transaction that must hold the change. Returns the number of
// rows rewritten.
long RecomputePinyinCodes(db::Connection& conn, std::string_view table,
                          std::string_view name_column);

}  // namespace sb::store
