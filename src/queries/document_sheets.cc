/*
 * Defines the document lists (8, 11), the line lists (9, 15), the stock movement list (13) and the
 * statistics sheets (10, 12), and registers them with the list engine. Each registration pairs a
 * SheetDefinition with a factory for its sheet class. The definition's list callback builds a
 * ListQuery from the in-stock or out-stock Side. Operations are registered by sheet number under
 * the names the sheets call. Document operations act on the document number of the selected row,
 * ask for confirmation and rerun the sheet's 查询 after a successful write, and on the line lists
 * they also check the document list's grant. Registration runs once per process, however often it
 * is requested.
 */
#include "queries/document_sheets.h"

#include <memory>
#include <mutex>

#include "documents/document.h"
#include "documents/entry_dialog.h"
#include "documents/print.h"
#include "platform/forms/ui.h"
#include "platform/text/number.h"
#include "platform/workbook/worksheet.h"
#include "queries/document_queries.h"
#include "session/library.h"
#include "session/permissions.h"
#include "sheets/sheet_classes.h"

namespace sb::queries {

namespace {

using sheets::ListQuery;
using sheets::ListSheet;
using sheets::SortKey;
using sheets::Summary;

// Yields the factory the list engine calls to build sheet class T for a library.
template <class T>
sheets::SheetFactory Make() {
  return [](session::Library& lib) -> std::unique_ptr<ListSheet> { return std::make_unique<T>(lib); };
}

// The in-stock or out-stock side of a sheet.
struct Side {
  const char* kind;           // 类型 of its lines, the entry dialog's title
  const char* documents;      // view of its documents
  const char* lines;          // view of its lines
  const char* document_sheet; // the document list, whose grants its operations need
  const char* word;           // 入库 / 出库, in the statistics columns
};
// Both sides have static storage, so the operations and list callbacks below may keep references
// to them for the life of the process.
constexpr Side kIn{"商品入库", "采购单据查询", "采购明细查询", "入库单据", "入库"};
constexpr Side kOut{"商品出库", "销售单据查询", "销售明细查询", "出库单据", "出库"};

// --- Lists ------------------------------------------------------------------

// One row per document, newest number first; the label in 仓库 (H), the
// sums in 总数量 to 本单应付 (I to L).
ListQuery DocumentList(const Side& side) {
  ListQuery q;
  q.from = db::Sql(side.documents);
  q.columns =
      "单据编号, 单据日期, 单据类型, 自定义单号, 订单号, 往来单位, 仓库, 总数量, 总金额, 优惠金额, "
      "本单应付, 单据状态, 单据批注, 经办人, 操作员, 创建时间, 审核人, 审核时间";
  q.fixed_before = db::Condition(" and 类型 = ?", {side.kind});
  q.order = {{"单据编号", true}};
  // Field 0 is 序号, so field n lands in column n+1: the label goes in field 7 (仓库, column H) and
  // the four sums in fields 8 to 11.
  q.summary = Summary{7, "小计:", "总计:",
                      {{8, "sum(总数量)"}, {9, "sum(总金额)"}, {10, "sum(优惠金额)"},
                       {11, "sum(本单应付)"}}};
  return q;
}

// One row per line of one side, by document number; the label in 单位 (M),
// the sums in 数量 (N) and 金额 (R).
ListQuery LineList(const Side& side) {
  ListQuery q;
  q.from = db::Sql(side.lines);
  q.columns =
      "单据编号, 单据日期, 单据类型, 自定义单号, 订单号, 往来单位, 仓库, 商品编号, 商品名称, 规格型号, "
      "颜色, 单位, 数量, 单价, 折扣, 折后价, 金额, 单据状态, 单据批注, 经办人, 操作员, 创建时间, "
      "审核人, 审核时间";
  q.fixed_after = db::Condition(" and 类型 = ?", {side.kind});
  // Within a document number, lines follow ID.
  q.order = {{"单据编号"}, {"ID"}};
  q.summary = Summary{12, "小计:", "总计:", {{13, "sum(数量)"}, {17, "sum(金额)"}}};
  return q;
}

// The lines of both sides together, told apart by 类型; the label in 颜色
// (L), the sums in 数量 (M) and 金额 (Q).
ListQuery MovementList() {
  ListQuery q;
  q.from = db::Sql("商品出入库明细报表");
  q.columns =
      "类型, 单据日期, 订单号, 自定义单号, 单据类型, 单据编号, 仓库, 商品编号, 商品名称, 规格型号, "
      "颜色, 数量, 单价, 折扣, 折后价, 金额, 单据状态";
  // IDs of the two line tables overlap: 类型 keeps the order unique.
  q.order = {{"单据编号"}, {"类型"}, {"ID"}};
  q.summary = Summary{11, "小计:", "总计:", {{12, "sum(数量)"}, {16, "sum(金额)"}}};
  return q;
}

// The lines of one side totalled per group; the label in 商品条码, the
// sums in the last two columns; the total sums the lines themselves.
ListQuery StatisticsList(const Side& side, StatisticsBy by) {
  static const char* const kProduct = "商品编号, 商品名称, 规格型号, 颜色, 单位, 商品条码";
  ListQuery q;
  q.from = db::Sql(side.lines);
  std::string group = kProduct;
  std::vector<SortKey> order;
  // Grouping by product uses the product columns alone; grouping by partner or handler puts that
  // column first, both in the grouping and in the sort.
  if (by != StatisticsBy::kProduct) {
    const char* lead = by == StatisticsBy::kPartner ? "往来单位" : "经办人";
    group = std::string(lead) + ", " + group;
    order.push_back({lead, false, true});
  }
  for (const char* c : {"商品编号", "商品名称", "规格型号", "颜色", "单位", "商品条码"})
    order.push_back({c, false, true});
  // The sum columns carry the side's word, for example 入库数量 and 入库金额 on the in-stock sheet.
  q.columns = group + ", SUM(数量) AS " + side.word + "数量, SUM(金额) AS " + side.word + "金额";
  q.group_by = group;
  q.order = std::move(order);
  // Example: by partner the group is 往来单位 followed by the six product columns, so the label lands
  // on field 7 (商品条码) and the sums on 8 and 9; by product the label is field 6.
  const int label = by == StatisticsBy::kProduct ? 6 : 7;
  q.summary = Summary{label, "小计", "合计", {{label + 1, "sum(数量)"}, {label + 2, "sum(金额)"}}};
  return q;
}

// --- Sheet rows -------------------------------------------------------------

sheets::SheetDefinition Row(int number, const char* sheet, std::vector<std::string> opened_by,
                            const char* export_name) {
  // These are the defaults of the line, movement and statistics sheets; DocumentSheet overrides
  // the shapes, the page reset and the permission check.
  sheets::SheetDefinition d;
  d.number = number;
  d.sheet = sheet;
  d.opened_by = std::move(opened_by);
  d.shapes = sheets::ShapeSet::kC;
  d.reset_page = true;
  d.figure = sheets::PageFigure::kLastRow;
  d.refresh_time = true;
  d.check_permission = false;
  d.export_name = export_name;
  return d;
}

sheets::SheetDefinition DocumentSheet(int number, const Side& side) {
  // The document sheet's name also names what opens it and its export.
  sheets::SheetDefinition d = Row(number, side.document_sheet, {side.document_sheet}, side.document_sheet);
  d.shapes = sheets::ShapeSet::kB;
  d.reset_page = false;
  d.check_permission = true;
  d.list = [&side](ListSheet&, const db::Condition&) { return DocumentList(side); };
  return d;
}

// --- Operations -------------------------------------------------------------

// Asks `question`; whether the user answered OK.
bool Confirm(session::Library& lib, const char* question) {
  // Any answer but OK declines.
  return lib.ui().MsgBox(question, forms::vbOKCancel) == forms::MsgAnswer::kOK;
}

void RegisterDocumentOperations(int number, const Side& side, bool line_list) {
  // The line lists take the names without shapes of their own; each needs
  // the grant of the same operation on the document list.
  auto allowed = [&side, line_list](ListSheet& s, const char* name) {
    // On the document sheets this lets every operation through; on the line lists the user must
    // hold the same-named operation on the document list.
    return !line_list || session::CheckSheetOperation(s.lib(), side.document_sheet, name);
  };
  sheets::RegisterOperation(number, "审核", [&side, allowed](ListSheet& s) {
    std::optional<std::string> doc = SelectedDocument(s);
    // A row that is not a document, a missing grant or a declined question ends the operation
    // before the database is touched.
    if (!doc || !allowed(s, "审核") || !Confirm(s.lib(), "是否要审核该记录！")) return;
    // A failed audit returns without refreshing or reporting, leaving the sheet as it was.
    if (!documents::AuditByNumber(s.lib(), *documents::KindOf(side.kind), *doc,
                                  s.lib().clock().Now()))
      return;
    // Reruns the sheet's search so its rows show the new status before the message confirms the
    // document number.
    dialogs::RefreshAfterWrite(s.lib(), [&] { s.查询(); });
    s.lib().ui().MsgBox(documents::AuditedMessage(*doc));
  });
  sheets::RegisterOperation(number, "反审", [&side, allowed](ListSheet& s) {
    std::optional<std::string> doc = SelectedDocument(s);
    if (!doc || !allowed(s, "反审") || !Confirm(s.lib(), "是否要反审核该记录！")) return;
    if (!documents::UnauditByNumber(s.lib(), *documents::KindOf(side.kind), *doc)) return;
    dialogs::RefreshAfterWrite(s.lib(), [&] { s.查询(); });
    s.lib().ui().MsgBox(documents::UnauditedMessage(*doc));
  });
  sheets::RegisterOperation(number, "删除", [&side, allowed](ListSheet& s) {
    std::optional<std::string> doc = SelectedDocument(s);
    if (!doc || !allowed(s, "删除") || !Confirm(s.lib(), "是否要删除该记录！")) return;
    // Deleting refreshes on success but shows no message.
    if (documents::DeleteByNumber(s.lib(), *documents::KindOf(side.kind), *doc))
      dialogs::RefreshAfterWrite(s.lib(), [&] { s.查询(); });
  });
  sheets::RegisterOperation(number, "新增", [&side, allowed](ListSheet& s) {
    // 新增 needs no selected row: it opens an empty entry dialog of the side's kind.
    if (allowed(s, "新增")) s.lib().Shared<documents::B_单据登记>().OpenNew(side.kind);
  });
  // The line lists call this 修改 and the document sheets call it 查看; on the line lists either name
  // needs the 查看 grant of the document list.
  sheets::RegisterOperation(number, line_list ? "修改" : "查看", [&side, allowed](ListSheet& s) {
    std::optional<std::string> doc = SelectedDocument(s);
    if (doc && allowed(s, "查看")) s.lib().Shared<documents::B_单据登记>().OpenExisting(side.kind, *doc);
  });
  if (!line_list)
    sheets::RegisterOperation(number, "打印", [](ListSheet& s) {
      if (std::optional<std::string> doc = SelectedDocument(s)) documents::PrintDocument(s.lib(), *doc);
    });
}

// 查询 opens the sheet's query dialog with its caption.
template <class Dialog>
void RegisterQueryDialog(int number, const char* caption, bool type_list) {
  // The dialog is shared per library, so one instance serves every sheet of its kind; setting the
  // caption on each open is what points its search at this sheet.
  sheets::RegisterOperation(number, "查询", [caption, type_list](ListSheet& s) {
    Dialog& d = s.lib().Shared<Dialog>();
    d.Me().SetCaption(caption);
    // Only the statistics dialogs skip the type list.
    if (type_list) d.单据类型();
    d.Open();
  });
}

void Register() {
  // Sheet numbers tie each definition to its operations and its query dialog; 8 is the in-stock
  // side, 11 the out-stock side.
  sheets::RegisterSheet(DocumentSheet(8, kIn), Make<sheets::SH_8>());
  sheets::RegisterSheet(DocumentSheet(11, kOut), Make<sheets::SH_11>());
  RegisterDocumentOperations(8, kIn, false);
  RegisterDocumentOperations(11, kOut, false);
  RegisterQueryDialog<B_单据查询>(8, "入库单据查询(入库)", true);
  RegisterQueryDialog<B_单据查询>(11, "出库单据查询(出库)", true);

  struct LineSheet {
    int number;
    const Side* side;
    const char* sheet;
    std::vector<std::string> opened_by;
    const char* export_name;
    const char* caption;
  };
  // Each line list answers to two opened_by names.
  const LineSheet lines[] = {
      {9, &kIn, "入库明细", {"入库明细", "入库明"}, "入库明细报表", "入库明细查询(入库)"},
      {15, &kOut, "出库明细", {"出库明细", "出库明"}, "出库明细表", "出库明细查询(出库)"},
  };
  for (const LineSheet& l : lines) {
    sheets::SheetDefinition d = Row(l.number, l.sheet, l.opened_by, l.export_name);
    d.list = [side = l.side](ListSheet&, const db::Condition&) { return LineList(*side); };
    // The number picks the sheet class: 9 for in-stock lines, otherwise 15.
    sheets::RegisterSheet(std::move(d), l.number == 9 ? Make<sheets::SH_9>() : Make<sheets::SH_15>());
    // The line lists get the document operations too, with the line-list naming and grant checks.
    RegisterDocumentOperations(l.number, *l.side, true);
    RegisterQueryDialog<B_单据明细查询>(l.number, l.caption, true);
  }

  sheets::SheetDefinition movement = Row(13, "库存出入明细报表", {"库存出入明细报表", "库存出入明细"},
                                         "库存出入明细报表");
  movement.list = [](ListSheet&, const db::Condition&) { return MovementList(); };
  sheets::RegisterSheet(std::move(movement), Make<sheets::SH_13>());
  // The movement list gets no document operations, only its query dialog with both sides' types.
  RegisterQueryDialog<B_单据明细查询>(13, "库存出入明细查询", true);

  struct StatisticsSheet {
    int number;
    const Side* side;
    const char* sheet;
    const char* opened_by;
    const char* caption;
  };
  const StatisticsSheet statistics[] = {
      {10, &kIn, "入库单统计表", "入库单统计报表", "入库单统计查询(入库)"},
      {12, &kOut, "出库单统计表", "出库单统计报表", "出库单统计查询(出库)"},
  };
  for (const StatisticsSheet& st : statistics) {
    sheets::SheetDefinition d = Row(st.number, st.sheet, {st.opened_by}, st.sheet);
    // The option buttons choose the grouping, which StatisticsKindOf reads each time the list is
    // built.
    d.option_buttons = true;
    d.list = [side = st.side](ListSheet& s, const db::Condition&) {
      return StatisticsList(*side, StatisticsKindOf(s));
    };
    sheets::RegisterSheet(std::move(d), st.number == 10 ? Make<sheets::SH_10>() : Make<sheets::SH_12>());
    RegisterQueryDialog<B_单据统计查询>(st.number, st.caption, false);
  }
}

}  // namespace

void RegisterDocumentSheets() {
  // call_once makes later calls, even concurrent ones, wait for or skip the single registration.
  static std::once_flag once;
  std::call_once(once, Register);
}

std::optional<std::string> SelectedDocument(ListSheet& sheet) {
  workbook::Worksheet& ws = sheet.Sheet();
  const int row = ws.Selection().Row();
  // Rows 1 and 2 are headers; an empty column A marks a subtotal or total row.
  if (row <= 2 || ws.IsEmpty(row, 1)) return std::nullopt;
  std::string number = ws.CellText(row, 2);
  // A 序号 row with a blank number is not treated as a document.
  if (dialogs::IsBlank(number)) return std::nullopt;
  return number;
}

StatisticsBy StatisticsKindOf(ListSheet& sheet) {
  workbook::Worksheet& ws = sheet.Sheet();
  // The buttons are read in order, so the first one that is on wins; with none on, partner
  // grouping applies.
  if (ws.Controls("OptionButton1").Value()) return StatisticsBy::kPartner;
  if (ws.Controls("OptionButton2").Value()) return StatisticsBy::kHandler;
  if (ws.Controls("OptionButton3").Value()) return StatisticsBy::kProduct;
  return StatisticsBy::kPartner;
}

}  // namespace sb::queries
