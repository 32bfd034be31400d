// What makes one list sheet different from another, as data: its sheet and
// class number, the shapes CSH wires, its paging flags, its export name,
// the list a query shows (table or view, select list, order of 序号, fixed
// restriction, summary rows) and the hooks a sheet adds around writing a
// page. The engine (list_sheet.h) reads nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/recordset.h"
#include "platform/db/sql.h"

namespace sb::session { class Library; }
namespace sb::workbook { class Worksheet; }

namespace sb::sheets {

class ListSheet;

// The shapes CSH wires to the sheet's macro, in wiring order.
enum class ShapeSet { kA, kB, kC };
const std::vector<std::string>& ShapeNames(ShapeSet set);

// What the paging text reports as the rows on the page: the record count of
// the page result, or the last-row figure (last non-empty cell of column A
// looking up from A65300, minus 2; summary rows leave column A empty).
enum class PageFigure { kRecordCount, kLastRow };

// One key of the order of 序号. The keys together must make the order
// unique (end with the ID, or the grouping columns). A nullable key sorts
// its nulls first when ascending and last when descending.
struct SortKey {
  std::string column;
  bool descending = false;
  bool nullable = false;
};

// The summary rows at the end of a page: a subtotal of the page (summed over
// the page's own fields) and a total of the whole query (summed in the
// database). Fields are 0-based positions of the written result, 序号
// included; every other field of a summary row is empty.
struct Summary {
  struct Sum {
    int field;               // column of the sheet's result
    std::string whole;       // aggregate over the list's rows, e.g. "sum(数量)"
  };
  int label_field = 0;
  std::string page_label;    // "小计:"; empty: no page subtotal row
  std::string total_label;   // "总计:"
  std::vector<Sum> sums;
};

// The list one query shows, built from the sheet's state at query time.
// The statement it stands for is
//   SELECT <lead>, ROW_NUMBER() OVER (ORDER BY <order>) AS 序号, <columns>
//   FROM <from> WHERE 授权码 = ? <fixed_before> <SQR> <fixed_after> [GROUP BY ..]
// but the engine reads only the page it shows and numbers it itself.
struct ListQuery {
  db::Sql from;                     // table or view (a derived table may carry parameters)
  std::vector<std::string> lead;    // fields before 序号 ("ID" on master-data sheets)
  std::string columns;              // select list after 序号 (exact text of the sheet)
  std::string account_column = "授权码";
  db::Condition fixed_before;       // fixed restriction before the condition suffix
  db::Condition fixed_after;        // fixed restriction after it
  std::string group_by;             // grouped lists: the GROUP BY columns
  std::vector<SortKey> order;       // order of 序号, unique
  std::optional<Summary> summary;
};

// What 导出 writes: the rows of the whole query in list order, 序号
// numbered while streaming, then the total row of the summary (if any).
struct ExportStatement {
  db::Sql rows;                     // every row, in list order, without 序号
  int row_number_at = -1;           // field position of 序号, -1 for none
  std::optional<db::Sql> totals;    // one row: the summary's whole-query sums, in order
  std::optional<Summary> summary;   // layout of the total row
  bool empty() const { return rows.text.empty(); }
};

using Operation = std::function<void(ListSheet&)>;

struct SheetDefinition {
  int number = 0;                  // n of SH_n, sheet code name "Sheet" + n
  std::string sheet;               // the sheet 查询 writes to
  ShapeSet shapes = ShapeSet::kC;
  bool category_shape = false;     // CSH also wires 类别设置
  bool option_buttons = false;     // CSH turns OptionButton1 on (statistics sheets)
  // The main-window shapes that select this sheet, and whether they run the
  // navigation check first.
  std::vector<std::string> opened_by;
  bool navigation_checked = true;
  bool reset_page = true;          // 当前页 set to 1 when the list has one page
  PageFigure figure = PageFigure::kLastRow;
  bool refresh_time = true;        // paging text ends with the refresh time
  bool check_permission = false;   // CZ runs the sheet operation check
  std::string export_name;
  std::string print_area;          // print-area prefix ("A2:J"); empty: the sheet does not print
  // Filtered lists (a condition suffix or a fixed restriction) of at most
  // this many rows are read whole and sorted for a page; other lists from
  // the page's first row on, along the order.
  int64_t sort_whole_rows = 20000;

  // The list of a query; `period` is SH_18's second condition (empty
  // elsewhere). Empty until the sheet's list is defined.
  std::function<ListQuery(ListSheet&, const db::Condition& period)> list;
  // Called after the old page is deleted (sheet unprotected).
  std::function<void(ListSheet&, workbook::Worksheet&)> before_write;
  // Called after the new page and its headers are written (sheet unprotected).
  std::function<void(ListSheet&, workbook::Worksheet&, const db::Recordset& page)> after_write;
};

// Makes the class that drives a list sheet (SH_n) for a library instance.
using SheetFactory = std::function<std::unique_ptr<ListSheet>(session::Library&)>;

// Process-wide registry of the list sheets. The module that owns a sheet
// registers its definition (with its list and hooks) and its class once at
// start; the list engine's own report sheets are there from the start.
// Registering a number again replaces its row. Everything handed out is a
// copy, so nothing outlives the registry's lock.
void RegisterSheet(SheetDefinition def, SheetFactory make);
// The definition of SH_<number>; throws std::out_of_range for a number that
// is not a registered list sheet.
SheetDefinition Definition(int number);
// Every registered list sheet, in registration order.
std::vector<SheetDefinition> AllDefinitions();
// A new instance of the class of SH_<number>, or null for a number that is
// not a registered list sheet.
std::unique_ptr<ListSheet> MakeSheet(int number, session::Library& lib);

// The operations of a class beyond the common ones (新增, 修改, 删除, 查看,
// 审核, 反审, 打印, 导入, 类别设置, and 查询's find or query dialog): the
// modules that own the dialogs register them once at start-up. An operation
// name nobody registered does nothing; registering an empty operation
// takes the name back.
void RegisterOperation(int number, std::string name, Operation op);
// A copy of the registered operation, or an empty one.
Operation FindOperation(int number, std::string_view name);
// The (sheet number, name) of every registered operation, in number and name
// order.
std::vector<std::pair<int, std::string>> RegisteredOperations();

}  // namespace sb::sheets
