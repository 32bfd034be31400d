#include "store/stock_balance.h"

namespace sb::store {

namespace {

struct LineTable {
  const char* name;
  const char* tag;  // "in" for in-stock lines, "out" for out-stock lines
};

constexpr LineTable kLineTables[] = {{"采购明细", "in"}, {"销售明细", "out"}};

constexpr const char* kTracked = "授权码, 仓库, 商品编号, 数量, 金额";

constexpr const char* kBalanceColumns =
    "授权码, 仓库, 商品编号, 入库数量, 入库金额, 出库数量, 出库金额, 入库行数, 出库行数";

constexpr const char* kAddOnConflict =
    " ON CONFLICT (授权码, 仓库, 商品编号) DO UPDATE SET "
    "入库数量 = 库存余额.入库数量 + excluded.入库数量, "
    "入库金额 = 库存余额.入库金额 + excluded.入库金额, "
    "出库数量 = 库存余额.出库数量 + excluded.出库数量, "
    "出库金额 = 库存余额.出库金额 + excluded.出库金额, "
    "入库行数 = 库存余额.入库行数 + excluded.入库行数, "
    "出库行数 = 库存余额.出库行数 + excluded.出库行数";

// The bookkeeping statements for one line `row` (NEW or OLD) of table `t`.
// Adding upserts the balance row; taking away updates it and drops it once
// no line names it any more. Shared by both engines.
std::string AddLine(const LineTable& t, const std::string& row) {
  const bool in = std::string(t.tag) == "in";
  const std::string qty = "COALESCE(" + row + ".数量, 0)";
  const std::string amt = "COALESCE(" + row + ".金额, 0)";
  return std::string("INSERT INTO 库存余额 (") + kBalanceColumns + ") VALUES (COALESCE(" + row +
         ".授权码, ''), COALESCE(" + row + ".仓库, ''), COALESCE(" + row + ".商品编号, ''), " +
         (in ? qty + ", " + amt + ", 0, 0, 1, 0" : "0, 0, " + qty + ", " + amt + ", 0, 1") + ")" +
         kAddOnConflict + ";";
}

std::string TakeLine(const LineTable& t, const std::string& row) {
  const std::string side = std::string(t.tag) == "in" ? "入库" : "出库";
  const std::string key = " WHERE 授权码 = COALESCE(" + row + ".授权码, '') AND 仓库 = COALESCE(" +
                          row + ".仓库, '') AND 商品编号 = COALESCE(" + row + ".商品编号, '')";
  return "UPDATE 库存余额 SET " + side + "数量 = " + side + "数量 - COALESCE(" + row + ".数量, 0), " +
         side + "金额 = " + side + "金额 - COALESCE(" + row + ".金额, 0), " + side + "行数 = " +
         side + "行数 - 1" + key + "; DELETE FROM 库存余额" + key +
         " AND 入库行数 = 0 AND 出库行数 = 0;";
}

// --- SQLite: one trigger per event. ---------------------------------------

std::vector<std::string> SqliteTriggers() {
  std::vector<std::string> out;
  for (const LineTable& t : kLineTables) {
    const std::string prefix = std::string("CREATE TRIGGER tr_") + t.name + "_库存余额_";
    out.push_back(prefix + "增 AFTER INSERT ON " + t.name + " BEGIN " + AddLine(t, "NEW") + " END");
    out.push_back(prefix + "删 AFTER DELETE ON " + t.name + " BEGIN " + TakeLine(t, "OLD") + " END");
    out.push_back(prefix + "改 AFTER UPDATE OF " + kTracked + " ON " + t.name + " BEGIN " +
                  AddLine(t, "NEW") + " " + TakeLine(t, "OLD") + " END");
  }
  return out;
}

// --- PostgreSQL: one trigger function per line table. ---------------------

// Function bodies are written as ordinary quoted literals (quotes doubled).
std::string Quoted(const std::string& body) {
  std::string q = "'";
  for (char c : body) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

std::vector<std::string> PostgresTriggers() {
  std::vector<std::string> out;
  for (const LineTable& t : kLineTables) {
    const std::string function = std::string("库存余额_") + t.name;
    const std::string body = "BEGIN IF TG_OP <> 'DELETE' THEN " + AddLine(t, "NEW") +
                             " END IF; IF TG_OP <> 'INSERT' THEN " + TakeLine(t, "OLD") +
                             " END IF; RETURN NULL; END";
    out.push_back("CREATE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS " +
                  Quoted(body));
    out.push_back(std::string("CREATE TRIGGER tr_") + t.name +
                  "_库存余额 AFTER INSERT OR DELETE OR UPDATE OF " + kTracked + " ON " + t.name +
                  " FOR EACH ROW EXECUTE FUNCTION " + function + "()");
  }
  return out;
}

}  // namespace

std::vector<std::string> StockBalanceTriggers(const db::Dialect& dialect) {
  return dialect.engine() == db::Engine::kSqlite ? SqliteTriggers() : PostgresTriggers();
}

}  // namespace sb::store
