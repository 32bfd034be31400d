// Numbers as the spreadsheet host reads and shows them.
#pragma once

#include <string>
#include <string_view>

namespace sb::text {

// Numeric value of a text: the number at its start (leading blanks skipped,
// optional sign, digits, optional fraction and exponent), 0 when the text
// does not begin with one. "12abc" -> 12, "abc" -> 0, " 3.5" -> 3.5.
double Val(std::string_view s);
// Whether the number at the text's start is beyond the range of a double
// ("1e999", but also "1e-999"); Val reads such a text as 0, so a field that
// stores the number refuses it instead.
bool ValOutOfRange(std::string_view s);

// A number as a General cell shows it: at most 15 significant digits, no
// trailing zeros, no exponent for ordinary magnitudes. 0.1+0.2 -> "0.3".
std::string GeneralNumber(double v);

// Decimal text with at most 15 significant digits, for numbers that travel
// as text (same as GeneralNumber today).
std::string NumberText(double v);

// Formats with a fixed number of decimals, rounding half away from zero on
// the 15-significant-digit decimal value: Fixed(1.005, 2) -> "1.01",
// Fixed(0.125, 2) -> "0.13". Format(v, "0.00") is Fixed(v, 2).
std::string Fixed(double v, int decimals);
std::string Format(double v, std::string_view format);

}  // namespace sb::text
