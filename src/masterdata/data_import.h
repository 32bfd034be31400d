// Import of master records from a workbook file: the dialog Z_数据导入 reads
// the sheet "Sheet1" of a file the user uploads (.xlsx, .ods, .xls, .csv),
// checks its titles against the list sheet's field list, lists its rows,
// and imports them into the sheet's table: each row is checked (key given,
// not in the account yet, not repeated in the file), the regions, partner
// types and product categories the rows name that do not exist yet are
// created first, and all of it is written in one transaction. 试导入 runs
// every check and write and undoes them; 下载结果 hands back the file with
// each row's result beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "masterdata/conventions.h"
#include "platform/workbook/workbook_file.h"

namespace sb::masterdata {

// Results of a row.
inline constexpr const char* kKeyEmpty = "不能为空!";
inline constexpr const char* kKeyExists = "系统已存在!";
inline constexpr const char* kKeyRepeated = "信息重复!";
inline constexpr const char* kImported = "已导入";
inline constexpr const char* kImportable = "可导入";

// The rows of a file to import: the values of the fields, in field-list
// order, and where each row stands on the sheet (0-based).
struct ImportRows {
  std::vector<std::vector<std::string>> values;
  std::vector<long> sheet_rows;
};

// What an import did, or a dry run would do.
struct ImportOutcome {
  std::vector<std::string> results;  // per row: a reason, or kImported (dry run: kImportable)
  long inserted = 0;                 // rows written (dry run: that would be)
  std::vector<std::string> created;  // regions, types and categories created
  bool nothing_to_import = false;    // no row passed the checks: nothing written
  // A database error undid everything (the user has been told, kWriteFailed
  // and the error); rows that passed the checks have no result then.
  bool failed = false;
};

// Checks and writes `rows` into `table` (one of the five master tables) in
// one transaction on the library's shared connection; with `dry_run` the
// transaction is undone at the end. `fields` is the table's import field
// list. Throws std::invalid_argument for another table or field.
ImportOutcome ImportRecords(session::Library& lib, const std::string& table,
                            const std::vector<std::string>& fields, const ImportRows& rows,
                            bool dry_run);

// The import field list of each master table ("客户名称,联系人,...").
const std::string& ImportFieldList(const std::string& table);

class Z_数据导入 : public MasterDialog {
 public:
  explicit Z_数据导入(session::Library& lib);

  // Asks for the file, reads and checks it, lists its rows and shows the
  // dialog. `field_list` is the table's import field list.
  void 导入(const std::string& field_list, const std::string& table);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Run(bool dry_run);
  void DownloadResults();

  std::string table_;
  std::vector<std::string> fields_;
  std::string file_name_;
  std::string file_path_;
  ImportRows rows_;
  std::vector<std::string> results_;
};

// Registers 导入 on the five master-data sheets; safe to call repeatedly.
void RegisterDataImport();

}  // namespace sb::masterdata
