/*
 * Implements list items, the column and item collections, and the list view that owns them. Each
 * ListItem keeps a pointer to its ListView (owner_) and reads and writes that view's items_,
 * multi_select_ and focused_ directly. The item collection holds each item through a unique_ptr,
 * so an item's address does not change when other items are inserted or removed. Each item caches
 * its 1-based index_, and the collection renumbers items after inserts and removals. ReadOwnDesign
 * fills columns, flags, view mode and items from the design, and WriteOwnJson writes them back for
 * a renderer.
 */
#include "platform/forms/list_view.h"

#include "platform/forms/design.h"

namespace sb::forms {

namespace {
// A lasting empty string, so SubItem can return a reference for a sub-item that was never stored.
const std::string kEmpty;
}

// --- ListItem --------------------------------------------------------------

const std::string& ListItem::SubItem(int i) const {
  if (i < 1) throw FormError("SubItems index must be 1 or more");
  // Sub-items past the stored ones read as empty. For example, SubItem(3) with one stored sub-item
  // returns "".
  return static_cast<size_t>(i) <= sub_items_.size() ? sub_items_[i - 1] : kEmpty;
}

void ListItem::SetSubItem(int i, std::string text) {
  if (i < 1) throw FormError("SubItems index must be 1 or more");
  // The list grows with empty strings. For example, SetSubItem(3, "x") on an empty list gives ["",
  // "", "x"].
  if (sub_items_.size() < static_cast<size_t>(i)) sub_items_.resize(i);
  sub_items_[i - 1] = std::move(text);
}

void ListItem::SetSelected(bool v) {
  // In a single-select list, every item, this one included, is cleared first. A multi-select list
  // keeps the others selected.
  if (v && !owner_->multi_select_) {
    for (ListItem& other : owner_->items_) other.selected_ = false;
  }
  selected_ = v;
  // focused_ follows the last item selected. Deselecting does not reset it, which is why
  // SelectedItem checks Selected() again.
  if (v) owner_->focused_ = this;
}

// --- Collections -----------------------------------------------------------

ColumnHeader& ColumnHeaderCollection::Add(std::string text, double width) {
  columns_.push_back({std::move(text), width});
  return columns_.back();
}

ColumnHeader& ColumnHeaderCollection::Item(int index) {
  if (index < 1 || index > Count()) throw FormError("ColumnHeaders index out of range");
  return columns_[index - 1];
}

ListItem& ListItemCollection::Add(std::string text, std::string key) {
  // Appending is an Insert at Count() + 1.
  return Insert(Count() + 1, std::move(text), std::move(key));
}

ListItem& ListItemCollection::Insert(int index, std::string text, std::string key) {
  // Valid positions are 1..Count()+1, where Count()+1 appends.
  if (index < 1 || index > Count() + 1) throw FormError("ListItems index out of range");
  // Only non-empty keys must be unique. Any number of items may have no key.
  if (!key.empty() && Find(key)) throw FormError("ListItems key is not unique: " + key);
  bool was_empty = items_.empty();
  auto item = std::make_unique<ListItem>(owner_, std::move(key), std::move(text));
  ListItem& ref = *item;
  items_.insert(items_.begin() + (index - 1), std::move(item));
  // The items from the new one on move down by one (an appended item is
  // numbered alone: filling a long list stays linear).
  for (size_t i = static_cast<size_t>(index) - 1; i < items_.size(); ++i)
    items_[i]->index_ = static_cast<int>(i) + 1;
  // The toolkit selects the first item that goes into an empty list.
  if (was_empty) ref.SetSelected(true);
  return ref;
}

ListItem& ListItemCollection::Item(int index) {
  if (index < 1 || index > Count()) throw FormError("ListItems index out of range");
  return *items_[index - 1];
}

const ListItem& ListItemCollection::Item(int index) const {
  if (index < 1 || index > Count()) throw FormError("ListItems index out of range");
  return *items_[index - 1];
}

// An empty key never matches. The search is linear in the number of items.
ListItem* ListItemCollection::Find(std::string_view key) {
  if (key.empty()) return nullptr;
  for (auto& item : items_)
    if (item->Key() == key) return item.get();
  return nullptr;
}

void ListItemCollection::Remove(int index) {
  if (index < 1 || index > Count()) throw FormError("ListItems index out of range");
  // Clears focused_ if it points at the item being destroyed.
  if (owner_->focused_ == items_[index - 1].get()) owner_->focused_ = nullptr;
  items_.erase(items_.begin() + (index - 1));
  // Every remaining item is renumbered, so removing item 2 of 5 turns items 3..5 into 2..4.
  Renumber();
}

void ListItemCollection::Clear() {
  // No items remain, so there is nothing to renumber.
  owner_->focused_ = nullptr;
  items_.clear();
}

void ListItemCollection::Renumber() {
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->index_ = static_cast<int>(i) + 1;
}

// --- ListView --------------------------------------------------------------

ListView::ListView(std::string name) : Control(kKind, std::move(name)), items_(this) {}

ListItem* ListView::SelectedItem() const {
  // The focused item wins while it is still selected. Otherwise the first selected item in order
  // is returned, or null if there is none.
  if (focused_ && focused_->Selected()) return focused_;
  for (ListItem& item : items_)
    if (item.Selected()) return &item;
  return nullptr;
}

void ListView::SetSelectedItem(ListItem* item) {
  // Passing null deselects every item, even in a multi-select list.
  if (!item) {
    for (ListItem& i : items_) i.selected_ = false;
    focused_ = nullptr;
    return;
  }
  // Only an item of this view may be selected through it.
  if (item->owner_ != this) throw FormError(Name() + ": the item belongs to another list");
  item->SetSelected(true);
}

void ListView::ReadOwnDesign(DesignReader& d) {
  // Each column is read with its own reader and finished before it is added.
  for (const auto& col : d.Array("columns")) {
    DesignReader c(col, d.what() + " column");
    std::string text = c.String("text");
    double width = c.Number("width");
    c.Finish();
    columns_.Add(std::move(text), width);
  }
  // Every flag defaults to the view's current value when the key is absent.
  multi_select_ = d.Bool("multiSelect", multi_select_);
  check_boxes_ = d.Bool("checkBoxes", check_boxes_);
  full_row_select_ = d.Bool("fullRowSelect", full_row_select_);
  grid_lines_ = d.Bool("gridLines", grid_lines_);
  label_edit_ = d.Bool("labelEdit", label_edit_);
  font_size_ = d.Number("fontSize", font_size_);
  image_list_ = d.String("imageList", image_list_);
  // An absent view means report. Any other unknown name throws.
  std::string view = d.String("view", "report");
  if (view == "report") {
    view_ = ViewMode::kReport;
  } else if (view == "list") {
    view_ = ViewMode::kList;
  } else if (view == "icon") {
    view_ = ViewMode::kIcon;
  } else if (view == "smallIcon") {
    view_ = ViewMode::kSmallIcon;
  } else {
    throw FormError(d.what() + ": view must be report, list, icon or smallIcon");
  }
  for (const auto& it : d.Array("items")) {
    DesignReader r(it, d.what() + " item");
    // Adding the first item selects it, as Insert does for an empty list.
    ListItem& item = items_.Add(r.String("text"), r.String("key"));
    // Sub-items are numbered from 1, in array order.
    int i = 1;
    for (const auto& sub : r.Array("subItems")) {
      if (!sub.is_string()) throw FormError(d.what() + ": sub-items must be text");
      item.SetSubItem(i++, sub.get<std::string>());
    }
    item.SetTag(r.String("tag"));
    item.SetChecked(r.Bool("checked"));
    // "selected" is applied only when present, so the first item's automatic selection holds
    // unless the design sets it.
    if (r.Has("selected")) item.SetSelected(r.Bool("selected"));
    r.Finish();
  }
}

void ListView::WriteOwnJson(nlohmann::json& out) const {
  nlohmann::json cols = nlohmann::json::array();
  for (const ColumnHeader& c : columns_.All()) cols.push_back({{"text", c.text}, {"width", c.width}});
  out["columns"] = std::move(cols);
  nlohmann::json items = nlohmann::json::array();
  for (const ListItem& item : items_) {
    nlohmann::json j = {{"index", item.Index()},
                        {"text", item.Text()},
                        {"subItems", item.SubItems()},
                        {"selected", item.Selected()}};
    if (!item.Key().empty()) j["key"] = item.Key();
    if (!item.Tag().empty()) j["tag"] = item.Tag();
    // "checked" is written only for a view that shows check boxes.
    if (check_boxes_) j["checked"] = item.Checked();
    items.push_back(std::move(j));
  }
  out["items"] = std::move(items);
  // The table is indexed by the ViewMode value, so its order must match the enum's order.
  static constexpr const char* kViews[] = {"icon", "smallIcon", "list", "report"};
  out["view"] = kViews[static_cast<int>(view_)];
  out["multiSelect"] = multi_select_;
  out["checkBoxes"] = check_boxes_;
  out["fullRowSelect"] = full_row_select_;
  out["gridLines"] = grid_lines_;
  out["labelEdit"] = label_edit_;
  out["fontSize"] = font_size_;
  if (!image_list_.empty()) out["imageList"] = image_list_;
}

}  // namespace sb::forms
