/*
 * Maps message box buttons, icons and answers to fixed names and builds the JSON a renderer draws
 * a message box from. Offers checks an answer against a set of buttons.
 */
#include "platform/forms/ui.h"

namespace sb::forms {

bool Offers(MsgButtons buttons, MsgAnswer answer) {
  switch (buttons) {
    case MsgButtons::kOKOnly: return answer == MsgAnswer::kOK;
    case MsgButtons::kOKCancel: return answer == MsgAnswer::kOK || answer == MsgAnswer::kCancel;
    case MsgButtons::kYesNo: return answer == MsgAnswer::kYes || answer == MsgAnswer::kNo;
    // A yes/no/cancel box offers every answer except OK, so Cancel, Yes and No are accepted here.
    case MsgButtons::kYesNoCancel: return answer != MsgAnswer::kOK;
  }
  // Reached only for a value outside the listed enum members; such a value offers no answer.
  return false;
}

std::string_view ButtonsName(MsgButtons b) {
  switch (b) {
    case MsgButtons::kOKOnly: return "OKOnly";
    case MsgButtons::kOKCancel: return "OKCancel";
    case MsgButtons::kYesNo: return "YesNo";
    case MsgButtons::kYesNoCancel: return "YesNoCancel";
  }
  return "?";
}

std::string_view IconName(MsgIcon i) {
  switch (i) {
    case MsgIcon::kNone: return "none";
    case MsgIcon::kCritical: return "critical";
    case MsgIcon::kQuestion: return "question";
    case MsgIcon::kExclamation: return "exclamation";
    case MsgIcon::kInformation: return "information";
  }
  return "?";
}

std::string_view AnswerName(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::kOK: return "OK";
    case MsgAnswer::kCancel: return "Cancel";
    case MsgAnswer::kYes: return "Yes";
    case MsgAnswer::kNo: return "No";
  }
  return "?";
}

// The names come from ButtonsName and IconName, so a style of vbYesNo | vbQuestion gives
// "buttons": "YesNo" and "icon": "question".
nlohmann::json MessageBoxJson(std::string_view prompt, MsgStyle style, std::string_view title) {
  return {{"type", "msgbox"},
          {"prompt", prompt},
          {"title", title},
          {"buttons", ButtonsName(style.buttons)},
          {"icon", IconName(style.icon)}};
}

}  // namespace sb::forms
