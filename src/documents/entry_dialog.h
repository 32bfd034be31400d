// B_单据登记: the dialog in which in-stock and out-stock documents are
// entered, viewed, changed, audited, unaudited and printed. It holds one
// document: the header, the grid of lines (filled by the product picker,
// the quantity dialog or a scanned barcode) and the totals. Its kind is its
// caption. The toolbar's states follow the document (new, saved,
// unaudited, audited); closing with unsaved lines asks to save, and every
// closing refreshes the document list of the kind.
#pragma once

#include <string>

#include "dialogs/kit.h"
#include "documents/document.h"

namespace sb::documents {

class B_单据登记 : public dialogs::SharedDialog {
 public:
  explicit B_单据登记(session::Library& lib);

  // A new document of `kind` ("商品入库" or "商品出库"): caption, type list,
  // then the dialog is shown.
  void OpenNew(const std::string& kind);
  // Document `number` of `kind`: loaded and shown, or reported as gone.
  void OpenExisting(const std::string& kind, const std::string& number);

  // Loads document `number` of the caption's kind into the dialog and shows
  // it; a document that is not stored is reported and nothing is shown.
  void 修改(const std::string& number);
  // The line buttons: "添加" (the picker), "修改" (the quantity dialog for
  // the selected line), "删除" (the selected line, after a question).
  void AN(const std::string& name);
  // The choice lists: handlers, the partner pop-up of suppliers or
  // customers (names containing the partner field's text), document types
  // of the kind, warehouses. Defaults come first and are chosen.
  void 员工信息();
  void 供应商();
  void 客户();
  void 单据类型();
  void 仓库信息();
  // The totals of the grid: quantity, amount and the amount payable.
  void 计算();
  // The stock check of an out-stock document's lines in its warehouse;
  // whether the save may go on.
  bool 检查库存();

  // The grid of lines (the picker and the quantity dialog read and write
  // it).
  forms::ListView& Grid();

 protected:
  void BindControls(forms::Form& me) override;

 private:
  enum class State { kOpened, kReset, kEditing, kSaved, kUnaudited, kAudited };

  Kind kind();
  void SetState(State s);
  void Toolbar(const std::string& key);
  void Operate(const std::string& key, const text::DateTime& now);
  void SaveDocument(const text::DateTime& now);
  // The dialog after an audit that went through, with its message.
  void ShowAudited();
  void Reset();
  bool CloseRule();
  void RefreshList();
  void PartnerLookup();
  void PickPartner();
  void Barcode();
  void EditLine();
  Document FromDialog();
  void FillList(const char* combo, const db::Sql& sql);

  Document doc_;                // the document shown: number and stamp
  bool partner_loaded_ = false; // the next partner change comes from a load
};

}  // namespace sb::documents
