/*
 * Defines the product list sheet: a query over 商品信息 ordered by product number, plus write hooks.
 * The query gains an empty 图片 column only while the sheet's CheckBox1 is ticked. Before each write
 * the previous page's pictures are cleared, and after it one picture is placed per row.
 */
#include "masterdata/product_sheet.h"

#include "masterdata/categories.h"
#include "masterdata/pictures.h"
#include "platform/workbook/worksheet.h"
#include "session/library.h"
#include "sheets/list_sheet.h"
#include "sheets/product_pictures.h"

namespace sb::masterdata {

namespace {

constexpr const char* kColumns =
    " 商品名称, 商品类别, 拼音码,  (case when 禁用='True' THEN '√' ELSE null End) as 禁用, 单位, "
    "规格型号, 颜色, 商品条码, 最低库存, 最高库存, 预设进价, 预设售价, 生产厂家 , 备注";
constexpr int kPictureColumn = 4;  // D, beside the product number

// A sheet without a CheckBox1 control counts as pictures hidden.
bool PicturesShown(sheets::ListSheet& sheet) {
  workbook::SheetControl* box = sheet.Sheet().FindControl("CheckBox1");
  return box && box->Value();
}

}  // namespace

void DefineProductSheet(sheets::SheetDefinition& d) {
  d.category_shape = true;
  d.figure = sheets::PageFigure::kLastRow;
  d.refresh_time = true;
  d.list = [](sheets::ListSheet& sheet, const db::Condition&) {
    sheets::ListQuery q;
    q.from = db::Sql("商品信息");
    q.lead = {"ID"};
    // The null 图片 column only reserves an empty cell beside 商品编号 for the picture. It is left out
    // when pictures are hidden, so both layouts come from one query.
    q.columns = std::string("   商品编号, ") + (PicturesShown(sheet) ? " null as 图片," : "") + kColumns;
    q.order = {{"商品编号", false, true}, {"ID"}};
    return q;
  };
  d.before_write = [](sheets::ListSheet&, workbook::Worksheet& ws) {
    sheets::ClearProductPictures(ws);
  };
  d.after_write = [](sheets::ListSheet& sheet, workbook::Worksheet& ws, const db::Recordset& page) {
    if (!PicturesShown(sheet)) {
      sheets::PlainListRows(ws);
      return;
    }
    session::Library& lib = sheet.lib();
    sheets::PlaceProductPictures(lib, ws, page, kPictureColumn, page.FieldIndex("商品编号"),
                                 [&lib](const std::string& number) { return PictureFileUrl(lib, number); });
  };
}

void RegisterProductOperations() {
  sheets::RegisterOperation(7, "类别设置",
                            [](sheets::ListSheet& s) { s.lib().Shared<A2_商品类别>().Maintain(); });
}

}  // namespace sb::masterdata
