// The base of every control on a form: its identity (name, kind), geometry
// in points, state (Enabled, Visible, TabIndex, Tag, ToolTip), the container
// it sits in, and the way it reports events to its form.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/forms/event.h"

namespace sb::forms {

class DesignReader;
class Form;

// A misuse of the forms model: an unknown control, a wrong kind, a bad
// design, a duplicate key, an index out of range.
class FormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ControlKind {
  kTextBox,
  kComboBox,
  kCheckBox,
  kOptionButton,
  kLabel,
  kFrame,
  kMultiPage,
  kCommandButton,
  kListView,
  kTreeView,
  kToolbar,
  kImageList,
  kDTPicker,
  kMonthView,
  kWebBrowser,
  kTimer,
};

// "TextBox", "ComboBox", ... as the names above without k.
std::string_view KindName(ControlKind kind);
std::optional<ControlKind> KindFromName(std::string_view name);

class Control {
 public:
  Control(ControlKind kind, std::string name);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  // The container holding this control: a Frame's name or a MultiPage
  // page's name; empty when it sits directly on the form.
  const std::string& Parent() const { return parent_; }

  double Left() const { return left_; }
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetLeft(double v) { left_ = v; }
  void SetTop(double v) { top_ = v; }
  void SetWidth(double v) { width_ = v; }
  void SetHeight(double v) { height_ = v; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int TabIndex() const { return tab_index_; }
  void SetTabIndex(int v) { tab_index_ = v; }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string v) { tag_ = std::move(v); }
  const std::string& ToolTip() const { return tool_tip_; }
  void SetToolTip(std::string v) { tool_tip_ = std::move(v); }

  // Frames and MultiPages hold other controls.
  virtual bool IsContainer() const { return false; }

  // The form this control belongs to (null while it belongs to none).
  Form* form() const { return form_; }

  // Everything a renderer needs to draw the control.
  nlohmann::json ToJson() const;

  // Reads the design values (common ones and the kind's own); unknown keys
  // are an error so that a misspelt design value does not pass unnoticed.
  void ReadDesign(DesignReader& design);

 protected:
  virtual void ReadOwnDesign(DesignReader& design) = 0;
  virtual void WriteOwnJson(nlohmann::json& out) const = 0;

  // Delivers an event of this control to its form's handlers.
  void Raise(Event& e);
  void Raise(EventKind kind);

 private:
  friend class Form;

  ControlKind kind_;
  std::string name_;
  std::string parent_;
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  int tab_index_ = 0;
  std::string tag_;
  std::string tool_tip_;
  Form* form_ = nullptr;
};

}  // namespace sb::forms
