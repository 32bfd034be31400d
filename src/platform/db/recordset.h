// A materialised result: field names exactly as the statement spells them,
// every row in memory, so RecordCount is known at once (as the list sheets
// and the login rely on). Closed recordsets have no fields and no rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"

namespace sb::db {

class Recordset {
 public:
  Recordset() = default;
  Recordset(std::vector<std::string> fields, std::vector<std::vector<Value>> rows);

  bool IsOpen() const { return open_; }
  void Close();

  long RecordCount() const { return static_cast<long>(rows_.size()); }
  bool Eof() const { return pos_ >= rows_.size(); }
  bool Bof() const { return rows_.empty(); }
  void MoveNext() { if (pos_ < rows_.size()) ++pos_; }
  void MoveFirst() { pos_ = 0; }
  size_t position() const { return pos_; }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::string& FieldName(int i) const { return fields_.at(i); }
  const std::vector<std::string>& FieldNames() const { return fields_; }
  // Index of a field by name (ASCII case-insensitive, as the host's lookup),
  // -1 when absent.
  int FieldIndex(std::string_view name) const;

  // Field of the current row. Throws std::out_of_range at EOF or for an
  // unknown name.
  const Value& Field(std::string_view name) const;
  const Value& Field(int i) const;
  const Value& operator[](std::string_view name) const { return Field(name); }

  const std::vector<std::vector<Value>>& rows() const { return rows_; }

 private:
  bool open_ = false;
  std::vector<std::string> fields_;
  std::vector<std::vector<Value>> rows_;
  size_t pos_ = 0;
};

}  // namespace sb::db
