// The error the workbook model raises where the spreadsheet host raises a
// run-time error: a protected sheet written, a wrong protection code, a
// sheet, shape or control that does not exist, a malformed address.
#pragma once

#include <stdexcept>
#include <string>

namespace sb::workbook {

class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sb::workbook
