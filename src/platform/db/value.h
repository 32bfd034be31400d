// A single database value: null, whole number, real number or text.
// Recordsets hold these; statements take them as bound parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sb::db {

class Value {
 public:
  enum class Kind { kNull, kInteger, kReal, kText };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : v_(static_cast<int64_t>(v)) {}
  Value(long v) : v_(static_cast<int64_t>(v)) {}
  Value(long long v) : v_(static_cast<int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }

  // Conversions in the host's manner: null is "" or 0; a text converts to the
  // number at its start (0 when it does not begin with one).
  int64_t ToInt() const;
  double ToDouble() const;
  // Text as a sheet cell shows it: whole numbers plainly, reals with at most
  // 15 significant digits and no trailing zeros, null as "".
  std::string ToText() const;

  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, int64_t, double, std::string> v_;
};

}  // namespace sb::db
