// Login through the login sheet, on both engines, with the default host
// workbook and a scripted user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/cipher/cipher.h"
#include "session/accounts.h"
#include "session/library.h"
#include "session/login_sheet.h"
#include "tests/support/library_fixture.h"
#include "tests/support/test_util.h"

namespace sb::session {
namespace {

using forms::MsgIcon;
using testing::LibraryTest;

// Shown for every refusal except a disabled operator with the right password, so a wrong password,
// an unknown name and another account cannot be told apart.
constexpr const char* kWrongLogin = "账号或密码错误!或不存在";
// Only when the password is right and the operator is disabled, and then with an exclamation icon.
constexpr const char* kDisabled = "该用户已被禁用！禁止登录操作。";
// The fixed address that SetUp's address source returns; after a login it is expected in the MAC
// column.
constexpr const char* kMac = "52:54:00:AB:CD:EF";

// Each test starts with the ACME account and a fixed adapter address; tests add the operators they
// need.
class LoginTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Replaces the adapter lookup so the stored address is known in advance.
    sh1().SetMacSource([] { return std::string(kMac); });
    CreateAccount("ACME", "示例贸易公司");
  }

  SH_1& sh1() { return lib().Shared<SH_1>(); }

  // One field of an operator's row, as text.
  std::string OperatorField(const std::string& name, const std::string& field) {
    db::Recordset rs = db().Read(db::Sql(
        "SELECT " + field + " FROM 用户管理 WHERE 授权码='ACME' AND 用户名=?", {name}));
    return rs.Eof() ? "<none>" : rs.Field(0).ToText();
  }
  std::string Caption(const std::string& sheet, const std::string& control) {
    return Sheet(sheet).Controls(control).Caption();
  }
};

TEST_P(LoginTest, SuccessFillsSessionMarksOnlineAndShowsMainWindow) {
  long id = AddOperator("ACME", "张三", "s3cret");
  ASSERT_TRUE(LoginAs("ACME", "张三", "s3cret"));

  EXPECT_EQ(lib().UserName, "张三");
  EXPECT_EQ(lib().UserId, std::to_string(id));
  EXPECT_EQ(lib().AccountCode, "ACME");
  EXPECT_EQ(lib().CompanyName, "示例贸易公司");
  // A successful login marks the row online and stamps the interaction time from the fixture's
  // clock and the adapter address.
  EXPECT_EQ(OperatorField("张三", "登录状态"), "在线");
  EXPECT_EQ(OperatorField("张三", "交互时间"), "2026-12-12 09:00:00");
  EXPECT_EQ(OperatorField("张三", "MAC地址"), kMac);
  EXPECT_EQ(Caption("主窗口", "Label3"), "张三");
  EXPECT_EQ(Caption("主窗口", "Label1"), "示例贸易公司");
  EXPECT_EQ(ActiveSheetName(), "主窗口");
  EXPECT_TRUE(ui().Prompts().empty());
  // Once the login operation ends, the shared connection is closed and the workbook tabs stay
  // hidden.
  EXPECT_FALSE(lib().ConnectionOpen());
  EXPECT_FALSE(app().ActiveWindow().display_workbook_tabs);
}

TEST_P(LoginTest, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* code;
    const char* name;
    const char* password;
    const char* message;
    MsgIcon icon;
  };
  const Case cases[] = {
      {"wrong password", [this] { AddOperator("ACME", "李四", "right"); }, "ACME",
       "李四", "wrong", kWrongLogin, MsgIcon::kNone},
      {"unknown name", [this] { AddOperator("ACME", "李四", "right"); }, "ACME",
       "王五", "right", kWrongLogin, MsgIcon::kNone},
      {"other account", [this] { AddOperator("ACME", "李四", "right"); }, "OTHER",
       "李四", "right", kWrongLogin, MsgIcon::kNone},
      {"empty account code", [this] { AddOperator("ACME", "李四", "right"); }, "",
       "李四", "right", kWrongLogin, MsgIcon::kNone},
      {"disabled", [this] { AddOperator("ACME", "李四", "right", true); }, "ACME",
       "李四", "right", kDisabled, MsgIcon::kExclamation},
      {"disabled, wrong password",
       [this] { AddOperator("ACME", "李四", "right", true); }, "ACME", "李四",
       "wrong", kWrongLogin, MsgIcon::kNone},
      {"two rows with the name",
       [this] {
         // Data from before the name was unique within an account.
         db().Execute("DROP INDEX ux_用户管理_授权码_用户名");
         // Two rows with one name in one account count as no match, so the login is refused as
         // wrong.
         AddOperator("ACME", "李四", "right");
         AddOperator("ACME", "李四", "right");
       },
       "ACME", "李四", "right", kWrongLogin, MsgIcon::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TearDown and SetUp reset the database and the scripted user, so each case starts with only
    // the ACME account and an empty message list.
    TearDown();
    SetUp();
    c.arrange();
    EXPECT_FALSE(LoginAs(c.code, c.name, c.password));
    ASSERT_EQ(ui().Messages().size(), 1u);
    EXPECT_EQ(ui().Messages()[0].prompt, c.message);
    EXPECT_EQ(ui().Messages()[0].icon, c.icon);
    // A refused login marks no row as online.
    EXPECT_EQ(OperatorField("李四", "登录状态"), "");
    EXPECT_EQ(ActiveSheetName(), "登录");
    EXPECT_EQ(lib().UserId, "");
    EXPECT_FALSE(lib().ConnectionOpen());
  }
}

TEST_P(LoginTest, AccountCodeIsTheTypedOneUntilALoginSucceeds) {
  AddOperator("ACME", "张三", "pw");
  // A mistyped code does not stay with the session.
  EXPECT_FALSE(LoginAs("ACMX", "张三", "pw"));
  EXPECT_FALSE(LoginAs("", "张三", "pw"));
  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  EXPECT_EQ(lib().AccountCode, "ACME");
  // Each failure prompted once; the successful login prompted nothing.
  EXPECT_EQ(ui().Prompts(), (std::vector<std::string>{kWrongLogin, kWrongLogin}));

  // A failed attempt never moves a logged-in session to another account.
  CreateAccount("OTHER", "别家");
  AddOperator("OTHER", "李四", "pw");
  EXPECT_TRUE(LoginAs("OTHER", "李四", "wrong"));  // still logged in as 张三
  // The failed attempt left the account code and the user as they were.
  EXPECT_EQ(lib().AccountCode, "ACME");
  EXPECT_EQ(lib().UserName, "张三");
}

TEST_P(LoginTest, NameTypedInOtherLetterCaseLogsInUnderStoredName) {
  AddOperator("ACME", "Alice", "pw");
  // The typed name matches in any letter case, and the session and caption take the stored
  // spelling.
  ASSERT_TRUE(LoginAs("ACME", "ALICE", "pw"));
  EXPECT_EQ(lib().UserName, "Alice");
  EXPECT_EQ(Caption("主窗口", "Label3"), "Alice");
}

TEST_P(LoginTest, PlainTextPasswordIsReplacedByItsHashOnFirstLogin) {
  // Inserted directly with a plain-text password, as older rows hold it.
  db().Execute(db::Sql("INSERT INTO 用户管理 (用户名, 密码, 禁用, 授权码) VALUES (?, ?, ?, ?)",
                       {"老王", "old-pw", "False", "ACME"}));
  EXPECT_FALSE(LoginAs("ACME", "老王", "OLD-PW"));  // compared exactly
  // A failed attempt leaves the plain text in place.
  EXPECT_EQ(OperatorField("老王", "密码"), "old-pw");

  ASSERT_TRUE(LoginAs("ACME", "老王", "old-pw"));
  // After the first successful login the row holds a hash of the same password.
  std::string stored = OperatorField("老王", "密码");
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(VerifyPassword(stored, "old-pw"));

  // Clearing UserName lets LoginAs log in again, this time verified against the hash.
  lib().UserName.clear();
  EXPECT_TRUE(LoginAs("ACME", "老王", "old-pw"));
}

TEST_P(LoginTest, CompanyTitleWithoutCompanyRowOrWithNullName) {
  AddOperator("NOCO", "赵六", "pw");
  ASSERT_TRUE(LoginAs("NOCO", "赵六", "pw"));
  // With no company row for the account, the title falls back to this default text.
  EXPECT_EQ(Caption("主窗口", "Label1"), "砚栖出入库管理系统");

  // A row without a name keeps the title the session already has.
  db().Execute("INSERT INTO 公司信息 (公司名称, 授权码) VALUES (NULL, 'NOCO')");
  // A company row whose name is NULL leaves this earlier title in place.
  lib().CompanyName = "上次的标题";
  lib().UserName.clear();
  Sheet("登录").Select();
  ASSERT_TRUE(LoginAs("NOCO", "赵六", "pw"));
  EXPECT_EQ(Caption("主窗口", "Label1"), "上次的标题");
}

// A database that cannot read the operators says so; it is not reported
// as a wrong name or password.
TEST_P(LoginTest, UnreadableOperatorTableShowsTheDatabaseError) {
  AddOperator("ACME", "张三", "pw");
  // Renaming the table makes the operator query fail. The prompt then carries the database error,
  // which names the table, instead of kWrongLogin.
  db().Execute("ALTER TABLE 用户管理 RENAME TO 用户管理旧");
  EXPECT_FALSE(LoginAs("ACME", "张三", "pw"));
  ASSERT_EQ(ui().Prompts().size(), 1u);
  EXPECT_TRUE(ui().Prompts()[0].starts_with("无法读取操作员信息：")) << ui().Prompts()[0];
  EXPECT_NE(ui().Prompts()[0].find("用户管理"), std::string::npos) << ui().Prompts()[0];
}

TEST_P(LoginTest, MacAddressLeftAsItWasWhenItCannotBeRead) {
  AddOperator("ACME", "张三", "pw");
  db().Execute("UPDATE 用户管理 SET MAC地址='OLD' WHERE 用户名='张三'");
  // The address source throws: the login still succeeds, the old address stays, and the error is
  // noted once among the swallowed ones.
  sh1().SetMacSource([]() -> std::string { throw std::runtime_error("no adapters"); });
  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  EXPECT_EQ(OperatorField("张三", "MAC地址"), "OLD");
  EXPECT_EQ(OperatorField("张三", "登录状态"), "在线");
  ASSERT_EQ(lib().Swallowed().size(), 1u);
  EXPECT_NE(lib().Swallowed()[0].find("no adapters"), std::string::npos);
  // Clears the noted error once it has been checked.
  lib().ForgetSwallowed();
}

TEST_P(LoginTest, StockAlarmJumpFollowsSwitchAndAlarmRows) {
  struct Case {
    bool switch_on;
    bool alarm_rows;
    const char* sheet;
  };
  // The alarm sheet opens only when the switch is on and some product is below its minimum; any
  // other case lands on the main window.
  const Case cases[] = {
      {true, true, "库存报警"},
      {true, false, "主窗口"},
      {false, true, "主窗口"},
      {false, false, "主窗口"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.switch_on ? "on" : "off") + (c.alarm_rows ? ", rows" : ""));
    TearDown();
    SetUp();
    AddOperator("ACME", "张三", "pw");
    db().Execute(db::Sql("UPDATE 系统参数 SET 显示库存上下限报警窗口=? WHERE 授权码='ACME'",
                         {c.switch_on ? "True" : "False"}));
    if (c.alarm_rows) {
      // Stock 1 below a minimum of 5.
      db().Execute("INSERT INTO 商品信息 (商品编号, 商品名称, 最低库存, 最高库存, 授权码) "
                   "VALUES ('P1', '螺丝', 5, 0, 'ACME')");
      // One unit purchased gives stock 1, which is below the minimum of 5; a maximum of 0 sets no
      // upper limit here.
      db().Execute("INSERT INTO 采购明细 (单据编号, 仓库, 商品编号, 数量, 单价, 金额, 授权码) "
                   "VALUES ('CG1', '总仓', 'P1', 1, 2, 2, 'ACME')");
    }
    ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
    EXPECT_EQ(ActiveSheetName(), c.sheet);
  }
}

TEST_P(LoginTest, UnreachableDatabaseWarnsOnceWithoutThePassword) {
  AddOperator("ACME", "张三", "pw");
  // SQLite fails on a file in a folder that does not exist; the server engine fails on port 1 of
  // the local host.
  if (engine() == db::Engine::kSqlite) {
    lib().ConnectionParameters.database = "/nonexistent-folder/stockbook.db";
  } else {
    lib().ConnectionParameters.server = "127.0.0.1:1";
  }
  lib().ConnectionParameters.password = "pa55word";
  EXPECT_FALSE(LoginAs("ACME", "张三", "pw"));
  ASSERT_EQ(ui().Messages().size(), 1u);
  const auto& m = ui().Messages()[0];
  // rfind at position 0 checks that the prompt starts with this text.
  EXPECT_EQ(m.prompt.rfind("无法连接数据库服务器：", 0), 0u) << m.prompt;
  // The password must appear neither in the prompt nor in the connection string.
  EXPECT_EQ(m.prompt.find("pa55word"), std::string::npos);
  EXPECT_EQ(m.icon, MsgIcon::kExclamation);
  EXPECT_EQ(lib().ConnectionString.find("pa55word"), std::string::npos);
  EXPECT_EQ(ActiveSheetName(), "登录");
}

TEST_P(LoginTest, OtherButtonNamesDoNothingAndExitClosesTheWorkbook) {
  // A button name with no action shows nothing and closes nothing.
  sh1().CZ("注册");
  EXPECT_TRUE(ui().Prompts().empty());
  EXPECT_EQ(ui().WorkbookClosed(), 0);
  // The host workbook is taken before the exit, so it can be checked as closed afterwards.
  workbook::Workbook& host = lib().HostWorkbook();

  sh1().CZ("退出");
  EXPECT_EQ(ui().WorkbookClosed(), 1);
  EXPECT_TRUE(host.IsClosed());
}

TEST_P(LoginTest, DebugWorkbookIsReportedOnlyWhenItIsThere) {
  const testing::TempFolder program;
  const std::filesystem::path& folder = program.path();
  sh1().SetProgramFolder(folder);
  // With no debug workbook in the program folder, nothing is shown.
  sh1().打开调试对象();
  EXPECT_TRUE(ui().Prompts().empty());

  // Writes a one-byte file under the debug workbook's name; after that, exactly one message naming
  // it is shown.
  std::ofstream(folder / SH_1::kDebugWorkbook) << "x";
  sh1().打开调试对象();
  ASSERT_EQ(ui().Messages().size(), 1u);
  EXPECT_NE(ui().Messages()[0].prompt.find(SH_1::kDebugWorkbook), std::string::npos);
}

TEST_P(LoginTest, ConnectionTextsAreDecipheredInOrder) {
  const std::string phrase = settings().cipher.passphrase;
  auto enc = [&](const std::string& s) { return cipher::EncipherText(s, phrase); };
  db::ConnectionParameters p = params();
  lib().ConnectionParameters = {};
  // The four texts are taken in the order server, login, password, database, and each is
  // deciphered with the settings' passphrase.
  sh1().CSH(enc(p.server), enc(p.login), enc(p.password), enc(p.database));
  EXPECT_EQ(lib().ConnectionParameters.server, p.server);
  EXPECT_EQ(lib().ConnectionParameters.login, p.login);
  EXPECT_EQ(lib().ConnectionParameters.password, p.password);
  EXPECT_EQ(lib().ConnectionParameters.database, p.database);
  AddOperator("ACME", "张三", "pw");
  EXPECT_TRUE(LoginAs("ACME", "张三", "pw"));

  // A damaged second text: the first is already taken, the rest are not.
  lib().ConnectionParameters = {};
  // "0G" is not a valid enciphered text. The server is already set when the CipherError is thrown,
  // and login and password stay empty because the later texts are never deciphered.
  EXPECT_THROW(sh1().CSH(enc("db.example"), "0G", enc("x"), enc("y")), cipher::CipherError);
  EXPECT_EQ(lib().ConnectionParameters.server, "db.example");
  EXPECT_EQ(lib().ConnectionParameters.login, "");
  EXPECT_EQ(lib().ConnectionParameters.password, "");
}

SB_BOTH_ENGINES(LoginTest);

}  // namespace
}  // namespace sb::session
