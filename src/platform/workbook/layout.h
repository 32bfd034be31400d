// Builds a workbook from a layout file: sheets with code names, column
// widths and row heights, cells and their formats, merges and borders,
// shapes (single or as rows of buttons), sheet controls and page set-up.
// host/workbook.json, the default host workbook, is such a file; the
// layout format is described in host/README.md.
//
// Every sheet is protected with the given protection code and the list
// sheet options once it is built, unless its layout says "protect": false.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "platform/workbook/application.h"

namespace sb::workbook {

// Adds the workbook described by `layout` to the application and returns
// it; its "activeSheet" (or the first sheet) is selected. Throws
// WorkbookError naming the sheet at fault when the layout is malformed.
Workbook& LoadWorkbookLayout(Application& app, const nlohmann::json& layout,
                             std::string_view protection_code);
// The same from a file.
Workbook& LoadWorkbookFile(Application& app, const std::string& path,
                           std::string_view protection_code);

}  // namespace sb::workbook
