/*
 * Tests of the 仓库信息 list sheet, run for both database engines, driven through the shared SH_5
 * instance and through ListSheet objects built from Definition(5) and its variants. SetUp creates
 * two accounts, makes A001 and admin the current session, selects the sheet and runs CSH on the
 * shared instance. Each test seeds warehouses with AddWarehouses, calls the sheet's entry points,
 * then reads the outcome back from the 分页结果 and 当前页 controls and from the cell grid, whose header
 * sits on row 2 and whose data starts on row 3. The cases cover the paging table, page-number
 * clamping, row numbering, highlighting, bound conditions, failure handling, permissions, the
 * operation registry, printing, summary rows and the date dialog.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/navigation.h"
#include "session/permissions.h"
#include "sheets/date_dialog.h"
#include "sheets/sheet_classes.h"
#include "tests/support/library_fixture.h"
#include "tests/support/test_util.h"

namespace sb::sheets {
namespace {

// The current account; every expectation is about its rows only.
constexpr const char* kAccount = "A001";
// A second account seeded with the same warehouse names, so rows that leak across accounts change
// the figures the tests check.
constexpr const char* kOther = "B002";

class ListSheetTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The base fixture may skip the engine or fail while opening it; seeding on top of that would
    // only add noise.
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "砚台商贸");
    CreateAccount(kOther, "别家商贸");
    lib().AccountCode = kAccount;
    lib().UserName = "admin";
    ws().Select();
    // CSH runs once per test on the shared instance, so every test starts from the sheet's set-up
    // state.
    lib().Shared<SH_5>().CSH();
  }

  workbook::Worksheet& ws() { return Sheet("仓库信息"); }
  SH_5& sh() { return lib().Shared<SH_5>(); }

  // Warehouses "仓库1".."仓库n" of an account, with 负责人 from `heads`
  // (cycled; "" stores null).
  void AddWarehouses(int n, const std::string& account = kAccount,
                     const std::vector<std::string>& heads = {"张"}) {
    // One transaction for all inserts, so 120 rows do not cost 120 commits.
    db().InTransaction([&] {
      for (int i = 1; i <= n; ++i) {
        // Heads are cycled by index: with {"b", "", "a", "B", "c"}, warehouse 2 gets a null 负责人
        // and warehouse 6 gets "b" again.
        const std::string& h = heads[(i - 1) % heads.size()];
        db().Execute(db::Sql(
            "INSERT INTO 仓库信息 (仓库名称, 负责人, 默认仓库, 禁用, 授权码) VALUES (?, ?, ?, 'False', ?)",
            {account + "仓库" + std::to_string(i), h.empty() ? db::Value() : db::Value(h),
             i == 1 ? "True" : "False", account}));
      }
    });
  }
  std::string Text() { return ws().Controls("分页结果").DefaultValue(); }
  std::string Page() { return ws().Controls("当前页").DefaultValue(); }
  void SetPage(const std::string& p) { ws().Controls("当前页").SetDefaultValue(p); }
  // Column `col` from row 3 down to the first empty cell.
  std::vector<std::string> Column(int col) {
    std::vector<std::string> out;
    // Stops at the first empty cell, so a gap in the column ends the read; column 1 holds the ID
    // and column 2 the 序号.
    for (int r = 3; !ws().IsEmpty(r, col); ++r) out.push_back(ws().CellText(r, col));
    return out;
  }
  // Counts the rows shown by their ID cells, so summary rows, whose column 1 stays empty, are not
  // counted.
  int DataRows() { return static_cast<int>(Column(1).size()); }
};

// One definition of 仓库信息 with other flags, to run the engine with the
// variants other sheets have.
SheetDefinition Variant(bool reset_page, bool last_row_and_time) {
  // Starts from the real definition of sheet 5 and changes only the paging flags, so the engine
  // paths other sheets use run on this sheet's data.
  SheetDefinition d = Definition(5);
  d.reset_page = reset_page;
  if (last_row_and_time) {
    d.figure = PageFigure::kLastRow;
    d.refresh_time = true;
  }
  return d;
}

// After CSH the page-size box offers five sizes with 50 selected, and every shape of set kA is
// wired to Sheet5.An.
TEST_P(ListSheetTest, SetUpWiresShapesAndPageSizes) {
  const auto& combo = ws().Controls("每页数");
  EXPECT_EQ(combo.Items(), (std::vector<std::string>{"50", "100", "200", "400", "600"}));
  EXPECT_EQ(combo.Text(), "50");
  for (const std::string& name : ShapeNames(ShapeSet::kA))
    EXPECT_EQ(ws().Shapes(name).OnAction(), "Sheet5.An") << name;
}

// Every list sheet of the host workbook (a sheet with the paging controls)
// is registered, and the class the registry makes drives the sheet whose
// code name carries its number; the workbook offers every shape and control
// its set-up wires, and the main window's navigation selects it.
TEST_P(ListSheetTest, EveryRegisteredSheetSetsUpItsSheet) {
  std::set<std::string> registered;
  for (const SheetDefinition& def : AllDefinitions()) {
    SCOPED_TRACE(def.sheet);
    registered.insert(def.sheet);
    std::unique_ptr<ListSheet> sheet = MakeSheet(def.number, lib());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->definition().number, def.number);
    EXPECT_EQ(sheet->Sheet().CodeName(), "Sheet" + std::to_string(def.number));
    sheet->CSH();
    std::vector<std::string> names = ShapeNames(def.shapes);
    if (def.category_shape) names.push_back("类别设置");
    for (const std::string& name : names)
      EXPECT_EQ(sheet->Sheet().Shapes(name).OnAction(), "Sheet" + std::to_string(def.number) + ".An")
          << name;
    EXPECT_FALSE(def.opened_by.empty());
    for (const std::string& shape : def.opened_by) {
      std::optional<session::NavigationTarget> t = session::FindNavigationTarget(shape);
      ASSERT_TRUE(t.has_value()) << shape;
      EXPECT_EQ(t->target, def.sheet);
    }
  }
  // No definition carries number 3, so the registry has nothing to build for it.
  EXPECT_EQ(MakeSheet(3, lib()), nullptr);
  std::set<std::string> lists;
  // A sheet counts as a list sheet when it has a 分页结果 control; the registered set must match it
  // exactly, with none missing and none extra.
  for (const auto& s : lib().HostWorkbook().AllSheets())
    if (s->FindControl("分页结果")) lists.insert(s->Name());
  EXPECT_EQ(registered, lists);
  // Checked after every definition's CSH has run in the loop above.
  EXPECT_TRUE(Sheet("入库单统计表").Controls("OptionButton1").Value());
}

// One row of the paging table: the sheet starts on page_before, performs action, and must then
// show page_after, `shown` rows starting at first_number, and the paging text.
struct PagingCase {
  const char* name;
  int rows;
  const char* page_before;
  const char* action;   // 查询, Enter, or a paging name pressed after a first query
  bool reset_page;      // the sheet sets 当前页 back to 1 on a one-page list
  const char* page_after;
  int first_number;     // 序号 of the first row shown (0: no rows)
  int shown;
  const char* text;     // paging text (without the refresh time)
};

// Worked example: 101 rows at 50 a page give 3 pages, and the last page shows one row, numbered
// 101. Page 9 entered with Enter is brought back to 3, and a one-page list shows page 1 whether
// reset_page is set or not.
TEST_P(ListSheetTest, PagesAsTheTableSays) {
  const PagingCase cases[] = {
      {"empty list", 0, "1", "查询", false, "1", 0, 0, "共0条记录,第1页,共1页,当前记录0条"},
      {"empty list, reset", 0, "2", "查询", true, "1", 0, 0, "共0条记录,第1页,共1页,当前记录0条"},
      {"30 rows: one page", 30, "1", "查询", false, "1", 1, 30, "共30条记录,第1页,共1页,当前记录30条"},
      {"100 rows: two pages", 100, "2", "查询", false, "2", 51, 50, "共100条记录,第2页,共2页,当前记录50条"},
      {"101 rows: three pages", 101, "1", "尾页", false, "3", 101, 1, "共101条记录,第3页,共3页,当前记录1条"},
      {"上一页 on page 1", 101, "1", "上一页", false, "1", 1, 50, "共101条记录,第1页,共3页,当前记录50条"},
      {"下一页 on the last page", 100, "2", "下一页", false, "2", 51, 50, "共100条记录,第2页,共2页,当前记录50条"},
      {"下一页 in the middle", 101, "1", "下一页", false, "2", 51, 50, "共101条记录,第2页,共3页,当前记录50条"},
      {"首页", 101, "3", "首页", false, "1", 1, 50, "共101条记录,第1页,共3页,当前记录50条"},
      {"Enter past the last page", 101, "9", "Enter", false, "3", 101, 1, "共101条记录,第3页,共3页,当前记录1条"},
      {"page 3 of a one-page list: the last page", 30, "3", "查询", false, "1", 1, 30, "共30条记录,第1页,共1页,当前记录30条"},
      {"page 3 of a one-page list, reset", 30, "3", "查询", true, "1", 1, 30, "共30条记录,第1页,共1页,当前记录30条"},
  };
  // Each case runs with sort_whole_rows 0 and 20000, and the same table must hold for both
  // settings.
  for (int64_t sort_whole : {0, 20000})
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (sort_whole ? ", sorted whole" : ", along the order"));
    // Clears the table so that each case starts with exactly c.rows warehouses.
    db().Execute("DELETE FROM 仓库信息");
    AddWarehouses(c.rows);
    SheetDefinition def = Variant(c.reset_page, false);
    def.sort_whole_rows = sort_whole;
    // The condition makes the list a filtered one.
    db::Condition all = sort_whole ? db::Condition(" and ID > ?", {0}) : db::Condition();
    ListSheet sheet(lib(), def);
    std::string action = c.action;
    // Paging names act on a list already shown, so a first query on page 1 comes before the page
    // is set to page_before.
    if (action != "查询") {
      SetPage("1");
      sheet.查询(all);
    }
    SetPage(c.page_before);
    if (action == "查询") {
      sheet.查询(all);
    } else if (action == "Enter") {
      // Key code 13 is Enter; any other key is checked separately below.
      int16_t key = 13;
      sheet.当前页(key);
    } else {
      sheet.CZ(action);
    }
    EXPECT_EQ(Page(), c.page_after);
    EXPECT_EQ(DataRows(), c.shown);
    // first_number 0 marks an empty list, where row 3 has nothing to check.
    if (c.first_number) {
      EXPECT_EQ(ws().CellText(3, 2), std::to_string(c.first_number));
    }
    EXPECT_EQ(Text(), c.text);
    // After every action the sheet must end protected, with the header row still in place.
    EXPECT_TRUE(ws().IsProtected());
    EXPECT_EQ(ws().CellText(2, 1), "ID");
    EXPECT_EQ(ws().CellText(2, 2), "序号");
    EXPECT_EQ(ws().CellText(2, 7), "默认仓库");
  }
  // Checked once after all cases: no case may raise an error message.
  EXPECT_TRUE(ui().Errors().empty());
}

// The page box always shows the page shown: a number below 1 is page 1,
// past the last the last page, and a text that is no whole number is
// refused with the page left as it was.
TEST_P(ListSheetTest, PageNumbersThatAreNoPagesAreClampedOrRefused) {
  AddWarehouses(101);
  SetPage("2");
  sh().CZ("刷新");
  // Baseline for the table: page 2 of 3, showing 50 rows.
  ASSERT_EQ(Text(), "共101条记录,第2页,共3页,当前记录50条");
  const struct {
    const char* typed;
    const char* page;  // the box afterwards
    const char* text;  // "" : as before
    bool refused;
  } cases[] = {
      {"abc", "2", "", true},  {"1.5", "2", "", true},  {"2e", "2", "", true},
      {"0", "1", "共101条记录,第1页,共3页,当前记录50条", false},
      {"-2", "1", "共101条记录,第1页,共3页,当前记录50条", false},
      {"", "1", "共101条记录,第1页,共3页,当前记录50条", false},
      {"7", "3", "共101条记录,第3页,共3页,当前记录1条", false},
  };
  // Each case starts again from a refreshed page 2 and clears the messages, so only the prompt
  // caused by the typed value is counted.
  for (const auto& c : cases) {
    SetPage("2");
    sh().CZ("刷新");
    ui().ClearMessages();
    SetPage(c.typed);
    sh().CZ("刷新");
    EXPECT_EQ(Page(), c.page) << c.typed;
    // An empty text in the table means the page 2 text must remain.
    EXPECT_EQ(Text(), *c.text ? c.text : "共101条记录,第2页,共3页,当前记录50条") << c.typed;
    EXPECT_EQ(ui().Prompts(), c.refused ? std::vector<std::string>{"页码必须是1到总页数之间的整数！"}
                                        : std::vector<std::string>{})
        << c.typed;
    // A refused value keeps page 2's 50 rows; page 3 shows 101 - 2 × 50 = 1 row; page 1 shows 50.
    EXPECT_EQ(DataRows(), c.refused ? 50 : (std::string(c.page) == "3" ? 1 : 50)) << c.typed;
  }
}

// A search starts on page 1, whatever page the list showed.
TEST_P(ListSheetTest, ASearchStartsOnPageOne) {
  AddWarehouses(101);
  sh().查询();
  sh().CZ("尾页");
  ASSERT_EQ(Page(), "3");
  // The search runs while the list is on page 3; its single match must show on page 1 of 1.
  sh().Search(db::Condition(" and 仓库名称 = ?", {std::string(kAccount) + "仓库7"}));
  EXPECT_EQ(Page(), "1");
  EXPECT_EQ(Text(), "共1条记录,第1页,共1页,当前记录1条");
  EXPECT_EQ(Column(3), std::vector<std::string>{std::string(kAccount) + "仓库7"});
}

TEST_P(ListSheetTest, OtherKeysThanEnterDoNothing) {
  AddWarehouses(3);
  // 'a' is not Enter, so the box must stay as SetUp left it, with no paging text and no rows.
  int16_t key = 'a';
  sh().当前页(key);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(DataRows(), 0);
}

TEST_P(ListSheetTest, PagingTextWithLastRowFigureAndRefreshTime) {
  AddWarehouses(101);
  SheetDefinition def = Variant(true, true);
  ListSheet sheet(lib(), def);
  SetPage("3");
  sheet.查询();
  // With the last-row figure and the refresh flag, the refresh time follows the paging text after
  // two spaces.
  EXPECT_EQ(Text(), "共101条记录,第3页,共3页,当前记录1条  刷新时间：2026-12-12 09:00:00");
  // PageCount is read after the query and dereferenced; 101 rows at 50 a page give 3.
  EXPECT_EQ(*sheet.PageCount(), 3.0f);
}

TEST_P(ListSheetTest, RowsShowTheAccountsWarehousesWithTheirFlags) {
  AddWarehouses(2);
  // The five warehouses of kOther must not show up among A001's two.
  AddWarehouses(5, kOther);
  sh().查询();
  EXPECT_EQ(Column(3), (std::vector<std::string>{"A001仓库1", "A001仓库2"}));
  // Only warehouse 1 was stored as 默认仓库 'True', so only its row shows the tick.
  EXPECT_EQ(ws().CellText(3, 7), "√");   // 默认仓库
  EXPECT_EQ(ws().CellText(4, 7), "");
  EXPECT_EQ(ws().CellText(3, 8), "");    // 禁用 'False'
}

// 序号 is what ROW_NUMBER() over the order gives, ties broken by the ID,
// on every page, read forwards or backwards; nulls sort as the smallest.
TEST_P(ListSheetTest, NumbersRowsAsTheWindowFunctionWithTies) {
  // 120 rows cycling five heads give 24 rows each of "b", null, "a", "B" and "c", so almost every
  // 负责人 value is tied and the ID must decide the order.
  AddWarehouses(120, kAccount, {"b", "", "a", "B", "c"});
  for (int64_t sort_whole : {0, 20000})
  for (bool desc : {false, true}) {
    SCOPED_TRACE(std::string(desc ? "descending" : "ascending") +
                 (sort_whole ? ", sorted whole" : ", along the order"));
    SheetDefinition def = Definition(5);
    def.sort_whole_rows = sort_whole;
    // The condition makes the list a filtered one.
    db::Condition all = sort_whole ? db::Condition(" and ID > ?", {0}) : db::Condition();
    // A list ordered by 负责人, ascending or descending, then by ID, with only the 负责人 column after
    // the lead columns.
    def.list = [desc](ListSheet&, const db::Condition&) {
      ListQuery q;
      q.from = db::Sql("仓库信息");
      q.lead = {"ID"};
      q.columns = "负责人";
      q.order = {{"负责人", desc, true}, {"ID"}};
      return q;
    };
    // The reference ordering puts nulls first when ascending and last when descending; 序号 must
    // match ROW_NUMBER over exactly this ordering.
    std::string order = desc ? "负责人 DESC NULLS LAST, ID" : "负责人 ASC NULLS FIRST, ID";
    db::Recordset expected = db().Read(db::Sql(
        "SELECT ID, ROW_NUMBER() OVER (ORDER BY " + order + ") AS n FROM 仓库信息 WHERE 授权码 = ?",
        {kAccount}));
    std::map<std::string, std::string> number_of;
    // Maps each ID to the number the database gives it, so every row shown can be checked by its
    // ID.
    for (const auto& r : expected.rows()) number_of[r[0].ToText()] = r[1].ToText();

    ListSheet sheet(lib(), def);
    int seen = 0;
    // Three pages of 50 cover 50 + 50 + 20 = 120 rows; `seen` also checks that the numbering
    // continues across pages without gaps.
    for (const char* page : {"1", "2", "3"}) {
      SetPage(page);
      sheet.查询(all);
      std::vector<std::string> ids = Column(1), numbers = Column(2);
      for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(numbers[i], number_of[ids[i]]) << "ID " << ids[i];
        EXPECT_EQ(numbers[i], std::to_string(seen + 1));
        ++seen;
      }
    }
    EXPECT_EQ(seen, 120);
  }
}

TEST_P(ListSheetTest, HighlightCoversTheRowUpToTheLastHeader) {
  AddWarehouses(5);
  sh().查询();
  workbook::Shape& fk = ws().Shapes("FK");
  // The shape can only be moved while its sheet is unprotected; the sheet is then protected again
  // the way list sheets are.
  fk.Parent().Unprotect(lib().ProtectionCode());
  fk.SetGeometry(1, 2, 3, 4);
  ws().Protect(lib().ProtectionCode(), workbook::ListSheetProtection());
  // Rows 1 and 2 lie above the data, so the highlight must stay where it was placed.
  for (int32_t r : {1, 2}) {
    sh().FK(r);
    EXPECT_EQ(fk.Left(), 1);
    EXPECT_EQ(fk.Top(), 2);
  }
  // A data row moves the highlight to that row, from the left edge to the right edge of the last
  // header column, at the row's height.
  sh().FK(4);
  EXPECT_EQ(fk.Left(), 0);
  EXPECT_EQ(fk.Top(), ws().Cells(4, 1).Top());
  EXPECT_EQ(fk.Width(), ws().Cells(4, 10).Left());  // 9 header columns
  EXPECT_EQ(fk.Height(), ws().Cells(4, 1).Height());
  // The drawing objects must be protected again after the move.
  EXPECT_TRUE(ws().ProtectDrawingObjects());
}

// The suffix reaches the database as bound values only; an "or" in it
// cannot show another account's rows.
TEST_P(ListSheetTest, ConditionSuffixFiltersWithBoundValues) {
  AddWarehouses(3);
  // A name with a quote and a percent sign; it would break if it were pasted into the SQL text.
  const std::string odd = "O'Brien 100% 仓";
  db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES (?, ?)", {odd, kAccount}));
  // The same name under kOther, which must never show.
  db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES (?, ?)", {odd, kOther}));

  sh().查询(db::Condition(" and 仓库名称 = ?", {odd}));
  EXPECT_EQ(Column(3), std::vector<std::string>{odd});

  // LIKE with the bound pattern %'% matches only names that contain a quote, and only A001's such
  // name may match.
  sh().查询(db::Condition(" and 仓库名称 like ?", {"%'%"}));
  EXPECT_EQ(Column(3), std::vector<std::string>{odd});

  // Even with an "or" in the suffix, only A001's two matches come back: 2 rows, not 3.
  sh().查询(db::Condition(" and 仓库名称 = ? or 仓库名称 = ?", {"A001仓库2", odd}));
  EXPECT_EQ(Column(3), (std::vector<std::string>{"A001仓库2", odd}));
  EXPECT_EQ(Text(), "共2条记录,第1页,共1页,当前记录2条");

  // The engine's own calls drop the suffix.
  sh().CZ("刷新");
  // 3 seeded warehouses plus the odd name make 4 rows once the suffix is dropped.
  EXPECT_EQ(DataRows(), 4);
}

// A failing query leaves the sheet protected: a page number that is not
// one is refused before the sheet is touched; a failure while writing it
// protects it again.
TEST_P(ListSheetTest, FailuresLeaveTheSheetProtected) {
  AddWarehouses(3);
  sh().查询();
  // "abc" is not a page number, so the query must be refused and the 3 rows already shown must
  // stay.
  SetPage("abc");
  sh().查询();
  EXPECT_EQ(ui().Prompts(), std::vector<std::string>{"页码必须是1到总页数之间的整数！"});
  EXPECT_EQ(DataRows(), 3);
  EXPECT_TRUE(ws().IsProtected());

  SetPage("1");
  SheetDefinition def = Definition(5);
  // after_write throws once the rows have been written, which simulates a failure in the middle of
  // filling the sheet.
  def.after_write = [](ListSheet&, workbook::Worksheet&, const db::Recordset&) {
    throw std::runtime_error("picture server down");
  };
  ListSheet failing(lib(), def);
  // The exception reaches the caller, yet the sheet must end protected and the connection closed.
  EXPECT_THROW(failing.查询(), std::runtime_error);
  EXPECT_TRUE(ws().IsProtected());
  EXPECT_FALSE(lib().ConnectionOpen());
}

TEST_P(ListSheetTest, CloseSelectsTheMainWindow) {
  sh().CZ("关闭");
  EXPECT_EQ(ActiveSheetName(), "主窗口");
}

// The clerk's only grant is 仓库信息\新增, which covers none of the operations tried below.
TEST_P(ListSheetTest, OperationsNeedAPermissionRow) {
  AddWarehouses(60);
  long clerk = AddOperator(kAccount, "clerk", "pw");
  Grant(kAccount, clerk, "仓库信息\\新增");
  lib().UserName = "clerk";
  lib().UserId = std::to_string(clerk);

  sh().CZ("刷新");  // exempt
  EXPECT_EQ(DataRows(), 50);
  // Each operation must be refused with the no-permission prompt.
  for (const char* op : {"导出", "下一页", "删除"}) {
    ui().ClearMessages();
    sh().CZ(op);
    EXPECT_EQ(ui().Prompts(), std::vector<std::string>{session::kNoPermissionMessage}) << op;
  }
  // 下一页 was refused, so the page stays 1.
  EXPECT_EQ(Page(), "1");
  // The refused 导出 must not open a picker.
  EXPECT_TRUE(ui().Pickers().empty());
}

TEST_P(ListSheetTest, RegisteredOperationsRunUnknownOnesDoNothing) {
  int runs = 0;
  // Restores the registered 新增 operation when the test ends, so other tests see the registry as it
  // was.
  testing::AtScopeEnd restore([before = FindOperation(5, "新增")] {
    RegisterOperation(5, "新增", before);
  });
  RegisterOperation(5, "新增", [&](ListSheet& s) {
    // The operation receives the shared SH_5 instance, not a copy.
    EXPECT_EQ(&s, &sh());
    ++runs;
  });
  sh().CZ("新增");
  // An unregistered name must run nothing and show no message.
  sh().CZ("没有这个");
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(ui().Messages().empty());
}

TEST_P(ListSheetTest, PrintSetsTheAreaAndPreviews) {
  AddWarehouses(4);
  sh().查询();
  int previews = 0;
  app().SetPrintPreviewHook([&](workbook::Worksheet& s) {
    EXPECT_EQ(s.Name(), "仓库信息");
    ++previews;
  });
  sh().CZ("打印");
  EXPECT_EQ(previews, 1);
  // Header row 2 plus data rows 3 to 6 for the 4 warehouses, over columns A to J.
  EXPECT_EQ(ws().GetPageSetup().print_area, "A2:J6");
  // Neither a zoom nor a fit-to-pages height is set for the preview.
  EXPECT_FALSE(ws().GetPageSetup().zoom.has_value());
  EXPECT_FALSE(ws().GetPageSetup().fit_to_pages_tall.has_value());
}

// A list with summary rows: the page subtotal sums the page, the total the
// whole query; the last-row figure leaves them out.
TEST_P(ListSheetTest, SummaryRowsFollowThePage) {
  AddWarehouses(101);
  SheetDefinition def = Variant(true, true);
  def.list = [](ListSheet&, const db::Condition&) {
    ListQuery q;
    q.from = db::Sql("仓库信息");
    q.lead = {"ID"};
    q.columns = "仓库名称, ID AS 编号";
    q.order = {{"ID"}};
    // Summary indexes count from 0, so the labels go in field 2 (cell column 3) and sum(ID) in
    // field 3 (cell column 4).
    q.summary = Summary{2, "小计:", "总计:", {{3, "sum(ID)"}}};
    return q;
  };
  ListSheet sheet(lib(), def);
  SetPage("2");
  // ID > 1 leaves 100 rows, which gives 2 pages of 50.
  sheet.查询(db::Condition(" and ID > ?", {1}));
  db::Recordset ids = db().Read(db::Sql("SELECT ID FROM 仓库信息 ORDER BY ID"));
  int64_t page = 0, all = 0;
  // Starting at index 1 skips the smallest ID, as the condition does; page 2 holds sorted indexes
  // 51 to 100.
  for (size_t i = 1; i < ids.rows().size(); ++i) {
    all += ids.rows()[i][0].ToInt();
    if (i >= 51 && i <= 100) page += ids.rows()[i][0].ToInt();
  }
  // 50 data rows fill rows 3 to 52, so the subtotal lands on row 53 and the total on row 54.
  EXPECT_EQ(ws().CellText(53, 3), "小计:");
  EXPECT_EQ(ws().CellText(53, 4), std::to_string(page));
  EXPECT_EQ(ws().CellText(54, 3), "总计:");
  EXPECT_EQ(ws().CellText(54, 4), std::to_string(all));
  // The summary rows leave the ID column empty, so DataRows does not count them.
  EXPECT_TRUE(ws().IsEmpty(53, 1));
  // The last-row figure shows 100 rows and 50 on the page, leaving the two summary rows out.
  EXPECT_EQ(Text(), "共100条记录,第2页,共2页,当前记录50条  刷新时间：2026-12-12 09:00:00");
}

TEST_P(ListSheetTest, DateDialogKeepsTheClickedDate) {
  // The dialog must open on the date passed in; the handler then clicks a different date.
  ui().OnShow("日期选择", [](forms::Form& f) {
    EXPECT_EQ(f.MonthView("MonthView1").Value(), "2026-12-12");
    f.FireDateClick("MonthView1", "2026-11-30");
  });
  // dateF returns null, while the dialog keeps the clicked date, ends unloaded, and is the only
  // form shown.
  db::Value v = lib().Shared<SH_8>().dateF({2026, 12, 12, 0, 0, 0});
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(lib().Shared<日期选择>().PickedDate(), "2026-11-30");
  EXPECT_FALSE(lib().Shared<日期选择>().Loaded());
  EXPECT_EQ(ui().Shown(), std::vector<std::string>{"日期选择"});
  EXPECT_TRUE(ui().Errors().empty());
}

// Instantiates every TEST_P above for the engines the macro covers.
SB_BOTH_ENGINES(ListSheetTest);

}  // namespace
}  // namespace sb::sheets
