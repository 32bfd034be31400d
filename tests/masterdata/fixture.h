// A logged-in library on a fresh database, with helpers to play the user in
// this module's dialogs and to read rows back.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "masterdata/conventions.h"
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
  // No error reached the user, and every message box had its text and
  // style.
  void ExpectNoSurprises() {
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
    CheckMessages();
  }
  // Checks the messages shown so far, then forgets them.
  void ClearMessages() {
    CheckMessages();
    ui().ClearMessages();
  }
  // Every message box shown is one of this module's, in its style:
  // refusals and missing input warn, a vanished record is a plain OK box,
  // the delete question offers OK and Cancel.
  void CheckMessages() {
    using forms::MsgButtons;
    using forms::MsgIcon;
    static const std::set<std::string> kWarnings = {
        "请填写供应商类型！", "供应商类型重复！", "该类型已在供应商信息中使用！禁止删除！",
        "请填写客户类型！", "客户类型重复！", "该类型已在客户信息中使用！禁止删除！",
        "请填写所属地区！", "所属地区重复！", "该类型已在往来单位信息中使用！禁止删除！",
        "请填写入库单类型！", "入库单类型重复！", "请填写出库单类型！", "出库单类型重复！",
        "请填写供应商名称！", "供应商重复！", "请填写客户名称！", "客户重复！",
        "请填写仓库名称！", "仓库重复！", "请填写员工姓名！", "员工重复！",
        "请填写账户名称！", "账户名称重复！",
        "该往来单位已产生出入库业务！禁止删除！", "该仓库已产生出入库业务！禁止删除！",
        "该员工已产生出入库业务！禁止删除！", "排序码不是一个有效的数字！"};
    for (const auto& m : ui().Messages()) {
      if (kWarnings.count(m.prompt)) {
        EXPECT_EQ(m.icon, MsgIcon::kExclamation) << m.prompt;
        EXPECT_EQ(m.buttons, MsgButtons::kOKOnly) << m.prompt;
      } else if (m.prompt == "该信息不存在，请重新刷新页面！") {
        EXPECT_EQ(m.icon, MsgIcon::kNone);
        EXPECT_EQ(m.buttons, MsgButtons::kOKOnly);
      } else if (m.prompt == "是否要删除该记录！") {
        EXPECT_EQ(m.buttons, MsgButtons::kOKCancel);
      } else if (m.prompt.starts_with(kWriteFailed)) {
        EXPECT_EQ(m.icon, MsgIcon::kCritical);
        EXPECT_EQ(m.buttons, MsgButtons::kOKOnly);
      } else if (m.prompt.ends_with("导出成功！")) {
        EXPECT_EQ(m.icon, MsgIcon::kNone);
      } else {
        ADD_FAILURE() << "unexpected message: " << m.prompt;
      }
    }
  }

 private:
  static std::string TableOf(const std::string& insert) {
    size_t at = insert.find("INTO ") + 5;
    return insert.substr(at, insert.find(' ', at) - at);
  }
};

}  // namespace sb::masterdata
