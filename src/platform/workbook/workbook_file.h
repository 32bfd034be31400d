// The values of a workbook file a user hands in (.xlsx, .ods, .xls or .csv),
// read into memory sheet by sheet, and a new .xlsx written from such values.
// Each format has its reader behind WorkbookFileReader; ReaderFor picks one
// by the file's extension. A .csv file (UTF-8 or GB18030) reads as one sheet
// named "Sheet1".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sb::workbook {

// A file that cannot be read as the workbook its name says. what() is the
// cause in words a user understands (the caller names the file).
class WorkbookFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One cell: its text as the sheet shows it ("" for an empty cell) and, for a
// number, the number itself.
struct CellValue {
  std::string text;
  std::optional<double> number;
};
using ValueRow = std::vector<CellValue>;  // from column A; trailing empty cells left off

struct SheetValues {
  std::string name;
  std::vector<ValueRow> rows;  // from row 1
};

struct WorkbookValues {
  std::vector<SheetValues> sheets;  // in workbook order
  // The sheet named exactly `name` (letter case counts), or null.
  const SheetValues* Find(std::string_view name) const;
};

// Limits of what a file may hold: the format's own sheet size, and the cells
// of the whole file a reader keeps (a small compressed file may unpack to
// far more than memory holds).
inline constexpr long kMaxFileRows = 1048576;
inline constexpr int kMaxFileColumns = 16384;
inline constexpr long kMaxFileCells = 20'000'000;

// What a reader keeps of a file, and whom it tells how far it has come.
struct ReadOptions {
  // Only the cells of the sheet of this name are kept (the other sheets are
  // listed without cells); every sheet's when empty.
  std::string only_sheet;
  // Told the sheet's name and the rows read so far, every kProgressRows
  // rows of a kept sheet.
  std::function<void(const std::string& sheet, long rows)> progress;
};
inline constexpr long kProgressRows = 1000;

class WorkbookFileReader {
 public:
  virtual ~WorkbookFileReader() = default;
  // Reads the sheets of the file at `path`. Throws WorkbookFileError.
  virtual WorkbookValues Read(const std::string& path, const ReadOptions& options) = 0;
  WorkbookValues Read(const std::string& path) { return Read(path, ReadOptions{}); }
};

// The reader for a file of this name (by its extension, any letter case):
// .xlsx, .xlsm, .ods, .xls, .csv; null for any other.
std::unique_ptr<WorkbookFileReader> ReaderFor(std::string_view file_name);

// ReaderFor(path) and Read; a file of another kind is a WorkbookFileError.
WorkbookValues ReadWorkbookFile(const std::string& path, const ReadOptions& options = {});

// Collects the cells of the sheets a reader reads, keeping the limits above
// and the options.
class SheetCollector {
 public:
  SheetCollector() = default;
  explicit SheetCollector(const ReadOptions& options) : options_(&options) {}
  // Starts a new sheet; returns its index.
  size_t AddSheet(std::string name);
  // Sets a cell of sheet `sheet` (0-based row and column). Empty texts and
  // the cells of sheets not kept are not stored. Throws WorkbookFileError
  // past a limit.
  void Set(size_t sheet, long row, long col, CellValue value);
  WorkbookValues Take() { return std::move(values_); }
  size_t SheetCount() const { return values_.sheets.size(); }

 private:
  const ReadOptions* options_ = nullptr;
  WorkbookValues values_;
  std::vector<bool> kept_;  // per sheet
  long cells_ = 0;
};

// Refuses (WorkbookFileError naming the cell) a value the system cannot
// take as it is: a text that is not UTF-8, a text with control characters
// other than tab and line breaks (stored, it would be cut short in exports
// and prints, as typed text with them is refused), or a number that is
// infinite or not a number.
// SheetCollector::Set checks every cell it keeps.
void CheckCellValue(const std::string& sheet, long row, long col, const CellValue& value);

// Writes `values` into a new .xlsx file at `path`: every sheet with its name,
// numbers as numbers, texts as texts (in the shared string table, so that
// ReadWorkbookFile reads the file back). Throws WorkbookError when it cannot.
void WriteWorkbookFile(const std::string& path, const WorkbookValues& values);

}  // namespace sb::workbook
