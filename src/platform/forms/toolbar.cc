/*
 * Implements the toolbar's button collection and the control's design reading and JSON writing.
 * ButtonCollection owns each button through a unique_ptr and keeps each button's index_ equal to
 * its 1-based position: Add sets it for the new last button, and Remove renumbers all buttons
 * after erasing one. Keys are looked up by a linear scan, and an empty key never matches, so any
 * number of buttons may have no key.
 */
#include "platform/forms/toolbar.h"

#include <algorithm>

#include "platform/forms/design.h"

namespace sb::forms {

ToolbarButton& ButtonCollection::Add(std::string key, std::string caption, std::string image) {
  if (!key.empty() && Find(key)) throw FormError("Buttons key is not unique: " + key);
  buttons_.push_back(
      std::make_unique<ToolbarButton>(std::move(key), std::move(caption), std::move(image)));
  // Count() is already the new size here, so the first button gets index 1.
  buttons_.back()->index_ = Count();
  return *buttons_.back();
}

ToolbarButton& ButtonCollection::Item(int index) {
  if (index < 1 || index > Count()) throw FormError("Buttons index out of range");
  return *buttons_[index - 1];
}

ToolbarButton& ButtonCollection::Item(std::string_view key) {
  ToolbarButton* b = Find(key);
  if (!b) throw FormError("Buttons: no button with key " + std::string(key));
  return *b;
}

ToolbarButton* ButtonCollection::Find(std::string_view key) const {
  if (key.empty()) return nullptr;
  for (const auto& b : buttons_)
    if (b->Key() == key) return b.get();
  return nullptr;
}

void ButtonCollection::Remove(std::string_view key) {
  // Item throws FormError for an unknown or empty key, so nothing is removed then.
  ToolbarButton* b = &Item(key);
  std::erase_if(buttons_, [&](const auto& p) { return p.get() == b; });
  // Later buttons shift down; e.g. removing button 2 of 4 turns buttons 3 and 4 into 2 and 3.
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->index_ = static_cast<int>(i) + 1;
}

void Toolbar::ReadOwnDesign(DesignReader& d) {
  image_list_ = d.String("imageList", image_list_);
  flat_ = d.Bool("flat", flat_);
  border_ = d.Bool("border", border_);
  for (const auto& j : d.Array("buttons")) {
    DesignReader r(j, d.what() + " button");
    // Goes through Add, so a design with a duplicate non-empty key fails with FormError.
    ToolbarButton& b = buttons_.Add(r.String("key"), r.String("caption"), r.String("image"));
    b.SetEnabled(r.Bool("enabled", true));
    b.SetVisible(r.Bool("visible", true));
    b.SetToolTipText(r.String("toolTip"));
    r.Finish();
  }
}

void Toolbar::WriteOwnJson(nlohmann::json& out) const {
  // imageList and toolTip are written only when non-empty, while flat, border and the other button
  // fields are always written.
  if (!image_list_.empty()) out["imageList"] = image_list_;
  out["flat"] = flat_;
  out["border"] = border_;
  nlohmann::json buttons = nlohmann::json::array();
  for (const ToolbarButton& b : buttons_) {
    // index is written but ReadOwnDesign does not read it; on reading, buttons are numbered by
    // their order in the array.
    nlohmann::json j = {{"index", b.Index()},     {"key", b.Key()},         {"caption", b.Caption()},
                        {"image", b.Image()},     {"enabled", b.Enabled()}, {"visible", b.Visible()}};
    if (!b.ToolTipText().empty()) j["toolTip"] = b.ToolTipText();
    buttons.push_back(std::move(j));
  }
  out["buttons"] = std::move(buttons);
}

}  // namespace sb::forms
