#include "store/names.h"

#include <mutex>
#include <set>

#include "platform/db/dialect.h"
#include "platform/db/field_names.h"
#include "store/catalog.h"
#include "store/views.h"

namespace sb::store {

namespace {

bool IsWordByte(unsigned char c) {
  return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// The words of a statement that hold a non-ASCII letter.
std::vector<std::string> NonAsciiWords(const std::string& sql) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < sql.size()) {
    if (!IsWordByte(static_cast<unsigned char>(sql[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    bool non_ascii = false;
    for (; i < sql.size() && IsWordByte(static_cast<unsigned char>(sql[i])); ++i)
      non_ascii = non_ascii || static_cast<unsigned char>(sql[i]) >= 0x80;
    if (non_ascii) out.push_back(sql.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::vector<std::string> CanonicalNames() {
  std::set<std::string> seen;
  std::vector<std::string> out;
  auto add = [&](const std::string& n) {
    if (seen.insert(n).second) out.push_back(n);
  };
  for (const TableDef& t : Tables()) {
    add(t.name);
    for (const ColumnDef& c : t.columns) add(c.name);
  }
  add(kVersionTable);
  for (const char* n : {"版本", "说明", "应用时间"}) add(n);
  // View names and the names their statements spell (aliases such as
  // 结存, 总数量, 状态). Only words with a non-ASCII letter are taken, so
  // SQL keywords never become canonical spellings.
  for (db::Engine e : {db::Engine::kSqlite, db::Engine::kPostgres}) {
    for (const ViewDef& v : Views(db::DialectFor(e))) {
      add(v.name);
      for (const std::string& word : NonAsciiWords(v.select)) add(word);
    }
  }
  return out;
}

void RegisterNames() {
  static std::once_flag once;
  std::call_once(once, [] { db::RegisterCanonicalNames(CanonicalNames()); });
}

}  // namespace sb::store
