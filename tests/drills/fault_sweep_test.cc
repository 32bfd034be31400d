// The fault sweep: every write an operator starts — documents saved, audited
// and deleted, an import, a category rename, the settings, permissions and
// operators — run again and again with the database failing at each of its
// statements in turn (once, and from then on) and at its commit. After each
// run the operation is in the database whole or not at all, the ledger check
// is clean, and the user was told exactly once: the one message of a failure,
// or what a run without a fault tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "admin/admin_dialogs.h"
#include "dialogs/kit.h"
#include "documents/document.h"
#include "documents/entry_dialog.h"
#include "masterdata/categories.h"
#include "masterdata/data_import.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/utf.h"
#include "platform/workbook/workbook_file.h"
#include "sheets/sheet_classes.h"
#include "store/catalog.h"
#include "store/check.h"
#include "store/running_numbers.h"
#include "tests/support/library_fixture.h"

namespace sb::drills {
namespace {

using forms::Form;
using forms::MsgAnswer;
using Failing = testing::FailingOpener::Failing;
using Texts = std::vector<std::string>;

constexpr const char* kAccount = "A1";

// Every row of every table, as stored.
struct DatabaseState {
  std::vector<std::vector<std::vector<db::Value>>> tables;  // in store::Tables() order
};

// A state as comparable text: each table's rows sorted, with or without the
// ID columns (a run that goes through is given other IDs than the first).
Texts Described(const DatabaseState& s, bool with_ids) {
  Texts out;
  const auto& defs = store::Tables();
  for (size_t t = 0; t < defs.size(); ++t) {
    Texts rows;
    for (const auto& row : s.tables[t]) {
      std::string text;
      for (size_t c = 0; c < row.size(); ++c) {
        if (!with_ids && defs[t].columns[c].kind == store::ColumnKind::kId) continue;
        text += (row[c].IsNull() ? "<null>" : row[c].ToText()) + "|";
      }
      rows.push_back(defs[t].name + ": " + text);
    }
    std::sort(rows.begin(), rows.end());
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// Where the database fails during one run.
struct Plan {
  enum class At { kNothing, kStatement, kCommit } at = At::kNothing;
  int k = 0;
  Failing how = Failing::kOnce;
  std::string Name() const {
    const char* lasting = how == Failing::kOnce ? " once" : " from then on";
    if (at == At::kCommit) return std::string("commit") + lasting;
    if (at == At::kStatement) return "statement " + std::to_string(k) + lasting;
    return "no fault";
  }
};

class FaultSweepTest : public testing::LibraryTest {
 protected:
  // One operation of the sweep: `arrange` brings the database to where it
  // starts (from the common state of SetUp), `run` plays the user, calling
  // Act() for the one event that writes.
  struct Operation {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> run;
  };

  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    admin::RegisterAdminDialogs();
    CreateAccount(kAccount, "测试公司");
    AddOperator(kAccount, "admin", "pw");
    clerk_ = AddOperator(kAccount, "clerk", "pw-clerk");
    Grant(kAccount, clerk_, "仓库信息");
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));

    Exec("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('总仓', 'True', 'False', ?)");
    Exec("INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES ('张三', 'False', ?)");
    Exec("INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES ('采购', 'True', 1, ?)");
    // 食品 with 水果 below it, each with products; 食品 has a product counter.
    const std::string food = store::DrawCategoryCode(db(), kAccount, kStart);
    const std::string fruit = store::DrawCategoryCode(db(), kAccount, kStart);
    const char* category =
        "INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 类别编码, 授权码) VALUES (?, ?, ?, ?, ?, ?)";
    db().Execute(db::Sql(category, {"所有类别", "所有类别\\食品", "食品", 1, food, kAccount}));
    db().Execute(db::Sql(category, {"所有类别\\食品", "所有类别\\食品\\水果", "水果", 2, fruit, kAccount}));
    store::RaiseProductCounter(db(), kAccount, "食品", kStart);
    const char* product =
        "INSERT INTO 商品信息 (商品编号, 商品名称, 商品条码, 商品类别, 规格型号, 颜色, 单位, 预设进价, "
        "预设售价, 禁用, 拼音码, 授权码) VALUES (?, ?, ?, ?, '规格', '红', '个', ?, ?, 'False', '', ?)";
    db().Execute(db::Sql(product, {"P1", "甲", "690", "食品", 2, 3, kAccount}));
    db().Execute(db::Sql(product, {"P2", "乙", "691", "水果", 4, 6, kAccount}));
    db().Execute(db::Sql(product, {"P3", "丙", "692", "食品", 1, 2, kAccount}));
    // An unaudited in-stock document and an out-stock document from it.
    in_number_ = SaveDocument(documents::Kind::kInStock, {{"P1", 10, 2}, {"P2", 10, 4}});
    out_number_ = SaveDocument(documents::Kind::kOutStock, {{"P1", 2, 3}, {"P2", 1, 6}});
    // The stock check runs (and reads) before every out-stock save.
    Exec("UPDATE 系统参数 SET 出库数量大于库存数量给出提示 = 'True' WHERE 授权码 = ?");
    ui().ClearMessages();
  }

  void Exec(const std::string& sql) { db().Execute(db::Sql(sql, {kAccount})); }

  struct LineOf {
    const char* product;
    double quantity, price;
  };
  std::string SaveDocument(documents::Kind kind, const std::vector<LineOf>& lines) {
    documents::Document d;
    d.kind = kind;
    d.header.date = "2026-12-12";
    d.header.partner = "单位甲";
    d.header.warehouse = "总仓";
    d.header.handler = "张三";
    d.header.type = "普通";
    for (const LineOf& l : lines) {
      documents::Line line;
      line.product = l.product;
      line.quantity = l.quantity;
      line.price = line.discounted = l.price;
      line.amount = l.quantity * l.price;
      d.lines.push_back(line);
    }
    lib().Entry([&] { EXPECT_EQ(documents::Save(lib(), d, clock().Now()), documents::SaveResult::kSaved); });
    return d.header.number;
  }

  DatabaseState Capture() {
    DatabaseState s;
    for (const store::TableDef& t : store::Tables()) {
      std::string columns;
      for (const store::ColumnDef& c : t.columns) columns += (columns.empty() ? "" : ", ") + c.name;
      s.tables.push_back(db().Read(db::Sql("SELECT " + columns + " FROM " + t.name)).rows());
    }
    return s;
  }

  // Puts `s` back, every table in one transaction (the tables of sums after
  // the lines their triggers follow, so the stored sums win).
  void Restore(const DatabaseState& s) {
    db().InTransaction([&] {
      const auto& defs = store::Tables();
      for (size_t t = 0; t < defs.size(); ++t) {
        std::string columns, marks;
        for (const store::ColumnDef& c : defs[t].columns) {
          columns += (columns.empty() ? "" : ", ") + c.name;
          marks += marks.empty() ? "?" : ", ?";
        }
        db().Execute(db::Sql("DELETE FROM " + defs[t].name));
        for (const auto& row : s.tables[t])
          db().Execute(db::Sql("INSERT INTO " + defs[t].name + " (" + columns + ") VALUES (" + marks + ")", row));
      }
    });
  }

  // The event that writes, with the database failing as planned. An error
  // that leaves it reaches the host, which shows it as a run-time error:
  // one more message.
  void Act(const std::function<void()>& event) {
    switch (plan_.at) {
      case Plan::At::kStatement: faults().FailStatement(plan_.k, plan_.how); break;
      case Plan::At::kCommit: faults().FailCommit(plan_.how); break;
      case Plan::At::kNothing: break;
    }
    const size_t shown = ui().Messages().size();
    try {
      event();
    } catch (const std::exception& e) {
      escaped_.push_back(std::string("运行时错误：") + e.what());
    }
    fired_ = faults().Fired();
    faults().Heal();
    for (size_t i = shown; i < ui().Messages().size(); ++i)
      if (ui().Messages()[i].buttons == forms::MsgButtons::kOKOnly) told_.push_back(ui().Messages()[i].prompt);
    told_.insert(told_.end(), escaped_.begin(), escaped_.end());
    escaped_.clear();
    ++acts_;
  }

  // Runs `op` once under `plan`; returns whether the planned failure happened.
  bool RunOnce(const Operation& op, const Plan& plan) {
    plan_ = plan;
    told_.clear();
    acts_ = 0;
    fired_ = false;
    op.run();
    faults().Heal();
    lib().CloseDatabase();
    lib().ForgetSwallowed();
    EXPECT_EQ(acts_, 1) << "the operation's write event";
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
    ui().ClearErrors();
    ui().ClearMessages();
    ui().ClearAnswers();  // a fault before the question leaves its answer
    return fired_;
  }

  void ExpectLedgerClean() {
    const store::CheckReport report = store::CheckDatabase(db());
    EXPECT_TRUE(report.Clean()) << store::FormatReport(report);
  }

  static bool Chinese(const std::string& s) {
    for (char32_t c : text::DecodeUtf8(s))
      if (c >= 0x4e00 && c <= 0x9fff) return true;
    return false;
  }

  // The sweep of one operation.
  void Sweep(const Operation& op) {
    SCOPED_TRACE(op.name);
    op.arrange();
    ui().ClearMessages();
    const DatabaseState start = Capture();
    const Texts none = Described(start, true);

    // A run without a fault: what the whole operation writes, what it tells.
    RunOnce(op, Plan{});
    const Texts all = Described(Capture(), false);
    const Texts success = told_;
    ASSERT_NE(all, Described(start, false)) << "the operation wrote nothing";
    ExpectLedgerClean();
    Restore(start);
    ASSERT_EQ(Described(Capture(), true), none);

    std::vector<Plan> plans;
    for (Failing how : {Failing::kOnce, Failing::kFromThenOn}) plans.push_back({Plan::At::kCommit, 0, how});
    for (Failing how : {Failing::kOnce, Failing::kFromThenOn}) {
      for (int k = 1;; ++k) {
        ASSERT_LT(k, 500) << "never ran through";
        const Plan plan{Plan::At::kStatement, k, how};
        SCOPED_TRACE(plan.Name());
        const bool fired = RunOnce(op, plan);
        Judge(fired, start, none, all, success);
        if (HasFatalFailure()) return;
        if (!fired) break;
      }
    }
    for (const Plan& plan : plans) {
      SCOPED_TRACE(plan.Name());
      Judge(RunOnce(op, plan), start, none, all, success);
      if (HasFatalFailure()) return;
    }
  }

  // After one run: nothing or everything stored, the ledger sound, and the
  // user told once — the failure when nothing was stored, else what a run
  // without a fault tells. Puts the start back.
  void Judge(bool fired, const DatabaseState& start, const Texts& none, const Texts& all,
             const Texts& success) {
    const DatabaseState now = Capture();
    const bool nothing = Described(now, true) == none;
    const bool whole = Described(now, false) == all;
    EXPECT_TRUE(nothing || whole) << "half written:\n" << Diff(none, Described(now, true));
    ExpectLedgerClean();
    if (!fired) {
      EXPECT_TRUE(whole) << "ran through without storing it";
      EXPECT_EQ(told_, success);
    } else if (whole) {
      // What a run without a fault tells, and at most that the screen could
      // not be read again.
      Texts told = told_;
      std::erase(told, std::string(dialogs::kNotRefreshed));
      EXPECT_EQ(told, success) << "stored, but the user was told otherwise: " << Joined(told_);
    } else if (nothing) {
      ASSERT_EQ(told_.size(), 1u) << Joined(told_);
      const std::string& said = told_.front();
      EXPECT_TRUE(Chinese(said)) << said;
      EXPECT_EQ(said.find("成功"), std::string::npos) << said;
      EXPECT_EQ(std::find(success.begin(), success.end(), said), success.end()) << said;
    }
    if (!nothing) Restore(start);
  }

  static std::string Joined(const Texts& t) {
    std::string s;
    for (const std::string& x : t) s += x + "\n";
    return s.empty() ? "(nothing)" : s;
  }
  static std::string Diff(const Texts& a, const Texts& b) {
    std::string s;
    for (const std::string& x : a)
      if (std::find(b.begin(), b.end(), x) == b.end()) s += "- " + x + "\n";
    for (const std::string& x : b)
      if (std::find(a.begin(), a.end(), x) == a.end()) s += "+ " + x + "\n";
    return s;
  }

  // --- Playing the user -----------------------------------------------------

  // The entry dialog: `script` works on the document, Act() inside it; the
  // dialog is closed afterwards without saving what is left.
  void InEntryDialog(const std::function<void()>& open, const std::function<void(Form&)>& script) {
    ui().OnShowOnce("B_单据登记", [&, script](Form& f) {
      script(f);
      if (f.Showing() && f.Toolbar("Toolbar4").Buttons().Item("保存").Enabled() &&
          f.ListView("ListView1").ListItems().Count() > 0)
        ui().QueueAnswer(MsgAnswer::kNo, "当前单据尚未保存！是否保存？");
      if (f.Showing()) f.FireButtonClick("Toolbar4", "关闭");
    });
    open();
  }
  static void FillNew(Form& f) {
    f.TextBox("TextBox2").SetText("供应商甲");
    f.FireButtonClick("Toolbar3", "关闭");
    f.TextBox("TextBox12").SetText("");
    f.Type("TextBox12", "690");
    f.FireKeyPress("TextBox12", 13);
  }
  // A document list's operation on its first document.
  void OnList(sheets::ListSheet& list, const std::string& sheet, const char* op, const char* question) {
    list.查询();
    Sheet(sheet).SetSelection({3, 1, 3, 1});
    ui().ClearMessages();
    Act([&] {
      ui().QueueAnswer(MsgAnswer::kOK, question);
      list.CZ(op);
    });
  }

  std::vector<Operation> Operations();

  long clerk_ = 0;
  std::string in_number_, out_number_;
  testing::TempFolder files_;

 private:
  Plan plan_;
  Texts told_;
  Texts escaped_;
  bool fired_ = false;
  int acts_ = 0;
};

std::vector<FaultSweepTest::Operation> FaultSweepTest::Operations() {
  auto nothing = [] {};
  return {
      {"new in-stock document saved in the entry dialog", nothing,
       [this] {
         InEntryDialog([this] { lib().Shared<documents::B_单据登记>().OpenNew("商品入库"); },
                       [this](Form& f) {
                         FillNew(f);
                         Act([&] { f.FireButtonClick("Toolbar4", "保存"); });
                       });
       }},
      {"new document saved and audited at once",
       [this] { Exec("UPDATE 系统参数 SET 单据保存成功后自动执行审核过程 = 'True' WHERE 授权码 = ?"); },
       [this] {
         InEntryDialog([this] { lib().Shared<documents::B_单据登记>().OpenNew("商品入库"); },
                       [this](Form& f) {
                         FillNew(f);
                         Act([&] { f.FireButtonClick("Toolbar4", "保存"); });
                       });
       }},
      {"out-stock document changed and saved again", nothing,
       [this] {
         InEntryDialog(
             [this] { lib().Shared<documents::B_单据登记>().OpenExisting("商品出库", out_number_); },
             [this](Form& f) {
               f.FireButtonClick("Toolbar4", "修改");
               f.TextBox("TextBox4").SetText("改过的批注");
               Act([&] { f.FireButtonClick("Toolbar4", "保存"); });
             });
       }},
      {"in-stock document audited in the entry dialog", nothing,
       [this] {
         InEntryDialog(
             [this] { lib().Shared<documents::B_单据登记>().OpenExisting("商品入库", in_number_); },
             [this](Form& f) { Act([&] { f.FireButtonClick("Toolbar4", "审核"); }); });
       }},
      {"in-stock document audited from its list", nothing,
       [this] { OnList(lib().Shared<sheets::SH_8>(), "入库单据", "审核", "是否要审核该记录！"); }},
      {"in-stock document unaudited from its list",
       [this] {
         lib().Entry([&] {
           EXPECT_TRUE(documents::AuditByNumber(lib(), documents::Kind::kInStock, in_number_, clock().Now()));
         });
       },
       [this] { OnList(lib().Shared<sheets::SH_8>(), "入库单据", "反审", "是否要反审核该记录！"); }},
      {"out-stock document deleted from its list", nothing,
       [this] { OnList(lib().Shared<sheets::SH_11>(), "出库单据", "删除", "是否要删除该记录！"); }},
      {"products imported with a new category", nothing,
       [this] {
         workbook::WorkbookValues book;
         workbook::SheetValues sheet{"Sheet1", {}};
         const Texts titles = {"商品编号", "商品名称", "规格型号", "颜色", "商品类别", "商品条码", "单位",
                               "最低库存", "最高库存", "预设进价", "预设售价", "生产厂家", "备注"};
         const std::vector<Texts> rows = {
             titles,
             {"N1", "新一", "", "", "饮料", "", "瓶", "0", "9", "1", "2", "", ""},
             {"N2", "新二", "", "", "食品", "", "个", "0", "9", "3", "4", "", ""},
         };
         for (const Texts& r : rows) {
           workbook::ValueRow row;
           for (const std::string& t : r) row.push_back({t, std::nullopt});
           sheet.rows.push_back(std::move(row));
         }
         book.sheets.push_back(std::move(sheet));
         const std::string path = (files_.path() / "商品.xlsx").string();
         workbook::WriteWorkbookFile(path, book);
         ui().QueueOpenFile(path);
         ui().OnShowOnce("Z_数据导入", [this](Form& f) {
           Act([&] { f.FireButtonClick("Toolbar1", "导入"); });
           f.FireButtonClick("Toolbar1", "关闭");
         });
         lib().Shared<masterdata::Z_数据导入>().导入(masterdata::ImportFieldList("商品信息"), "商品信息");
       }},
      {"category with products and a subcategory renamed", nothing,
       [this] {
         ui().OnShowOnce("A2_商品类别", [this](Form& f) {
           f.FireNodeClick("TreeView1", "所有类别\\食品");
           f.FireButtonClick("Toolbar1", "修改");
           Act([&] { f.FireAfterLabelEdit("TreeView1", "所有类别\\食品", "副食"); });
           f.FireButtonClick("Toolbar1", "退出");
         });
         Sheet("商品信息").Select();
         lib().Shared<masterdata::A2_商品类别>().Maintain();
       }},
      {"company details and switches saved", nothing,
       [this] {
         ui().OnShowOnce("Z_系统设置", [this](Form& f) {
           f.TextBox("TextBox1").SetText("新公司");
           f.TextBox("TextBox9").SetText("描述");
           f.CheckBox("CheckBox5").SetValue(true);
           Act([&] { f.FireClick("CommandButton3"); });
           f.FireClick("CommandButton4");
         });
         lib().Shared<admin::Z_系统设置>().Open();
       }},
      {"permissions of an operator saved", nothing,
       [this] {
         ui().OnShowOnce("Z_操作员权限", [this](Form& f) {
           for (const forms::ListItem& item : f.ListView("ListView1").ListItems())
             if (item.SubItem(1) == "clerk") f.FireItemClick("ListView1", item.Index());
           f.FireButtonClick("Toolbar1", "全选");
           Act([&] {
             ui().QueueAnswer(MsgAnswer::kOK, "是否要更改用户：clerk  的权限？");
             f.FireButtonClick("Toolbar1", "保存权限");
           });
           f.Unload();
         });
         lib().Shared<admin::Z_操作员权限>().Open();
       }},
      {"operator deleted with its permissions", nothing,
       [this] {
         ui().OnShowOnce("Z_操作员权限", [this](Form& f) {
           for (const forms::ListItem& item : f.ListView("ListView1").ListItems())
             if (item.SubItem(1) == "clerk") f.FireItemClick("ListView1", item.Index());
           Act([&] {
             ui().QueueAnswer(MsgAnswer::kOK, "是否要删除该用户！");
             f.FireButtonClick("Toolbar1", "删除");
           });
           f.Unload();
         });
         lib().Shared<admin::Z_操作员权限>().Open();
       }},
  };
}

TEST_P(FaultSweepTest, EveryWriteIsWholeOrNoneAndToldOnce) {
  const DatabaseState common = Capture();
  for (const Operation& op : Operations()) {
    Restore(common);
    Sweep(op);
    if (HasFatalFailure()) return;
  }
}

SB_BOTH_ENGINES(FaultSweepTest);

}  // namespace
}  // namespace sb::drills
