#include "platform/forms/dialog.h"

namespace sb::forms {

Dialog::Dialog(Ui& ui, std::string_view design) : ui_(ui) {
  try {
    design_ = nlohmann::json::parse(design);
  } catch (const nlohmann::json::parse_error& e) {
    throw FormError(std::string("form design is not valid JSON: ") + e.what());
  }
  Form::FromDesign(design_);  // a bad design fails here, not at first use
}

Dialog::~Dialog() = default;

Form& Dialog::Me() {
  if (!Loaded()) {
    form_ = Form::FromDesign(design_);
    std::shared_ptr<Form> keep = form_;
    try {
      Bind(*keep);
      keep->Initialize();
    } catch (...) {
      // A form whose initialization failed is not loaded: the next use
      // starts again from the design rather than from half a form.
      if (form_ == keep) form_.reset();
      throw;
    }
    return *keep;
  }
  return *form_;
}

void Dialog::Show() {
  std::shared_ptr<Form> keep = (Me(), form_);
  ui_.ShowModal(*keep);
}

bool Dialog::Unload() { return !Loaded() || form_->Unload(); }

}  // namespace sb::forms
