/*
 * Builds statement text with its bound parameters in placeholder order. Sql appends any fragment,
 * while Condition accepts only fragments that start with " and ", so a chain of them can follow an
 * existing restriction.
 */
#include "platform/db/sql.h"

#include <stdexcept>

namespace sb::db {

Sql& Sql::Add(std::string_view fragment, std::vector<Value> p) {
  text.append(fragment);
  for (auto& v : p) params.push_back(std::move(v));
  return *this;
}

Condition::Condition(std::string fragment, std::vector<Value> params) {
  And(std::move(fragment), std::move(params));
}

Condition& Condition::And(std::string fragment, std::vector<Value> params) {
  if (fragment.empty()) return *this;
  // rfind at position 0 is a prefix test; an empty fragment has already returned as a no-op.
  if (fragment.rfind(" and ", 0) != 0)
    throw std::invalid_argument("condition must begin with \" and \": " + fragment);
  sql_ += fragment;
  for (auto& v : params) params_.push_back(std::move(v));
  return *this;
}

Condition& Condition::Append(const Condition& other) {
  sql_ += other.sql_;
  params_.insert(params_.end(), other.params_.begin(), other.params_.end());
  return *this;
}

}  // namespace sb::db
