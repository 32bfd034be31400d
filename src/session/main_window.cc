/*
 * Runs each main window action inside lib_.Entry. CSH points the shapes at the window macro. CZ
 * sends a pressed shape either to the group switch or to 执行事件, which checks permission, looks the
 * shape up in the navigation table and dispatches to a sheet, a dialog or exit. Logout and exit
 * share ReturnToLogin, and exit_done_ remembers that exit has already closed the workbook.
 */
#include "session/main_window.h"

#include "platform/forms/ui.h"
#include "platform/workbook/application.h"
#include "session/library.h"
#include "session/permissions.h"

namespace sb::session {

namespace {

constexpr const char* kTopBar = "顶栏";
constexpr const char* kPasswordBox = "TextBox2";

// Switches the host's screen updating off for a scope and on again, also
// when the scope is left by an error.
class ScreenFrozen {
 public:
  explicit ScreenFrozen(workbook::Application& app) : app_(app) { app_.SetScreenUpdating(false); }
  ~ScreenFrozen() { app_.SetScreenUpdating(true); }
  ScreenFrozen(const ScreenFrozen&) = delete;
  ScreenFrozen& operator=(const ScreenFrozen&) = delete;

 private:
  workbook::Application& app_;
};

}  // namespace

SH_3::SH_3(Library& lib) : lib_(lib) {}

void SH_3::CSH() {
  lib_.Entry([&] {
    workbook::Worksheet& sheet = lib_.ExcelApp().ActiveSheet();
    auto wire = [&](const std::string& name) {
      if (workbook::Shape* s = sheet.FindShape(name)) s->SetOnAction(kMainWindowMacro);
    };
    // Group buttons are wired by their "_A" name, then every panel shape. A shape the sheet lacks
    // is skipped by the null check.
    for (const std::string& group : NavigationGroups()) wire(group + "_A");
    for (const std::string& shape : NavigationShapes()) wire(shape);
  });
}

void SH_3::FK(const std::string& /*r*/) {
  lib_.Entry([&] {
    workbook::Application& app = lib_.ExcelApp();
    workbook::Worksheet& sheet = app.ActiveSheet();
    workbook::Shape& bar = sheet.Shapes(kTopBar);
    // The window is kept protected like every sheet: open it only while
    // the bar moves, and close it again with the options it had.
    workbook::UnprotectedScope open(sheet, lib_.ProtectionCode());
    // The left edge goes to 0 and the width comes from the window; top and height are kept.
    bar.SetGeometry(0, bar.Top(), app.ActiveWindow().width, bar.Height());
  });
}

void SH_3::CZ(const std::string& index) {
  // Any name with an upper-case A counts as a group button; the navigation shapes' names contain
  // none.
  if (index.find('A') != std::string::npos) {
    主导航按钮(index);
  } else {
    执行事件(index);
  }
}

void SH_3::主导航按钮(const std::string& F) {
  lib_.Entry([&] {
    workbook::Worksheet* sheet = nullptr;
    lib_.Try([&] { sheet = &lib_.ExcelApp().ActiveSheet(); });
    // When the active sheet cannot be read, no group changes.
    if (sheet == nullptr) return;
    for (const std::string& group : NavigationGroups()) {
      const std::string button = group + "_A";
      const bool selected = button == F;
      // Each button and panel gets its own Try, so a missing shape does not stop the other groups
      // from updating.
      lib_.Try([&] {
        sheet->Shapes(button).SetFillColor(selected ? kSelectedFill : kOtherFill);
      });
      // The panel is named button + "B", that is group + "_AB"; only the selected group's panel
      // stays visible.
      lib_.Try([&] { sheet->Shapes(button + "B").SetVisible(selected); });
    }
  });
}

void SH_3::执行事件(const std::string& F) {
  lib_.Entry([&] {
    std::optional<NavigationTarget> target = FindNavigationTarget(F);
    // Unknown shapes and checked targets run the permission check. An unchecked row such as 退出系统
    // skips it, so leaving never depends on reading grants. A refused check ends here.
    if (!target || target->checked) {
      if (!CheckNavigation(lib_, F)) return;
      lib_.CloseRecordset();
    }
    if (!target) return;
    lib_.Try([&] { Dispatch(*target); });
  });
}

void SH_3::Dispatch(const NavigationTarget& target) {
  switch (target.action) {
    case NavigationAction::kSheet:
      lib_.HostWorkbook().Sheets(target.target).Select();
      break;
    case NavigationAction::kDialog:
      OpenDialog(target.target);
      break;
    case NavigationAction::kExit:
      退出软件();
      break;
  }
}

void SH_3::OpenDialog(const std::string& dialog) {
  DialogOpener opener;
  // A dialog set on this instance with SetDialog takes precedence over the process-wide registry.
  if (auto it = dialogs_.find(dialog); it != dialogs_.end()) {
    opener = it->second;
  } else {
    opener = FindDialog(dialog);
  }
  // A dialog whose module is not part of this build opens nothing.
  if (opener) opener(lib_);
}

void SH_3::SetDialog(const std::string& dialog, DialogOpener opener) {
  dialogs_[dialog] = std::move(opener);
}

void SH_3::ReturnToLogin() {
  workbook::Application& app = lib_.ExcelApp();
  // The operator is cleared first, so the session counts as logged out even if the login sheet
  // cannot be shown.
  lib_.UserName.clear();
  ScreenFrozen frozen(app);
  workbook::Worksheet& login = lib_.HostWorkbook().Sheets(kLoginSheet);
  login.Controls(kPasswordBox).SetText("");
  login.Select();
}

void SH_3::注销重登() {
  lib_.Entry([&] {
    if (lib_.ui().MsgBox("是否注销重新登录？", forms::vbYesNo) != forms::MsgAnswer::kYes) return;
    ReturnToLogin();
  });
}

bool SH_3::退出软件() {
  bool cancel = false;
  lib_.Entry([&] {
    if (!exit_done_.empty()) return;  // closing already under way from here
    if (lib_.ui().MsgBox("是否退出系统？", forms::vbYesNo) != forms::MsgAnswer::kYes) {
      cancel = true;
      return;
    }
    ReturnToLogin();
    lib_.AccountCode.clear();
    // The flag is set before Close, so a call made while the workbook closes returns false without
    // asking again.
    exit_done_ = "1";
    lib_.HostWorkbook().Close(false);
    lib_.ui().CloseWorkbookSession();
  });
  // True only when the user answered anything but Yes.
  return cancel;
}

}  // namespace sb::session
