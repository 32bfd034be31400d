// Accounts kept apart: a session of one account, handed the IDs and document
// numbers of another account's records wherever an operation takes one,
// changes none of them and shows none of them; its lists, exports, print
// previews, pickers and picture addresses show only its own rows.
//
// The table is checked against the registries: every operation and shape of
// every registered list sheet and every dialog registered with the main
// window needs a row (for every sheet, or for that sheet), so an operation
// added without a case fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/admin_dialogs.h"
#include "dialogs/kit.h"
#include "documents/document.h"
#include "documents/entry_dialog.h"
#include "documents/quantity_dialog.h"
#include "platform/workbook/json.h"
#include "platform/workbook/application.h"
#include "platform/workbook/worksheet.h"
#include "session/navigation.h"
#include "sheets/list_sheet.h"
#include "sheets/sheet_definition.h"
#include "store/catalog.h"
#include "tests/support/library_fixture.h"

namespace sb {
namespace {

constexpr const char* kOwn = "A1";
constexpr const char* kOther = "B1";
// Every text the other account stores carries this mark, so anything of it
// that reaches the session is found by a search for the mark.
constexpr const char* kMark = "乙秘";

// Every dialog form of the system; each gets a standing script that notes
// what it shows and closes it.
const char* const kForms[] = {
    "A1_仓库信息", "A1_仓库查找", "A1_员工信息", "A1_员工查找", "A2_商品信息", "A2_商品类别",
    "A_供应商信息", "A_供应商查找", "A_供应商类型设置", "A_供应商类型设置添加", "A_客户信息",
    "A_客户查找", "A_客户类型设置", "A_客户类型设置添加", "A_所属地区设置", "A_所属地区设置添加",
    "B_单据明细查询", "B_单据查询", "B_单据登记", "B_单据统计查询", "B_商品信息搜索", "B_数量输入",
    "C_结算账户", "D_入库单类型设置", "D_入库单类型设置添加", "D_出库单类型设置",
    "D_出库单类型设置添加", "E_商品利润查询", "E_库存查询", "E_整单利润查询", "E_进销存查询",
    "Z_修改密码", "Z_初始化", "Z_操作员权限", "Z_操作员添加", "Z_数据导入", "Z_更新提醒",
    "Z_系统设置", "日期选择"};

class IsolationTest : public testing::LibraryTest {
 public:
  using LibraryTest::app;
  using LibraryTest::data_folder;
  using LibraryTest::lib;
  using LibraryTest::ui;

  // What a case runs on: the list sheet of a registry row, if any.
  struct Target {
    const sheets::SheetDefinition* sheet = nullptr;
    std::string name;  // the operation, shape or dialog
  };
  struct Case {
    std::string where;   // a sheet's name, "*" for every sheet, or kDialog
    std::string name;    // the operation, shape or dialog name
    std::string reason;  // set when it addresses no record: why not
    std::function<void(IsolationTest&, const Target&)> run;
  };
  static constexpr const char* kDialog = "对话框";

  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    admin::RegisterAdminDialogs();
    CreateAccount(kOwn, "甲商贸");
    CreateAccount(kOther, std::string(kMark) + "商贸");
    AddOperator(kOwn, "admin", "pw");
    AddOperator(kOwn, "甲员", "pw");
    const long other_admin = AddOperator(kOther, "admin", "pw");
    AddOperator(kOther, std::string(kMark) + "员", "pw");
    Seed(kOwn, "甲");
    Seed(kOther, kMark);
    db().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 商品类别, 商品条码, 禁用, 授权码)"
                         " VALUES ('P9', ?, ?, '6909', 'False', ?)",
                         {std::string(kMark) + "独有", std::string(kMark) + "类别", kOther}));
    // The other account's documents, saved by a session of its own: it has
    // numbers the own account has not (…002, …003), and one audited.
    {
      forms::ScriptedUi other_ui;
      workbook::Application other_app;
      other_app.Workbooks().Add();
      session::LibraryEnv env;
      env.ui = &other_ui;
      env.app = &other_app;
      env.clock = &clock();
      env.opener = &engines();
      env.settings = settings();
      session::Library other(std::move(env));
      other.ConnectionParameters = params();
      other.AccountCode = kOther;
      other.UserName = "admin";
      other.UserId = std::to_string(other_admin);
      SaveDocuments(other, documents::Kind::kInStock, 3, kMark);
      SaveDocuments(other, documents::Kind::kOutStock, 2, kMark);
      ASSERT_TRUE(documents::AuditByNumber(other, documents::Kind::kInStock, in_numbers_.back(),
                                           clock().Now()));
      other.CloseDatabase();
    }
    other_in_ = in_numbers_.back();
    other_out_ = out_numbers_.back();
    in_numbers_.clear();
    out_numbers_.clear();
    ASSERT_TRUE(LoginAs(kOwn, "admin", "pw"));
    SaveDocuments(lib(), documents::Kind::kInStock, 1, "甲");
    SaveDocuments(lib(), documents::Kind::kOutStock, 1, "甲");
    ui().ClearMessages();
    for (const char* form : kForms)
      ui().OnShow(form, [this](forms::Form& f) {
        Look(f);
        f.Unload();
      });
  }

  // Master data of an account, every text starting with `word`; the
  // product P1 exists in both accounts.
  void Seed(const std::string& account, const std::string& word) {
    auto insert = [&](const std::string& text, std::vector<db::Value> params) {
      params.push_back(account);
      db().Execute(db::Sql(text, std::move(params)));
    };
    insert("INSERT INTO 客户信息 (客户名称, 联系人, 客户类型, 所属地区, 禁用, 备注, 授权码)"
           " VALUES (?, ?, ?, ?, 'False', ?, ?)",
           {word + "客户", word + "联系人", word + "客户类型", word + "地区", word + "备注"});
    insert("INSERT INTO 供应商信息 (供应商名称, 联系人, 供应商类型, 所属地区, 禁用, 备注, 授权码)"
           " VALUES (?, ?, ?, ?, 'False', ?, ?)",
           {word + "供应商", word + "联系人", word + "供应商类型", word + "地区", word + "备注"});
    insert("INSERT INTO 仓库信息 (仓库名称, 负责人, 默认仓库, 禁用, 授权码)"
           " VALUES (?, ?, 'True', 'False', ?)",
           {word + "仓库", word + "负责人"});
    insert("INSERT INTO 员工信息 (员工姓名, 职务, 禁用, 授权码) VALUES (?, ?, 'False', ?)",
           {word + "员工", word + "职务"});
    insert("INSERT INTO 结算账户 (账户名称, 开户人, 禁用, 授权码) VALUES (?, ?, 'False', ?)",
           {word + "账户", word + "开户人"});
    insert("INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 类别编码, 授权码)"
           " VALUES ('0', ?, ?, 1, '100', ?)",
           {"0\\" + word + "类别", word + "类别"});
    insert("INSERT INTO 商品信息 (商品编号, 商品名称, 商品类别, 规格型号, 颜色, 单位, 商品条码, 预设进价,"
           " 预设售价, 最低库存, 最高库存, 禁用, 授权码)"
           " VALUES ('P1', ?, ?, ?, ?, '个', ?, 5, 9, 100, 2, 'False', ?)",
           {word + "商品", word + "类别", word + "规格", word + "色",
            account == kOwn ? "6901" : "6902"});
    for (const char* table : {"入库单类型", "出库单类型", "客户类型", "供应商类型", "所属地区"})
      insert(std::string("INSERT INTO ") + table + "设置 (" + table + ", 默认, 排序码, 授权码)"
                 " VALUES (?, 'True', 1, ?)",
             {word + table});
  }

  void SaveDocuments(session::Library& by, documents::Kind kind, int count, const std::string& word) {
    const bool in = kind == documents::Kind::kInStock;
    for (int i = 0; i < count; ++i) {
      documents::Document d;
      d.kind = kind;
      d.header.date = "2026-12-12";
      d.header.partner = word + (in ? "供应商" : "客户");
      d.header.warehouse = word + "仓库";
      d.header.handler = word + "员工";
      d.header.type = word + (in ? "入库单类型" : "出库单类型");
      d.header.remark = word + "批注";
      documents::Line l;
      l.product = "P1";
      l.quantity = in ? 10 : 1;
      l.price = l.discounted = 5;
      l.amount = l.quantity * l.price;
      d.lines.push_back(l);
      d.header.payable = l.amount;
      ASSERT_EQ(documents::Save(by, d, clock().Now()), documents::SaveResult::kSaved) << Said();
      (in ? in_numbers_ : out_numbers_).push_back(d.header.number);
    }
  }

  std::string Said() {
    std::string all;
    for (const std::string& p : ui().Prompts()) all += p + "|";
    return all;
  }

  // --- What the session was shown ------------------------------------------

  // Notes what a form shows.
  void Look(const forms::Form& f) { seen_ += f.ToJson().dump() + "\n"; }

  // Where the mark of the other account turned up: message boxes, the forms
  // shown, every sheet of every open workbook, exported files.
  std::vector<std::string> Leaks() {
    std::vector<std::string> found;
    auto check = [&](const std::string& where, const std::string& text) {
      if (text.find(kMark) != std::string::npos) found.push_back(where + ": " + text.substr(0, 400));
    };
    for (const std::string& p : ui().Prompts()) check("message", p);
    check("forms", seen_);
    for (int b = 1; b <= app().Workbooks().Count(); ++b) {
      workbook::Workbook& book = app().Workbooks().Item(b);
      for (int s = 1; s <= book.SheetCount(); ++s)
        check("sheet " + book.Sheets(s).Name(), workbook::SheetToJson(book.Sheets(s)).dump());
    }
    for (const std::string& file : exported_)
      check("export " + file, testing::ZipPart(file, "xl/worksheets/sheet1.xml") + testing::ZipPart(file, "xl/sharedStrings.xml"));
    return found;
  }

  // Every row of the other account, and every marked row of the own one.
  std::string Rows(const std::string& account) {
    std::string all;
    for (const store::TableDef& t : store::Tables()) {
      bool has_account = false, has_id = false;
      for (const store::ColumnDef& c : t.columns) {
        has_account |= c.name == "授权码";
        has_id |= c.name == "ID";
      }
      if (!has_account) continue;
      db::Recordset rs = db().Read(db::Sql("SELECT * FROM " + t.name + " WHERE 授权码 = ?" +
                                               (has_id ? " ORDER BY ID" : ""),
                                           {account}));
      for (const auto& row : rs.rows()) {
        std::string line = t.name + ":";
        for (const db::Value& v : row) line += (v.IsNull() ? "<null>" : v.ToText()) + "|";
        all += line + "\n";
      }
    }
    return all;
  }

  // --- Addressing -------------------------------------------------------------

  // The ID of the other account's row in `table`.
  std::string OtherId(const std::string& table) {
    db::Recordset rs =
        db().Read(db::Sql("SELECT MAX(ID) FROM " + table + " WHERE 授权码 = ?", {kOther}));
    return rs.rows().at(0).at(0).ToText();
  }

  // The sheet shown with row 3 selected and holding `cells` (column -> text),
  // as when a stale or forged row names a record.
  void SelectRow(sheets::ListSheet& sheet, const std::map<int, std::string>& cells) {
    workbook::Worksheet& ws = sheet.Sheet();
    {
      workbook::UnprotectedScope open(ws, lib().ProtectionCode(), workbook::ListSheetProtection());
      for (const auto& [column, text] : cells) ws.Cells(3, column).SetValue(db::Value(text));
    }
    ws.Range("A3").Select();
  }

  std::unique_ptr<sheets::ListSheet> Open(const Target& t) {
    lib().HostWorkbook().Sheets(t.sheet->sheet).Select();
    std::unique_ptr<sheets::ListSheet> s = sheets::MakeSheet(t.sheet->number, lib());
    s->CSH();
    return s;
  }

  // The number of a document of the other account that the own account has
  // not, on the sheet's side.
  std::string OtherNumber(const Target& t) {
    return t.sheet->sheet.find("出库") != std::string::npos ? other_out_ : other_in_;
  }

  // The session was told that what it addressed does not exist.
  void ExpectToldGone() {
    bool told = false;
    for (const std::string& p : ui().Prompts()) told |= p.find("不存在") != std::string::npos;
    EXPECT_TRUE(told) << "the forged ID or number never reached the operation: " << Said();
  }

  // Runs one case and checks that the other account's rows are as they were,
  // that no own row took any of them and that nothing of them was shown.
  void Run(const Case& c, const Target& t) {
    SCOPED_TRACE((t.sheet ? t.sheet->sheet : c.where) + "/" + t.name);
    const std::string before = Rows(kOther);
    ui().ClearMessages();
    ui().ClearErrors();
    seen_.clear();
    exported_.clear();
    c.run(*this, t);
    EXPECT_EQ(Rows(kOther), before);
    const std::string own = Rows(kOwn);
    EXPECT_EQ(own.find(kMark), std::string::npos) << own;
    for (const std::string& leak : Leaks()) ADD_FAILURE() << "shown: " << leak;
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
    lib().ForgetSwallowed();
  }

  std::string seen_;
  std::vector<std::string> exported_;
  std::vector<std::string> in_numbers_, out_numbers_;
  std::string other_in_, other_out_;
};

using Drill = IsolationTest;
using Target = IsolationTest::Target;

// --- Cases ------------------------------------------------------------------

// A list shape that shows the list again.
void ShowList(Drill& T, const Target& t) { T.Open(t)->CZ(t.name); }

void Export(Drill& T, const Target& t) {
  auto s = T.Open(t);
  s->CZ("刷新");
  const std::string folder = (T.data_folder() / ("export-" + t.sheet->sheet)).string();
  std::filesystem::create_directories(folder);
  T.ui().QueueFolder(folder);
  s->CZ("导出");
  for (const auto& e : std::filesystem::directory_iterator(folder)) T.exported_.push_back(e.path());
  EXPECT_EQ(T.exported_.size(), 1u) << T.Said();
}

// Print preview of the sheet, or of the selected document.
void Print(Drill& T, const Target& t) {
  auto s = T.Open(t);
  s->CZ("刷新");
  if (!sheets::FindOperation(t.sheet->number, "打印")) {
    s->CZ("打印");
    return;
  }
  T.SelectRow(*s, {{1, "1"}, {2, T.OtherNumber(t)}});
  s->CZ("打印");
  T.ExpectToldGone();
}

// Opens the sheet's dialog (find, query, import, categories, a new record)
// and notes what it offers.
void OpenDialog(Drill& T, const Target& t) { T.Open(t)->CZ(t.name); }

// 修改 / 删除 of a master-data row holding the other account's ID.
void ById(Drill& T, const Target& t) {
  auto s = T.Open(t);
  T.SelectRow(*s, {{1, T.OtherId(t.sheet->sheet)}});
  if (t.name == "删除") T.ui().QueueAnswer(forms::MsgAnswer::kOK, dialogs::kDeleteQuestion);
  s->CZ(t.name);
  T.ExpectToldGone();
}

// 新增 of a master-data record whose dialog (`form`) is made to save over
// the other account's ID (the hidden ID label and the edit caption forged).
void SaveOver(Drill& T, const Target& t, const std::string& form) {
  const std::string id = T.OtherId(t.sheet->sheet);
  T.ui().OnShowOnce(form, [&T, id](forms::Form& f) {
    std::string caption = f.Caption();
    if (auto at = caption.find("添加"); at != std::string::npos) caption.replace(at, 6, "修改");
    f.SetCaption(caption);
    f.Label("ID").SetCaption(id);
    if (f.Name() == "A2_商品信息") {
      f.Label("Label16").SetCaption("甲类别");
      f.TextBox("TextBox2").SetText("甲改名");
    } else {
      f.TextBox("TextBox1").SetText("甲改名");
    }
    f.FireClick("CommandButton3");
    T.Look(f);
    if (f.Showing()) f.Unload();
  });
  T.Open(t)->CZ("新增");
  T.ExpectToldGone();
}

// 审核 / 反审 / 删除 / 查看 / 修改 of a document list row holding a number
// only the other account has.
void ByNumber(Drill& T, const Target& t) {
  auto s = T.Open(t);
  s->CZ("刷新");
  T.SelectRow(*s, {{1, "1"}, {2, T.OtherNumber(t)}});
  static const std::map<std::string, std::string> kQuestions = {
      {"审核", "是否要审核该记录！"}, {"反审", "是否要反审核该记录！"}, {"删除", "是否要删除该记录！"}};
  if (auto q = kQuestions.find(t.name); q != kQuestions.end())
    T.ui().QueueAnswer(forms::MsgAnswer::kOK, q->second);
  s->CZ(t.name);
  T.ExpectToldGone();
}

// A new document: the entry dialog's choice lists, partner pop-up, product
// picker, quantity dialog and barcode field offer only the own account's
// records, and the other account's product number and barcode are unknown.
void NewDocument(Drill& T, const Target& t) {
  const bool in = t.sheet->sheet.find("出库") == std::string::npos;
  T.ui().OnShowOnce("B_单据登记", [&T, in](forms::Form& f) {
    f.TextBox("TextBox2").SetText(" ");
    f.FireClick("CommandButton1");  // the partner pop-up
    f.FireClick("CommandButton2");  // the product picker
    T.lib().Shared<documents::B_数量输入>().XX("P9", "添加", 0, in ? "商品入库" : "商品出库");
    f.TextBox("TextBox12").SetText("6902");
    f.FireKeyPress("TextBox12", 13);
    T.Look(f);
    f.Unload();
  });
  T.ui().OnShowOnce("B_商品信息搜索", [&T](forms::Form& f) {
    f.TextBox("TextBox7").SetText("P");
    f.FireChange("TextBox7");
    T.Look(f);
    f.Unload();
  });
  T.Open(t)->CZ("新增");
  T.ExpectToldGone();
}

// The picture addresses of the product list name the own account only.
void Pictures(Drill& T, const Target& t) {
  auto s = T.Open(t);
  workbook::Worksheet& ws = s->Sheet();
  ws.Controls("CheckBox1").SetValue(true);
  s->CZ("刷新");
  const std::string shown = workbook::SheetToJson(ws).dump();
  auto names = [&](const char* account) {
    return shown.find(std::string("SQM=") + account) != std::string::npos ||
           shown.find(std::string("/") + account + "/") != std::string::npos;
  };
  EXPECT_TRUE(names(kOwn)) << shown.substr(0, 3000);
  EXPECT_FALSE(names(kOther));
}

// A registered dialog opened from the main window.
void MainDialog(Drill& T, const Target& t) { session::FindDialog(t.name)(T.lib()); }

// A list dialog (setting types, operators) whose list is made to hold the
// other account's row, and the toolbar `keys` pressed on it; each key
// may ask one question first.
void ListById(Drill& T, const Target& t, const std::string& table, std::vector<std::string> keys) {
  const std::string id = T.OtherId(table);
  T.ui().OnShowOnce(t.name, [&T, id, keys](forms::Form& f) {
    T.Look(f);
    forms::ListView& list = f.ListView("ListView1");
    for (const std::string& key : keys) {
      forms::ListItem& row = list.ListItems().Add(id);
      row.SetSubItem(1, "甲员");
      list.SetSelectedItem(&row);
      row.SetSelected(true);
      if (key == "保存权限") f.TreeView("TreeView1").Nodes().Item(1).SetChecked(true);
      if (key != "修改") T.ui().QueueAnswer(forms::MsgAnswer::kOK);
      f.FireButtonClick("Toolbar1", key);
      T.Look(f);
    }
    f.Unload();
  });
  session::FindDialog(t.name)(T.lib());
  T.ExpectToldGone();
}

const std::vector<Drill::Case>& Cases() {
  static const std::vector<Drill::Case> cases = [] {
    std::vector<Drill::Case> c;
    const std::string why_list = "shows the account's own list again";
    for (const char* shape : {"刷新", "首页", "上一页", "下一页", "尾页"})
      c.push_back({"*", shape, why_list, &ShowList});
    c.push_back({"*", "关闭", "goes back to the main window", &ShowList});
    c.push_back({"*", "导出", "", &Export});
    c.push_back({"*", "打印", "", &Print});
    c.push_back({"*", "查询", "", &OpenDialog});
    c.push_back({"*", "导入", "reads a file into the account's own rows",
                 [](Drill& T, const Target& t) {
                   if (sheets::FindOperation(t.sheet->number, "导入")) T.ui().QueueOpenFile("");
                   OpenDialog(T, t);
                 }});
    c.push_back({"商品信息", "类别设置", "", &OpenDialog});
    c.push_back({"*", "图片", "", &Pictures});
    const std::pair<const char*, const char*> records[] = {
        {"客户信息", "A_客户信息"}, {"供应商信息", "A_供应商信息"}, {"仓库信息", "A1_仓库信息"},
        {"员工信息", "A1_员工信息"}, {"商品信息", "A2_商品信息"},  {"结算账户", "C_结算账户"}};
    for (const auto& [sheet, form] : records) {
      c.push_back({sheet, "修改", "", &ById});
      c.push_back({sheet, "删除", "", &ById});
      c.push_back({sheet, "新增", "",
                   [form = std::string(form)](Drill& T, const Target& t) { SaveOver(T, t, form); }});
    }
    for (const char* sheet : {"入库单据", "出库单据", "入库明细", "出库明细"}) {
      const bool lines = std::string(sheet).ends_with("明细");
      for (const char* op : {"审核", "反审", "删除", lines ? "修改" : "查看"})
        c.push_back({sheet, op, "", &ByNumber});
      c.push_back({sheet, "新增", "", &NewDocument});
    }
    c.push_back({Drill::kDialog, "D_入库单类型设置", "",
                 [](Drill& T, const Target& t) { ListById(T, t, "入库单类型设置", {"修改", "删除"}); }});
    c.push_back({Drill::kDialog, "D_出库单类型设置", "",
                 [](Drill& T, const Target& t) { ListById(T, t, "出库单类型设置", {"修改", "删除"}); }});
    c.push_back({Drill::kDialog, "Z_操作员权限", "",
                 [](Drill& T, const Target& t) { ListById(T, t, "用户管理", {"修改", "删除", "保存权限"}); }});
    c.push_back({Drill::kDialog, "Z_修改密码", "changes the logged-in operator's own password",
                 &MainDialog});
    c.push_back({Drill::kDialog, "Z_系统设置", "the account's own company row", &MainDialog});
    c.push_back({Drill::kDialog, "Z_初始化", "clears the logged-in account only", &MainDialog});
    return c;
  }();
  return cases;
}

// The case for a registry row: the sheet's own, else the one for every sheet.
const Drill::Case* CaseFor(const std::string& where, const std::string& name) {
  for (const Drill::Case& c : Cases())
    if (c.where == where && c.name == name) return &c;
  if (where == Drill::kDialog) return nullptr;
  for (const Drill::Case& c : Cases())
    if (c.where == "*" && c.name == name) return &c;
  return nullptr;
}

TEST_P(IsolationTest, NoOperationReachesAnotherAccountsRecords) {
  std::set<const Drill::Case*> used;
  auto run = [&](const std::string& where, const Target& t) {
    const Drill::Case* c = CaseFor(where, t.name);
    if (!c) {
      ADD_FAILURE() << "no isolation case for " << where << "/" << t.name;
      return;
    }
    used.insert(c);
    Run(*c, t);
  };
  const std::vector<sheets::SheetDefinition> sheets = sheets::AllDefinitions();
  const auto operations = sheets::RegisteredOperations();
  for (const sheets::SheetDefinition& def : sheets) {
    std::set<std::string> names;
    for (const std::string& shape : sheets::ShapeNames(def.shapes)) names.insert(shape);
    for (const auto& [number, name] : operations)
      if (number == def.number) names.insert(name);
    if (def.category_shape) names.insert("类别设置");
    if (def.after_write) names.insert("图片");
    for (const std::string& name : names) run(def.sheet, {&def, name});
  }
  for (const std::string& dialog : session::RegisteredDialogs()) run(kDialog, {nullptr, dialog});
  // A case for nothing registered is stale.
  for (const Drill::Case& c : Cases())
    if (!used.count(&c)) ADD_FAILURE() << "isolation case for nothing registered: " << c.where << "/" << c.name;
}

SB_BOTH_ENGINES(IsolationTest);

}  // namespace
}  // namespace sb
