// The printable page of a sheet's print preview: an HTML table of the print
// area (or the used area) with the sheet's column widths, merges, borders
// and cell formats, scaled to fit the width of one page of the paper the
// page set-up names (A4 by default). Every cell text is escaped.
#pragma once

#include <string>
#include <string_view>

#include "platform/workbook/worksheet.h"

namespace sb::host {

std::string PrintPageHtml(const workbook::Worksheet& sheet);

// Text made safe for HTML element content and attribute values.
std::string EscapeHtml(std::string_view text);

}  // namespace sb::host
