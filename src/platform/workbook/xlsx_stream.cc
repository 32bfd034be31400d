/*
 * Writes rows into an .xlsx file through libxlsxwriter, one sheet after another. Open creates the
 * workbook and its first sheet. AddSheet moves the row cursor back to 0. WriteHeader is allowed
 * only while that cursor is 0, and WriteRow advances it. Texts pass through FitCellText and
 * EscapeXlsxText before they are written. The writer keeps counts of rows written and texts
 * shortened across all sheets. Close finishes the file and reports failure; the destructor closes
 * without reporting.
 */
#include "platform/workbook/xlsx_stream.h"

#include <xlsxwriter.h>

#include <cmath>
#include <string>

#include "platform/workbook/address.h"
#include "platform/workbook/error.h"

namespace sb::workbook {

// Counts characters by their UTF-8 lead bytes, skipping continuation bytes (10xxxxxx), and cuts at
// the lead byte of character 32 768. Example: 32 767 'a' followed by a 3-byte character is 32 770
// bytes; at i = 32 767 the count is already 32 767, so the text is resized to 32 767 bytes.
bool FitCellText(std::string& text) {
  constexpr size_t kMaxChars = 32767;
  if (text.size() <= kMaxChars) return false;  // bytes >= characters
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxChars) {
      text.resize(i);
      return true;
    }
    ++chars;
  }
  // Longer in bytes but not in characters, e.g. 20 000 two-byte characters (40 000 bytes): nothing
  // is cut.
  return false;
}

namespace {

// A text holding "_xHHHH_" (four hex digits) would be read back by a
// spreadsheet as the character HHHH; its "_" goes out as "_x005F_" so that
// the text reads as it was written.
std::string EscapeXlsxText(const std::string& text) {
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The i + 6 < size test keeps indices up to i + 6 in range. Only the "_" is replaced; the rest
    // is copied on the following turns, so "_x0041_" becomes "_x005F_x0041_".
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
        is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_')
      out += "_x005F_";
    else
      out += text[i];
  }
  return out;
}

}  // namespace

XlsxStreamWriter::~XlsxStreamWriter() {
  if (book_) workbook_close(book_);
}

void XlsxStreamWriter::Open(const std::string& path, const std::string& sheet_name) {
  if (book_) throw WorkbookError("the export file is open already");
  // constant_memory comes from the constructor, and zip64 lets the archive grow past the plain zip
  // size limits.
  lxw_workbook_options options{};
  options.constant_memory = constant_memory_ ? LXW_TRUE : LXW_FALSE;
  options.use_zip64 = LXW_TRUE;
  book_ = workbook_new_opt(path.c_str(), &options);
  if (!book_) throw WorkbookError("cannot create the file " + path);
  path_ = path;
  // Counters reset only here, not in AddSheet, so RowsWritten, Truncated and CellsShortened cover
  // every sheet of the file.
  rows_ = shortened_ = 0;
  truncated_ = false;
  try {
    AddSheet(sheet_name);
  } catch (...) {
    // A bad first sheet name leaves no open book, so IsOpen is false and the destructor does not
    // close it again.
    workbook_close(book_);
    book_ = nullptr;
    throw;
  }
}

void XlsxStreamWriter::AddSheet(const std::string& sheet_name) {
  if (!book_) throw WorkbookError("the export file is not open");
  lxw_error e = workbook_validate_sheet_name(book_, sheet_name.c_str());
  if (e != LXW_NO_ERROR)
    throw WorkbookError("invalid sheet name " + sheet_name + ": " + lxw_strerror(e));
  sheet_ = workbook_add_worksheet(book_, sheet_name.c_str());
  if (!sheet_) throw WorkbookError("cannot add the sheet " + sheet_name);
  // The row limit and the header rule apply per sheet from here on.
  next_row_ = 0;
}

void XlsxStreamWriter::WriteHeader(const std::vector<std::string>& names) {
  if (!book_) throw WorkbookError("the export file is not open");
  if (next_row_ != 0) throw WorkbookError("the header goes before the rows");
  lxw_col_t col = 0;
  // The name is taken by value so that FitCellText can cut this copy.
  for (std::string name : names) {
    // Names past the column limit are dropped without an error.
    if (col >= kMaxColumns) break;
    if (FitCellText(name)) ++shortened_;
    worksheet_write_string(sheet_, 0, col++, EscapeXlsxText(name).c_str(), nullptr);
  }
  next_row_ = 1;
}

bool XlsxStreamWriter::WriteRow(const std::vector<db::Value>& row) {
  if (!book_) throw WorkbookError("the export file is not open");
  // The header occupies row 0, so with max_rows_ = 3 and a header, rows 1 and 2 are accepted and
  // the third call returns false.
  if (next_row_ >= max_rows_ || next_row_ >= kMaxRows) {
    truncated_ = true;
    return false;
  }
  const lxw_row_t r = static_cast<lxw_row_t>(next_row_);
  lxw_col_t col = 0;
  for (const auto& v : row) {
    if (col >= kMaxColumns) break;
    switch (v.kind()) {
      // A null writes nothing, but the column still advances at the end of the loop, leaving an
      // empty cell.
      case db::Value::Kind::kNull: break;
      case db::Value::Kind::kInteger:
      case db::Value::Kind::kReal: {
        double d = v.ToDouble();
        // NaN and infinities cannot be stored as numbers, so they go out as their text form.
        if (std::isfinite(d)) {
          worksheet_write_number(sheet_, r, col, d, nullptr);
          break;
        }
        worksheet_write_string(sheet_, r, col, v.ToText().c_str(), nullptr);
        break;
      }
      case db::Value::Kind::kText: {
        std::string t = v.ToText();
        if (FitCellText(t)) ++shortened_;
        worksheet_write_string(sheet_, r, col, EscapeXlsxText(t).c_str(), nullptr);
        break;
      }
    }
    ++col;
  }
  ++next_row_;
  ++rows_;
  return true;
}

void XlsxStreamWriter::Close() {
  if (!book_) return;
  lxw_error e = workbook_close(book_);
  // The book is cleared before any throw, so a second Close or the destructor does not close it
  // twice.
  book_ = nullptr;
  sheet_ = nullptr;
  if (e != LXW_NO_ERROR)
    throw WorkbookError("cannot write the file " + path_ + ": " + lxw_strerror(e));
}

}  // namespace sb::workbook
