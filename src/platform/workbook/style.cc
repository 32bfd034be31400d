/*
 * Converts colours to and from "#rrggbb" text. Parsing accepts hex digits in either letter case
 * and returns nullopt for any other length or first character.
 */
#include "platform/workbook/style.h"

#include <cstdio>

namespace sb::workbook {

std::string HexColor(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

std::optional<Rgb> ParseHexColor(const std::string& s) {
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hex(s[i + 1]);
    if (v[i] < 0) return std::nullopt;
  }
  // Each pair of digits makes one channel, e.g. "1a" gives 1*16 + 10 = 26.
  return RGB(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
}

}  // namespace sb::workbook
