/*
 * Tests the permission catalogue and the three checks (navigation, sheet operation and entry
 * toolbar) against grants stored in 权限设置. The catalogue test walks the flat list, keeping the last
 * top-level key. From that key it checks that each child directly follows its parent and that each
 * child's path is the parent's caption, a backslash, then its own caption. The fixture creates two
 * accounts and three operators; SignIn sets the session fields directly instead of logging in.
 * Every refusal is expected to show as exactly one exclamation message with the no-permission
 * text, and every check to leave the shared recordset closed.
 */
#include "session/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "session/library.h"
#include "tests/support/library_fixture.h"

namespace sb::session {
namespace {

using forms::MsgIcon;

// Linear search by key. It throws out_of_range so that an unknown key fails the test instead of
// yielding an invalid reference.
const PermissionEntry& Entry(const std::string& key) {
  for (const PermissionEntry& e : PermissionCatalogue())
    if (e.key == key) return e;
  throw std::out_of_range("no catalogue entry " + key);
}

TEST(PermissionCatalogueTest, TreeOrderCountsAndPaths) {
  const auto& cat = PermissionCatalogue();
  std::vector<std::string> tops;
  int children = 0;
  std::string parent;
  for (const PermissionEntry& e : cat) {
    if (e.level == 0) {
      tops.push_back(e.key);
      // parent holds the latest top-level key. Because children must come right after it,
      // comparing each child's parent_key with it checks both the link and the order.
      parent = e.key;
      EXPECT_EQ(e.path, e.caption);
      EXPECT_EQ(e.parent_key, "");
    } else {
      ++children;
      // Children follow their parent directly.
      EXPECT_EQ(e.parent_key, parent) << e.key;
      EXPECT_EQ(e.path, Entry(parent).caption + "\\" + e.caption);
    }
  }
  // The order is the catalogue's, not numeric: A17 sits between A9 and A10, and A18 comes after
  // A16.
  EXPECT_EQ(tops, (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8",
                                            "A9", "A17", "A10", "A11", "A12", "A13", "A14",
                                            "A15", "A16", "A18", "A19", "A20", "A21", "A22",
                                            "A23"}));
  // Counts the level-nonzero entries.
  EXPECT_EQ(children, 47);

  std::set<std::string> keys;
  // insert returns false on a duplicate, so each repeated key fails with its own name.
  for (const PermissionEntry& e : cat) EXPECT_TRUE(keys.insert(e.key).second) << e.key;

  EXPECT_EQ(Entry("A56").path, "商品信息\\类别设置");
  EXPECT_EQ(Entry("A128").path, "入库单据\\导出");
  EXPECT_EQ(Entry("A175").path, "仓库信息\\导出");
  EXPECT_EQ(Entry("A136").path, "出库单据\\反审");
  // A9 repeats A6: the same captions, hence the same paths.
  EXPECT_EQ(Entry("A9").path, Entry("A6").path);
  // For i = 1..5, A9i must have the same path as A6i, e.g. A91 and A61.
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(Entry("A9" + std::to_string(i)).path, Entry("A6" + std::to_string(i)).path);
}

class PermissionsTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount("ACC1", "一号公司");
    CreateAccount("ACC2", "二号公司");
    admin_ = AddOperator("ACC1", "admin", "pw-admin");
    clerk_ = AddOperator("ACC1", "clerk", "pw-clerk");
    other_ = AddOperator("ACC1", "other", "pw-other");
  }

  // The operator's session as login leaves it, on the main window.
  void SignIn(const std::string& name, long id) {
    // Sets the fields a login leaves behind, so each case starts from a known operator.
    lib().AccountCode = "ACC1";
    lib().UserName = name;
    lib().UserId = std::to_string(id);
    // The checks run with 主窗口 active, as they would after a real login.
    Sheet("主窗口").Select();
  }

  // Each refusal must also carry the exclamation icon. Other messages are not counted here, but
  // the callers' size checks catch them.
  int Refusals() {
    int n = 0;
    for (const auto& m : ui().Messages()) {
      if (m.prompt == kNoPermissionMessage) {
        EXPECT_EQ(m.icon, MsgIcon::kExclamation);
        ++n;
      }
    }
    return n;
  }

  long admin_ = 0, clerk_ = 0, other_ = 0;
};

// Selects which check a case calls: CheckNavigation, CheckSheetOperation or CheckEntryToolbar.
enum class Form { kNavigation, kSheet, kEntry };

struct Case {
  const char* label;
  std::vector<std::string> grants;  // the clerk's granted paths
  Form form;
  std::string sheet;  // sheet behind the operation (sheet and entry forms)
  std::string name;   // navigation target, operation or toolbar key
  bool passes;
};

TEST_P(PermissionsTest, OperatorMatrix) {
  // The cases show how grants are matched. The sheet and the operation must appear in one granted
  // path. 刷新, 查询 and 关闭 pass on a sheet with any grant for it, but paging does not. A shape name
  // contained in a granted caption passes navigation. On the entry toolbar only 保存 and 关闭 need no
  // grant.
  const std::vector<Case> cases = {
      // A granted child passes its parent's navigation check.
      {"child opens parent", {"仓库信息\\新增"}, Form::kNavigation, "", "仓库信息", true},
      {"child adds", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "新增", true},
      {"child refreshes", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "刷新", true},
      {"child queries", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "查询", true},
      {"child closes", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "关闭", true},
      {"child no edit", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "修改", false},
      {"child no delete", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "删除", false},
      {"child no export", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "导出", false},
      {"child no paging", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "下一页", false},
      {"child no other sheet", {"仓库信息\\新增"}, Form::kNavigation, "", "商品信息", false},
      {"child no other sheet op", {"仓库信息\\新增"}, Form::kSheet, "客户信息", "新增", false},
      // Substring matching on longer captions.
      {"type opens documents", {"入库单据类型"}, Form::kNavigation, "", "入库单据", true},
      {"type adds no document", {"入库单据类型"}, Form::kSheet, "入库单据", "新增", false},
      {"type refreshes documents", {"入库单据类型"}, Form::kSheet, "入库单据", "刷新", true},
      {"short shape name", {"入库明细"}, Form::kNavigation, "", "入库明", true},
      {"short report name", {"库存出入明细报表"}, Form::kNavigation, "", "库存出入明细", true},
      {"no path names it", {"入库单据\\打印"}, Form::kNavigation, "", "每日商品出库统计", false},
      {"accounts sheet", {"系统设置"}, Form::kNavigation, "", "结算账户", false},
      {"documents print", {"入库单据\\打印"}, Form::kSheet, "入库单据", "打印", true},
      {"documents no paging", {"入库单据\\打印"}, Form::kSheet, "入库单据", "首页", false},
      // Both names in one path, not spread over two.
      {"names in two paths", {"仓库信息", "客户信息\\删除"}, Form::kSheet, "仓库信息", "删除", false},
      // A9's entry grants what A6's does.
      {"A9 adds employees", {Entry("A91").path}, Form::kSheet, "员工信息", "新增", true},
      {"A9 opens employees", {Entry("A91").path}, Form::kNavigation, "", "员工信息", true},
      {"A9 no edit", {Entry("A91").path}, Form::kSheet, "员工信息", "修改", false},
      // Entry dialog toolbar.
      {"save for all", {}, Form::kEntry, "入库单据", "保存", true},
      {"close for all", {}, Form::kEntry, "入库单据", "关闭", true},
      {"refresh not exempt there", {}, Form::kEntry, "入库单据", "刷新", false},
      {"audit granted", {"入库单据\\审核"}, Form::kEntry, "入库单据", "审核", true},
      {"audit other list", {"入库单据\\审核"}, Form::kEntry, "出库单据", "审核", false},
      // Values travel as parameters: a quote is just a character.
      {"quote in name", {"仓库信息"}, Form::kNavigation, "", "仓库'信息", false},
      {"quote in operation", {"仓库信息\\新增"}, Form::kSheet, "仓库信息", "新增' or '1'='1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The table is emptied for each case, and the two decoy grants below are added again each
    // time.
    db().Execute(db::Sql("DELETE FROM 权限设置"));
    for (const std::string& path : c.grants) Grant("ACC1", clerk_, path);
    // Grants of another operator and of another account never count.
    Grant("ACC1", other_, "仓库信息\\修改");
    // This row gives 删除 to the same user id under ACC2; the "child no delete" case depends on it
    // being ignored.
    Grant("ACC2", clerk_, "仓库信息\\删除");
    SignIn("clerk", clerk_);
    ui().ClearMessages();

    bool passed = false;
    switch (c.form) {
      case Form::kNavigation: passed = CheckNavigation(lib(), c.name); break;
      case Form::kSheet: passed = CheckSheetOperation(lib(), c.sheet, c.name); break;
      case Form::kEntry: passed = CheckEntryToolbar(lib(), c.sheet, c.name); break;
    }
    EXPECT_EQ(passed, c.passes);
    EXPECT_EQ(Refusals(), c.passes ? 0 : 1);
    EXPECT_EQ(ui().Messages().size(), c.passes ? 0u : 1u);
    // The check must close the shared recordset it used. CloseDatabase then drops the connection
    // before the next case.
    EXPECT_FALSE(lib().SharedRecordset().IsOpen());
    lib().CloseDatabase();
  }
  EXPECT_TRUE(ui().Errors().empty());
}

TEST_P(PermissionsTest, RevokedRowDoesNotCount) {
  // A row exists for the exact path, but its 权限 is 'False', so it must count as no grant.
  db().Execute(db::Sql(
      "INSERT INTO 权限设置 (类别路径, 类别名称, 级数, 权限, 用户ID, 授权码) "
      "VALUES ('仓库信息', '仓库信息', 0, 'False', ?, 'ACC1')",
      {clerk_}));
  SignIn("clerk", clerk_);
  EXPECT_FALSE(CheckNavigation(lib(), "仓库信息"));
  EXPECT_EQ(Refusals(), 1);
}

// There are no rows at all, yet admin passes every form, including what the clerk is refused.
TEST_P(PermissionsTest, AdminWithoutRowsPassesEverything) {
  SignIn("admin", admin_);
  EXPECT_TRUE(CheckNavigation(lib(), "每日商品出库统计"));
  EXPECT_TRUE(CheckNavigation(lib(), "结算账户"));
  EXPECT_TRUE(CheckSheetOperation(lib(), "商品信息", "尾页"));
  EXPECT_TRUE(CheckSheetOperation(lib(), "仓库信息", "删除"));
  EXPECT_TRUE(CheckEntryToolbar(lib(), "出库单据", "反审"));
  EXPECT_TRUE(ui().Messages().empty());
}

TEST_P(PermissionsTest, LoggedOutOperatorHoldsNoGrants) {
  // A logout keeps the previous operator's id; the grants no longer count.
  Grant("ACC1", clerk_, "仓库信息");
  SignIn("clerk", clerk_);
  ASSERT_TRUE(CheckNavigation(lib(), "仓库信息"));
  // Only UserName is cleared and the login sheet selected; both the grant row and UserId remain.
  lib().UserName.clear();
  Sheet("登录").Select();
  EXPECT_FALSE(CheckNavigation(lib(), "仓库信息"));
  // The sheet-operation form refuses too, which gives the second refusal.
  EXPECT_FALSE(CheckSheetOperation(lib(), "仓库信息", "仓库信息"));
  EXPECT_EQ(Refusals(), 2);
}

TEST_P(PermissionsTest, UnreachableDatabase) {
  // Navigation ends in the refusal for everyone, "admin" included; the
  // sheet and entry forms let the failure reach their caller.
  db::ConnectionParameters bad = params();
  // A path that cannot exist for SQLite, or port 1 on the local host for the server engine, makes
  // connecting fail.
  if (engine() == db::Engine::kSqlite) {
    bad.database = "/nonexistent-folder/for-certain/stock.db";
  } else {
    bad.server = "127.0.0.1:1";
  }
  lib().ConnectionParameters = bad;
  SignIn("admin", admin_);
  EXPECT_FALSE(CheckNavigation(lib(), "商品信息"));
  EXPECT_EQ(Refusals(), 1);
  // The other two forms throw OperationStopped and add no message, so the refusal count stays at
  // 1.
  EXPECT_THROW(CheckSheetOperation(lib(), "商品信息", "新增"), OperationStopped);
  EXPECT_THROW(CheckEntryToolbar(lib(), "入库单据", "审核"), OperationStopped);
  EXPECT_EQ(Refusals(), 1);
}

SB_BOTH_ENGINES(PermissionsTest);

}  // namespace
}  // namespace sb::session
