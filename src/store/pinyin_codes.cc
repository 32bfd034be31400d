/*
 * Computes the stored pinyin columns for a name and brings existing rows up to date.
 * StoredPinyinOf wraps the result of text::PinyinCodesOf as database values, with NULL when there
 * are no alternatives. RecomputePinyinCodes walks a table by ID a page at a time, compares each
 * row's stored codes with StoredPinyinOf of its name, and updates only the rows that differ.
 */
#include "store/pinyin_codes.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "platform/text/pinyin.h"

namespace sb::store {

StoredPinyin StoredPinyinOf(std::string_view name) {
  text::PinyinCodes codes = text::PinyinCodesOf(name);
  return {db::Value(std::move(codes.code)),
          codes.alternatives.empty() ? db::Value(nullptr) : db::Value(std::move(codes.alternatives))};
}

long RecomputePinyinCodes(db::Connection& conn, std::string_view table,
                          std::string_view name_column) {
  const std::string t(table), name(name_column);
  const long long kPage = 1000;
  // Keyset paging: each page reads the IDs above the last one seen, starting below every possible
  // ID.
  long long after = std::numeric_limits<long long>::min();
  long rewritten = 0;
  for (;;) {
    db::Recordset rows = conn.Read(db::Sql("SELECT ID, " + name + ", 拼音码, 备选拼音码 FROM " + t +
                                               " WHERE ID > ? ORDER BY ID LIMIT ?",
                                           {after, kPage}));
    long long seen = 0;
    for (; !rows.Eof(); rows.MoveNext(), ++seen) {
      // `after` advances on every row, skipped ones included, so the next page never repeats a
      // row.
      after = rows.Field(0).ToInt();
      if (rows.Field(1).IsNull()) continue;  // no name, no code
      StoredPinyin want = StoredPinyinOf(rows.Field(1).ToText());
      // Compared exactly: the columns themselves ignore letter case.
      auto same = [](const db::Value& stored, const db::Value& wanted) {
        // NULL and empty text count as different here.
        return stored.IsNull() == wanted.IsNull() && stored.ToText() == wanted.ToText();
      };
      if (same(rows.Field(2), want.code) && same(rows.Field(3), want.alternatives)) continue;
      const long changed =
          conn.Execute(db::Sql("UPDATE " + t + " SET 拼音码 = ?, 备选拼音码 = ? WHERE ID = ?",
                               {want.code, want.alternatives, after}));
      if (changed != 1)
        throw std::runtime_error("拼音码更新失败：" + t + " ID " + std::to_string(after) +
                                 " 未找到");
      ++rewritten;
    }
    // A short page is the last: 2500 rows are read as 1000, 1000, 500; with exactly 2000 rows, a
    // third, empty page ends the loop.
    if (seen < kPage) return rewritten;
  }
}

}  // namespace sb::store
