// Printing a document: the template sheet 默认打印模板 of the host workbook
// filled with the document's header, lines, totals and footer, protected,
// and shown in the host's print preview.
#pragma once

#include <string_view>

namespace sb::session { class Library; }

namespace sb::documents {

inline constexpr const char* kPrintTemplate = "默认打印模板";

// Prints document `number` (either kind). An empty number or one without
// rows is refused with a message and leaves the template as it was.
void PrintDocument(session::Library& lib, std::string_view number);

}  // namespace sb::documents
