/*
 * Maintains the account's operators and their permissions. Z_操作員权限 lists the operators and ticks,
 * in a checkbox tree built from the permission catalogue, the keys stored for the selected row;
 * its toolbar adds, edits and deletes operators and saves the ticks. Z_操作员添加 writes one operator
 * row and then refreshes the list if it is loaded. Every change to an operator re-reads the stored
 * row inside its transaction and refuses admin. Renaming the logged-in operator also updates the
 * session's name.
 */
#include "admin/admin_dialogs.h"

#include <algorithm>
#include <mutex>

#include "platform/workbook/application.h"
#include "session/accounts.h"
#include "session/library.h"
#include "session/navigation.h"
#include "session/permissions.h"

namespace sb::admin {

namespace {

using namespace dialogs;

// Used as the text boxes' maxLength values in the editor's design.
constexpr int kMaxNameLength = 50;
constexpr int kMaxPasswordLength = 128;
constexpr int kMaxDescriptionLength = 200;

db::Value IdValue(int64_t id) { return db::Value(static_cast<long long>(id)); }

nlohmann::json ListDesign() {
  nlohmann::json f = design::Form("Z_操作员权限", "操作员设置", 560, 420);
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"新增", "保存", "全选", "退出", "修改", "查询", "全清", "导出",
                              "删除", "权限"}}});
  design::Add(f, {{"kind", "Toolbar"}, {"name", "Toolbar1"}, {"left", 0}, {"top", 0},
                  {"width", 560}, {"height", 28}, {"imageList", "ImageList1"}, {"flat", true}});
  design::Add(f, {{"kind", "ListView"}, {"name", "ListView1"}, {"left", 2}, {"top", 30},
                  {"width", 270}, {"height", 366}, {"fullRowSelect", true}, {"gridLines", true}});
  design::Add(f, {{"kind", "TreeView"}, {"name", "TreeView1"}, {"left", 276}, {"top", 30},
                  {"width", 280}, {"height", 366}, {"checkBoxes", true},
                  {"imageList", "ImageList1"}});
  return f;
}

nlohmann::json EditorDesign() {
  nlohmann::json f = design::Form("Z_操作员添加", "操作员添加", 300, 230);
  const char* labels[] = {"操作员：", "密  码：", "重新输入密码：", "描述说明："};
  const int limits[] = {kMaxNameLength, kMaxPasswordLength, kMaxPasswordLength,
                        kMaxDescriptionLength};
  // Four label and box rows at y = 12, 40, 68 and 96; boxes 2 and 3 are the two masked password
  // entries.
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    const double y = 12 + 28 * i;
    design::Add(f, design::Label("Label" + n, labels[i], 12, y, 90));
    nlohmann::json box = design::TextBox("TextBox" + n, 104, y, 170);
    box["maxLength"] = limits[i];
    if (i == 1 || i == 2) box["passwordChar"] = "*";
    design::Add(f, box);
  }
  design::Add(f, design::CheckBox("CheckBox1", "禁用", 104, 124, 80));
  // The ID label holds the edited operator's ID; 修改 fills it and Save reads it back.
  design::Add(f, design::IdLabel());
  design::Add(f, design::Button("CommandButton3", "保存(F)", 60, 160));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 170, 160));
  return f;
}

// Recursive, so the whole subtree below `node` takes the same state.
void SetChecked(forms::Node& node, bool on) {
  node.SetChecked(on);
  for (forms::Node* child : node.ChildNodes()) SetChecked(*child, on);
}

// Inside a transaction: operator `id` of the account as stored now; returns
// what stops the change (kRecordGone, or `refusal` for admin), or null.
const char* StoredOperatorStops(session::Library& lib, int64_t id, const char* refusal) {
  std::optional<db::Recordset> op = LoadById(lib, "用户管理", id);
  if (!op) return kRecordGone;
  if (op->Field("用户名").ToText() == kBuiltInOperator) return refusal;
  return nullptr;
}

// Shows what stopped a change of an operator.
void ShowStop(session::Library& lib, const char* stop, const char* refusal) {
  // The refusal is told apart from the other stops by pointer identity, so it must be the same
  // string passed to StoredOperatorStops; a null stop shows nothing.
  if (stop) lib.ui().MsgBox(stop, stop == refusal ? forms::vbExclamation : forms::vbOKOnly);
}

// Counts backslashes in a node's full path, so a root is level 0 and "A\B\C" is level 2.
int Level(const std::string& path) {
  return static_cast<int>(std::count(path.begin(), path.end(), '\\'));
}

}  // namespace

// --- Operator list --------------------------------------------------------

Z_操作员权限::Z_操作员权限(session::Library& lib)
    : SharedDialog(lib, ListDesign(), [&lib] { lib.Unload<Z_操作员权限>(); }) {}

void Z_操作员权限::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    forms::Form& f = Me();
    forms::ListView& list = f.ListView("ListView1");
    list.SetView(forms::ListView::ViewMode::kReport);
    list.SetFontSize(11);
    list.SetLabelEdit(false);
    list.ColumnHeaders().Clear();
    // The ID column has width 0, so it is hidden; row text still carries the ID that IdOf reads.
    list.ColumnHeaders().Add("ID", 0);
    list.ColumnHeaders().Add("用户名", 50);
    list.ColumnHeaders().Add("状态", 50);
    list.ColumnHeaders().Add("禁用", 50);
    list.ColumnHeaders().Add("描述说明", 100);
    // The list is filled before the tree is built, but LoadTicks runs only after the tree has its
    // nodes.
    查询();
    forms::Toolbar& bar = f.Toolbar("Toolbar1");
    bar.SetImageList("ImageList1");
    bar.Buttons().Clear();
    bar.Buttons().Add("新增", "新增", "1");
    bar.Buttons().Add("修改", "修改", "5");
    bar.Buttons().Add("删除", "删除", "9");
    bar.Buttons().Add("保存权限", "保存权限", "2");
    bar.Buttons().Add("全选", "全选", "3");
    bar.Buttons().Add("全清", "全清", "7");
    forms::TreeView& tree = f.TreeView("TreeView1");
    tree.Nodes().Clear();
    for (const session::PermissionEntry& e : session::PermissionCatalogue()) {
      // Entries without parent_key become roots; the others are added as children of the node with
      // that key.
      if (e.parent_key.empty()) {
        tree.Nodes().Add(e.key, e.caption, "10");
      } else {
        tree.Nodes().Add(e.parent_key, forms::Relationship::kChild, e.key, e.caption, "10");
      }
    }
    LoadTicks();
  });
  me.On("Toolbar1", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    // The key is copied out before Entry runs; a click without a button gives an empty key, which
    // Toolbar ignores.
    std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] { Toolbar(key); });
  });
  Handle(me, "ListView1", forms::EventKind::kItemClick, [this] { LoadTicks(); });
  Handle(me, "ListView1", forms::EventKind::kDblClick, [this] { Edit(); });
  // A ticked or unticked node passes its state to all its descendants.
  me.On("TreeView1", forms::EventKind::kNodeCheck, [this](forms::Event& e) {
    forms::Node* node = e.node;
    lib().Entry([&] {
      if (node) SetChecked(*node, node->Checked());
    });
  });
}

void Z_操作员权限::查询() {
  lib().Entry([&] {
    lib().EnsureAccount();
    forms::ListView& list = Me().ListView("ListView1");
    list.Clear();
    db::Recordset& rs = lib().Read(db::Sql(
        "SELECT ID, 用户名, 状态, CASE WHEN 禁用 = 'True' THEN '√' ELSE NULL END AS 禁用, 描述说明 "
        "FROM 用户登录状态 WHERE 授权码 = ? ORDER BY ID",
        {lib().AccountCode}));
    for (const auto& row : rs.rows()) {
      forms::ListItem& item = list.ListItems().Add(row[0].ToText());
      // Subitems 1 to 4 follow the query's columns after ID; NULL values become empty text.
      for (int i = 1; i <= 4; ++i) item.SetSubItem(i, row[i].IsNull() ? "" : row[i].ToText());
    }
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
}

forms::ListItem* Z_操作员权限::SelectedRow() {
  return dialogs::LowestSelected(Me().ListView("ListView1"));
}

void Z_操作员权限::TickAll(bool on) {
  for (forms::Node& node : Me().TreeView("TreeView1").Nodes()) node.SetChecked(on);
}

void Z_操作员权限::LoadTicks() {
  // Everything is cleared first, so a row with no stored keys, or no selection, shows no ticks.
  TickAll(false);
  forms::ListItem* row = SelectedRow();
  if (!row) return;
  // admin needs no permissions, so it always shows everything ticked, whatever 权限设置 holds.
  if (row->SubItem(1) == kBuiltInOperator) {
    TickAll(true);
    return;
  }
  const std::optional<int64_t> id = IdOf(row->Text());
  if (!id) return;
  forms::NodeCollection& nodes = Me().TreeView("TreeView1").Nodes();
  db::Recordset& rs = lib().Read(db::Sql(
      "SELECT 类别关键字 FROM 权限设置 WHERE 授权码 = ? AND 用户ID = ? ORDER BY 级数",
      {lib().AccountCode, IdValue(*id)}));
  // A key the tree lacks is skipped.
  for (const auto& r : rs.rows())
    if (forms::Node* node = nodes.Find(r[0].ToText())) node->SetChecked(true);
  lib().CloseRecordset();
  lib().CloseDatabase();
}

void Z_操作员权限::Toolbar(const std::string& key) {
  if (key == "全选") {
    TickAll(true);
  } else if (key == "全清") {
    TickAll(false);
  } else if (key == "新增") {
    lib().Shared<Z_操作员添加>().Open();
  } else if (key == "修改") {
    Edit();
  } else if (key == "删除") {
    Delete();
  } else if (key == "保存权限") {
    SavePermissions();
  }
}

void Z_操作员权限::Edit() {
  forms::ListItem* row = SelectedRow();
  if (!row) return;
  // The editor opens only if the operator is still stored (see 修改).
  if (std::optional<int64_t> id = IdOf(row->Text())) lib().Shared<Z_操作员添加>().修改(*id);
}

void Z_操作员权限::Delete() {
  forms::ListItem* row = SelectedRow();
  if (!row) return;
  const std::optional<int64_t> id = IdOf(row->Text());
  if (!id) return;
  session::Library& lib = this->lib();
  const char* refusal = "系统内置用户不能删除！";
  // The list's name gives a quick refusal; the stored row is checked again inside the transaction.
  if (row->SubItem(1) == kBuiltInOperator) {
    lib.ui().MsgBox(refusal, forms::vbExclamation);
    return;
  }
  if (lib.ui().MsgBox("是否要删除该用户！", forms::vbOKCancel | forms::vbQuestion) !=
      forms::MsgAnswer::kOK)
    return;
  const char* stop = nullptr;
  // The stored name decides, not the list's text; the operator's
  // permissions go with it.
  const bool ran = Transact(lib, [&] {
    if ((stop = StoredOperatorStops(lib, *id, refusal))) return;
    lib.Execute(db::Sql("DELETE FROM 权限设置 WHERE 授权码 = ? AND 用户ID = ?",
                        {lib.AccountCode, IdValue(*id)}));
    // Zero rows deleted means the operator vanished since StoredOperatorStops read it, and this is
    // reported the same way as a missing row.
    if (lib.Execute(db::Sql("DELETE FROM 用户管理 WHERE 授权码 = ? AND ID = ?",
                            {lib.AccountCode, IdValue(*id)})) == 0)
      stop = kRecordGone;
  });
  if (!ran) return;  // told; nothing changed, so the list stands
  ShowStop(lib, stop, refusal);
  // The list and ticks are reloaded even after a stop, since the list may show a row that no
  // longer matches storage.
  RefreshAfterWrite(lib, [&] {
    查询();
    LoadTicks();
  });
}

void Z_操作员权限::SavePermissions() {
  forms::ListItem* row = SelectedRow();
  if (!row) return;
  const std::optional<int64_t> id = IdOf(row->Text());
  if (!id) return;
  session::Library& lib = this->lib();
  const std::string name = row->SubItem(1);
  const char* refusal = "系统内置用户不能修改权限！";
  if (name == kBuiltInOperator) {
    lib.ui().MsgBox(refusal, forms::vbExclamation);
    return;
  }
  if (lib.ui().MsgBox("是否要更改用户：" + name + "  的权限？", forms::vbOKCancel | forms::vbQuestion) !=
      forms::MsgAnswer::kOK)
    return;
  std::vector<db::Sql> rows;
  // The inserts are built before the transaction, one per ticked node in tree order; a node path
  // "A\B" gives 级数 1. An unticked parent with ticked children stores only the children.
  for (forms::Node* node : Me().TreeView("TreeView1").Nodes().TreeOrder()) {
    if (!node->Checked()) continue;
    const std::string path = node->FullPath();
    rows.emplace_back(
        "INSERT INTO 权限设置 (类别路径, 类别名称, 类别关键字, 级数, 权限, 用户ID, 授权码) "
        "VALUES (?, ?, ?, ?, 'True', ?, ?)",
        std::vector<db::Value>{path, node->Text(), node->Key(),
                               db::Value(static_cast<long long>(Level(path))), IdValue(*id),
                               lib.AccountCode});
  }
  // With nothing ticked, nothing is deleted either, so the operator keeps their stored
  // permissions.
  if (rows.empty()) {
    Warn("请为用户勾选权限！");
    return;
  }
  const char* stop = nullptr;
  const bool ran = Transact(lib, [&] {
    if ((stop = StoredOperatorStops(lib, *id, refusal))) return;
    // The stored permissions are replaced as a whole, deleted and reinserted in the same
    // transaction, so a failure leaves the old set.
    lib.Execute(db::Sql("DELETE FROM 权限设置 WHERE 授权码 = ? AND 用户ID = ?",
                        {lib.AccountCode, IdValue(*id)}));
    for (const db::Sql& insert : rows) lib.Execute(insert);
  });
  lib.CloseDatabase();
  if (!ran) return;
  // The success message appears only when the transaction ran and nothing stopped it.
  if (stop) {
    ShowStop(lib, stop, refusal);
    return;
  }
  lib.ui().MsgBox("权限保存成功！", forms::vbInformation);
}

// --- Operator editor ------------------------------------------------------

Z_操作员添加::Z_操作员添加(session::Library& lib)
    : SharedDialog(lib, EditorDesign(), [&lib] { lib.Unload<Z_操作员添加>(); }) {}

void Z_操作员添加::BindControls(forms::Form& me) {
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void Z_操作员添加::修改(int64_t id) {
  bool found = false;
  lib().Entry([&] {
    // The connection is closed before any message or form change, also when the row is missing.
    std::optional<db::Recordset> row = LoadById(lib(), "用户管理", id);
    lib().CloseDatabase();
    if (!row) {
      lib().ui().MsgBox(kRecordGone, forms::vbOKOnly);
      return;
    }
    forms::Form& f = Me();
    loaded_name_ = row->Field("用户名").ToText();
    f.TextBox("TextBox1").SetText(loaded_name_);
    f.CheckBox("CheckBox1").SetValue(IsTrue(row->Field("禁用")));
    f.TextBox("TextBox4").SetText(row->Field("描述说明").ToText());
    // For admin the name and disabled controls are locked; Save enforces the same rules again.
    if (loaded_name_ == kBuiltInOperator) {
      f.TextBox("TextBox1").SetEnabled(false);
      f.CheckBox("CheckBox1").SetEnabled(false);
    }
    f.Label("ID").SetCaption(std::to_string(id));
    f.SetCaption("用户管理修改");
    found = true;
  });
  // Open runs after Entry returns and only if the row was loaded.
  if (found) Open();
}

void Z_操作员添加::Save() {
  session::Library& lib = this->lib();
  lib.EnsureAccount();
  forms::Form& f = Me();
  std::string name = f.TextBox("TextBox1").Text();
  const std::string password = f.TextBox("TextBox2").Text();
  if (IsBlank(name)) {
    Warn("请填写用户名！");
    return;
  }
  if (f.TextBox("TextBox3").Text() != password) {
    lib.ui().MsgBox("新密码输入不一致！");
    return;
  }
  // In neither add nor edit mode the save does nothing; in edit mode the ID must parse from the ID
  // label.
  const bool add = AddMode();
  std::optional<int64_t> id;
  if (!add) {
    if (!EditMode()) return;
    id = IdOf(f.Label("ID").Caption());
    if (!id) return;
  }
  // Only a new operator needs a password; an edit with empty boxes keeps the stored hash.
  if (add && password.empty()) {
    Warn("请填写密码！");
    return;
  }
  bool disabled = f.CheckBox("CheckBox1").Value();
  // admin keeps its name and is never disabled, whatever the form holds.
  if (!add && loaded_name_ == kBuiltInOperator) {
    name = kBuiltInOperator;
    disabled = false;
  }
  RecordWrite w;
  w.table = "用户管理";
  w.name_column = "用户名";
  w.name = name;
  w.duplicate = "用户名重复！";
  w.columns = {"禁用", "用户名", "描述说明"};
  w.values = {FlagText(disabled), name, f.TextBox("TextBox4").Text()};
  // Both password boxes left empty keep the stored password.
  if (!password.empty()) {
    w.columns.push_back("密码");
    // The hash cost comes from the session; the plain password is never written.
    w.values.push_back(session::HashPassword(password, lib.password_hash_cost()));
  }
  w.id = id;
  w.loaded_name = loaded_name_;
  const SaveResult saved = SaveRecord(lib, w);
  if (saved != SaveResult::kSaved) return;
  // A rename of the operator logged in is the session's new name.
  if (id && lib.UserId == std::to_string(*id)) {
    lib.UserName = name;
    lib.Try([&] {
      lib.HostWorkbook().Sheets(session::kMainWindowSheet).Controls("Label3").SetCaption(name);
    });
  }
  Me().Unload();
  // The list is refreshed only when its dialog is loaded.
  if (lib.Loaded<Z_操作员权限>() && lib.Shared<Z_操作员权限>().Loaded())
    lib.Shared<Z_操作员权限>().查询();
}

// --- Registration ---------------------------------------------------------

void RegisterAdminDialogs() {
  static std::once_flag once;
  // call_once makes repeated calls register each opener only once; the operator editor has no
  // opener of its own and is reached from the list's 新增 and 修改.
  std::call_once(once, [] {
    session::RegisterDialog("Z_操作员权限",
                            [](session::Library& lib) { lib.Shared<Z_操作员权限>().Open(); });
    session::RegisterDialog("Z_修改密码",
                            [](session::Library& lib) { lib.Shared<Z_修改密码>().Open(); });
    session::RegisterDialog("Z_系统设置",
                            [](session::Library& lib) { lib.Shared<Z_系统设置>().Open(); });
    session::RegisterDialog("Z_初始化",
                            [](session::Library& lib) { lib.Shared<Z_初始化>().Open(); });
  });
}

}  // namespace sb::admin
