// Colours and cell formats of the workbook model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sb::workbook {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// The host's RGB(r, g, b).
constexpr Rgb RGB(int r, int g, int b) {
  return Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}
// "#rrggbb".
std::string HexColor(Rgb c);
// Parses "#rrggbb"; nullopt when malformed.
std::optional<Rgb> ParseHexColor(const std::string& s);

enum class HAlign { kGeneral, kLeft, kCenter, kRight };
enum class VAlign { kCenter, kTop, kBottom };

// Format of one cell. Cells share styles through the sheet's style table.
struct CellStyle {
  std::string number_format;  // "" is General
  bool bold = false;
  double font_size = 0;       // 0: the sheet's default size
  bool border = false;        // continuous thin line on all four edges
  HAlign align = HAlign::kGeneral;
  VAlign valign = VAlign::kCenter;
  std::optional<Rgb> fill;
  std::optional<Rgb> font_color;
  bool wrap = false;
  bool operator==(const CellStyle&) const = default;
};

}  // namespace sb::workbook
