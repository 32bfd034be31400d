/*
 * Tests the main-window object that the library shares: wiring of navigation shapes, group buttons
 * that switch panels and colours, permission-checked dispatch to sheets and dialogs, logout, exit
 * and the top bar. The parameterised fixture creates one account with an admin and a clerk. It
 * replaces every dialog opener with a recorder that appends to opened_, so no real dialog appears.
 * Dispatch cases empty 权限设置, grant the clerk's paths and log in afresh. They then press one shape
 * and compare the active sheet, the dialog opened and the refusal messages. The exit and logout
 * tests queue the message-box answers before each call.
 */
#include "session/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/workbook/application.h"
#include "session/library.h"
#include "session/navigation.h"
#include "session/permissions.h"
#include "platform/workbook/error.h"
#include "tests/support/library_fixture.h"
#include "tests/support/test_util.h"

namespace sb::session {
namespace {

using forms::MsgAnswer;
using forms::MsgButtons;

// Dialogs that get a recording opener in SetUp, so a dispatch test can assert which one a shape
// opened, or that none opened.
const std::vector<std::string> kDialogs = {"D_入库单类型设置", "D_出库单类型设置", "Z_初始化",
                                           "Z_修改密码",       "Z_操作员权限",     "Z_系统设置"};

class MainWindowTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // When the base setup skipped or failed fatally, none of the account, operators or openers are
    // created.
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount("ACC1", "一号公司");
    AddOperator("ACC1", "admin", "pw-admin");
    // Only the clerk's id is kept: the dispatch cases grant paths to it, while admin is expected
    // to pass with no rows at all.
    clerk_ = AddOperator("ACC1", "clerk", "pw-clerk");
    // d is captured by value, so each opener records its own dialog name rather than whatever the
    // loop variable last held.
    for (const std::string& d : kDialogs)
      window().SetDialog(d, [this, d](Library&) { opened_.push_back(d); });
  }

  SH_3& window() { return lib().Shared<SH_3>(); }
  workbook::Worksheet& main() { return Sheet(kMainWindowSheet); }

  // Counts only the no-permission prompts; each comparison adds 0 or 1.
  int Refusals() {
    int n = 0;
    for (const auto& m : ui().Messages())
      n += m.prompt == kNoPermissionMessage;
    return n;
  }

  long clerk_ = 0;
  std::vector<std::string> opened_;  // dialogs opened, in order
};

// The sheet is unprotected to delete 结算账户 and blank every OnAction, then reprotected, so the call
// must rewire every remaining navigation shape and skip the missing one.
TEST_P(MainWindowTest, CshWiresEveryShapeThatExists) {
  workbook::Worksheet& sheet = main();
  sheet.Unprotect(lib().ProtectionCode());
  sheet.DeleteShape(sheet.Shapes("结算账户"));
  for (const auto& s : sheet.AllShapes()) s->SetOnAction("");
  sheet.Protect(lib().ProtectionCode(), workbook::ListSheetProtection());
  sheet.Select();

  window().CSH();

  std::vector<std::string> wired;
  for (const auto& g : NavigationGroups()) wired.push_back(g + "_A");
  for (const auto& s : NavigationShapes())
    if (s != "结算账户") wired.push_back(s);
  // The count checks the lists themselves: each group's _A button plus the navigation shapes, less
  // the deleted one.
  EXPECT_EQ(wired.size(), 35u);
  for (const std::string& name : wired) EXPECT_EQ(sheet.Shapes(name).OnAction(), "Sheet3.An") << name;
  // Panels, arrows and captions are not navigation shapes.
  EXPECT_EQ(sheet.Shapes("出入库管理_AB").OnAction(), "");
  EXPECT_EQ(sheet.Shapes("流向1").OnAction(), "");
  EXPECT_EQ(sheet.Shapes("顶栏").OnAction(), "");
}

TEST_P(MainWindowTest, GroupButtonsSwitchPanelsAndColours) {
  struct Case {
    std::string pressed;
    std::string shown;  // the group whose panel shows; "" for none
  };
  // A pressed group is expected to turn its _A button (255,218,185) and show its _AB panel, while
  // every other button goes grey (220,220,220) with its panel hidden.
  const std::vector<Case> cases = {
      {"基础资料_A", "基础资料"},
      {"系统设置_A", "系统设置"},
      {"出入库管理_A", "出入库管理"},
      {"未知_A", ""},  // names no group: every panel hides
  };
  main().Select();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    window().CZ(c.pressed);
    for (const std::string& g : NavigationGroups()) {
      const bool selected = g == c.shown;
      EXPECT_EQ(main().Shapes(g + "_A").FillColor(),
                selected ? workbook::RGB(255, 218, 185) : workbook::RGB(220, 220, 220))
          << g;
      EXPECT_EQ(main().Shapes(g + "_AB").Visible(), selected) << g;
    }
  }
  // The shapes follow their panel.
  window().CZ("基础资料_A");
  // IsShown, not Visible, is checked here: 仓库信息 is expected to be shown with the 基础资料 panel, and
  // 入库单据 to stay hidden.
  EXPECT_TRUE(main().Shapes("仓库信息").IsShown());
  EXPECT_FALSE(main().Shapes("入库单据").IsShown());
  EXPECT_TRUE(ui().Messages().empty());
}

TEST_P(MainWindowTest, GroupButtonsIgnoreMissingShapes) {
  // On a sheet without the group shapes nothing happens and nothing fails.
  Sheet("商品信息").Select();
  EXPECT_NO_THROW(window().主导航按钮("基础资料_A"));
  EXPECT_EQ(ActiveSheetName(), "商品信息");
  // The missing shapes are recorded as swallowed errors rather than thrown, and the record is
  // cleared after the check.
  EXPECT_FALSE(lib().Swallowed().empty());  // the missing shapes, noted
  lib().ForgetSwallowed();
}

TEST_P(MainWindowTest, DispatchWithAndWithoutPermission) {
  struct Case {
    std::string user;                 // "admin" or "clerk"
    std::vector<std::string> grants;  // the clerk's paths
    std::string shape;
    std::string sheet;   // active sheet afterwards
    std::string dialog;  // dialog opened, "" for none
    bool refused;
  };
  const std::string kMain = kMainWindowSheet;
  // Shape and sheet names differ in places: 入库明 and 出库明 lead to the 明细 sheets, the 统计报表 shapes
  // lead to sheets named without 报, and 每日商品出库统计 stays on the main window even for admin. The
  // clerk rows show that a child grant such as 仓库信息\新增 opens only its parent's sheet, and that
  // 库存报警 passes with no grant.
  const std::vector<Case> cases = {
      {"admin", {}, "商品信息", "商品信息", "", false},
      {"admin", {}, "入库明", "入库明细", "", false},
      {"admin", {}, "入库明细", "入库明细", "", false},
      {"admin", {}, "出库明", "出库明细", "", false},
      {"admin", {}, "入库单统计报表", "入库单统计表", "", false},
      {"admin", {}, "出库单统计报表", "出库单统计表", "", false},
      {"admin", {}, "商品利润明细报表", "商品利润明细", "", false},
      {"admin", {}, "库存出入明细报表", "库存出入明细报表", "", false},
      {"admin", {}, "结算账户", "结算账户", "", false},
      {"admin", {}, "每日商品出库统计", kMain, "", false},
      {"admin", {}, "入库单据类型", kMain, "D_入库单类型设置", false},
      {"admin", {}, "出库单据类型", kMain, "D_出库单类型设置", false},
      {"admin", {}, "系统设置", kMain, "Z_系统设置", false},
      {"admin", {}, "操作员设置", kMain, "Z_操作员权限", false},
      {"admin", {}, "修改密码", kMain, "Z_修改密码", false},
      {"admin", {}, "系统初始化", kMain, "Z_初始化", false},
      {"clerk", {}, "每日商品出库统计", kMain, "", true},
      {"clerk", {}, "库存报警", "库存报警", "", false},
      {"clerk", {}, "系统设置", kMain, "", true},
      {"clerk", {}, "结算账户", kMain, "", true},
      {"clerk", {"仓库信息\\新增"}, "仓库信息", "仓库信息", "", false},
      {"clerk", {"仓库信息\\新增"}, "商品信息", kMain, "", true},
      {"clerk", {"仓库信息\\新增"}, "入库单据", kMain, "", true},
      {"clerk", {"入库单据类型"}, "入库单据", "入库单据", "", false},
      {"clerk", {"入库单据类型"}, "入库单据类型", kMain, "D_入库单类型设置", false},
      {"clerk", {"入库明细"}, "入库明", "入库明细", "", false},
      {"clerk", {"员工信息\\新增"}, "员工信息", "员工信息", "", false},
      {"clerk", {"修改密码"}, "修改密码", kMain, "Z_修改密码", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + " presses " + c.shape);
    // Grants are wiped for every case, so one case's paths never count in the next.
    db().Execute(db::Sql("DELETE FROM 权限设置"));
    for (const std::string& path : c.grants) Grant("ACC1", clerk_, path);
    // Each case logs in again and is expected to land on the main window, so every press starts
    // from the same sheet.
    ASSERT_TRUE(LoginAs("ACC1", c.user, "pw-" + c.user));
    ASSERT_EQ(ActiveSheetName(), kMain);
    // Messages and openings from the login are dropped, so only what the pressed shape produced is
    // compared.
    ui().ClearMessages();
    opened_.clear();

    window().CZ(c.shape);

    EXPECT_EQ(ActiveSheetName(), c.sheet);
    EXPECT_EQ(opened_, c.dialog.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.dialog});
    EXPECT_EQ(Refusals(), c.refused ? 1 : 0);
    EXPECT_EQ(ui().Messages().size(), c.refused ? 1u : 0u);
    // No database connection may stay open after a check, whether it passed or refused.
    EXPECT_FALSE(lib().ConnectionOpen());
  }
  EXPECT_TRUE(ui().Errors().empty());
}

TEST_P(MainWindowTest, DialogWithoutOpenerDoesNothing) {
  ASSERT_TRUE(LoginAs("ACC1", "admin", "pw-admin"));
  // Not set on this window: the process-wide registry decides.
  lib().Unload<SH_3>();
  window().CZ("系统设置");
  EXPECT_EQ(ActiveSheetName(), kMainWindowSheet);
  EXPECT_TRUE(ui().Messages().empty());

  {
    // The registry entry held before is put back when the block ends, so the replacement below
    // cannot leak into other tests.
    testing::AtScopeEnd restore([before = FindDialog("Z_系统设置")] {
      RegisterDialog("Z_系统设置", before);
    });
    RegisterDialog("Z_系统设置", [](Library& l) { l.ui().MsgBox("设置已打开"); });
    window().CZ("系统设置");
  }
  // The replacement opener ran exactly once; its message is the only prompt.
  EXPECT_EQ(ui().Prompts(), std::vector<std::string>{"设置已打开"});
}

TEST_P(MainWindowTest, LogoutAsksThenReturnsToLogin) {
  ASSERT_TRUE(LoginAs("ACC1", "clerk", "pw-clerk"));
  const std::string user_id = lib().UserId;

  // Answering No is expected to keep the user, the active sheet and the password box as they were.
  ui().QueueAnswer(MsgAnswer::kNo, "是否注销重新登录？");
  window().注销重登();
  EXPECT_EQ(lib().UserName, "clerk");
  EXPECT_EQ(ActiveSheetName(), kMainWindowSheet);
  EXPECT_EQ(Sheet("登录").Controls("TextBox2").Text(), "pw-clerk");

  // Yes clears the user name and the password box and shows 登录. The account code, the user id and
  // TextBox1 stay as they were.
  ui().QueueAnswer(MsgAnswer::kYes, "是否注销重新登录？");
  window().注销重登();
  EXPECT_EQ(ui().Messages().back().buttons, MsgButtons::kYesNo);
  EXPECT_EQ(lib().UserName, "");
  EXPECT_EQ(ActiveSheetName(), "登录");
  EXPECT_EQ(Sheet("登录").Controls("TextBox2").Text(), "");
  // What the next login replaces stays.
  EXPECT_EQ(Sheet("登录").Controls("TextBox1").Text(), "clerk");
  EXPECT_EQ(lib().AccountCode, "ACC1");
  EXPECT_EQ(lib().UserId, user_id);
  // After logout, screen updating is expected back on and the workbook still open.
  EXPECT_TRUE(app().ScreenUpdating());
  EXPECT_EQ(ui().WorkbookClosed(), 0);
  EXPECT_TRUE(ui().Errors().empty());
}

TEST_P(MainWindowTest, LeavingFromTheExitShape) {
  // 退出系统 needs no permission: an operator without any grant is asked.
  ASSERT_TRUE(LoginAs("ACC1", "clerk", "pw-clerk"));
  workbook::Workbook& book = lib().HostWorkbook();

  ui().QueueAnswer(MsgAnswer::kNo, "是否退出系统？");
  window().CZ("退出系统");
  EXPECT_EQ(Refusals(), 0);
  EXPECT_FALSE(book.IsClosed());
  EXPECT_EQ(lib().UserName, "clerk");
  EXPECT_EQ(lib().AccountCode, "ACC1");

  // The host's closing handler asks again while the workbook closes.
  std::string active_at_close, password_at_close;
  bool cancel_again = true;
  // The hook records the active sheet and password box at the moment of closing. It calls 退出软件 as
  // the host's closing handler would, and that call is expected to return false without a third
  // prompt.
  book.SetCloseHook([&](workbook::Workbook& b) {
    active_at_close = b.ActiveSheet().Name();
    password_at_close = b.Sheets("登录").Controls("TextBox2").Text();
    cancel_again = window().退出软件();
  });
  ui().QueueAnswer(MsgAnswer::kYes, "是否退出系统？");
  window().CZ("退出系统");

  EXPECT_TRUE(book.IsClosed());
  EXPECT_EQ(ui().WorkbookClosed(), 1);
  EXPECT_EQ(active_at_close, "登录");
  EXPECT_EQ(password_at_close, "");
  EXPECT_FALSE(cancel_again);
  EXPECT_EQ(lib().UserName, "");
  EXPECT_EQ(lib().AccountCode, "");
  EXPECT_TRUE(app().ScreenUpdating());
  EXPECT_EQ(ui().Prompts(), (std::vector<std::string>{"是否退出系统？", "是否退出系统？"}));
  EXPECT_TRUE(ui().Errors().empty());
}

// The return value means cancel: true after No, false after Yes.
TEST_P(MainWindowTest, LeavingTellsTheHostWhetherToCancel) {
  ASSERT_TRUE(LoginAs("ACC1", "admin", "pw-admin"));
  ui().QueueAnswer(MsgAnswer::kNo, "是否退出系统？");
  EXPECT_TRUE(window().退出软件());
  EXPECT_EQ(lib().AccountCode, "ACC1");

  ui().QueueAnswer(MsgAnswer::kYes, "是否退出系统？");
  EXPECT_FALSE(window().退出软件());
  // Once closed from here, the host's own closing goes ahead unasked.
  ui().ClearMessages();
  EXPECT_FALSE(window().退出软件());
  EXPECT_TRUE(ui().Messages().empty());
  EXPECT_TRUE(ui().Errors().empty());
}

TEST_P(MainWindowTest, TopBarSpansTheWindow) {
  workbook::Worksheet& sheet = main();
  sheet.Select();
  const workbook::ProtectOptions before = sheet.Protection();
  ASSERT_TRUE(sheet.IsProtected());
  // The bar is expected to take this width at left 0, and the sheet to be reprotected with the
  // same options it had before.
  app().ActiveWindow().width = 1234;
  window().FK("7");
  EXPECT_EQ(sheet.Shapes("顶栏").Left(), 0);
  EXPECT_EQ(sheet.Shapes("顶栏").Width(), 1234);
  EXPECT_TRUE(sheet.IsProtected());
  EXPECT_EQ(sheet.Protection(), before);

  // Without the bar the error reaches the caller.
  Sheet("登录").Select();
  // The login sheet has no 顶栏, so the lookup's WorkbookError is expected to propagate with the
  // shape's name in its message.
  EXPECT_THAT([&] { window().FK(""); },
              ::testing::ThrowsMessage<workbook::WorkbookError>(::testing::HasSubstr("顶栏")));
}

// Selecting 系统设置 first shows that login resets the panels to 出入库管理 rather than keeping the last
// group chosen.
TEST_P(MainWindowTest, LoginShowsTheFirstGroup) {
  main().Select();
  window().CZ("系统设置_A");
  ASSERT_TRUE(LoginAs("ACC1", "admin", "pw-admin"));
  EXPECT_TRUE(main().Shapes("出入库管理_AB").Visible());
  EXPECT_FALSE(main().Shapes("系统设置_AB").Visible());
}

// Runs the suite once per database engine; tests that differ by engine read engine().
SB_BOTH_ENGINES(MainWindowTest);

}  // namespace
}  // namespace sb::session
