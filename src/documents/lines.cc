#include "documents/lines.h"

namespace sb::documents {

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
