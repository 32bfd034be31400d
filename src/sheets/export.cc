/*
 * Writes every row of a list's remembered statement into a new .xlsx file. ReserveExportFile
 * claims a free file name, then ExportToWorkbook streams the header and rows from the shared
 * connection, optionally inserting a 序号 column and appending a totals row. It then closes the
 * shared recordset and database. Any failure after the name is reserved deletes that file before
 * the error travels on.
 */
#include "sheets/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "platform/forms/ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/xlsx_stream.h"
#include "session/library.h"

namespace sb::sheets {

std::string ReserveExportFile(const std::string& folder, const std::string& stem) {
  for (int n = 1;; ++n) {
    std::string file = stem + (n == 1 ? "" : "(" + std::to_string(n) + ")") + ".xlsx";
    std::string path = (std::filesystem::path(folder) / file).string();
    // O_EXCL makes creation fail with EEXIST when the name is taken, so checking and claiming are
    // one step and two exports in the same second cannot pick the same name; the empty file is
    // left for the writer.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name moves on to the next suffix; any other error, or a failure at the 10000th
    // name, gives up.
    if (errno != EEXIST || n >= 10000)
      throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
}

namespace {

// Removes the file of an export that failed part-way, so that no
// half-written workbook is left to be mistaken for a whole one.
void RemovePartFile(const std::string& path) {
  std::error_code ignored;  // a file that cannot be removed leaves the first error to report
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::string ExportToWorkbook(session::Library& lib, const ExportStatement& statement,
                             const std::string& name) {
  std::string folder = lib.ui().PickFolder("");
  if (folder.empty()) return "";

  std::string path = ReserveExportFile(folder, text::FormatStamp(lib.clock().Now()) + name);
  try {
    workbook::XlsxStreamWriter out;
    out.Open(path, name);
    const int at = statement.row_number_at;
    long long number = 0;
    std::vector<db::Value> line;
    bool full = false;
    lib.EnsureConnection();
    lib.SharedConnection().Stream(
        statement.rows,
        [&](const std::vector<std::string>& fields) {
          std::vector<std::string> names = fields;
          if (at >= 0) names.insert(names.begin() + at, "序号");
          out.WriteHeader(names);
        },
        [&](const std::vector<db::Value>& row) {
          if (at < 0) {
            full = !out.WriteRow(row);
          } else {
            // With row_number_at = 1, the fields [a, b] become [a, 序号, b] and the rows [x, y],
            // [x', y'] become [x, 1, y], [x', 2, y'].
            line.assign(row.begin(), row.begin() + at);
            line.emplace_back(++number);
            line.insert(line.end(), row.begin() + at, row.end());
            full = !out.WriteRow(line);
          }
          return !full;  // a full sheet ends the export, as pasting into it would
        });
    if (statement.totals && statement.summary && !full) {
      const Summary& s = *statement.summary;
      db::Recordset& t = lib.Read(*statement.totals);
      int width = 0;
      // The totals row is as wide as the farthest sum or label column: sums in fields 3 and 5 with
      // the label in field 0 give 6 cells.
      for (const Summary::Sum& sum : s.sums) width = std::max(width, sum.field + 1);
      std::vector<db::Value> row(std::max(width, s.label_field + 1));
      row.at(s.label_field) = s.total_label;
      for (size_t i = 0; i < s.sums.size(); ++i)
        if (!t.Eof()) row.at(s.sums[i].field) = t.Field(static_cast<int>(i));
      out.WriteRow(row);
    }
    lib.CloseRecordset();
    lib.CloseDatabase();
    out.Close();
  } catch (const session::OperationStopped&) {
    // The database could not be reached: the user has been told already.
    RemovePartFile(path);
    throw;
  } catch (const std::exception& e) {
    RemovePartFile(path);
    lib.CloseRecordset();
    lib.CloseDatabase();
    std::throw_with_nested(
        std::runtime_error("导出失败，未写完的文件已删除：" + path + "\n" + e.what()));
  } catch (...) {
    RemovePartFile(path);
    throw;
  }
  lib.ui().MsgBox(path + "导出成功！");
  return path;
}

}  // namespace sb::sheets
