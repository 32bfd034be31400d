/*
 * Helpers the document dialogs share for their lists: setting a list up in report view, checking
 * the grid against the line limit, and finding the line that already holds a product.
 */
#include "documents/lines.h"

namespace sb::documents {

void SetUpList(forms::ListView& list) {
  list.SetView(forms::ListView::ViewMode::kReport);
  list.SetLabelEdit(false);
  list.SetGridLines(true);
  list.SetFullRowSelect(true);
  list.SetFontSize(11);
  list.Clear();
}

bool RoomForLine(const forms::ListView& grid) {
  return static_cast<size_t>(grid.ListItems().Count()) < kMaxLines;
}

forms::ListItem* LineOf(forms::ListView& grid, const std::string& product) {
  forms::ListItemCollection& items = grid.ListItems();
  for (int i = items.Count(); i >= 1; --i)
    if (items.Item(i).Text() == product) return &items.Item(i);
  return nullptr;
}

}  // namespace sb::documents
