/*
 * Drives the product category dialog A2_商品类别 over table 商品类别, where a category's key is its full
 * path. FillCategoryTree loads the rows into the tree. From the toolbar, 新增 adds a placeholder
 * child, 修改 starts a label edit that Rename checks and writes, and 删除 removes a leaf that no
 * product carries. Each write runs inside Transact and throws Stop to abandon the work with a
 * message, which is shown after CloseDatabase; the tree changes only after a run without a Stop.
 * Node clicks and 查询(F) filter the shared product sheet SH_7 through Condition.
 */
#include "masterdata/categories.h"

#include <algorithm>
#include <vector>

#include "masterdata/product_dialog.h"
#include "platform/text/like.h"
#include "platform/text/utf.h"
#include "session/library.h"
#include "sheets/sheet_classes.h"
#include "store/pinyin_codes.h"
#include "store/running_numbers.h"

namespace sb::masterdata {

namespace {

// Image 10 is 类别 in ImageList1's list of ten, the icon given to every node.
constexpr const char* kNodeImage = "10";
// The tree ends at 2 + 194 = 196, so a width of 202.5 cuts off Frame1, which starts at 202.
constexpr double kMaintainWidth = 202.5;  // room for the tree alone

constexpr const char* kPlaceholderPending = "请修改[请输入新类别名称]为实际类别名称后再添加！";
constexpr const char* kNameRequired = "类别名称不能为空！";
constexpr const char* kNameSeparator = "类别名称不能包含“\\”！";
constexpr const char* kHasChildren = "该类别下有子类别不允许删除！";
constexpr const char* kHasProducts = "该类别存在商品信息不允许删除！";

// Ends a transaction early and undoes it; what it found is shown after.
struct Stop {
  const char* message;
};

// Ties each find text box to its caption and to the column its text is matched against in
// Condition.
struct FindField {
  const char* control;
  const char* caption;
  const char* column;
};
// This order sets both the layout, one row every 28 units, and the order of the conditions.
const FindField kFindFields[] = {
    {"TextBox1", "商品编号：", "商品编号"}, {"TextBox2", "商品名称：", "商品名称"},
    {"TextBox3", "规格型号：", "规格型号"}, {"TextBox4", "颜色：", "颜色"},
    {"TextBox5", "商品条码：", "商品条码"}, {"TextBox6", "生产厂家：", "生产厂家"},
};

nlohmann::json Design() {
  nlohmann::json f = design::Form("A2_商品类别", "商品类别", 470, 360);
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"新增", "保存", "打印", "退出", "修改", "查询", "刷新", "导出", "删除",
                              "类别"}}});
  // The toolbar starts hidden; only Maintain shows it, so the find layout has no toolbar.
  nlohmann::json bar = {{"kind", "Toolbar"}, {"name", "Toolbar1"}, {"left", 0}, {"top", 0},
                        {"width", 470}, {"height", 28}, {"imageList", "ImageList1"},
                        {"flat", true}, {"visible", false}};
  design::Add(f, bar);
  design::Add(f, {{"kind", "TreeView"}, {"name", "TreeView1"}, {"left", 2}, {"top", 30},
                  {"width", 194}, {"height", 300}});
  design::Add(f, {{"kind", "Frame"}, {"name", "Frame1"}, {"caption", ""}, {"left", 202},
                  {"top", 30}, {"width", 260}, {"height", 300}});
  double y = 12;
  for (const FindField& field : kFindFields) {
    design::Add(f, design::Label(std::string("Label_") + field.control, field.caption, 8, y, 72),
                "Frame1");
    design::Add(f, design::TextBox(field.control, 82, y, 166), "Frame1");
    y += 28;
  }
  // After six rows y is 12 + 6 × 28 = 180, so the hint sits at 174 and the buttons at 204.
  design::Add(f, design::Label("Label_Hint", "*商品名称支持拼音首字母查找", 82, y - 6, 166), "Frame1");
  design::Add(f, design::Button("CommandButton3", "查询(F)", 40, y + 24), "Frame1");
  design::Add(f, design::Button("CommandButton4", "退出(E)", 140, y + 24), "Frame1");
  return f;
}

// Counts backslashes, so 所有类别\甲\乙 gives 2.
size_t Separators(const std::string& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '\\'));
}

// The path without its last part.
std::string ParentPath(const std::string& path) {
  // A path with no backslash, such as the root, has an empty parent.
  const size_t at = path.rfind('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// A null node is not the root.
bool IsRoot(const forms::Node* node) { return node && node->Key() == kCategoryRoot; }

// The nodes of the tree with exactly this text.
bool TextInTree(forms::TreeView& tree, const std::string& text) {
  // Names must be unique across the whole account, not per parent, so a node with this text
  // anywhere in the tree counts.
  for (forms::Node& n : tree.Nodes())
    if (n.Text() == text) return true;
  return false;
}

}  // namespace

void FillCategoryTree(session::Library& lib, forms::TreeView& tree, bool root_when_empty) {
  tree.Nodes().Clear();
  tree.SetSelectedItem(nullptr);
  db::Recordset& rs = lib.Read(db::Sql(
      "SELECT 上节点关键字, 关键字, 商品类别, 级数, ID FROM 商品类别 WHERE 授权码 = ? ORDER BY ID",
      {lib.AccountCode}));
  // With no rows and root_when_empty false, the tree stays empty but label editing is still set to
  // manual below.
  if (!rs.rows().empty() || root_when_empty) {
    tree.SetLineStyleRoot(true);
    tree.SetIndentation(0);
    tree.SetImageList("ImageList1");
    // `last` starts at the root, so the root ends up selected when no row is added.
    forms::Node* last = &tree.Nodes().Add(kCategoryRoot, kCategoryRoot, kNodeImage);
    for (const auto& row : rs.rows()) {
      const std::string parent = row[0].ToText(), key = row[1].ToText();
      // Rows come in ID order, so a child is placed only if its parent was added earlier. Rows
      // with a blank key or a key already in the tree are skipped.
      if (!tree.Nodes().Find(parent) || key.empty() || tree.Nodes().Find(key)) continue;
      last = &tree.Nodes().Add(parent, forms::Relationship::kChild, key, row[2].ToText(), kNodeImage);
    }
    last->SetSelected(true);
  }
  tree.SetLabelEdit(forms::TreeView::LabelEditMode::kManual);
  lib.CloseRecordset();
}

A2_商品类别::A2_商品类别(session::Library& lib)
    : MasterDialog(lib, Design(), [&lib] { lib.Unload<A2_商品类别>(); }) {}

void A2_商品类别::BindControls(forms::Form& me) {
  // On load, the toolbar gets its buttons and the tree is filled, showing the root even when there
  // are no categories.
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    lib().EnsureAccount();
    MaintenanceToolbar(Me());
    获取菜单();
  });
  me.On("Toolbar1", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    // A click that carries no button gives an empty key, which Toolbar ignores.
    std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] { Toolbar(key); });
  });
  Handle(me, "TreeView1", forms::EventKind::kNodeClick, [this] { NodeClicked(); });
  // Rename answers through e.cancel.
  me.On("TreeView1", forms::EventKind::kAfterLabelEdit,
        [this](forms::Event& e) { lib().Entry([&] { Rename(e); }); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Find(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void A2_商品类别::获取菜单() {
  lib().Entry([&] {
    FillCategoryTree(lib(), Me().TreeView("TreeView1"), true);
    lib().CloseDatabase();
  });
}

void A2_商品类别::Maintain() {
  forms::Form& f = Me();
  // Maintenance shows the toolbar, hides the find frame and narrows the form to the tree.
  f.Toolbar("Toolbar1").SetVisible(true);
  f.Frame("Frame1").SetVisible(false);
  f.SetWidth(kMaintainWidth);
  Open();
}

void A2_商品类别::DK(const std::string& caller) {
  caller_ = caller;
  Maintain();
}

// Any caller caption that contains 商品信息 matches; an empty caller_ does not.
bool A2_商品类别::FromProductDialog() const { return text::Like(caller_, "*商品信息*"); }

void A2_商品类别::Closed() {
  // The product dialog's tree is rebuilt only when DK came from it and it is still loaded, so it
  // sees the changed categories.
  if (!FromProductDialog()) return;
  if (lib().Loaded<A2_商品信息>() && lib().Shared<A2_商品信息>().Loaded())
    lib().Shared<A2_商品信息>().获取菜单();
}

void A2_商品类别::Toolbar(const std::string& key) {
  forms::TreeView& tree = Me().TreeView("TreeView1");
  if (key == "新增") {
    新增();
  } else if (key == "修改") {
    // The root and an empty selection cannot be renamed. Otherwise labels become editable, and the
    // edit ends in Rename.
    if (!tree.SelectedItem() || IsRoot(tree.SelectedItem())) return;
    tree.SetLabelEdit(forms::TreeView::LabelEditMode::kAutomatic);
    tree.StartLabelEdit();
  } else if (key == "删除") {
    删除();
  } else if (key == "退出") {
    Me().Unload();
  }
}

void A2_商品类别::新增() {
  lib().Entry([&] {
    forms::TreeView& tree = Me().TreeView("TreeView1");
    // Only one placeholder may exist, so it must be renamed before another is added.
    if (TextInTree(tree, kCategoryPlaceholder)) {
      lib().ui().MsgBox(kPlaceholderPending, forms::vbOKOnly);
      return;
    }
    forms::Node* parent = tree.SelectedItem();
    // Without a selection, the new category goes under the root. If there is no root either,
    // nothing happens.
    if (!parent) parent = tree.Nodes().Find(kCategoryRoot);
    if (!parent) return;
    const std::string path = parent->FullPath();
    // A parent of 所有类别\饮料 gives the key 所有类别\饮料\请输入新类别名称.
    const std::string key = path + "\\" + kCategoryPlaceholder;
    const char* stop = nullptr;
    bool ran = false;
    try {
      ran = Transact(lib(), [&] {
        // Another session's placeholder, or a parent deleted meanwhile.
        if (NameTaken(lib(), "商品类别", "商品类别", kCategoryPlaceholder)) throw Stop{kPlaceholderPending};
        // The root has no row in 商品类别, so only a parent other than the root is checked for
        // existence by its key.
        if (!IsRoot(parent) && !NameTaken(lib(), "商品类别", "关键字", path)) throw Stop{kRecordGone};
        const std::string code =
            store::DrawCategoryCode(lib().SharedConnection(), lib().AccountCode, lib().clock().Now());
        store::StoredPinyin pinyin = store::StoredPinyinOf(kCategoryPlaceholder);
        lib().Execute(db::Sql(
            "INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 拼音码, 备选拼音码, 类别编码, "
            "授权码) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {path, key, kCategoryPlaceholder, static_cast<long long>(Separators(path)),
             pinyin.code, pinyin.alternatives, code, lib().AccountCode}));
      });
    } catch (const Stop& s) {
      stop = s.message;
    }
    // The database is closed whether a Stop was caught or not, before any message is shown.
    lib().CloseDatabase();
    if (stop) {
      lib().ui().MsgBox(stop, forms::vbOKOnly);
      return;
    }
    // The node is added and selected only when Transact returned true and no Stop came.
    if (ran)
      tree.Nodes()
          .Add(parent->Key(), forms::Relationship::kChild, key, kCategoryPlaceholder, kNodeImage)
          .SetSelected(true);
  });
}

void A2_商品类别::Rename(forms::Event& e) {
  forms::TreeView& tree = Me().TreeView("TreeView1");
  forms::Node* node = e.node;
  const std::string typed = e.new_text;
  if (!node || IsRoot(node)) {
    e.cancel = true;
    return;
  }
  if (IsBlank(typed)) {
    Warn(kNameRequired);
    e.cancel = true;
    return;
  }
  // A backslash would split the path that serves as the key.
  if (typed.find('\\') != std::string::npos) {
    Warn(kNameSeparator);
    e.cancel = true;
    return;
  }
  if (text::Utf8Length(typed) > dialogs::kMaxNameLength) {
    Warn(dialogs::NameTooLongMessage("商品类别"));
    e.cancel = true;
    return;
  }
  const std::string duplicate = typed + "重复！";
  if (TextInTree(tree, typed)) {
    Warn(duplicate);
    e.cancel = true;
    return;
  }
  const std::string old_name = node->Text();
  const std::string old_path = node->FullPath();
  const std::string parent_path = ParentPath(old_path);
  // Renaming 所有类别\饮料\茶 to 绿茶 gives the new path 所有类别\饮料\绿茶.
  const std::string new_path = parent_path + "\\" + typed;
  const char* stop = nullptr;
  bool ran = false;
  try {
    ran = Transact(lib(), [&] {
      // This is checked again in the database to catch names another session added after the tree
      // was filled.
      if (NameTaken(lib(), "商品类别", "商品类别", typed)) throw Stop{duplicate.c_str()};
      store::StoredPinyin pinyin = store::StoredPinyinOf(typed);
      // Zero rows updated means another session removed or renamed this category.
      if (lib().Execute(db::Sql(
              "UPDATE 商品类别 SET 上节点关键字 = ?, 关键字 = ?, 商品类别 = ?, 级数 = ?, 拼音码 = ?, "
              "备选拼音码 = ? WHERE 授权码 = ? AND 关键字 = ?",
              {parent_path, new_path, typed, static_cast<long long>(Separators(old_path)),
               pinyin.code, pinyin.alternatives, lib().AccountCode, old_path})) == 0)
        throw Stop{kRecordGone};
      // The descendants' keys follow the new path.
      db::Recordset below = lib().Read(db::Sql(
          "SELECT ID, 关键字, 上节点关键字 FROM 商品类别 WHERE 授权码 = ? AND 关键字 LIKE ?" +
              std::string(kLikeEscape),
          {lib().AccountCode, dialogs::ContainsPattern(old_path + "\\").substr(1)}));
      // The rows are copied into `below`, and the recordset is closed before the updates run over
      // that copy.
      lib().CloseRecordset();
      // Each descendant keeps the part after the old path. With 所有类别\茶 renamed to 绿茶, the key
      // 所有类别\茶\红 becomes 所有类别\绿茶\红, and its parent key 所有类别\茶 becomes 所有类别\绿茶.
      const size_t cut = old_path.size();
      for (const auto& row : below.rows()) {
        const std::string key = row[1].ToText(), up = row[2].ToText();
        // Keys too short to hold the old path are skipped, so substr(cut) stays in range.
        if (key.size() <= cut || up.size() < cut) continue;
        lib().Execute(db::Sql(
            "UPDATE 商品类别 SET 关键字 = ?, 上节点关键字 = ? WHERE 授权码 = ? AND ID = ?",
            {new_path + key.substr(cut), new_path + up.substr(cut), lib().AccountCode, row[0]}));
      }
      // Products store their category by name, not by path, so they follow the rename by name.
      lib().Execute(db::Sql("UPDATE 商品信息 SET 商品类别 = ? WHERE 授权码 = ? AND 商品类别 = ?",
                            {typed, lib().AccountCode, old_name}));
      store::RenameProductCounter(lib().SharedConnection(), lib().AccountCode, old_name, typed);
    });
  } catch (const Stop& s) {
    stop = s.message;
  }
  lib().CloseDatabase();
  if (stop) Warn(stop);
  // Any failure cancels the edit, so the label keeps its old text.
  if (!ran || stop) {
    e.cancel = true;
    return;
  }
  // The keys in the tree follow too (a node's key is its path).
  std::vector<forms::Node*> order = tree.Nodes().TreeOrder();
  for (forms::Node* n : order) {
    const std::string& key = n->Key();
    if (key == old_path || key.starts_with(old_path + "\\"))
      n->SetKey(new_path + key.substr(old_path.size()));
  }
  // Labels go back to manual, so they stay editable only through 修改.
  tree.SetLabelEdit(forms::TreeView::LabelEditMode::kManual);
  dialogs::RefreshAfterWrite(lib(), [&] {
    lib().Shared<sheets::SH_7>().Search(db::Condition(" and 商品类别 = ?", {typed}));
  });
}

void A2_商品类别::删除() {
  lib().Entry([&] {
    forms::TreeView& tree = Me().TreeView("TreeView1");
    forms::Node* node = tree.SelectedItem();
    // There is nothing to delete when the tree is empty, nothing is selected, or the root is
    // selected.
    if (tree.Nodes().Count() == 0 || !node || IsRoot(node)) return;
    // Only leaves are deleted; the tree's own child count decides this before the database is
    // asked.
    if (node->Children() > 0) {
      Warn(kHasChildren);
      return;
    }
    const std::string name = node->Text(), path = node->FullPath(), key = node->Key();
    // This first check runs outside any transaction and before the question, so the user is not
    // asked for a delete that would be refused.
    const bool used = NameTaken(lib(), "商品信息", "商品类别", name);
    lib().CloseDatabase();
    if (used) {
      lib().ui().MsgBox(kHasProducts, forms::vbOKOnly);
      return;
    }
    if (lib().ui().MsgBox("是否删除类别：" + name + "！", forms::vbYesNo | forms::vbQuestion) !=
        forms::MsgAnswer::kYes)
      return;
    const char* stop = nullptr;
    bool ran = false;
    try {
      // Checked again: another session may have added meanwhile.
      ran = Transact(lib(), [&] {
        // A row whose parent key is this path is a child added since the tree was read.
        if (NameTaken(lib(), "商品类别", "上节点关键字", path)) throw Stop{kHasChildren};
        if (NameTaken(lib(), "商品信息", "商品类别", name)) throw Stop{kHasProducts};
        if (lib().Execute(db::Sql("DELETE FROM 商品类别 WHERE 授权码 = ? AND 关键字 = ?",
                                  {lib().AccountCode, path})) == 0)
          throw Stop{kRecordGone};
      });
    } catch (const Stop& s) {
      stop = s.message;
    }
    lib().CloseDatabase();
    // A row that has vanished is reported with OK only; the other stops are shown as warnings.
    if (stop) lib().ui().MsgBox(stop, stop == kRecordGone ? forms::vbOKOnly : forms::vbExclamation);
    if (ran && !stop) tree.Nodes().Remove(key);
  });
}

void A2_商品类别::NodeClicked() {
  // When opened from the product dialog, clicks neither toggle the buttons nor filter the list.
  if (FromProductDialog()) return;
  forms::TreeView& tree = Me().TreeView("TreeView1");
  // 修改 and 删除 are enabled only for a real category, never for the root.
  const bool other = tree.SelectedItem() && !IsRoot(tree.SelectedItem());
  forms::Toolbar& bar = Me().Toolbar("Toolbar1");
  bar.Buttons().Item("修改").SetEnabled(other);
  bar.Buttons().Item("删除").SetEnabled(other);
  Find();
}

db::Condition A2_商品类别::Condition() {
  db::Condition c;
  for (const FindField& field : kFindFields) {
    const std::string& typed = Me().TextBox(field.control).Text();
    if (IsBlank(typed)) continue;
    // 商品名称 also matches pinyin initials; the other fields match their text anywhere in the column.
    c.Append(std::string(field.column) == "商品名称" ? NameOrInitialsCondition(field.column, typed)
                                                   : ContainsCondition(field.column, typed));
  }
  forms::Node* node = Me().TreeView("TreeView1").SelectedItem();
  // The category filter compares by name, as products store it; the root adds no filter.
  if (node && !IsRoot(node)) c.And(" and 商品类别 = ?", {node->Text()});
  return c;
}

// Find always uses the current texts and selection.
void A2_商品类别::Find() { lib().Shared<sheets::SH_7>().Search(Condition()); }

}  // namespace sb::masterdata
