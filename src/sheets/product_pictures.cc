/*
 * Lays product pictures over the page rows of a list sheet, one shape for each row that has a
 * number, and puts rows back to the plain height. Shapes are found again later by their name
 * prefix.
 */
#include "sheets/product_pictures.h"

#include <cmath>

#include "platform/db/recordset.h"
#include "platform/workbook/shape.h"
#include "platform/workbook/worksheet.h"
#include "session/library.h"

namespace sb::sheets {

void ClearProductPictures(workbook::Worksheet& ws) { ws.DeleteShapesLike(kPictureShapeMark); }

void PlainListRows(workbook::Worksheet& ws) { ws.Rows("3:16000").SetRowHeight(kPlainRowHeight); }

void PlaceProductPictures(session::Library& lib, workbook::Worksheet& ws,
                          const db::Recordset& page, int column, int number_field,
                          const std::function<std::string(const std::string&)>& address) {
  // The column is widened even when the page is empty.
  ws.Columns(column).SetColumnWidth(kPictureColumnWidth);
  const long rows = page.RecordCount();
  if (rows == 0) return;
  ws.Rows("3:" + std::to_string(2 + rows)).SetRowHeight(kPictureRowHeight);
  workbook::Range first = ws.Cells(3, column);
  const double left = first.Left(), top = first.Top(), width = first.Width();
  // Every picture takes the first cell's position and size, which works because all the rows were
  // just set to one height. Row i goes kPictureRowHeight * i below it, so i = 2 sits 100.5 lower.
  const double height = std::floor(first.Height());
  for (long i = 0; i < rows; ++i) {
    const std::string number = page.rows()[i][number_field].ToText();
    if (number.empty()) continue;
    // Each row's address, shape and link run inside their own lib.Try call.
    lib.Try([&] {
      const std::string url = address(number);
      workbook::Shape& picture =
          ws.AddPicture(url, left, top + kPictureRowHeight * static_cast<double>(i) + 0.5, width,
                        height);
      picture.SetName(std::string(kPictureShapeMark) + ":" + number + ".jpg");
      ws.AddHyperlink(picture, url);
    });
  }
}

}  // namespace sb::sheets
