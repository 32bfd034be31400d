/*
 * Reads a user's workbook file into plain values, sheet by sheet, and writes such values back as
 * .xlsx. Each format reader hands its cells to a SheetCollector. The collector drops empty cells
 * and the cells of sheets not kept, enforces the size limits, validates each stored cell and
 * reports progress. The CSV reader lives here: it decodes the text, then parses fields and rows in
 * a single pass. WriteWorkbookFile streams the rows out through XlsxStreamWriter, using shared
 * strings.
 */
#include "platform/workbook/workbook_file.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/db/value.h"
#include "platform/text/gbk.h"
#include "platform/text/utf.h"
#include "platform/workbook/address.h"
#include "platform/workbook/workbook_readers.h"
#include "platform/workbook/xlsx_stream.h"

namespace sb::workbook {

// A linear search with an exact, case-sensitive match; the first sheet of that name wins.
const SheetValues* WorkbookValues::Find(std::string_view name) const {
  for (const SheetValues& s : sheets)
    if (s.name == name) return &s;
  return nullptr;
}

// Checks in a fixed order (finite number, then valid UTF-8, then control characters) and reports
// only the first fault. The message names the cell with a 1-based row, so row 4, column 0 is
// reported as row 5.
void CheckCellValue(const std::string& sheet, long row, long col, const CellValue& value) {
  const char* fault = nullptr;
  if (value.number && !std::isfinite(*value.number))
    fault = "的数字无效";
  else if (!text::IsValidUtf8(value.text))
    fault = "的文字不是有效的 UTF-8 编码";
  else if (text::HasControlCharacters(value.text))
    fault = "的文字含有不可见的控制字符";
  if (!fault) return;
  throw WorkbookFileError("工作表“" + sheet + "”的单元格 " + ColumnName(static_cast<int>(col) + 1) +
                          std::to_string(row + 1) + fault + "，请改正后重新导入");
}

size_t SheetCollector::AddSheet(std::string name) {
  // A damaged name is shown with U+FFFD in place of its bad bytes.
  if (!text::IsValidUtf8(name)) name = text::EncodeUtf8(text::DecodeUtf8(name));
  // kept_ and values_.sheets grow together, so both are indexed by the returned index. The name is
  // repaired before the comparison, so only_sheet must match the repaired form.
  kept_.push_back(!options_ || options_->only_sheet.empty() || options_->only_sheet == name);
  values_.sheets.push_back(SheetValues{std::move(name), {}});
  return values_.sheets.size() - 1;
}

void SheetCollector::Set(size_t sheet, long row, long col, CellValue value) {
  // Empty cells are skipped first, so they count toward no limit. Negative positions and cells of
  // sheets not kept are dropped without error.
  if (value.text.empty() && !value.number) return;
  if (row < 0 || col < 0 || !kept_.at(sheet)) return;
  if (row >= kMaxFileRows)
    throw WorkbookFileError("工作表超过 " + std::to_string(kMaxFileRows) + " 行");
  if (col >= kMaxFileColumns)
    throw WorkbookFileError("工作表超过 " + std::to_string(kMaxFileColumns) + " 列");
  CheckCellValue(values_.sheets.at(sheet).name, row, col, value);
  // The count covers stored cells across all sheets of the file, not per sheet.
  if (++cells_ > kMaxFileCells)
    throw WorkbookFileError("文件的单元格超过 " + std::to_string(kMaxFileCells) + " 个");
  SheetValues& into = values_.sheets[sheet];
  std::vector<ValueRow>& rows = into.rows;
  if (rows.size() <= static_cast<size_t>(row)) {
    const long before = static_cast<long>(rows.size());
    // Reports only when the row count crosses a multiple of kProgressRows. Example: growing from
    // 999 to 1000 rows gives 1000/1000 = 1 > 999/1000 = 0, so 1000 is reported. A jump from 500 to
    // 2501 rows reports once, with 2501.
    if (options_ && options_->progress && (row + 1) / kProgressRows > before / kProgressRows)
      options_->progress(into.name, row + 1);
    rows.resize(row + 1);
  }
  ValueRow& r = rows[row];
  // Growing the row leaves empty CellValues in any skipped columns.
  if (r.size() <= static_cast<size_t>(col)) r.resize(col + 1);
  r[col] = std::move(value);
}

namespace {

// Takes the text after the last dot of the last path part, lowercased. "x.XLSX" gives "xlsx",
// while "a.b/file" gives "" because the dot lies before the slash.
std::string Extension(std::string_view file_name) {
  const size_t slash = file_name.find_last_of('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const size_t dot = file_name.find_last_of('.');
  return dot == std::string_view::npos ? "" : text::AsciiLower(file_name.substr(dot + 1));
}

// Reads the whole file into memory in binary mode, so line endings reach the parser unchanged.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorkbookFileError("文件无法打开");
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) throw WorkbookFileError("文件无法读取");
  return all.str();
}

// Comma-separated values as RFC 4180 writes them: fields in double quotes
// may hold commas, line breaks and doubled quotes; rows end with CR LF or
// LF. The text is UTF-8 (with or without a byte order mark) or, failing
// that, GB18030.
class CsvReader : public WorkbookFileReader {
 public:
  WorkbookValues Read(const std::string& path, const ReadOptions& options) override {
    std::string bytes = ReadAll(path);
    std::string content;
    // The byte order mark is removed before the UTF-8 check. GB18030 is tried only when the bytes
    // are not valid UTF-8.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (text::IsValidUtf8(bytes)) {
      content = std::move(bytes);
    } else if (std::optional<std::string> converted = text::Gb18030ToUtf8(bytes)) {
      content = std::move(*converted);
    } else {
      throw WorkbookFileError("文件的文字既不是 UTF-8 也不是 GB18030 编码");
    }
    SheetCollector out(options);
    const size_t sheet = out.AddSheet("Sheet1");
    long row = 0, col = 0;
    std::string field;
    // `any` records that the current row has ended at least one field. A line like "a," then still
    // closes its empty last field, while a completely blank line stores nothing but still uses up
    // a row number.
    bool quoted = false, any = false;
    auto end_field = [&] {
      // Empty fields reach Set, which drops them, but the column still advances, so later fields
      // keep their positions.
      out.Set(sheet, row, col++, CellValue{std::move(field), std::nullopt});
      field.clear();
      any = true;
    };
    auto end_row = [&] {
      if (any || !field.empty()) end_field();
      ++row;
      col = 0;
      any = false;
    };
    for (size_t i = 0; i < content.size(); ++i) {
      const char c = content[i];
      // Inside quotes, a doubled quote adds one quote and a single quote ends the quoting.
      // Characters after the closing quote join the same field, so "ab"c reads as abc.
      if (quoted) {
        if (c != '"') {
          field += c;
        } else if (i + 1 < content.size() && content[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        end_field();
      } else if (c == '\n') {
        end_row();
      } else if (c == '\r') {
        // CR LF ends one row, not two; a lone CR also ends a row.
        if (i + 1 < content.size() && content[i + 1] == '\n') continue;
        end_row();
      } else {
        field += c;
      }
    }
    // A quote left open at the end rejects the whole file rather than keeping a partial field.
    if (quoted) throw WorkbookFileError("文件结尾处的引号没有配对");
    // Flushes a last line that has no line break after it.
    if (any || !field.empty()) end_row();
    return out.Take();
  }
};

}  // namespace

std::unique_ptr<WorkbookFileReader> ReaderFor(std::string_view file_name) {
  const std::string ext = Extension(file_name);
  // .xlsm files use the .xlsx reader.
  if (ext == "xlsx" || ext == "xlsm") return MakeXlsxReader();
  if (ext == "ods") return MakeOdsReader();
  if (ext == "xls") return MakeXlsReader();
  if (ext == "csv") return std::make_unique<CsvReader>();
  return nullptr;
}

WorkbookValues ReadWorkbookFile(const std::string& path, const ReadOptions& options) {
  std::unique_ptr<WorkbookFileReader> reader = ReaderFor(path);
  if (!reader)
    throw WorkbookFileError("只能导入 .xlsx、.xls、.ods 或 .csv 文件");
  return reader->Read(path, options);
}

void WriteWorkbookFile(const std::string& path, const WorkbookValues& values) {
  XlsxStreamWriter out{XlsxStreamWriter::SharedStrings{}};
  std::vector<db::Value> line;
  for (size_t i = 0; i < values.sheets.size(); ++i) {
    const SheetValues& sheet = values.sheets[i];
    // The first sheet opens the file; each later sheet is added to it.
    if (i == 0) out.Open(path, sheet.name); else out.AddSheet(sheet.name);
    for (const ValueRow& row : sheet.rows) {
      line.clear();
      for (const CellValue& cell : row) {
        // A number takes precedence over the cell's text, so the number is written as a number and
        // its shown text is not written. An empty text becomes a null value.
        if (cell.number) line.emplace_back(*cell.number);
        else if (cell.text.empty()) line.emplace_back();
        else line.emplace_back(cell.text);
      }
      out.WriteRow(line);
    }
  }
  out.Close();
}

}  // namespace sb::workbook
