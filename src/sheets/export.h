// Export of a list to a new workbook file: every row of the statement a
// list sheet's last query remembered (not only the page shown), streamed
// from the database into an .xlsx file in a folder the user picks, named
// "yyyymmddhhmmss" + export name + ".xlsx".
#pragma once

#include <string>

#include "sheets/sheet_definition.h"

namespace sb::session { class Library; }

namespace sb::sheets {

// Creates the file "<stem>.xlsx" in `folder`, or "<stem>(2).xlsx", ... when
// that exists, so that two files made in the same second never overwrite
// one another (nor another session's file). Returns the path created.
std::string ReserveExportFile(const std::string& folder, const std::string& stem);

// Asks for a folder (nothing happens when the user cancels), writes the
// header row and every row of `statement` into the first sheet, named
// `name`, and tells the user the path + "导出成功！". A file of that name
// that already exists is never overwritten: the next free name
// ("...(2).xlsx", ...) is taken. Returns the path written, "" when
// cancelled. An export that fails part-way removes its file; the error
// reaches the caller (the host shows it) as a runtime_error saying so, with
// the cause nested, except OperationStopped, which passes unchanged.
std::string ExportToWorkbook(session::Library& lib, const ExportStatement& statement,
                             const std::string& name);

}  // namespace sb::sheets
