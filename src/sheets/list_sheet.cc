/*
 * Drives one list sheet from its SheetDefinition. Every host entry point runs through Entry, which
 * needs a logged-in account and MaySeeSheet before running its step. Paging, page-size and query
 * calls all end in Query. Query validates the page size and number, runs RunPagedQuery, records
 * the outcome in the per-sheet Shown state the library keeps, rewrites the list from A3 with its
 * header in row 2, and updates the paging text. CZ checks the operation permission, and Operate
 * dispatches by the shape's name.
 */
#include "sheets/list_sheet.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/forms/ui.h"
#include "platform/text/datetime.h"
#include "platform/text/like.h"
#include "platform/text/number.h"
#include "platform/workbook/application.h"
#include "session/library.h"
#include "session/navigation.h"
#include "session/permissions.h"
#include "sheets/date_dialog.h"
#include "sheets/export.h"
#include "sheets/paged_query.h"
#include "sheets/paging.h"

namespace sb::sheets {

namespace {

constexpr const char* kPageSize = "每页数";
constexpr const char* kCurrentPage = "当前页";
constexpr const char* kPagingText = "分页结果";
constexpr const char* kMainWindow = session::kMainWindowSheet;
// Row 65300 bounds the list area; looking up from it in column A finds the last filled list row.
constexpr int kLastListRow = 65300;

double MsSince(std::chrono::steady_clock::time_point& t) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
}

}  // namespace

ListSheet::ListSheet(session::Library& lib, const SheetDefinition& def) : lib_(lib), def_(def) {}
ListSheet::~ListSheet() = default;

workbook::Worksheet& ListSheet::Sheet() const {
  return lib_.HostWorkbook().Sheets(def_.sheet);
}

void ListSheet::Entry(const std::function<void()>& op) {
  lib_.Entry([&] {
    // Every way into a list (set-up, paging, finding, exporting, printing)
    // passes here: nobody logged in, or an operator without the sheet's
    // grant, gets nothing of it.
    lib_.EnsureAccount();
    if (!session::MaySeeSheet(lib_, def_.sheet)) {
      lib_.ui().MsgBox(session::kNoPermissionMessage, forms::vbExclamation);
      return;
    }
    op();
  });
}

void ListSheet::CSH() {
  Entry([&] {
    workbook::Worksheet& ws = Sheet();
    workbook::SheetControl& size = ws.Controls(kPageSize);
    size.Clear();
    for (int64_t n : kPageSizes) size.AddItem(std::to_string(n));
    size.SetText("50");
    std::string macro = "Sheet" + std::to_string(def_.number) + ".An";
    for (const std::string& name : ShapeNames(def_.shapes)) ws.Shapes(name).SetOnAction(macro);
    if (def_.category_shape) ws.Shapes("类别设置").SetOnAction(macro);
    if (def_.option_buttons) ws.Controls("OptionButton1").SetValue(true);
  });
}

void ListSheet::当前页(int16_t& KeyAscii) {
  if (KeyAscii != 13) return;
  Entry([&] {
    workbook::SheetControl& page = Sheet().Controls(kCurrentPage);
    // Only Enter reaches here; a typed page beyond the page count of the last query is replaced by
    // that count before re-running.
    if (shown().page_count.value_or(0.0f) < text::Val(page.DefaultValue()))
      page.SetDefaultValue(PageCountText(shown().page_count));
    Query({}, {});
  });
}

void ListSheet::分页(const std::string& index) {
  Entry([&] { Page(index); });
}

void ListSheet::每页数() {
  Entry([&] { Query({}, {}); });
}

void ListSheet::查询(const db::Condition& SQR) { RunQuery(SQR, {}); }

void ListSheet::RunQuery(const db::Condition& SQR, const db::Condition& period) {
  Entry([&] { Query(SQR, period); });
}

void ListSheet::Search(const db::Condition& SQR) {
  Entry([&] {
    // Its rows may be fewer than the page shown.
    Sheet().Controls(kCurrentPage).SetDefaultValue("1");
    查询(SQR);
  });
}

ListSheet::Shown& ListSheet::shown() const { return lib_.SheetState<Shown>(def_.sheet); }

void ListSheet::CZ(const std::string& index) {
  Entry([&] {
    lib_.EnsureAccount();
    if (def_.check_permission && !session::CheckSheetOperation(lib_, def_.sheet, index)) return;
    Operate(index);
  });
}

void ListSheet::FK(int32_t r) {
  // Rows 1 and 2 hold no list row (the field names go in row 2), so a click there leaves the
  // highlight where it is.
  if (r <= 2) return;
  Entry([&] {
    workbook::Worksheet& ws = Sheet();
    workbook::UnprotectedScope open(ws, lib_.ProtectionCode(), workbook::ListSheetProtection());
    // The highlight spans from column A to one past the last header cell found leftwards from
    // column 256 in row 2.
    int c = ws.Cells(2, 256).EndLeft().Column() + 1;
    ws.Shapes("FK").SetGeometry(0, ws.Cells(r, 1).Top(), ws.Cells(r, c).Left(),
                                ws.Cells(r, 1).Height());
  });
}

void ListSheet::ShowDateDialog(const std::string& D) {
  Entry([&] {
    日期选择& dialog = lib_.Shared<日期选择>();
    dialog.Me().MonthView("MonthView1").SetValue(D);
    dialog.Show();
  });
}

void ListSheet::Page(const std::string& index) {
  workbook::SheetControl& page = Sheet().Controls(kCurrentPage);
  double now = text::Val(page.DefaultValue());
  if (index == "首页") {
    page.SetDefaultValue("1");
  } else if (index == "上一页") {
    // From page 3, 上一页 goes to 2; from page 1 the result would be 0, so it stays 1.
    page.SetDefaultValue(now - 1 != 0 ? text::GeneralNumber(now - 1) : "1");
  } else if (index == "下一页") {
    page.SetDefaultValue(text::GeneralNumber(now + 1));
    // 下一页 past the last page shows the last page instead, e.g. on page 5 of 5 the box stays 5.
    if (now + 1 > shown().page_count.value_or(0.0f)) page.SetDefaultValue(PageCountText(shown().page_count));
  } else if (index == "尾页") {
    page.SetDefaultValue(PageCountText(shown().page_count));
  }
  Query({}, {});
}

void ListSheet::Operate(const std::string& index) {
  if (index == "关闭") {
    lib_.HostWorkbook().Sheets(kMainWindow).Select();
  } else if (index == "刷新") {
    Query({}, {});
  } else if (index == "查询") {
    if (Operation find = FindOperation(def_.number, index)) find(*this);
  } else if (text::Like(index, "*页*")) {
    Page(index);
  } else if (index == "导出") {
    if (shown().export_rows.empty()) {
      lib_.ui().MsgBox("请查询或刷新页面,再导出！");
      return;
    }
    ExportToWorkbook(lib_, shown().export_rows, def_.export_name);
  } else if (Operation op = FindOperation(def_.number, index)) {
    op(*this);
  } else if (index == "打印" && !def_.print_area.empty()) {
    workbook::Worksheet& ws = Sheet();
    workbook::PageSetup& setup = ws.GetPageSetup();
    // The print area is the definition's text followed by the last filled row of column A, so
    // "A1:H" with rows up to 120 becomes "A1:H120".
    setup.print_area =
        def_.print_area + std::to_string(ws.Cells(kLastListRow, 1).EndUp().Row());
    setup.zoom.reset();
    setup.fit_to_pages_wide = 1;
    setup.fit_to_pages_tall.reset();
    ws.PrintPreview();
  }
}

void ListSheet::Query(const db::Condition& SQR, const db::Condition& period) {
  lib_.EnsureAccount();
  workbook::Worksheet& ws = Sheet();
  if (!def_.list) throw std::runtime_error("the list of " + def_.sheet + " is not available");
  const ListQuery q = def_.list(*this, period);

  workbook::SheetControl& page_box = ws.Controls(kCurrentPage);
  PageRequest request;
  // ServedPageSize gives 0 for a size it will not serve; the box is then set back to the first
  // offered size.
  request.size = ServedPageSize(ws.Controls(kPageSize).Text());
  if (request.size == 0) {
    // Refused before anything is cleared: the page shown stays as it is.
    ws.Controls(kPageSize).SetText(std::to_string(kPageSizes[0]));
    lib_.ui().MsgBox(kPageSizeMessage, forms::vbExclamation);
    return;
  }
  // The page: a whole number; below 1 is page 1, past the last the last
  // page. Anything else is refused before anything is cleared.
  std::optional<double> page = NumberText(page_box.DefaultValue());
  // A page text that is not a number, or one such as 2.5, is refused, and the box gets back the
  // page last shown, or 1 before any query.
  if (!page || *page != std::floor(*page)) {
    page_box.SetDefaultValue(shown().page_text.empty() ? "1" : shown().page_text);
    lib_.ui().MsgBox(kPageNumberMessage, forms::vbExclamation);
    return;
  }
  // Pages below 1, such as 0 or -3, ask for page 1; because clamp is set, RunPagedQuery also moves
  // a page past the last one back to the last.
  request.page = std::max(*page, 1.0);
  request.reset_page = def_.reset_page;
  request.sort_whole_rows = def_.sort_whole_rows;
  request.clamp = true;
  auto clock = std::chrono::steady_clock::now();
  PagedResult r = RunPagedQuery(lib_.SharedConnection(), q, lib_.AccountCode, SQR, request);
  MsSince(clock);
  Shown& now = shown();
  now.total = r.total;
  now.page_count = r.pages.page_count;
  // The box shows the page shown.
  if (r.page != *page) page_box.SetDefaultValue(text::GeneralNumber(r.page));
  const std::string page_text = page_box.DefaultValue();
  now.page_text = page_text;
  now.timings.count = r.count_ms;
  now.timings.page = r.page_ms;
  // The full statement is remembered for 导出, so an export writes every row of the query, not only
  // this page.
  now.export_rows = std::move(r.export_statement);
  db::Recordset result = std::move(r.rows);

  // The sheet.
  {
    workbook::UnprotectedScope open(ws, lib_.ProtectionCode(), workbook::ListSheetProtection());
    if (ws.FilterMode()) ws.ShowAllData();
    ws.Range("A3:AA65300").Delete();
    if (def_.before_write) def_.before_write(*this, ws);
    // The page goes in from A3 and its field names, including 序号, go into row 2, before
    // after_write sees the written sheet and the recordset.
    ws.Range("A3").CopyFromRecordset(result);
    for (int i = 0; i < result.FieldCount(); ++i)
      ws.Cells(2, i + 1).SetValue(result.FieldName(i));
    if (def_.after_write) def_.after_write(*this, ws, result);
  }

  // The paging text counts either the recordset's rows, which include any subtotal and total rows,
  // or the filled rows below the header as column A shows them.
  long k = def_.figure == PageFigure::kRecordCount
               ? result.RecordCount()
               : ws.Cells(kLastListRow, 1).EndUp().Row() - 2;
  std::string text = PagingText(r.total, page_text, now.page_count, k,
                                def_.refresh_time ? std::optional(lib_.clock().Now())
                                                  : std::nullopt);
  ws.Controls(kPagingText).SetDefaultValue(text);

  lib_.SharedRecordset() = std::move(result);
  lib_.CloseRecordset();
  lib_.CloseDatabase();
  now.timings.sheet = MsSince(clock);
}

}  // namespace sb::sheets
