/*
 * Converts a Value to an integer, a real or text. Null gives 0 or "", text goes through text::Val,
 * and a real becomes an integer by truncation toward zero, clamped so that out-of-range values
 * saturate.
 */
#include "platform/db/value.h"

#include <cstdint>

#include "platform/text/number.h"

namespace sb::db {

namespace {
// Whole part of a real, clamped to the 64-bit range (NaN gives 0).
int64_t ClampToInt(double d) {
  if (!(d == d)) return 0;
  // A cast from a double outside the int64 range would be undefined, so such values saturate. For
  // example, 1e19 gives INT64_MAX, while -2.9 passes on to the cast and gives -2.
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}
}  // namespace

int64_t Value::ToInt() const {
  switch (kind()) {
    case Kind::kNull: return 0;
    case Kind::kInteger: return std::get<int64_t>(v_);
    case Kind::kReal: return ClampToInt(std::get<double>(v_));
    case Kind::kText: return ClampToInt(text::Val(std::get<std::string>(v_)));
  }
  return 0;
}

double Value::ToDouble() const {
  switch (kind()) {
    case Kind::kNull: return 0;
    case Kind::kInteger: return static_cast<double>(std::get<int64_t>(v_));
    case Kind::kReal: return std::get<double>(v_);
    case Kind::kText: return text::Val(std::get<std::string>(v_));
  }
  return 0;
}

std::string Value::ToText() const {
  switch (kind()) {
    case Kind::kNull: return "";
    case Kind::kInteger: return std::to_string(std::get<int64_t>(v_));
    case Kind::kReal: return text::GeneralNumber(std::get<double>(v_));
    case Kind::kText: return std::get<std::string>(v_);
  }
  return "";
}

}  // namespace sb::db
