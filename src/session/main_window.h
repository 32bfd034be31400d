// SH_3 drives the main window sheet 主窗口: it wires the window's shapes
// to the window's macro, switches between the navigation groups, turns a
// pressed shape's name into the sheet or dialog it stands for (after the
// navigation permission check), logs out and leaves the system.
#pragma once

#include <map>
#include <string>

#include "platform/workbook/style.h"
#include "session/navigation.h"

namespace sb::session {

class Library;

class SH_3 {
 public:
  explicit SH_3(Library& lib);

  // Sets the macro of the group buttons and navigation shapes of the active
  // sheet to "Sheet3.An"; missing shapes are skipped.
  void CSH();
  // Moves the top bar 顶栏 of the active sheet to the left edge and makes it
  // as wide as the active window. `r` is not used.
  void FK(const std::string& r);
  // A pressed shape: a group button (a name containing "A") switches the
  // group, anything else goes to 执行事件.
  void CZ(const std::string& index);
  // Shows group `F` ("出入库管理_A", ...) and hides the others.
  void 主导航按钮(const std::string& F);
  // Navigation check, then the sheet, dialog or exit the shape stands for.
  void 执行事件(const std::string& F);
  // Logout after a Yes: clears the operator and the password box and
  // returns to the login sheet.
  void 注销重登();
  // Leaving the system; returns true when the host should cancel its own
  // closing (the user said no). Once the workbook has been closed from
  // here, later calls return false without asking.
  bool 退出软件();

  // Opens `dialog` through `opener` on this instance, ahead of the
  // process-wide registry.
  void SetDialog(const std::string& dialog, DialogOpener opener);

  // The colours of the selected group's button and of the others.
  static constexpr workbook::Rgb kSelectedFill = workbook::RGB(255, 218, 185);
  static constexpr workbook::Rgb kOtherFill = workbook::RGB(220, 220, 220);

 private:
  void Dispatch(const NavigationTarget& target);
  void OpenDialog(const std::string& dialog);
  // Clears the operator, empties the password box and shows 登录.
  void ReturnToLogin();

  Library& lib_;
  std::string exit_done_;  // "1" once the workbook was closed from here
  std::map<std::string, DialogOpener, std::less<>> dialogs_;
};

}  // namespace sb::session
