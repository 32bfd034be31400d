/*
 * Renders one worksheet as a standalone HTML page for printing. It takes the page set-up's print
 * area, or the used area when that is empty or fails to parse, and sets an A4 page with the
 * set-up's margins and orientation. The table's columns take the sheet's widths in points, and a
 * zoom below 1 shrinks it when it is wider than the printable width. Each merge becomes a
 * rowspan/colspan on its top-left cell and its other cells are left out, while each cell's style
 * becomes classes and inline CSS.
 */
#include "host/print_page.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "platform/workbook/address.h"

namespace sb::host {

// Only the five characters that can end element content or a quoted attribute are replaced; every
// other byte, including those of UTF-8 sequences, is copied as is. For example "a<b & 'c'" becomes
// "a&lt;b &amp; &#39;c&#39;". The reserve is only a lower bound, since each escape adds bytes.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Hex(workbook::Rgb c) { return workbook::HexColor(c); }

}  // namespace

std::string PrintPageHtml(const workbook::Worksheet& sheet) {
  using workbook::Area;
  const workbook::PageSetup& setup = sheet.GetPageSetup();
  std::optional<Area> area;
  if (!setup.print_area.empty()) {
    // A print area that does not parse is ignored rather than failing the page, so the used area
    // below is printed instead.
    try {
      area = workbook::ParseAddress(setup.print_area);
    } catch (...) {
    }
  }
  if (!area) area = sheet.UsedArea();

  bool landscape = setup.orientation == workbook::PageSetup::Orientation::kLandscape;
  // A4 in points; other papers print on A4 as well.
  double page_width = landscape ? 842 : 595;
  // Width left for the table, for example 595 - 50 - 45 = 500 points in portrait with those
  // margins.
  double printable = page_width - setup.left_margin - setup.right_margin;

  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(sheet.Name()) +
      "</title><style>@page{size:A4 " + std::string(landscape ? "landscape" : "portrait") +
      ";margin:" + Num(setup.top_margin) + "pt " + Num(setup.right_margin) + "pt " +
      Num(setup.bottom_margin) + "pt " + Num(setup.left_margin) +
      "pt}body{margin:0;font-family:\"Microsoft YaHei\",\"Noto Sans CJK SC\",sans-serif;"
      "font-size:10.5pt}table{border-collapse:collapse;table-layout:fixed}"
      "td{padding:0 2pt;overflow:hidden;white-space:pre;vertical-align:middle}"
      "td.b{border:0.5pt solid #000}td.w{white-space:pre-wrap}"
      "</style></head><body>";
  // With neither a print area nor a used area, the page is valid HTML with the @page rule but no
  // table.
  if (!area) return html + "</body></html>";

  double total = 0;
  for (int c = area->first_col; c <= area->last_col; ++c) total += sheet.ColumnWidthPoints(c);
  // Shrinks only and never enlarges: a total of 800 points against 500 printable gives 0.625,
  // while a narrower table or a zero total keeps 1.
  double scale = total > printable && total > 0 ? printable / total : 1.0;

  // Merged areas inside the printed area: the top-left cell spans, the
  // others are skipped.
  std::map<std::pair<int, int>, Area> spans;
  std::set<std::pair<int, int>> covered;
  // Every merge of the sheet is recorded, but the loops below only look up cells inside the
  // printed area, so merges outside it have no effect.
  for (const Area& m : sheet.MergedAreas()) {
    spans[{m.first_row, m.first_col}] = m;
    for (int r = m.first_row; r <= m.last_row; ++r)
      for (int c = m.first_col; c <= m.last_col; ++c)
        if (r != m.first_row || c != m.first_col) covered.insert({r, c});
  }

  html += "<div style=\"zoom:" + Num(scale) + "\"><table style=\"width:" + Num(total) + "pt\"><colgroup>";
  for (int c = area->first_col; c <= area->last_col; ++c)
    html += "<col style=\"width:" + Num(sheet.ColumnWidthPoints(c)) + "pt\">";
  html += "</colgroup>";
  for (int r = area->first_row; r <= area->last_row; ++r) {
    html += "<tr style=\"height:" + Num(sheet.RowHeight(r)) + "pt\">";
    for (int c = area->first_col; c <= area->last_col; ++c) {
      if (covered.count({r, c})) continue;
      const workbook::CellStyle& st = sheet.CellStyleAt(r, c);
      std::string attrs;
      auto span = spans.find({r, c});
      if (span != spans.end()) {
        // A merge reaching past the area is clipped to it: rows 3 to 10 merged with the area
        // ending at row 6 gives rowspan 6 - 3 + 1 = 4 at row 3.
        int rows = std::min(span->second.last_row, area->last_row) - r + 1;
        int cols = std::min(span->second.last_col, area->last_col) - c + 1;
        if (rows > 1) attrs += " rowspan=\"" + std::to_string(rows) + "\"";
        if (cols > 1) attrs += " colspan=\"" + std::to_string(cols) + "\"";
      }
      // "b" and "w" are the border and pre-wrap rules declared in the page's style block.
      std::string cls = st.border ? "b" : "";
      if (st.wrap) cls += cls.empty() ? "w" : " w";
      if (!cls.empty()) attrs += " class=\"" + cls + "\"";
      std::string style;
      db::Value v = sheet.CellValue(r, c);
      // With no explicit alignment, integers and reals are right-aligned and other values keep the
      // default left alignment.
      bool number = v.kind() == db::Value::Kind::kInteger || v.kind() == db::Value::Kind::kReal;
      switch (st.align) {
        case workbook::HAlign::kLeft: style += "text-align:left;"; break;
        case workbook::HAlign::kCenter: style += "text-align:center;"; break;
        case workbook::HAlign::kRight: style += "text-align:right;"; break;
        default:
          if (number) style += "text-align:right;";
      }
      if (st.bold) style += "font-weight:bold;";
      // A size of zero or below leaves the body's 10.5pt.
      if (st.font_size > 0) style += "font-size:" + Num(st.font_size) + "pt;";
      if (st.fill) style += "background:" + Hex(*st.fill) + ";";
      if (st.font_color) style += "color:" + Hex(*st.font_color) + ";";
      if (!style.empty()) attrs += " style=\"" + style + "\"";
      html += "<td" + attrs + ">" + EscapeHtml(sheet.CellText(r, c)) + "</td>";
    }
    html += "</tr>";
  }
  return html + "</table></div></body></html>";
}

}  // namespace sb::host
