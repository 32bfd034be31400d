// Legacy .xls (BIFF) through libfreexl, which hands out texts in UTF-8 and
// dates as "YYYY-MM-DD" texts.
#include <freexl.h>

#include <string>

#include "platform/text/number.h"
#include "platform/workbook/workbook_readers.h"

namespace sb::workbook {

namespace {

class Handle {
 public:
  ~Handle() {
    if (h_) freexl_close(h_);
  }
  const void* h_ = nullptr;
};

class XlsReader : public WorkbookFileReader {
 public:
  WorkbookValues Read(const std::string& path, const ReadOptions& options) override {
    Handle file;
    int rc = freexl_open(path.c_str(), &file.h_);
    if (rc != FREEXL_OK) {
      if (rc == FREEXL_FILE_NOT_FOUND) throw WorkbookFileError("文件无法打开");
      throw WorkbookFileError("文件内容不是有效的 .xls 工作簿（错误码 " + std::to_string(rc) + "）");
    }
    unsigned int info = 0;
    if (freexl_get_info(file.h_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
      throw WorkbookFileError("文件设有密码，无法读取");
    unsigned int sheets = 0;
    Check(freexl_get_info(file.h_, FREEXL_BIFF_SHEET_COUNT, &sheets));
    SheetCollector out(options);
    for (unsigned short s = 0; s < sheets; ++s) {
      const char* name = nullptr;
      Check(freexl_get_worksheet_name(file.h_, s, &name));
      const size_t index = out.AddSheet(name ? name : "");
      Check(freexl_select_active_worksheet(file.h_, s));
      unsigned int rows = 0;
      unsigned short cols = 0;
      Check(freexl_worksheet_dimensions(file.h_, &rows, &cols));
      for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < cols; ++c) {
          FreeXL_CellValue v;
          Check(freexl_get_cell_value(file.h_, r, c, &v));
          out.Set(index, r, c, ValueOf(v));
        }
    }
    return out.Take();
  }

 private:
  static void Check(int rc) {
    if (rc != FREEXL_OK)
      throw WorkbookFileError("文件已损坏，无法读取（错误码 " + std::to_string(rc) + "）");
  }

  static CellValue ValueOf(const FreeXL_CellValue& v) {
    switch (v.type) {
      case FREEXL_CELL_INT:
        return {text::GeneralNumber(v.value.int_value), static_cast<double>(v.value.int_value)};
      case FREEXL_CELL_DOUBLE:
        return {text::GeneralNumber(v.value.double_value), v.value.double_value};
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        return {v.value.text_value ? v.value.text_value : "", std::nullopt};
      default:
        return {};
    }
  }
};

}  // namespace

std::unique_ptr<WorkbookFileReader> MakeXlsReader() { return std::make_unique<XlsReader>(); }

}  // namespace sb::workbook
