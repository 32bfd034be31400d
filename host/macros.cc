// The host workbook's own code, in one place: which class each sheet event
// goes to. The workbook holds its own instances of the sheet classes,
// distinct from the library's shared ones.
#include "host/macros.h"

#include <map>
#include <mutex>
#include <memory>
#include <string>

#include "admin/admin_dialogs.h"
#include "host/browser_ui.h"
#include "masterdata/data_import.h"
#include "masterdata/master_sheets.h"
#include "platform/cipher/cipher.h"
#include "platform/forms/ui.h"
#include "queries/document_sheets.h"
#include "queries/stock_sheets.h"
#include "session/library.h"
#include "session/login_sheet.h"
#include "session/main_window.h"
#include "session/navigation.h"
#include "session/permissions.h"
#include "sheets/sheet_definition.h"

namespace sb::host {

// An empty SQLite name stays empty: the login sheet opens the default file.
ConnectionTexts ConnectionTextsFor(const config::Settings& s) {
  return {s.database.server, s.database.name, s.database.login, s.database.password};
}

namespace {

// n of a macro "Sheet<n>.An" or of a code name "Sheet<n>"; 0 for others.
int SheetNumber(const std::string& text) {
  static const std::string kPrefix = "Sheet";
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  size_t i = kPrefix.size();
  int n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i++] - '0');
  if (i == kPrefix.size()) return 0;
  if (i != text.size() && text.compare(i, std::string::npos, ".An") != 0) return 0;
  return n;
}

// The sheets, operations and dialogs of the modules above the list engine
// register themselves once per process.
void RegisterModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    masterdata::RegisterMasterDataSheets();
    queries::RegisterDocumentSheets();
    queries::RegisterStockSheets();
    masterdata::RegisterDataImport();
    admin::RegisterAdminDialogs();
  });
}

session::LibraryEnv LibraryEnvFor(MacrosEnv& env) {
  session::LibraryEnv e;
  e.ui = &env.ui;
  e.app = &env.app;
  e.clock = &env.clock;
  e.settings = env.settings;
  e.login_throttle = env.login_throttle;
  e.opener = env.opener;
  e.client_address = env.client_address;
  e.own_pictures = env.own_pictures;
  return e;
}

class Stockbook : public Macros {
 public:
  explicit Stockbook(MacrosEnv& env)
      : env_(env),
        lib_(LibraryEnvFor(env)),
        sh1_(lib_),
        sh3_(lib_) {
    RegisterModules();
  }

  void Open() override {
    ConnectionTexts t = ConnectionTextsFor(env_.settings);
    sh1_.CSH(t.server, t.login, t.password, t.name);
    shown_ = ActiveSheetName();
  }

  void Forward(const workbook::EventOutcome& e) override {
    using Kind = workbook::EventOutcome::Kind;
    switch (e.kind) {
      case Kind::kShapeClick: {
        int n = SheetNumber(e.macro);
        if (n == 1) {
          sh1_.CZ(e.name);
        } else if (n == 3) {
          sh3_.CZ(e.name);
        } else if (sheets::ListSheet* list = List(n)) {
          list->CZ(e.name);
        }
        break;
      }
      case Kind::kKey:
        if (e.sheet == session::kLoginSheet && e.key == 13) {
          sh1_.CZ("登录");  // Enter in a box of the login sheet logs in
        } else if (e.name == "当前页") {
          if (sheets::ListSheet* list = ActiveList()) {
            int16_t key = static_cast<int16_t>(e.key);
            list->当前页(key);
          }
        }
        break;
      case Kind::kControlChanged:
        if (e.name == "每页数") {
          if (sheets::ListSheet* list = ActiveList()) list->每页数();
        } else if (e.name == "CheckBox1") {
          // The picture switch: the page is shown again with or without pictures.
          if (sheets::ListSheet* list = ActiveList()) list->查询();
        }
        break;
      case Kind::kSelection:
        if (sheets::ListSheet* list = ActiveList()) list->FK(e.row);
        break;
      case Kind::kNone:
        // The window was resized: the main window's top bar follows it.
        if (ActiveSheetName() == session::kMainWindowSheet) sh3_.FK("");
        break;
      default: break;
    }
    AfterCall();
  }

  void Logout() override {
    sh3_.注销重登();
    AfterCall();
  }

  bool QueryClose() override {
    bool cancel = sh3_.退出软件();
    AfterCall();
    return cancel;
  }

  bool LoggedIn() const override { return !lib_.UserName.empty() && !lib_.AccountCode.empty(); }
  std::pair<std::string, std::string> Operator() const override {
    if (!LoggedIn()) return {};
    return {lib_.AccountCode, lib_.UserName};
  }

  std::string ShownSheet(const std::string& active) const override {
    return LoggedIn() ? active : std::string(session::kLoginSheet);
  }

  bool Admit(const std::string& sheet) override {
    if (!LoggedIn()) return sheet == session::kLoginSheet;
    bool ok = false;
    lib_.Entry([&] {
      ok = session::MaySeeSheet(lib_, sheet);
      if (!ok) lib_.ui().MsgBox(session::kNoPermissionMessage, forms::vbExclamation);
    });
    return ok;
  }

 private:
  std::string ActiveSheetName() {
    workbook::Workbook* book = env_.app.FindActiveWorkbook();
    return book && !book->IsClosed() && book->SheetCount() > 0 ? book->ActiveSheet().Name() : "";
  }

  sheets::ListSheet* List(int n) {
    auto it = lists_.find(n);
    if (it == lists_.end()) it = lists_.emplace(n, sheets::MakeSheet(n, lib_)).first;
    return it->second.get();
  }

  sheets::ListSheet* ActiveList() {
    workbook::Workbook* book = env_.app.FindActiveWorkbook();
    if (!book || book->IsClosed() || book->SheetCount() == 0) return nullptr;
    return List(SheetNumber(book->ActiveSheet().CodeName()));
  }

  // What the workbook does between calls: the update notice once after
  // the first successful login, and the set-up of a sheet that has just
  // been shown.
  void AfterCall() {
    if (!version_checked_ && !lib_.UserName.empty()) {
      version_checked_ = true;
      sh1_.检查版本();
    }
    std::string now = ActiveSheetName();
    if (now == shown_ || now.empty()) {
      shown_ = now;
      return;
    }
    shown_ = now;
    if (now == session::kMainWindowSheet) {
      sh3_.CSH();
      sh3_.FK("");
    } else if (sheets::ListSheet* list = ActiveList()) {
      list->CSH();
    }
  }

  MacrosEnv& env_;
  session::Library lib_;
  session::SH_1 sh1_;
  session::SH_3 sh3_;
  std::map<int, std::unique_ptr<sheets::ListSheet>> lists_;
  std::string shown_;
  bool version_checked_ = false;
};

}  // namespace

std::unique_ptr<Macros> StockbookMacros(MacrosEnv& env) { return std::make_unique<Stockbook>(env); }

}  // namespace sb::host
