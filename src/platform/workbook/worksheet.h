// A worksheet of the workbook model: sparse cells with values and formats,
// merged areas, row heights and column widths with cell geometry in points,
// shapes, sheet controls, hyperlinks, protection, filter state and page
// set-up. Names follow the host's object model: sheet.Range("A3:AA65300")
// .Delete(), sheet.Cells(r, c).SetValue(v), sheet.Shapes("FK"),
// sheet.Controls("每页数"), Cells(65300, 1).EndUp().Row().
//
// Protection is enforced the way the host enforces it: while the sheet is
// protected with Contents, writing, formatting or deleting cells throws
// WorkbookError; with DrawingObjects, adding, deleting, moving or resizing
// shapes throws; row heights and column widths need AllowFormattingRows /
// AllowFormattingColumns. Control values stay writable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "platform/workbook/address.h"
#include "platform/workbook/control.h"
#include "platform/workbook/shape.h"
#include "platform/workbook/style.h"

namespace sb::workbook {

class Workbook;
class Worksheet;

// Options of Protect, named as the host names them. The defaults are the
// host's defaults for a plain Protect call.
struct ProtectOptions {
  bool drawing_objects = true;
  bool contents = true;
  bool scenarios = true;
  bool allow_formatting_cells = false;
  bool allow_formatting_columns = false;
  bool allow_formatting_rows = false;
  bool allow_filtering = false;
  bool operator==(const ProtectOptions&) const = default;
};

// The options every list sheet and the print template are kept protected
// with between operations.
ProtectOptions ListSheetProtection();

enum class Direction { kUp, kDown, kToLeft, kToRight };
enum class Shift { kUp, kToLeft };

struct PageSetup {
  enum class Orientation { kPortrait, kLandscape };
  std::string print_area;                 // "" for the used area
  Orientation orientation = Orientation::kPortrait;
  std::optional<int> zoom = 100;          // nullopt: fit to pages
  std::optional<int> fit_to_pages_wide = 1;
  std::optional<int> fit_to_pages_tall = 1;  // nullopt: as many as needed
  double left_margin = 0.7 * 72, right_margin = 0.7 * 72;  // points
  double top_margin = 0.75 * 72, bottom_margin = 0.75 * 72;
  std::string paper = "A4";
  bool center_horizontally = false;
};

// A rectangle of cells on one sheet. Cheap to copy; valid while its sheet
// lives. Reads look at the first cell; writes apply to every cell.
class Range {
 public:
  Range(Worksheet* sheet, Area area) : sheet_(sheet), area_(area) {}

  Worksheet& Parent() const { return *sheet_; }
  const Area& area() const { return area_; }
  int Row() const { return area_.first_row; }
  int Column() const { return area_.first_col; }
  int RowsCount() const { return area_.Rows(); }
  int ColumnsCount() const { return area_.Columns(); }
  std::string Address() const { return FormatAddress(area_); }
  // Cell (r, c) relative to the range's first cell, 1-based.
  Range Cells(int r, int c) const;

  // Value of the first cell; null when empty.
  db::Value Value() const;
  // Sets every cell. An empty text empties the cell, as the host does.
  void SetValue(const db::Value& v) const;
  // The first cell as displayed, with its number format.
  std::string Text() const;
  void ClearContents() const;
  // Deletes the cells; the cells below (kUp) or to the right (kToLeft)
  // move into their place, with their formats, merges and links.
  void Delete(Shift shift = Shift::kUp) const;
  // Writes the rows of a recordset from its current position, starting at
  // the first cell; returns the number of rows written. Field names are
  // not written. Rows past the sheet's last row are not written.
  long CopyFromRecordset(const db::Recordset& rs) const;

  // The last non-empty cell looking from the first cell in a direction,
  // by the host's rules (Ctrl+arrow).
  Range End(Direction d) const;
  Range EndUp() const { return End(Direction::kUp); }
  Range EndLeft() const { return End(Direction::kToLeft); }

  void Merge() const;
  void UnMerge() const;
  void SetBorders(bool on) const;
  void SetNumberFormat(const std::string& f) const;
  std::string NumberFormat() const;
  void SetBold(bool b) const;
  void SetFontSize(double s) const;
  void SetHorizontalAlignment(HAlign a) const;
  void SetFill(std::optional<Rgb> c) const;
  void SetFontColor(std::optional<Rgb> c) const;
  void SetWrapText(bool w) const;
  // Applies a whole style to every cell.
  void SetStyle(const CellStyle& s) const;

  // Height of every row / width of every column of the range. Row heights
  // are points; column widths are characters, as the host measures them.
  void SetRowHeight(double points) const;
  void SetColumnWidth(double characters) const;
  double RowHeight() const;
  double ColumnWidth() const;

  // Geometry in points from the sheet's top-left corner.
  double Left() const;
  double Top() const;
  double Width() const;
  double Height() const;

  // Makes this the sheet's selection.
  void Select() const;

 private:
  Worksheet* sheet_;
  Area area_;
};

class Worksheet {
 public:
  static constexpr double kDefaultRowHeight = 18;   // points
  static constexpr double kDefaultColumnWidth = 8.43;  // characters (48 pt)

  Worksheet(Workbook* book, std::string name, std::string code_name);
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  Workbook& Parent() const { return *book_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  const std::string& CodeName() const { return code_name_; }

  // Makes this the active sheet of its workbook and the application.
  void Select();
  void Activate() { Select(); }

  // Ranges. Range throws WorkbookError for a malformed address.
  workbook::Range Cells(int row, int col);
  workbook::Range Range(std::string_view address);
  workbook::Range RangeOf(Area area);
  workbook::Range Rows(int row);
  workbook::Range Rows(std::string_view rows);   // "3:16000"
  workbook::Range Columns(int col);
  workbook::Range Columns(std::string_view cols);  // "D" or "D:F"
  workbook::Range Selection() { return RangeOf(selection_); }
  void SetSelection(Area a) { selection_ = a; }

  // Cell access without a Range.
  db::Value CellValue(int row, int col) const;
  std::string CellText(int row, int col) const;
  const CellStyle& CellStyleAt(int row, int col) const;
  bool IsEmpty(int row, int col) const;
  // Bounds of the cells that hold a value or a format; nullopt when none.
  std::optional<Area> UsedArea() const;
  // Calls f(row, col, value, style) for every stored cell, rows in order
  // and columns in order within a row.
  void ForEachCell(
      const std::function<void(int, int, const db::Value&, const CellStyle&)>& f) const;

  // Formats of whole rows (set through Rows(..)); new cells in such a row
  // take its format.
  std::optional<CellStyle> RowStyle(int row) const;
  const std::map<int, uint32_t>& RowStyleIndexes() const { return row_styles_; }
  const std::vector<CellStyle>& Styles() const { return styles_; }
  uint32_t CellStyleIndex(int row, int col) const;

  const std::vector<Area>& MergedAreas() const { return merges_; }
  // The merged area that holds the cell, if any.
  std::optional<Area> MergeAreaOf(int row, int col) const;

  // Row heights (points) and column widths (characters, and points).
  double RowHeight(int row) const;
  double ColumnWidth(int col) const;
  double ColumnWidthPoints(int col) const;
  const std::map<int, double>& CustomRowHeights() const { return row_heights_; }
  const std::map<int, double>& CustomColumnWidths() const { return col_widths_; }
  // Top of a row and left of a column, in points.
  double RowTop(int row) const;
  double ColumnLeft(int col) const;

  // Cell hyperlinks, by (row, col).
  const std::map<std::pair<int, int>, std::string>& CellLinks() const { return links_; }

  // Shapes by name; Shapes(name) throws WorkbookError when it is missing.
  Shape& Shapes(std::string_view name);
  Shape* FindShape(std::string_view name);
  const std::vector<std::unique_ptr<Shape>>& AllShapes() const { return shapes_; }
  // Adds a shape; refused while drawing objects are protected. A name
  // already in use is allowed, as the host allows it; lookups find the
  // first.
  Shape& AddShape(ShapeKind kind, std::string name, double left, double top, double width,
                  double height);
  // Adds a picture linked to an address.
  Shape& AddPicture(std::string url, double left, double top, double width, double height);
  void DeleteShape(Shape& shape);
  // Deletes every shape whose name contains the text; returns how many.
  int DeleteShapesLike(std::string_view part);

  // Hyperlinks.Add with a cell or a shape as the anchor.
  void AddHyperlink(const workbook::Range& anchor, std::string address);
  void AddHyperlink(Shape& anchor, std::string address);

  // Sheet controls by name; Controls(name) throws when it is missing.
  SheetControl& Controls(std::string_view name);
  SheetControl* FindControl(std::string_view name);
  const std::vector<std::unique_ptr<SheetControl>>& AllControls() const { return controls_; }
  SheetControl& AddControl(ControlKind kind, std::string name);

  // Protection. Unprotect with a wrong code throws; Unprotect of a sheet
  // that is not protected does nothing. Protect of a protected sheet
  // needs the same code and then updates the options. The code is kept
  // only as a salted hash.
  void Protect(std::string_view password, const ProtectOptions& options = {});
  void Unprotect(std::string_view password = {});
  bool ProtectContents() const { return protected_ && options_.contents; }
  bool ProtectDrawingObjects() const { return protected_ && options_.drawing_objects; }
  bool IsProtected() const { return protected_; }
  const ProtectOptions& Protection() const { return options_; }

  // Filtering. FilterMode is on while a filter hides rows; ShowAllData
  // ends it, and throws when no filter is on (as the host does).
  bool FilterMode() const { return filter_mode_; }
  void SetFilterMode(bool on);
  void ShowAllData();

  PageSetup& GetPageSetup() { return page_setup_; }
  const PageSetup& GetPageSetup() const { return page_setup_; }
  // Asks the application to show the print preview of this sheet.
  void PrintPreview();

  // Releases every cell, shape and control (a closed workbook's sheets).
  void Release();

  // Checks used by ranges, shapes and controls.
  void CheckContents(const char* what) const;
  void CheckDrawing(const char* what) const;
  void OptionGroupChanged(SheetControl& on);

 private:
  friend workbook::Range;
  struct Cell {
    db::Value value;
    uint32_t style = 0;
  };
  using Row = std::map<int, Cell>;

  const Cell* FindCell(int row, int col) const;
  Cell& CellAt(int row, int col);
  uint32_t StyleIndex(const CellStyle& s);
  void ApplyStyle(const Area& a, const std::function<void(CellStyle&)>& change);
  void DeleteArea(const Area& a, Shift shift);
  void DropEmptyCell(int row, int col);

  Workbook* book_;
  std::string name_;
  std::string code_name_;
  std::map<int, Row> rows_;
  std::vector<CellStyle> styles_{CellStyle{}};
  std::vector<Area> merges_;
  std::map<std::pair<int, int>, std::string> links_;
  std::map<int, uint32_t> row_styles_;  // formats of whole rows
  std::map<int, double> row_heights_;
  std::map<int, double> col_widths_;
  std::vector<std::unique_ptr<Shape>> shapes_;
  std::vector<std::unique_ptr<SheetControl>> controls_;
  bool protected_ = false;
  ProtectOptions options_;
  std::array<unsigned char, 16> salt_{};
  std::array<unsigned char, 32> hash_{};
  bool filter_mode_ = false;
  PageSetup page_setup_;
  Area selection_{};
};

// Points of a column width given in characters, as the host converts it.
double ColumnWidthToPoints(double characters);

// Opens a sheet for the code's own writes and closes it again when the
// scope ends, also when a write throws, so a sheet is never left open to
// editing. With `after`, the sheet is protected with those options whatever
// it had; without, it gets back the protection it had (none if none).
class UnprotectedScope {
 public:
  UnprotectedScope(Worksheet& sheet, std::string code,
                   std::optional<ProtectOptions> after = std::nullopt);
  ~UnprotectedScope();
  UnprotectedScope(const UnprotectedScope&) = delete;
  UnprotectedScope& operator=(const UnprotectedScope&) = delete;

 private:
  Worksheet& sheet_;
  std::string code_;
  std::optional<ProtectOptions> after_;  // nothing: stays unprotected
};

}  // namespace sb::workbook
