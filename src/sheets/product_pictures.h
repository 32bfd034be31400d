// Product pictures on a list sheet (the product list, and the stock lists
// that show pictures): each page row's picture as a linked picture shape in
// the picture column, anchored on a hyperlink to the same picture, rows
// tall enough to show it; and the plain row height when pictures are off.
#pragma once

#include <functional>
#include <string>

namespace sb::db { class Recordset; }
namespace sb::session { class Library; }
namespace sb::workbook { class Worksheet; }

namespace sb::sheets {

// Picture shapes are named "商品图片:" + product number + ".jpg".
inline constexpr const char* kPictureShapeMark = "商品图片";
inline constexpr double kPictureRowHeight = 50;
inline constexpr double kPlainRowHeight = 12;
inline constexpr double kPictureColumnWidth = 10;

// Deletes every product picture shape of the sheet (sheet unprotected).
void ClearProductPictures(workbook::Worksheet& ws);

// Rows 3 to 16000 back to the plain list height (sheet unprotected).
void PlainListRows(workbook::Worksheet& ws);

// The page written from row 3 gets its pictures: column `column` (1-based)
// is widened, rows 3 .. 2 + the page's rows get the picture height, and
// row i gets the picture of the product number in field `number_field`
// (0-based) at the place of its cell, named and linked as above. A row
// without a number (a summary row) or whose picture cannot be placed keeps
// no picture; `address(number)` gives a picture's address.
void PlaceProductPictures(session::Library& lib, workbook::Worksheet& ws,
                          const db::Recordset& page, int column, int number_field,
                          const std::function<std::string(const std::string&)>& address);

}  // namespace sb::sheets
