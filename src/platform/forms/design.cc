/*
 * Wraps one JSON design object, held by reference so it must outlive the reader, and records which
 * keys are read. Every typed getter goes through Raw, which marks the key as used; Finish then
 * reports all unmarked keys in one FormError. Also provides the UTF-8 cut and the date check that
 * the controls use.
 */
#include "platform/forms/design.h"

#include <cmath>

#include "platform/forms/control.h"

namespace sb::forms {

DesignReader::DesignReader(const nlohmann::json& object, std::string what)
    : object_(object), what_(std::move(what)) {
  // Rejecting a non-object here lets every lookup assume an object.
  if (!object_.is_object()) throw FormError(what_ + ": design must be an object");
}

bool DesignReader::Has(std::string_view key) const {
  // Has does not mark the key, so a key that is only tested and never read is still reported by
  // Finish.
  return object_.contains(std::string(key));
}

const nlohmann::json* DesignReader::Raw(std::string_view key) {
  auto it = object_.find(std::string(key));
  if (it == object_.end()) return nullptr;
  // The key is marked before callers check its type, so a wrongly typed key throws its own error
  // rather than being reported as unknown.
  used_.insert(std::string(key));
  return &*it;
}

std::string DesignReader::String(std::string_view key, std::string def) {
  const nlohmann::json* v = Raw(key);
  if (!v) return def;
  if (!v->is_string()) throw FormError(what_ + ": \"" + std::string(key) + "\" must be text");
  return v->get<std::string>();
}

double DesignReader::Number(std::string_view key, double def) {
  const nlohmann::json* v = Raw(key);
  if (!v) return def;
  if (!v->is_number()) throw FormError(what_ + ": \"" + std::string(key) + "\" must be a number");
  return v->get<double>();
}

int DesignReader::Int(std::string_view key, int def) {
  const nlohmann::json* v = Raw(key);
  if (!v) return def;
  // Integer-typed JSON only: both 3.0 and 3.5 are rejected.
  if (!v->is_number_integer())
    throw FormError(what_ + ": \"" + std::string(key) + "\" must be a whole number");
  return v->get<int>();
}

bool DesignReader::Bool(std::string_view key, bool def) {
  const nlohmann::json* v = Raw(key);
  if (!v) return def;
  if (!v->is_boolean()) throw FormError(what_ + ": \"" + std::string(key) + "\" must be true or false");
  return v->get<bool>();
}

const nlohmann::json& DesignReader::Array(std::string_view key) {
  // A missing key returns one shared static empty array, so callers can iterate without a null
  // check.
  static const nlohmann::json kEmpty = nlohmann::json::array();
  const nlohmann::json* v = Raw(key);
  if (!v) return kEmpty;
  if (!v->is_array()) throw FormError(what_ + ": \"" + std::string(key) + "\" must be a list");
  return *v;
}

void DesignReader::Finish() const {
  std::string unknown;
  // Unread keys are joined in the object's iteration order into a single message.
  for (const auto& [key, value] : object_.items()) {
    if (used_.count(key)) continue;
    if (!unknown.empty()) unknown += ", ";
    unknown += "\"" + key + "\"";
  }
  if (!unknown.empty()) throw FormError(what_ + ": unknown design keys " + unknown);
}

std::string Utf8Prefix(std::string_view s, size_t max) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Counts only lead bytes, not 10xxxxxx continuation bytes. For "aé" (61 C3 A9) with max 1, the
    // cut happens at byte 1, giving "a".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == max) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

bool IsDateText(std::string_view s) {
  // Checks the fixed layout first; digit checks and numbers follow only for 10-character text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  // Year 0000, month 00 and day 00 are rejected.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: a year divisible by 100 is leap only when also divisible by 400.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int max = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

}  // namespace sb::forms
