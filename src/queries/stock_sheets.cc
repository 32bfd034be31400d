/*
 * Registers the stock balance, stock alarm, stock movement report and the two profit sheets, each
 * as a ListQuery built when the sheet searches. Summary positions are found by column name in the
 * select list, so layouts can change without renumbering. The movement report takes per-warehouse
 * sums for a period from the monthly totals table where whole months are covered and from audited
 * document lines for partial months. It nets them in one grouped union, joins them to current
 * stock and, with whole stock on, folds the warehouses together. The two stock sheets clear
 * product pictures before each page write and place them after it.
 */
#include "queries/stock_sheets.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "masterdata/pictures.h"
#include "platform/text/datetime.h"
#include "platform/workbook/worksheet.h"
#include "queries/stock_dialogs.h"
#include "session/library.h"
#include "sheets/product_pictures.h"
#include "store/stock_balance.h"

namespace sb::queries {

namespace {

using sheets::ListQuery;
using sheets::ListSheet;
using sheets::SortKey;
using sheets::Summary;

// The position of a column in a sheet's result: 序号 is field 0, then the
// select list (a column named by its alias where it has one).
int FieldOf(const std::string& columns, const std::string& name) {
  // Counting starts at 1 because 序号 is field 0. Example: in the plain stock layout 单位 is the
  // seventh item, so the result is 7; for "null as 图片" only 图片 is compared.
  int field = 1;
  size_t at = 0;
  while (at <= columns.size()) {
    size_t comma = columns.find(',', at);
    std::string part = columns.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Takes the text after the last AS, in either case, so an aliased item is found by its alias
    // only.
    size_t alias = part.rfind(" AS ");
    if (alias == std::string::npos) alias = part.rfind(" as ");
    if (alias != std::string::npos) part = part.substr(alias + 4);
    const size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
    if (a != std::string::npos && part.substr(a, b - a + 1) == name) return field;
    if (comma == std::string::npos) break;
    at = comma + 1;
    ++field;
  }
  // A name absent from the select list is a programming error, raised when the sheet builds its
  // query.
  throw std::logic_error("no column " + name + " in the select list");
}

// A summary labelled in `label_column`, summing the named columns.
Summary SummaryOf(const std::string& columns, const char* label_column, const char* page_label,
                  const char* total_label, const std::vector<std::pair<const char*, const char*>>& sums) {
  Summary s;
  s.label_field = FieldOf(columns, label_column);
  s.page_label = page_label;
  s.total_label = total_label;
  for (const auto& [column, whole] : sums) s.sums.push_back({FieldOf(columns, column), whole});
  return s;
}

// --- 查看库存 and 库存报警 -------------------------------------------------

bool PicturesShown(ListSheet& sheet) {
  // An absent CheckBox1 counts as pictures off.
  workbook::SheetControl* box = sheet.Sheet().FindControl("CheckBox1");
  return box && box->Value();
}

// The layout's select list after 序号.
std::string StockColumns(bool whole, bool pictures, bool alarm) {
  // Four layouts: whole stock drops 仓库, and pictures insert an empty 图片 column for the images
  // placed after writing.
  if (!whole && !pictures)
    return " 仓库, 商品类别, 商品编号, 商品名称, 规格型号, 颜色, 单位, 结存, 平均单价, 库存金额, "
           "商品条码, 最低库存, 最高库存, 生产厂家";
  if (whole && !pictures)
    return "   商品类别, 商品编号, 商品名称, 规格型号, 颜色, 单位, 结存, 平均单价, 库存金额, 商品条码, "
           "最低库存, 最高库存, 生产厂家";
  // Both picture layouts put 图片 in field 4, which is column E and matches kPictureColumn.
  if (!whole)
    return std::string(" 仓库, 商品类别, 商品编号,") + (alarm ? "" : " ") +
           "null as 图片, 商品名称, 规格型号, 颜色, 单位, 结存, 平均单价, 库存金额, 商品条码, 最低库存, "
           "最高库存, 生产厂家";
  return "   商品类别, 商品名称,商品编号, null as 图片, 规格型号, 颜色, 单位, 结存, 平均单价, 库存金额, "
         "商品条码, 最低库存, 最高库存, 生产厂家";
}

// With 显示图片 ticked, each row's product picture in column E.
constexpr int kPictureColumn = 5;

// Removes the product pictures before each page is written.
void ClearPictures(ListSheet&, workbook::Worksheet& ws) { sheets::ClearProductPictures(ws); }

void PlacePictures(ListSheet& sheet, workbook::Worksheet& ws, const db::Recordset& page) {
  // With pictures off, the rows are formatted as plain list rows instead.
  if (!PicturesShown(sheet)) {
    sheets::PlainListRows(ws);
    return;
  }
  session::Library& lib = sheet.lib();
  // Each row's picture is looked up by that row's 商品编号 field.
  sheets::PlaceProductPictures(lib, ws, page, kPictureColumn, page.FieldIndex("商品编号"),
                               [&lib](const std::string& number) {
                                 return masterdata::PictureFileUrl(lib, number);
                               });
}

ListQuery StockList(ListSheet& sheet, bool alarm) {
  // The whole-stock flag selects both the source view and the layout.
  const bool whole = sheet.WholeStock;
  ListQuery q;
  q.from = db::Sql(whole ? "整盘商品库存" : "仓库商品库存");
  q.columns = StockColumns(whole, PicturesShown(sheet), alarm);
  if (whole) {
    // Whole stock has one row per product; per warehouse, products are sorted within each
    // warehouse.
    q.order = {{"商品编号"}};
  } else {
    q.order = {{"仓库"}, {"商品编号"}};
  }
  // A limit of 0 or 1 never raises an alarm.
  if (alarm)
    q.fixed_before = db::Condition(
        " and ((结存 < 最低库存 and 最低库存 > 1) or (结存 > 最高库存 and 最高库存 > 1))");
  // The page row and the total row are both labelled 小计: under 单位.
  q.summary = SummaryOf(q.columns, "单位", "小计:", "小计:",
                        {{"结存", "sum(结存)"}, {"库存金额", "sum(库存金额)"}});
  return q;
}

// --- 库存进销存报表 ----------------------------------------------------------

constexpr const char* kMovementSums =
    "入库数量, 入库金额, 出库数量, 出库金额, 入库行数, 出库行数";

// The audited lines of `table` dated in [from, until), each counted
// `sign` times, keyed as the monthly sums key them.
db::Sql LineSegment(const db::Dialect& d, const std::string& account, bool in, int sign,
                    const std::string& from, const std::string& until) {
  // The month ledger supplies the expressions that decide which lines the monthly totals count and
  // how they key them, so lines subtracted here match the sums exactly.
  const store::Ledger month = store::MonthLedger(d);
  // On SQLite the keys compare case-insensitively.
  const std::string nocase = d.engine() == db::Engine::kSqlite ? " COLLATE NOCASE" : "";
  const std::string s = sign < 0 ? "-" : "";
  // With sign -1, the quantities, amounts and line count are all negated, so the segment cancels
  // lines already in a month's sums.
  const std::string q = s + "COALESCE(数量, 0)", a = s + "COALESCE(金额, 0)", n = sign < 0 ? "-1" : "1";
  std::string sql = "SELECT " + store::OnRow(month.key_exprs[2], "") + nocase + " AS 仓库, " +
                    store::OnRow(month.key_exprs[3], "") + nocase + " AS 商品编号, ";
  sql += (in ? q + " AS 入库数量, " + a + " AS 入库金额, 0 AS 出库数量, 0 AS 出库金额, " + n +
                   " AS 入库行数, 0 AS 出库行数"
             : "0 AS 入库数量, 0 AS 入库金额, " + q + " AS 出库数量, " + a + " AS 出库金额, 0 AS 入库行数, " +
                   n + " AS 出库行数");
  // The range is half-open, [from, until), with three bound values in placeholder order: account,
  // from, until.
  sql += std::string(" FROM ") + (in ? "采购明细" : "销售明细") + " WHERE 授权码 = ? AND " +
         store::OnRow(month.counts, "") + " AND 单据日期 >= " + d.DateParam() + " AND 单据日期 < " +
         d.DateParam();
  return db::Sql(sql, {account, from, until});
}

// Takes the first seven characters of the formatted date, the month key of 库存月汇总.
std::string Month(const text::DateTime& t) { return text::FormatDate(t).substr(0, 7); }

}  // namespace

db::Sql PeriodMovement(const db::Dialect& d, const std::string& account, const sheets::Period& p) {
  std::vector<db::Sql> parts;
  auto months = [&](const std::string& first, const std::string& last) {
    parts.push_back(db::Sql(std::string("SELECT 仓库, 商品编号, ") + kMovementSums +
                                " FROM 库存月汇总 WHERE 授权码 = ? AND 月份 >= ? AND 月份 <= ?",
                            {account, first, last}));
  };
  auto lines = [&](int sign, const text::DateTime& from, const text::DateTime& until) {
    // An empty or reversed range adds nothing, so the segments at a month's edge vanish when the
    // period reaches that edge.
    if (from >= until) return;
    for (bool in : {true, false})
      parts.push_back(LineSegment(d, account, in, sign, text::FormatDate(from), text::FormatDate(until)));
  };
  const std::optional<text::DateTime> from = text::ParseDate(p.from), to = text::ParseDate(p.to);
  // Unparsable dates raise invalid_argument instead of producing an empty report.
  if (!from || !to) throw std::invalid_argument("a period needs two dates: " + p.from + ", " + p.to);
  // Month by month: whole months from the sums; a month covered in part
  // from the lines in the period, or from its sums less the lines outside
  // when the period covers at least half of it.
  std::string whole_first, whole_last;
  // Only the first and last month can be partial, so the whole months form one contiguous range,
  // read by a single query after the loop.
  for (text::DateTime m{from->year, from->month, 1}; m <= *to; m = text::AddMonths(m, 1)) {
    const text::DateTime next = text::AddMonths(m, 1);
    const text::DateTime a = std::max(m, *from), b = std::min(text::AddDays(next, -1), *to);
    if (a == m && b == text::AddDays(next, -1)) {
      if (whole_first.empty()) whole_first = Month(m);
      whole_last = Month(m);
      continue;
    }
    const int64_t covered = text::DaysBetween(a, b) + 1, days = text::DaysBetween(m, next);
    // Example: a 31-day month with 20 days covered gives 40 >= 31, so its sums are read and the 11
    // days outside are subtracted; with 10 days covered, 20 < 31, and the 10 days of lines are
    // summed instead.
    if (2 * covered >= days) {
      months(Month(m), Month(m));
      lines(-1, m, a);
      lines(-1, text::AddDays(b, 1), next);
    } else {
      // When the start falls after the end within one month, covered is at most zero and this line
      // range is empty, so nothing is added.
      lines(1, a, text::AddDays(b, 1));
    }
  }
  if (!whole_first.empty()) months(whole_first, whole_last);

  db::Sql sql(std::string("SELECT 仓库, 商品编号, SUM(入库数量) AS 入库数量, SUM(入库金额) AS 入库金额, "
                          "SUM(出库数量) AS 出库数量, SUM(出库金额) AS 出库金额, SUM(入库行数) AS 入库行数, "
                          "SUM(出库行数) AS 出库行数 FROM ("));
  // A period with no parts still yields a valid, empty subquery so the outer grouping runs.
  if (parts.empty()) {  // an empty period
    sql.Add(std::string("SELECT 仓库, 商品编号, ") + kMovementSums + " FROM 库存月汇总 WHERE 1 = 0");
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) sql.Add(" UNION ALL ");
    // Each part's parameters are appended with its text, keeping them in placeholder order.
    sql.Add(parts[i].text, parts[i].params);
  }
  // Grouping nets the monthly sums, the added lines and the subtracted lines per warehouse and
  // product.
  sql.Add(") AS 期间 GROUP BY 仓库, 商品编号");
  return sql;
}

namespace {

// The audited lines of the period given by a condition other than a
// period: summed over the lines themselves.
db::Sql ConditionMovement(const std::string& account, const db::Condition& rq) {
  db::Sql sql("SELECT 仓库, 商品编号, SUM(入库数量) AS 入库数量, SUM(入库金额) AS 入库金额, "
              "SUM(出库数量) AS 出库数量, SUM(出库金额) AS 出库金额, SUM(入库行数) AS 入库行数, "
              "SUM(出库行数) AS 出库行数 FROM (");
  for (bool in : {true, false}) {
    if (!in) sql.Add(" UNION ALL ");
    // Null keys become empty strings, so such lines still group together.
    sql.Add(std::string("SELECT COALESCE(仓库, '') AS 仓库, COALESCE(商品编号, '') AS 商品编号, ") +
                (in ? "COALESCE(数量, 0) AS 入库数量, COALESCE(金额, 0) AS 入库金额, 0 AS 出库数量, "
                      "0 AS 出库金额, 1 AS 入库行数, 0 AS 出库行数"
                    : "0 AS 入库数量, 0 AS 入库金额, COALESCE(数量, 0) AS 出库数量, "
                      "COALESCE(金额, 0) AS 出库金额, 0 AS 入库行数, 1 AS 出库行数") +
                " FROM " + (in ? "采购明细" : "销售明细") +
                " WHERE 授权码 = ? AND 单据状态 = '已审核' AND (1 = 1",
            {account});
    // The caller's condition is spliced after (1 = 1 on each side, so its parameters are bound
    // twice, once per side.
    sql.Add(rq.sql(), rq.params());
    sql.Add(")");
  }
  sql.Add(") AS 期间 GROUP BY 仓库, 商品编号");
  return sql;
}

constexpr const char* kReportProduct = "商品类别, 商品编号, 商品名称, 规格型号, 颜色, 单位, 商品条码";

// Every warehouse and product with audited movement in the period: its
// stock now and the period's sums (null on a side without lines).
db::Sql PerWarehouseMovement(const std::string& account, const db::Sql& movement) {
  // A CASE without ELSE gives null where a side has no lines, so the sheet shows blanks rather
  // than zeros.
  db::Sql sql(std::string("SELECT A.授权码, A.仓库, A.商品类别, A.商品编号, A.商品名称, A.规格型号, "
                          "A.颜色, A.单位, A.商品条码, A.结存 AS 当前库存, A.库存金额, "
                          "CASE WHEN M.入库行数 > 0 THEN M.入库数量 END AS 入库数量, "
                          "CASE WHEN M.入库行数 > 0 THEN M.入库金额 END AS 入库金额, "
                          "CASE WHEN M.出库行数 > 0 THEN M.出库数量 END AS 出库数量, "
                          "CASE WHEN M.出库行数 > 0 THEN M.出库金额 END AS 出库金额, "
                          "M.入库数量 - M.出库数量 AS 本期结余, A.拼音码, A.生产厂家, A.备选拼音码 FROM ("));
  sql.Add(movement.text, movement.params);
  // The account is bound after the movement's parameters because its placeholder follows the
  // movement text. Pairs whose in and out sums are both zero are dropped.
  sql.Add(") M JOIN 仓库商品库存 A ON A.授权码 = ? AND A.仓库 = M.仓库 AND A.商品编号 = M.商品编号 "
          "WHERE M.入库数量 <> 0 OR M.出库数量 <> 0",
          {account});
  return sql;
}

ListQuery ReportList(ListSheet& sheet, const db::Condition& period) {
  session::Library& lib = sheet.lib();
  const db::Dialect& d = db::DialectFor(lib.engine());
  const std::string& account = lib.AccountCode;
  db::Sql movement;
  // With no condition, the report covers the current calendar month.
  if (period.empty()) {
    movement = PeriodMovement(d, account, sheets::CalendarMonth(lib.clock().Now()));
  } else if (std::optional<sheets::Period> p = sheets::PeriodOf(period)) {
    movement = PeriodMovement(d, account, *p);
  } else {
    movement = ConditionMovement(account, period);
  }
  db::Sql rows = PerWarehouseMovement(account, movement);
  ListQuery q;
  q.from = db::Sql("(");
  if (sheet.WholeStock) {
    // Whole stock sums the per-warehouse rows for each product; text columns that are not grouped
    // take MAX.
    q.from.Add(std::string("SELECT 授权码, ") + kReportProduct +
               ", SUM(当前库存) AS 当前库存, SUM(库存金额) AS 库存金额, SUM(入库数量) AS 入库数量, "
               "SUM(入库金额) AS 入库金额, SUM(出库数量) AS 出库数量, SUM(出库金额) AS 出库金额, "
               "SUM(本期结余) AS 本期结余, MAX(拼音码) AS 拼音码, MAX(生产厂家) AS 生产厂家, "
               "MAX(备选拼音码) AS 备选拼音码 FROM (");
    q.from.Add(rows.text, rows.params);
    q.from.Add(std::string(") AS 分仓 GROUP BY 授权码, ") + kReportProduct);
    q.columns = std::string(" ") + kReportProduct +
                ", 当前库存, 库存金额, 入库数量, 入库金额, 出库数量, 出库金额, 本期结余";
    q.order = {{"商品编号"}};
  } else {
    q.from.Add(rows.text, rows.params);
    q.columns = std::string(" 仓库, ") + kReportProduct +
                ", 当前库存, 库存金额, 入库数量, 入库金额, 出库数量, 出库金额, 本期结余";
    q.order = {{"商品编号"}, {"仓库"}};
  }
  // Closes the derived table opened at the start of from.
  q.from.Add(") AS 进销存");
  q.summary = SummaryOf(q.columns, "商品条码", "小计:", "总计:",
                        {{"当前库存", "sum(当前库存)"}, {"库存金额", "sum(库存金额)"},
                         {"入库数量", "sum(入库数量)"}, {"入库金额", "sum(入库金额)"},
                         {"出库数量", "sum(出库数量)"}, {"出库金额", "sum(出库金额)"},
                         {"本期结余", "sum(本期结余)"}});
  return q;
}

// --- 商品利润明细 and 整张出库单利润表 -------------------------------------

// Only audited out-stock lines count.
db::Condition AuditedOutStock() {
  return db::Condition(" and 类型 = '商品出库' and 单据状态 = '已审核'");
}

ListQuery LineProfitList(ListSheet&, const db::Condition&) {
  ListQuery q;
  q.from = db::Sql("销售明细查询");
  q.columns =
      " 单据编号, 单据日期, 往来单位, 商品编号, 商品名称, 规格型号, 颜色, 单位, 数量, 单价, 折扣, "
      "折后价, 金额, 成本单价, 成本金额, 商品利润, 商品类别, 商品条码, 经办人";
  q.fixed_after = AuditedOutStock();
  q.order = {{"单据编号", false, true}, {"ID"}};
  q.summary = SummaryOf(q.columns, "单位", "小计:", "总计:",
                        {{"数量", "sum(数量)"}, {"金额", "sum(金额)"},
                         {"成本金额", "sum(成本金额)"}, {"商品利润", "sum(商品利润)"}});
  return q;
}

ListQuery DocumentProfitList(ListSheet&, const db::Condition&) {
  ListQuery q;
  q.from = db::Sql("销售明细查询");
  q.columns =
      " 单据编号, 单据日期, 往来单位, sum(金额) AS 整单金额, sum(成本金额) AS 成本金额, "
      "sum(商品利润) AS 整单利润, 经办人";
  q.fixed_after = AuditedOutStock();
  // Each row is one whole out-stock document; the group columns are exactly the columns that are
  // not summed.
  q.group_by = "单据编号, 单据日期, 往来单位, 经办人";
  q.order = {{"单据编号", false, true}, {"单据日期", false, true}, {"往来单位", false, true},
             {"经办人", false, true}};
  // The total sums the lines of the whole query, as the rows do.
  q.summary = SummaryOf(q.columns, "往来单位", "小计:", "总计:",
                        {{"整单金额", "sum(金额)"}, {"成本金额", "sum(成本金额)"},
                         {"整单利润", "sum(商品利润)"}});
  return q;
}

// --- Registration --------------------------------------------------------

template <class T>
std::unique_ptr<ListSheet> Make(session::Library& lib) { return std::make_unique<T>(lib); }

struct SheetRow {
  int number;
  const char* sheet;
  std::vector<std::string> opened_by;
  const char* export_name;
  std::function<ListQuery(ListSheet&, const db::Condition&)> list;
  sheets::SheetFactory make;
  void (*query)(ListSheet&);  // 查询: the query dialog
};

// Each row ties a sheet number to its name, the names that open it, its export name, its list
// builder, its class and its query dialog.
std::vector<SheetRow> Rows() {
  return {
      {16, "查看库存", {"查看库存"}, "库存余额表",
       [](ListSheet& s, const db::Condition&) { return StockList(s, false); },
       &Make<sheets::SH_16>, [](ListSheet& s) { OpenStockQuery(s.lib(), kStockQueryCaption); }},
      {20, "库存报警", {"库存报警"}, "库存报警明细",
       [](ListSheet& s, const db::Condition&) { return StockList(s, true); },
       &Make<sheets::SH_20>, [](ListSheet& s) { OpenStockQuery(s.lib(), kAlarmQueryCaption); }},
      // The main window's 库存出入汇总报表 opens the report.
      {18, "库存进销存报表", {"库存进销存报表", "库存出入汇总报表"}, "库存进销存报表", &ReportList,
       &Make<sheets::SH_18>, [](ListSheet& s) { OpenReportQuery(s.lib()); }},
      {14, "商品利润明细", {"商品利润明细报表"}, "商品利润明细表", &LineProfitList,
       &Make<sheets::SH_14>, [](ListSheet& s) { OpenLineProfitQuery(s.lib()); }},
      {17, "整张出库单利润表", {"整张出库单利润表"}, "整张出库单利润表", &DocumentProfitList,
       &Make<sheets::SH_17>, [](ListSheet& s) { OpenDocumentProfitQuery(s.lib()); }},
  };
}

// Every stock sheet shares these defaults; only the navigation check and the picture hooks vary by
// number.
sheets::SheetDefinition DefinitionOf(const SheetRow& r) {
  sheets::SheetDefinition d;
  d.number = r.number;
  d.sheet = r.sheet;
  d.opened_by = r.opened_by;
  d.navigation_checked = r.number != 20;  // 库存报警 opens without the check
  d.shapes = sheets::ShapeSet::kC;
  d.reset_page = true;
  d.figure = sheets::PageFigure::kLastRow;
  d.refresh_time = true;
  d.check_permission = false;
  d.export_name = r.export_name;
  d.list = r.list;
  // Only the two stock sheets place pictures, around each page write.
  if (r.number == 16 || r.number == 20) {
    d.before_write = &ClearPictures;
    d.after_write = &PlacePictures;
  }
  return d;
}

}  // namespace

void RegisterStockSheets() {
  static std::once_flag once;
  // Registration happens once per process; later calls return without registering again.
  std::call_once(once, [] {
    for (const SheetRow& r : Rows()) {
      sheets::RegisterSheet(DefinitionOf(r), r.make);
      // Each sheet's 查询 opens its own query dialog; the stock and alarm sheets share one dialog,
      // routed by caption.
      sheets::RegisterOperation(r.number, "查询", r.query);
    }
  });
}

}  // namespace sb::queries
