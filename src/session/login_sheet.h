// SH_1 drives the login sheet 登录: the connection set-up the host workbook
// calls first (CSH), the login itself, leaving the system, the stock alarm
// jump after login and the update notice. The host forwards the sheet's
// buttons to CZ with the button's name.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace sb::session {

class Library;

class SH_1 {
 public:
  explicit SH_1(Library& lib);

  // Deciphers the four connection texts with the pass phrase of the
  // settings into the library's ConnectionParameters, in the order F
  // (server), Z (login), M (password), Q (database). A damaged text raises
  // cipher::CipherError to the caller; the parameters deciphered before it
  // keep their new values. For SQLite an empty database means the default
  // database file of the settings.
  void CSH(const std::string& F, const std::string& Z, const std::string& M,
           const std::string& Q);

  // "登录" logs in, "退出" leaves; any other name does nothing.
  void CZ(const std::string& index);

  // Checks the name (TextBox1) and password (TextBox2) typed on 登录
  // against 用户管理 of the account (TextBox3; once a login has succeeded,
  // the session's AccountCode); on success fills the session, marks the
  // operator online, writes the operator's and the company's names onto
  // 主窗口 and shows it, then 库存报警.
  void 登录();

  // Closes the user's workbook session without saving.
  void 退出();

  // The MAC address recorded with a login (see netinfo.h).
  std::string GetIP();

  // Selects the sheet 库存报警 when the account's settings ask for the stock
  // alarm and it has alarm rows.
  void 库存报警();

  // Shows the newest update notice when its version differs from this
  // build's. Defined with the update notice (notice/update_notice.cc).
  void 检查版本();

  // Reports the workbook file kept for working on the host workbook, when
  // it lies in the program's folder.
  void 打开调试对象();

  // Where GetIP takes the address from (tests, hosts without adapters).
  void SetMacSource(std::function<std::string()> source) { mac_source_ = std::move(source); }
  // The folder 打开调试对象 looks in (the program's own by default).
  void SetProgramFolder(std::filesystem::path folder) { program_folder_ = std::move(folder); }

  // The file 打开调试对象 looks for.
  static constexpr const char* kDebugWorkbook = "砚栖在线出入库管理系统V1.3.xlsm";
  // The title used when the account has no 公司信息 row.
  static constexpr const char* kDefaultCompanyName = "砚栖出入库管理系统";

 private:
  Library& lib_;
  std::function<std::string()> mac_source_;
  bool account_confirmed_ = false;  // a login with AccountCode has succeeded
  std::filesystem::path program_folder_;
};

}  // namespace sb::session
