// The product list sheet (SH_7, 商品信息): the list by product number, with
// or without pictures (the sheet's check box CheckBox1), the pictures
// placed at their rows, and 类别设置. masterdata registers it with the
// other master-data sheets (master_sheets.cc), which adds 新增, 修改, 删除
// and 查询 the same way for all of them.
#pragma once

#include "sheets/sheet_definition.h"

namespace sb::masterdata {

// The product sheet's own parts of its definition: list, order, hooks.
void DefineProductSheet(sheets::SheetDefinition& d);
// 类别设置: the category dialog in its maintenance layout.
void RegisterProductOperations();

}  // namespace sb::masterdata
