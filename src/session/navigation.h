// The main window's navigation as data: its group buttons and panels, the
// shapes wired to the window's macro, and the table that turns a pressed
// shape's name into a sheet to select, a dialog to open or leaving the
// system. Sheets and dialogs live in modules above this one; a list sheet's
// definition names the shapes that select it (RegisterSheetTarget), a
// dialog registers how it opens under its own name (RegisterDialog).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sb::session {

class Library;

inline constexpr const char* kMainWindowSheet = "主窗口";
inline constexpr const char* kLoginSheet = "登录";
inline constexpr const char* kAlarmSheet = "库存报警";
// The workbook macro every main window shape runs.
inline constexpr const char* kMainWindowMacro = "Sheet3.An";

// The navigation groups in order ("出入库管理", "基础资料", "系统设置").
// Group N has the button N + "_A" and the panel N + "_AB".
const std::vector<std::string>& NavigationGroups();

// The navigation shapes of the panels, in the order the main window wires
// them.
const std::vector<std::string>& NavigationShapes();

enum class NavigationAction {
  kSheet,   // select the host sheet `target`
  kDialog,  // open the dialog registered as `target`
  kExit,    // leave the system
};

struct NavigationTarget {
  std::string shape;  // name of the pressed shape
  NavigationAction action;
  std::string target;  // sheet or dialog name; empty for kExit
  bool checked;        // the navigation permission check runs first
};

// The dispatch table: the sheets registered with RegisterSheetTarget, then
// the dialogs and leaving the system. A shape that is not in it runs the
// check and then does nothing. Copies: nothing outlives the registry's lock.
std::vector<NavigationTarget> NavigationTable();
// The row for a shape's name, if any.
std::optional<NavigationTarget> FindNavigationTarget(std::string_view shape);

// Process-wide registry of the shapes that select a list sheet; the list
// sheets' registry (sheets::RegisterSheet) fills it from each sheet's
// definition. Registering a shape again replaces its row.
void RegisterSheetTarget(NavigationTarget target);

// Opens a dialog modally for a library instance.
using DialogOpener = std::function<void(Library&)>;

// Process-wide registry of dialog openers by dialog name (for example
// "Z_系统设置"). Modules register theirs once at start; registering a name
// again replaces the opener. Safe to call from any thread.
void RegisterDialog(const std::string& dialog, DialogOpener opener);
// The registered opener, or an empty function.
DialogOpener FindDialog(const std::string& dialog);
// The names of every registered dialog, in name order.
std::vector<std::string> RegisteredDialogs();

}  // namespace sb::session
