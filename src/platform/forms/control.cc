/*
 * Implements the part common to every control: a two-way table between kinds and names, the name
 * check at construction, JSON output and design reading of the common properties, and event
 * raising through the owning form. Output and reading each end with a virtual hook that handles
 * the kind's own values.
 */
#include "platform/forms/control.h"

#include <array>
#include <utility>

#include "platform/forms/design.h"
#include "platform/forms/form.h"

namespace sb::forms {

namespace {

// Both lookups scan this table linearly, so the order of entries does not matter. KindName gives
// "?" only for a value that is not listed here.
constexpr std::array<std::pair<ControlKind, std::string_view>, 16> kKinds{{
    {ControlKind::kTextBox, "TextBox"},
    {ControlKind::kComboBox, "ComboBox"},
    {ControlKind::kCheckBox, "CheckBox"},
    {ControlKind::kOptionButton, "OptionButton"},
    {ControlKind::kLabel, "Label"},
    {ControlKind::kFrame, "Frame"},
    {ControlKind::kMultiPage, "MultiPage"},
    {ControlKind::kCommandButton, "CommandButton"},
    {ControlKind::kListView, "ListView"},
    {ControlKind::kTreeView, "TreeView"},
    {ControlKind::kToolbar, "Toolbar"},
    {ControlKind::kImageList, "ImageList"},
    {ControlKind::kDTPicker, "DTPicker"},
    {ControlKind::kMonthView, "MonthView"},
    {ControlKind::kWebBrowser, "WebBrowser"},
    {ControlKind::kTimer, "Timer"},
}};

}  // namespace

std::string_view KindName(ControlKind kind) {
  for (const auto& [k, n] : kKinds)
    if (k == kind) return n;
  return "?";
}

std::optional<ControlKind> KindFromName(std::string_view name) {
  for (const auto& [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

Control::Control(ControlKind kind, std::string name) : kind_(kind), name_(std::move(name)) {
  if (name_.empty()) throw FormError("a control needs a name");
}

Control::~Control() = default;

nlohmann::json Control::ToJson() const {
  nlohmann::json out = {
      {"kind", KindName(kind_)}, {"name", name_},       {"left", left_},
      {"top", top_},             {"width", width_},     {"height", height_},
      {"enabled", enabled_},     {"visible", visible_}, {"tabIndex", tab_index_},
  };
  // Optional properties are written only when non-empty, and WriteOwnJson adds the kind's own keys
  // last.
  if (!parent_.empty()) out["parent"] = parent_;
  if (!tag_.empty()) out["tag"] = tag_;
  if (!tool_tip_.empty()) out["toolTip"] = tool_tip_;
  WriteOwnJson(out);
  return out;
}

void Control::ReadDesign(DesignReader& d) {
  // Each read passes the current value as the fallback, so a key that the design omits leaves its
  // property unchanged.
  left_ = d.Number("left", left_);
  top_ = d.Number("top", top_);
  width_ = d.Number("width", width_);
  height_ = d.Number("height", height_);
  enabled_ = d.Bool("enabled", enabled_);
  visible_ = d.Bool("visible", visible_);
  tab_index_ = d.Int("tabIndex", tab_index_);
  tag_ = d.String("tag", tag_);
  tool_tip_ = d.String("toolTip", tool_tip_);
  ReadOwnDesign(d);
}

void Control::Raise(Event& e) {
  // The event is stamped with this control's name first; a control that belongs to no form drops
  // the event.
  e.control = name_;
  if (form_) form_->Dispatch(e);
}

void Control::Raise(EventKind kind) {
  Event e;
  e.kind = kind;
  Raise(e);
}

}  // namespace sb::forms
