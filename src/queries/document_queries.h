// The query dialogs of the document sheets: B_单据查询 (in-stock and
// out-stock document lists), B_单据明细查询 (the line lists and the stock
// movement list) and B_单据统计查询 (the statistics sheets). The caller sets
// the caption, which names the target sheet, and shows the dialog; 查询(F)
// turns the date range and the filled fields into a condition suffix (every
// value bound) and searches each sheet whose words the caption holds. The
// dialog stays open for further searches.
#pragma once

#include <string>
#include <vector>

#include "dialogs/kit.h"
#include "platform/db/dialect.h"
#include "platform/db/sql.h"

namespace sb::queries {

enum class DocumentQuery { kDocuments, kDetails, kStatistics };

class DocumentQueryBase : public dialogs::SharedDialog {
 public:
  // Fills the document-type list (ComboBox2) by the caption: the in-stock
  // types, the out-stock types, or both for the stock movement list. Its
  // text stays empty, so no type condition is added unless one is picked.
  void 单据类型();
  // The condition suffix of the dialog as it is filled now.
  db::Condition Condition();
  // The sheets the caption names, in the order they are searched: their
  // class numbers (8, 11; 9, 15, 13; 10, 12).
  std::vector<int> Targets();

 protected:
  DocumentQueryBase(session::Library& lib, DocumentQuery kind, std::function<void()> discard);
  void BindControls(forms::Form& me) override;

 private:
  void Opening();
  void Search();

  const DocumentQuery kind_;
};

template <DocumentQuery K>
class DocumentQueryDialog : public DocumentQueryBase {
 public:
  explicit DocumentQueryDialog(session::Library& lib)
      : DocumentQueryBase(lib, K, [&lib] { lib.Unload<DocumentQueryDialog<K>>(); }) {}
};

using B_单据查询 = DocumentQueryDialog<DocumentQuery::kDocuments>;
using B_单据明细查询 = DocumentQueryDialog<DocumentQuery::kDetails>;
using B_单据统计查询 = DocumentQueryDialog<DocumentQuery::kStatistics>;

// The date range of the query dialogs: 单据日期 from `first` to `last`
// ("YYYY-MM-DD"), both days whole. Written as a range on the column itself
// so that the index on (授权码, 单据日期) serves it; a start after the end
// matches nothing.
db::Condition DateRange(db::Engine engine, const std::string& first, const std::string& last);

}  // namespace sb::queries
