// The paged list engine behind every list and report sheet (SH_2, SH_4 to
// SH_20): it counts the rows of the sheet's list, works out the pages,
// fetches only the rows of the current page (keyset over the list's order,
// numbered here so that 序号 is what ROW_NUMBER() over that order gives),
// writes them under the header row, keeps the paging text, places the row
// highlight and dispatches the operations of the sheet's shapes.
//
// A sheet is data: a SheetDefinition (sheet_definition.h) says what its
// list is and which flags it has; the engine is one. The classes SH_n of
// sheet_classes.h are thin wrappers that pick their definition.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "sheets/sheet_definition.h"

namespace sb::session { class Library; }
namespace sb::workbook { class Worksheet; }

namespace sb::sheets {

class ListSheet {
 public:
  ListSheet(session::Library& lib, const SheetDefinition& def);
  virtual ~ListSheet();
  ListSheet(const ListSheet&) = delete;
  ListSheet& operator=(const ListSheet&) = delete;

  // --- Called by the host (each runs inside Library::Entry) ---------------
  // Sets up the page-size combo and wires the shapes to "Sheet<n>.An".
  void CSH();
  // Enter (13) in 当前页: clamp the page number to PageCount, re-run.
  void 当前页(int16_t& KeyAscii);
  // 首页 / 上一页 / 下一页 / 尾页, then re-run with no condition.
  void 分页(const std::string& index);
  // The page size changed: re-run with no condition.
  void 每页数();
  // Counts, pages and writes the list restricted to the account, the
  // sheet's fixed restriction and the condition suffix `SQR`.
  virtual void 查询(const db::Condition& SQR = {});
  // A find or query dialog's search: 查询 from page 1, whatever page the
  // list showed.
  void Search(const db::Condition& SQR);
  // The operation named by a pressed shape.
  void CZ(const std::string& index);
  // Places the row highlight FK over row `r` (rows 1 and 2 leave it).
  void FK(int32_t r);

  // --- State --------------------------------------------------------------
  // What the last query put on the sheet, whichever instance ran it.
  // Where the last query's time went, in milliseconds: the count and
  // whole-query sums, the page read, the sheet writing.
  struct Timings {
    double count = 0, page = 0, sheet = 0;
  };
  struct Shown {
    std::optional<float> page_count;  // empty before the first query
    ExportStatement export_rows;      // what 导出 writes: every row of the query
    int64_t total = 0;                // rows of the query
    std::string page_text;            // the page shown, as the box holds it
    Timings timings;
  };
  // Pages of the list as the last query worked them out; empty before the first.
  const std::optional<float>& PageCount() const { return shown().page_count; }
  // What 导出 writes: every row of the query on the sheet (empty before one).
  const ExportStatement& LastExport() const { return shown().export_rows; }
  // Total rows of the last query.
  int64_t LastTotal() const { return shown().total; }
  const Timings& LastTimings() const { return shown().timings; }

  const SheetDefinition& definition() const { return def_; }
  session::Library& lib() const { return lib_; }
  // The sheet this class drives, by its own name, in the host workbook.
  workbook::Worksheet& Sheet() const;

  // Per-class state the sheet's own hooks read (Parts of the statistics and
  // stock sheets): the statistics kind text and the whole-stock switch.
  std::string StatisticsKind;
  bool WholeStock = false;

 protected:
  // 查询 with the second condition of the period report (SH_18); the others
  // pass an empty one.
  void RunQuery(const db::Condition& SQR, const db::Condition& period);
  // Runs `op` as a host entry point (Library::Entry).
  void Entry(const std::function<void()>& op);
  // The date dialog 日期选择 set to `D` ("YYYY-MM-DD"), shown modally.
  void ShowDateDialog(const std::string& D);

 private:
  void Query(const db::Condition& SQR, const db::Condition& period);
  void Page(const std::string& index);
  void Operate(const std::string& index);

  session::Library& lib_;
  const SheetDefinition def_;  // a copy: the registry hands out no references
  Shown& shown() const;
};

}  // namespace sb::sheets
