// The few SQL differences between the two engines. Everything else is
// written once in the SQL both engines accept.
#pragma once

#include <string>

namespace sb::db {

enum class Engine { kSqlite, kPostgres };

const char* EngineName(Engine e);  // "sqlite" / "postgres"

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual Engine engine() const = 0;

  // Expression giving the date part of a date/date-time expression, to be
  // compared with a "YYYY-MM-DD" parameter.
  virtual std::string DateOf(const std::string& expr) const = 0;
  // Condition: the date expression lies in the current calendar month.
  virtual std::string InCurrentMonth(const std::string& expr) const = 0;
  // Expression for a parameter bound as "YYYY-MM-DD" text used as a date.
  virtual std::string DateParam() const = 0;
  // Paging suffix: " LIMIT ? OFFSET ?" on both engines today.
  virtual std::string LimitOffset() const { return " LIMIT ? OFFSET ?"; }
};

const Dialect& DialectFor(Engine e);

}  // namespace sb::db
