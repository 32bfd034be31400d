/*
 * Three document query dialogs share one class. For each DocumentQuery kind, a table entry sets
 * the form layout, the text fields that become "like" conditions and their order, and the caption
 * patterns that choose the sheets to search. Design builds the form from that entry at
 * construction. BindControls wires the initialize event and the two buttons. Opening fills the
 * dates and lists. Search builds one Condition from the controls and hands it to every shared
 * sheet whose pattern fits the form's caption. 单据类型 fills the type list from a table chosen by the
 * caption.
 */
#include "queries/document_queries.h"

#include <stdexcept>

#include "platform/db/dialect.h"
#include "platform/text/datetime.h"
#include "platform/text/like.h"
#include "session/library.h"
#include "sheets/sheet_classes.h"

namespace sb::queries {

namespace {

using dialogs::ContainsCondition;
using dialogs::IsBlank;
namespace design = dialogs::design;

// A field that adds " and <column> like '%typed%'" when it is filled.
struct TextField {
  const char* control;
  const char* caption;
  const char* column;
};

// A sheet the caption names when it fits the pattern; every fitting one is
// searched.
struct Target {
  const char* pattern;
  int sheet;
};

struct QueryWords {
  const char* form_name;
  const char* caption;
  std::vector<TextField> fields;  // in the order their conditions are appended
  bool status_before_type;        // 单据状态 before 单据类型 (else after)
  bool type_list;                 // ComboBox2, the document type
  std::vector<Target> targets;
};

// Fields the dialogs share, in their order.
std::vector<TextField> Fields(const char* warehouse, const char* partner_caption, bool product,
                              const char* own_reference, const char* order_number) {
  // The order here is the order of the appended conditions, so the SQL text and its parameters
  // follow it. The warehouse control is a ComboBox only in the statistics dialog.
  std::vector<TextField> f = {{warehouse, "仓库名称：", "仓库"},
                              {"TextBox2", partner_caption, "往来单位"},
                              {"TextBox3", "经办人：", "经办人"},
                              {"TextBox4", "操作员：", "操作员"}};
  if (product)
    f.insert(f.end(), {{"TextBox5", "商品编号：", "商品编号"},
                       {"TextBox6", "商品名称：", "商品名称"},
                       {"TextBox7", "规格型号：", "规格型号"},
                       {"TextBox8", "颜色：", "颜色"}});
  // A null own_reference leaves out both the reference field and the order-number field; they are
  // added together.
  if (own_reference)
    f.insert(f.end(), {{own_reference, "自定义单号：", "自定义单号"}, {order_number, "订单号：", "订单号"}});
  return f;
}

const QueryWords& WordsOf(DocumentQuery kind) {
  // The table is built once, on the first call, and never freed. The kind's integer value picks
  // the entry, so the entries run in the order of DocumentQuery's values.
  static const QueryWords* words = new QueryWords[3]{
      {"B_单据查询", "单据查询", Fields("TextBox1", "往来单位", false, "TextBox5", "TextBox6"), true,
       true, {{"*入库*", 8}, {"*出库*", 11}}},
      {"B_单据明细查询", "单据明细查询", Fields("TextBox1", "往来单位：", true, "TextBox9", "TextBox10"),
       false, true, {{"*入库*", 9}, {"*出库*", 15}, {"*库存出入明细*", 13}}},
      {"B_单据统计查询", "单据统计查询", Fields("ComboBox3", "往来单位：", true, nullptr, nullptr), false,
       false, {{"*入库*", 10}, {"*出库*", 12}}},
  };
  return words[static_cast<int>(kind)];
}

constexpr const char* kAllStates = "全部";

nlohmann::json DatePicker(const char* name, double left, double top) {
  return {{"kind", "DTPicker"}, {"name", name},   {"left", left},
          {"top", top},         {"width", 110},   {"height", 18},
          {"customFormat", "yyyy-MM-dd"}};
}

// Two columns of label and field: the dates first, then the text fields,
// then the state and type lists; the two buttons below.
nlohmann::json Design(const QueryWords& w) {
  constexpr double kLabel = 80, kField = 130, kColumn = 220, kRow = 26;
  struct Cell {
    std::string control, caption;
    enum { kText, kCombo, kDate } kind;
  };
  std::vector<Cell> cells = {{"DTPicker1", "起始日期：", Cell::kDate},
                             {"DTPicker2", "结束日期：", Cell::kDate}};
  for (const TextField& f : w.fields)
    cells.push_back({f.control, f.caption,
                     std::string(f.control).starts_with("ComboBox") ? Cell::kCombo : Cell::kText});
  cells.push_back({"ComboBox1", "单据状态：", Cell::kCombo});
  if (w.type_list) cells.push_back({"ComboBox2", "单据类型：", Cell::kCombo});

  // Two cells per row, rounded up. 单据查询 has 2 dates, 6 text fields, state and type: 10 cells, 5
  // rows. 单据明细查询 has 14 cells (7 rows), and 单据统计查询 has 11 cells (6 rows, form height 6 × 26 + 70 =
  // 226).
  const int rows = (static_cast<int>(cells.size()) + 1) / 2;
  nlohmann::json f = design::Form(w.form_name, w.caption, 2 * kColumn + 12, rows * kRow + 70);
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    // Even cells go in the left column (left 6), odd cells in the right (left 226); each pair
    // shares a top.
    const double left = 6 + (i % 2) * kColumn, top = 10 + static_cast<double>(i / 2) * kRow;
    design::Add(f, design::Label("Label_" + c.control, c.caption, left, top, kLabel - 4));
    if (c.kind == Cell::kDate) {
      design::Add(f, DatePicker(c.control.c_str(), left + kLabel, top));
    } else if (c.kind == Cell::kCombo) {
      design::Add(f, design::ComboBox(c.control, left + kLabel, top, kField));
    } else {
      design::Add(f, design::TextBox(c.control, left + kLabel, top, kField));
    }
  }
  // The buttons sit 8 below the last row, e.g. 10 + 5 × 26 + 8 = 148 for five rows.
  const double buttons = 10 + rows * kRow + 8;
  design::Add(f, design::Button("CommandButton3", "查询(F)", kColumn - 90, buttons));
  design::Add(f, design::Button("CommandButton4", "退出(E)", kColumn + 18, buttons));
  return f;
}

// The text of a field, whichever kind of control it is.
const std::string& FieldText(forms::Form& me, const char* control) {
  // Uses the same "ComboBox" prefix rule as Design, so a field is read from the kind of control it
  // was built as.
  if (std::string(control).starts_with("ComboBox")) return me.ComboBox(control).Text();
  return me.TextBox(control).Text();
}

}  // namespace

// Throws invalid_argument unless both texts parse as dates. The end day is made inclusive by
// comparing below the day after it, so values carrying a time of day on the last day still match.
db::Condition DateRange(db::Engine engine, const std::string& first, const std::string& last) {
  std::optional<text::DateTime> from = text::ParseDate(first), to = text::ParseDate(last);
  if (!from || !to) throw std::invalid_argument("not a date range: " + first + " to " + last);
  // Both placeholders use the engine's date parameter syntax. The parameters run from the first
  // day, then to the day after the last.
  const std::string day = db::DialectFor(engine).DateParam();
  return db::Condition(" and 单据日期 >= " + day + " and 单据日期 < " + day,
                       {text::FormatDate(*from), text::FormatDate(text::AddDays(*to, 1))});
}

DocumentQueryBase::DocumentQueryBase(session::Library& lib, DocumentQuery kind,
                                     std::function<void()> discard)
    : SharedDialog(lib, Design(WordsOf(kind)), std::move(discard)), kind_(kind) {}

void DocumentQueryBase::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize, [this] { Opening(); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Search(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void DocumentQueryBase::Opening() {
  forms::Form& me = Me();
  const text::DateTime today = text::DateOnly(lib().clock().Now());
  // The default range runs from the first of the current month to today.
  me.DTPicker("DTPicker1").SetValue(text::FormatDate({today.year, today.month, 1}));
  me.DTPicker("DTPicker2").SetValue(text::FormatDate(today));
  forms::ComboBox& state = me.ComboBox("ComboBox1");
  // 全部 adds no state condition (see Condition).
  state.SetList({kAllStates, "未审核", "已审核"});
  state.SetText(kAllStates);
  // Only the statistics dialog has a warehouse list: the account's enabled warehouses, ordered by
  // 默认仓库 and then ID. The names are copied out before the recordset and database are closed.
  if (kind_ == DocumentQuery::kStatistics) {
    std::vector<std::string> names;
    const db::Recordset& rs =
        lib().Read(db::Sql("SELECT 仓库名称 FROM 仓库信息 WHERE 授权码 = ? AND 禁用 = 'False' "
                           "ORDER BY 默认仓库, ID",
                           {lib().AccountCode}));
    for (const auto& row : rs.rows()) names.push_back(row.at(0).ToText());
    lib().CloseRecordset();
    lib().CloseDatabase();
    me.ComboBox("ComboBox3").SetList(std::move(names));
  }
}

// The caption picks the source table. 库存出入明细 counts only in the details dialog, and any other
// caption leaves the list as it was.
void DocumentQueryBase::单据类型() {
  lib().Entry([this] {
    const std::string caption = Me().Caption();
    db::Sql sql;
    if (text::Like(caption, "*入库*")) {
      sql = db::Sql("SELECT 入库单类型 FROM 入库单类型设置 WHERE 授权码 = ? ORDER BY 默认, 排序码",
                    {lib().AccountCode});
    } else if (text::Like(caption, "*出库*")) {
      sql = db::Sql("SELECT 出库单类型 FROM 出库单类型设置 WHERE 授权码 = ? ORDER BY 默认, 排序码",
                    {lib().AccountCode});
    } else if (kind_ == DocumentQuery::kDetails && text::Like(caption, "*库存出入明细*")) {
      sql = db::Sql("SELECT 单据类型 FROM 单据类型 WHERE 授权码 = ? ORDER BY 单据类型",
                    {lib().AccountCode});
    } else {
      return;
    }
    std::vector<std::string> types;
    for (const auto& row : lib().Read(sql).rows()) types.push_back(row.at(0).ToText());
    lib().CloseRecordset();
    lib().CloseDatabase();
    Me().ComboBox("ComboBox2").SetList(std::move(types));
  });
}

// The order is fixed: date range first, then each filled text field in table order, then state and
// type in the order the table entry gives.
db::Condition DocumentQueryBase::Condition() {
  const QueryWords& w = WordsOf(kind_);
  forms::Form& me = Me();
  db::Condition c = DateRange(lib().engine(), me.DTPicker("DTPicker1").Value(),
                              me.DTPicker("DTPicker2").Value());
  for (const TextField& f : w.fields) {
    const std::string& typed = FieldText(me, f.control);
    if (!IsBlank(typed)) c.Append(ContainsCondition(f.column, typed));
  }
  auto state = [&] {
    const std::string& v = me.ComboBox("ComboBox1").Text();
    if (v != kAllStates) c.And(" and 单据状态 = ?", {v});
  };
  auto type = [&] {
    if (!w.type_list) return;
    const std::string& v = me.ComboBox("ComboBox2").Text();
    // An empty type adds nothing; only 单据查询 and 单据明细查询 have the type list.
    if (!v.empty()) c.And(" and 单据类型 = ?", {v});
  };
  if (w.status_before_type) {
    state();
    type();
  } else {
    type();
    state();
  }
  return c;
}

std::vector<int> DocumentQueryBase::Targets() {
  std::vector<int> out;
  const std::string caption = Me().Caption();
  // Every fitting pattern adds its sheet, so a caption holding both 入库 and 出库 searches two sheets.
  // A caption that fits none searches nothing.
  for (const Target& t : WordsOf(kind_).targets)
    if (text::Like(caption, t.pattern)) out.push_back(t.sheet);
  return out;
}

void DocumentQueryBase::Search() {
  const db::Condition c = Condition();
  for (int number : Targets()) {
    switch (number) {
      case 8: lib().Shared<sheets::SH_8>().Search(c); break;
      case 9: lib().Shared<sheets::SH_9>().Search(c); break;
      case 10: lib().Shared<sheets::SH_10>().Search(c); break;
      case 11: lib().Shared<sheets::SH_11>().Search(c); break;
      case 12: lib().Shared<sheets::SH_12>().Search(c); break;
      case 13: lib().Shared<sheets::SH_13>().Search(c); break;
      case 15: lib().Shared<sheets::SH_15>().Search(c); break;
      // A sheet number in the table that has no case here throws logic_error when that target is
      // chosen.
      default: throw std::logic_error("no query target SH_" + std::to_string(number));
    }
  }
}

}  // namespace sb::queries
