#include "store/migrations.h"

#include "store/catalog.h"
#include "store/pinyin_codes.h"
#include "store/stock_balance.h"
#include "store/views.h"

namespace sb::store {

namespace {

// Version 2: the alternative pinyin codes beside 拼音码, and the codes of
// every row recomputed from the Unicode Han readings.
struct PinyinTable {
  const char* table;
  const char* name_column;
};
constexpr PinyinTable kPinyinTables[] = {
    {"仓库信息", "仓库名称"}, {"员工信息", "员工姓名"}, {"供应商信息", "供应商名称"},
    {"客户信息", "客户名称"}, {"商品类别", "商品类别"}, {"商品信息", "商品名称"},
};

std::vector<std::string> PinyinAlternativesColumn(const db::Dialect& d) {
  const std::string type = d.engine() == db::Engine::kPostgres ? "CITEXT" : "TEXT COLLATE NOCASE";
  std::vector<std::string> out;
  for (const PinyinTable& t : kPinyinTables)
    out.push_back(std::string("ALTER TABLE ") + t.table + " ADD COLUMN 备选拼音码 " + type);
  return out;
}

void RecomputePinyin(db::Connection& conn) {
  for (const PinyinTable& t : kPinyinTables) RecomputePinyinCodes(conn, t.table, t.name_column);
}

// Version 3: product counters keyed "商品:" + category name, apart from the
// document and category counters, so a category named like one of those no
// longer shares its counter.
std::vector<std::string> ProductCountersApart(const db::Dialect&) {
  return {"UPDATE 流水号 SET 类型 = '商品:' || 类型 "
          "WHERE 类型 NOT IN ('商品入库', '商品出库', '商品类别') AND 类型 NOT LIKE '商品:%'"};
}

}  // namespace

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> steps = {
      {1, "tables, indexes, stock balance triggers and views", &SchemaVersion1},
      {2, "alternative pinyin codes; pinyin codes from the Unicode Han readings",
       &PinyinAlternativesColumn, &RecomputePinyin},
      {3, "product counters apart from the document and category counters",
       &ProductCountersApart},
  };
  return steps;
}

std::vector<std::string> CatalogueSchema(const db::Dialect& d) {
  std::vector<std::string> out;
  if (!d.Prelude().empty()) out.push_back(d.Prelude());
  for (const TableDef& t : Tables()) out.push_back(CreateTableSql(t, d));
  // Balance rows are updated with every line; room on their pages lets
  // PostgreSQL update them in place (HOT) instead of bloating the table.
  if (d.engine() == db::Engine::kPostgres)
    out.push_back("ALTER TABLE 库存余额 SET (fillfactor = 50)");
  for (const IndexDef& i : Indexes()) out.push_back(CreateIndexSql(i));
  for (std::string& s : StockBalanceTriggers(d)) out.push_back(std::move(s));
  for (const ViewDef& v : Views(d)) out.push_back("CREATE VIEW " + v.name + " AS " + v.select);
  return out;
}

}  // namespace sb::store
