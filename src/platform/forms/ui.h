// The system's only way to talk to the user: message boxes, modal forms,
// folder and file pickers, timers, progress of long work, and closing the
// user's workbook session. The browser host implements it for real use;
// ScriptedUi implements it for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sb::forms {

class Form;

enum class MsgButtons { kOKOnly, kOKCancel, kYesNo, kYesNoCancel };
enum class MsgIcon { kNone, kCritical, kQuestion, kExclamation, kInformation };
enum class MsgAnswer { kOK, kCancel, kYes, kNo };

// Buttons and icon of a message box; combine with `|`:
//   ui.MsgBox("是否要删除该记录！", MsgButtons::kOKCancel | MsgIcon::kQuestion);
struct MsgStyle {
  MsgButtons buttons = MsgButtons::kOKOnly;
  MsgIcon icon = MsgIcon::kNone;

  constexpr MsgStyle() = default;
  constexpr MsgStyle(MsgButtons b) : buttons(b) {}
  constexpr MsgStyle(MsgIcon i) : icon(i) {}
  constexpr MsgStyle(MsgButtons b, MsgIcon i) : buttons(b), icon(i) {}
};
constexpr MsgStyle operator|(MsgButtons b, MsgIcon i) { return MsgStyle(b, i); }
constexpr MsgStyle operator|(MsgIcon i, MsgButtons b) { return MsgStyle(b, i); }

// The host's short names: vbOKOnly, vbExclamation, ...
inline constexpr MsgStyle vbOKOnly{MsgButtons::kOKOnly};
inline constexpr MsgStyle vbOKCancel{MsgButtons::kOKCancel};
inline constexpr MsgStyle vbYesNo{MsgButtons::kYesNo};
inline constexpr MsgStyle vbYesNoCancel{MsgButtons::kYesNoCancel};
inline constexpr MsgStyle vbCritical{MsgIcon::kCritical};
inline constexpr MsgStyle vbQuestion{MsgIcon::kQuestion};
inline constexpr MsgStyle vbExclamation{MsgIcon::kExclamation};
inline constexpr MsgStyle vbInformation{MsgIcon::kInformation};
constexpr MsgStyle operator|(MsgStyle a, MsgStyle b) {
  return MsgStyle(a.buttons != MsgButtons::kOKOnly ? a.buttons : b.buttons,
                  a.icon != MsgIcon::kNone ? a.icon : b.icon);
}

// Whether `answer` is one of the buttons of `buttons`.
bool Offers(MsgButtons buttons, MsgAnswer answer);

std::string_view ButtonsName(MsgButtons b);  // "OKOnly", "OKCancel", "YesNo", "YesNoCancel"
std::string_view IconName(MsgIcon i);        // "none", "critical", "question", "exclamation", "information"
std::string_view AnswerName(MsgAnswer a);    // "OK", "Cancel", "Yes", "No"

// A message box as a renderer draws it:
//   {"type": "msgbox", "prompt": ..., "title": ..., "buttons": "YesNo",
//    "icon": "question"}
nlohmann::json MessageBoxJson(std::string_view prompt, MsgStyle style, std::string_view title);

using TimerId = int;

class Ui {
 public:
  virtual ~Ui() = default;

  // Shows a modal message box and returns the button pressed. An empty
  // title shows the host's own title.
  virtual MsgAnswer MsgBox(std::string_view prompt, MsgStyle style = {},
                           std::string_view title = "") = 0;

  // Shows `form` modally: returns when it is hidden or unloaded. Handlers
  // of the shown form may show further forms (nested modals).
  virtual void ShowModal(Form& form) = 0;

  // A folder chosen by the user, or "" when cancelled.
  virtual std::string PickFolder(std::string_view title) = 0;
  // A file to open, chosen by the user, or "" when cancelled. `filter` as
  // the host writes it: "Excel 文件 (*.xls;*.xlsx),*.xls;*.xlsx".
  virtual std::string PickOpenFile(std::string_view filter, std::string_view title) = 0;

  // Calls `tick` every `interval_ms` (> 0) milliseconds until stopped,
  // always on the session's own thread, between other work (also while a
  // modal form or message box is open), never concurrently with it.
  virtual TimerId StartTimer(int interval_ms, std::function<void()> tick) = 0;
  virtual void StopTimer(TimerId id) = 0;

  // Progress of long work: a text and a fraction 0..1 (negative when
  // unknown); EndProgress removes the indicator.
  virtual void Progress(std::string_view text, double fraction) = 0;
  virtual void EndProgress() = 0;

  // Closes the user's workbook session without saving it.
  virtual void CloseWorkbookSession() = 0;
};

}  // namespace sb::forms
