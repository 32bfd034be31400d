// Statements with bound parameters. A statement's text uses "?" for each
// parameter, on both engines; no value is ever spliced into the text.
#pragma once

#include <string>
#include <vector>

#include "platform/db/value.h"

namespace sb::db {

// One statement and its parameters, in placeholder order.
struct Sql {
  Sql() = default;
  Sql(std::string t) : text(std::move(t)) {}
  Sql(const char* t) : text(t) {}
  Sql(std::string t, std::vector<Value> p) : text(std::move(t)), params(std::move(p)) {}

  // Appends a fragment with its own parameters.
  Sql& Add(std::string_view fragment, std::vector<Value> p = {});

  std::string text;
  std::vector<Value> params;
};

// A condition suffix: zero or more conditions, each beginning with " and ",
// with their parameters. Find and query dialogs build one; a list sheet's
// query appends it right after the account restriction.
class Condition {
 public:
  Condition() = default;
  // `fragment` must begin with " and " (checked).
  Condition(std::string fragment, std::vector<Value> params = {});

  // Appends another condition (" and ..." fragment) and its parameters.
  Condition& And(std::string fragment, std::vector<Value> params = {});
  Condition& Append(const Condition& other);

  bool empty() const { return sql_.empty(); }
  const std::string& sql() const { return sql_; }
  const std::vector<Value>& params() const { return params_; }

 private:
  std::string sql_;
  std::vector<Value> params_;
};

}  // namespace sb::db
