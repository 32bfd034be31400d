#include "store/migrations.h"

#include "store/catalog.h"
#include "store/pinyin_codes.h"
#include "store/row_counts.h"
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

// Version 4: the audited lines' sums per month (库存月汇总) kept by
// triggers and filled from the lines already there; the whole-stock view's
// average becomes the stock value over the stock quantity.
std::vector<std::string> MonthlySums(const db::Dialect& d) {
  const std::string t = d.TextType(), n = d.NumberType() + " NOT NULL DEFAULT 0",
                    c = d.IntegerType() + " NOT NULL DEFAULT 0";
  std::vector<std::string> out = {
      "CREATE TABLE 库存月汇总 (授权码 " + t + ", 月份 " + t + ", 仓库 " + t + ", 商品编号 " + t +
          ", 入库数量 " + n + ", 入库金额 " + n + ", 出库数量 " + n + ", 出库金额 " + n +
          ", 入库行数 " + c + ", 出库行数 " + c + ")",
      "CREATE UNIQUE INDEX ux_库存月汇总_授权码_月份_仓库_商品编号 ON 库存月汇总 "
      "(授权码, 月份, 仓库, 商品编号)"};
  if (d.engine() == db::Engine::kPostgres)
    out.push_back("ALTER TABLE 库存月汇总 SET (fillfactor = 50)");
  const Ledger month = MonthLedger(d);
  for (std::string& s : RowLevelLedgerTriggers(month, d)) out.push_back(std::move(s));
  out.push_back(LedgerRebuild(month, d));
  out.push_back(std::string("DROP VIEW ") + kWholeStockView);
  for (const ViewDef& v : Views(d))
    if (v.name == kWholeStockView) out.push_back("CREATE VIEW " + v.name + " AS " + v.select);
  return out;
}

// Version 5: the rows per account of 商品信息 kept by triggers (记录数)
// and filled from the rows already there, and an index in the product
// list's order (商品编号 nulls first, then ID) for PostgreSQL, which puts
// nulls last unless told.
std::vector<std::string> KeptRowCounts(const db::Dialect& d) {
  const bool pg = d.engine() == db::Engine::kPostgres;
  const std::string t = d.TextType();
  std::vector<std::string> out = {
      "CREATE TABLE 记录数 (表名 " + t + ", 授权码 " + t + ", 行数 " + d.IntegerType() + " NOT NULL DEFAULT 0)",
      "CREATE UNIQUE INDEX ux_记录数_表名_授权码 ON 记录数 (表名, 授权码)"};
  if (pg) out.push_back("ALTER TABLE 记录数 SET (fillfactor = 50)");
  for (std::string& s : RowCountTriggers(d)) out.push_back(std::move(s));
  out.push_back(RowCountRebuild(d));
  out.push_back(pg ? "CREATE INDEX ix_商品信息_授权码_商品编号_ID ON 商品信息 "
                     "(授权码 NULLS FIRST, 商品编号 NULLS FIRST, ID NULLS FIRST)"
                   : "CREATE INDEX ix_商品信息_授权码_商品编号_ID ON 商品信息 (授权码, 商品编号, ID)");
  return out;
}

// Version 6: 备选拼音码 at the end of the views that show 拼音码, which
// PostgreSQL lets a view gain in place (its dependent views stay).
std::vector<std::string> AlternativeCodesInViews(const db::Dialect& d) {
  const bool pg = d.engine() == db::Engine::kPostgres;
  std::vector<std::string> out;
  for (const ViewDef& v : Views(d))
    for (const char* name : kProductCodeViews) {
      if (v.name != name) continue;
      if (!pg) out.push_back("DROP VIEW " + v.name);
      out.push_back((pg ? "CREATE OR REPLACE VIEW " : "CREATE VIEW ") + v.name + " AS " + v.select);
    }
  return out;
}

}  // namespace

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> steps = {
      {1, "tables, indexes, stock balance triggers and views", &SchemaVersion1},
      {2, "alternative pinyin codes; pinyin codes from the Unicode Han readings",
       &PinyinAlternativesColumn, &RecomputePinyin},
      {3, "product counters apart from the document and category counters",
       &ProductCountersApart},
      {4, "audited sums per month; whole-stock average over the stock quantity", &MonthlySums},
      {5, "product rows per account kept by triggers; an index in the product list's order",
       &KeptRowCounts},
      {6, "alternative pinyin codes in the views that show pinyin codes", &AlternativeCodesInViews},
      {7, "ledger triggers once per statement over the changed lines (PostgreSQL)",
       &LedgerTriggersByStatement},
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
    for (const char* t : {"库存余额", "库存月汇总", kRowCountTable})
      out.push_back(std::string("ALTER TABLE ") + t + " SET (fillfactor = 50)");
  for (const IndexDef& i : Indexes()) out.push_back(CreateIndexSql(i, d));
  for (std::string& s : StockBalanceTriggers(d)) out.push_back(std::move(s));
  for (std::string& s : LedgerTriggers(MonthLedger(d), d)) out.push_back(std::move(s));
  for (std::string& s : RowCountTriggers(d)) out.push_back(std::move(s));
  for (const ViewDef& v : Views(d)) out.push_back("CREATE VIEW " + v.name + " AS " + v.select);
  return out;
}

}  // namespace sb::store
