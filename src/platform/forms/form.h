// A form (dialog): its caption and size, its controls by name with typed
// access, the handlers its dialog registers per control and event, and the
// user's actions delivered by name (Fire...), from a script or from a
// browser as JSON. A form is built from its design (JSON); once unloaded it
// is dead and the dialog builds a fresh one from the design.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/forms/control.h"
#include "platform/forms/controls.h"
#include "platform/forms/event.h"
#include "platform/forms/list_view.h"
#include "platform/forms/toolbar.h"
#include "platform/forms/tree_view.h"

namespace sb::forms {

class Form : public std::enable_shared_from_this<Form> {
 public:
  explicit Form(std::string name);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Builds a fresh form from a design:
  //   {"name": "A_客户信息", "caption": "客户信息添加", "width": 300,
  //    "height": 200, "controls": [{"kind": "TextBox", "name": "TextBox1",
  //    "left": 6, "top": 6, "width": 100, "height": 18, ...}, ...]}
  // Containers come before the controls they hold ("parent"). Unknown
  // kinds or keys, duplicate names and bad values throw FormError.
  static std::shared_ptr<Form> FromDesign(const nlohmann::json& design);
  static std::shared_ptr<Form> FromDesign(std::string_view design_text);

  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetWidth(double v) { width_ = v; }
  void SetHeight(double v) { height_ = v; }

  // --- Controls ---------------------------------------------------------
  // Adds a control in code; `parent` names a Frame or a MultiPage page.
  template <class T>
  T& Add(std::string name, std::string parent = "") {
    auto control = std::make_unique<T>(std::move(name));
    T& ref = *control;
    Adopt(std::move(control), std::move(parent));
    return ref;
  }
  Control* Find(std::string_view name) const;
  // FormError when there is no such control.
  Control& At(std::string_view name) const;
  // FormError when there is no such control or it is of another kind.
  template <class T>
  T& Get(std::string_view name) const {
    Control& c = At(name);
    if (c.Kind() != T::kKind) WrongKind(c, T::kKind);
    return static_cast<T&>(c);
  }
  class TextBox& TextBox(std::string_view n) const { return Get<class TextBox>(n); }
  class ComboBox& ComboBox(std::string_view n) const { return Get<class ComboBox>(n); }
  class CheckBox& CheckBox(std::string_view n) const { return Get<class CheckBox>(n); }
  class OptionButton& OptionButton(std::string_view n) const { return Get<class OptionButton>(n); }
  class Label& Label(std::string_view n) const { return Get<class Label>(n); }
  class Frame& Frame(std::string_view n) const { return Get<class Frame>(n); }
  class MultiPage& MultiPage(std::string_view n) const { return Get<class MultiPage>(n); }
  class CommandButton& CommandButton(std::string_view n) const { return Get<class CommandButton>(n); }
  class ListView& ListView(std::string_view n) const { return Get<class ListView>(n); }
  class TreeView& TreeView(std::string_view n) const { return Get<class TreeView>(n); }
  class Toolbar& Toolbar(std::string_view n) const { return Get<class Toolbar>(n); }
  class ImageList& ImageList(std::string_view n) const { return Get<class ImageList>(n); }
  class DTPicker& DTPicker(std::string_view n) const { return Get<class DTPicker>(n); }
  class MonthView& MonthView(std::string_view n) const { return Get<class MonthView>(n); }
  class WebBrowser& WebBrowser(std::string_view n) const { return Get<class WebBrowser>(n); }
  class Timer& Timer(std::string_view n) const { return Get<class Timer>(n); }

  // In design order.
  const std::vector<Control*>& Controls() const { return order_; }
  // By TabIndex (design order among equals).
  std::vector<Control*> TabOrder() const;
  // The container (Frame, or the MultiPage of a page) holding `c`, or null.
  Control* ContainerOf(const Control& c) const;

  // --- Handlers ---------------------------------------------------------
  // One handler per control and event kind (a later one replaces it).
  // Form-level events (Initialize, Activate, QueryClose, Terminate) use an
  // empty control name.
  void On(std::string_view control, EventKind kind, Handler handler);
  void On(std::string_view control, EventKind kind, std::function<void()> handler);

  // Delivers an event to its handler, as the toolkit does when a value is
  // set in code. The form stays alive while its handler runs, even if the
  // handler unloads it. A dead (unloaded) form delivers nothing.
  void Dispatch(Event& e);

  // --- The user's actions -----------------------------------------------
  // The user can reach a control when it and every container around it are
  // enabled and visible, it sits on the page its MultiPage shows, and the
  // form is not unloaded. Actions on a control the user cannot reach are
  // refused: they change nothing, fire nothing and return false (or 0 for
  // KeyPress). An unknown control name throws FormError.
  bool CanReach(std::string_view control) const;

  bool FireClick(std::string_view control);
  // On a list view, double-clicking the item at `index` (1-based) selects
  // it first.
  bool FireDblClick(std::string_view control, int index = 0);
  bool FireChange(std::string_view control);
  // Returns the key after the handler (0 when swallowed or refused).
  int FireKeyPress(std::string_view control, int key_ascii);
  // Typing: for each character, KeyPress, then (unless swallowed) the
  // character (as the handler left it) is appended to the text box and
  // Change fires. Refused for a locked box; stops at MaxLength.
  bool Type(std::string_view control, std::string_view text);
  // Focus moves to `control`: Exit on the control that has it (whose
  // handler may refuse by setting cancel), then Enter on the new one.
  // Returns false when refused.
  bool SetFocus(std::string_view control);
  const std::string& ActiveControl() const { return active_; }
  // The focus leaves `control`; returns true when the Exit handler
  // cancelled (the focus stays).
  bool FireExit(std::string_view control);
  // Tree view: the user finished editing node `key` with `new_text`.
  // Possible only while label editing is allowed for it. Returns whether
  // the new text was taken (not cancelled by the handler).
  bool FireAfterLabelEdit(std::string_view control, std::string_view key, std::string new_text);
  // Tree view with check boxes: ticks or unticks node `key`, then NodeCheck.
  bool FireNodeCheck(std::string_view control, std::string_view key, bool checked);
  // Tree view: selects node `key`, then NodeClick.
  bool FireNodeClick(std::string_view control, std::string_view key);
  // Toolbar: ButtonClick for an enabled, visible button `key`.
  bool FireButtonClick(std::string_view control, std::string_view key);
  // List view: selects the item at `index` (1-based), then ItemClick.
  bool FireItemClick(std::string_view control, int index);
  // List view with check boxes: ticks or unticks the item, then ItemCheck.
  bool FireItemCheck(std::string_view control, int index, bool checked);
  // Month view: sets Value to `date`, then DateClick.
  bool FireDateClick(std::string_view control, std::string_view date);
  // A Timer control's tick (delivered only while the timer is enabled).
  void FireTimer(std::string_view control);

  // Applies an event addressed by name, as a browser sends it:
  //   {"control": "CommandButton3", "event": "Click"}
  //   {"control": "TextBox1", "event": "Change", "text": "abc"}
  //   {"control": "TreeView1", "event": "NodeCheck", "key": "A51", "checked": true}
  //   {"event": "QueryClose"}  (the window's close box)
  // Value changes are applied first, then the handler fires. Returns
  // {"ok": true, ...answers} or {"ok": false, "error": "..."}; never throws
  // for a bad event.
  nlohmann::json ApplyEvent(const nlohmann::json& event);

  // --- Lifecycle --------------------------------------------------------
  // Fires Initialize (the dialog calls it once after binding handlers).
  void Initialize();
  // For Ui implementations: the form is being shown modally; fires
  // Activate. FormError when it is already shown or unloaded.
  void BeginShow();
  bool Showing() const { return showing_; }
  // Ends the modal showing; the form keeps its values and may be shown
  // again.
  void Hide() { showing_ = false; }
  // Unload from code: QueryClose (kFormCode; a handler may cancel), then
  // Terminate; the form is dead afterwards. Returns whether it unloaded.
  bool Unload() { return CloseWith(CloseMode::kFormCode); }
  // The window's close box: as Unload with kFormControlMenu.
  bool Close() { return CloseWith(CloseMode::kFormControlMenu); }
  bool Unloaded() const { return unloaded_; }

  // Everything a renderer needs: name, caption, size, showing, active
  // control and every control (a masked text box without its text).
  nlohmann::json ToJson() const;

 private:
  struct HandlerKey {
    std::string control;
    EventKind kind;
    bool operator<(const HandlerKey& o) const {
      return control != o.control ? control < o.control : kind < o.kind;
    }
  };

  void Adopt(std::unique_ptr<Control> control, std::string parent);
  [[noreturn]] static void WrongKind(const Control& c, ControlKind wanted);
  bool CloseWith(CloseMode mode);
  void Fire(std::string_view control, EventKind kind);
  nlohmann::json ApplyControlEvent(Control& c, EventKind kind, const nlohmann::json& ev);

  std::string name_;
  std::string caption_;
  double width_ = 0;
  double height_ = 0;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<Control*> order_;
  std::map<std::string, Control*, std::less<>> by_name_;
  std::map<HandlerKey, Handler> handlers_;
  std::string active_;
  bool showing_ = false;
  bool unloaded_ = false;
  bool closing_ = false;
};

}  // namespace sb::forms
