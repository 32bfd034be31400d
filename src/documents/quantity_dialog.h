// B_数量输入: unit price, discount factor and quantity of one product, for a
// new line of the entry dialog's grid (from the product picker) or for a
// line already there (修改 or a double-click on it). The price after
// discount and the amount follow the typing; 保存 writes the line into the
// grid of the library's entry dialog and lets it recompute its totals.
#pragma once

#include <string>

#include "dialogs/kit.h"

namespace sb::documents {

class B_数量输入 : public dialogs::SharedDialog {
 public:
  explicit B_数量输入(session::Library& lib);

  // Opens the dialog for product `product` in mode "添加" or "修改" (then
  // `line` is the 1-based grid line edited); `kind` fits "*入库*" or
  // "*出库*". A product that is not stored is reported and nothing opens.
  void XX(const std::string& product, const std::string& mode, int line, const std::string& kind);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Recalculate();
  void Save();

  int line_ = 0;
};

}  // namespace sb::documents
