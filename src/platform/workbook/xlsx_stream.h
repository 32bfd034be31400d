// Streams a large list into an .xlsx file in constant memory: a sheet,
// an optional header row, then rows written in order and flushed as they
// go; further sheets may follow. Used for exports that may run past what a sheet of the model should
// hold in memory.
#pragma once

#include <string>
#include <vector>

#include "platform/db/value.h"

struct lxw_workbook;
struct lxw_worksheet;

namespace sb::workbook {

class XlsxStreamWriter {
 public:
  XlsxStreamWriter() = default;
  // A writer whose sheet holds fewer rows than the format allows (header
  // included); for tests of the full-sheet path.
  explicit XlsxStreamWriter(long max_rows) : max_rows_(max_rows) {}
  // Texts go into the shared string table, as spreadsheet programs write
  // them (and as every reader reads them), at the price of memory that
  // grows with the file; by default they stream inside the cells.
  struct SharedStrings {};
  explicit XlsxStreamWriter(SharedStrings) : constant_memory_(false) {}
  XlsxStreamWriter(const XlsxStreamWriter&) = delete;
  XlsxStreamWriter& operator=(const XlsxStreamWriter&) = delete;
  // Closes an open file; errors are lost then, so call Close.
  ~XlsxStreamWriter();

  // Starts the file with one sheet. Throws WorkbookError for a sheet name
  // the format does not allow or a file that cannot be created.
  void Open(const std::string& path, const std::string& sheet_name);
  // Starts a further sheet; the rows written next go there. Throws
  // WorkbookError for a name the format does not allow.
  void AddSheet(const std::string& sheet_name);
  // Writes the field names as the first row; only before any other row.
  void WriteHeader(const std::vector<std::string>& names);
  // Writes one row: numbers as numbers, texts as texts, nulls as empty
  // cells. Returns false, writing nothing, once the sheet is full (the
  // format's limit of 1 048 576 rows); Truncated() then tells so.
  bool WriteRow(const std::vector<db::Value>& row);
  // Finishes the file. Throws WorkbookError when it cannot be written.
  void Close();

  bool IsOpen() const { return book_ != nullptr; }
  long RowsWritten() const { return rows_; }       // data rows, header not counted
  bool Truncated() const { return truncated_; }    // rows were refused
  long CellsShortened() const { return shortened_; }  // texts cut to the cell limit

 private:
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  long max_rows_ = 1048576;
  bool constant_memory_ = true;
  long next_row_ = 0;  // 0-based row of the next write
  long rows_ = 0;
  bool truncated_ = false;
  long shortened_ = 0;
  std::string path_;
};

// Cuts a text to the 32 767 characters a cell can hold, at a character
// boundary; returns whether it was cut.
bool FitCellText(std::string& text);

}  // namespace sb::workbook
