/*
 * Checks an out-stock document's lines against warehouse stock before the save. CheckStock reads
 * the company switch from 系统参数 and calls FindShortages only when the switch is on. FindShortages
 * sends all lines in one VALUES list joined to 仓库商品库存 and returns the short ones. ShortageText
 * turns them into the text that is asked with Yes/No.
 */
#include "documents/stock_check.h"

#include "dialogs/kit.h"
#include "platform/db/connection.h"
#include "platform/forms/ui.h"
#include "session/library.h"

namespace sb::documents {

std::vector<Shortage> FindShortages(db::Connection& c, const std::string& account,
                                    const std::string& warehouse, const std::vector<Line>& lines) {
  if (lines.empty()) return {};
  // One row per line, the last line first; each line is compared alone.
  const char* text_type = c.dialect().engine() == db::Engine::kPostgres ? "CITEXT" : "TEXT";
  std::string values;
  std::vector<db::Value> params;
  int order = 0;
  // Lines are numbered in reverse, so 序 0 is the last line. With lines A then B, B is bound as (B,
  // quantity, 0) and A as (A, quantity, 1), and ORDER BY 序 lists B's shortage first.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    values += order ? ", (?, ?, ?)" : "(?, ?, ?)";
    params.insert(params.end(), {it->product, it->quantity, order++});
  }
  // The account and warehouse are bound after the line values because their placeholders follow
  // the VALUES list in the statement.
  params.insert(params.end(), {account, warehouse});
  // A product with no stock row gets a NULL 结存 from the LEFT JOIN and counts as short. A quantity
  // equal to the stock does not count.
  db::Recordset rs = c.Read(db::Sql(
      std::string("SELECT A.商品编号, s.结存 FROM (SELECT CAST(column1 AS ") + text_type +
          ") AS 商品编号, CAST(column2 AS NUMERIC) AS 出库数量, CAST(column3 AS INTEGER) AS 序"
          " FROM (VALUES " + values + ") AS V) A"
          " LEFT JOIN 仓库商品库存 s ON s.授权码 = ? AND s.仓库 = ? AND s.商品编号 = A.商品编号"
          " WHERE s.结存 IS NULL OR A.出库数量 > s.结存 ORDER BY A.序",
      std::move(params)));
  std::vector<Shortage> out;
  for (const auto& row : rs.rows()) {
    Shortage s{row[0].ToText(), std::nullopt};
    // A NULL stock leaves `stock` empty, which ShortageText prints as empty parentheses.
    if (!row[1].IsNull()) s.stock = row[1].ToDouble();
    out.push_back(std::move(s));
  }
  return out;
}

std::string ShortageText(const std::vector<Shortage>& shortages) {
  std::string text;
  for (const Shortage& s : shortages) {
    text += "商品编号:" + s.product + "库存(" +
            (s.stock ? db::Value(*s.stock).ToText() : std::string()) + ")不足于出库！\r\n";
  }
  return text;
}

bool CheckStock(session::Library& lib, const std::string& warehouse, const std::vector<Line>& lines) {
  db::Recordset& rs = lib.Read(db::Sql(
      "SELECT 出库数量大于库存数量给出提示 AS 提示 FROM 系统参数 WHERE 授权码 = ?", {lib.AccountCode}));
  // A missing 系统参数 row counts as the switch being off, so the save goes on unasked.
  const bool on = !rs.Eof() && dialogs::IsTrue(rs["提示"]);
  lib.CloseRecordset();
  if (!on) return true;
  const std::string text =
      ShortageText(FindShortages(lib.SharedConnection(), lib.AccountCode, warehouse, lines));
  if (text.empty()) return true;
  return lib.ui().MsgBox(text + "是否继续出库？", forms::vbYesNo) == forms::MsgAnswer::kYes;
}

}  // namespace sb::documents
