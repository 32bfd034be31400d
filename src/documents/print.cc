/*
 * Fills the print template from the stored report rows of one document and opens the host's print
 * preview. The rows are read and the connection closed first, so an unknown number stops before
 * the sheet is touched. Inside one scope screen updating is off and the sheet unprotected. The
 * header comes from the first row, each row becomes a numbered line from row 6, and the totals,
 * remark and footer rows follow the last line.
 */
#include "documents/print.h"

#include <string>

#include "dialogs/kit.h"
#include "documents/document.h"
#include "platform/forms/ui.h"
#include "platform/text/datetime.h"
#include "platform/text/number.h"
#include "platform/workbook/application.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/worksheet.h"
#include "session/library.h"

namespace sb::documents {
namespace {

constexpr int kFirstLineRow = 6;

// Turns the host's screen updating off for a scope and on again after it,
// also when a step throws.
class ScreenUpdatingOff {
 public:
  explicit ScreenUpdatingOff(workbook::Application& app) : app_(app) {
    app_.SetScreenUpdating(false);
  }
  ~ScreenUpdatingOff() { app_.SetScreenUpdating(true); }
  ScreenUpdatingOff(const ScreenUpdatingOff&) = delete;
  ScreenUpdatingOff& operator=(const ScreenUpdatingOff&) = delete;

 private:
  workbook::Application& app_;
};

// Builds an address on one row: "B" with 9 gives "B9", and "B:G" with 9 gives "B9:G9".
std::string Row(const char* columns, int row) {
  std::string a(columns);
  const auto colon = a.find(':');
  if (colon == std::string::npos) return a + std::to_string(row);
  return a.substr(0, colon) + std::to_string(row) + ":" + a.substr(colon + 1) + std::to_string(row);
}

}  // namespace

void PrintDocument(session::Library& lib, std::string_view number) {
  if (dialogs::IsBlank(number)) {
    lib.ui().MsgBox("请选择需要打印的单据！");
    return;
  }
  db::Recordset rs = lib.Read(db::Sql(
      "SELECT * FROM 出入库明细报表 WHERE 授权码 = ? AND 单据编号 = ? ORDER BY ID",
      {lib.AccountCode, std::string(number)}));
  lib.CloseRecordset();
  lib.CloseDatabase();
  if (rs.Eof()) {
    lib.ui().MsgBox("单据编号:" + std::string(number) + "不存在！请刷新检查。");
    return;
  }

  workbook::Worksheet& ws = lib.HostWorkbook().Sheets(kPrintTemplate);
  {
    ScreenUpdatingOff quiet(lib.ExcelApp());
    workbook::UnprotectedScope open(ws, lib.ProtectionCode(),
                                       workbook::ListSheetProtection());
    // Deleted, not cleared: merges and borders of an earlier print go too.
    ws.Range("A6:M65300").Delete();

    auto put = [&](const std::string& at, const db::Value& v) { ws.Range(at).SetValue(v); };
    // The first row decides which phone is printed: the supplier's for in-stock, the customer's
    // for anything else.
    const bool in_stock = rs["类型"].ToText() == kInStockText;
    put("B1", rs["公司名称"]);
    put("B2", rs["单据类型"]);
    put("D3", rs["往来单位"]);
    put("D4", rs[in_stock ? "供应商电话" : "客户电话"]);
    put("I4", rs["仓库"]);
    put("M3", rs["单据编号"]);
    put("M4", rs["单据日期"]);
    // Taken from the first row now, because the loop below moves past it before the footer is
    // written.
    const db::Value operator_name = rs["操作员"];
    const db::Value remark = rs["单据批注"];

    double quantity = 0;
    double amount = 0;
    int row = kFirstLineRow;
    // k numbers the lines from 1 while row runs from kFirstLineRow; at the end row is the first
    // free row, e.g. three lines fill rows 6 to 8 and the total goes on row 9.
    for (int k = 1; !rs.Eof(); rs.MoveNext(), ++k, ++row) {
      ws.Cells(row, 2).SetValue(db::Value(k));
      const char* fields[] = {"商品编号", "商品名称", "规格型号", "颜色", "单位",
                              "数量",     "单价",     "折扣",     "折后价", "金额"};
      // The ten fields fill columns C to L, so 数量 lands in H and 金额 in L, the columns the totals
      // use below.
      for (int i = 0; i < 10; ++i) ws.Cells(row, 3 + i).SetValue(rs[fields[i]]);
      quantity += text::Val(rs["数量"].ToText());
      amount += text::Val(rs["金额"].ToText());
    }

    const int total = row;
    put(Row("B", total), db::Value("合计："));
    ws.Range(Row("B:G", total)).Merge();
    put(Row("H", total), db::Value(text::Val(text::NumberText(quantity))));
    ws.Range(Row("I:K", total)).Merge();
    // The total is kept in double precision and shown rounded to cents.
    put(Row("L", total), db::Value(text::Val(text::Fixed(amount, 2))));
    ws.Range(Row("L", total)).SetNumberFormat("0.00");

    put(Row("B", total + 1), db::Value("单据批注："));
    ws.Range(Row("B:C", total + 1)).Merge();
    put(Row("D", total + 1), remark);
    ws.Range(Row("D:M", total + 1)).Merge();

    put(Row("C", total + 2), db::Value("制单人：" + operator_name.ToText()));
    put(Row("H", total + 2),
        db::Value("打印时间：" + text::FormatDateTime(lib.clock().Now())));

    // Borders run from the column header row 5 through the remark row; the footer row stays
    // unbordered.
    ws.Range("B5:M" + std::to_string(total + 1)).SetBorders(true);
  }
  // The preview comes after the scope ends, so screen updating is back on and the sheet is
  // protected again while it shows.
  ws.PrintPreview();
}

}  // namespace sb::documents
