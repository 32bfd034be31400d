/*
 * Maps control kinds to and from their names and holds one control's state. Most setters only
 * store a field. SetValue is the exception: turning an option button on calls the owning sheet,
 * which clears the rest of its group. The default-property pair routes one string to Text, Value
 * or Caption, depending on the kind.
 */
#include "platform/workbook/control.h"

#include "platform/workbook/error.h"
#include "platform/workbook/worksheet.h"

namespace sb::workbook {

namespace {
// Indexed by the ControlKind value, so the order must follow the enumerators, and the count must
// match the 6 in ParseControlKind.
constexpr const char* kControlKinds[] = {"TextBox",  "ComboBox",     "Label",
                                         "CheckBox", "OptionButton", "CommandButton"};
}

const char* ControlKindName(ControlKind kind) { return kControlKinds[static_cast<int>(kind)]; }

ControlKind ParseControlKind(const std::string& name) {
  for (int i = 0; i < 6; ++i)
    if (name == kControlKinds[i]) return static_cast<ControlKind>(i);
  throw WorkbookError("unknown control kind: " + name);
}

SheetControl::SheetControl(Worksheet* sheet, std::string name, ControlKind kind)
    : sheet_(sheet), name_(std::move(name)), kind_(kind) {}

void SheetControl::SetGeometry(double left, double top, double width, double height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void SheetControl::SetText(std::string t) { text_ = std::move(t); }

// value_ is stored before the sheet is told. Only switching on notifies it; switching off leaves
// the other buttons of the group as they are.
void SheetControl::SetValue(bool v) {
  value_ = v;
  if (v && kind_ == ControlKind::kOptionButton) sheet_->OptionGroupChanged(*this);
}

void SheetControl::Clear() {
  items_.clear();
  text_.clear();
}

void SheetControl::AddItem(std::string item) { items_.push_back(std::move(item)); }

// A linear scan, so the first equal item wins when items repeat.
int SheetControl::ListIndex() const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text_) return static_cast<int>(i);
  return -1;
}

std::string SheetControl::DefaultValue() const {
  switch (kind_) {
    case ControlKind::kTextBox:
    case ControlKind::kComboBox: return text_;
    case ControlKind::kCheckBox:
    case ControlKind::kOptionButton: return value_ ? "True" : "False";
    default: return caption_;
  }
}

// Only "True", "true" and "1" mean on; "TRUE", "yes" or "" give false. Going through SetValue lets
// an option button clear its group here too.
void SheetControl::SetDefaultValue(const std::string& v) {
  switch (kind_) {
    case ControlKind::kTextBox:
    case ControlKind::kComboBox: SetText(v); break;
    case ControlKind::kCheckBox:
    case ControlKind::kOptionButton: SetValue(v == "True" || v == "true" || v == "1"); break;
    default: caption_ = v;
  }
}

}  // namespace sb::workbook
