#include "platform/text/number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace sb::text {

// Conversions go through <charconv>, which ignores the process locale: a
// locale with a decimal comma must not turn "3.5" into 3 or 3.5 into "3,5".

namespace {

// Val's reading: the value, and whether the number at the text's start lies
// beyond the range of a double.
double ReadVal(std::string_view s, bool* out_of_range) {
  if (out_of_range) *out_of_range = false;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  size_t end = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t ed = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++ed;
    if (ed > 0) end = j;
  }
  if (s[start] == '+') ++start;  // from_chars takes no plus sign
  double v = 0;
  auto r = std::from_chars(s.data() + start, s.data() + end, v);
  // Beyond the range of a double: 0 for a tiny magnitude, and 0 rather than
  // infinity for a huge one, which no quantity or amount can be.
  if (r.ec != std::errc()) {
    if (out_of_range) *out_of_range = r.ec == std::errc::result_out_of_range;
    return 0;
  }
  return v;
}

}  // namespace

double Val(std::string_view s) { return ReadVal(s, nullptr); }

bool ValOutOfRange(std::string_view s) {
  bool out = false;
  ReadVal(s, &out);
  return out;
}

std::string GeneralNumber(double v) {
  if (!std::isfinite(v)) return "0";
  if (v == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  if (s == "-0") return "0";
  // Trim trailing zeros of an exponent form's mantissa ("1.50000e+20").
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e);
    if (mant.find('.') != std::string::npos) {
      while (!mant.empty() && mant.back() == '0') mant.pop_back();
      if (!mant.empty() && mant.back() == '.') mant.pop_back();
    }
    for (auto& c : exp) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    s = mant + exp;
  }
  return s;
}

std::string NumberText(double v) { return GeneralNumber(v); }

std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  if (decimals < 0) decimals = 0;
  // The 15-significant-digit decimal value, as digits and a power of ten.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, 14);
  *r.ptr = '\0';
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  int exp10 = std::atoi(p + 1);  // value = 0.d1d2... * 10^(exp10+1)
  bool negative = std::signbit(v) && v != 0;
  // Position of the decimal point within `digits`: after exp10+1 digits.
  int point = exp10 + 1;
  // Pad so that the point lies inside and `decimals` digits follow it.
  while (point <= 0) {
    digits.insert(digits.begin(), '0');
    ++point;
  }
  while (static_cast<int>(digits.size()) < point + decimals + 1) digits.push_back('0');
  // Round half away from zero at point+decimals.
  size_t keep = static_cast<size_t>(point + decimals);
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    int k = static_cast<int>(keep) - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      digits.insert(digits.begin(), '1');
      ++point;
    }
  }
  std::string intpart = digits.substr(0, static_cast<size_t>(point));
  size_t nz = intpart.find_first_not_of('0');
  intpart = nz == std::string::npos ? "0" : intpart.substr(nz);
  std::string frac = digits.substr(static_cast<size_t>(point));
  bool all_zero = intpart == "0" && frac.find_first_not_of('0') == std::string::npos;
  std::string out = (negative && !all_zero) ? "-" : "";
  out += intpart;
  if (decimals > 0) out += "." + frac;
  return out;
}

std::string Format(double v, std::string_view format) {
  auto dot = format.find('.');
  if (dot == std::string_view::npos) return Fixed(v, 0);
  int decimals = 0;
  for (size_t i = dot + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
    ++decimals;
  return Fixed(v, decimals);
}

}  // namespace sb::text
