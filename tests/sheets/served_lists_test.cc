// What a list sheet serves, and to whom: every way into a list (set-up,
// refresh, paging, the page size, finding, export, print) checks the
// operator's grant for the sheet where the rows are read, and serves only
// the page sizes its box offers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session/permissions.h"
#include "sheets/sheet_classes.h"
#include "tests/support/library_fixture.h"

namespace sb::sheets {
namespace {

constexpr const char* kAccount = "A001";

class ServedListsTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "砚台商贸");
    db().InTransaction([&] {
      for (int i = 1; i <= 120; ++i)
        db().Execute(db::Sql(
            "INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES (?, 'False', 'False', ?)",
            {"仓库" + std::to_string(i), kAccount}));
    });
  }

  workbook::Worksheet& ws() { return Sheet("仓库信息"); }
  SH_5& sh() { return lib().Shared<SH_5>(); }
  int DataRows() {
    int n = 0;
    while (!ws().IsEmpty(3 + n, 1)) ++n;
    return n;
  }
  std::string LastPrompt() { return ui().Messages().empty() ? "" : ui().Messages().back().prompt; }
};

TEST_P(ServedListsTest, AnOperatorWithoutTheSheetsGrantGetsNoRowsAnyWay) {
  long clerk = AddOperator(kAccount, "clerk", "pw");
  Grant(kAccount, clerk, "客户信息");  // a grant for another sheet only
  ASSERT_TRUE(LoginAs(kAccount, "clerk", "pw"));
  ws().Select();
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"set-up", [&] { sh().CSH(); }},
      {"刷新", [&] { sh().CZ("刷新"); }},
      {"下一页", [&] { sh().CZ("下一页"); }},
      {"当前页", [&] { int16_t k = 13; sh().当前页(k); }},
      {"每页数", [&] { sh().每页数(); }},
      {"find", [&] { sh().查询(db::Condition(" and 仓库名称 like ?", {"%1%"})); }},
      {"导出", [&] { sh().CZ("导出"); }},
      {"打印", [&] { sh().CZ("打印"); }},
  };
  for (const auto& [name, way] : ways) {
    ui().ClearMessages();
    way();
    EXPECT_EQ(LastPrompt(), session::kNoPermissionMessage) << name;
    EXPECT_EQ(DataRows(), 0) << name;
    EXPECT_TRUE(sh().LastExport().empty()) << name;
  }

  // The grant opens the same list.
  Grant(kAccount, clerk, "仓库信息");
  ui().ClearMessages();
  sh().CZ("刷新");
  EXPECT_TRUE(ui().Messages().empty()) << LastPrompt();
  EXPECT_EQ(DataRows(), 50);
}

TEST_P(ServedListsTest, NobodyLoggedInGetsNoRowsWhateverTheLoginSheetHolds) {
  Sheet("登录").Controls("TextBox3").SetText(kAccount);
  sh().CZ("刷新");
  EXPECT_EQ(LastPrompt(), "超时未操作或者中途终止了程序,请重新登录！");
  EXPECT_EQ(DataRows(), 0);
  EXPECT_EQ(lib().AccountCode, "");
}

TEST_P(ServedListsTest, OnlyThePageSizesTheBoxOffersAreServed) {
  AddOperator(kAccount, "admin", "pw");
  ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
  ws().Select();
  sh().CSH();
  sh().CZ("刷新");
  ASSERT_EQ(DataRows(), 50);
  for (const char* size : {"1000000000", "49", "601", "51", "abc", "", "100.5", "-50"}) {
    ui().ClearMessages();
    ws().Controls("每页数").SetText(size);
    sh().每页数();
    EXPECT_EQ(LastPrompt(), "每页数只能是50、100、200、400或600！") << size;
    EXPECT_EQ(DataRows(), 50) << size;  // the page shown stays
    EXPECT_EQ(ws().Controls("每页数").Text(), "50") << size;
  }
  ws().Controls("每页数").SetText("600");
  ui().ClearMessages();
  sh().每页数();
  EXPECT_TRUE(ui().Messages().empty()) << LastPrompt();
  EXPECT_EQ(DataRows(), 120);
}

SB_BOTH_ENGINES(ServedListsTest);

}  // namespace
}  // namespace sb::sheets
