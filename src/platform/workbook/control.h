// An ActiveX-style control on a sheet (text box, combo box, label, check
// box, option button, command button), addressed by name through its sheet.
// The system reads and writes control values whether or not the sheet is
// protected, as the host allows.
#pragma once

#include <string>
#include <vector>

#include "platform/workbook/style.h"

namespace sb::workbook {

class Worksheet;

enum class ControlKind { kTextBox, kComboBox, kLabel, kCheckBox, kOptionButton, kCommandButton };

const char* ControlKindName(ControlKind kind);
// Inverse of ControlKindName; throws WorkbookError for an unknown name.
ControlKind ParseControlKind(const std::string& name);

class SheetControl {
 public:
  SheetControl(Worksheet* sheet, std::string name, ControlKind kind);

  const std::string& Name() const { return name_; }
  ControlKind Kind() const { return kind_; }

  double Left() const { return left_; }
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetGeometry(double left, double top, double width, double height);

  // Text boxes and combo boxes.
  const std::string& Text() const { return text_; }
  void SetText(std::string t);
  // Text boxes: the masking character ("" for none). A masked box never
  // shows its text outside the model; serialisation gives only its length.
  const std::string& PasswordChar() const { return password_char_; }
  void SetPasswordChar(std::string c) { password_char_ = std::move(c); }

  // Labels, check boxes, option buttons, command buttons.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }

  // Check boxes and option buttons. Turning an option button on turns off
  // the other option buttons of its group on the same sheet.
  bool Value() const { return value_; }
  void SetValue(bool v);
  const std::string& GroupName() const { return group_name_; }
  void SetGroupName(std::string g) { group_name_ = std::move(g); }

  // Combo boxes: the item list.
  void Clear();
  void AddItem(std::string item);
  const std::vector<std::string>& Items() const { return items_; }
  int ListCount() const { return static_cast<int>(items_.size()); }
  // Index of Text in Items, -1 when it is not one of them.
  int ListIndex() const;

  // The default property: Text of text and combo boxes, Caption of labels
  // and buttons, "True"/"False" of check boxes and option buttons.
  std::string DefaultValue() const;
  void SetDefaultValue(const std::string& v);

  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  double FontSize() const { return font_size_; }
  void SetFontSize(double s) { font_size_ = s; }
  bool Bold() const { return bold_; }
  void SetBold(bool b) { bold_ = b; }
  Rgb ForeColor() const { return fore_; }
  void SetForeColor(Rgb c) { fore_ = c; }
  // Labels: a transparent background unless a back colour is set.
  const std::optional<Rgb>& BackColor() const { return back_; }
  void SetBackColor(std::optional<Rgb> c) { back_ = c; }
  HAlign TextAlign() const { return align_; }
  void SetTextAlign(HAlign a) { align_ = a; }

 private:
  Worksheet* sheet_;
  std::string name_;
  ControlKind kind_;
  double left_ = 0, top_ = 0, width_ = 72, height_ = 18;
  std::string text_;
  std::string password_char_;
  std::string caption_;
  bool value_ = false;
  std::string group_name_;
  std::vector<std::string> items_;
  bool visible_ = true;
  bool enabled_ = true;
  double font_size_ = 10.5;
  bool bold_ = false;
  Rgb fore_ = RGB(0, 0, 0);
  std::optional<Rgb> back_;
  HAlign align_ = HAlign::kLeft;
};

}  // namespace sb::workbook
