// Reads one object of a form design (JSON), remembering which keys were
// read so that keys nobody reads can be reported as errors.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/text/utf.h"

namespace sb::forms {

class DesignReader {
 public:
  // `what` names the object in error messages ("control TextBox1").
  DesignReader(const nlohmann::json& object, std::string what);

  bool Has(std::string_view key) const;
  // Typed values; a missing key gives the default, a wrong type throws
  // FormError.
  std::string String(std::string_view key, std::string def = "");
  double Number(std::string_view key, double def = 0);
  int Int(std::string_view key, int def = 0);
  bool Bool(std::string_view key, bool def = false);
  // The raw value of a key (null pointer when absent), marked as read.
  const nlohmann::json* Raw(std::string_view key);
  // A key whose value must be an array (empty when absent).
  const nlohmann::json& Array(std::string_view key);

  const std::string& what() const { return what_; }

  // Throws FormError naming every key that was never read.
  void Finish() const;

 private:
  const nlohmann::json& object_;
  std::string what_;
  std::set<std::string, std::less<>> used_;
};

// Counts the characters (code points) of UTF-8 text, and cuts it to at most
// `max` characters without splitting one.
using text::Utf8Length;
std::string Utf8Prefix(std::string_view s, size_t max);

// True for a real calendar date written "YYYY-MM-DD".
bool IsDateText(std::string_view s);

}  // namespace sb::forms
