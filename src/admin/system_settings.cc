/*
 * Edits the account's company details and option switches on two pages. The column-name arrays
 * serve both as captions and as database columns, in the order of TextBox1 to TextBox9 and
 * CheckBox1 to CheckBox5. Load fills the boxes from the first row of each table. Save deletes and
 * reinserts one row per table in one transaction, then refreshes the session's company name and
 * the main window's labels.
 */
#include "admin/admin_dialogs.h"

#include "session/library.h"
#include "session/navigation.h"
#include "platform/workbook/application.h"

namespace sb::admin {

namespace {

using namespace dialogs;

constexpr int kMaxTextLength = 200;
constexpr int kMaxDescriptionLength = 1000;

const char* const kCompanyColumns[] = {"公司名称", "联系地址", "联系人",   "联系电话", "传真号码",
                                       "电子邮箱", "邮政编码", "公司网址", "公司描述"};
// The switches are stored as flag text through FlagText and read back with IsTrue.
const char* const kSwitchColumns[] = {"经办人默认为当前操作员", "出库数量大于库存数量给出提示",
                                      "显示库存上下限报警窗口", "单据保存成功后自动执行审核过程",
                                      "单据保存后立即提示打印"};

// The insert of one row of the account.
template <size_t N>
db::Sql AccountRow(session::Library& lib, const char* table, const char* const (&columns)[N],
                   std::vector<db::Value> values) {
  // For columns {a, b} this builds "INSERT INTO t (a, b, 授权码) VALUES (?, ?, ?)", with the account
  // appended as the last value; `values` must hold one entry per column.
  std::string names, marks;
  for (const char* c : columns) {
    names += std::string(c) + ", ";
    marks += "?, ";
  }
  values.push_back(lib.AccountCode);
  return db::Sql("INSERT INTO " + std::string(table) + " (" + names + "授权码) VALUES (" + marks +
                     "?)",
                 std::move(values));
}

nlohmann::json Design() {
  nlohmann::json f = design::Form("Z_系统设置", "系统设置", 400, 360);
  design::Add(f, {{"kind", "MultiPage"}, {"name", "MultiPage1"}, {"left", 6}, {"top", 6},
                  {"width", 388}, {"height", 290},
                  {"pages", {{{"name", "Page1"}, {"caption", "公司信息"}},
                             {{"name", "Page2"}, {"caption", "系统参数"}}}}});
  for (int i = 0; i < 9; ++i) {
    const std::string n = std::to_string(i + 1);
    const double y = 10 + 26 * i;
    // The last row, 公司描述, gets a 40-high multi-line box and the longer length limit.
    const bool last = i == 8;
    design::Add(f, design::Label("Label" + n, std::string(kCompanyColumns[i]) + "：", 10, y, 70),
                "Page1");
    nlohmann::json box = design::TextBox("TextBox" + n, 84, y, 280, last ? 40 : 18, last);
    box["maxLength"] = last ? kMaxDescriptionLength : kMaxTextLength;
    design::Add(f, box, "Page1");
  }
  for (int i = 0; i < 5; ++i)
    design::Add(f, design::CheckBox("CheckBox" + std::to_string(i + 1), kSwitchColumns[i], 20,
                                    14 + 30 * i, 300),
                "Page2");
  design::Add(f, design::Button("CommandButton3", "保存(F)", 110, 306));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 220, 306));
  return f;
}

}  // namespace

Z_系统设置::Z_系统设置(session::Library& lib)
    : SharedDialog(lib, Design(), [&lib] { lib.Unload<Z_系统设置>(); }) {}

void Z_系统设置::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize, [this] { Load(); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

// Each read on its own: one that fails leaves its boxes as designed.
void Z_系统设置::Load() {
  session::Library& lib = this->lib();
  forms::Form& f = Me();
  lib.Try([&] {
    db::Recordset& rs =
        lib.Read(db::Sql("SELECT * FROM 公司信息 WHERE 授权码 = ? ORDER BY ID", {lib.AccountCode}));
    // Only the first row by ID is read; with no row the boxes keep their designed contents.
    if (!rs.Eof())
      for (int i = 0; i < 9; ++i)
        f.TextBox("TextBox" + std::to_string(i + 1)).SetText(rs.Field(kCompanyColumns[i]).ToText());
    lib.CloseRecordset();
  });
  lib.Try([&] {
    db::Recordset& rs =
        lib.Read(db::Sql("SELECT * FROM 系统参数 WHERE 授权码 = ? ORDER BY ID", {lib.AccountCode}));
    if (!rs.Eof())
      for (int i = 0; i < 5; ++i)
        f.CheckBox("CheckBox" + std::to_string(i + 1)).SetValue(IsTrue(rs.Field(kSwitchColumns[i])));
    lib.CloseRecordset();
  });
  lib.CloseDatabase();
}

// Both rows are replaced in one transaction, every switch written as the
// box shows it (经办人默认为当前操作员 included, so a save keeps it).
void Z_系统设置::Save() {
  session::Library& lib = this->lib();
  lib.EnsureAccount();
  forms::Form& f = Me();
  std::vector<db::Value> company, switches;
  // All values are read from the form before the transaction, so its body only executes
  // statements.
  for (int i = 0; i < 9; ++i) company.push_back(f.TextBox("TextBox" + std::to_string(i + 1)).Text());
  for (int i = 0; i < 5; ++i)
    switches.push_back(FlagText(f.CheckBox("CheckBox" + std::to_string(i + 1)).Value()));
  const bool saved = Transact(lib, [&] {
    // After a successful save, the account holds exactly one row in each table.
    lib.Execute(db::Sql("DELETE FROM 公司信息 WHERE 授权码 = ?", {lib.AccountCode}));
    lib.Execute(db::Sql("DELETE FROM 系统参数 WHERE 授权码 = ?", {lib.AccountCode}));
    lib.Execute(AccountRow(lib, "公司信息", kCompanyColumns, std::move(company)));
    lib.Execute(AccountRow(lib, "系统参数", kSwitchColumns, std::move(switches)));
  });
  lib.CloseDatabase();
  if (!saved) return;
  // The session and the labels change only once the transaction has succeeded. Each label update
  // runs under Try, so a missing control does not stop the success message.
  lib.CompanyName = f.TextBox("TextBox1").Text();
  auto label = [&](const char* name, const std::string& text) {
    lib.Try([&] {
      lib.HostWorkbook().Sheets(session::kMainWindowSheet).Controls(name).SetCaption(text);
    });
  };
  label("Label3", lib.UserName);
  label("Label1", lib.CompanyName);
  lib.ui().MsgBox("保存成功！", forms::vbInformation);
}

}  // namespace sb::admin
