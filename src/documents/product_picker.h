// B_商品信息搜索: picks products for the lines of the document open in the
// entry dialog. The category tree, a search text and, for an out-stock
// document, the document's warehouse filter the products; the list shows
// one page at a time through the lists' paged query. Picking a product not
// yet on the document opens the quantity dialog, which adds the line.
#pragma once

#include <optional>
#include <string>

#include "dialogs/kit.h"
#include "platform/db/sql.h"

namespace sb::documents {

class B_商品信息搜索 : public dialogs::SharedDialog {
 public:
  explicit B_商品信息搜索(session::Library& lib);

  // Opens the picker for a document of `kind` ("商品入库" or "商品出库"),
  // listing the products that also meet `condition` (empty, or the
  // barcode condition of a scanned code several products carry).
  void Open(const std::string& kind, const db::Condition& condition = {});

  // The paging buttons: "首页", "上一页", "下一页", "尾页".
  void 分页(const std::string& name);
  // Sets up the product list's columns for the kind in the caption and
  // fills the category tree.
  void XS(const std::string& kind);
  void 获取菜单();
  // Lists the page asked for in 当前页 of the products that meet the
  // filters and `condition`.
  void 商品信息(const db::Condition& condition);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  bool OutStock();
  void Pick();

  std::optional<float> page_count_;  // of the last listing
};

}  // namespace sb::documents
