/*
 * Looks up a workbook's sheets, enforces the rules for sheet names, and writes the workbook to
 * .xlsx with libxlsxwriter in constant-memory mode, where each row must be finished before the
 * next one starts. WriteSheet first gathers every row that needs output: rows with cells, a custom
 * height, a row format, or part of a merge. It then follows ForEachCell, opening each row before
 * its cells and closing it with its merges, and fills in the cell-less rows between. Merges that
 * span several rows get blank filler cells row by row and are registered directly in the sheet's
 * merged-range list at the end. Close runs the hook, releases the sheets and then tells the
 * application.
 */
#include "platform/workbook/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/workbook/application.h"
#include "platform/workbook/error.h"
#include "platform/text/utf.h"
#include "platform/workbook/xlsx_stream.h"

namespace sb::workbook {

namespace {

using text::AsciiLower;
using text::Utf8Length;

// Makes a new library format holding only the parts of the style that are set. kGeneral horizontal
// and kBottom vertical alignment add nothing, so the library's own placement applies.
lxw_format* MakeFormat(lxw_workbook* wb, const CellStyle& s) {
  lxw_format* f = workbook_add_format(wb);
  if (!s.number_format.empty()) format_set_num_format(f, s.number_format.c_str());
  if (s.bold) format_set_bold(f);
  if (s.font_size > 0) format_set_font_size(f, s.font_size);
  if (s.border) format_set_border(f, LXW_BORDER_THIN);
  switch (s.align) {
    case HAlign::kLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
    case HAlign::kCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
    case HAlign::kRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
    case HAlign::kGeneral: break;
  }
  switch (s.valign) {
    case VAlign::kCenter: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
    case VAlign::kTop: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
    case VAlign::kBottom: break;
  }
  // Packs the channels as 0xRRGGBB, e.g. RGB(255, 128, 0) gives 0xFF8000.
  auto color = [](Rgb c) { return static_cast<lxw_color_t>((c.r << 16) | (c.g << 8) | c.b); };
  if (s.fill) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, color(*s.fill));
  }
  if (s.font_color) format_set_font_color(f, color(*s.font_color));
  if (s.wrap) format_set_text_wrap(f);
  return f;
}

// Turns a libxlsxwriter error code into a WorkbookError carrying the library's own text.
void Check(lxw_error e, const char* what) {
  if (e != LXW_NO_ERROR) throw WorkbookError(std::string(what) + ": " + lxw_strerror(e));
}

// Writes one sheet in row order, as constant-memory mode requires.
void WriteSheet(lxw_workbook* wb, const Worksheet& sheet) {
  // The library returns null when it refuses the sheet, for example for a name it will not take.
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.Name().c_str());
  if (!ws) throw WorkbookError("cannot add the sheet " + sheet.Name() + " to the file");

  // Caches one library format per style index, so cells that share a style share a format. Index 0
  // means no format and maps to null.
  std::map<uint32_t, lxw_format*> formats;
  auto format = [&](uint32_t style) -> lxw_format* {
    if (style == 0) return nullptr;
    auto it = formats.find(style);
    if (it != formats.end()) return it->second;
    return formats[style] = MakeFormat(wb, sheet.Styles()[style]);
  };

  // The model counts columns from 1 and the library from 0, so column 3 becomes 2.
  for (const auto& [c, w] : sheet.CustomColumnWidths())
    worksheet_set_column(ws, static_cast<lxw_col_t>(c - 1), static_cast<lxw_col_t>(c - 1), w,
                         nullptr);

  // Every row that has something: cells, a height or a format.
  std::set<int> rows;
  // std::set keeps the rows sorted, which gives the ascending order that constant-memory writing
  // needs.
  sheet.ForEachCell([&](int r, int, const db::Value&, const CellStyle&) { rows.insert(r); });
  for (const auto& [r, h] : sheet.CustomRowHeights()) rows.insert(r);
  for (const auto& [r, s] : sheet.RowStyleIndexes()) rows.insert(r);

  std::map<int, std::vector<Area>> merges_by_row;
  for (const auto& m : sheet.MergedAreas()) merges_by_row[m.first_row].push_back(m);

  // Merges that span rows cannot go through worksheet_merge_range, whose
  // filler cells would run ahead of the row being written: their cells are
  // written row by row and the area is registered at the end.
  std::vector<Area> tall_merges;
  // Single-row merges stay under their row and are written with worksheet_merge_range when that
  // row closes. Merges taller than one row move to tall_merges, and every row they cover is added
  // so that its filler blanks get written.
  for (auto& [r, list] : merges_by_row) {
    rows.insert(r);
    std::vector<Area> flat;
    for (const Area& m : list) {
      if (m.Rows() == 1) {
        flat.push_back(m);
        continue;
      }
      tall_merges.push_back(m);
      for (int k = m.first_row; k <= m.last_row; ++k) rows.insert(k);
    }
    list = std::move(flat);
  }

  // Writes the merged range with the top-left cell's text and format. worksheet_merge_range takes
  // only a string, so a finite number in the top-left cell is written again as a number over the
  // first cell.
  auto merge = [&](const Area& m) {
    uint32_t style = sheet.CellStyleIndex(m.first_row, m.first_col);
    db::Value v = sheet.CellValue(m.first_row, m.first_col);
    std::string text = v.kind() == db::Value::Kind::kText ? v.ToText() : "";
    FitCellText(text);
    const lxw_row_t r1 = static_cast<lxw_row_t>(m.first_row - 1);
    const lxw_col_t c1 = static_cast<lxw_col_t>(m.first_col - 1);
    worksheet_merge_range(ws, r1, c1, static_cast<lxw_row_t>(m.last_row - 1),
                          static_cast<lxw_col_t>(m.last_col - 1), text.c_str(), format(style));
    if ((v.kind() == db::Value::Kind::kInteger || v.kind() == db::Value::Kind::kReal) &&
        std::isfinite(v.ToDouble()))
      worksheet_write_number(ws, r1, c1, v.ToDouble(), format(style));
  };
  // Calls worksheet_set_row only when the row has a custom height or a row format. RowHeight
  // supplies the height in both cases.
  auto begin_row = [&](int r) {
    auto rs = sheet.RowStyleIndexes().find(r);
    lxw_format* row_format = rs == sheet.RowStyleIndexes().end() ? nullptr : format(rs->second);
    if (sheet.CustomRowHeights().count(r) || row_format)
      worksheet_set_row(ws, static_cast<lxw_row_t>(r - 1), sheet.RowHeight(r), row_format);
  };
  // Closes row r. It first writes the single-row merges that start in r. Then, for each tall merge
  // covering r, it writes blanks in the top-left cell's format into the cells that are empty and
  // unstyled, so the whole area carries one format.
  auto end_row = [&](int r) {
    auto it = merges_by_row.find(r);
    if (it != merges_by_row.end())
      for (const Area& m : it->second) merge(m);
    for (const Area& m : tall_merges) {
      if (r < m.first_row || r > m.last_row) continue;
      lxw_format* f = format(sheet.CellStyleIndex(m.first_row, m.first_col));
      for (int c = m.first_col; c <= m.last_col; ++c)
        if (sheet.IsEmpty(r, c) && sheet.CellStyleIndex(r, c) == 0)
          worksheet_write_blank(ws, static_cast<lxw_row_t>(r - 1), static_cast<lxw_col_t>(c - 1), f);
    }
  };
  // Rows in order: each row's height and format, its cells, its merges.
  auto next = rows.begin();
  // Rows count from 1, so 0 means that no row is open yet.
  int current = 0;
  // Closes the open row, then opens and closes every gathered row before r that has no cells,
  // drops r from the pending set and opens it. Example: with rows {2, 5, 7} and the first cell in
  // row 5, row 2 is opened and closed, and row 5 is opened; row 7 stays pending. This relies on
  // ForEachCell giving rows in ascending order.
  auto advance_to = [&](int r) {
    if (current) end_row(current);
    for (; next != rows.end() && *next < r; ++next) {
      begin_row(*next);
      end_row(*next);
    }
    if (next != rows.end() && *next == r) ++next;
    begin_row(r);
    current = r;
  };
  const auto& links = sheet.CellLinks();
  sheet.ForEachCell([&](int r, int c, const db::Value& v, const CellStyle&) {
    if (r != current) advance_to(r);
    const lxw_row_t row = static_cast<lxw_row_t>(r - 1);
    const lxw_col_t col = static_cast<lxw_col_t>(c - 1);
    lxw_format* f = format(sheet.CellStyleIndex(r, c));
    // A linked cell is written as a URL showing the cell's text, or the URL itself when the text
    // is empty. If the library rejects the link, the cell is written as a plain value below.
    auto link = links.find({r, c});
    if (link != links.end()) {
      std::string shown = sheet.CellText(r, c);
      FitCellText(shown);
      if (worksheet_write_url_opt(ws, row, col, link->second.c_str(), f,
                                  shown.empty() ? nullptr : shown.c_str(), nullptr) ==
          LXW_NO_ERROR)
        return;
    }
    // A null cell becomes a formatted blank. A non-finite number falls through to the text case
    // and is written as its ToText form.
    switch (v.kind()) {
      case db::Value::Kind::kNull: worksheet_write_blank(ws, row, col, f); break;
      case db::Value::Kind::kInteger:
      case db::Value::Kind::kReal:
        if (std::isfinite(v.ToDouble())) {
          worksheet_write_number(ws, row, col, v.ToDouble(), f);
          break;
        }
        [[fallthrough]];
      case db::Value::Kind::kText: {
        std::string text = v.ToText();
        FitCellText(text);
        worksheet_write_string(ws, row, col, text.c_str(), f);
        break;
      }
    }
  });
  // Closes the last row that had cells, then writes the rows left after it, such as trailing
  // formatted rows or the lower rows of a tall merge.
  if (current) end_row(current);
  for (; next != rows.end(); ++next) {
    begin_row(*next);
    end_row(*next);
  }
  // The cells of tall merges were already written, so only the ranges are appended to the
  // worksheet's merged-range list, bypassing worksheet_merge_range. The counter must match the
  // list.
  for (const Area& m : tall_merges) {
    auto* range = static_cast<lxw_merged_range*>(calloc(1, sizeof(lxw_merged_range)));
    if (!range) throw WorkbookError("out of memory");
    range->first_row = static_cast<lxw_row_t>(m.first_row - 1);
    range->last_row = static_cast<lxw_row_t>(m.last_row - 1);
    range->first_col = static_cast<lxw_col_t>(m.first_col - 1);
    range->last_col = static_cast<lxw_col_t>(m.last_col - 1);
    STAILQ_INSERT_TAIL(ws->merged_ranges, range, list_pointers);  // freed with the sheet
    ++ws->merged_range_count;
  }

  const PageSetup& p = sheet.GetPageSetup();
  if (p.orientation == PageSetup::Orientation::kLandscape) worksheet_set_landscape(ws);
  if (p.paper == "A4") worksheet_set_paper(ws, 9);
  // Margins are kept in points and the library takes inches: 72 points make an inch, so 36 becomes
  // 0.5.
  worksheet_set_margins(ws, p.left_margin / 72, p.right_margin / 72, p.top_margin / 72,
                        p.bottom_margin / 72);
  if (p.center_horizontally) worksheet_center_horizontally(ws);
  // Without a zoom the sheet is fitted to pages, passing 0 for any direction that is not given. A
  // zoom of exactly 100 writes nothing.
  if (!p.zoom) {
    worksheet_fit_to_pages(ws, static_cast<uint16_t>(p.fit_to_pages_wide.value_or(0)),
                           static_cast<uint16_t>(p.fit_to_pages_tall.value_or(0)));
  } else if (*p.zoom != 100) {
    worksheet_set_print_scale(ws, static_cast<uint16_t>(*p.zoom));
  }
  if (!p.print_area.empty()) {
    try {
      Area a = ParseAddress(p.print_area);
      worksheet_print_area(ws, static_cast<lxw_row_t>(a.first_row - 1),
                           static_cast<lxw_col_t>(a.first_col - 1),
                           static_cast<lxw_row_t>(a.last_row - 1),
                           static_cast<lxw_col_t>(a.last_col - 1));
    } catch (const WorkbookError&) {
      // A print area the file cannot express is left out.
    }
  }
}

}  // namespace

Workbook::Workbook(Application* app, std::string name) : app_(app), name_(std::move(name)) {}

Worksheet& Workbook::Sheets(std::string_view name) {
  if (Worksheet* s = FindSheet(name)) return *s;
  throw WorkbookError("no sheet named " + std::string(name));
}

// The index is 1-based: index 1 is sheets_[0], and 0 or SheetCount() + 1 throws.
Worksheet& Workbook::Sheets(int index) {
  if (index < 1 || index > SheetCount()) throw WorkbookError("sheet index out of range");
  return *sheets_[index - 1];
}

// A linear search that ignores ASCII letter case only; other characters must match exactly.
Worksheet* Workbook::FindSheet(std::string_view name) {
  std::string key = AsciiLower(name);
  for (auto& s : sheets_)
    if (AsciiLower(s->Name()) == key) return s.get();
  return nullptr;
}

Worksheet& Workbook::SheetByCodeName(std::string_view code_name) {
  if (Worksheet* s = FindSheetByCodeName(code_name)) return *s;
  throw WorkbookError("no sheet with code name " + std::string(code_name));
}

// Code names are compared exactly, letter case included, unlike sheet names.
Worksheet* Workbook::FindSheetByCodeName(std::string_view code_name) {
  for (auto& s : sheets_)
    if (s->CodeName() == code_name) return s.get();
  return nullptr;
}

void Workbook::CheckSheetName(const std::string& name, const Worksheet* except) const {
  // Length is counted in UTF-8 characters, not bytes, so a 31-character Chinese name passes.
  size_t len = Utf8Length(name);
  if (len == 0 || len > 31) throw WorkbookError("a sheet name has 1 to 31 characters");
  // An apostrophe is refused only as the first or last character; inside a name it is allowed.
  if (name.find_first_of(":\\/?*[]") != std::string::npos || name.front() == '\'' ||
      name.back() == '\'')
    throw WorkbookError("invalid character in sheet name: " + name);
  std::string key = AsciiLower(name);
  // Skipping `except` lets a sheet be renamed to its own name in a different letter case.
  for (const auto& s : sheets_)
    if (s.get() != except && AsciiLower(s->Name()) == key)
      throw WorkbookError("a sheet named " + name + " exists already");
}

Worksheet& Workbook::AddSheet(std::string name, std::string code_name) {
  CheckSheetName(name, nullptr);
  if (code_name.empty()) {
    // The default code name starts at SheetCount() + 1 and steps past names already taken. For
    // example, with three sheets and Sheet4 taken, the new sheet gets Sheet5.
    int n = SheetCount() + 1;
    while (FindSheetByCodeName("Sheet" + std::to_string(n))) ++n;
    code_name = "Sheet" + std::to_string(n);
  } else if (FindSheetByCodeName(code_name)) {
    throw WorkbookError("a sheet with code name " + code_name + " exists already");
  }
  sheets_.push_back(std::make_unique<Worksheet>(this, std::move(name), std::move(code_name)));
  // The first sheet added becomes active; later additions leave the active sheet alone.
  if (!active_) active_ = sheets_.back().get();
  return *sheets_.back();
}

Worksheet& Workbook::ActiveSheet() {
  if (!active_) throw WorkbookError("the workbook has no sheet");
  return *active_;
}

void Workbook::SetActiveSheet(Worksheet* sheet) { active_ = sheet; }

void Workbook::SaveAs(const std::string& path) {
  if (closed_) throw WorkbookError("the workbook is closed");
  lxw_workbook_options options{};
  // Constant-memory mode is what makes row order compulsory in WriteSheet; zip64 lets the archive
  // exceed the classic zip size limits.
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (!wb) throw WorkbookError("cannot create the file " + path);
  try {
    for (const auto& s : sheets_) WriteSheet(wb, *s);
    // A workbook with no sheets still gets one default sheet, so the file always holds a sheet.
    if (sheets_.empty()) workbook_add_worksheet(wb, nullptr);
  } catch (...) {
    // workbook_close releases the library's workbook even when writing failed; the original
    // exception is then rethrown.
    workbook_close(wb);
    throw;
  }
  Check(workbook_close(wb), ("cannot write the file " + path).c_str());
  // full_name_ changes only after the file was written successfully.
  full_name_ = path;
}

void Workbook::Close(bool save_changes) {
  // Closing twice does nothing. Saving happens only when asked and when an earlier SaveAs gave a
  // path.
  if (closed_) return;
  if (save_changes && !full_name_.empty()) SaveAs(full_name_);
  closed_ = true;
  // The hook runs before the sheets are released, so it still sees their contents.
  if (close_hook_) close_hook_(*this);
  for (auto& s : sheets_) s->Release();
  app_->WorkbookClosed(*this);  // last: may move this object
}

}  // namespace sb::workbook
