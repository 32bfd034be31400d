/*
 * Lets the logged-in operator change their own password. The form shows the operator's name and
 * three masked boxes. Save checks that the two new entries match and are not empty. It then
 * verifies the old password against the stored hash and writes the new hash in one transaction.
 */
#include "admin/admin_dialogs.h"

#include "session/accounts.h"
#include "session/library.h"

namespace sb::admin {

namespace {

using namespace dialogs;

constexpr int kMaxPasswordLength = 128;

nlohmann::json Design() {
  nlohmann::json f = design::Form("Z_修改密码", "修改密码", 280, 200);
  const char* labels[] = {"当前操作员：", "旧密码：", "新密码：", "再次输入新密码："};
  for (int i = 0; i < 4; ++i) {
    const double y = 12 + 28 * i;
    const std::string n = std::to_string(i + 1);
    design::Add(f, design::Label("Label" + n, labels[i], 12, y, 100));
    nlohmann::json box = design::TextBox("TextBox" + n, 116, y, 140);
    box["maxLength"] = kMaxPasswordLength;
    // The first box only displays the operator's name, filled on Initialize; maxLength applies to
    // it as well.
    if (i == 0) box["locked"] = true;
    else box["passwordChar"] = "*";
    design::Add(f, box);
  }
  design::Add(f, design::Button("CommandButton3", "保存(F)", 50, 130));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 150, 130));
  return f;
}

}  // namespace

Z_修改密码::Z_修改密码(session::Library& lib)
    : SharedDialog(lib, Design(), [&lib] { lib.Unload<Z_修改密码>(); }) {}

void Z_修改密码::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize,
         [this] { Me().TextBox("TextBox1").SetText(lib().UserName); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void Z_修改密码::Save() {
  session::Library& lib = this->lib();
  lib.EnsureAccount();
  forms::Form& f = Me();
  const std::string old_password = f.TextBox("TextBox2").Text();
  const std::string new_password = f.TextBox("TextBox3").Text();
  if (f.TextBox("TextBox4").Text() != new_password) {
    lib.ui().MsgBox("新密码输入不一致！");
    return;
  }
  if (new_password.empty()) {
    Warn("新密码不能为空！");
    return;
  }
  const std::optional<int64_t> id = IdOf(lib.UserId);
  // The new hash is computed before the transaction opens.
  const std::string hash = session::HashPassword(new_password, lib.password_hash_cost());
  bool changed = false;
  // The logged-in operator, found by ID; the old password is verified
  // against the stored hash and the row written only if it still holds it.
  const bool ran = Transact(lib, [&] {
    // A missing or unparsable ID, a missing row, a NULL password or a wrong old password all leave
    // `changed` false, and these cases produce the same warning.
    if (!id) return;
    std::optional<db::Recordset> row = LoadById(lib, "用户管理", *id);
    if (!row || row->Field("密码").IsNull()) return;
    const std::string stored = row->Field("密码").ToText();
    if (!session::VerifyPassword(stored, old_password)) return;
    // The UPDATE also matches the hash that was just read, so if the stored password changed in
    // between, zero rows match and nothing is written.
    changed = lib.Execute(db::Sql("UPDATE 用户管理 SET 密码 = ? WHERE 授权码 = ? AND ID = ? AND 密码 = ?",
                                  {hash, lib.AccountCode, db::Value(static_cast<long long>(*id)),
                                   stored})) == 1;
  });
  lib.CloseRecordset();
  lib.CloseDatabase();
  if (!ran) return;  // the failure was shown
  if (changed) {
    lib.ui().MsgBox("密码修改完成,下次登录生效！", forms::vbInformation);
  } else {
    Warn("账号或密码错误!或不存在");
  }
}

}  // namespace sb::admin
