/*
 * Builds the whole-library fixture and the helpers that arrange accounts, grants and logins. SetUp
 * opens a direct migrated connection for the test, then gives the library the settings, the
 * scripted UI, the fake clock, the loaded host workbook and the FailingOpener, so each connection
 * the library opens can be made to fail. TearDown checks unused scripts and swallowed errors, then
 * destroys the library before the direct connection. The arrange helpers write through db(), not
 * through the library.
 */
#include "tests/support/library_fixture.h"

#include <gtest/gtest.h>

#include "masterdata/data_import.h"
#include "masterdata/master_sheets.h"
#include "queries/document_sheets.h"
#include "queries/stock_sheets.h"
#include "platform/workbook/layout.h"
#include "session/accounts.h"
#include "session/login_sheet.h"
#include "sheets/sheet_definition.h"

namespace sb::testing {

void ExpectScriptsUsed(const forms::ScriptedUi& ui) {
  for (const std::string& unused : ui.Unused())
    ADD_FAILURE() << "the test prepared what the code never asked for: " << unused;
}

// Reads the whole recordset at once and turns each value into text, so rows compare as plain
// string vectors.
std::vector<std::vector<std::string>> TextRows(db::Connection& db, const std::string& text,
                                               std::vector<db::Value> params) {
  db::Recordset rs = db.Read(db::Sql(text, std::move(params)));
  std::vector<std::vector<std::string>> out;
  for (const auto& row : rs.rows()) {
    std::vector<std::string> r;
    for (const db::Value& v : row) r.push_back(v.IsNull() ? "<null>" : v.ToText());
    out.push_back(std::move(r));
  }
  return out;
}

void InsertAccount(db::Connection& db, const std::string& code, const std::string& company) {
  db.Execute(db::Sql("INSERT INTO 公司信息 (公司名称, 授权码) VALUES (?, ?)", {company, code}));
  db.Execute(db::Sql(
      "INSERT INTO 系统参数 (出库数量大于库存数量给出提示, 显示库存上下限报警窗口, "
      "单据保存成功后自动执行审核过程, 单据保存后立即提示打印, 经办人默认为当前操作员, 授权码) "
      "VALUES ('False', 'False', 'False', 'False', 'False', ?)",
      {code}));
}

void InsertGrant(db::Connection& db, const std::string& code, long user_id, const std::string& path) {
  // The caption is the text after the last backslash, and 级数 is 0 without a backslash and 1 with
  // any: path A\B gives caption B and 级数 1, and path A gives A and 0.
  auto slash = path.rfind('\\');
  std::string caption = slash == std::string::npos ? path : path.substr(slash + 1);
  db.Execute(db::Sql(
      "INSERT INTO 权限设置 (类别路径, 类别名称, 级数, 权限, 用户ID, 授权码) "
      "VALUES (?, ?, ?, 'True', ?, ?)",
      {path, caption, slash == std::string::npos ? 0 : 1, user_id, code}));
}

bool LogInOnSheet(session::Library& lib, const std::string& code, const std::string& name,
                  const std::string& password) {
  workbook::Worksheet& login = lib.HostWorkbook().Sheets("登录");
  // The sheet is selected before its text boxes are filled, and the login action then runs on what
  // they hold.
  login.Select();
  login.Controls("TextBox1").SetText(name);
  login.Controls("TextBox2").SetText(password);
  login.Controls("TextBox3").SetText(code);
  lib.Shared<session::SH_1>().CZ("登录");
  return !lib.UserName.empty();
}

void LibraryTest::SetUp() {
  EngineTest::SetUp();
  // A skipped engine or a failed base setup leaves the members null, which is why TearDown checks
  // ui_ and lib_ before using them.
  if (IsSkipped() || HasFatalFailure()) return;
  // The list sheets as the host registers them at start.
  masterdata::RegisterMasterDataSheets();
  queries::RegisterDocumentSheets();
  queries::RegisterStockSheets();
  masterdata::RegisterDataImport();
  // The direct connection comes from OpenMigrated, not from faults_, so failures planned for the
  // library never touch it.
  db_ = OpenMigrated();
  params_ = last();

  settings_ = config::DefaultSettings();
  settings_.database.engine = db::EngineName(engine());
  // Each test gets its own temporary folder for the library's files.
  settings_.host.data_folder = data_.path().string();

  ui_ = std::make_unique<forms::ScriptedUi>();
  clock_ = std::make_unique<text::FakeClock>(kStart);
  app_ = std::make_unique<workbook::Application>();
  workbook::LoadWorkbookFile(*app_, SB_SOURCE_DIR "/host/workbook.json",
                             settings_.sheets.protection_code);

  session::LibraryEnv env;
  env.ui = ui_.get();
  env.app = app_.get();
  env.clock = clock_.get();
  // The library opens every connection through faults_, which wraps the engines' real opener.
  env.opener = &faults_;
  env.settings = settings_;
  // The minimum hash cost matches the one AddOperator uses, so the passwords it stores check out
  // at login.
  env.password_hash_cost = session::HashCost::kMinimum;
  lib_ = std::make_unique<session::Library>(std::move(env));
  lib_->ConnectionParameters = params_;
}

void LibraryTest::TearDown() {
  // A script for a dialog that never opened ran none of its checks.
  if (ui_) ExpectScriptsUsed(*ui_);
  // An error swallowed by an "errors ignored" step is a fault unless the
  // test expected it (and then forgot it with lib().ForgetSwallowed()).
  if (lib_)
    for (const std::string& s : lib_->Swallowed()) ADD_FAILURE() << "swallowed: " << s;
  // The library's connections close before the database goes away.
  lib_.reset();
  // The application and UI go after the library that points at them, and the direct connection
  // goes last before the engine's own teardown.
  app_.reset();
  ui_.reset();
  db_.reset();
  EngineTest::TearDown();
}

void LibraryTest::CreateAccount(const std::string& code, const std::string& company) {
  InsertAccount(db(), code, company);
}

long LibraryTest::AddOperator(const std::string& code, const std::string& name,
                              const std::string& password, bool disabled) {
  // Writes through db() at the same minimum hash cost the library was given.
  return session::AddOperator(db(), code, name, password, disabled, session::HashCost::kMinimum);
}

void LibraryTest::Grant(const std::string& code, long user_id, const std::string& path) {
  InsertGrant(db(), code, user_id, path);
}

bool LibraryTest::LoginAs(const std::string& code, const std::string& name,
                          const std::string& password) {
  return LogInOnSheet(lib(), code, name, password);
}

workbook::Worksheet& LibraryTest::Sheet(const std::string& name) {
  return lib().HostWorkbook().Sheets(name);
}

std::string LibraryTest::ActiveSheetName() { return app().ActiveSheet().Name(); }

}  // namespace sb::testing
