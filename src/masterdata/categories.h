// The product category tree (table 商品类别) and its dialog A2_商品类别.
// A category's key (关键字) is its full path from the root "所有类别", its
// parent's key is 上节点关键字; names are unique in an account, and products
// name their category by it.
//
// The dialog opens three ways: as the product list's find dialog (tree and
// find fields; clicking a category or 查询(F) filters the list), for
// category maintenance from the product list (Maintain: the tree with its
// toolbar 新增 / 修改 / 删除 / 退出), and from the product dialog (DK:
// maintenance that filters nothing and rebuilds the product dialog's tree
// when it closes).
#pragma once

#include <string>

#include "masterdata/conventions.h"

namespace sb::forms { class TreeView; }

namespace sb::masterdata {

inline constexpr const char* kCategoryRoot = "所有类别";
inline constexpr const char* kCategoryPlaceholder = "请输入新类别名称";

// Rebuilds `tree` from the account's categories: the root, then each row
// under its parent in ID order (a row whose parent is missing is left
// out); the last node is selected. With no rows the tree holds only the
// root, or nothing when `root_when_empty` is false.
void FillCategoryTree(session::Library& lib, forms::TreeView& tree, bool root_when_empty);

class A2_商品类别 : public MasterDialog {
 public:
  explicit A2_商品类别(session::Library& lib);

  // Rebuilds the tree from the database.
  void 获取菜单();
  // Adds the placeholder category under the selected node.
  void 新增();
  // Deletes the selected category (not the root) when nothing is under it
  // and no product carries it, after asking.
  void 删除();
  // The maintenance layout, shown modally.
  void Maintain();
  // Maintenance opened by the product dialog whose caption is `caller`.
  void DK(const std::string& caller);

  // The find condition of the fields and the selected category as they are
  // now.
  db::Condition Condition();

 protected:
  void BindControls(forms::Form& me) override;
  void Closed() override;

 private:
  bool FromProductDialog() const;
  void Toolbar(const std::string& key);
  void NodeClicked();
  void Rename(forms::Event& e);
  void Find();

  std::string caller_;
};

}  // namespace sb::masterdata
