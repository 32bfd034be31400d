// A host for measuring what goes over the wire: a one-sheet workbook whose
// shape "Page" writes a list page of `rows` rows (eight columns, the page
// number in every text) and whose shape "Dialog" opens a dialog with a text
// box, as a list sheet with a record dialog over it would.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/browser_ui.h"
#include "host/macros.h"
#include "platform/forms/form.h"
#include "platform/workbook/application.h"
#include "tests/host/fake_macros.h"

namespace sb::host::testing {

class PageMacros : public Macros {
 public:
  PageMacros(MacrosEnv& env, int rows) : env_(env), rows_(rows) {}
  void Open() override {}
  bool QueryClose() override { return false; }
  void Forward(const workbook::EventOutcome& e) override {
    if (e.name == "Page") {
      ++page_;
      workbook::Worksheet& ws = env_.app.ActiveSheet();
      for (int r = 0; r < rows_; ++r) {
        int n = page_ * rows_ + r + 1;
        ws.Cells(r + 3, 1).SetValue(db::Value(static_cast<long long>(n)));
        ws.Cells(r + 3, 2).SetValue(db::Value("客户" + std::to_string(n)));
        ws.Cells(r + 3, 3).SetValue(db::Value("联系人" + std::to_string(n)));
        ws.Cells(r + 3, 4).SetValue(db::Value("0571-" + std::to_string(8000000 + n)));
        ws.Cells(r + 3, 5).SetValue(db::Value("杭州市西湖区" + std::to_string(n) + "号"));
        ws.Cells(r + 3, 6).SetValue(db::Value(n * 1.25));
        ws.Cells(r + 3, 7).SetValue(db::Value("False"));
        ws.Cells(r + 3, 8).SetValue(db::Value("备注" + std::to_string(n % 7)));
      }
    } else if (e.name == "Dialog") {
      form_ = forms::Form::FromDesign(nlohmann::json::parse(R"({"name":"A_客户","caption":"客户",
        "width":300,"height":160,"controls":[
        {"kind":"TextBox","name":"TextBox1","left":10,"top":10,"width":200,"height":20},
        {"kind":"TextBox","name":"TextBox2","left":10,"top":40,"width":200,"height":20},
        {"kind":"CommandButton","name":"CommandButton1","caption":"关闭","left":10,"top":80,
         "width":60,"height":22}]})"));
      form_->On("CommandButton1", forms::EventKind::kClick, [this] { form_->Unload(); });
      env_.ui.ShowModal(*form_);
    }
  }

 private:
  MacrosEnv& env_;
  int rows_;
  int page_ = 0;
  std::shared_ptr<forms::Form> form_;
};

inline nlohmann::json PageLayout() {
  nlohmann::json layout = TinyLayout();
  auto& shapes = layout["sheets"][0]["shapes"];
  for (const char* name : {"Page", "Dialog"})
    shapes.push_back({{"name", name}, {"left", 10}, {"top", 10}, {"width", 60}, {"height", 20},
                      {"text", name}, {"onAction", "Sheet1.An"}});
  return layout;
}

inline MacrosFactory Pages(int rows) {
  return [rows](MacrosEnv& env) { return std::make_unique<PageMacros>(env, rows); };
}

}  // namespace sb::host::testing
