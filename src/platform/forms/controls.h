// The simple controls of the forms toolkit, with its names and members:
// TextBox, ComboBox, CheckBox, OptionButton, Label, Frame, MultiPage,
// CommandButton, DTPicker, MonthView, WebBrowser, Timer, ImageList.
// Setting a value in code fires the events the toolkit fires for it
// (Change, and Click for check boxes, option buttons and list picks).
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace sb::forms {

class TextBox : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kTextBox;
  explicit TextBox(std::string name) : Control(kKind, std::move(name)) {}

  const std::string& Text() const { return text_; }
  // Sets the text; fires Change when it differs from the present text.
  void SetText(std::string text);
  // Text typed by the user: refused (false) while Locked, cut to MaxLength
  // characters; then as SetText.
  bool UserSetText(std::string text);

  // Masking character ("*"), empty for a plain box. A masked box never
  // shows or serialises its text.
  const std::string& PasswordChar() const { return password_char_; }
  void SetPasswordChar(std::string c) { password_char_ = std::move(c); }
  bool Locked() const { return locked_; }
  void SetLocked(bool v) { locked_ = v; }
  // Most characters the user may type; 0 for no limit.
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int v) { max_length_ = v; }
  bool MultiLine() const { return multi_line_; }
  void SetMultiLine(bool v) { multi_line_ = v; }
  // Selection, in characters.
  int SelStart() const { return sel_start_; }
  int SelLength() const { return sel_length_; }
  void SetSelStart(int v) { sel_start_ = v; }
  void SetSelLength(int v) { sel_length_ = v; }
  void SelectAll();

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string text_;
  std::string password_char_;
  bool locked_ = false;
  int max_length_ = 0;
  bool multi_line_ = false;
  int sel_start_ = 0;
  int sel_length_ = 0;
};

class ComboBox : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kComboBox;
  enum class Style { kDropDownCombo, kDropDownList };
  explicit ComboBox(std::string name) : Control(kKind, std::move(name)) {}

  // Items, 0-based as the toolkit counts them.
  void AddItem(std::string item);
  void AddItem(std::string item, int index);
  void RemoveItem(int index);
  // Removes every item; the text stays for an editable box and is cleared
  // for a drop-down list.
  void Clear();
  // Replaces the whole list (the toolkit's `.List = array`).
  void SetList(std::vector<std::string> items);
  int ListCount() const { return static_cast<int>(items_.size()); }
  const std::string& List(int index) const;
  const std::vector<std::string>& Items() const { return items_; }

  const std::string& Text() const { return text_; }
  // Sets the text and picks the item equal to it (ListIndex -1 when none).
  // A drop-down list accepts only one of its items or "" (FormError
  // otherwise). Fires Change when the text changes, then Click when an
  // item got picked.
  void SetText(std::string text);
  // -1 for no item; fires as SetText.
  int ListIndex() const { return list_index_; }
  void SetListIndex(int index);

  Style GetStyle() const { return style_; }
  void SetStyle(Style s) { style_ = s; }
  bool Locked() const { return locked_; }
  void SetLocked(bool v) { locked_ = v; }
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int v) { max_length_ = v; }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  void Assign(std::string text, int index);

  std::vector<std::string> items_;
  std::string text_;
  int list_index_ = -1;
  Style style_ = Style::kDropDownCombo;
  bool locked_ = false;
  int max_length_ = 0;
};

class CheckBox : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kCheckBox;
  explicit CheckBox(std::string name) : Control(kKind, std::move(name)) {}

  bool Value() const { return value_; }
  // Fires Change and then Click when the value changes.
  void SetValue(bool v);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  bool value_ = false;
  std::string caption_;
};

class OptionButton : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kOptionButton;
  explicit OptionButton(std::string name) : Control(kKind, std::move(name)) {}

  bool Value() const { return value_; }
  // Setting true clears the other buttons of the group (each firing
  // Change) and fires Change and Click on this one.
  void SetValue(bool v);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }
  // Buttons with the same group name belong together; with no group name,
  // the buttons of the same container do.
  const std::string& GroupName() const { return group_; }
  void SetGroupName(std::string g) { group_ = std::move(g); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  bool value_ = false;
  std::string caption_;
  std::string group_;
};

class Label : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kLabel;
  explicit Label(std::string name) : Control(kKind, std::move(name)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string caption_;
};

class Frame : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kFrame;
  explicit Frame(std::string name) : Control(kKind, std::move(name)) {}
  bool IsContainer() const override { return true; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string caption_;
};

// Pages with captions; controls sit on a page by naming the page as their
// container. Value is the 0-based index of the page shown.
class MultiPage : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kMultiPage;
  struct Page {
    std::string name;
    std::string caption;
  };
  explicit MultiPage(std::string name) : Control(kKind, std::move(name)) {}
  bool IsContainer() const override { return true; }

  // Page names share the form's name space with the controls.
  void AddPage(std::string name, std::string caption);
  const std::vector<Page>& Pages() const { return pages_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int PageIndex(std::string_view page_name) const;  // -1 when not a page here

  int Value() const { return value_; }
  // Shows page `index`; fires Change when it differs.
  void SetValue(int index);

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::vector<Page> pages_;
  int value_ = 0;
};

class CommandButton : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kCommandButton;
  explicit CommandButton(std::string name) : Control(kKind, std::move(name)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }
  // The button Enter presses, and the one Esc presses.
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string caption_;
  bool default_ = false;
  bool cancel_ = false;
};

// Date picker; its value is the date text "YYYY-MM-DD".
class DTPicker : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kDTPicker;
  explicit DTPicker(std::string name) : Control(kKind, std::move(name)) {}
  const std::string& Value() const { return value_; }
  // A real date "YYYY-MM-DD" (FormError otherwise); fires Change when it
  // differs.
  void SetValue(std::string date);
  // Display format, e.g. "yyyy-MM-dd"; it does not change Value's form.
  const std::string& CustomFormat() const { return custom_format_; }
  void SetCustomFormat(std::string f) { custom_format_ = std::move(f); }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string value_;
  std::string custom_format_;
};

// Month calendar; a click on a day sets Value and fires DateClick.
class MonthView : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kMonthView;
  explicit MonthView(std::string name) : Control(kKind, std::move(name)) {}
  const std::string& Value() const { return value_; }
  // A real date "YYYY-MM-DD" (FormError otherwise).
  void SetValue(std::string date);

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string value_;
};

// Web view: shows an address or a piece of HTML.
class WebBrowser : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kWebBrowser;
  explicit WebBrowser(std::string name) : Control(kKind, std::move(name)) {}
  void Navigate(std::string url);
  // Shows the HTML text instead of an address.
  void SetHtml(std::string html);
  const std::string& LocationURL() const { return url_; }
  const std::string& Html() const { return html_; }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::string url_;
  std::string html_;
};

// A timer control: Interval in milliseconds and Enabled. It does not run
// by itself; whoever drives it (through Ui::StartTimer) calls
// Form::FireTimer with its name.
class Timer : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kTimer;
  explicit Timer(std::string name) : Control(kKind, std::move(name)) {}
  int Interval() const { return interval_; }
  void SetInterval(int ms) { interval_ = ms; }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  int interval_ = 0;
};

// Named pictures for toolbars and trees; images are referred to by their
// 1-based number as text ("1") or by name.
class ImageList : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kImageList;
  explicit ImageList(std::string name) : Control(kKind, std::move(name)) {}
  void Add(std::string image) { images_.push_back(std::move(image)); }
  const std::vector<std::string>& Images() const { return images_; }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  std::vector<std::string> images_;
};

}  // namespace sb::forms
