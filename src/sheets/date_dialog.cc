/*
 * Builds the date dialog from a fixed design holding one month calendar; clicking a date stores it
 * in picked_ and unloads the dialog, so PickedDate keeps the last click.
 */
#include "sheets/date_dialog.h"

#include "session/library.h"

namespace sb::sheets {

namespace {

constexpr const char* kDesign = R"({
  "name": "日期选择", "caption": "日期选择", "width": 190, "height": 170,
  "controls": [
    {"kind": "MonthView", "name": "MonthView1", "left": 6, "top": 6, "width": 174, "height": 140}
  ]
})";

}  // namespace

日期选择::日期选择(session::Library& lib) : forms::Dialog(lib.ui(), kDesign) {}

void 日期选择::Bind(forms::Form& me) {
  me.On("MonthView1", forms::EventKind::kDateClick, [this](forms::Event& e) {
    picked_ = e.date;
    Unload();
  });
}

}  // namespace sb::sheets
