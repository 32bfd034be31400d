/*
 * Clears an account's data once the user has picked one of two options, confirmed, and a database
 * backup has succeeded. Run reads the option buttons and asks for confirmation. It backs up
 * through BackupBeforeInitialization, then issues one DELETE per table from one of the two table
 * lists inside a single transaction, and finally names the backup file.
 */
#include "admin/admin_dialogs.h"

#include "session/commands.h"
#include "session/library.h"
#include "store/backup.h"

namespace sb::admin {

namespace {

using namespace dialogs;

// The document option: the lines (the stock balances kept from them go
// with them).
const char* const kDocumentTables[] = {"采购明细", "销售明细", "库存余额"};
// The everything option, in this order; the operators follow (all but
// admin) with the permissions of those removed. 公司信息, 系统参数 and
// 结算账户 stay.
const char* const kAllTables[] = {"商品信息",       "商品类别",       "采购明细",     "销售明细",
                                  "库存余额",       "仓库信息",       "供应商信息",   "客户信息",
                                  "客户类型设置",   "供应商类型设置", "入库单类型设置",
                                  "出库单类型设置", "流水号",         "所属地区设置", "员工信息"};

// The second option is a copy of the first with only its name, top, caption and value changed, so
// both share left, width and height; the first starts selected.
nlohmann::json Design() {
  nlohmann::json f = design::Form("Z_初始化", "系统初始化", 360, 220);
  nlohmann::json first = {{"kind", "OptionButton"}, {"name", "OptionButton1"}, {"left", 20},
                          {"top", 14}, {"width", 320}, {"height", 18},
                          {"caption", "清空业务数据,保留基础资料信息。"}, {"value", true}};
  design::Add(f, first);
  design::Add(f, design::Label("Label1", "说明：此项只清空出入库单据数据,基础设置资料保留。", 36, 36, 310));
  nlohmann::json second = first;
  second["name"] = "OptionButton2";
  second["top"] = 74;
  second["caption"] = "清空系统所有数据";
  second["value"] = false;
  design::Add(f, second);
  design::Add(f, design::Label("Label2", "说明：此项将清空系统所有数据,只保留管理员账户。", 36, 96, 310));
  design::Add(f, design::Button("CommandButton3", "执行(F)", 80, 150));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 200, 150));
  return f;
}

// The table name is joined into the SQL text, so it comes only from the constant lists above; the
// account is bound as a parameter, so only that account's rows go.
db::Sql DeleteAll(const char* table, const std::string& account) {
  return db::Sql("DELETE FROM " + std::string(table) + " WHERE 授权码 = ?", {account});
}

}  // namespace

std::optional<std::filesystem::path> BackupBeforeInitialization(session::Library& lib) {
  try {
    // Any std::exception from the backup becomes a critical message and an empty result, which
    // stops the caller before anything is cleared.
    return store::BackupDatabase(lib.engine(), lib.ConnectionParameters,
                                 session::BackupFolder(lib.settings()), "before-init");
  } catch (const std::exception& e) {
    lib.ui().MsgBox(std::string("清空前备份数据库失败，没有清空任何数据：") + e.what(),
                    forms::vbCritical);
    return std::nullopt;
  }
}

Z_初始化::Z_初始化(session::Library& lib)
    : SharedDialog(lib, Design(), [&lib] { lib.Unload<Z_初始化>(); }) {}

void Z_初始化::BindControls(forms::Form& me) {
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Run(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

// Each option clears in one transaction: all of it or, on a failure,
// nothing.
void Z_初始化::Run() {
  session::Library& lib = this->lib();
  lib.EnsureAccount();
  forms::Form& f = Me();
  const bool documents = f.OptionButton("OptionButton1").Value();
  // The everything option counts only while the first option is off; with neither on, Run returns
  // without asking.
  const bool everything = !documents && f.OptionButton("OptionButton2").Value();
  if (!documents && !everything) return;
  const char* question =
      documents ? "是否清空出入库业务数据！将无法恢复！" : "是否清空系统所有数据！将无法恢复！";
  if (lib.ui().MsgBox(question, forms::vbYesNo | forms::vbQuestion) != forms::MsgAnswer::kYes)
    return;
  const auto backup = BackupBeforeInitialization(lib);
  if (!backup) return;
  const std::string account = lib.AccountCode;
  const bool done = Transact(lib, [&] {
    if (documents) {
      for (const char* table : kDocumentTables) lib.Execute(DeleteAll(table, account));
      return;
    }
    for (const char* table : kAllTables) lib.Execute(DeleteAll(table, account));
    // Operators are deleted before permissions so that the NOT IN subquery sees only the operators
    // left, leaving admin's permission rows and removing every other one of the account.
    lib.Execute(db::Sql("DELETE FROM 用户管理 WHERE 授权码 = ? AND 用户名 <> ?",
                        {account, kBuiltInOperator}));
    lib.Execute(db::Sql("DELETE FROM 权限设置 WHERE 授权码 = ? AND 用户ID NOT IN "
                        "(SELECT ID FROM 用户管理 WHERE 授权码 = ?)",
                        {account, account}));
  });
  // The connection is closed whether or not the transaction succeeded; the completion message with
  // the backup's file name follows only when it did.
  lib.CloseDatabase();
  // Only the file's place under the data folder: the folder's own path is
  // the server's business.
  if (done)
    lib.ui().MsgBox("执行完成！\n清空前的数据已备份在数据目录的 backups/" +
                        backup->filename().string(),
                    forms::vbInformation);
}

}  // namespace sb::admin
