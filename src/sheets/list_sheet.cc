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
#include "session/permissions.h"
#include "sheets/date_dialog.h"
#include "sheets/export.h"
#include "sheets/paging.h"

namespace sb::sheets {

namespace {

constexpr const char* kPageSize = "每页数";
constexpr const char* kCurrentPage = "当前页";
constexpr const char* kPagingText = "分页结果";
constexpr const char* kMainWindow = "主窗口";
constexpr int kLastListRow = 65300;

double MsSince(std::chrono::steady_clock::time_point& t) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
}

std::string Join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The pieces of the list's statement that every read shares.
struct Pieces {
  std::string select;      // "SELECT <lead>, <columns>"
  db::Sql from;            // " FROM ..." with its parameters
  db::Sql where;           // the restriction, without "WHERE"
  std::string group;       // " GROUP BY ..." or ""
  std::string order;       // " ORDER BY ..."
  std::string reverse;     // the order read backwards
  std::string keys;        // the order keys as a select list
};

std::string OrderBy(const std::vector<SortKey>& keys, bool reversed) {
  std::vector<std::string> parts;
  for (const SortKey& k : keys) {
    bool desc = k.descending != reversed;
    std::string p = k.column + (desc ? " DESC" : " ASC");
    // Nulls count as the smallest value, whichever engine sorts.
    if (k.nullable) p += desc ? " NULLS LAST" : " NULLS FIRST";
    parts.push_back(p);
  }
  return " ORDER BY " + Join(parts, ", ");
}

Pieces Build(const ListQuery& q, const std::string& account, const db::Condition& sqr) {
  if (q.order.empty()) throw std::logic_error("list without an order");
  Pieces p;
  std::string cols = Join(q.lead, ", ");
  if (!cols.empty() && !q.columns.empty()) cols += ", ";
  p.select = "SELECT " + cols + q.columns;
  p.from = db::Sql(" FROM " + q.from.text, q.from.params);
  p.where.Add(q.account_column + " = ?", {account});
  p.where.Add(q.fixed_before.sql(), q.fixed_before.params());
  // The suffix is kept apart so that an "or" in it cannot reach past the
  // account restriction.
  if (!sqr.empty()) {
    p.where.Add(" AND (1 = 1");
    p.where.Add(sqr.sql(), sqr.params());
    p.where.Add(")");
  }
  p.where.Add(q.fixed_after.sql(), q.fixed_after.params());
  if (!q.group_by.empty()) p.group = " GROUP BY " + q.group_by;
  p.order = OrderBy(q.order, false);
  p.reverse = OrderBy(q.order, true);
  std::vector<std::string> keys;
  for (const SortKey& k : q.order) keys.push_back(k.column);
  p.keys = Join(keys, ", ");
  return p;
}

// "<head> FROM .. WHERE <restriction> [AND (<extra>)] <tail>".
db::Sql Statement(const std::string& head, const Pieces& p, const db::Sql* extra,
                  const std::string& tail) {
  db::Sql s(head);
  s.Add(p.from.text, p.from.params);
  if (extra) {
    s.Add(" WHERE (");
    s.Add(p.where.text, p.where.params);
    s.Add(") AND (");
    s.Add(extra->text, extra->params);
    s.Add(")");
  } else {
    s.Add(" WHERE ");
    s.Add(p.where.text, p.where.params);
  }
  s.Add(tail);
  return s;
}

// Rows at or after the row whose order keys are `at`, in list order:
//   k1 after v1, or k1 = v1 and (k2 after v2, or k2 = v2 and (...)),
// the last key at or after its value. The first key's non-null bound is
// also given as a plain range ("k1 >= ?") so that an index on it is read
// from the boundary on, not from the start.
db::Sql FromBoundary(const std::vector<SortKey>& keys, const std::vector<db::Value>& at) {
  auto range = [](const SortKey& k, const db::Value& v) {
    return db::Sql(k.column + (k.descending ? " <= ?" : " >= ?"), {v});
  };
  db::Sql out;
  for (size_t j = keys.size(); j-- > 0;) {
    const SortKey& k = keys[j];
    const db::Value& v = at[j];
    const bool last = out.text.empty();
    db::Sql level;
    bool open = true;  // "(after OR (equal" waiting for the rest
    if (v.IsNull()) {
      // Nulls come first ascending, last descending.
      std::string after = k.descending ? "1 = 0" : k.column + " IS NOT NULL";
      level = db::Sql("(" + after + " OR (" + k.column + " IS NULL");
    } else if (last && !(k.descending && k.nullable)) {
      level = range(k, v);
      open = false;
    } else {
      std::string cmp = k.column + (k.descending ? " < ?" : " > ?");
      if (k.descending && k.nullable) cmp = "(" + cmp + " OR " + k.column + " IS NULL)";
      level = db::Sql("(" + cmp, {v});
      level.Add(" OR (" + k.column + " = ?", {v});
    }
    if (open) {
      if (!last) {
        level.Add(" AND ");
        level.Add(out.text, out.params);
      }
      level.Add("))");
    }
    out = std::move(level);
  }
  if (keys.size() > 1 && !at[0].IsNull() && !(keys[0].descending && keys[0].nullable)) {
    db::Sql both = range(keys[0], at[0]);
    both.Add(" AND ");
    both.Add(out.text, out.params);
    out = std::move(both);
  }
  return out;
}

// The page of a short list: the list (with its order keys as 序键0, ...)
// materialised, then sorted, and the page taken by LIMIT and OFFSET.
db::Sql SortedWhole(const Pieces& p, const std::vector<SortKey>& keys, int64_t size,
                    int64_t offset) {
  std::string select = p.select;
  std::vector<SortKey> aliased;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string alias = "序键" + std::to_string(i);
    select += ", " + keys[i].column + " AS " + alias;
    aliased.push_back({alias, keys[i].descending, keys[i].nullable});
  }
  db::Sql s("WITH 页源 AS MATERIALIZED (");
  db::Sql inner = Statement(select, p, nullptr, p.group);
  s.Add(inner.text, inner.params);
  s.Add(") SELECT * FROM 页源" + OrderBy(aliased, false) + " LIMIT ? OFFSET ?",
        {static_cast<long long>(size), static_cast<long long>(offset)});
  return s;
}

// A whole number of rows, or the error a page number that is not one gives.
double PageNumber(const std::string& text) {
  std::optional<double> v = NumberText(text);
  if (!v) throw std::runtime_error("当前页 is not a page number: \"" + text + "\"");
  return *v;
}

// The page sizes the 每页数 box offers; no other size is served.
constexpr int64_t kPageSizes[] = {50, 100, 200, 400, 600};
constexpr const char* kPageSizeMessage = "每页数只能是50、100、200、400或600！";

// The page size the box holds, or 0 when it holds none of kPageSizes.
int64_t PageSize(const std::string& text) {
  std::optional<double> v = NumberText(text);
  if (!v) return 0;
  for (int64_t size : kPageSizes)
    if (*v == static_cast<double>(size)) return size;
  return 0;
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
    if (page_count_.value_or(0.0f) < text::Val(page.DefaultValue()))
      page.SetDefaultValue(PageCountText(page_count_));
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

void ListSheet::CZ(const std::string& index) {
  Entry([&] {
    lib_.EnsureAccount();
    if (def_.check_permission && !session::CheckSheetOperation(lib_, def_.sheet, index)) return;
    Operate(index);
  });
}

void ListSheet::FK(int32_t r) {
  if (r <= 2) return;
  Entry([&] {
    workbook::Worksheet& ws = Sheet();
    ws.Unprotect(lib_.ProtectionCode());
    int c = ws.Cells(2, 256).EndLeft().Column() + 1;
    ws.Shapes("FK").SetGeometry(0, ws.Cells(r, 1).Top(), ws.Cells(r, c).Left(),
                                ws.Cells(r, 1).Height());
    ws.Protect(lib_.ProtectionCode(), workbook::ListSheetProtection());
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
    page.SetDefaultValue(now - 1 != 0 ? text::GeneralNumber(now - 1) : "1");
  } else if (index == "下一页") {
    page.SetDefaultValue(text::GeneralNumber(now + 1));
    if (now + 1 > page_count_.value_or(0.0f)) page.SetDefaultValue(PageCountText(page_count_));
  } else if (index == "尾页") {
    page.SetDefaultValue(PageCountText(page_count_));
  }
  Query({}, {});
}

void ListSheet::Operate(const std::string& index) {
  if (index == "关闭") {
    lib_.HostWorkbook().Sheets(kMainWindow).Select();
  } else if (index == "刷新") {
    Query({}, {});
  } else if (index == "查询") {
    if (const Operation* find = FindOperation(def_.number, index)) (*find)(*this);
  } else if (text::Like(index, "*页*")) {
    Page(index);
  } else if (index == "导出") {
    if (export_.empty()) {
      lib_.ui().MsgBox("请查询或刷新页面,再导出！");
      return;
    }
    ExportToWorkbook(lib_, export_, def_.export_name);
  } else if (const Operation* op = FindOperation(def_.number, index)) {
    (*op)(*this);
  } else if (index == "打印" && !def_.print_area.empty()) {
    workbook::Worksheet& ws = Sheet();
    workbook::PageSetup& setup = ws.GetPageSetup();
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
  const Pieces p = Build(q, lib_.AccountCode, SQR);

  workbook::SheetControl& page_box = ws.Controls(kCurrentPage);
  const int64_t size = PageSize(ws.Controls(kPageSize).Text());
  if (size == 0) {
    // Refused before anything is cleared: the page shown stays as it is.
    ws.Controls(kPageSize).SetText(std::to_string(kPageSizes[0]));
    lib_.ui().MsgBox(kPageSizeMessage, forms::vbExclamation);
    return;
  }
  PageNumber(page_box.DefaultValue());  // a page number that is not one stops here

  auto clock = std::chrono::steady_clock::now();
  // The count and the whole-query sums in one pass.
  std::vector<std::string> whole;
  if (q.summary)
    for (const Summary::Sum& s : q.summary->sums) whole.push_back(s.whole);
  db::Sql count;
  std::vector<db::Value> totals;
  if (q.group_by.empty()) {
    std::string head = "SELECT count(*) AS 总数";
    for (const std::string& w : whole) head += ", " + w;
    count = Statement(head, p, nullptr, "");
  } else {
    count = Statement("SELECT count(*) AS 总数 FROM (SELECT 1 AS 行", p, nullptr, p.group + ") AS A");
  }
  db::Recordset& rs = lib_.Read(count);
  const int64_t total = rs.Eof() ? 0 : rs.Field(0).ToInt();
  if (q.group_by.empty())
    for (size_t i = 0; i < whole.size(); ++i) totals.push_back(rs.Eof() ? db::Value() : rs.Field(int(i) + 1));
  lib_.CloseRecordset();
  if (!q.group_by.empty() && !whole.empty()) {
    db::Recordset& t = lib_.Read(Statement("SELECT " + Join(whole, ", "), p, nullptr, ""));
    for (size_t i = 0; i < whole.size(); ++i) totals.push_back(t.Eof() ? db::Value() : t.Field(int(i)));
    lib_.CloseRecordset();
  }
  last_total_ = total;
  timings_.count = MsSince(clock);

  PageCountResult pages = CountPages(total, static_cast<double>(size));
  page_count_ = pages.page_count;
  if (def_.reset_page && pages.may_reset && *page_count_ == 1.0f) page_box.SetDefaultValue("1");

  // Only the rows of the page: find the first row's order keys with a read
  // of the keys alone (from the nearer end), then read the page from there.
  const std::string page_text = page_box.DefaultValue();
  const double skip = std::floor(static_cast<double>(size) * (PageNumber(page_text) - 1));
  const int64_t offset = skip > 0 ? static_cast<int64_t>(std::min(skip, 9e18)) : 0;
  const bool filtered = !SQR.empty() || !q.fixed_before.empty() || !q.fixed_after.empty();
  db::Recordset page;
  size_t trailing_keys = 0;  // order keys read after the select list
  std::string limit = " LIMIT " + std::to_string(size);
  if (offset >= total) {
    page = lib_.Read(Statement(p.select, p, nullptr, p.group + p.order + " LIMIT 0"));
  } else if (filtered && total <= def_.sort_whole_rows) {
    // A short filtered list is read whole and sorted: walking the order's
    // index in search of a few scattered rows (the plan a LIMIT invites)
    // could read the whole table.
    page = lib_.Read(SortedWhole(p, q.order, size, offset));
    trailing_keys = q.order.size();
  } else if (offset == 0) {
    page = lib_.Read(Statement(p.select, p, nullptr, p.group + p.order + limit));
  } else {
    bool backwards = offset > total / 2;
    db::Sql at = Statement("SELECT " + p.keys, p, nullptr,
                           p.group + (backwards ? p.reverse : p.order) + " LIMIT 1 OFFSET ?");
    at.params.emplace_back(static_cast<long long>(backwards ? total - 1 - offset : offset));
    db::Recordset& b = lib_.Read(at);
    if (b.Eof()) {
      page = lib_.Read(Statement(p.select, p, nullptr, p.group + p.order + " LIMIT 0"));
    } else {
      std::vector<db::Value> keys = b.rows().front();
      lib_.CloseRecordset();
      db::Sql from = FromBoundary(q.order, keys);
      page = lib_.Read(Statement(p.select, p, &from, p.group + p.order + limit));
    }
  }
  lib_.CloseRecordset();
  timings_.page = MsSince(clock);

  // Number the rows as the window function would, then the summary rows.
  std::vector<std::string> fields = page.FieldNames();
  fields.resize(fields.size() - trailing_keys);
  const int at = static_cast<int>(q.lead.size());
  fields.insert(fields.begin() + at, "序号");
  std::vector<std::vector<db::Value>> rows = page.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].resize(rows[i].size() - trailing_keys);
    rows[i].insert(rows[i].begin() + at, db::Value(static_cast<long long>(offset + i + 1)));
  }
  if (q.summary) {
    const Summary& s = *q.summary;
    if (!s.page_label.empty()) rows.push_back(SubtotalRow(s, fields.size(), rows));
    std::vector<db::Value> t(fields.size());
    t.at(s.label_field) = s.total_label;
    for (size_t i = 0; i < s.sums.size(); ++i) t.at(s.sums[i].field) = totals.at(i);
    rows.push_back(std::move(t));
  }
  db::Recordset result(fields, std::move(rows));

  ExportStatement ex;
  ex.rows = Statement(p.select, p, nullptr, p.group + p.order);
  ex.row_number_at = at;
  if (q.summary && !whole.empty()) {
    ex.totals = Statement("SELECT " + Join(whole, ", "), p, nullptr, "");
    ex.summary = q.summary;
  }
  export_ = std::move(ex);

  // The sheet.
  const std::string& code = lib_.ProtectionCode();
  ws.Unprotect(code);
  try {
    if (ws.FilterMode()) ws.ShowAllData();
    ws.Range("A3:AA65300").Delete();
    if (def_.before_write) def_.before_write(*this, ws);
    ws.Range("A3").CopyFromRecordset(result);
    for (int i = 0; i < result.FieldCount(); ++i)
      ws.Cells(2, i + 1).SetValue(result.FieldName(i));
    if (def_.after_write) def_.after_write(*this, ws, result);
  } catch (...) {
    // The sheet is not left open to editing when writing it fails.
    ws.Protect(code, workbook::ListSheetProtection());
    throw;
  }
  ws.Protect(code, workbook::ListSheetProtection());

  long k = def_.figure == PageFigure::kRecordCount
               ? result.RecordCount()
               : ws.Cells(kLastListRow, 1).EndUp().Row() - 2;
  std::string text = PagingText(total, page_text, page_count_, k,
                                def_.refresh_time ? std::optional(lib_.clock().Now())
                                                  : std::nullopt);
  ws.Controls(kPagingText).SetDefaultValue(text);

  lib_.SharedRecordset() = std::move(result);
  lib_.CloseRecordset();
  lib_.CloseDatabase();
  timings_.sheet = MsSince(clock);
}

}  // namespace sb::sheets
