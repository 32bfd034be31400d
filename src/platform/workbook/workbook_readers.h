// The readers of the workbook formats (workbook_file.h hands them out by
// file extension).
#pragma once

#include <memory>

#include "platform/workbook/workbook_file.h"

namespace sb::workbook {

std::unique_ptr<WorkbookFileReader> MakeXlsxReader();  // liborcus
std::unique_ptr<WorkbookFileReader> MakeOdsReader();   // liborcus
std::unique_ptr<WorkbookFileReader> MakeXlsReader();   // libfreexl

}  // namespace sb::workbook
