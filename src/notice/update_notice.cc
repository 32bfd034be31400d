/*
 * Reads the newest row of 更新公告, compares its 版本号 with this build's version text and, when they
 * differ, fills the Z_更新提醒 dialog with NoticeText and shows it; the login sheet's 检查版本 starts it
 * with VersionText.
 */
#include "notice/update_notice.h"

#include <optional>

#include "session/library.h"
#include "session/login_sheet.h"
#include "stockbook_version.h"

namespace sb::notice {

namespace {

constexpr const char* kDesign = R"({
  "name": "Z_更新提醒", "caption": "更新提醒", "width": 235.5, "height": 159,
  "controls": [
    {"kind": "TextBox", "name": "TextBox1", "left": 6, "top": 6, "width": 222, "height": 144,
     "multiLine": true, "locked": true}
  ]
})";

struct Notice {
  std::string version, date, content, url;
};

}  // namespace

std::string VersionText() { return STOCKBOOK_VERSION_TEXT; }

Z_更新提醒::Z_更新提醒(session::Library& lib) : forms::Dialog(lib.ui(), kDesign) {}

// Nothing to bind: CheckVersion sets the text box after the dialog is fetched.
void Z_更新提醒::Bind(forms::Form&) {}

std::string NoticeText(const std::string& date, const std::string& content,
                       const std::string& url) {
  // Each line ends in "\r\n" for the multi-line box, so ("d", "c", "u") gives three labelled lines
  // and a trailing line break.
  return "更新日期：" + date + "\r\n" + "更新内容：" + content + "\r\n" + "下载网址：" + url +
         "\r\n";
}

void CheckVersion(session::Library& lib, const std::string& version) {
  lib.Entry([&] {
    std::optional<Notice> newest;
    lib.Try([&] {
      lib.EnsureConnection();
      db::Recordset& rs = lib.Read(
          "SELECT 版本号, 更新日期, 更新内容, 下载网址 FROM 更新公告 ORDER BY ID DESC LIMIT 1");
      // An empty table or a null 版本号 leaves `newest` empty, so no dialog is shown.
      if (rs.Eof() || rs["版本号"].IsNull()) return;
      newest = Notice{rs["版本号"].ToText(), rs["更新日期"].ToText(), rs["更新内容"].ToText(),
                      rs["下载网址"].ToText()};
    });
    // Both are closed before any dialog opens, and even after a failed read.
    lib.CloseRecordset();
    lib.CloseDatabase();
    if (!newest || newest->version == version) return;

    lib.Try([&] {
      Z_更新提醒& dialog = lib.Shared<Z_更新提醒>();
      dialog.Me().TextBox("TextBox1").SetText(
          NoticeText(newest->date, newest->content, newest->url));
      dialog.Show();
    });
    // Every showing starts from the design.
    lib.Unload<Z_更新提醒>();
  });
}

}  // namespace sb::notice

// The login sheet's entry point for the host.
void sb::session::SH_1::检查版本() { notice::CheckVersion(lib_, notice::VersionText()); }
