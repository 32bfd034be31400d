#include "session/login_sheet.h"

#include <system_error>

#include "platform/cipher/cipher.h"
#include "platform/forms/ui.h"
#include "platform/text/datetime.h"
#include "platform/text/utf.h"
#include "platform/workbook/application.h"
#include "session/accounts.h"
#include "session/connection_config.h"
#include "session/library.h"
#include "session/navigation.h"
#include "session/netinfo.h"

#if __has_include("session/main_window.h")
#include "session/main_window.h"
#define SB_HAVE_MAIN_WINDOW 1
#endif

namespace sb::session {

namespace {

constexpr const char* kSheetLogin = kLoginSheet;
constexpr const char* kSheetMain = kMainWindowSheet;
constexpr const char* kSheetAlarm = kAlarmSheet;
constexpr const char* kWrongLogin = "账号或密码错误!或不存在";
constexpr const char* kReadFailed = "无法读取操作员信息：";
constexpr const char* kDisabled = "该用户已被禁用！禁止登录操作。";

// A flag column: 'True' (any letter case) is set; anything else is not.
bool IsSet(const db::Value& v) { return text::IsTrueFlag(v.ToText()); }

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

SH_1::SH_1(Library& lib) : lib_(lib), mac_source_([] { return session::GetIP(); }) {}

void SH_1::CSH(const std::string& F, const std::string& Z, const std::string& M,
               const std::string& Q) {
  DecipherParameters(lib_.settings(), F, Z, M, Q, lib_.ConnectionParameters);
}

void SH_1::CZ(const std::string& index) {
  if (index == "登录") {
    登录();
  } else if (index == "退出") {
    退出();
  }
}

std::string SH_1::GetIP() { return mac_source_ ? mac_source_() : std::string(); }

void SH_1::登录() {
  Library& lib = lib_;
  lib.Entry([&] {
    // Until a login has succeeded, the account is the one typed now: a
    // mistyped code must not stay with the session and refuse every later
    // attempt. The session keeps the account of its first successful login
    // (until it is cleared on leaving), as EnsureAccount does.
    std::string account = lib.AccountCode;
    if (!account_confirmed_ || account.empty()) {
      lib.Try([&] {
        account = lib.HostWorkbook().Sheets(kSheetLogin).Controls("TextBox3").Text();
      });
    }
    lib.EnsureConnection();

    std::string name, password;
    lib.Try([&] {
      workbook::Worksheet& sheet = lib.HostWorkbook().Sheets(kSheetLogin);
      name = sheet.Controls("TextBox1").Text();
      password = sheet.Controls("TextBox2").Text();
    });

    // Repeated failures slow further attempts down, per account and
    // operator and per client address.
    LoginThrottle* throttle = lib.login_throttle();
    const std::vector<std::string> keys = LoginThrottle::Keys(account, name, lib.ClientAddress());
    if (throttle) {
      auto wait = throttle->WaitFor(keys);
      if (wait.count() > 0) {
        lib.Try([&] { lib.ui().MsgBox(LoginWaitMessage(wait), forms::vbExclamation); });
        lib.CloseRecordset();
        lib.CloseDatabase();
        return;
      }
    }

    // The operator is found by name alone (the database's text equality,
    // which ignores letter case); the password is then checked against the
    // stored hash.
    // A failing read is the database's fault, not a wrong password.
    db::Recordset rows;
    try {
      rows = lib.Read(db::Sql("SELECT ID, 用户名, 密码, 禁用 FROM 用户管理 "
                              "where 授权码=? and 用户名=?",
                              {account, name}));
    } catch (const db::DbError& e) {
      lib.Try([&] { lib.ui().MsgBox(std::string(kReadFailed) + e.what(), forms::vbCritical); });
      lib.CloseRecordset();
      lib.CloseDatabase();
      return;
    }
    bool ok = false;
    bool verified = false;
    lib.Try([&] {
      if (rows.RecordCount() == 1 && !rows["密码"].IsNull()) {
        verified = true;
        ok = VerifyPassword(rows["密码"].ToText(), password);
      }
    });
    // An unknown name costs the same work as a wrong password.
    if (!verified) VerifyNothing(password, lib.password_hash_cost());
    if (!ok && throttle) throttle->Failed(keys);
    if (ok && throttle) throttle->Succeeded(keys);
    if (!ok) {
      lib.Try([&] { lib.ui().MsgBox(kWrongLogin); });
      lib.CloseRecordset();
      lib.CloseDatabase();
      return;
    }
    if (IsSet(rows["禁用"])) {
      lib.Try([&] { lib.ui().MsgBox(kDisabled, forms::vbExclamation); });
      lib.CloseRecordset();
      lib.CloseDatabase();
      return;
    }
    lib.AccountCode = account;
    account_confirmed_ = true;
    lib.UserName = rows["用户名"].ToText();
    lib.UserId = rows["ID"].ToText();
    const std::string stored = rows["密码"].ToText();
    const int64_t id = rows["ID"].ToInt();
    lib.CloseRecordset();

    // Online, with the login time and the adapter address (left as it was
    // when the address cannot be read).
    std::string now;
    lib.Try([&] { now = text::FormatDateTime(lib.clock().Now()); });
    std::string mac;
    bool have_mac = lib.Try([&] { mac = GetIP(); });
    lib.Try([&] {
      db::Sql mark("UPDATE 用户管理 SET 登录状态='在线', 交互时间=?", {now});
      if (have_mac) mark.Add(", MAC地址=?", {mac});
      mark.Add(" where 授权码=? and ID=?", {lib.AccountCode, id});
      lib.Execute(mark);
    });
    // A password carried over as plain text is replaced by its hash.
    if (!IsPasswordHash(stored)) {
      lib.Try([&] {
        lib.Execute(db::Sql("UPDATE 用户管理 SET 密码=? where 授权码=? and ID=? and 密码=?",
                            {HashPassword(password, lib.password_hash_cost()), lib.AccountCode,
                             id, stored}));
      });
    }
    lib.CloseRecordset();
    lib.CloseDatabase();

    auto main_label = [&](const char* label, const std::string& text) {
      lib.Try([&] { lib.HostWorkbook().Sheets(kSheetMain).Controls(label).SetCaption(text); });
    };
    main_label("Label3", lib.UserName);

    lib.Try([&] {
      lib.EnsureConnection();
      db::Recordset& rs =
          lib.Read(db::Sql("SELECT 公司名称 FROM 公司信息 where 授权码=?", {lib.AccountCode}));
      if (rs.Eof()) {
        lib.CompanyName = kDefaultCompanyName;
      } else if (!rs["公司名称"].IsNull()) {
        lib.CompanyName = rs["公司名称"].ToText();
      }
    });
    main_label("Label3", lib.UserName);
    main_label("Label1", lib.CompanyName);
    lib.CloseRecordset();
    lib.CloseDatabase();
    lib.Try([&] { lib.HostWorkbook().Sheets(kSheetMain).Select(); });

#ifdef SB_HAVE_MAIN_WINDOW
    lib.Try([&] { lib.Shared<SH_3>().CZ("出入库管理_A"); });
#endif
    库存报警();
  });
}

void SH_1::退出() {
  Library& lib = lib_;
  lib.Entry([&] {
    lib.Try([&] { lib.HostWorkbook().Close(false); });
    lib.Try([&] { lib.ui().CloseWorkbookSession(); });
  });
}

void SH_1::库存报警() {
  Library& lib = lib_;
  lib.Entry([&] {
    bool wanted = false;
    lib.Try([&] {
      lib.EnsureConnection();
      db::Recordset& rs = lib.Read(db::Sql(
          "SELECT 显示库存上下限报警窗口 FROM 系统参数 where 授权码=?", {lib.AccountCode}));
      wanted = !rs.Eof() && IsSet(rs["显示库存上下限报警窗口"]);
    });
    lib.CloseRecordset();
    lib.CloseDatabase();
    if (!wanted) return;

    bool any = false;
    lib.Try([&] {
      lib.EnsureConnection();
      any = !lib.Read(db::Sql("SELECT 1 FROM 库存报警 where 授权码=? LIMIT 1", {lib.AccountCode}))
                 .Eof();
    });
    lib.CloseRecordset();
    lib.CloseDatabase();
    if (any) lib.Try([&] { lib.HostWorkbook().Sheets(kSheetAlarm).Select(); });
  });
}

void SH_1::打开调试对象() {
  Library& lib = lib_;
  lib.Entry([&] {
    std::filesystem::path folder = program_folder_.empty() ? ProgramFolder() : program_folder_;
    if (folder.empty()) return;
    std::filesystem::path file = folder / kDebugWorkbook;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    lib.Try([&] { lib.ui().MsgBox(file.string(), forms::vbInformation); });
  });
}

}  // namespace sb::session
