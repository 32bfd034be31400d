// The list view: column headers, list items with sub-items, check boxes and
// selection. Items and headers count from 1 as the toolkit counts them;
// SubItem(i) is the text of column i + 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/collection.h"
#include "platform/forms/control.h"

namespace sb::forms {

class ListView;

class ListItem {
 public:
  ListItem(ListView* owner, std::string key, std::string text)
      : owner_(owner), key_(std::move(key)), text_(std::move(text)) {}

  // 1-based position in the list.
  int Index() const { return index_; }
  const std::string& Key() const { return key_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  // Sub-item i >= 1 ("" when never set); FormError for i < 1.
  const std::string& SubItem(int i) const;
  void SetSubItem(int i, std::string text);
  const std::vector<std::string>& SubItems() const { return sub_items_; }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  bool Selected() const { return selected_; }
  // Without MultiSelect, selecting an item deselects the others.
  void SetSelected(bool v);

 private:
  friend class ListItemCollection;
  friend class ListView;
  ListView* owner_;
  int index_ = 0;
  std::string key_;
  std::string text_;
  std::vector<std::string> sub_items_;
  std::string tag_;
  bool checked_ = false;
  bool selected_ = false;
};

struct ColumnHeader {
  std::string text;
  double width = 0;  // points; 0 hides the column
};

class ColumnHeaderCollection {
 public:
  ColumnHeader& Add(std::string text, double width = 0);
  int Count() const { return static_cast<int>(columns_.size()); }
  ColumnHeader& Item(int index);  // 1-based
  const std::vector<ColumnHeader>& All() const { return columns_; }
  void Clear() { columns_.clear(); }

 private:
  std::vector<ColumnHeader> columns_;
};

class ListItemCollection {
 public:
  explicit ListItemCollection(ListView* owner) : owner_(owner) {}

  // Appends an item. A non-empty key must be unique (FormError).
  ListItem& Add(std::string text = "", std::string key = "");
  // Inserts at the 1-based position `index` (Count() + 1 appends).
  ListItem& Insert(int index, std::string text, std::string key = "");
  int Count() const { return static_cast<int>(items_.size()); }
  ListItem& Item(int index);  // 1-based; FormError when out of range
  const ListItem& Item(int index) const;
  ListItem* Find(std::string_view key);
  void Remove(int index);
  void Clear();

  OwnedIterator<ListItem> begin() const { return OwnedIterator<ListItem>(items_.begin()); }
  OwnedIterator<ListItem> end() const { return OwnedIterator<ListItem>(items_.end()); }

 private:
  void Renumber();
  ListView* owner_;
  std::vector<std::unique_ptr<ListItem>> items_;
};

class ListView : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kListView;
  enum class ViewMode { kIcon, kSmallIcon, kList, kReport };

  explicit ListView(std::string name);

  ColumnHeaderCollection& ColumnHeaders() { return columns_; }
  const ColumnHeaderCollection& ColumnHeaders() const { return columns_; }
  ListItemCollection& ListItems() { return items_; }
  const ListItemCollection& ListItems() const { return items_; }
  // Removes every item (the columns stay).
  void Clear() { items_.Clear(); }

  // The item that has the focus when it is selected, else the first
  // selected item, else null. As in the toolkit, the first item added to
  // an empty list becomes selected.
  ListItem* SelectedItem() const;
  // Selects `item` (null deselects everything).
  void SetSelectedItem(ListItem* item);

  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool v) { multi_select_ = v; }
  bool CheckBoxes() const { return check_boxes_; }
  void SetCheckBoxes(bool v) { check_boxes_ = v; }
  bool FullRowSelect() const { return full_row_select_; }
  void SetFullRowSelect(bool v) { full_row_select_ = v; }
  bool GridLines() const { return grid_lines_; }
  void SetGridLines(bool v) { grid_lines_ = v; }
  // Whether the user may edit an item's text in place.
  bool LabelEdit() const { return label_edit_; }
  void SetLabelEdit(bool v) { label_edit_ = v; }
  ViewMode View() const { return view_; }
  void SetView(ViewMode v) { view_ = v; }
  double FontSize() const { return font_size_; }
  void SetFontSize(double v) { font_size_ = v; }
  const std::string& ImageList() const { return image_list_; }
  void SetImageList(std::string name) { image_list_ = std::move(name); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  friend class ListItem;
  friend class ListItemCollection;

  ColumnHeaderCollection columns_;
  ListItemCollection items_;
  ListItem* focused_ = nullptr;
  bool multi_select_ = false;
  bool check_boxes_ = false;
  bool full_row_select_ = false;
  bool grid_lines_ = false;
  bool label_edit_ = false;
  ViewMode view_ = ViewMode::kReport;
  double font_size_ = 9;
  std::string image_list_;
};

}  // namespace sb::forms
