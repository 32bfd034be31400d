// A dialog of the system: its design (JSON text kept with the dialog's code)
// and its behaviour. There is one instance per session; its form is built
// from the design on first use (handlers bound, then Initialize) and built
// afresh after it unloads, so every opening starts from the design state.
//
//   constexpr const char* kDesign = R"json({"name": "A_客户信息", ...})json";
//   class CustomerDialog : public forms::Dialog {
//    public:
//     explicit CustomerDialog(forms::Ui& ui) : Dialog(ui, kDesign) {}
//    protected:
//     void Bind(forms::Form& me) override {
//       me.On("CommandButton4", forms::EventKind::kClick, [&me] { me.Unload(); });
//     }
//   };
//
// Keep the design in a raw string with a delimiter (R"json(...)json"):
// captions such as "保存(F)" contain )" which ends a plain R"(...)".
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/forms/form.h"
#include "platform/forms/ui.h"

namespace sb::forms {

class Dialog {
 public:
  // FormError when the design is not a valid form design.
  Dialog(Ui& ui, std::string_view design);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // The live form: referring to a dialog that is not loaded loads it (as
  // the toolkit does), without showing it.
  Form& Me();
  bool Loaded() const { return form_ && !form_->Unloaded(); }
  // Shows the form modally; returns when it is hidden or unloaded.
  void Show();
  // Unloads the form when it is loaded; returns whether it is gone.
  bool Unload();

  Ui& ui() const { return ui_; }
  const nlohmann::json& design() const { return design_; }

 protected:
  // Registers the dialog's handlers on a freshly built form (before its
  // Initialize fires).
  virtual void Bind(Form& me) = 0;

 private:
  Ui& ui_;
  nlohmann::json design_;
  std::shared_ptr<Form> form_;
};

}  // namespace sb::forms
