// The update notice: after start-up the host asks the login sheet's class
// to compare this build's version with the newest row of 更新公告 (shared
// by all accounts) and, when they differ, shows the announcement in the
// dialog Z_更新提醒.
#pragma once

#include <string>

#include "platform/forms/dialog.h"

namespace sb::session { class Library; }

namespace sb::notice {

// This build's version text: major.minor.0.revision.
std::string VersionText();

// The announcement dialog: one multi-line, read-only text box.
class Z_更新提醒 : public forms::Dialog {
 public:
  explicit Z_更新提醒(session::Library& lib);

 protected:
  void Bind(forms::Form& me) override;
};

// Shows the newest announcement when its 版本号 is set and differs from
// `version` (an older one too: any difference is news). Errors are
// ignored; an unreachable database stops quietly after its warning.
void CheckVersion(session::Library& lib, const std::string& version);

// The text shown for an announcement.
std::string NoticeText(const std::string& date, const std::string& content,
                       const std::string& url);

}  // namespace sb::notice
