/*
 * Implements the sparse worksheet model and the Range view over it. Cells live in a map of rows,
 * each row a map of columns; each cell holds a value and an index into the sheet's deduplicated
 * style list, while whole-row formats, custom row heights and custom column widths sit in their
 * own maps keyed by number. A Range holds only the sheet pointer and an Area, and reaches the
 * sheet's private maps as a friend. Writes first pass CheckContents or CheckDrawing, so a
 * protected sheet throws WorkbookError before anything changes. Cells left with no value and their
 * row's style are erased, and emptied rows are removed, so storage holds only what differs from
 * the defaults.
 */
#include "platform/workbook/worksheet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>

#include "platform/text/number.h"
#include "platform/workbook/application.h"
#include "platform/workbook/error.h"
#include "platform/workbook/workbook.h"

namespace sb::workbook {

namespace {

// Areas larger than this are not formatted cell by cell.
constexpr long long kMaxFormatCells = 2'000'000;

// An area counts as whole rows when it spans every column; such areas are formatted through
// row_styles_ instead of cell by cell, so their size is not limited by kMaxFormatCells.
bool IsWholeRows(const Area& a) { return a.first_col == 1 && a.last_col == kMaxColumns; }

// SHA-256 over the 16-byte salt followed by the code bytes; an empty code still hashes the salt,
// so it gives a different hash for each salt.
std::array<unsigned char, 32> HashCode(const std::array<unsigned char, 16>& salt,
                                       std::string_view password) {
  std::array<unsigned char, 32> out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int len = 0;
  // Any failing OpenSSL step, or a failed context allocation, ends in the same throw; the context
  // is freed on both paths.
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, salt.data(), salt.size()) != 1 ||
      EVP_DigestUpdate(ctx, password.data(), password.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, out.data(), &len) != 1) {
    EVP_MD_CTX_free(ctx);
    throw WorkbookError("cannot hash the protection code");
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

// The number format is used only for integer or real values whose format holds a 0 or # digit
// placeholder; "General", "@" and an empty format fall back to the value's own text. For example,
// 3.5 with "0.00" goes through text::Format, while 3.5 with "@" gives ToText().
std::string DisplayText(const db::Value& v, const CellStyle& style) {
  using K = db::Value::Kind;
  if ((v.kind() == K::kInteger || v.kind() == K::kReal) && !style.number_format.empty() &&
      style.number_format != "General" && style.number_format != "@" &&
      style.number_format.find_first_of("0#") != std::string::npos) {
    return text::Format(v.ToDouble(), style.number_format);
  }
  return v.ToText();
}

// An empty text becomes a null value, so writing "" empties a cell instead of storing an empty
// string.
db::Value Normalised(const db::Value& v) {
  if (v.kind() == db::Value::Kind::kText && v.ToText().empty()) return db::Value();
  return v;
}

}  // namespace

// Contents and drawing objects stay locked, scenarios are not protected, and filtering plus row
// and column sizing stay allowed; formatting cells keeps the default false.
ProtectOptions ListSheetProtection() {
  ProtectOptions o;
  o.drawing_objects = true;
  o.contents = true;
  o.scenarios = false;
  o.allow_filtering = true;
  o.allow_formatting_rows = true;
  o.allow_formatting_columns = true;
  return o;
}

// Widths under one character use 12 pixels per character; otherwise 7 pixels per character plus 5
// of padding, rounded to whole pixels, then 0.75 points per pixel. For the default 8.43: 8.43 × 7
// + 5 = 64.01, which rounds to 64 px, giving 48 pt.
double ColumnWidthToPoints(double characters) {
  if (characters <= 0) return 0;
  double px = characters < 1 ? std::floor(characters * 12 + 0.5)
                             : std::floor(characters * 7 + 5 + 0.5);
  return px * 0.75;
}

// ---------------------------------------------------------------- Range

Range Range::Cells(int r, int c) const {
  // Offsets are 1-based from the range's first cell and may land outside the range itself; only
  // the sheet bounds are checked. For a range starting at B3, Cells(2, 1) is B4.
  int row = area_.first_row + r - 1, col = area_.first_col + c - 1;
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
    throw WorkbookError("cell outside the sheet");
  return Range(sheet_, Area{row, col, row, col});
}

db::Value Range::Value() const { return sheet_->CellValue(area_.first_row, area_.first_col); }

void Range::SetValue(const db::Value& v) const {
  // Checks protection and size before touching any cell, so a refused call leaves the sheet
  // unchanged.
  sheet_->CheckContents("write cells");
  db::Value n = Normalised(v);
  if (static_cast<long long>(area_.Rows()) * area_.Columns() > kMaxFormatCells)
    throw WorkbookError("range too large to fill");
  for (int r = area_.first_row; r <= area_.last_row; ++r)
    for (int c = area_.first_col; c <= area_.last_col; ++c) {
      // A null value only empties cells that already exist, and DropEmptyCell then removes those
      // whose style matches the row's style; a non-null value goes through CellAt, which gives new
      // cells the row's format.
      if (n.IsNull()) {
        // FindCell returns a const pointer; the cast is needed to reset the stored value in place.
        if (auto* cell = const_cast<Worksheet::Cell*>(sheet_->FindCell(r, c))) {
          cell->value = db::Value();
          sheet_->DropEmptyCell(r, c);
        }
      } else {
        sheet_->CellAt(r, c).value = n;
      }
    }
}

std::string Range::Text() const { return sheet_->CellText(area_.first_row, area_.first_col); }

// Walks only the stored cells inside the area, so the cost follows the number of stored cells, not
// the area size, and needs no kMaxFormatCells check.
void Range::ClearContents() const {
  sheet_->CheckContents("clear cells");
  for (auto it = sheet_->rows_.lower_bound(area_.first_row);
       it != sheet_->rows_.end() && it->first <= area_.last_row;) {
    auto& row = it->second;
    for (auto c = row.lower_bound(area_.first_col); c != row.end() && c->first <= area_.last_col;) {
      c->second.value = db::Value();
      // A cell whose style index is 0 is erased; a cell with any other style stays, with a null
      // value, so its format survives.
      if (c->second.style == 0) c = row.erase(c); else ++c;
    }
    // A row left with no cells is erased, so every stored row holds at least one cell.
    it = row.empty() ? sheet_->rows_.erase(it) : std::next(it);
  }
}

void Range::Delete(Shift shift) const {
  sheet_->CheckContents("delete cells");
  sheet_->DeleteArea(area_, shift);
}

// Starts at the recordset's current position and writes one sheet row per record. Fields that
// would run past the last column are cut off, and copying stops at kMaxRows. Every record taken
// counts as written, even when all its fields are null.
long Range::CopyFromRecordset(const db::Recordset& rs) const {
  sheet_->CheckContents("write cells");
  const auto& rows = rs.rows();
  long written = 0;
  int r = area_.first_row;
  int fields = rs.FieldCount();
  // For example, with the first column at kMaxColumns - 1, only two fields are written, whatever
  // FieldCount says.
  if (area_.first_col + fields - 1 > kMaxColumns) fields = kMaxColumns - area_.first_col + 1;
  for (size_t i = rs.position(); i < rows.size() && r <= kMaxRows; ++i, ++r, ++written) {
    const auto& src = rows[i];
    // New cells take the row's whole-row style, the same rule CellAt applies.
    auto row_style = sheet_->row_styles_.find(r);
    uint32_t style = row_style == sheet_->row_styles_.end() ? 0 : row_style->second;
    Worksheet::Row* row = nullptr;
    for (int f = 0; f < fields && f < static_cast<int>(src.size()); ++f) {
      db::Value v = Normalised(src[f]);
      int c = area_.first_col + f;
      // A null field clears an existing cell and writes nothing for a missing one.
      if (v.IsNull()) {
        if (sheet_->FindCell(r, c)) {
          sheet_->CellAt(r, c).value = db::Value();
          sheet_->DropEmptyCell(r, c);
          // DropEmptyCell may erase this row from rows_, which would leave the cached pointer
          // dangling, so it is looked up again for the next field.
          row = nullptr;
        }
        continue;
      }
      // The row is looked up once per record and reused for the following fields, instead of one
      // map search per cell.
      if (!row) row = &sheet_->rows_[r];
      auto [it, inserted] = row->try_emplace(c);
      if (inserted) it->second.style = style;
      it->second.value = std::move(v);
    }
  }
  return written;
}

// Follows Ctrl+arrow from the first cell. When that cell and its neighbour in the direction are
// both filled, it walks to the end of the filled run; otherwise it jumps to the next filled cell,
// or to the sheet's edge when none is left. For example, with A3:A6 filled, EndUp from A6 gives
// A3, and from an empty A10 it gives A6.
Range Range::End(Direction d) const {
  const int r = area_.first_row, c = area_.first_col;
  const Worksheet& s = *sheet_;
  auto filled = [&](int row, int col) { return !s.IsEmpty(row, col); };
  switch (d) {
    case Direction::kUp: {
      if (r == 1) return Range(sheet_, Area{1, c, 1, c});
      if (filled(r, c) && filled(r - 1, c)) {
        int row = r - 1;
        while (row > 1 && filled(row - 1, c)) --row;
        return Range(sheet_, Area{row, c, row, c});
      }
      // The next filled cell above, else row 1.
      for (auto it = s.rows_.lower_bound(r); it != s.rows_.begin();) {
        --it;
        auto cell = it->second.find(c);
        if (cell != it->second.end() && !cell->second.value.IsNull())
          return Range(sheet_, Area{it->first, c, it->first, c});
      }
      return Range(sheet_, Area{1, c, 1, c});
    }
    case Direction::kDown: {
      // At the last row this returns the range unchanged, not just its first cell.
      if (r == kMaxRows) return *this;
      if (filled(r, c) && filled(r + 1, c)) {
        int row = r + 1;
        while (row < kMaxRows && filled(row + 1, c)) ++row;
        return Range(sheet_, Area{row, c, row, c});
      }
      // upper_bound skips row r itself, so the search starts strictly below it.
      for (auto it = s.rows_.upper_bound(r); it != s.rows_.end(); ++it) {
        auto cell = it->second.find(c);
        if (cell != it->second.end() && !cell->second.value.IsNull())
          return Range(sheet_, Area{it->first, c, it->first, c});
      }
      return Range(sheet_, Area{kMaxRows, c, kMaxRows, c});
    }
    case Direction::kToLeft: {
      if (c == 1) return Range(sheet_, Area{r, 1, r, 1});
      if (filled(r, c) && filled(r, c - 1)) {
        int col = c - 1;
        while (col > 1 && filled(r, col - 1)) --col;
        return Range(sheet_, Area{r, col, r, col});
      }
      auto row = s.rows_.find(r);
      if (row != s.rows_.end()) {
        for (auto it = row->second.lower_bound(c); it != row->second.begin();) {
          --it;
          if (!it->second.value.IsNull()) return Range(sheet_, Area{r, it->first, r, it->first});
        }
      }
      return Range(sheet_, Area{r, 1, r, 1});
    }
    case Direction::kToRight: {
      if (c == kMaxColumns) return *this;
      if (filled(r, c) && filled(r, c + 1)) {
        int col = c + 1;
        while (col < kMaxColumns && filled(r, col + 1)) ++col;
        return Range(sheet_, Area{r, col, r, col});
      }
      auto row = s.rows_.find(r);
      if (row != s.rows_.end()) {
        for (auto it = row->second.upper_bound(c); it != row->second.end(); ++it)
          if (!it->second.value.IsNull()) return Range(sheet_, Area{r, it->first, r, it->first});
      }
      return Range(sheet_, Area{r, kMaxColumns, r, kMaxColumns});
    }
  }
  // Reached only for a Direction value outside the four cases.
  return *this;
}

void Range::Merge() const {
  sheet_->CheckContents("merge cells");
  // A single cell is not recorded as a merge.
  if (area_.Rows() == 1 && area_.Columns() == 1) return;
  auto& m = sheet_->merges_;
  // Merging over existing merges absorbs them, as the host does.
  m.erase(std::remove_if(m.begin(), m.end(), [&](const Area& a) { return a.Intersects(area_); }),
          m.end());
  // Because every intersecting merge is removed first, the merges added here never overlap one
  // another.
  m.push_back(area_);
}

void Range::UnMerge() const {
  sheet_->CheckContents("unmerge cells");
  auto& m = sheet_->merges_;
  // Any merge that touches the range is removed, even one that reaches beyond it.
  m.erase(std::remove_if(m.begin(), m.end(), [&](const Area& a) { return a.Intersects(area_); }),
          m.end());
}

void Range::SetBorders(bool on) const {
  sheet_->ApplyStyle(area_, [on](CellStyle& s) { s.border = on; });
}
void Range::SetNumberFormat(const std::string& f) const {
  // "General" is stored as an empty format, so a style reset to General compares equal to the
  // default style and can reuse index 0.
  sheet_->ApplyStyle(area_, [&f](CellStyle& s) { s.number_format = f == "General" ? "" : f; });
}
std::string Range::NumberFormat() const {
  const auto& f = sheet_->CellStyleAt(area_.first_row, area_.first_col).number_format;
  return f.empty() ? "General" : f;
}
void Range::SetBold(bool b) const {
  sheet_->ApplyStyle(area_, [b](CellStyle& s) { s.bold = b; });
}
void Range::SetFontSize(double z) const {
  sheet_->ApplyStyle(area_, [z](CellStyle& s) { s.font_size = z; });
}
void Range::SetHorizontalAlignment(HAlign a) const {
  sheet_->ApplyStyle(area_, [a](CellStyle& s) { s.align = a; });
}
void Range::SetFill(std::optional<Rgb> c) const {
  sheet_->ApplyStyle(area_, [c](CellStyle& s) { s.fill = c; });
}
void Range::SetFontColor(std::optional<Rgb> c) const {
  sheet_->ApplyStyle(area_, [c](CellStyle& s) { s.font_color = c; });
}
void Range::SetWrapText(bool w) const {
  sheet_->ApplyStyle(area_, [w](CellStyle& s) { s.wrap = w; });
}
void Range::SetStyle(const CellStyle& style) const {
  sheet_->ApplyStyle(area_, [&style](CellStyle& s) { s = style; });
}

void Range::SetRowHeight(double points) const {
  if (sheet_->IsProtected() && !sheet_->options_.allow_formatting_rows)
    throw WorkbookError("the sheet is protected: cannot format rows");
  // Heights from 0 to 409 points are accepted; anything else throws before any row changes.
  if (points < 0 || points > 409) throw WorkbookError("row height out of range");
  // A list sheet sets thousands of rows at a time: walked in order, each
  // row costs a step, not a search.
  std::map<int, double>& heights = sheet_->row_heights_;
  auto from = heights.lower_bound(area_.first_row);
  // Setting the default height erases the rows' entries, so row_heights_ holds only custom
  // heights, which RowTop relies on.
  if (points == Worksheet::kDefaultRowHeight) {
    heights.erase(from, heights.upper_bound(area_.last_row));
    return;
  }
  for (int r = area_.first_row; r <= area_.last_row; ++r)
    from = std::next(heights.insert_or_assign(from, r, points));
}

void Range::SetColumnWidth(double characters) const {
  if (sheet_->IsProtected() && !sheet_->options_.allow_formatting_columns)
    throw WorkbookError("the sheet is protected: cannot format columns");
  // Widths from 0 to 255 characters are accepted, and the default width erases the entry, so
  // col_widths_ keeps only custom widths.
  if (characters < 0 || characters > 255) throw WorkbookError("column width out of range");
  for (int c = area_.first_col; c <= area_.last_col; ++c) {
    if (characters == Worksheet::kDefaultColumnWidth) sheet_->col_widths_.erase(c);
    else sheet_->col_widths_[c] = characters;
  }
}

double Range::RowHeight() const { return sheet_->RowHeight(area_.first_row); }
double Range::ColumnWidth() const { return sheet_->ColumnWidth(area_.first_col); }
double Range::Left() const { return sheet_->ColumnLeft(area_.first_col); }
double Range::Top() const { return sheet_->RowTop(area_.first_row); }
double Range::Width() const {
  // The width is the distance from the first column's left edge to the left edge of the column
  // after the last. For B:C at the default width, ColumnLeft(4) - ColumnLeft(2) = 144 - 48 = 96
  // points.
  return sheet_->ColumnLeft(area_.last_col + 1) - sheet_->ColumnLeft(area_.first_col);
}
double Range::Height() const {
  return sheet_->RowTop(area_.last_row + 1) - sheet_->RowTop(area_.first_row);
}
void Range::Select() const {
  // Activating the sheet comes first; the selection is then set on the sheet that is now active.
  sheet_->Select();
  sheet_->selection_ = area_;
}

// ------------------------------------------------------------ Worksheet

Worksheet::Worksheet(Workbook* book, std::string name, std::string code_name)
    : book_(book), name_(std::move(name)), code_name_(std::move(code_name)) {}

void Worksheet::SetName(std::string name) {
  // The workbook validates the new name against the other sheets before it is stored; this sheet
  // is passed so its own name is allowed.
  book_->CheckSheetName(name, this);
  name_ = std::move(name);
}

void Worksheet::Select() {
  book_->SetActiveSheet(this);
  // The sheet becomes active in its workbook, and then that workbook becomes the application's
  // active one.
  book_->Parent().SetActiveWorkbook(book_);
}

Range Worksheet::Cells(int row, int col) {
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
    throw WorkbookError("cell outside the sheet");
  return workbook::Range(this, Area{row, col, row, col});
}
Range Worksheet::Range(std::string_view address) {
  return workbook::Range(this, ParseAddress(address));
}
Range Worksheet::RangeOf(Area area) { return workbook::Range(this, area); }
Range Worksheet::Rows(int row) {
  // The returned range is discarded; the call only throws for a row outside the sheet.
  Cells(row, 1);  // checks the row number
  return workbook::Range(this, Area{row, 1, row, kMaxColumns});
}
Range Worksheet::Rows(std::string_view rows) {
  Area a = ParseAddress(rows);
  if (!IsWholeRows(a)) throw WorkbookError("not a row address: " + std::string(rows));
  return workbook::Range(this, a);
}
Range Worksheet::Columns(int col) {
  Cells(1, col);
  return workbook::Range(this, Area{1, col, kMaxRows, col});
}
Range Worksheet::Columns(std::string_view cols) {
  std::string s(cols);
  // A single column such as "D" becomes "D:D" before parsing; the check below then accepts only an
  // address that covers every row.
  if (s.find(':') == std::string::npos) s += ":" + s;
  Area a = ParseAddress(s);
  if (a.first_row != 1 || a.last_row != kMaxRows)
    throw WorkbookError("not a column address: " + std::string(cols));
  return workbook::Range(this, a);
}

const Worksheet::Cell* Worksheet::FindCell(int row, int col) const {
  auto r = rows_.find(row);
  if (r == rows_.end()) return nullptr;
  auto c = r->second.find(col);
  return c == r->second.end() ? nullptr : &c->second;
}

// Creates the row and the cell when missing; a new cell takes its row's whole-row style, if any,
// so creating a cell does not change how it looks.
Worksheet::Cell& Worksheet::CellAt(int row, int col) {
  auto& r = rows_[row];
  auto [it, inserted] = r.try_emplace(col);
  if (inserted) {
    auto rs = row_styles_.find(row);
    if (rs != row_styles_.end()) it->second.style = rs->second;
  }
  return it->second;
}

// A cell is erased only when its value is null and its style equals the style a new cell in that
// row would get, so erasing it changes nothing visible. An emptied row is erased as well.
void Worksheet::DropEmptyCell(int row, int col) {
  auto r = rows_.find(row);
  if (r == rows_.end()) return;
  auto c = r->second.find(col);
  if (c == r->second.end() || !c->second.value.IsNull()) return;
  auto rs = row_styles_.find(row);
  uint32_t row_style = rs == row_styles_.end() ? 0 : rs->second;
  if (c->second.style != row_style) return;
  r->second.erase(c);
  if (r->second.empty()) rows_.erase(r);
}

db::Value Worksheet::CellValue(int row, int col) const {
  const Cell* c = FindCell(row, col);
  return c ? c->value : db::Value();
}

// Falls back from the cell's own style to the row's style, then to index 0, the default style.
uint32_t Worksheet::CellStyleIndex(int row, int col) const {
  const Cell* c = FindCell(row, col);
  if (c) return c->style;
  auto rs = row_styles_.find(row);
  return rs == row_styles_.end() ? 0 : rs->second;
}

const CellStyle& Worksheet::CellStyleAt(int row, int col) const {
  return styles_[CellStyleIndex(row, col)];
}

std::optional<CellStyle> Worksheet::RowStyle(int row) const {
  auto rs = row_styles_.find(row);
  if (rs == row_styles_.end()) return std::nullopt;
  return styles_[rs->second];
}

std::string Worksheet::CellText(int row, int col) const {
  const Cell* c = FindCell(row, col);
  if (!c) return "";
  return DisplayText(c->value, styles_[c->style]);
}

bool Worksheet::IsEmpty(int row, int col) const {
  const Cell* c = FindCell(row, col);
  return !c || c->value.IsNull();
}

// Starts with an inverted column span and widens it row by row. It relies on every stored row
// holding at least one cell, which the erasing of emptied rows in this file keeps. Formats held
// only in row_styles_ are not counted.
std::optional<Area> Worksheet::UsedArea() const {
  if (rows_.empty()) return std::nullopt;
  Area a{rows_.begin()->first, kMaxColumns, rows_.rbegin()->first, 1};
  for (const auto& [r, row] : rows_) {
    a.first_col = std::min(a.first_col, row.begin()->first);
    a.last_col = std::max(a.last_col, row.rbegin()->first);
  }
  return a;
}

void Worksheet::ForEachCell(
    const std::function<void(int, int, const db::Value&, const CellStyle&)>& f) const {
  for (const auto& [r, row] : rows_)
    for (const auto& [c, cell] : row) f(r, c, cell.value, styles_[cell.style]);
}

// Linear search; the first merge in list order that contains the cell is returned.
std::optional<Area> Worksheet::MergeAreaOf(int row, int col) const {
  for (const auto& m : merges_)
    if (m.Contains(row, col)) return m;
  return std::nullopt;
}

// Linear search keeps each distinct style stored once, so equal formats share one index, and a
// style back at the default matches index 0.
uint32_t Worksheet::StyleIndex(const CellStyle& s) {
  for (size_t i = 0; i < styles_.size(); ++i)
    if (styles_[i] == s) return static_cast<uint32_t>(i);
  styles_.push_back(s);
  return static_cast<uint32_t>(styles_.size() - 1);
}

void Worksheet::ApplyStyle(const Area& a, const std::function<void(CellStyle&)>& change) {
  CheckContents("format cells");
  // A small cache: most ranges go from one style to one other.
  std::map<uint32_t, uint32_t> mapped;
  // Each old style is changed once and its new index cached. For example, making A1:C1 bold when
  // all three use style 0 computes one bold style, caches 0 to k, and gives the next two cells k
  // without another search.
  auto restyle = [&](uint32_t from) {
    auto it = mapped.find(from);
    if (it != mapped.end()) return it->second;
    CellStyle s = styles_[from];
    change(s);
    uint32_t to = StyleIndex(s);
    mapped[from] = to;
    return to;
  };
  // For whole rows, changing the row's own style covers cells that are not stored, and only the
  // stored cells are restyled one by one; the cost follows stored cells.
  if (IsWholeRows(a)) {
    for (int r = a.first_row; r <= a.last_row; ++r) {
      auto rs = row_styles_.find(r);
      uint32_t to = restyle(rs == row_styles_.end() ? 0 : rs->second);
      // A row whose style comes back to the default loses its row_styles_ entry, so the map keeps
      // only non-default rows.
      if (to == 0) row_styles_.erase(r); else row_styles_[r] = to;
      auto row = rows_.find(r);
      if (row != rows_.end())
        for (auto& [c, cell] : row->second) cell.style = restyle(cell.style);
    }
    return;
  }
  if (static_cast<long long>(a.Rows()) * a.Columns() > kMaxFormatCells)
    throw WorkbookError("range too large to format");
  for (int r = a.first_row; r <= a.last_row; ++r)
    for (int c = a.first_col; c <= a.last_col; ++c) {
      // CellAt creates missing cells so each can carry the new style; DropEmptyCell then removes
      // any that still match their row's style.
      Cell& cell = CellAt(r, c);
      cell.style = restyle(cell.style);
      DropEmptyCell(r, c);
    }
}

// Deletes the cells of the area and moves the cells below it (kUp) or to its right (kToLeft) by
// the area's height or width. Merges, cells and links move together, and, when whole rows go, row
// heights and row styles do too.
void Worksheet::DeleteArea(const Area& a, Shift shift) {
  const bool up = shift == Shift::kUp;
  const int n = up ? a.Rows() : a.Columns();
  // Merged areas: those inside go, those beyond in the moving band move;
  // one cut by the deleted or moving cells makes the host refuse.
  auto moving = [&](const Area& m) {
    return up ? (m.first_row > a.last_row && m.first_col >= a.first_col && m.last_col <= a.last_col)
              : (m.first_col > a.last_col && m.first_row >= a.first_row && m.last_row <= a.last_row);
  };
  auto in_band = [&](const Area& m) {
    return up ? (m.last_row >= a.first_row && m.first_col <= a.last_col && m.last_col >= a.first_col)
              : (m.last_col >= a.first_col && m.first_row <= a.last_row && m.last_row >= a.first_row);
  };
  // Every merge is checked before anything changes, so a refusal leaves the sheet as it was. For
  // example, deleting A3:C5 upward moves A10:B11 to A7:B8, but B8:D8 throws because it lies in the
  // moving columns and extends past them.
  for (const auto& m : merges_) {
    bool inside = a.Contains(m.first_row, m.first_col) && a.Contains(m.last_row, m.last_col);
    if (!inside && !moving(m) && in_band(m))
      throw WorkbookError("cannot change part of a merged cell");
  }
  std::vector<Area> kept;
  for (auto m : merges_) {
    if (a.Contains(m.first_row, m.first_col) && a.Contains(m.last_row, m.last_col)) continue;
    if (moving(m)) {
      if (up) { m.first_row -= n; m.last_row -= n; }
      else { m.first_col -= n; m.last_col -= n; }
    }
    kept.push_back(m);
  }
  merges_ = std::move(kept);

  if (up) {
    // Rows are visited in ascending order. The target row r - n has already had its band cells
    // erased or moved away, so moved cells never overwrite live ones, and inserting into the map
    // keeps the loop's iterator valid.
    for (auto it = rows_.lower_bound(a.first_row); it != rows_.end();) {
      auto& row = it->second;
      const int r = it->first;
      if (r <= a.last_row) {
        row.erase(row.lower_bound(a.first_col), row.upper_bound(a.last_col));
      } else {
        auto from = row.lower_bound(a.first_col), to = row.upper_bound(a.last_col);
        if (from != to) {
          auto& target = rows_[r - n];
          for (auto c = from; c != to; ++c) target[c->first] = std::move(c->second);
          row.erase(from, to);
        }
      }
      it = row.empty() ? rows_.erase(it) : std::next(it);
    }
    // Row heights and row styles shift only when whole rows are deleted; entries in the deleted
    // rows are dropped, and rows above stay where they are.
    if (IsWholeRows(a)) {
      auto shift_map = [&](auto& m) {
        std::remove_reference_t<decltype(m)> out;
        for (auto& [r, v] : m) {
          if (r < a.first_row) out[r] = v;
          else if (r > a.last_row) out[r - n] = v;
        }
        m = std::move(out);
      };
      shift_map(row_heights_);
      shift_map(row_styles_);
    }
  } else {
    for (auto it = rows_.lower_bound(a.first_row); it != rows_.end() && it->first <= a.last_row;) {
      auto& row = it->second;
      row.erase(row.lower_bound(a.first_col), row.upper_bound(a.last_col));
      // Moved cells go into a separate map first: writing c - n straight into the row could
      // overwrite a cell that has yet to move. After the loop the row holds no keys above the
      // area, so the merge has no clashes.
      Row moved;
      for (auto c = row.upper_bound(a.last_col); c != row.end();) {
        moved[c->first - n] = std::move(c->second);
        c = row.erase(c);
      }
      row.merge(moved);
      it = row.empty() ? rows_.erase(it) : std::next(it);
    }
  }
  // The links are rebuilt into a fresh map so that a shifted key cannot clash with a link not yet
  // visited; links inside the area are dropped.
  std::map<std::pair<int, int>, std::string> links;
  for (auto& [rc, target] : links_) {
    auto [r, c] = rc;
    if (a.Contains(r, c)) continue;
    if (up && r > a.last_row && c >= a.first_col && c <= a.last_col) r -= n;
    if (!up && c > a.last_col && r >= a.first_row && r <= a.last_row) c -= n;
    links[{r, c}] = std::move(target);
  }
  links_ = std::move(links);
}

double Worksheet::RowHeight(int row) const {
  auto it = row_heights_.find(row);
  return it == row_heights_.end() ? kDefaultRowHeight : it->second;
}

double Worksheet::ColumnWidth(int col) const {
  auto it = col_widths_.find(col);
  return it == col_widths_.end() ? kDefaultColumnWidth : it->second;
}

double Worksheet::ColumnWidthPoints(int col) const { return ColumnWidthToPoints(ColumnWidth(col)); }

// Starts from default heights and adds the difference of each custom row above. For example, row 5
// with row 3 set to 30 points: 4 × 18 + (30 - 18) = 84.
double Worksheet::RowTop(int row) const {
  double top = (row - 1) * kDefaultRowHeight;
  for (auto it = row_heights_.begin(); it != row_heights_.end() && it->first < row; ++it)
    top += it->second - kDefaultRowHeight;
  return top;
}

// The same scheme in points: default column widths, corrected by each custom column to the left.
double Worksheet::ColumnLeft(int col) const {
  const double def = ColumnWidthToPoints(kDefaultColumnWidth);
  double left = (col - 1) * def;
  for (auto it = col_widths_.begin(); it != col_widths_.end() && it->first < col; ++it)
    left += ColumnWidthToPoints(it->second) - def;
  return left;
}

Shape& Worksheet::Shapes(std::string_view name) {
  if (Shape* s = FindShape(name)) return *s;
  throw WorkbookError("no shape named " + std::string(name) + " on sheet " + name_);
}

Shape* Worksheet::FindShape(std::string_view name) {
  for (auto& s : shapes_)
    if (s->Name() == name) return s.get();
  return nullptr;
}

Shape& Worksheet::AddShape(ShapeKind kind, std::string name, double left, double top,
                           double width, double height) {
  CheckDrawing("add shapes");
  auto s = std::make_unique<Shape>(this, std::move(name), kind);
  shapes_.push_back(std::move(s));
  Shape& shape = *shapes_.back();
  shape.SetGeometry(left, top, width, height);
  return shape;
}

Shape& Worksheet::AddPicture(std::string url, double left, double top, double width,
                             double height) {
  // The name is the fixed prefix followed by the shape count plus one; with two shapes already on
  // the sheet the suffix is 3. After deletions this name may repeat one in use, which AddShape
  // allows.
  Shape& s = AddShape(ShapeKind::kPicture, "图片 " + std::to_string(shapes_.size() + 1), left,
                      top, width, height);
  s.SetPictureUrl(std::move(url));
  s.SetLineVisible(false);
  return s;
}

void Worksheet::DeleteShape(Shape& shape) {
  CheckDrawing("delete shapes");
  shapes_.erase(std::remove_if(shapes_.begin(), shapes_.end(),
                               [&](const auto& s) { return s.get() == &shape; }),
                shapes_.end());
}

// Counts first, so a sheet with no matching shape returns 0 even while drawing objects are
// protected. An empty part matches every name.
int Worksheet::DeleteShapesLike(std::string_view part) {
  int n = 0;
  for (auto& s : shapes_)
    if (s->Name().find(part) != std::string::npos) ++n;
  if (n == 0) return 0;
  CheckDrawing("delete shapes");
  shapes_.erase(std::remove_if(shapes_.begin(), shapes_.end(),
                               [&](const auto& s) { return s->Name().find(part) != std::string::npos; }),
                shapes_.end());
  return n;
}

void Worksheet::AddHyperlink(const workbook::Range& anchor, std::string address) {
  CheckContents("add hyperlinks");
  // The link is keyed by the range's first cell, and a second link on that cell replaces the
  // first.
  links_[{anchor.Row(), anchor.Column()}] = std::move(address);
}

void Worksheet::AddHyperlink(Shape& anchor, std::string address) {
  CheckDrawing("add hyperlinks");
  anchor.SetHyperlink(std::move(address));
}

SheetControl& Worksheet::Controls(std::string_view name) {
  if (SheetControl* c = FindControl(name)) return *c;
  throw WorkbookError("no control named " + std::string(name) + " on sheet " + name_);
}

SheetControl* Worksheet::FindControl(std::string_view name) {
  for (auto& c : controls_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

SheetControl& Worksheet::AddControl(ControlKind kind, std::string name) {
  // Unlike shapes, control names must be unique.
  if (FindControl(name)) throw WorkbookError("a control named " + name + " exists already");
  controls_.push_back(std::make_unique<SheetControl>(this, std::move(name), kind));
  return *controls_.back();
}

// Clears every other option button that has the same group name as the one just turned on.
void Worksheet::OptionGroupChanged(SheetControl& on) {
  for (auto& c : controls_)
    if (c.get() != &on && c->Kind() == ControlKind::kOptionButton &&
        c->GroupName() == on.GroupName())
      c->SetValue(false);
}

void Worksheet::Protect(std::string_view password, const ProtectOptions& options) {
  // On a protected sheet the same code is required; the salt and hash stay and only the options
  // change. CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (protected_) {
    auto h = HashCode(salt_, password);
    if (CRYPTO_memcmp(h.data(), hash_.data(), hash_.size()) != 0)
      throw WorkbookError("the sheet is protected with another code");
    options_ = options;
    return;
  }
  // A fresh random salt is drawn for each new protection, and a failed draw leaves the sheet
  // unprotected.
  if (RAND_bytes(salt_.data(), static_cast<int>(salt_.size())) != 1)
    throw WorkbookError("cannot protect the sheet");
  hash_ = HashCode(salt_, password);
  options_ = options;
  protected_ = true;
}

void Worksheet::Unprotect(std::string_view password) {
  if (!protected_) return;
  auto h = HashCode(salt_, password);
  // A wrong code throws and the sheet stays protected.
  if (CRYPTO_memcmp(h.data(), hash_.data(), hash_.size()) != 0)
    throw WorkbookError("the protection code is not correct");
  protected_ = false;
  // The salt is kept, but it is replaced the next time Protect runs on an unprotected sheet.
  hash_.fill(0);
}

void Worksheet::CheckContents(const char* what) const {
  if (ProtectContents())
    throw WorkbookError(std::string("the sheet ") + name_ + " is protected: cannot " + what);
}

void Worksheet::CheckDrawing(const char* what) const {
  if (ProtectDrawingObjects())
    throw WorkbookError(std::string("the sheet ") + name_ + " is protected: cannot " + what);
}

void Worksheet::SetFilterMode(bool on) { filter_mode_ = on; }

void Worksheet::ShowAllData() {
  // The missing filter is reported first, even on a protected sheet.
  if (!filter_mode_) throw WorkbookError("ShowAllData: no filter is on");
  if (protected_ && !options_.allow_filtering)
    throw WorkbookError("the sheet is protected: cannot change the filter");
  filter_mode_ = false;
}

void Worksheet::PrintPreview() { book_->Parent().ShowPrintPreview(*this); }

// The style list, row heights, column widths, page set-up and protection state are kept.
void Worksheet::Release() {
  rows_.clear();
  row_styles_.clear();
  merges_.clear();
  links_.clear();
  shapes_.clear();
  controls_.clear();
}

UnprotectedScope::UnprotectedScope(Worksheet& sheet, std::string code,
                                   std::optional<ProtectOptions> after)
    : sheet_(sheet), code_(std::move(code)), after_(std::move(after)) {
  // With no options given and a protected sheet, the current options are recorded so the
  // destructor can restore them. Unprotect throws on a wrong code, and then no scope exists and
  // the destructor does not run.
  if (!after_ && sheet_.IsProtected()) after_ = sheet_.Protection();
  sheet_.Unprotect(code_);
}

UnprotectedScope::~UnprotectedScope() {
  // With no options recorded, the sheet is left unprotected. Otherwise Protect runs on the sheet
  // unprotected above, so it draws a new salt and hashes the same code again.
  if (after_) sheet_.Protect(code_, *after_);
}

}  // namespace sb::workbook
