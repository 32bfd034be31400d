/*
 * Builds a form from its JSON design and carries out user actions on its controls. Each control is
 * made through MakeControl and registered by Adopt in three places: the owning vector, the
 * design-order list and the name map. Handlers are keyed by control name and event kind. Each user
 * action first checks CanReach, then applies any value change, then calls Dispatch. ApplyEvent
 * turns browser JSON into those same actions and converts FormError and JSON exceptions into
 * {"ok": false} answers. CloseWith marks the form unloaded, and from then on Dispatch delivers
 * nothing and CanReach refuses everything.
 */
#include "platform/forms/form.h"

#include <algorithm>

#include "platform/forms/design.h"

namespace sb::forms {

namespace {

// Maps each ControlKind to its concrete control class, moving the name into the new control.
std::unique_ptr<Control> MakeControl(ControlKind kind, std::string name) {
  switch (kind) {
    case ControlKind::kTextBox: return std::make_unique<TextBox>(std::move(name));
    case ControlKind::kComboBox: return std::make_unique<ComboBox>(std::move(name));
    case ControlKind::kCheckBox: return std::make_unique<CheckBox>(std::move(name));
    case ControlKind::kOptionButton: return std::make_unique<OptionButton>(std::move(name));
    case ControlKind::kLabel: return std::make_unique<Label>(std::move(name));
    case ControlKind::kFrame: return std::make_unique<Frame>(std::move(name));
    case ControlKind::kMultiPage: return std::make_unique<MultiPage>(std::move(name));
    case ControlKind::kCommandButton: return std::make_unique<CommandButton>(std::move(name));
    case ControlKind::kListView: return std::make_unique<ListView>(std::move(name));
    case ControlKind::kTreeView: return std::make_unique<TreeView>(std::move(name));
    case ControlKind::kToolbar: return std::make_unique<Toolbar>(std::move(name));
    case ControlKind::kImageList: return std::make_unique<ImageList>(std::move(name));
    case ControlKind::kDTPicker: return std::make_unique<DTPicker>(std::move(name));
    case ControlKind::kMonthView: return std::make_unique<MonthView>(std::move(name));
    case ControlKind::kWebBrowser: return std::make_unique<WebBrowser>(std::move(name));
    case ControlKind::kTimer: return std::make_unique<Timer>(std::move(name));
  }
  // Reached only when `kind` holds a value outside the listed enumerators, for example one
  // produced by a cast.
  throw FormError("unknown control kind");
}

// Code points of UTF-8 text (a stray byte stands for itself).
std::vector<int> CodePoints(std::string_view s) {
  std::vector<int> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
    // and 11110xxx is 4. A continuation byte or any other byte counts as 1. For example, é is C3
    // A9, and C3 >> 5 == 6 gives length 2.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text falls back to its lead byte alone.
    if (i + len > s.size()) len = 1;
    // The mask keeps the payload bits of the lead byte. For C3 A9: 0x7F >> 2 = 0x1F, and C3 & 0x1F
    // = 3. Then (3 << 6) | (A9 & 0x3F = 0x29) = 0xE9.
    int cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The inverse of CodePoints for one code point, chosen by range. For example, 0xE9 is below 0x800,
// so it becomes 0xC0|3 = C3 followed by 0x80|0x29 = A9.
std::string Utf8(int cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The refusal shape that ApplyEvent and ApplyControlEvent return in place of throwing.
nlohmann::json Refused(std::string why) { return {{"ok", false}, {"error", std::move(why)}}; }

}  // namespace

Form::Form(std::string name) : name_(std::move(name)) {
  // The name prefixes every error message and identifies the form, so an empty one is rejected.
  if (name_.empty()) throw FormError("a form needs a name");
}

Form::~Form() = default;

std::shared_ptr<Form> Form::FromDesign(const nlohmann::json& design) {
  // "form" is the label DesignReader uses in messages for the top-level keys.
  DesignReader d(design, "form");
  auto form = std::make_shared<Form>(d.String("name"));
  form->caption_ = d.String("caption");
  form->width_ = d.Number("width");
  form->height_ = d.Number("height");
  // Counts controls in design order. It serves as the fallback label in messages and as each
  // control's starting tab index (0, 1, 2, ...).
  int position = 0;
  for (const auto& j : d.Array("controls")) {
    // The name is peeked at before the reader validates anything, and only if it is a string, so
    // that errors raised while reading this control can name it.
    std::string label = "control #" + std::to_string(position);
    if (j.is_object() && j.contains("name") && j["name"].is_string())
      label = "control " + j["name"].get<std::string>();
    DesignReader r(j, form->name_ + ": " + label);
    std::string kind_name = r.String("kind");
    std::optional<ControlKind> kind = KindFromName(kind_name);
    // An unrecognised kind is reported with the label built above, for example "F: control
    // TextBox9: unknown kind ...".
    if (!kind) throw FormError(r.what() + ": unknown kind \"" + kind_name + "\"");
    std::unique_ptr<Control> control = MakeControl(*kind, r.String("name"));
    std::string parent = r.String("parent");
    // The tab index is set before ReadDesign runs, so the design position is what the control
    // starts with.
    control->SetTabIndex(position++);
    control->ReadDesign(r);
    // Finish runs only after the control's own ReadDesign has consumed the keys it knows.
    r.Finish();
    // Adopt looks the parent up among controls already added, so a container must come earlier in
    // the array than the controls it holds.
    form->Adopt(std::move(control), std::move(parent));
  }
  // Top-level keys are finished only after every control has been read, so a control error is
  // reported first.
  d.Finish();
  return form;
}

// Parse errors are rethrown as FormError, so callers handle a single error type for all design
// problems.
std::shared_ptr<Form> Form::FromDesign(std::string_view design_text) {
  nlohmann::json design;
  try {
    design = nlohmann::json::parse(design_text);
  } catch (const nlohmann::json::parse_error& e) {
    throw FormError(std::string("form design is not valid JSON: ") + e.what());
  }
  return FromDesign(design);
}

// Control names and MultiPage page names share one namespace. Both are checked before anything is
// stored, so a throw leaves the form unchanged and the rejected control is destroyed with its
// unique_ptr.
void Form::Adopt(std::unique_ptr<Control> control, std::string parent) {
  const std::string& name = control->Name();
  // Scans every MultiPage already added, so each check is linear in the number of controls.
  auto is_page = [&](std::string_view n) {
    for (Control* c : order_)
      if (c->Kind() == ControlKind::kMultiPage && static_cast<class MultiPage*>(c)->PageIndex(n) >= 0)
        return true;
    return false;
  };
  if (Find(name) || is_page(name)) throw FormError(name_ + ": duplicate name \"" + name + "\"");
  // A new MultiPage brings its page names with it. Each one must differ from existing controls,
  // from existing pages and from the MultiPage's own name.
  if (control->Kind() == ControlKind::kMultiPage) {
    for (const auto& page : static_cast<class MultiPage&>(*control).Pages())
      if (Find(page.name) || is_page(page.name) || page.name == name)
        throw FormError(name_ + ": duplicate name \"" + page.name + "\"");
  }
  // An empty parent means the control sits directly on the form.
  if (!parent.empty()) {
    Control* p = Find(parent);
    // A parent that names a control must be a Frame. Otherwise it must name a page of some
    // existing MultiPage.
    bool ok = p ? p->Kind() == ControlKind::kFrame : is_page(parent);
    if (!ok) throw FormError(name_ + ": \"" + parent + "\" is not a frame or page (for " + name + ")");
  }
  // The back-pointer to the form is set only after all checks have passed.
  control->parent_ = std::move(parent);
  control->form_ = this;
  // controls_ owns the control, while by_name_ and order_ hold raw pointers that stay valid as
  // long as the form does.
  by_name_[name] = control.get();
  order_.push_back(control.get());
  controls_.push_back(std::move(control));
}

// by_name_ uses std::less<>, so a string_view can be looked up without building a std::string.
Control* Form::Find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

// The throwing counterpart of Find. The typed getters and every Fire... method rely on it for
// unknown names.
Control& Form::At(std::string_view name) const {
  Control* c = Find(name);
  if (!c) throw FormError(name_ + ": no control \"" + std::string(name) + "\"");
  return *c;
}

// Builds a message such as "TextBox1 is a TextBox, not a ListView" from the kind names.
void Form::WrongKind(const Control& c, ControlKind wanted) {
  throw FormError(c.Name() + " is a " + std::string(KindName(c.Kind())) + ", not a " +
                  std::string(KindName(wanted)));
}

// stable_sort keeps design order among controls with equal TabIndex, for example two controls that
// both have index 0.
std::vector<Control*> Form::TabOrder() const {
  std::vector<Control*> out = order_;
  std::stable_sort(out.begin(), out.end(),
                   [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
  return out;
}

// The parent name is tried as a control (a Frame) first, then as a page. In the page case, the
// answer is the MultiPage that owns that page.
Control* Form::ContainerOf(const Control& c) const {
  if (c.Parent().empty()) return nullptr;
  if (Control* p = Find(c.Parent())) return p;
  for (Control* x : order_)
    if (x->Kind() == ControlKind::kMultiPage && static_cast<class MultiPage*>(x)->PageIndex(c.Parent()) >= 0)
      return x;
  return nullptr;
}

// --- Handlers ----------------------------------------------------------------

void Form::On(std::string_view control, EventKind kind, Handler handler) {
  // Looks up the name only to throw FormError for an unknown control. An empty name registers a
  // form-level handler.
  if (!control.empty()) At(control);
  // Assigning to the map replaces any earlier handler for the same control and kind.
  handlers_[HandlerKey{std::string(control), kind}] = std::move(handler);
}

void Form::On(std::string_view control, EventKind kind, std::function<void()> handler) {
  // Adapts a handler that takes no arguments by ignoring the Event.
  On(control, kind, Handler([h = std::move(handler)](Event&) { h(); }));
}

void Form::Dispatch(Event& e) {
  // After unloading, events are dropped silently, including those raised by value changes made in
  // code.
  if (unloaded_) return;
  auto it = handlers_.find(HandlerKey{e.control, e.kind});
  if (it == handlers_.end()) return;
  // Holds a shared owner for the duration of the call, so a handler that drops the last outside
  // reference does not destroy the form under itself. If the form is not owned by a shared_ptr,
  // `keep` is simply empty.
  std::shared_ptr<Form> keep = weak_from_this().lock();
  // The handler is copied out of the map before the call, so a call to On for the same key inside
  // the handler cannot destroy the function object that is running.
  Handler handler = it->second;  // the handler may replace itself
  handler(e);
}

// Used for events that carry nothing beyond their kind and control name.
void Form::Fire(std::string_view control, EventKind kind) {
  Event e;
  e.kind = kind;
  e.control = std::string(control);
  Dispatch(e);
}

// --- The user's actions --------------------------------------------------------

bool Form::CanReach(std::string_view control) const {
  // At runs before the unloaded check, so an unknown name throws even on a dead form.
  const Control* c = &At(control);
  if (unloaded_) return false;
  // Walks outward from the control through each enclosing Frame or MultiPage until it reaches the
  // form.
  while (c) {
    if (!c->Enabled() || !c->Visible()) return false;
    Control* container = ContainerOf(*c);
    if (container && container->Kind() == ControlKind::kMultiPage) {
      auto* mp = static_cast<class MultiPage*>(container);
      // A control on a page is reachable only when its MultiPage shows that page. For example, a
      // control on page 1 while Value() is 0 is refused.
      if (mp->Value() != mp->PageIndex(c->Parent())) return false;
    }
    c = container;
  }
  return true;
}

// Check boxes and option buttons are clicked by changing their value through SetValue: a check box
// toggles, and an option button is set to true. Fire is called here only for the other kinds.
bool Form::FireClick(std::string_view control) {
  if (!CanReach(control)) return false;
  Control& c = At(control);
  switch (c.Kind()) {
    case ControlKind::kCheckBox: {
      auto& box = static_cast<class CheckBox&>(c);
      box.SetValue(!box.Value());
      break;
    }
    case ControlKind::kOptionButton:
      static_cast<class OptionButton&>(c).SetValue(true);
      break;
    default:
      Fire(control, EventKind::kClick);
  }
  return true;
}

bool Form::FireDblClick(std::string_view control, int index) {
  if (!CanReach(control)) return false;
  // A positive index requires a list view. ListView(control) throws FormError for any other kind.
  // The item is selected before DblClick fires.
  if (index > 0) {
    class ListView& lv = ListView(control);
    lv.ListItems().Item(index).SetSelected(true);
  }
  Fire(control, EventKind::kDblClick);
  return true;
}

bool Form::FireChange(std::string_view control) {
  if (!CanReach(control)) return false;
  Fire(control, EventKind::kChange);
  return true;
}

// The handler may rewrite e.key_ascii, including setting it to 0 to swallow the key. The caller
// receives whatever is left.
int Form::FireKeyPress(std::string_view control, int key_ascii) {
  if (!CanReach(control)) return 0;
  Event e;
  e.kind = EventKind::kKeyPress;
  e.control = std::string(control);
  e.key_ascii = key_ascii;
  Dispatch(e);
  return e.key_ascii;
}

bool Form::Type(std::string_view control, std::string_view text) {
  if (!CanReach(control)) return false;
  class TextBox& box = TextBox(control);
  // Locked is checked once, before any key is sent.
  if (box.Locked()) return false;
  // Each code point goes through KeyPress individually, so a handler can replace or swallow
  // characters one at a time.
  for (int cp : CodePoints(text)) {
    int key = FireKeyPress(control, cp);
    if (key == 0) continue;
    // MaxLength is compared against the length in characters of the current text. The check comes
    // after KeyPress, so the key that meets the limit still reaches the handler. For example, with
    // MaxLength 3 and "abcd", the key d fires and then the loop stops.
    if (box.MaxLength() > 0 && Utf8Length(box.Text()) >= static_cast<size_t>(box.MaxLength())) break;
    // The character appended is the one the handler returned, not the one typed.
    box.SetText(box.Text() + Utf8(key));
    // Puts the caret at the end of the text with nothing selected, as after typing.
    box.SetSelStart(static_cast<int>(Utf8Length(box.Text())));
    box.SetSelLength(0);
  }
  return true;
}

bool Form::SetFocus(std::string_view control) {
  if (!CanReach(control)) return false;
  // Focusing the control that already has focus fires nothing.
  if (active_ == control) return true;
  // Exit fires only when there is a previous active name and it still names a control.
  if (!active_.empty() && Find(active_)) {
    Event e;
    e.kind = EventKind::kExit;
    e.control = active_;
    Dispatch(e);
    // A cancelled Exit leaves focus where it was, and Enter does not fire.
    if (e.cancel) return false;
  }
  active_ = std::string(control);
  Fire(control, EventKind::kEnter);
  return true;
}

// Unlike the other actions, there is no reachability check. At only rejects unknown names.
bool Form::FireExit(std::string_view control) {
  At(control);
  Event e;
  e.kind = EventKind::kExit;
  e.control = std::string(control);
  Dispatch(e);
  // Focus is dropped only when the handler did not cancel and the control actually had it.
  if (!e.cancel && active_ == control) active_.clear();
  return e.cancel;
}

bool Form::FireAfterLabelEdit(std::string_view control, std::string_view key, std::string new_text) {
  if (!CanReach(control)) return false;
  class TreeView& tree = TreeView(control);
  Node& node = tree.Nodes().Item(key);
  // When editing is not allowed for this node, nothing fires and the text stays unchanged.
  if (!tree.CanEditLabel(node)) return false;
  // Label editing ends before the handler runs.
  tree.EndLabelEdit();
  Event e;
  e.kind = EventKind::kAfterLabelEdit;
  e.control = std::string(control);
  e.node = &node;
  e.new_text = std::move(new_text);
  Dispatch(e);
  // A cancelled edit keeps the old text.
  if (e.cancel) return false;
  // The handler may have removed the node.
  for (Node& n : tree.Nodes()) {
    if (&n == &node) {
      node.SetText(e.new_text);
      return true;
    }
  }
  // The node is gone, so the new text had nowhere to go.
  return false;
}

bool Form::FireNodeCheck(std::string_view control, std::string_view key, bool checked) {
  if (!CanReach(control)) return false;
  class TreeView& tree = TreeView(control);
  // Without check boxes, nothing changes and nothing fires.
  if (!tree.CheckBoxes()) return false;
  Node& node = tree.Nodes().Item(key);
  // The check state changes before NodeCheck fires, so the handler sees the new state.
  node.SetChecked(checked);
  Event e;
  e.kind = EventKind::kNodeCheck;
  e.control = std::string(control);
  e.node = &node;
  Dispatch(e);
  return true;
}

bool Form::FireNodeClick(std::string_view control, std::string_view key) {
  if (!CanReach(control)) return false;
  class TreeView& tree = TreeView(control);
  Node& node = tree.Nodes().Item(key);
  // The node is selected before NodeClick fires.
  node.SetSelected(true);
  Event e;
  e.kind = EventKind::kNodeClick;
  e.control = std::string(control);
  e.node = &node;
  Dispatch(e);
  return true;
}

bool Form::FireButtonClick(std::string_view control, std::string_view key) {
  if (!CanReach(control)) return false;
  ToolbarButton& button = Toolbar(control).Buttons().Item(key);
  // The button's own state is checked separately from the toolbar's reachability.
  if (!button.Enabled() || !button.Visible()) return false;
  Event e;
  e.kind = EventKind::kButtonClick;
  e.control = std::string(control);
  e.button = &button;
  Dispatch(e);
  return true;
}

bool Form::FireItemClick(std::string_view control, int index) {
  if (!CanReach(control)) return false;
  // Item throws FormError for an index outside 1..Count(). Selecting in a single-select list
  // clears the other items.
  ListItem& item = ListView(control).ListItems().Item(index);
  item.SetSelected(true);
  Event e;
  e.kind = EventKind::kItemClick;
  e.control = std::string(control);
  e.item = &item;
  Dispatch(e);
  return true;
}

bool Form::FireItemCheck(std::string_view control, int index, bool checked) {
  if (!CanReach(control)) return false;
  class ListView& lv = ListView(control);
  // Without check boxes, nothing changes and nothing fires.
  if (!lv.CheckBoxes()) return false;
  ListItem& item = lv.ListItems().Item(index);
  item.SetChecked(checked);
  Event e;
  e.kind = EventKind::kItemCheck;
  e.control = std::string(control);
  e.item = &item;
  Dispatch(e);
  return true;
}

bool Form::FireDateClick(std::string_view control, std::string_view date) {
  if (!CanReach(control)) return false;
  // The date text is stored and passed on unchanged. Any checking happens in MonthView::SetValue.
  MonthView(control).SetValue(std::string(date));
  Event e;
  e.kind = EventKind::kDateClick;
  e.control = std::string(control);
  e.date = std::string(date);
  Dispatch(e);
  return true;
}

void Form::FireTimer(std::string_view control) {
  // There is no reachability check, only the timer's Enabled flag. On an unloaded form, Dispatch
  // still drops the event.
  if (!Timer(control).Enabled()) return;
  Fire(control, EventKind::kTimer);
}

// --- Events as JSON ----------------------------------------------------------

nlohmann::json Form::ApplyEvent(const nlohmann::json& ev) {
  // The try covers FormError from lookups and Fire... methods, as well as JSON exceptions from
  // at() on missing keys and get<> on wrongly typed values.
  try {
    if (!ev.is_object()) return Refused("an event must be an object");
    if (!ev.contains("event") || !ev["event"].is_string()) return Refused("the event has no name");
    std::string event = ev["event"].get<std::string>();
    // A missing control key gives an empty name. A "control" value that is not a string throws a
    // JSON type error, which the catch turns into a refusal.
    std::string control = ev.value("control", std::string());
    if (control.empty()) {
      // QueryClose is the only form-level event a user can send. It goes through Close, and
      // "closed" reports whether the form unloaded.
      if (event == "QueryClose") return {{"ok", true}, {"closed", Close()}};
      return Refused("\"" + event + "\" is not an event the user can send to a form");
    }
    Control* c = Find(control);
    if (!c) return Refused("no control \"" + control + "\"");
    // Reachability is checked before any value is changed, so an event for a hidden or disabled
    // control alters nothing.
    if (!CanReach(control)) return Refused(control + " cannot be used now");
    // "Focus" is not an EventKind name, so it is handled before the name lookup.
    if (event == "Focus") return {{"ok", true}, {"accepted", SetFocus(control)}};
    std::optional<EventKind> kind = EventKindFromName(event);
    if (!kind) return Refused("unknown event \"" + event + "\"");
    return ApplyControlEvent(*c, *kind, ev);
  } catch (const FormError& e) {
    return Refused(e.what());
  } catch (const nlohmann::json::exception& e) {
    return Refused(std::string("bad event: ") + e.what());
  }
}

// Each case applies the value the event carries and then fires through the matching Fire...
// method. A control of the wrong kind gets a refusal that names the event.
nlohmann::json Form::ApplyControlEvent(Control& c, EventKind kind, const nlohmann::json& ev) {
  const std::string& name = c.Name();
  nlohmann::json ok = {{"ok", true}};
  auto bad_kind = [&] {
    return Refused(std::string(EventName(kind)) + " does not apply to " + name);
  };
  switch (kind) {
    case EventKind::kClick:
      // An explicit "value" sets the check box instead of toggling it.
      if (c.Kind() == ControlKind::kCheckBox && ev.contains("value")) {
        static_cast<class CheckBox&>(c).SetValue(ev.at("value").get<bool>());
      } else if (c.Kind() == ControlKind::kComboBox && ev.contains("index")) {
        auto& box = static_cast<class ComboBox&>(c);
        if (box.Locked()) return Refused(name + " is locked");
        box.SetListIndex(ev.at("index").get<int>());
      } else if (c.Kind() == ControlKind::kListView && ev.contains("index")) {
        // The item at "index" (1-based) is selected first, and then Click fires on the list view.
        static_cast<class ListView&>(c).ListItems().Item(ev.at("index").get<int>()).SetSelected(true);
        FireClick(name);
      } else {
        FireClick(name);
      }
      return ok;
    case EventKind::kChange:
      switch (c.Kind()) {
        case ControlKind::kTextBox:
          // UserSetText returns false for a locked box.
          if (!static_cast<class TextBox&>(c).UserSetText(ev.at("text").get<std::string>()))
            return Refused(name + " is locked");
          return ok;
        case ControlKind::kComboBox: {
          auto& box = static_cast<class ComboBox&>(c);
          if (box.Locked()) return Refused(name + " is locked");
          if (ev.contains("index")) {
            box.SetListIndex(ev.at("index").get<int>());
          } else {
            std::string text = ev.at("text").get<std::string>();
            // Text is cut with Utf8Prefix to MaxLength before being stored.
            if (box.MaxLength() > 0) text = Utf8Prefix(text, static_cast<size_t>(box.MaxLength()));
            box.SetText(std::move(text));
          }
          return ok;
        }
        case ControlKind::kDTPicker:
          static_cast<class DTPicker&>(c).SetValue(ev.at("value").get<std::string>());
          return ok;
        case ControlKind::kMultiPage:
          static_cast<class MultiPage&>(c).SetValue(ev.at("value").get<int>());
          return ok;
        case ControlKind::kCheckBox:
          static_cast<class CheckBox&>(c).SetValue(ev.at("value").get<bool>());
          return ok;
        default:
          FireChange(name);
          return ok;
      }
    case EventKind::kDblClick:
      // With no "index", 0 is passed and no item is selected.
      FireDblClick(name, ev.value("index", 0));
      return ok;
    case EventKind::kKeyPress:
      return {{"ok", true}, {"keyAscii", FireKeyPress(name, ev.at("keyAscii").get<int>())}};
    case EventKind::kEnter:
      return {{"ok", true}, {"accepted", SetFocus(name)}};
    case EventKind::kExit:
      return {{"ok", true}, {"cancel", FireExit(name)}};
    case EventKind::kAfterLabelEdit:
      // Kinds are checked here so the refusal names the event, instead of the WrongKind error the
      // typed getter would raise.
      if (c.Kind() != ControlKind::kTreeView) return bad_kind();
      return {{"ok", true},
              {"accepted", FireAfterLabelEdit(name, ev.at("key").get<std::string>(),
                                              ev.at("text").get<std::string>())}};
    case EventKind::kNodeCheck:
      if (c.Kind() != ControlKind::kTreeView) return bad_kind();
      // Reachability was already checked, so false here can only mean the tree has no check boxes.
      if (!FireNodeCheck(name, ev.at("key").get<std::string>(), ev.at("checked").get<bool>()))
        return Refused(name + " has no check boxes");
      return ok;
    case EventKind::kNodeClick:
      if (c.Kind() != ControlKind::kTreeView) return bad_kind();
      FireNodeClick(name, ev.at("key").get<std::string>());
      return ok;
    case EventKind::kButtonClick:
      if (c.Kind() != ControlKind::kToolbar) return bad_kind();
      // False here means the button itself is disabled or hidden.
      if (!FireButtonClick(name, ev.at("key").get<std::string>()))
        return Refused("the button cannot be used now");
      return ok;
    case EventKind::kItemClick:
      if (c.Kind() != ControlKind::kListView) return bad_kind();
      FireItemClick(name, ev.at("index").get<int>());
      return ok;
    case EventKind::kItemCheck:
      if (c.Kind() != ControlKind::kListView) return bad_kind();
      if (!FireItemCheck(name, ev.at("index").get<int>(), ev.at("checked").get<bool>()))
        return Refused(name + " has no check boxes");
      return ok;
    case EventKind::kDateClick:
      if (c.Kind() != ControlKind::kMonthView) return bad_kind();
      FireDateClick(name, ev.at("date").get<std::string>());
      return ok;
    // Form-level kinds such as Initialize, Activate and Terminate cannot be sent by the user.
    default:
      return Refused(std::string(EventName(kind)) + " is not an event the user can send");
  }
}

// --- Lifecycle -----------------------------------------------------------------

void Form::Initialize() { Fire("", EventKind::kInitialize); }

void Form::BeginShow() {
  if (unloaded_) throw FormError(name_ + ": an unloaded form cannot be shown");
  if (showing_) throw FormError(name_ + ": the form is already shown");
  showing_ = true;
  // Activate fires only after showing_ is set, so its handler sees the form as shown.
  Fire("", EventKind::kActivate);
}

bool Form::CloseWith(CloseMode mode) {
  // Closing a form that is already unloaded counts as success, and nothing fires again.
  if (unloaded_) return true;
  // A close requested while QueryClose is being handled is refused, which prevents recursion.
  if (closing_) return false;
  // Keeps the form alive through QueryClose and Terminate even if a handler drops the last outside
  // reference.
  std::shared_ptr<Form> keep = weak_from_this().lock();
  Event e;
  e.kind = EventKind::kQueryClose;
  e.close_mode = mode;
  {
    // The guard clears closing_ when the scope ends, including when a handler throws.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{closing_};
    closing_ = true;
    Dispatch(e);
  }
  // A cancelled QueryClose leaves the form shown and alive.
  if (e.cancel) return false;
  // Terminate fires while unloaded_ is still false, because Dispatch would drop it afterwards.
  Fire("", EventKind::kTerminate);
  showing_ = false;
  unloaded_ = true;
  return true;
}

nlohmann::json Form::ToJson() const {
  nlohmann::json controls = nlohmann::json::array();
  // Each control serialises itself, and the list is in design order rather than tab order.
  for (const Control* c : order_) controls.push_back(c->ToJson());
  return {{"type", "form"},
          {"name", name_},
          {"caption", caption_},
          {"width", width_},
          {"height", height_},
          {"showing", showing_},
          {"activeControl", active_},
          {"controls", std::move(controls)}};
}

}  // namespace sb::forms
