/*
 * Holds a fully read result with a cursor over its rows; a field read by name resolves the name to
 * an index, then reads that column of the current row, throwing at EOF.
 */
#include "platform/db/recordset.h"

#include <stdexcept>

namespace sb::db {

namespace {
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Adding 32 turns an ASCII capital into its small letter; any other byte, including those of
    // UTF-8 characters, is compared unchanged.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}
}  // namespace

Recordset::Recordset(std::vector<std::string> fields, std::vector<std::vector<Value>> rows)
    : open_(true), fields_(std::move(fields)), rows_(std::move(rows)) {}

void Recordset::Close() {
  open_ = false;
  fields_.clear();
  rows_.clear();
  pos_ = 0;
}

// An exact match wins: with fields Id and ID, looking up ID gives index 1.
int Recordset::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == name) return static_cast<int>(i);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (EqualsAsciiNoCase(fields_[i], name)) return static_cast<int>(i);
  return -1;
}

const Value& Recordset::Field(std::string_view name) const {
  int i = FieldIndex(name);
  if (i < 0) throw std::out_of_range("no field named " + std::string(name));
  return Field(i);
}

const Value& Recordset::Field(int i) const {
  if (Eof()) throw std::out_of_range("recordset is at EOF");
  return rows_[pos_].at(static_cast<size_t>(i));
}

}  // namespace sb::db
