#include "store/pinyin_codes.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "platform/text/pinyin.h"

namespace sb::store {

long RecomputePinyinCodes(db::Connection& conn, std::string_view table,
                          std::string_view name_column) {
  const std::string t(table), name(name_column);
  const long long kPage = 1000;
  long long after = std::numeric_limits<long long>::min();
  long rewritten = 0;
  for (;;) {
    db::Recordset rows = conn.Read(db::Sql("SELECT ID, " + name + ", 拼音码, 备选拼音码 FROM " + t +
                                               " WHERE ID > ? ORDER BY ID LIMIT ?",
                                           {after, kPage}));
    long long seen = 0;
    for (; !rows.Eof(); rows.MoveNext(), ++seen) {
      after = rows.Field(0).ToInt();
      if (rows.Field(1).IsNull()) continue;  // no name, no code
      const std::string text = rows.Field(1).ToText();
      const std::string code = text::PinyinCode(text);
      const std::string alternatives = text::PinyinAlternatives(text);
      const bool same_code = !rows.Field(2).IsNull() && rows.Field(2).ToText() == code;
      const bool same_alternatives = alternatives.empty()
                                         ? rows.Field(3).IsNull()
                                         : !rows.Field(3).IsNull() && rows.Field(3).ToText() == alternatives;
      if (same_code && same_alternatives) continue;
      db::Value stored_alternatives = alternatives.empty() ? db::Value(nullptr) : db::Value(alternatives);
      const long changed = conn.Execute(db::Sql("UPDATE " + t + " SET 拼音码 = ?, 备选拼音码 = ? WHERE ID = ?",
                                                {code, stored_alternatives, after}));
      if (changed != 1)
        throw std::runtime_error("拼音码更新失败：" + t + " ID " + std::to_string(after) + " 未找到");
      ++rewritten;
    }
    if (seen < kPage) return rewritten;
  }
}

}  // namespace sb::store
