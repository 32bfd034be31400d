// The stock-keeping workbook's macros behind a browser session, on both
// engines: login, navigation, a list sheet's set-up and paging, the row
// highlight, logout and leaving.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/session.h"
#include "platform/cipher/cipher.h"
#include "tests/support/library_fixture.h"

namespace sb::host {
namespace {

using nlohmann::json;

class HostMacrosTest : public sb::testing::LibraryTest {
 protected:
  // Runs the base set-up first and stops when it skipped or failed, so the account, operator and
  // customer rows are only created against a working database.
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The three customer rows belong to account "demo", which is why the customer list later
    // reports 共3条记录.
    CreateAccount("demo", "演示公司");
    AddOperator("demo", "admin", "pw-1");
    for (const char* name : {"甲客户", "乙客户", "丙客户"})
      db().Execute(db::Sql("INSERT INTO 客户信息 (客户名称, 禁用, 授权码) VALUES (?, 'False', 'demo')",
                           {std::string(name)}));

    SessionOptions o;
    o.settings = settings();
    // The connection settings are enciphered with the settings' own passphrase, so the session is
    // given them in enciphered form rather than as plain text.
    const std::string& phrase = o.settings.cipher.passphrase;
    o.settings.database.server = cipher::EncipherText(params().server, phrase);
    o.settings.database.name = cipher::EncipherText(params().database, phrase);
    o.settings.database.login = cipher::EncipherText(params().login, phrase);
    o.settings.database.password = cipher::EncipherText(params().password, phrase);
    // Three parent_path steps climb from this test file to the source root, where
    // host/workbook.json holds the layout.
    auto source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(source / "host" / "workbook.json");
    std::stringstream text;
    text << in.rdbuf();
    o.layout = json::parse(text.str());
    // A random token keeps each test's data folder apart from any other run.
    o.folder = std::filesystem::temp_directory_path() / ("sb_host_db_" + RandomToken(4));
    o.macros = StockbookMacros;
    o.opener = &engines();
    session_ = std::make_unique<BrowserSession>("t", std::move(o));
  }
  // The session is destroyed before the base tear-down, so it is gone before the fixture's own
  // tear-down runs.
  void TearDown() override {
    session_.reset();
    LibraryTest::TearDown();
  }

  // Each event waits up to 20 seconds, and the returned state is kept in state_ for the lookups
  // below.
  json Send(const json& ev) { return state_ = json::parse(session_->Event(ev, std::chrono::seconds(20))); }
  json Type(const std::string& name, const std::string& text) {
    return Send({{"type", "control"}, {"name", name}, {"text", text}});
  }
  json Click(const std::string& shape) { return Send({{"type", "click"}, {"shape", shape}}); }
  json Answer(const std::string& button) { return Send({{"type", "msgbox"}, {"answer", button}}); }
  // Reads the newest modal only; an empty modal list gives an empty string.
  std::string Prompt() const {
    return state_["modals"].empty() ? "" : state_["modals"].back().value("prompt", "");
  }
  // Yields a null json when no control has that name, so a missing control makes the comparison
  // fail rather than throw.
  json Control(const std::string& name) const {
    for (const auto& c : state_["sheet"]["controls"])
      if (c["name"] == name) return c;
    return nullptr;
  }
  json Shape(const std::string& name) const {
    for (const auto& s : state_["sheet"]["shapes"])
      if (s["name"] == name) return s;
    return nullptr;
  }
  std::string Sheet() const { return state_["sheet"]["name"]; }

  std::unique_ptr<BrowserSession> session_;
  json state_;
};

TEST_P(HostMacrosTest, LoginNavigatePageAndLeave) {
  Type("TextBox3", "demo");
  Type("TextBox1", "admin");
  Type("TextBox2", "wrong");
  Click("登录");
  EXPECT_EQ(Prompt(), "账号或密码错误!或不存在");
  Answer("OK");
  Type("TextBox2", "pw-1");
  Click("登录");
  ASSERT_EQ(Sheet(), "主窗口") << state_.dump();
  EXPECT_EQ(Control("Label1")["caption"], "演示公司");
  // The password typed at login must not appear anywhere in the serialized state.
  EXPECT_EQ(state_.dump().find("pw-1"), std::string::npos);

  Click("基础资料_A");
  EXPECT_TRUE(Shape("基础资料_AB")["visible"]);
  EXPECT_FALSE(Shape("出入库管理_AB")["visible"]);
  Click("客户信息");
  ASSERT_EQ(Sheet(), "客户信息");
  EXPECT_EQ(Shape("刷新")["onAction"], "Sheet2.An");  // the sheet's set-up ran when shown
  Click("刷新");
  EXPECT_NE(Control("分页结果")["caption"].get<std::string>().find("共3条记录"), std::string::npos);

  // Selecting a data row should place the FK highlight shape with a positive width and top.
  Send({{"type", "select"}, {"row", 4}, {"column", 2}});
  json fk = Shape("FK");
  EXPECT_GT(fk["width"].get<double>(), 0);
  EXPECT_GT(fk["top"].get<double>(), 0);

  // Page 7 followed by Enter (key 13) is expected to come back as page 1, since three records are
  // listed.
  Type("当前页", "7");
  Send({{"type", "key"}, {"name", "当前页"}, {"key", 13}});
  EXPECT_EQ(Control("当前页")["text"], "1");

  Click("关闭");
  ASSERT_EQ(Sheet(), "主窗口");
  Send({{"type", "logout"}});
  EXPECT_EQ(Prompt(), "是否注销重新登录？");
  Answer("Yes");
  EXPECT_EQ(Sheet(), "登录");
  // After logging out, the password box is expected to be empty.
  EXPECT_EQ(Control("TextBox2")["length"], 0);

  Send({{"type", "close"}});
  EXPECT_EQ(Prompt(), "是否退出系统？");
  // Answering No to the exit prompt keeps the session open; only the second close answered Yes
  // ends it.
  Answer("No");
  EXPECT_FALSE(session_->Closed());
  Send({{"type", "close"}});
  Answer("Yes");
  EXPECT_TRUE(session_->Closed());
}

SB_BOTH_ENGINES(HostMacrosTest);

}  // namespace
}  // namespace sb::host
