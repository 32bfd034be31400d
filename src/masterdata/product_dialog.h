// The product dialog A2_商品信息: adds products one after another (it stays
// open, lists the products saved and proposes the next number of the
// chosen category) or edits one product (修改). Beside the fields: the
// category pop-up with the category tree, choice lists of the values in
// use, and the product's picture page with upload and delete.
#pragma once

#include <cstdint>
#include <string>

#include "masterdata/conventions.h"

namespace sb::masterdata {

class A2_商品信息 : public MasterDialog {
 public:
  explicit A2_商品信息(session::Library& lib);

  // Loads row `id` of the account and shows the dialog in edit mode; a row
  // that is gone is reported and the dialog is not shown.
  void 修改(int64_t id);
  // The proposed number of the next product of `category` (empty when the
  // category does not exist); the dialog remembers it.
  std::string BH(const std::string& category);
  // The choice lists: the values in use.
  void 历史规格型号();
  void 历史颜色();
  void 历史计量单位();
  // Rebuilds the category pop-up's tree.
  void 获取菜单();

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void FillChoices(const char* combo, const char* column);
  void ShowPicture(const std::string& number);
  void PickCategory();
  void Propose(const std::string& category);
  void Save();
  void PictureUpload();
  void PictureDelete();

  std::string proposal_;       // the last number proposed
  std::string loaded_category_;  // edit mode: the category when loaded
  std::string duplicate_;      // the duplicate message of the save running
};

}  // namespace sb::masterdata
