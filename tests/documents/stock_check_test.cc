/*
 * Checks the out-stock shortage test. FindShortages compares each line alone with the stock of the
 * document's warehouse, and ShortageText lists the short lines, last line first. When the switch
 * is on, saving an out-stock document asks whether to go on. The document is saved only on a yes;
 * in-stock documents are never checked.
 */
#include <gtest/gtest.h>

#include "documents/stock_check.h"
#include "tests/documents/fixture.h"

namespace sb::documents {
namespace {

using forms::MsgAnswer;
using StockCheckTest = DocumentTest;

TEST_P(StockCheckTest, EachLineIsComparedAloneWithTheStockOfTheDocumentsWarehouse) {
  SaveNew(Kind::kInStock, {L("P1", 5, 1)}, "总仓");
  SaveNew(Kind::kInStock, {L("P2", 10, 1)}, "分仓");
  struct Case {
    std::vector<Line> lines;
    const char* text;
  };
  // P1 has 5 in 总仓; P2 has stock only in 分仓, so 总仓 shows it as empty. P3 has none anywhere, and it
  // is listed before P1 because the lines go last first.
  const Case cases[] = {
      {{L("P1", 5, 1)}, ""},                  // equal passes
      {{L("p1", 5, 1)}, ""},                  // product numbers compare as the tables do
      {{L("P1", 3, 1), L("P1", 3, 1)}, ""},   // two lines of one product, each alone
      {{L("P1", 5.5, 1)}, "商品编号:P1库存(5)不足于出库！\r\n"},
      {{L("P2", 1, 1)}, "商品编号:P2库存()不足于出库！\r\n"},  // stock only in 分仓
      {{L("P1", 6, 1), L("P3", 1, 1)},
       "商品编号:P3库存()不足于出库！\r\n商品编号:P1库存(5)不足于出库！\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortageText(FindShortages(lib().SharedConnection(), kAccount, "总仓", c.lines)),
              c.text);
  }
  lib().CloseDatabase();
}

TEST_P(StockCheckTest, AShortOutStockDocumentIsSavedOnlyWhenTheUserGoesOn) {
  SaveNew(Kind::kInStock, {L("P1", 1, 1)});
  // Switch off: no question.
  SaveNew(Kind::kOutStock, {L("P1", 2, 1)});
  EXPECT_EQ(Said(), "");

  SetSwitch("出库数量大于库存数量给出提示", true);
  // After saving 1 in and 2 out of P1, its stock stands at 1 − 2 = −1.
  const std::string question = "商品编号:P1库存(-1)不足于出库！\r\n是否继续出库？";
  ui().QueueAnswer(MsgAnswer::kNo, question);
  Document d = NewDoc(Kind::kOutStock, {L("P1", 2, 1)});
  const Table before = Snapshot();
  EXPECT_EQ(Save(lib(), d, clock().Now()), SaveResult::kRefused);
  // A refused save writes nothing and keeps the document's number unassigned.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(d.header.number, kAutoNumber);
  ui().QueueAnswer(MsgAnswer::kYes, question);
  EXPECT_EQ(Save(lib(), d, clock().Now()), SaveResult::kSaved);
  ui().ClearMessages();
  // In-stock documents are not checked.
  SaveNew(Kind::kInStock, {L("P3", 1, 1)});
  EXPECT_EQ(Said(), "");
}

SB_BOTH_ENGINES(StockCheckTest);

}  // namespace
}  // namespace sb::documents
