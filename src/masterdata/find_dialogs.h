// The find dialogs of the supplier, customer, warehouse and employee lists:
// four text fields; 查询(F) turns the filled ones into a condition suffix
// (the name also matches the pinyin initials) and runs the list sheet's
// query with it. The dialog stays open for further searches.
#pragma once

#include <vector>

#include "masterdata/conventions.h"

namespace sb::masterdata {

enum class Finder { kSupplier, kCustomer, kWarehouse, kEmployee };

struct FindField {
  const char* control;
  const char* caption;
  const char* column;
  bool with_initials;  // the name field: the column or a pinyin code contains the text
};

struct FindWords {
  const char* form_name;
  const char* caption;
  std::vector<FindField> fields;
  void (*query)(session::Library& lib, const db::Condition& condition);
};
const FindWords& WordsOf(Finder f);

class FindDialogBase : public MasterDialog {
 public:
  // The condition suffix of the fields as they are filled now.
  db::Condition Condition();

 protected:
  FindDialogBase(session::Library& lib, Finder f, std::function<void()> discard);
  void BindControls(forms::Form& me) override;

 private:
  const FindWords& words_;
};

template <Finder F>
class FindDialog : public FindDialogBase {
 public:
  explicit FindDialog(session::Library& lib)
      : FindDialogBase(lib, F, [&lib] { lib.Unload<FindDialog<F>>(); }) {}
};

using A_供应商查找 = FindDialog<Finder::kSupplier>;
using A_客户查找 = FindDialog<Finder::kCustomer>;
using A1_仓库查找 = FindDialog<Finder::kWarehouse>;
using A1_员工查找 = FindDialog<Finder::kEmployee>;

}  // namespace sb::masterdata
