// The stock document: an in-stock (商品入库) or out-stock (商品出库)
// document, stored as one row per line in 采购明细 or 销售明细 with the
// header repeated on every row. This is the model the entry dialog and the
// document list sheets work through: load, save (new or existing), audit,
// unaudit and delete, each write with its checks in one transaction on the
// shared connection.
//
// Messages: the operations show their own refusals (empty document, header
// checks, the stock question, a document changed or deleted by another
// operator, a database failure) and return what happened; the messages of
// success are left to the caller, which shows them once its screen shows the
// new state (the texts are below).
//
// Changed since loaded: a loaded or saved document carries a Stamp; a save,
// audit or unaudit compares it with the stored rows inside its transaction
// and refuses when another session changed or deleted the document since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/datetime.h"

namespace sb::session { class Library; }

namespace sb::documents {

enum class Kind { kInStock, kOutStock };

inline constexpr const char* kInStockText = "商品入库";
inline constexpr const char* kOutStockText = "商品出库";
// The number field of a document not saved yet.
inline constexpr const char* kAutoNumber = "系统自动编号";
// The most lines a document may have; a save of more is refused.
inline constexpr size_t kMaxLines = 1000;
// Stored states; the dialog shows 未审核 of a loaded document as 待审核.
inline constexpr const char* kUnaudited = "未审核";
inline constexpr const char* kAudited = "已审核";

// The kind of a kind text, by the patterns "*入库*" and "*出库*"; nullopt
// for anything else.
std::optional<Kind> KindOf(std::string_view text);
const char* KindText(Kind k);   // "商品入库" / "商品出库"
const char* LineTable(Kind k);  // "采购明细" / "销售明细"
const char* LineView(Kind k);   // "采购明细查询" / "销售明细查询"

// One value for the whole document.
struct Header {
  std::string number = kAutoNumber;  // 单据编号; kAutoNumber: new document
  std::string date;                  // 单据日期, "YYYY-MM-DD"
  std::string partner;               // 往来单位
  std::string warehouse;             // 仓库
  std::string handler;               // 经办人
  std::string remark;                // 单据批注
  std::string own_reference;         // 自定义单号
  std::string order_number;          // 订单号
  std::string type;                  // 单据类型
  double discount = 0;               // 优惠金额
  double payable = 0;                // 本单应付
  // As stored; filled by Load and Save, ignored by Save.
  std::string state;                 // 单据状态: kUnaudited or kAudited
  std::string auditor;               // 审核人 (with its trailing blank), "" when none
  std::string audited_at;            // 审核时间
  std::string operator_name;         // 操作员
  std::string saved_at;              // 创建时间
};

// One line. Quantities and prices are the numeric values of the grid's
// texts and are stored as entered.
struct Line {
  std::string product;    // 商品编号
  double quantity = 0;    // 数量
  double price = 0;       // 单价
  double discount = 1;    // 折扣
  double discounted = 0;  // 折后价
  double amount = 0;      // 金额
  // Filled by Load from the product (商品信息); not written.
  std::string name;       // 商品名称
  std::string spec;       // 规格型号
  std::string colour;     // 颜色
  std::string unit;       // 单位
  // Out-stock lines, filled by Load and Save (Save computes them).
  double cost_price = 0;  // 成本单价
  double cost_amount = 0; // 成本金额
  double profit = 0;      // 商品利润
};

// The stored state of a document when it was loaded or last written by this
// session: every save inserts fresh rows (IDs are never reused), so the
// rows' IDs with the state and audit time change with every write.
struct Stamp {
  int64_t rows = 0;
  int64_t max_id = 0;
  std::string state;
  std::string audited_at;
  bool operator==(const Stamp&) const = default;
};

struct Document {
  Kind kind = Kind::kInStock;
  Header header;
  std::vector<Line> lines;      // in the grid's order
  std::optional<Stamp> stamp;   // none: never loaded or saved
};

// --- The entry dialog ------------------------------------------------------

// The document `number` of `kind` with its lines in ID order; nullopt when
// it does not exist (the caller shows dialogs::kRecordGone).
std::optional<Document> Load(session::Library& lib, Kind kind, std::string_view number);

enum class SaveResult {
  kSaved,     // doc.header.number holds the number, doc.stamp the new stamp
  kRefused,   // a check or the user stopped it; its message was shown
  kConflict,  // changed or deleted by another operator since it was loaded
  kFailed,    // a database error; nothing was written, the message was shown
};
// Saves `doc` as of `now` (operator lib.UserName, state 未审核): the empty
// and header checks, the stock check of out-stock documents (CheckStock),
// then one transaction: a new number drawn (header.number == kAutoNumber) or
// the stamp checked and the old lines deleted, every line inserted in
// reverse grid order with its cost and profit. On success the document's
// number, state, operator, time, cost columns and stamp are updated. An
// existing document must carry the stamp of its Load or last Save. With
// `audit` the lines are audited as of `now` by lib.UserName in the same
// transaction: saved audited, or not saved at all.
SaveResult Save(session::Library& lib, Document& doc, const text::DateTime& now,
                bool audit = false);

// Audits the saved document as of `now` by lib.UserName (stored with one
// trailing blank), checking its stamp and that it is unaudited; updates
// doc's state, auditor, audit time and stamp. Shows the refusal or failure;
// returns whether it was done.
bool Audit(session::Library& lib, Document& doc, const text::DateTime& now);
// Takes the audit back of an audited document, likewise.
bool Unaudit(session::Library& lib, Document& doc);

// The switches read after a save (系统参数; both off without a row).
struct SaveSwitches {
  bool auto_audit = false;  // 单据保存成功后自动执行审核过程
  bool print = false;       // 单据保存后立即提示打印
};
SaveSwitches ReadSaveSwitches(session::Library& lib);

// --- The document list sheets ----------------------------------------------
// By kind and number, the state read and checked in the transaction of the
// write. Each shows its refusal ("单据编号:…不存在！请刷新检查。", "…已审核不能
// 重复操作！…", "…未审核无需操作反审！…", "…已审核不能删除！…") or the failure,
// and returns whether it was done; the question before and the success
// message after are the sheet's.
bool AuditByNumber(session::Library& lib, Kind kind, std::string_view number,
                   const text::DateTime& now);
bool UnauditByNumber(session::Library& lib, Kind kind, std::string_view number);
bool DeleteByNumber(session::Library& lib, Kind kind, std::string_view number);

// --- Messages of success ---------------------------------------------------
std::string SavedMessage(std::string_view number);      // "单据编号:" + n + "保存成功！"
std::string AuditedMessage(std::string_view number);    // "单据编号:" + n + "审核成功！"
std::string UnauditedMessage(std::string_view number);  // "单据编号:" + n + "反审核成功！"
// The question the dialog asks before an unaudit.
inline constexpr const char* kUnauditQuestion = "是否要反审？";

}  // namespace sb::documents
