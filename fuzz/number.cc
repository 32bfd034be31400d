// The numeric value of a text (what quantity, price and page fields read)
// and the texts numbers are shown as: Val never yields infinity or NaN, an
// out-of-range number reads as 0, and a shown number reads back as itself
// to the digits it shows.
#include <cmath>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/text/number.h"

namespace {

using sb::fuzz::Check;

bool IsFixedText(const std::string& s, int decimals) {
  size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (decimals == 0) return i == s.size();
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  size_t frac = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac;
  return i == s.size() && frac == static_cast<size_t>(decimals);
}

// Within the 15 significant digits the texts keep.
bool Close(double a, double b, double slack) {
  return std::fabs(a - b) <= slack + std::fabs(b) * 1e-14;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = sb::fuzz::AsText(data, size);
  const double v = sb::text::Val(text);
  Check(std::isfinite(v), "Val is finite");
  if (sb::text::ValOutOfRange(text)) Check(v == 0, "an out-of-range number reads as 0");

  const std::string shown = sb::text::GeneralNumber(v);
  const double back = sb::text::Val(shown);
  Check(Close(back, v, 0), "a General number reads back as itself");
  Check(sb::text::GeneralNumber(back) == shown, "a General number shows the same again");
  Check(sb::text::NumberText(v) == shown, "NumberText is the General form");

  for (int decimals = 0; decimals <= 4; ++decimals) {
    const std::string fixed = sb::text::Fixed(v, decimals);
    Check(IsFixedText(fixed, decimals), "Fixed writes digits, a point and the decimals");
    Check(Close(sb::text::Val(fixed), v, 0.5 * std::pow(10.0, -decimals)),
          "Fixed is within half a unit of its last decimal");
    const std::string negated = sb::text::Fixed(-v, decimals);
    Check(negated == fixed || negated == "-" + fixed || fixed == "-" + negated,
          "Fixed rounds half away from zero on both sides");
  }
  Check(sb::text::Format(v, "0.00") == sb::text::Fixed(v, 2), "Format 0.00 is Fixed 2");
  Check(sb::text::Format(v, "0") == sb::text::Fixed(v, 0), "Format 0 is Fixed 0");
  return 0;
}
