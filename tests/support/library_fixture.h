// The whole-library test fixture: a fresh migrated database of the engine
// under test, the default host workbook, a scripted user, a fake clock and a
// session::Library pointed at the database; plus helpers to arrange accounts,
// operators and permissions and to log in through the login sheet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/config/settings.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"
#include "session/library.h"
#include "tests/support/db/engines.h"
#include "tests/support/failing_connection.h"
#include "tests/support/test_util.h"

namespace sb::testing {

// Fails the running test once for each thing `ui` was given and never used
// (ScriptedUi::Unused); the fixture's TearDown calls it.
void ExpectScriptsUsed(const forms::ScriptedUi& ui);

// The rows of a query as texts, a NULL as "<null>".
std::vector<std::vector<std::string>> TextRows(db::Connection& db, const std::string& text,
                                               std::vector<db::Value> params = {});

// A 公司信息 row and a 系统参数 row with every switch 'False'.
void InsertAccount(db::Connection& db, const std::string& code, const std::string& company);
// A 权限设置 row with 权限 'True' for the operator.
void InsertGrant(db::Connection& db, const std::string& code, long user_id, const std::string& path);
// Types TextBox1-3 on sheet 登录 of `lib` and runs SH_1.CZ("登录"); returns
// whether UserName is now set.
bool LogInOnSheet(session::Library& lib, const std::string& code, const std::string& name,
                  const std::string& password);

class LibraryTest : public EngineTest {
 protected:
  // The fake clock's start: 2026-12-12 09:00:00.
  static constexpr text::DateTime kStart{2026, 12, 12, 9, 0, 0};

  void SetUp() override;
  void TearDown() override;

  session::Library& lib() { return *lib_; }
  forms::ScriptedUi& ui() { return *ui_; }
  workbook::Application& app() { return *app_; }
  text::FakeClock& clock() { return *clock_; }
  // A separate direct connection for arranging and asserting rows.
  db::Connection& db() { return *db_; }
  // Parameters of the test database (what the library connects to).
  const db::ConnectionParameters& params() const { return params_; }
  // The settings the library was given (engine under test, defaults else).
  const config::Settings& settings() const { return settings_; }
  // The library's data folder (backups and other files), a fresh temporary
  // folder per test.
  const std::filesystem::path& data_folder() const { return data_.path(); }
  // The library's connections: they fail a statement or a commit on demand.
  FailingOpener& faults() { return faults_; }

  // --- Arrange helpers ---
  // A 公司信息 row and a 系统参数 row with every switch 'False'.
  void CreateAccount(const std::string& code, const std::string& company);
  // An operator with a hashed password; returns its ID.
  long AddOperator(const std::string& code, const std::string& name, const std::string& password,
                   bool disabled = false);
  // A 权限设置 row with 权限 'True' for the operator.
  void Grant(const std::string& code, long user_id, const std::string& path);
  // Types TextBox1-3 on sheet 登录 and runs SH_1.CZ("登录"); returns whether
  // UserName is now set.
  bool LoginAs(const std::string& code, const std::string& name, const std::string& password);

  // The sheet of the host workbook called `name`.
  workbook::Worksheet& Sheet(const std::string& name);
  // The active sheet's name.
  std::string ActiveSheetName();

 private:
  TempFolder data_;
  std::unique_ptr<db::Connection> db_;
  db::ConnectionParameters params_;
  config::Settings settings_;
  FailingOpener faults_{engines()};
  std::unique_ptr<forms::ScriptedUi> ui_;
  std::unique_ptr<workbook::Application> app_;
  std::unique_ptr<text::FakeClock> clock_;
  std::unique_ptr<session::Library> lib_;
};

}  // namespace sb::testing
