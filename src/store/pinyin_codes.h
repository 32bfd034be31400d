// Recomputes the stored pinyin codes of a table (拼音码 and 备选拼音码)
// from its names, for upgrade steps that change how the codes are made.
#pragma once

#include <string_view>

#include "platform/db/connection.h"

namespace sb::store {

// Rewrites 拼音码 and 备选拼音码 of every row of `table` whose stored codes
// differ from those of `name_column` (text/pinyin.h; 备选拼音码 is NULL when
// the name has no alternatives). Reads the rows a page at a time; call it
// inside the transaction that must hold the change. Returns the number of
// rows rewritten.
long RecomputePinyinCodes(db::Connection& conn, std::string_view table,
                          std::string_view name_column);

}  // namespace sb::store
