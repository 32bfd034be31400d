/*
 * Implements the simple controls' setters, their reading from a form design, and their JSON
 * output. Most setters store the new value and call Raise for Change, and sometimes Click, only
 * when the value differs, so code and user edits fire the same events. ReadOwnDesign pulls each
 * control's keys through a DesignReader, passing current values as defaults so absent keys change
 * nothing. WriteOwnJson writes the state back under the same key names. ComboBox routes every text
 * or pick change through Assign to keep text_ and list_index_ consistent, and OptionButton clears
 * its peers by walking the form's control list.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/forms/design.h"
#include "platform/forms/form.h"

namespace sb::forms {

namespace {

// Converts a JSON array to strings, throwing FormError prefixed with `what` at the first non-text
// entry; an empty array gives an empty vector.
std::vector<std::string> StringList(const nlohmann::json& array, const std::string& what) {
  std::vector<std::string> out;
  for (const auto& v : array) {
    if (!v.is_string()) throw FormError(what + ": list entries must be text");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Prefixes the control name so the FormError says which control rejected the text.
void CheckDate(const std::string& date, const std::string& control) {
  if (!IsDateText(date)) throw FormError(control + ": not a date \"" + date + "\" (YYYY-MM-DD)");
}

}  // namespace

// --- TextBox ---------------------------------------------------------------

void TextBox::SetText(std::string text) {
  // Returning early keeps an unchanged assignment from firing Change.
  if (text == text_) return;
  text_ = std::move(text);
  Raise(EventKind::kChange);
}

bool TextBox::UserSetText(std::string text) {
  if (locked_) return false;
  // The cut counts code points, not bytes: with MaxLength 3, "héllo" becomes "hél", which is 4
  // bytes.
  if (max_length_ > 0) text = Utf8Prefix(text, static_cast<size_t>(max_length_));
  SetText(std::move(text));
  return true;
}

void TextBox::SelectAll() {
  sel_start_ = 0;
  // The selection is counted in characters, so a 5-character text with multibyte letters selects
  // 5, not its byte length.
  sel_length_ = static_cast<int>(Utf8Length(text_));
}

// Selection fields are not read from the design, so they keep their current values.
void TextBox::ReadOwnDesign(DesignReader& d) {
  text_ = d.String("text", text_);
  password_char_ = d.String("passwordChar", password_char_);
  locked_ = d.Bool("locked", locked_);
  max_length_ = d.Int("maxLength", max_length_);
  multi_line_ = d.Bool("multiLine", multi_line_);
}

void TextBox::WriteOwnJson(nlohmann::json& out) const {
  // A masked box writes only the character count, so the output gives the length of the text but
  // never its content.
  if (password_char_.empty()) {
    out["text"] = text_;
  } else {
    out["passwordChar"] = password_char_;
    out["textLength"] = Utf8Length(text_);
  }
  out["locked"] = locked_;
  out["maxLength"] = max_length_;
  out["multiLine"] = multi_line_;
  out["selStart"] = sel_start_;
  out["selLength"] = sel_length_;
}

// --- ComboBox --------------------------------------------------------------

void ComboBox::AddItem(std::string item) { AddItem(std::move(item), ListCount()); }

void ComboBox::AddItem(std::string item, int index) {
  if (index < 0 || index > ListCount()) throw FormError(Name() + ": AddItem index out of range");
  items_.insert(items_.begin() + index, std::move(item));
  // Keeps list_index_ on the same string: with item 2 picked, an insert at 1 moves it to 3; -1
  // stays -1 because every valid index is at least 0.
  if (list_index_ >= index) ++list_index_;
}

void ComboBox::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) throw FormError(Name() + ": RemoveItem index out of range");
  items_.erase(items_.begin() + index);
  // Removing an item above the pick shifts the pick up one; removing the picked item unpicks it.
  if (list_index_ > index) {
    --list_index_;
  } else if (list_index_ == index) {
    list_index_ = -1;
    // Assign with -1 clears the text of a drop-down list and fires Change only if the text was not
    // already empty; no Click fires.
    if (style_ == Style::kDropDownList) Assign("", -1);
  }
}

void ComboBox::Clear() {
  items_.clear();
  list_index_ = -1;
  // An editable box keeps its text after Clear, because list_index_ is reset directly rather than
  // through Assign.
  if (style_ == Style::kDropDownList) Assign("", -1);
}

void ComboBox::SetList(std::vector<std::string> items) {
  items_ = std::move(items);
  // The new list is searched for the current text, and the first equal entry becomes the pick; no
  // Click fires for this pick.
  auto it = std::find(items_.begin(), items_.end(), text_);
  list_index_ = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  if (list_index_ < 0 && style_ == Style::kDropDownList) Assign("", -1);
}

const std::string& ComboBox::List(int index) const {
  if (index < 0 || index >= ListCount()) throw FormError(Name() + ": List index out of range");
  return items_[index];
}

void ComboBox::SetText(std::string text) {
  auto it = std::find(items_.begin(), items_.end(), text);
  int index = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  // An empty text is the one non-item a drop-down list accepts, and it leaves no item picked; with
  // duplicate items the first match wins.
  if (index < 0 && style_ == Style::kDropDownList && !text.empty())
    throw FormError(Name() + ": \"" + text + "\" is not an item of the list");
  Assign(std::move(text), index);
}

void ComboBox::SetListIndex(int index) {
  if (index < -1 || index >= ListCount()) throw FormError(Name() + ": ListIndex out of range");
  // Index -1 clears the text, so SetListIndex(-1) fires Change when the text was not empty.
  Assign(index < 0 ? std::string() : items_[index], index);
}

void ComboBox::Assign(std::string text, int index) {
  // Both flags are computed before the fields are overwritten, and handlers run after both fields
  // hold the new state. Picking an item whose text equals the current text fires only Click;
  // typing text that matches no item fires only Change.
  bool changed = text != text_;
  bool picked = index >= 0 && index != list_index_;
  text_ = std::move(text);
  list_index_ = index;
  if (changed) Raise(EventKind::kChange);
  if (picked) Raise(EventKind::kClick);
}

void ComboBox::ReadOwnDesign(DesignReader& d) {
  // An absent style means dropDownCombo.
  std::string style = d.String("style", "dropDownCombo");
  if (style == "dropDownList") {
    style_ = Style::kDropDownList;
  } else if (style == "dropDownCombo") {
    style_ = Style::kDropDownCombo;
  } else {
    throw FormError(d.what() + ": style must be dropDownCombo or dropDownList");
  }
  locked_ = d.Bool("locked", locked_);
  max_length_ = d.Int("maxLength", max_length_);
  // An absent "items" key gives an empty list, replacing any existing items.
  items_ = StringList(d.Array("items"), d.what());
  // listIndex is applied before text, so when both are present the text decides the final pick.
  // For a drop-down list that text must be one of the items.
  if (d.Has("listIndex")) SetListIndex(d.Int("listIndex"));
  if (d.Has("text")) SetText(d.String("text"));
}

void ComboBox::WriteOwnJson(nlohmann::json& out) const {
  out["items"] = items_;
  out["text"] = text_;
  out["listIndex"] = list_index_;
  out["style"] = style_ == Style::kDropDownList ? "dropDownList" : "dropDownCombo";
  out["locked"] = locked_;
  out["maxLength"] = max_length_;
}

// --- CheckBox, OptionButton ------------------------------------------------

void CheckBox::SetValue(bool v) {
  if (v == value_) return;
  value_ = v;
  Raise(EventKind::kChange);
  Raise(EventKind::kClick);
}

void CheckBox::ReadOwnDesign(DesignReader& d) {
  caption_ = d.String("caption", caption_);
  value_ = d.Bool("value", value_);
}

void CheckBox::WriteOwnJson(nlohmann::json& out) const {
  out["caption"] = caption_;
  out["value"] = value_;
}

void OptionButton::SetValue(bool v) {
  if (v == value_) return;
  // Only turning a button on, and only once it belongs to a form, clears its peers; turning it off
  // affects this button alone.
  if (v && form()) {
    for (Control* c : form()->Controls()) {
      if (c == this || c->Kind() != kKind) continue;
      auto* other = static_cast<OptionButton*>(c);
      // With a group name, buttons match on that name across containers. Without one, only buttons
      // with no group name under the same Parent match.
      bool same_group = group_.empty() ? other->group_.empty() && other->Parent() == Parent()
                                       : other->group_ == group_;
      // Each peer goes through SetValue(false), so its Change fires before this button's Change
      // and Click.
      if (same_group && other->value_) other->SetValue(false);
    }
  }
  value_ = v;
  Raise(EventKind::kChange);
  if (v) Raise(EventKind::kClick);
}

void OptionButton::ReadOwnDesign(DesignReader& d) {
  caption_ = d.String("caption", caption_);
  // Design values are stored directly, so reading them fires no events and clears no peers.
  value_ = d.Bool("value", value_);
  group_ = d.String("groupName", group_);
}

void OptionButton::WriteOwnJson(nlohmann::json& out) const {
  out["caption"] = caption_;
  out["value"] = value_;
  if (!group_.empty()) out["groupName"] = group_;
}

// --- Label, Frame, MultiPage, CommandButton --------------------------------

void Label::ReadOwnDesign(DesignReader& d) { caption_ = d.String("caption", caption_); }
void Label::WriteOwnJson(nlohmann::json& out) const { out["caption"] = caption_; }

void Frame::ReadOwnDesign(DesignReader& d) { caption_ = d.String("caption", caption_); }
void Frame::WriteOwnJson(nlohmann::json& out) const { out["caption"] = caption_; }

void MultiPage::AddPage(std::string name, std::string caption) {
  if (name.empty()) throw FormError(Name() + ": a page needs a name");
  // A page name must be unique among this control's pages and among the form's controls, because
  // page names are looked up like control names.
  if (PageIndex(name) >= 0 || (form() && form()->Find(name)))
    throw FormError(Name() + ": duplicate name \"" + name + "\"");
  pages_.push_back({std::move(name), std::move(caption)});
}

int MultiPage::PageIndex(std::string_view page_name) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].name == page_name) return static_cast<int>(i);
  return -1;
}

// Range is checked before equality, so with no pages every call throws, even SetValue(0) when
// value_ is already 0.
void MultiPage::SetValue(int index) {
  if (index < 0 || index >= PageCount()) throw FormError(Name() + ": page index out of range");
  if (index == value_) return;
  value_ = index;
  Raise(EventKind::kChange);
}

void MultiPage::ReadOwnDesign(DesignReader& d) {
  for (const auto& page : d.Array("pages")) {
    // Each page gets its own reader, so Finish rejects unknown keys in that page. A missing name
    // reads as "", which AddPage rejects.
    DesignReader p(page, d.what() + " page");
    std::string name = p.String("name");
    std::string caption = p.String("caption");
    p.Finish();
    AddPage(std::move(name), std::move(caption));
  }
  // Pages are added first so that the range check on value can see them.
  if (d.Has("value")) SetValue(d.Int("value"));
}

void MultiPage::WriteOwnJson(nlohmann::json& out) const {
  nlohmann::json pages = nlohmann::json::array();
  for (const Page& p : pages_) pages.push_back({{"name", p.name}, {"caption", p.caption}});
  out["pages"] = std::move(pages);
  out["value"] = value_;
}

void CommandButton::ReadOwnDesign(DesignReader& d) {
  caption_ = d.String("caption", caption_);
  default_ = d.Bool("default", default_);
  cancel_ = d.Bool("cancel", cancel_);
}

void CommandButton::WriteOwnJson(nlohmann::json& out) const {
  out["caption"] = caption_;
  out["default"] = default_;
  out["cancel"] = cancel_;
}

// --- DTPicker, MonthView ---------------------------------------------------

void DTPicker::SetValue(std::string date) {
  // Validation runs before the equality check, so an invalid date throws even when it equals the
  // stored value.
  CheckDate(date, Name());
  if (date == value_) return;
  value_ = std::move(date);
  Raise(EventKind::kChange);
}

void DTPicker::ReadOwnDesign(DesignReader& d) {
  if (d.Has("value")) {
    // The design value is stored directly so no Change fires while reading, but it is still
    // checked as a date.
    value_ = d.String("value");
    CheckDate(value_, Name());
  }
  custom_format_ = d.String("customFormat", custom_format_);
}

void DTPicker::WriteOwnJson(nlohmann::json& out) const {
  out["value"] = value_;
  out["customFormat"] = custom_format_;
}

void MonthView::SetValue(std::string date) {
  CheckDate(date, Name());
  // Unlike DTPicker, setting the value here raises no event.
  value_ = std::move(date);
}

void MonthView::ReadOwnDesign(DesignReader& d) {
  if (d.Has("value")) SetValue(d.String("value"));
}

void MonthView::WriteOwnJson(nlohmann::json& out) const { out["value"] = value_; }

// --- WebBrowser, Timer, ImageList ------------------------------------------

void WebBrowser::Navigate(std::string url) {
  // An address and HTML are exclusive: setting one clears the other.
  url_ = std::move(url);
  html_.clear();
}

void WebBrowser::SetHtml(std::string html) {
  html_ = std::move(html);
  url_.clear();
}

void WebBrowser::ReadOwnDesign(DesignReader& d) {
  // Reading the design sets both fields independently, so both can be non-empty afterwards.
  url_ = d.String("url", url_);
  html_ = d.String("html", html_);
}

void WebBrowser::WriteOwnJson(nlohmann::json& out) const {
  out["url"] = url_;
  out["html"] = html_;
}

void Timer::ReadOwnDesign(DesignReader& d) { interval_ = d.Int("interval", interval_); }
void Timer::WriteOwnJson(nlohmann::json& out) const { out["interval"] = interval_; }

// An absent "images" key empties the list.
void ImageList::ReadOwnDesign(DesignReader& d) { images_ = StringList(d.Array("images"), d.what()); }
void ImageList::WriteOwnJson(nlohmann::json& out) const { out["images"] = images_; }

}  // namespace sb::forms
