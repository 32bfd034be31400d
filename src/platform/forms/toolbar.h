// The toolbar: buttons with a key, caption, image, Enabled and Visible. A
// click delivers ButtonClick with the button; dialogs dispatch on its key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/collection.h"
#include "platform/forms/control.h"

namespace sb::forms {

// A button owned by a ButtonCollection; only the collection sets index_, which is why it is a
// friend.
class ToolbarButton {
 public:
  ToolbarButton(std::string key, std::string caption, std::string image)
      : key_(std::move(key)), caption_(std::move(caption)), image_(std::move(image)) {}

  // 1-based position in its collection, 0 until a collection has set it.
  int Index() const { return index_; }
  // Fixed at construction with no setter, so the uniqueness checked in ButtonCollection::Add holds
  // for the button's life.
  const std::string& Key() const { return key_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }
  // The image list entry: its 1-based number as text, or its name.
  const std::string& Image() const { return image_; }
  void SetImage(std::string i) { image_ = std::move(i); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  const std::string& ToolTipText() const { return tool_tip_; }
  void SetToolTipText(std::string t) { tool_tip_ = std::move(t); }

 private:
  friend class ButtonCollection;
  int index_ = 0;
  std::string key_;
  std::string caption_;
  std::string image_;
  // Buttons start enabled and visible; ReadOwnDesign also defaults both to true.
  bool enabled_ = true;
  bool visible_ = true;
  std::string tool_tip_;
};

// Holds its buttons through unique_ptr, so a ToolbarButton& stays valid while other buttons are
// added or removed, until its own removal or Clear.
class ButtonCollection {
 public:
  // Appends a button; a non-empty key must be unique (FormError).
  ToolbarButton& Add(std::string key, std::string caption = "", std::string image = "");
  int Count() const { return static_cast<int>(buttons_.size()); }
  // FormError for an index outside 1..Count().
  ToolbarButton& Item(int index);  // 1-based
  // FormError when no button has the key, an empty key included.
  ToolbarButton& Item(std::string_view key);
  // Null for an empty or unknown key; it can hand out a non-const pointer from a const method
  // because the buttons are held through pointers.
  ToolbarButton* Find(std::string_view key) const;
  void Remove(std::string_view key);
  void Clear() { buttons_.clear(); }

  OwnedIterator<ToolbarButton> begin() const { return OwnedIterator<ToolbarButton>(buttons_.begin()); }
  OwnedIterator<ToolbarButton> end() const { return OwnedIterator<ToolbarButton>(buttons_.end()); }

 private:
  std::vector<std::unique_ptr<ToolbarButton>> buttons_;
};

class Toolbar : public Control {
 public:
  static constexpr ControlKind kKind = ControlKind::kToolbar;
  explicit Toolbar(std::string name) : Control(kKind, std::move(name)) {}

  ButtonCollection& Buttons() { return buttons_; }
  const ButtonCollection& Buttons() const { return buttons_; }
  const std::string& ImageList() const { return image_list_; }
  void SetImageList(std::string name) { image_list_ = std::move(name); }
  bool Flat() const { return flat_; }
  void SetFlat(bool v) { flat_ = v; }
  bool Border() const { return border_; }
  void SetBorder(bool v) { border_ = v; }

 protected:
  void ReadOwnDesign(DesignReader& d) override;
  void WriteOwnJson(nlohmann::json& out) const override;

 private:
  // ReadOwnDesign appends the design's buttons after any already present.
  ButtonCollection buttons_;
  std::string image_list_;
  bool flat_ = false;
  bool border_ = false;
};

}  // namespace sb::forms
