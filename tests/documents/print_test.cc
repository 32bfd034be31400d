/*
 * Prints stored documents onto the print template sheet and checks every filled cell, the merges,
 * borders and protection, and that a later, shorter print clears what the longer one left below
 * it. A preview hook counts each print that gets as far as preview. It also checks that a missing
 * or unknown number only brings a prompt and leaves the template untouched.
 */
#include <gtest/gtest.h>

#include "documents/print.h"
#include "platform/workbook/application.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/worksheet.h"
#include "tests/documents/fixture.h"

namespace sb::documents {
namespace {

using PrintTest = DocumentTest;

TEST_P(PrintTest, ThreeLinesFillTheTemplateWithTotalsRemarkFooterMergesAndBorders) {
  db().Execute(db::Sql("INSERT INTO 供应商信息 (供应商名称, 联系电话, 授权码) VALUES ('供应商甲', '010-1', ?)",
                       {kAccount}));
  db().Execute(db::Sql("INSERT INTO 客户信息 (客户名称, 联系电话, 授权码) VALUES ('客户乙', '020-2', ?)",
                       {kAccount}));
  // Lines adding up to 123456.78.
  Document in = SaveNew(Kind::kInStock, {L("P1", 1, 100000.5), L("P2", 2, 11728.14), L("P3", 1, 0)});
  int previews = 0;
  // The hook also checks that the preview is of the template sheet itself, so `previews` counts
  // only template previews.
  app().SetPrintPreviewHook([&](workbook::Worksheet& s) {
    EXPECT_EQ(s.Name(), kPrintTemplate);
    ++previews;
  });
  PrintDocument(lib(), in.header.number);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(Said(), "");
  workbook::Worksheet& t = Sheet(kPrintTemplate);
  auto text = [&](const char* at) { return t.Range(at).Text(); };
  EXPECT_EQ(text("B1"), "测试公司");
  EXPECT_EQ(text("B2"), "采购入库");
  EXPECT_EQ(text("D3"), "供应商甲");
  EXPECT_EQ(text("D4"), "010-1");
  EXPECT_EQ(text("I4"), "总仓");
  EXPECT_EQ(text("M3"), in.header.number);
  EXPECT_EQ(text("M4"), "2026-12-12");
  // Lines as stored: the last grid line first.
  const char* rows[][4] = {{"B6", "1", "C6", "P3"}, {"B7", "2", "C7", "P2"}, {"B8", "3", "C8", "P1"}};
  for (const auto& r : rows) {
    EXPECT_EQ(text(r[0]), r[1]);
    EXPECT_EQ(text(r[2]), r[3]);
  }
  EXPECT_EQ(text("D8"), "甲");
  EXPECT_EQ(text("H7"), "2");
  // The P2 line: 2 × 11728.14 = 23456.28.
  EXPECT_EQ(text("L7"), "23456.28");
  EXPECT_EQ(text("B9"), "合计：");
  EXPECT_EQ(text("H9"), "4");
  // The amounts add to 100000.5 + 23456.28 + 0 = 123456.78, and H9 holds the quantities, 1 + 2 + 1
  // = 4.
  EXPECT_EQ(text("L9"), "123456.78");
  EXPECT_EQ(text("B10"), "单据批注：");
  EXPECT_EQ(text("D10"), "备注");
  EXPECT_EQ(text("C11"), "制单人：admin");
  EXPECT_EQ(text("H11"), "打印时间：2026-12-12 09:00:00");
  // Each range must be exactly one merge area, found from its top-left cell.
  for (const char* m : {"B9:G9", "I9:K9", "B10:C10", "D10:M10"}) {
    workbook::Area a = t.Range(m).area();
    EXPECT_EQ(t.MergeAreaOf(a.first_row, a.first_col), a) << m;
  }
  // The bordered block runs from row 5 through the remark row 10 and from column B to M; the
  // footer row 11 stays unbordered.
  for (int row = 5; row <= 10; ++row)
    for (int col = 2; col <= 13; ++col) EXPECT_TRUE(t.CellStyleAt(row, col).border) << row << "," << col;
  EXPECT_FALSE(t.CellStyleAt(11, 3).border);
  EXPECT_TRUE(t.IsProtected());
  EXPECT_TRUE(t.Protection().allow_filtering);
  EXPECT_FALSE(t.Protection().scenarios);

  // A second, shorter print leaves nothing of the first below it.
  Document out = SaveNew(Kind::kOutStock, {L("P1", 1, 12345.67)});
  PrintDocument(lib(), out.header.number);
  EXPECT_EQ(text("D4"), "020-2");
  // With one line at row 6, totals move up to row 7 and the footer to row 9. So rows 10 and 11
  // from the first print must be emptied, and row 9 must lose its merge and border.
  EXPECT_EQ(text("B7"), "合计：");
  EXPECT_EQ(text("L7"), "12345.67");
  EXPECT_EQ(text("C9"), "制单人：admin");
  EXPECT_TRUE(t.IsEmpty(10, 2));
  EXPECT_TRUE(t.IsEmpty(11, 3));
  EXPECT_FALSE(t.MergeAreaOf(9, 2));
  EXPECT_FALSE(t.CellStyleAt(9, 2).border);
  EXPECT_EQ(previews, 2);
}

TEST_P(PrintTest, NoNumberOrAnUnknownOneIsRefusedAndLeavesTheTemplate) {
  int previews = 0;
  app().SetPrintPreviewHook([&](workbook::Worksheet&) { ++previews; });
  workbook::Worksheet& t = Sheet(kPrintTemplate);
  PrintDocument(lib(), "");
  EXPECT_EQ(Said(), "请选择需要打印的单据！|");
  PrintDocument(lib(), "CG000000999");
  EXPECT_EQ(Said(), "单据编号:CG000000999不存在！请刷新检查。|");
  EXPECT_EQ(previews, 0);
  // D3 would hold the partner, so an empty D3 shows the template was never filled.
  EXPECT_TRUE(t.IsEmpty(3, 4));
  EXPECT_TRUE(t.IsProtected());
}

SB_BOTH_ENGINES(PrintTest);

}  // namespace
}  // namespace sb::documents
