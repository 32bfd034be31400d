// Events a form delivers to its dialog's handlers, with the toolkit's names
// and arguments. One Event carries whatever its kind needs; handlers may
// change the fields marked as answers (KeyPress key, Cancel).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sb::forms {

class ListItem;
class Node;
class ToolbarButton;

enum class EventKind {
  kClick,
  kDblClick,
  kChange,
  kKeyPress,        // key_ascii: the key; set to 0 to swallow it or change it
  kEnter,           // the control receives the focus
  kExit,            // the focus leaves the control; cancel keeps it there
  kAfterLabelEdit,  // node, new_text; cancel keeps the old text
  kNodeCheck,       // node (its Checked already changed)
  kNodeClick,       // node (already selected)
  kButtonClick,     // button (toolbar)
  kItemClick,       // item (list view, already selected)
  kItemCheck,       // item (its Checked already changed)
  kDateClick,       // date "YYYY-MM-DD" (month view, Value already set)
  kTimer,           // a Timer control's tick
  kInitialize,      // form-level: the form was built
  kActivate,        // form-level: the form is being shown
  kQueryClose,      // form-level: close_mode; cancel keeps the form open
  kTerminate,       // form-level: the form is being discarded
};

// "Click", "DblClick", "Change", "KeyPress", ... as the names above without k.
std::string_view EventName(EventKind kind);
std::optional<EventKind> EventKindFromName(std::string_view name);

// Why a form is closing (QueryClose): the window's close box, or code.
enum class CloseMode { kFormControlMenu = 0, kFormCode = 1 };

struct Event {
  EventKind kind = EventKind::kClick;
  std::string control;  // empty for form-level events
  int key_ascii = 0;
  bool cancel = false;
  std::string new_text;
  std::string date;
  CloseMode close_mode = CloseMode::kFormCode;
  Node* node = nullptr;
  ListItem* item = nullptr;
  ToolbarButton* button = nullptr;
};

using Handler = std::function<void(Event&)>;

}  // namespace sb::forms
