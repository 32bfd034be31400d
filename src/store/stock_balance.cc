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

// --- SQLite: one trigger per event, the bookkeeping written out. ---------

// Adds (sign "") or takes away (sign "-") the line `row` (NEW or OLD).
std::string SqliteApply(const LineTable& t, const std::string& row, const std::string& sign) {
  const bool in = std::string(t.tag) == "in";
  const std::string qty = sign + "COALESCE(" + row + ".数量, 0)";
  const std::string amt = sign + "COALESCE(" + row + ".金额, 0)";
  const std::string one = sign + "1";
  return std::string("INSERT INTO 库存余额 (") + kBalanceColumns + ") VALUES (COALESCE(" + row +
         ".授权码, ''), COALESCE(" + row + ".仓库, ''), COALESCE(" + row + ".商品编号, ''), " +
         (in ? qty + ", " + amt + ", 0, 0, " + one + ", 0"
             : "0, 0, " + qty + ", " + amt + ", 0, " + one) +
         ")" + kAddOnConflict + ";";
}

std::string SqliteDropEmpty(const std::string& row) {
  return "DELETE FROM 库存余额 WHERE 授权码 = COALESCE(" + row + ".授权码, '') AND 仓库 = COALESCE(" +
         row + ".仓库, '') AND 商品编号 = COALESCE(" + row +
         ".商品编号, '') AND 入库行数 = 0 AND 出库行数 = 0;";
}

std::vector<std::string> SqliteTriggers() {
  std::vector<std::string> out;
  for (const LineTable& t : kLineTables) {
    const std::string prefix = std::string("CREATE TRIGGER tr_") + t.name + "_库存余额_";
    out.push_back(prefix + "增 AFTER INSERT ON " + t.name + " BEGIN " + SqliteApply(t, "NEW", "") +
                  " END");
    out.push_back(prefix + "删 AFTER DELETE ON " + t.name + " BEGIN " +
                  SqliteApply(t, "OLD", "-") + " " + SqliteDropEmpty("OLD") + " END");
    out.push_back(prefix + "改 AFTER UPDATE OF " + kTracked + " ON " + t.name + " BEGIN " +
                  SqliteApply(t, "NEW", "") + " " + SqliteApply(t, "OLD", "-") + " " +
                  SqliteDropEmpty("OLD") + " END");
  }
  return out;
}

// --- PostgreSQL: one function applying a line, one trigger function. -----

// Function bodies are written as ordinary quoted literals (quotes doubled),
// so statement splitting never looks inside them.
std::string Quoted(const std::string& body) {
  std::string q = "'";
  for (char c : body) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

std::vector<std::string> PostgresTriggers() {
  const std::string apply_body =
      std::string("BEGIN "
                  "INSERT INTO 库存余额 (") +
      kBalanceColumns +
      ") VALUES (COALESCE(p_code, ''), COALESCE(p_warehouse, ''), COALESCE(p_product, ''), "
      "CASE WHEN p_in THEN COALESCE(p_qty, 0) ELSE 0 END, "
      "CASE WHEN p_in THEN COALESCE(p_amount, 0) ELSE 0 END, "
      "CASE WHEN p_in THEN 0 ELSE COALESCE(p_qty, 0) END, "
      "CASE WHEN p_in THEN 0 ELSE COALESCE(p_amount, 0) END, "
      "CASE WHEN p_in THEN p_lines ELSE 0 END, "
      "CASE WHEN p_in THEN 0 ELSE p_lines END)" +
      kAddOnConflict +
      "; "
      "IF p_lines < 0 THEN "
      "DELETE FROM 库存余额 WHERE 授权码 = COALESCE(p_code, '') "
      "AND 仓库 = COALESCE(p_warehouse, '') AND 商品编号 = COALESCE(p_product, '') "
      "AND 入库行数 = 0 AND 出库行数 = 0; "
      "END IF; "
      "END";
  const std::string trigger_body =
      "DECLARE side_in boolean := TG_ARGV[0] = 'in'; "
      "BEGIN "
      "IF TG_OP <> 'DELETE' THEN "
      "PERFORM 库存余额_变动(NEW.授权码, NEW.仓库, NEW.商品编号, NEW.数量, NEW.金额, 1, side_in); "
      "END IF; "
      "IF TG_OP <> 'INSERT' THEN "
      "PERFORM 库存余额_变动(OLD.授权码, OLD.仓库, OLD.商品编号, -OLD.数量, -OLD.金额, -1, "
      "side_in); "
      "END IF; "
      "RETURN NULL; "
      "END";
  std::vector<std::string> out;
  out.push_back(
      "CREATE FUNCTION 库存余额_变动(p_code CITEXT, p_warehouse CITEXT, p_product CITEXT, "
      "p_qty NUMERIC, p_amount NUMERIC, p_lines INTEGER, p_in BOOLEAN) RETURNS void "
      "LANGUAGE plpgsql AS " +
      Quoted(apply_body));
  out.push_back("CREATE FUNCTION 库存余额_记账() RETURNS trigger LANGUAGE plpgsql AS " +
                Quoted(trigger_body));
  for (const LineTable& t : kLineTables) {
    out.push_back(std::string("CREATE TRIGGER tr_") + t.name +
                  "_库存余额 AFTER INSERT OR DELETE OR UPDATE OF " + kTracked + " ON " + t.name +
                  " FOR EACH ROW EXECUTE FUNCTION 库存余额_记账('" + t.tag + "')");
  }
  return out;
}

}  // namespace

std::vector<std::string> StockBalanceTriggers(const db::Dialect& dialect) {
  return dialect.engine() == db::Engine::kSqlite ? SqliteTriggers() : PostgresTriggers();
}

}  // namespace sb::store
