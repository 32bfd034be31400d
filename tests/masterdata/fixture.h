// A logged-in library on a fresh database, with helpers to play the user in
// this module's dialogs and to read rows back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "masterdata/master_sheets.h"
#include "platform/db/connection.h"
#include "platform/forms/scripted_ui.h"
#include "tests/support/library_fixture.h"

namespace sb::masterdata {

class MasterDataTest : public sb::testing::LibraryTest {
 protected:
  static constexpr const char* kAccount = "A1";

  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterMasterDataSheets();
    CreateAccount(kAccount, "测试公司");
    AddOperator(kAccount, "admin", "pw");
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    ui().ClearMessages();
    ui().ClearErrors();
  }

  // Every value of every row, as the cells show them.
  std::vector<std::vector<std::string>> Rows(const std::string& text, std::vector<db::Value> params = {}) {
    db::Recordset rs = db().Read(db::Sql(text, std::move(params)));
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rs.rows()) {
      std::vector<std::string> r;
      for (const db::Value& v : row) r.push_back(v.ToText());
      out.push_back(std::move(r));
    }
    return out;
  }
  std::string One(const std::string& text, std::vector<db::Value> params = {}) {
    auto rows = Rows(text, std::move(params));
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }
  long long Insert(const std::string& text, std::vector<db::Value> params) {
    db().Execute(db::Sql(text, std::move(params)));
    return std::stoll(One("SELECT max(ID) FROM " + TableOf(text)));
  }

  // A script that fills a dialog, presses 保存 and, when the dialog is still
  // open (the save was refused), 退出.
  forms::ScriptedUi::Script Fill(std::map<std::string, std::string> texts,
                                 std::map<std::string, bool> checks = {}) {
    return [texts, checks](forms::Form& f) {
      for (const auto& [control, text] : texts) f.TextBox(control).SetText(text);
      for (const auto& [control, on] : checks) f.CheckBox(control).SetValue(on);
      f.FireClick("CommandButton3");
      if (f.Showing()) f.FireClick("CommandButton4");
    };
  }

  std::vector<std::string> Prompts() { return ui().Prompts(); }
  void ExpectNoSurprises() {
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
  }

 private:
  static std::string TableOf(const std::string& insert) {
    size_t at = insert.find("INTO ") + 5;
    return insert.substr(at, insert.find(' ', at) - at);
  }
};

}  // namespace sb::masterdata
